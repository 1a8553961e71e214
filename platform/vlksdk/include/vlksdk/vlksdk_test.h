// Test control of the simulated quantum-key service.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace qev::vlksdk {

struct KeyState {
  bool present = true;  // USB key inserted
  std::string phone;
  int totalKeySize = 0;
  int remainKeySize = 0;
  std::string nextGroupId;                     // what applyQMGroupKey hands out
  std::map<std::string, std::string> keys;     // group id -> key text
};

// Credentials that initAuth accepts; empty fields accept any non-empty text.
struct Credentials {
  std::string appId, appKey, appName, code;
};

void setState(const KeyState& state);
void setCredentials(const Credentials& accepted);
// Forces the result of the named call ("initAuth", "getKeyStoreInfo", ...); 0 removes the force.
void setCode(const std::string& function, int code);

// Insert and remove the USB key: the registered function hears 1 or 2 from the service's thread.
void insertKey();
void removeKey();
// Waits until `count` events in all have been delivered (false after timeoutMs).
bool waitDelivered(std::size_t count, int timeoutMs);

// Calls in order: "<function> <arguments>" (texts as given; the exported key is not recorded).
std::vector<std::string> calls();
void clearCalls();
// No registration, no authentication, empty state, no forced codes, no calls; the thread stops.
void reset();

}  // namespace qev::vlksdk

#pragma GCC visibility pop
