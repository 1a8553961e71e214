// The process-wide client of the no-capture host: one host agent that runs a host which captures
// nothing and only answers check commands, and one event handler.
//
// Threading: start and stop from one thread at a time, never from inside the handler. The handler
// runs on the agent's event reader thread and on the host-death wait's thread, always under the
// client's recursive lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "jix/ipc/host_agent.h"

class IpcClient {
 public:
  using EventHandler = std::function<void(jix::ipc::Event&)>;

  static IpcClient& instance();

  // Always restarts the host; false when it cannot be started and attached.
  bool start();
  // Stops the host at once.
  void stop();
  // Replaces the handler (empty removes it); when this returns, no call of the old handler runs
  // on another thread and none follows.
  void setEventHandler(EventHandler handler);
  // Puts command 29 with the text in the header (flag unused); false without a command channel or
  // when no slot came free within 1000 ms.
  bool sendCompatibilityCommand(const std::string& text, bool flag);

  IpcHostAgent& agent() { return agent_; }

  IpcClient() = default;  // tests make their own; the process uses instance()
  ~IpcClient();
  IpcClient(const IpcClient&) = delete;
  IpcClient& operator=(const IpcClient&) = delete;

 private:
  bool attachAgent();
  void callHandler(jix::ipc::Event& event);

  IpcHostAgent agent_;
  int32_t masterId_ = 0;
  std::recursive_mutex eventLock_;
  EventHandler handler_;
};
