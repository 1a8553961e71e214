// The proxy store over a real LevelDB database, with the password kept by a secret store: a double,
// none at all, and a real Secret Service on a private session bus.
#include "app/proxy_setting.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "helpers/log.h"
#include "qev/testsupport/temp_folder.h"
#include "qevsdk/leveldb_manager.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char kPassword[] = "S3cret-Proxy-Pw";

// Keeps the password across store instances, as a desktop's secret store does across runs.
class MemorySecrets : public ProxySecretStore {
 public:
  bool reachable = true;
  std::optional<std::string> held;
  bool Store(const std::string& p) override {
    if (reachable) held = p;
    return reachable;
  }
  std::optional<std::string> Lookup() override {
    if (!reachable) return std::nullopt;
    return held.value_or("");
  }
  bool Clear() override {
    if (reachable) held.reset();
    return reachable;
  }
};

class ProxyStore : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_);
    ::setenv("QEV_FOLDER_LOCAL_APPDATA", (dir_ / "local").c_str(), 1);
    fs::create_directories(dir_ / "local");
    qevlog::SetCapture([this](qevlog::Severity, const std::string& l) {
      std::lock_guard lock(mu_);
      lines_.push_back(l);
    });
  }
  void TearDown() override {
    store_.reset();
    (void)LevelDBManager::GetInstance()->CloseDataBase("proxysetting");
    qevlog::SetCapture(nullptr);
    ::unsetenv("QEV_FOLDER_LOCAL_APPDATA");
    fs::current_path(old_);
  }
  fs::path dbFolder() const { return dir_ / "local" / "qevHalvora" / "database"; }
  // A new run over the same database.
  void restart() {
    if (store_) store_->CloseDataBase();
    store_ = qevProxySetting::CreateForTest(secrets_);
  }
  std::string stored(const std::string& key) {
    std::string v = "<missing>";
    auto db = LevelDBManager::GetInstance()->OpenDataBaseByPath(dbFolder().string(), "proxysetting");
    if (db && db->Get(key, v) != 0) v = "<missing>";
    return v;
  }
  int logged(const std::string& text) {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& l : lines_) n += l.find(text) != std::string::npos;
    return n;
  }
  static ProxyInfo record(bool enabled) {
    return ProxyInfo{"http", "10.1.2.3", "3128", "alice", kPassword, enabled};
  }
  qev::testsupport::TempFolder folder_{"qev_proxy_"};
  const fs::path dir_ = folder_.path();
  fs::path old_;
  std::shared_ptr<MemorySecrets> secrets_ = std::make_shared<MemorySecrets>();
  std::shared_ptr<qevProxySetting> store_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(ProxyStore, LifecycleAcrossRuns) {
  restart();
  EXPECT_EQ(store_->GetCurrentProxy(), nullptr);  // first run
  EXPECT_EQ(store_->GetCacheProxy(), nullptr);
  for (const char* folder : {"qevHalvora", "qevHalvora/database"}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "local" / folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }

  // Handed first disabled (being tested), then enabled.
  store_->SetCurrentProxy(record(false));
  EXPECT_EQ(stored("enabled"), "0");
  EXPECT_EQ(store_->GetCurrentProxy(), nullptr);
  ASSERT_NE(store_->GetCacheProxy(), nullptr);
  store_->SetCurrentProxy(record(true));
  EXPECT_EQ(stored("enabled"), "1");
  auto current = store_->GetCurrentProxy();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->ip, "10.1.2.3");
  EXPECT_EQ(current->password, kPassword);
  current->ip = "changed by a reader";  // a copy: the store keeps its record
  EXPECT_EQ(store_->GetCurrentProxy()->ip, "10.1.2.3");

  restart();
  ASSERT_NE(store_->GetCurrentProxy(), nullptr);
  EXPECT_EQ(store_->GetCurrentProxy()->password, kPassword);
  EXPECT_EQ(logged("cache proxy is:http,10.1.2.3,3128,1"), 1);

  store_->StopProxy();
  EXPECT_EQ(store_->GetCurrentProxy(), nullptr);
  ASSERT_NE(store_->GetCacheProxy(), nullptr);
  EXPECT_FALSE(store_->GetCacheProxy()->enabled);
  EXPECT_EQ(stored("enabled"), "0");
  EXPECT_EQ(stored("ip"), "10.1.2.3");

  restart();  // loads the record with enabled false
  EXPECT_EQ(store_->GetCurrentProxy(), nullptr);
  ASSERT_NE(store_->GetCacheProxy(), nullptr);
  EXPECT_EQ(store_->GetCacheProxy()->username, "alice");
  EXPECT_EQ(store_->GetCacheProxy()->password, kPassword);
  EXPECT_FALSE(store_->GetCacheProxy()->enabled);
}

