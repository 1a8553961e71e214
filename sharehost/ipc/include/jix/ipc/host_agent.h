// The parent's end of one capture host process: finds the host program, creates the host's
// channels, starts the host in a kill-on-close job, answers its heart beats, logs its lines again,
// notices its death and stops it.
//
// Threading: start and stop on the owner's threads (never from inside a handler); routeEvent on
// the owner's event reader thread; onLogChunk on the log reader thread; onProcessDied on the
// registered wait's thread. The event handler is called under a recursive lock.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/channel.h"
#include "jix/ipc/frames_channel.h"
#include "jix/ipc/log_chunk.h"
#include "jix/ipc/packet.h"

// Start options of a host, in the order of the command line.
struct HostStartOptions {
  bool log = false;      // the host forwards its log lines
  bool dpi = false;      // DPI-aware host with the large frame slots
  bool capture = false;  // false: a no-capture host (NCAP), no frame channel
  bool hdx = false;      // present hooks; only with capture
};

std::string versionToString(const uint16_t (&v)[4]);

// Full path of the host program: "orvohost", else "jixhost", in the folder of the module that
// holds this code. Empty when neither is there or the module path cannot be read.
std::wstring getShareHostPath();
// Tests: search this folder instead of the module's own (empty: the module's folder again).
void setShareHostDirForTest(const std::wstring& dir);

// A one-shot wait on a process and the kill-on-close job that holds it. After the destructor
// returns, no callback of the wait runs.
class ProcessHandleMonitor {
 public:
  explicit ProcessHandleMonitor(std::function<void()> callback) : callback_(std::move(callback)) {}
  virtual ~ProcessHandleMonitor();
  ProcessHandleMonitor(const ProcessHandleMonitor&) = delete;
  ProcessHandleMonitor& operator=(const ProcessHandleMonitor&) = delete;

  bool watch(HANDLE process);
  // Removes the wait, waiting for a callback that runs (unless called from it).
  void unregisterWait();
  [[nodiscard]] bool hasJob() const { return job_ != nullptr; }

 private:
  static void WINAPI onSignaled(PVOID context, BOOLEAN timedOut);
  std::function<void()> callback_;
  HANDLE job_ = nullptr;
  HANDLE wait_ = nullptr;
};

class IpcHostAgent {
 public:
  using EventHandler = std::function<void(jix::ipc::Event&)>;
  static constexpr uint16_t kVersion[4] = {1, 1, 0, 8};
  static constexpr int kPutTimeoutMs = 1000;
  static constexpr int kHostLogMax = 1017;

  IpcHostAgent() = default;
  ~IpcHostAgent();
  IpcHostAgent(const IpcHostAgent&) = delete;
  IpcHostAgent& operator=(const IpcHostAgent&) = delete;

  // Starts a host unless one is started; false when the channels cannot be opened or the host
  // process cannot be created.
  bool start(int32_t mid, const std::wstring& path, const HostStartOptions& options);
  // Queues Terminate and ends the host: at once, or after up to 100 ms of grace with wait.
  void stop(bool wait);

  // Routing of one host event: handshake, heart-beat reply and host log lines stay here, every
  // other event goes to owner.
  void routeEvent(jix::ipc::Event& event, const EventHandler& owner);
  void onLogChunk(const jix::ipc::LogChunk& chunk);
  // Bytes of a line whose last piece has not come (for tests; on the log reader thread).
  [[nodiscard]] std::size_t heldLogBytes() const { return logBuffer_.size(); }
  void onProcessDied();

  [[nodiscard]] std::string getCrashFileName() const;
  bool sendInitClient(const std::string& name, uint32_t parentPid);
  bool sendTerminate(const std::string& name);
  // Puts one command into the command channel with the 1000 ms wait; false without a channel.
  bool sendCommand(const std::function<void(jix::ipc::CommandPacket&)>& fill);

  // Replaces the death handler; calls of the old one have ended when this returns.
  void setEventHandler(EventHandler handler);

  [[nodiscard]] bool idle() const { return idle_.load(); }
  [[nodiscard]] bool running() const { return running_.load(); }
  [[nodiscard]] int32_t masterId() const { return masterId_.load(); }
  [[nodiscard]] uint32_t hostProcessId() const { return hostPid_.load(); }
  [[nodiscard]] std::shared_ptr<::ipc::CommandChannel> commandChannel() const;
  [[nodiscard]] std::shared_ptr<::ipc::EventChannel> eventChannel() const;
  [[nodiscard]] jix::ipc::IFramesIpcChannel* frameChannel() const { return frameChannel_.get(); }
  ::ipc::ChannelReader& eventReader() { return eventReader_; }
  // The command line of the last launch (after the program), for diagnostics and tests.
  [[nodiscard]] std::wstring lastArguments() const;

 private:
  bool init(int32_t mid, const std::wstring& path, const HostStartOptions& options);
  bool openChannels(const std::string& ipcId, const HostStartOptions& options);
  void closeChannels();
  void releaseProcess();
  // Runs on the launcher thread; true when the process was created.
  bool launchProcess(const std::wstring& path, const std::wstring& arguments, uint32_t parentPid);
  void onInitConfirm(const uint16_t (&version)[4], uint32_t hostPid);
  static void relogHostLine(int32_t level, const char* text);
  std::string self() const;

  mutable std::mutex channelsLock_;  // guards the channel references, not the channels
  std::shared_ptr<::ipc::CommandChannel> commandChannel_;
  std::shared_ptr<::ipc::EventChannel> eventChannel_;
  std::unique_ptr<jix::ipc::IFramesIpcChannel> frameChannel_;
  std::shared_ptr<::ipc::LogChannel> logChannel_;
  ::ipc::ChannelReader eventReader_;
  ::ipc::ChannelReader logReader_;
  std::atomic<bool> running_{false};
  std::atomic<bool> idle_{true};
  std::atomic<int32_t> masterId_{0};
  std::atomic<uint32_t> hostPid_{0};
  HANDLE process_ = nullptr;
  std::unique_ptr<ProcessHandleMonitor> monitor_;
  EventHandler handler_;
  std::vector<uint8_t> logBuffer_;
  std::recursive_mutex handlerLock_;
  std::mutex processLock_;
  std::thread launcher_;
  std::wstring arguments_;
};
