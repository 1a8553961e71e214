// Checks that could disturb the capturing process run in a no-capture host reached through
// IpcClient: the graphics-driver profile check (command 29, answered by event 11) and the
// Direct3D 11 check (command 32, answered by event 13; the host's death during it reads as 1).
//
// Threading: start and stop from the engine's threads and the library initialisation; onEvent on
// the client's event thread. The D3D11 check stops itself on a thread of its own, joined by the
// next start, by stop from another thread, or at destruction.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "jix/capture_host_hooks.h"
#include "jix/ipc/ipc_client.h"

namespace jix {

class CompatibilityDetector {
 public:
  using Callback = CompatibilityDetectorCallback;
  static constexpr std::chrono::minutes kGate{30};

  static CompatibilityDetector& instance();
  explicit CompatibilityDetector(IpcClient& client);

  // True when a detection runs after the call; false within 30 minutes of the last start that
  // passed the gate, counted on the capture library's clock (nowMs).
  bool start(Callback* callback);
  void stop();
  void onEvent(ipc::Event& event);
  [[nodiscard]] bool started() const { return started_.load(); }

 private:
  IpcClient& client_;
  std::mutex lock_;  // start and stop
  std::atomic<int> stopping_{0};  // stops waiting for or holding lock_ (not from an event)
  std::atomic<Callback*> callback_{nullptr};
  std::atomic<bool> started_{false};
  int64_t lastStartMs_;
};

}  // namespace jix

class D3D11CompatibilityCheck {
 public:
  static D3D11CompatibilityCheck& instance();
  explicit D3D11CompatibilityCheck(IpcClient& client) : client_(client) {}
  ~D3D11CompatibilityCheck();

  bool start();
  void stop();
  void onEvent(jix::ipc::Event& event);
  // -1 no result yet, 1 the host died during the check, else the error code of event 13.
  [[nodiscard]] int32_t result() const { return result_.load(); }

 private:
  IpcClient& client_;
  std::mutex lock_;  // start and stop
  std::atomic<int> stopping_{0};  // stops waiting for or holding lock_ (not from an event)
  std::atomic<bool> started_{false};
  std::atomic<int32_t> result_{-1};
  std::mutex stopperLock_;
  std::thread stopper_;
};

namespace jix {
// The process-wide Direct3D 11 check result the engine reads when it starts.
inline int32_t d3d11CheckResult() { return D3D11CompatibilityCheck::instance().result(); }
}  // namespace jix