TEST_F(ProxyStore, PasswordNeverInTheDatabaseNorTheLog) {
  restart();
  store_->SetCurrentProxy(record(true));
  EXPECT_EQ(stored("password"), "");  // the key keeps its place
  store_->CloseDataBase();
  for (const auto& e : fs::recursive_directory_iterator(dir_)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find(kPassword), std::string::npos) << e.path();
  }
  std::lock_guard lock(mu_);
  for (const auto& l : lines_) EXPECT_EQ(l.find(kPassword), std::string::npos) << l;
}

TEST_F(ProxyStore, InvalidRecordsAndStopWithoutProxy) {
  restart();
  store_->StopProxy();  // nothing set: only "enabled" is written
  EXPECT_EQ(stored("enabled"), "0");
  EXPECT_EQ(stored("type"), "<missing>");
  EXPECT_EQ(store_->GetCacheProxy(), nullptr);

  for (const char* emptyKey : {"ip", "port"}) {
    store_->SetCurrentProxy(record(true));
    auto db = LevelDBManager::GetInstance()->OpenDataBaseByPath(dbFolder().string(), "proxysetting");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->Put(emptyKey, ""), 0);
    restart();
    EXPECT_EQ(store_->GetCacheProxy(), nullptr) << emptyKey;
    EXPECT_EQ(store_->GetCurrentProxy(), nullptr) << emptyKey;
  }
  EXPECT_EQ(logged("proxy is invalid"), 2);
}

TEST_F(ProxyStore, WithoutASecretStoreThePasswordLastsOneRun) {
  secrets_->reachable = false;
  restart();
  store_->SetCurrentProxy(record(true));
  store_->SetCurrentProxy(record(true));
  EXPECT_EQ(store_->GetCurrentProxy()->password, kPassword);
  EXPECT_EQ(logged("kept for this run only"), 1);
  restart();
  ASSERT_NE(store_->GetCurrentProxy(), nullptr);
  EXPECT_EQ(store_->GetCurrentProxy()->password, "");
}

// Proxy A is kept with its password; then another record is saved while the secret store is out of
// reach, and it is back at the next start: A's password goes to no other record.
struct ChangeCase {
  const char* what;
  ProxyInfo next;
  friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.what; }
};
class ProxyChange : public ProxyStore, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ProxyChange, APasswordStaysWithItsOwnProxy) {
  restart();
  store_->SetCurrentProxy(record(true));
  ASSERT_EQ(secrets_->held.value_or(""), kPassword);
  secrets_->reachable = false;
  store_->SetCurrentProxy(GetParam().next);
  EXPECT_EQ(store_->GetCurrentProxy()->password, GetParam().next.password);  // this run keeps what it was given
  secrets_->reachable = true;
  restart();
  ASSERT_NE(store_->GetCurrentProxy(), nullptr);
  EXPECT_EQ(store_->GetCurrentProxy()->ip, GetParam().next.ip);
  EXPECT_EQ(store_->GetCurrentProxy()->password, "");
  // Saved again with the store in reach, its own password comes back.
  ProxyInfo again = GetParam().next;
  again.password = "next-own";
  store_->SetCurrentProxy(again);
  restart();
  EXPECT_EQ(store_->GetCurrentProxy()->password, "next-own");
}

