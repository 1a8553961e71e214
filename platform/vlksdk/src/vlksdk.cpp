#include "vlksdk.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "vlksdk/vlksdk_test.h"

namespace {

struct Service {
  std::mutex mu;
  std::condition_variable cv;
  VlkNotify notify = nullptr;
  void* context = nullptr;
  bool authenticated = false;
  qev::vlksdk::KeyState state;
  qev::vlksdk::Credentials accepted;
  std::map<std::string, int> codes;
  std::vector<std::string> calls;
  std::map<uint64_t, std::string> keyIds;  // key identifier -> group id
  uint64_t nextKeyId = 0x1234567800000001ull;
  // The notifier thread and its queue.
  std::thread thread;
  std::deque<int> events;
  std::size_t delivered = 0;
  bool stopping = false;
};

Service& svc() {
  static Service s;
  return s;
}

// The forced code of a call, or 0 (under the lock).
int forcedLocked(const char* function) {
  auto it = svc().codes.find(function);
  return it == svc().codes.end() ? 0 : it->second;
}

std::string text(const char* s) { return s ? s : "<null>"; }

// Copies s into out (size in *len), terminated; 400 when it does not fit.
int putText(const std::string& s, char* out, int* len) {
  if (out == nullptr || len == nullptr || *len <= 0) return 400;
  if (s.size() + 1 > static_cast<std::size_t>(*len)) return 400;
  std::memcpy(out, s.c_str(), s.size() + 1);
  *len = static_cast<int>(s.size());
  return 200;
}

void notifierLoop() {
  Service& s = svc();
  std::unique_lock lock(s.mu);
  for (;;) {
    s.cv.wait(lock, [&] { return s.stopping || !s.events.empty(); });
    if (s.stopping) return;
    const int event = s.events.front();
    s.events.pop_front();
    VlkNotify notify = s.notify;
    void* context = s.context;
    lock.unlock();
    if (notify != nullptr) notify(context, event);
    lock.lock();
    ++s.delivered;
    s.cv.notify_all();
  }
}

void raise(int event) {
  Service& s = svc();
  std::lock_guard lock(s.mu);
  s.state.present = event == 1;
  if (event == 2) s.authenticated = false;
  if (!s.thread.joinable()) {
    s.stopping = false;
    s.thread = std::thread(notifierLoop);
  }
  s.events.push_back(event);
  s.cv.notify_all();
}

bool matches(const std::string& want, const char* given) {
  return given != nullptr && *given != '\0' && (want.empty() || want == given);
}

}  // namespace

