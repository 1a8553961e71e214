#include "app/proxy_setting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <libsecret/secret.h>
#include <windows.h>

#include "helpers/log.h"
#include "helpers/text.h"
#include "qevsdk/leveldb_manager.h"

namespace {

constexpr char kDbName[] = "proxysetting";
// The record the secret store's password was kept for; empty or different: the secret is not this
// record's (kept for another proxy, or its store or clear failed). Missing in a database written
// before it existed, whose secret was kept for its record.
constexpr char kSecretOwnerKey[] = "passwordfor";

std::string SecretOwner(const ProxyInfo& r) {
  // Each part after its length: no two records give the same text.
  std::string owner;
  for (const std::string* part : {&r.type, &r.ip, &r.port, &r.username})
    owner += std::to_string(part->size()) + ":" + *part + "\n";
  return owner;
}

const SecretSchema* ProxySchema() {
  static const SecretSchema schema = {
      "org.qev.Halvora.ProxySetting",
      SECRET_SCHEMA_NONE,
      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"database", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// A session bus to ask: the address in the environment or the user's bus socket.
bool SessionBusConfigured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  return runtime != nullptr && *runtime == '/' && ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 &&
         S_ISSOCK(st.st_mode);
}

class SecretServiceStore : public ProxySecretStore {
 public:
  bool Store(const std::string& password) override {
    if (!SessionBusConfigured()) return false;
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(ProxySchema(), SECRET_COLLECTION_DEFAULT, "qevHalvora proxy password",
                                                   password.c_str(), nullptr, &error, "application", "qevHalvora",
                                                   "database", kDbName, nullptr);
    return Done(error) && ok;
  }
  std::optional<std::string> Lookup() override {
    if (!SessionBusConfigured()) return std::nullopt;
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(ProxySchema(), nullptr, &error, "application", "qevHalvora",
                                                "database", kDbName, nullptr);
    if (!Done(error)) return std::nullopt;
    std::string out = secret != nullptr ? secret : "";
    secret_password_free(secret);
    return out;
  }
  bool Clear() override {
    if (!SessionBusConfigured()) return false;
    GError* error = nullptr;
    secret_password_clear_sync(ProxySchema(), nullptr, &error, "application", "qevHalvora", "database", kDbName,
                               nullptr);
    return Done(error);
  }

 private:
  static bool Done(GError* error) {
    if (error == nullptr) return true;
    LOGI << "secret store: " << error->message;
    g_error_free(error);
    return false;
  }
};

// A folder that exists or was created 0700; false with the error code.
bool EnsureFolder(const std::string& path, int* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *error = ENOTDIR;
    return false;
  }
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  *error = errno;
  return false;
}

std::mutex instanceMutex;
std::shared_ptr<qevProxySetting> instance;

}  // namespace

std::shared_ptr<ProxySecretStore> MakeSecretServiceStore() { return std::make_shared<SecretServiceStore>(); }

std::shared_ptr<qevProxySetting> qevProxySetting::GetInstance() {
  if (auto i = std::atomic_load(&instance)) return i;
  std::lock_guard lock(instanceMutex);
  if (!instance) std::atomic_store(&instance, std::shared_ptr<qevProxySetting>(new qevProxySetting(MakeSecretServiceStore())));
  return instance;
}

std::shared_ptr<qevProxySetting> qevProxySetting::CreateForTest(std::shared_ptr<ProxySecretStore> secrets) {
  return std::shared_ptr<qevProxySetting>(new qevProxySetting(std::move(secrets)));
}

qevProxySetting::qevProxySetting(std::shared_ptr<ProxySecretStore> secrets) : secrets_(std::move(secrets)) {
  auto mgr = LevelDBManager::GetInstance();
  const std::string folder = GetAppdataDatabasePath();
  auto open = [&] { return folder.empty() ? mgr->OpenDataBase(kDbName) : mgr->OpenDataBaseByPath(folder, kDbName); };
  db_ = open();
  if (db_) {
    LoadProxyInfo();
    return;
  }
  LOGE << "setting db open failed";
  (void)mgr->DestroyDataBase(kDbName);
  db_ = open();
  if (!db_) LOGE << "reopen data base failed:" << kDbName;
}

qevProxySetting::~qevProxySetting() = default;

std::string qevProxySetting::GetAppdataDatabasePath() {
  wchar_t base[MAX_PATH] = {};
  const HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base);
  if (FAILED(hr)) {
    LOGI << "not found appdata path:" << hr;
    return {};
  }
  std::string path = qev::text::toUtf8(base);
  int error = 0;
  for (const char* part : {"/qevHalvora", "/database"}) {
    path += part;
    if (!EnsureFolder(path, &error)) {
      LOGE << "create dir " << path << ", failed:" << error;
      return {};
    }
  }
  return path;
}