INSTANTIATE_TEST_SUITE_P(
    Records, ProxyChange,
    ::testing::Values(ChangeCase{"OtherHostNoPassword", {"http", "10.9.9.9", "3128", "alice", "", true}},
                      ChangeCase{"OtherHostOwnPassword", {"http", "10.9.9.9", "3128", "alice", "b-secret", true}},
                      ChangeCase{"OtherPort", {"http", "10.1.2.3", "8080", "alice", "", true}},
                      ChangeCase{"OtherType", {"socks5", "10.1.2.3", "3128", "alice", "", true}},
                      ChangeCase{"OtherUser", {"http", "10.1.2.3", "3128", "bob", "", true}},
                      ChangeCase{"SameProxyPasswordRemoved", {"http", "10.1.2.3", "3128", "alice", "", true}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.what); });

// Switched off and on again while the secret store is out of reach: the same proxy keeps its
// password for the next start.
TEST_F(ProxyStore, SwitchingTheSameProxyKeepsItsSecret) {
  restart();
  store_->SetCurrentProxy(record(true));
  secrets_->reachable = false;
  store_->SetCurrentProxy(record(false));
  store_->SetCurrentProxy(record(true));
  secrets_->reachable = true;
  restart();
  ASSERT_NE(store_->GetCurrentProxy(), nullptr);
  EXPECT_EQ(store_->GetCurrentProxy()->password, kPassword);
}

// A database written before the secret named its proxy: the secret is taken as the record's own.
TEST_F(ProxyStore, ASecretFromAnEarlierVersionStaysWithItsRecord) {
  restart();
  store_->SetCurrentProxy(record(true));
  auto db = LevelDBManager::GetInstance()->OpenDataBaseByPath(dbFolder().string(), "proxysetting");
  ASSERT_NE(db, nullptr);
  (void)db->Delete("passwordfor");
  restart();
  EXPECT_EQ(store_->GetCurrentProxy()->password, kPassword);
  restart();  // and from now on named
  EXPECT_EQ(store_->GetCurrentProxy()->password, kPassword);
  EXPECT_NE(stored("passwordfor"), "<missing>");
}

TEST_F(ProxyStore, ClearTextFromAnEarlierVersionMovesToTheSecretStore) {
  restart();
  store_->SetCurrentProxy(record(true));
  auto db = LevelDBManager::GetInstance()->OpenDataBaseByPath(dbFolder().string(), "proxysetting");
  ASSERT_EQ(db->Put("password", "old-clear-text"), 0);
  secrets_->held.reset();
  restart();
  EXPECT_EQ(store_->GetCurrentProxy()->password, "old-clear-text");
  EXPECT_EQ(stored("password"), "");
  EXPECT_EQ(secrets_->held.value_or(""), "old-clear-text");
}

TEST_F(ProxyStore, ReadersAndAWriterOnSeveralThreads) {
  restart();
  store_->SetCurrentProxy(record(true));
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!stop.load()) {
        auto p = store_->GetCurrentProxy();
        auto c = store_->GetCacheProxy();
        if (p) { EXPECT_EQ(p->port.size(), 4u); }
        (void)c;
      }
    });
  for (int i = 0; i < 200; ++i) {
    ProxyInfo r = record(i % 2 == 0);
    r.port = std::to_string(1000 + i);
    store_->SetCurrentProxy(r);
    if (i % 50 == 0) store_->StopProxy();
  }
  stop = true;
  for (auto& t : readers) t.join();
}