extern "C" {

int setLocalVlkService(VlkNotify notify, void* context) {
  std::lock_guard lock(svc().mu);
  svc().calls.push_back("setLocalVlkService " + std::string(notify ? "fn" : "null") + " " +
                        std::to_string(reinterpret_cast<std::uintptr_t>(context)));
  if (int f = forcedLocked("setLocalVlkService")) return f;
  if (notify == nullptr) return 400;
  svc().notify = notify;
  svc().context = context;
  return 200;
}

int initAuth(const char* appId, const char* appKey, const char* appName, int reserved1, int reserved2,
             const char* code) {
  std::lock_guard lock(svc().mu);
  Service& s = svc();
  s.calls.push_back("initAuth " + text(appId) + " " + text(appKey) + " " + text(appName) + " " +
                    std::to_string(reserved1) + " " + std::to_string(reserved2) + " " + text(code));
  if (int f = forcedLocked("initAuth")) return f;
  if (!s.state.present) return 503;
  if (!matches(s.accepted.appId, appId) || !matches(s.accepted.appKey, appKey) ||
      !matches(s.accepted.appName, appName) || !matches(s.accepted.code, code))
    return 401;
  s.authenticated = true;
  return 200;
}

int getComminfo(char* phone, int* phoneLen, char* other, int* otherLen) {
  std::lock_guard lock(svc().mu);
  Service& s = svc();
  s.calls.push_back("getComminfo " + std::to_string(phoneLen ? *phoneLen : -1) + " " +
                    std::to_string(otherLen ? *otherLen : -1));
  if (int f = forcedLocked("getComminfo")) return f;
  if (!s.authenticated) return 401;
  const int rc = putText(s.state.phone, phone, phoneLen);
  if (rc != 200) return rc;
  return putText("vlk", other, otherLen);
}

int getKeyStoreInfo(int32_t* totalKeySize, int32_t* remainKeySize) {
  std::lock_guard lock(svc().mu);
  Service& s = svc();
  s.calls.push_back("getKeyStoreInfo");
  if (int f = forcedLocked("getKeyStoreInfo")) return f;
  if (!s.authenticated) return 401;
  if (totalKeySize == nullptr || remainKeySize == nullptr) return 400;
  *totalKeySize = s.state.totalKeySize;
  *remainKeySize = s.state.remainKeySize;
  return 200;
}

int applyQMGroupKey(int selector, int count, char* work, int workLen, char* groupId, int* groupIdLen,
                    int32_t* reserved) {
  std::lock_guard lock(svc().mu);
  Service& s = svc();
  s.calls.push_back("applyQMGroupKey " + std::to_string(selector) + " " + std::to_string(count) + " " +
                    std::to_string(workLen) + " " + std::to_string(groupIdLen ? *groupIdLen : -1));
  if (int f = forcedLocked("applyQMGroupKey")) return f;
  if (!s.authenticated) return 401;
  if (work == nullptr) return 400;
  if (reserved != nullptr) *reserved = 0;
  return putText(s.state.nextGroupId, groupId, groupIdLen);
}

int getQMKeyWithGroupId(int selector, const char* groupId, uint64_t* keyId) {
  std::lock_guard lock(svc().mu);
  Service& s = svc();
  s.calls.push_back("getQMKeyWithGroupId " + std::to_string(selector) + " " + text(groupId));
  if (int f = forcedLocked("getQMKeyWithGroupId")) return f;
  if (groupId == nullptr || keyId == nullptr) return 400;
  if (!s.state.present) return 503;
  if (s.state.keys.count(groupId) == 0) return 404;
  *keyId = s.nextKeyId++;
  s.keyIds[*keyId] = groupId;
  return 200;
}

int exportQMKey(uint32_t keyIdLow, uint32_t keyIdHigh, int* keyLen, char* key) {
  std::lock_guard lock(svc().mu);
  Service& s = svc();
  const uint64_t id = (static_cast<uint64_t>(keyIdHigh) << 32) | keyIdLow;
  s.calls.push_back("exportQMKey " + std::to_string(id) + " " + std::to_string(keyLen ? *keyLen : -1));
  if (int f = forcedLocked("exportQMKey")) return f;
  auto it = s.keyIds.find(id);
  if (it == s.keyIds.end()) return 404;
  return putText(s.state.keys[it->second], key, keyLen);
}

int unInitAuth(void) {
  std::lock_guard lock(svc().mu);
  svc().calls.push_back("unInitAuth");
  if (int f = forcedLocked("unInitAuth")) return f;
  svc().authenticated = false;
  return 200;
}

}  // extern "C"

namespace qev::vlksdk {

void setState(const KeyState& state) {
  std::lock_guard lock(svc().mu);
  svc().state = state;
}

void setCredentials(const Credentials& accepted) {
  std::lock_guard lock(svc().mu);
  svc().accepted = accepted;
}

void setCode(const std::string& function, int code) {
  std::lock_guard lock(svc().mu);
  if (code == 0) {
    svc().codes.erase(function);
  } else {
    svc().codes[function] = code;
  }
}

void insertKey() { raise(1); }
void removeKey() { raise(2); }

bool waitDelivered(std::size_t count, int timeoutMs) {
  std::unique_lock lock(svc().mu);
  return svc().cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return svc().delivered >= count; });
}

std::vector<std::string> calls() {
  std::lock_guard lock(svc().mu);
  return svc().calls;
}

void clearCalls() {
  std::lock_guard lock(svc().mu);
  svc().calls.clear();
}

void reset() {
  Service& s = svc();
  std::thread old;
  {
    std::lock_guard lock(s.mu);
    s.stopping = true;
    s.cv.notify_all();
    old = std::move(s.thread);
  }
  if (old.joinable()) old.join();
  std::lock_guard lock(s.mu);
  s.notify = nullptr;
  s.context = nullptr;
  s.authenticated = false;
  s.state = KeyState{};
  s.accepted = Credentials{};
  s.codes.clear();
  s.calls.clear();
  s.keyIds.clear();
  s.events.clear();
  s.delivered = 0;
  s.stopping = false;
}

}  // namespace qev::vlksdk
