// The application's contact with the local quantum-key service: registration, authentication,
// the user's key condition, group ids and group keys.
//
// The deployment's application id, key and code are read from
// "$XDG_CONFIG_HOME/qevHalvora/quantum.conf" (libconfig: appId, appKey, code), which must belong to
// the user and be readable by the user alone (mode 0600); they are held only for the call that
// needs them. Without that file nothing is asked of the service. Keys are never logged.
//
// Threading: the service calls Quantum_Callback on a thread of its own while the page bridge calls
// the manager on the UI thread; the authenticated flag is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct QuantumCondition {
  bool status = false;
  std::int32_t totalKeySize = 0;
  std::int32_t remainKeySize = 0;
  std::string phone;
};

class QuantumManager {
 public:
  static std::shared_ptr<QuantumManager> GetInstance();

  // -1 when authenticated already; 0 without credentials; else the code of the failing or last
  // service call (registration, then authentication).
  int Init();
  // Authentication alone: -1, 0 without credentials, or the service's code.
  int InitAuth();
  // 0 (status false) when not authenticated; else the code of the failing or last call.
  int GetQuantumCondition(QuantumCondition& condition);
  // 0 when not authenticated (nothing asked); else the service's code, and the id on 200.
  int GetGroupId(std::string& groupId);
  // Asks whether authenticated or not. 0 for a group id of 128 bytes or more (nothing asked).
  int GetQMKeyWithGroupId(const std::string& groupId, std::string& key);

  bool IsAuthenticated() const { return authenticated_.load(); }
  void SetAuthenticated(bool on) { authenticated_.store(on); }

 private:
  std::atomic<bool> authenticated_{false};
};

// Registered with the service: 1 = USB key inserted (authenticate again), 2 = removed.
void Quantum_Callback(void* context, int event);
