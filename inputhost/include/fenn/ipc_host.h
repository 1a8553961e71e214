// The remote-input host's link with its parent: opens the command, event and log channels, runs
// the parent's commands, answers with events, keeps the heart beat and forwards log lines.
//
// Input commands are refused until an InitClient names the expected parent (the PID= process,
// which must also be this process's parent); heart beat, FiniClient and Terminate need none.
//
// Threading: init, runCommandLoop, onIpcCommand and stop on the main thread; OnTimer on the host
// thread that init starts; forwardLogLine and requestStop on any thread. Destroy after stop() on
// the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "fenn/input_injection.h"
#include "fenn/ipc/packet.h"
#include "voz/event_loop.h"
#include "voz/trace.h"

namespace fenn {

class IpcHost {
 public:
  // `desktop` must outlive the host. expectedParentPid: the only process whose InitClient is
  // accepted.
  IpcHost(xinput::InputDesktop& desktop, uint32_t expectedParentPid);
  ~IpcHost();
  IpcHost(const IpcHost&) = delete;
  IpcHost& operator=(const IpcHost&) = delete;

  // Opens the channels "<id>_CMD" (reading), "<id>_EVENT" and, with log forwarding, "<id>_LOG"
  // (writing) and starts the host thread; false, with everything released, when one cannot open.
  [[nodiscard]] bool init(const std::string& id, bool logForwarding);
  // Receives and runs commands until the host is ending.
  void runCommandLoop();
  void onIpcCommand(const ipc::packet<ipc::Command>& packet);
  void onMouseCommand(const ipc::Command& command);
  // Ends the host: timer, event loop, host thread, what the commands left pressed, channels. Safe
  // to call again. On the command thread, or once its loop has ended.
  void stop();
  void closeChannels();
  // Ends the command loop from any thread (SIGTERM).
  void requestStop();
  bool sendEvent(const char* name, const std::function<void(ipc::Event&)>& fill);
  void OnTimer();
  void runHostThread();
  void forwardLogLine(int level, const char* text);

  [[nodiscard]] bool stopping() const { return stopping_.load(); }
  [[nodiscard]] bool clientAccepted() const { return clientAccepted_.load(); }

 private:
  template <class C>
  std::shared_ptr<C> snapshot(const std::shared_ptr<C>& c) {
    std::lock_guard<std::mutex> lock(channelsMutex_);
    return c;
  }

  const uint32_t expectedParentPid_;
  std::mutex channelsMutex_;  // guards the three pointers, not the channels
  std::shared_ptr<ipc::InputCommandChannel> commandChannel_;
  std::shared_ptr<ipc::InputEventChannel> eventChannel_;
  std::shared_ptr<ipc::InputLogChannel> logChannel_;
  std::mutex logLock_;
  std::atomic<bool> stopping_{false};
  std::atomic<int32_t> heartBeatCounter_{0};
  std::atomic<bool> clientAccepted_{false};
  std::thread hostThread_;
  voz::EventLoop loop_;
  MouseInjector mouse_;
  xinput::InputDesktop& desktop_;
};

// Trace function of the voz kit: hands every trace line of the process to the host installed
// with setTraceHost (dropped while there is none).
void ipcTraceCallback(int level, const char* text);
void setTraceHost(IpcHost* host);

// "[fenn] " lines of the host.
void hostLog(int level, const std::string& text);

}  // namespace fenn

#define FENN_LOG(level, expr)                                       \
  do {                                                              \
    if (::voz::traceEnabled(level)) ::fenn::hostLog(level, expr);   \
  } while (0)
