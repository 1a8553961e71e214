// The process-wide pair of capturing hosts of a process that is not itself a capture host: slot 0
// started DPI-aware (large frame slots), slot 1 not; their events go to one event handler with
// the slot they came from, their frames to one frame handler.
//
// Threading: start and stop from one thread at a time, never from inside a handler (they join the
// reader threads that run the handlers). The event handler runs on the two event reader threads
// and on a host-death wait's thread under the event lock; the frame handler on the two frame
// reader threads under the frame lock. Both locks are recursive, so a handler may replace itself.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "jix/ipc/frame_base.h"
#include "jix/ipc/host_agent.h"
#include "jix/ipc/records.h"

class ScreenShareClient {
 public:
  using EventHandler = std::function<void(jix::ipc::Event&, bool)>;
  // A frame as the channel reader hands it over (the reader's checked copy of the record and the
  // slot's pixels, IFramesIpcChannel::Handler).
  using FrameHandler = std::function<void(const jix::ipc::FrameBase& record, const uint8_t* pixels)>;
  static constexpr int kCommandWaitMs = 1000;

  static ScreenShareClient& instance();

  // Always restarts both hosts; false (both stopped) when either cannot be started and attached,
  // or, with host verification on, when the host program is not a safe file.
  bool start(bool log);
  // Both agents with the 100 ms grace, slot 0 first.
  void stop();
  // Either slot idle (no host starting or running there).
  [[nodiscard]] bool isStopped() const;

  // Replace the handler (empty removes it); when either returns, no call of the old handler runs
  // on another thread and none follows.
  void setEventHandler(EventHandler handler);
  void setFrameHandler(FrameHandler handler);
  void onEvent(jix::ipc::Event& event, bool hq);
  void onFrame(const jix::ipc::FrameBase& record, const uint8_t* pixels);
  // Frames the hosts' readers handed to a frame handler since the process started (counted when
  // the handler has returned): the frames that reached the delegating capturer, which installs
  // the handler.
  [[nodiscard]] uint64_t framesHandedOver() const { return framesHandedOver_.load(); }
  // Waits until at least count frames have been handed over; false when limit passed first.
  bool waitFramesHandedOver(uint64_t count, std::chrono::milliseconds limit);

  // Where the host of the slot writes its crash report: the private per-user crash folder, else
  // the module's folder, else the name alone.
  [[nodiscard]] std::string getHostCrashFilePath(bool hq) const;

  // Command senders: slot 0 for hq, slot 1 otherwise; false without a command channel or when no
  // slot came free within 1000 ms per wait. The name goes into the packet header (cut to 36).
  bool sendStartShare(bool hq, const std::string& name, const jix::ipc::Command& record);
  bool sendPauseShare(bool hq, const std::string& name);
  bool sendResumeShare(bool hq, const std::string& name);
  bool sendStopShare(bool hq, const std::string& name);
  bool sendSetFps(bool hq, const std::string& name, int32_t fps);
  bool sendSetMaxCaptureSize(bool hq, const std::string& name, int32_t width, int32_t height);
  bool sendSelectSharedDisplay(bool hq, const std::string& name, int32_t displayId);
  bool sendUpdateSourceConfig(bool hq, const std::string& name, const jix::ipc::Command& record);
  bool sendAddSharedProcess(bool hq, const std::string& name, int32_t pid);
  bool sendRemoveSharedProcess(bool hq, const std::string& name, int32_t pid);
  bool sendAddUnSharedProcess(bool hq, const std::string& name, int32_t pid);
  bool sendRemoveUnSharedProcess(bool hq, const std::string& name, int32_t pid);
  bool sendAddSharedWindow(bool hq, const std::string& name, int64_t window);
  bool sendRemoveSharedWindow(bool hq, const std::string& name, int64_t window);
  bool sendAddUnSharedWindow(bool hq, const std::string& name, int64_t window);
  bool sendRemoveUnSharedWindow(bool hq, const std::string& name, int64_t window);
  bool sendAddTransparentWindow(bool hq, const std::string& name, int64_t window);
  bool sendRemoveTransparentWindow(bool hq, const std::string& name, int64_t window);
  bool sendAddTranslucentWindow(bool hq, const std::string& name, int64_t window);
  bool sendRemoveTranslucentWindow(bool hq, const std::string& name, int64_t window);
  bool sendEnableCaptureCursor(bool hq, const std::string& name, bool enable);
  bool sendSetScreenContentType(bool hq, const std::string& name, int32_t contentType);

  IpcHostAgent& agent(bool hq) { return hq ? slot0_ : slot1_; }
  [[nodiscard]] const IpcHostAgent& agent(bool hq) const { return hq ? slot0_ : slot1_; }

  ScreenShareClient() = default;  // tests make their own; the process uses instance()
  ~ScreenShareClient();
  ScreenShareClient(const ScreenShareClient&) = delete;
  ScreenShareClient& operator=(const ScreenShareClient&) = delete;

 private:
  bool attachAgent(IpcHostAgent& agent, bool hq);
  bool send(bool hq, const std::string& name, const std::function<void(jix::ipc::Command&)>& fill);
  bool sendWindow(bool hq, const std::string& name, int32_t type, int64_t window);
  bool sendProcess(bool hq, const std::string& name, int32_t type, int32_t pid);

  IpcHostAgent slot0_;
  IpcHostAgent slot1_;
  std::atomic<int32_t> masterId_{0};
  std::recursive_mutex eventLock_;
  EventHandler eventHandler_;
  std::recursive_mutex frameLock_;
  FrameHandler frameHandler_;
  std::atomic<uint64_t> framesHandedOver_{0};
  std::mutex frameCountLock_;
  std::condition_variable frameCounted_;
};

// True when the program at path is a regular file owned by this user or root that no one else
// may write (the check of ENABLE_IPC_HOST_VERIFICATION).
bool isTrustedHostProgram(const std::wstring& path);
