// The network proxy the user entered, kept across runs in the LevelDB database "proxysetting", and
// the proxy in force for the application's requests.
//
// The password never goes into the database (its key stays, with empty text): it is kept in the
// desktop's secret store (Secret Service, attributes application "qevHalvora" and database
// "proxysetting"); without a reachable secret store it lives in memory for this run only.
//
// Threading: records are read on the UI thread and on request threads and set on the UI thread:
// they are read and replaced under a lock, and callers get copies.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class LevelDBObject;

struct ProxyInfo {
  std::string type;
  std::string ip;
  std::string port;
  std::string username;
  std::string password;
  bool enabled = false;
};

// Where the proxy password is kept.
class ProxySecretStore {
 public:
  virtual ~ProxySecretStore() = default;
  // False when the store cannot be reached or refuses.
  virtual bool Store(const std::string& password) = 0;
  // nullopt when the store cannot be reached; empty text when it holds nothing.
  virtual std::optional<std::string> Lookup() = 0;
  virtual bool Clear() = 0;
};

// The desktop's Secret Service (libsecret) on the session bus, when one is configured.
std::shared_ptr<ProxySecretStore> MakeSecretServiceStore();

class qevProxySetting {
 public:
  static std::shared_ptr<qevProxySetting> GetInstance();
  // A store over the database as it is now, with the given secret store (tests: a restart).
  static std::shared_ptr<qevProxySetting> CreateForTest(std::shared_ptr<ProxySecretStore> secrets);
  ~qevProxySetting();

  // A copy of the current record when one is set and enabled, else empty.
  std::shared_ptr<ProxyInfo> GetCurrentProxy();
  // A copy of the cached record, enabled or not, or empty.
  std::shared_ptr<ProxyInfo> GetCacheProxy();
  void SetCurrentProxy(const ProxyInfo& info);
  void StopProxy();
  void CloseDataBase();
  // "<local application data>/qevHalvora/database" (folders created 0700), or empty.
  static std::string GetAppdataDatabasePath();

 private:
  explicit qevProxySetting(std::shared_ptr<ProxySecretStore> secrets);
  void LoadProxyInfo();
  // before: the record it replaces, or null.
  void SaveProxyInfoLocked(const ProxyInfo* before);
  // The record's password to the secret store (cleared when empty), and which record it is for;
  // nothing when it replaces the same proxy with the same password, whose secret is kept already.
  void KeepPasswordLocked(const ProxyInfo& record, const ProxyInfo* before = nullptr);

  std::shared_ptr<ProxySecretStore> secrets_;
  std::mutex mu_;
  std::shared_ptr<LevelDBObject> db_;
  std::shared_ptr<ProxyInfo> current_;
  std::shared_ptr<ProxyInfo> cached_;
  bool secretsWarned_ = false;
};