// A private session bus with a keyring daemon on it, started at the first use and ended with the
// process: the process keeps its first connection to the session bus for good (and the secret
// store its service on it), so every case and every pass of the process must talk to this one.
class PrivateDesktop {
 public:
  static constexpr const char* kEnv[] = {"HOME", "DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
  static PrivateDesktop& Get() {
    static PrivateDesktop desktop;
    return desktop;
  }
  // Points the process's environment at it.
  void Enter() const {
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home_ / "runtime").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  // Empty when the daemons run, else why not.
  const std::string& failure() const { return failure_; }

 private:
  PrivateDesktop() {
    fs::create_directories(home_ / "runtime");
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
    address_ = "unix:path=" + (home_ / "bus").string();
    Enter();
    bus_ = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_}, false);
    for (int i = 0; i < 3000 && !fs::exists(home_ / "bus"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(home_ / "bus")) {
      failure_ = "no session bus could start";
      return;
    }
    keyring_ = spawn({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, true);
    // Ready once it owns the service's name on the bus.
    GError* error = nullptr;
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    bool owned = false;
    for (int i = 0; conn != nullptr && i < 3000 && !owned; ++i) {
      GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (r != nullptr) {
        gboolean has = FALSE;
        g_variant_get(r, "(b)", &has);
        g_variant_unref(r);
        owned = has;
      }
      if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (error != nullptr) g_error_free(error);
    if (conn != nullptr) g_object_unref(conn);
    if (!owned) failure_ = "the keyring daemon did not start on the private bus";
  }
  ~PrivateDesktop() {
    for (pid_t pid : {keyring_, bus_}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // passwordOnStdin: the keyring's unlock password is written to its standard input.
  static pid_t spawn(std::vector<std::string> args, bool passwordOnStdin) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int in[2] = {-1, -1};
    if (passwordOnStdin && ::pipe(in) == 0) {
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
      posix_spawn_file_actions_addclose(&actions, in[1]);
    }
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (in[0] >= 0) {
      ::close(in[0]);
      ssize_t n = ::write(in[1], "test-keyring", 12);
      (void)n;
      ::close(in[1]);
    }
    return pid;
  }
  qev::testsupport::TempFolder folder_{"qev_desktop_"};  // goes after the daemons ended
  const fs::path home_ = folder_.path();
  std::string address_;
  pid_t bus_ = -1, keyring_ = -1;
  std::string failure_;
};

class SecretService : public ProxyStore {
 protected:
  void SetUp() override {
    ProxyStore::SetUp();
    ASSERT_EQ(::access("/usr/bin/dbus-daemon", X_OK), 0)
        << "dbus-daemon is not installed (Debian package dbus-daemon, tools/packages.txt)";
    ASSERT_EQ(::access("/usr/bin/gnome-keyring-daemon", X_OK), 0)
        << "gnome-keyring-daemon is not installed (Debian package gnome-keyring, tools/packages.txt)";
    for (const char* v : PrivateDesktop::kEnv)
      if (const char* old = std::getenv(v)) oldEnv_[v] = old;
    const PrivateDesktop& desktop = PrivateDesktop::Get();
    ASSERT_EQ(desktop.failure(), "");
    desktop.Enter();
  }
  void TearDown() override {
    for (const char* v : PrivateDesktop::kEnv) ::unsetenv(v);
    for (const auto& [name, value] : oldEnv_) ::setenv(name.c_str(), value.c_str(), 1);
    ProxyStore::TearDown();
  }
  std::map<std::string, std::string> oldEnv_;
};

TEST_F(SecretService, PasswordKeptByTheDesktopsSecretStore) {
  auto real = MakeSecretServiceStore();
  EXPECT_EQ(real->Lookup(), std::optional<std::string>(""));
  store_ = qevProxySetting::CreateForTest(real);
  store_->SetCurrentProxy(record(true));
  EXPECT_EQ(real->Lookup(), std::optional<std::string>(kPassword));
  EXPECT_EQ(stored("password"), "");
  store_->CloseDataBase();
  store_ = qevProxySetting::CreateForTest(MakeSecretServiceStore());
  ASSERT_NE(store_->GetCurrentProxy(), nullptr);
  EXPECT_EQ(store_->GetCurrentProxy()->password, kPassword);
  ProxyInfo none = record(true);
  none.password.clear();
  store_->SetCurrentProxy(none);  // an empty password clears the secret
  EXPECT_EQ(real->Lookup(), std::optional<std::string>(""));
}

}  // namespace
