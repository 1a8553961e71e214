// The capture host: its channels to the parent, the command loop, the heart beat and the log
// forwarding. One instance per process.
//
// Threading: init, runCommandLoop and stop on the main thread; OnTimer on the host thread;
// sendEvent and forwardLog from any thread; requestStop from any thread (it only sets the stop
// flag and wakes the command loop, which then stops the host on the main thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ipc/channel.h"
#include "jix/ipc/frames_channel.h"
#include "jix/screen_capture_engine_ipc.h"
#include "voz/event_loop.h"

namespace jix {

class ScreenShareHost {
 public:
  // expectedParentPid: the PID= value; 0 when none was given.
  ScreenShareHost(EngineFactory factory, uint32_t expectedParentPid);
  ~ScreenShareHost();

  [[nodiscard]] bool init(const std::string& ipcId, bool log, bool bigFrames, bool frames);
  // Reads and handles commands until the stop flag is set.
  void runCommandLoop();
  void onIpcCommand(const ipc::Command& cmd);
  void OnTimer();
  bool sendEvent(const std::string& name, std::function<void(ipc::Event&)> fill);
  // Sends a log line to the parent; waits for a free slot unless mayWait is false, when a line
  // that does not fit at once is dropped. False when the line (or part of it) was not sent.
  bool forwardLog(int32_t level, const char* text, int32_t length, bool mayWait = true);
  void stop();
  void requestStop();
  void uninit();
  [[nodiscard]] bool stopping() const { return stop_.load(); }
  ScreenCaptureEngineIpc& bridge() { return bridge_; }

 private:
  void hostThread();
  bool putFrame(const std::string& name, std::function<void(ipc::FrameBase&)> fill);
  template <class P>
  std::shared_ptr<P> snapshot(const std::shared_ptr<P>& member) {
    std::lock_guard<std::mutex> lock(channelsMutex_);
    return member;
  }

  std::mutex channelsMutex_;  // guards the channel references (not the channels)
  std::shared_ptr<::ipc::CommandChannel> commandChannel_;
  std::shared_ptr<::ipc::EventChannel> eventChannel_;
  std::shared_ptr<ipc::IFramesIpcChannel> frameChannel_;
  std::shared_ptr<::ipc::LogChannel> logChannel_;
  std::mutex logLock_;  // keeps the pieces of one line together
  std::atomic<bool> stop_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> clientAccepted_{false};
  const uint32_t expectedParentPid_;
  ScreenCaptureEngineIpc bridge_;
  std::atomic<int32_t> missedHeartBeats_{0};
  std::thread hostThread_;
  voz::EventLoop loop_;
};

// Result of the Direct3D 11 check: 0 device created, 2 the creation function is missing, 3 the
// device could not be created.
int checkD3D11Compitability();

}  // namespace jix
