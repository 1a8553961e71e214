#include "app/quantum_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <libconfig.h++>
#include <openssl/crypto.h>
#include <vlksdk.h>

#include "helpers/log.h"

namespace {

constexpr std::size_t kTextBuffer = 128;  // each fixed parameter and the group id
constexpr char kAppName[] = "RorovezAra";
constexpr int kKeyService = 5;

// The deployment's secrets, wiped when the call is done.
struct Credentials {
  std::string appId, appKey, code;
  ~Credentials() {
    for (std::string* s : {&appId, &appKey, &code})
      if (!s->empty()) OPENSSL_cleanse(s->data(), s->size());
  }
};

std::string CredentialsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config == '/') return std::string(config) + "/qevHalvora/quantum.conf";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/') return {};
  return std::string(home) + "/.config/qevHalvora/quantum.conf";
}

// The credentials file, only when it is the user's own and private; false with one log line.
bool LoadCredentials(Credentials& out) {
  const std::string path = CredentialsPath();
  const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    LOGI << "quantum credentials not configured: " << path;
    return false;
  }
  struct stat st {};
  std::string text;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
            st.st_size < 65536;
  if (ok) {
    text.resize(static_cast<std::size_t>(st.st_size));
    ok = ::read(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  ::close(fd);
  if (!ok) {
    LOGI << "quantum credentials refused (owner, mode 0600 or read): " << path;
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    return false;
  }
  try {
    libconfig::Config config;
    config.readString(text);
    ok = config.lookupValue("appId", out.appId) && config.lookupValue("appKey", out.appKey) &&
         config.lookupValue("code", out.code);
  } catch (const libconfig::ConfigException&) {
    ok = false;
  }
  OPENSSL_cleanse(text.data(), text.size());
  for (const std::string* s : {&out.appId, &out.appKey, &out.code})
    if (s->empty() || s->size() >= kTextBuffer) ok = false;
  if (!ok) LOGI << "quantum credentials unreadable: " << path;
  return ok;
}

// A text the service wrote into a buffer of `size` bytes, up to its first zero.
std::string Bounded(const char* buffer, std::size_t size) { return std::string(buffer, ::strnlen(buffer, size)); }

std::mutex instanceMutex;
std::shared_ptr<QuantumManager> instance;

}  // namespace

std::shared_ptr<QuantumManager> QuantumManager::GetInstance() {
  if (auto i = std::atomic_load(&instance)) return i;
  std::lock_guard lock(instanceMutex);
  if (!instance) std::atomic_store(&instance, std::make_shared<QuantumManager>());
  return instance;
}

int QuantumManager::Init() {
  if (authenticated_.load()) return -1;
  Credentials credentials;
  if (!LoadCredentials(credentials)) return 0;
  authenticated_.store(false);
  const int rc = setLocalVlkService(&Quantum_Callback, nullptr);
  if (rc != 200) {
    LOGI << "setLocalVlkService failed, ret:" << rc;
    return rc;
  }
  const int auth = initAuth(credentials.appId.c_str(), credentials.appKey.c_str(), kAppName, 0, 0,
                            credentials.code.c_str());
  if (auth == 200) {
    authenticated_.store(true);
  } else {
    LOGI << "initAuth failed, ret:" << auth;
  }
  return auth;
}

int QuantumManager::InitAuth() {
  if (authenticated_.load()) return -1;
  Credentials credentials;
  if (!LoadCredentials(credentials)) return 0;
  const int auth = initAuth(credentials.appId.c_str(), credentials.appKey.c_str(), kAppName, 0, 0,
                            credentials.code.c_str());
  if (auth == 200) {
    authenticated_.store(true);
  } else {
    LOGI << "initAuth failed, ret:" << auth;
  }
  return auth;
}

int QuantumManager::GetQuantumCondition(QuantumCondition& condition) {
  if (!authenticated_.load()) {
    condition.status = false;
    return 0;
  }
  condition.status = true;
  char phone[16] = {};
  char other[128] = {};
  int phoneLen = sizeof phone;
  int otherLen = sizeof other;
  int rc = getComminfo(phone, &phoneLen, other, &otherLen);
  if (rc != 200) {
    LOGI << "getComminfo failed, ret:" << rc;
    return rc;
  }
  condition.phone = Bounded(phone, sizeof phone);
  std::int32_t total = 0, remain = 0;
  rc = getKeyStoreInfo(&total, &remain);
  if (rc == 200) {
    condition.totalKeySize = total;
    condition.remainKeySize = remain;
  } else {
    LOGI << "getKeyStoreInfo failed, ret:" << rc;
  }
  return rc;
}

int QuantumManager::GetGroupId(std::string& groupId) {
  if (!authenticated_.load()) return 0;
  char work[1024] = {};
  char group[kTextBuffer] = {};
  int groupLen = sizeof group;
  std::int32_t further = 0;
  const int rc = applyQMGroupKey(kKeyService, -1, work, 16, group, &groupLen, &further);
  if (rc == 200) {
    groupId = Bounded(group, sizeof group);
  } else {
    LOGI << "applyQMGroupKey failed, ret:" << rc;
  }
  return rc;
}

int QuantumManager::GetQMKeyWithGroupId(const std::string& groupId, std::string& key) {
  if (groupId.size() >= kTextBuffer) {
    LOGI << "group id too long: " << groupId.size();
    return 0;
  }
  char group[kTextBuffer] = {};
  std::memcpy(group, groupId.data(), groupId.size());
  std::uint64_t keyId = 0;
  int rc = getQMKeyWithGroupId(kKeyService, group, &keyId);
  if (rc != 200) {
    LOGI << "getQMKeyWithGroupId failed, ret:" << rc;
    return rc;
  }
  int keyLen = 512;
  char keyText[512] = {};
  rc = exportQMKey(static_cast<std::uint32_t>(keyId), static_cast<std::uint32_t>(keyId >> 32), &keyLen, keyText);
  if (rc == 200) {
    key = Bounded(keyText, sizeof keyText);
  } else {
    LOGI << "exportQMKey failed, ret:" << rc;
  }
  OPENSSL_cleanse(keyText, sizeof keyText);
  return rc;
}

void Quantum_Callback(void*, int event) {
  if (event == 1) {
    LOGI << "Quantum USB Insert.";
    QuantumManager::GetInstance()->InitAuth();
  } else if (event == 2) {
    LOGI << "Quantum USB Remove.";
    QuantumManager::GetInstance()->SetAuthenticated(false);
  }
}