void qevProxySetting::LoadProxyInfo() {
  std::lock_guard lock(mu_);
  if (!db_) return;
  std::string type;
  if (db_->Get("type", type) != 0) return;
  auto record = std::make_shared<ProxyInfo>();
  record->type = type;
  std::string enabled, stored;
  (void)db_->Get("ip", record->ip);
  (void)db_->Get("port", record->port);
  (void)db_->Get("username", record->username);
  (void)db_->Get("password", stored);
  (void)db_->Get("enabled", enabled);
  record->enabled = enabled == "1";
  std::string owner;
  const bool named = db_->Get(kSecretOwnerKey, owner) == 0;
  if (!stored.empty()) {
    // Written in the clear by an earlier version: moved to the secret store (or memory).
    record->password = stored;
    KeepPasswordLocked(*record);
    (void)db_->Put("password", "");
  } else if (named && owner != SecretOwner(*record)) {
    // The secret store holds another proxy's password, or none was kept for this one.
  } else if (auto secret = secrets_ ? secrets_->Lookup() : std::nullopt) {
    record->password = *secret;
    if (!named) (void)db_->Put(kSecretOwnerKey, SecretOwner(*record));
  }
  if (record->ip.empty() || record->port.empty()) {
    LOGE << "proxy is invalid" << record->ip << "," << record->port;
    return;
  }
  LOGI << "cache proxy is:" << record->type << "," << record->ip << "," << record->port << ","
       << (record->enabled ? 1 : 0);
  cached_ = record;
  if (record->enabled) current_ = record;
}

void qevProxySetting::KeepPasswordLocked(const ProxyInfo& r, const ProxyInfo* before) {
  // The same proxy with the same password (switched on or off): the kept secret is still its own.
  std::string owner;
  if (before && db_ && before->password == r.password && SecretOwner(*before) == SecretOwner(r) &&
      db_->Get(kSecretOwnerKey, owner) == 0 && owner == SecretOwner(r))
    return;
  // The old link goes first: a store that fails, or a stop between the writes, leaves the secret
  // store's entry owned by no record rather than by this one.
  if (db_) (void)db_->Put(kSecretOwnerKey, "");
  const bool kept = secrets_ && (r.password.empty() ? secrets_->Clear() : secrets_->Store(r.password));
  if (kept && db_) (void)db_->Put(kSecretOwnerKey, SecretOwner(r));
  if (!kept && !r.password.empty() && !secretsWarned_) {
    secretsWarned_ = true;
    LOGI << "no secret store reachable: the proxy password is kept for this run only";
  }
}

void qevProxySetting::SaveProxyInfoLocked(const ProxyInfo* before) {
  if (!db_ || !current_) return;
  const ProxyInfo& r = *current_;
  (void)db_->Put("type", r.type);
  (void)db_->Put("ip", r.ip);
  (void)db_->Put("port", r.port);
  (void)db_->Put("username", r.username);
  (void)db_->Put("password", "");
  (void)db_->Put("enabled", r.enabled ? "1" : "0");
  KeepPasswordLocked(r, before);
}

std::shared_ptr<ProxyInfo> qevProxySetting::GetCurrentProxy() {
  std::lock_guard lock(mu_);
  if (!current_ || !current_->enabled) return nullptr;
  return std::make_shared<ProxyInfo>(*current_);
}

std::shared_ptr<ProxyInfo> qevProxySetting::GetCacheProxy() {
  std::lock_guard lock(mu_);
  return cached_ ? std::make_shared<ProxyInfo>(*cached_) : nullptr;
}

void qevProxySetting::SetCurrentProxy(const ProxyInfo& info) {
  LOGI << "proxy is:" << info.ip << "," << info.port << "," << info.type;
  std::lock_guard lock(mu_);
  // A new record each time: copies handed out earlier never change under their readers.
  const std::shared_ptr<ProxyInfo> before = cached_;
  current_ = std::make_shared<ProxyInfo>(info);
  cached_ = current_;
  SaveProxyInfoLocked(before.get());
}

void qevProxySetting::StopProxy() {
  LOGI << "";
  std::lock_guard lock(mu_);
  if (db_) (void)db_->Put("enabled", "0");
  current_.reset();
  if (cached_) {
    auto stopped = std::make_shared<ProxyInfo>(*cached_);
    stopped->enabled = false;
    cached_ = stopped;
  }
}

void qevProxySetting::CloseDataBase() { (void)LevelDBManager::GetInstance()->CloseDataBase(kDbName); }
