#include "qevsdk/config_files.h"

#include <ini.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <libconfig.h++>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "qevsdk/helpers.h"
#include "qevsdk/sdk_log.h"

namespace fs = std::filesystem;

namespace {

enum class Load { kMissing, kBad, kOk };

Load ReadCfg(const std::string& path, libconfig::Config& cfg) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return Load::kMissing;
  try {
    cfg.readFile(path.c_str());
    return Load::kOk;
  } catch (const libconfig::ParseException& e) {
    LOGE << "parse error, path=" << path << " line=" << e.getLine() << " error=" << e.getError();
    return Load::kBad;
  } catch (const libconfig::FileIOException&) {
    LOGE << "read error, path=" << path;
    return Load::kBad;
  }
}

std::atomic<ConfigWriteHold> g_writeHold{nullptr};

// A temporary beside `path` that no other writer uses (this process's id and a count, created
// only when new), so two writers of one file never write into each other's temporary.
std::FILE* OpenUniqueTemporary(const std::string& path, std::string& tmp) {
  static std::atomic<unsigned> count{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = path + "." + std::to_string(::getpid()) + "." + std::to_string(count++) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (std::FILE* f = ::fdopen(fd, "w")) return f;
      ::close(fd);
      std::error_code ec;
      fs::remove(tmp, ec);
      return nullptr;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

// Written beside the target and renamed over it, so a reader never sees half a file.
int WriteCfg(const std::string& path, libconfig::Config& cfg) {
  std::error_code ec;
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  std::string tmp;
  // Written through our own stream: the library's file writer does not look at the result of its
  // writes, so a full disk would leave a cut file to be renamed over the whole one.
  std::FILE* f = OpenUniqueTemporary(path, tmp);
  if (!f) {
    LOGE << "write error, path=" << path;
    return -1;
  }
  cfg.write(f);
  const bool written = std::fflush(f) == 0 && !std::ferror(f);
  if (std::fclose(f) != 0 || !written) {
    LOGE << "write error, path=" << path;
    fs::remove(tmp, ec);
    return -1;
  }
  if (ConfigWriteHold hold = g_writeHold.load()) hold(path);
  fs::rename(tmp, path, ec);
  if (ec) {
    LOGE << "rename error, path=" << path << " error=" << ec.message();
    fs::remove(tmp, ec);
    return -1;
  }
  return 0;
}

void SetRootInt64(libconfig::Config& cfg, const std::string& key, int64_t v) {
  libconfig::Setting& root = cfg.getRoot();
  if (root.exists(key)) root.remove(key);
  root.add(key, libconfig::Setting::TypeInt64) = static_cast<long long>(v);
}

void SetRootInt(libconfig::Config& cfg, const std::string& key, int v) {
  libconfig::Setting& root = cfg.getRoot();
  if (root.exists(key)) root.remove(key);
  root.add(key, libconfig::Setting::TypeInt) = v;
}

void SetRootString(libconfig::Config& cfg, const std::string& key, const std::string& v) {
  libconfig::Setting& root = cfg.getRoot();
  if (root.exists(key)) root.remove(key);
  root.add(key, libconfig::Setting::TypeString) = v;
}

bool RootInt64(const libconfig::Config& cfg, const std::string& key, long long* out) {
  if (!cfg.exists(key)) return false;
  const libconfig::Setting& s = cfg.lookup(key);
  if (s.getType() == libconfig::Setting::TypeInt) {
    *out = static_cast<int>(s);
    return true;
  }
  if (s.getType() == libconfig::Setting::TypeInt64) {
    *out = static_cast<long long>(s);
    return true;
  }
  return false;
}

void ClearRoot(libconfig::Config& cfg) {
  libconfig::Setting& root = cfg.getRoot();
  while (root.getLength() > 0) root.remove(0u);
}

bool ValidKey(const std::string& key) {
  // libconfig names: a letter or '*', then letters, digits, '-', '_', '*'.
  if (key.empty() || !(std::isalpha(static_cast<unsigned char>(key[0])) || key[0] == '*'))
    return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '*';
  });
}

ConfigFileState KeepBadAside(const std::string& path) {
  std::error_code ec;
  fs::rename(path, path + ".bad", ec);
  return ConfigFileState::kReplaced;
}

}  // namespace

// ---- AppConfig ----

void SetConfigWriteHoldForTesting(ConfigWriteHold hold) { g_writeHold = hold; }

AppConfig& AppConfig::GetInstance() {
  static AppConfig c;
  return c;
}

void AppConfig::SetPath(const std::string& path) {
  std::lock_guard lk(mu_);
  path_ = path;
}

std::string AppConfig::Path() const {
  std::lock_guard lk(mu_);
  return path_.empty() ? GetModuleDirectory(false) + "config.ini" : path_;
}

int AppConfig::GetInt(const std::string& key, int defaultValue) {
  std::string path = Path();
  std::lock_guard lk(mu_);
  libconfig::Config cfg;
  if (ReadCfg(path, cfg) != Load::kOk) return defaultValue;
  long long v;
  if (!RootInt64(cfg, key, &v)) return defaultValue;
  return static_cast<int>(v);
}

bool AppConfig::HasKey(const std::string& key) {
  std::string path = Path();
  std::lock_guard lk(mu_);
  libconfig::Config cfg;
  return ReadCfg(path, cfg) == Load::kOk && ValidKey(key) && cfg.getRoot().exists(key);
}

int64_t AppConfig::GetInt64(const std::string& key) {
  std::string path = Path();
  std::lock_guard lk(mu_);
  libconfig::Config cfg;
  long long v = 0;
  if (ReadCfg(path, cfg) != Load::kOk || !RootInt64(cfg, key, &v)) return 0;
  return v;
}

std::string AppConfig::GetGroupString(const std::string& group, const std::string& key,
                                      const std::string& defaultValue) {
  std::string path = Path();
  std::lock_guard lk(mu_);
  libconfig::Config cfg;
  if (ReadCfg(path, cfg) != Load::kOk) return defaultValue;
  std::string v;
  if (ValidKey(group) && ValidKey(key) && cfg.lookupValue(group + "." + key, v)) return v;
  return defaultValue;
}

int AppConfig::Write(const std::string& key, int64_t value) {
  if (!ValidKey(key)) return -1;
  std::string path = Path();
  std::lock_guard lk(mu_);
  libconfig::Config cfg;
  if (ReadCfg(path, cfg) == Load::kBad) {
    LOGE << "config.ini malformed, not written, key=" << key;
    return -1;
  }
  SetRootInt64(cfg, key, value);
  return WriteCfg(path, cfg);
}

ConfigFileState AppConfig::CreateDefaults() {
  std::string path = Path();
  std::lock_guard lk(mu_);
  libconfig::Config cfg;
  ConfigFileState state = ConfigFileState::kOk;
  switch (ReadCfg(path, cfg)) {
    case Load::kMissing: state = ConfigFileState::kCreated; break;
    case Load::kBad:
      state = KeepBadAside(path);
      ClearRoot(cfg);
      break;
    case Load::kOk: break;
  }
  static const std::pair<const char*, int> kInts[] = {
      {"enableSignalLog", 0},       {"enableFilterWindows", 0}, {"enableSingleWindowMode", 1},
      {"enableFilterGreenRect", 1}, {"debugMode", 0},           {"enableAudioDump", 0}};
  bool changed = state != ConfigFileState::kOk;
  libconfig::Setting& root = cfg.getRoot();
  for (auto& [k, v] : kInts)
    if (!root.exists(k)) {
      root.add(k, libconfig::Setting::TypeInt) = v;
      changed = true;
    }
  if (!root.exists("ui")) {
    root.add("ui", libconfig::Setting::TypeGroup);
    changed = true;
  }
  libconfig::Setting& ui = root["ui"];
  if (ui.getType() == libconfig::Setting::TypeGroup) {
    for (const char* k : {"VideoCaptureProfile", "VideoSubscribeProfile"})
      if (!ui.exists(k)) {
        ui.add(k, libconfig::Setting::TypeString) = "MAX";
        changed = true;
      }
  }
  if (changed && WriteCfg(path, cfg) != 0) return ConfigFileState::kWriteFailed;
  if (state == ConfigFileState::kReplaced) LOGW << "config.ini malformed, replaced by defaults";
  return state;
}

// ---- AntiFraudConfig ----

AntiFraudConfig& AntiFraudConfig::GetInstance() {
  static AntiFraudConfig c;
  return c;
}

void AntiFraudConfig::SetPath(const std::string& path) {
  std::lock_guard lk(mu_);
  path_ = path;
}

namespace {
std::string AntiFraudPath(const std::string& p) {
  return p.empty() ? GetModuleDirectory(false) + "config_anti_fraud.ini" : p;
}
}  // namespace

std::string AntiFraudConfig::GetString(const std::string& key) {
  std::lock_guard lk(mu_);
  libconfig::Config cfg;
  std::string v;
  if (ReadCfg(AntiFraudPath(path_), cfg) != Load::kOk || !ValidKey(key)) return {};
  if (!cfg.lookupValue(key, v)) return {};
  return v;
}

int AntiFraudConfig::GetInt(const std::string& key, int defaultValue) {
  std::lock_guard lk(mu_);
  libconfig::Config cfg;
  long long v;
  if (ReadCfg(AntiFraudPath(path_), cfg) != Load::kOk || !ValidKey(key) || !RootInt64(cfg, key, &v))
    return defaultValue;
  return static_cast<int>(v);
}

int AntiFraudConfig::Write(const std::string& key, const std::string& value) {
  if (!ValidKey(key)) return -1;
  std::lock_guard lk(mu_);
  std::string path = AntiFraudPath(path_);
  libconfig::Config cfg;
  if (ReadCfg(path, cfg) == Load::kBad) {
    KeepBadAside(path);
    ClearRoot(cfg);
  }
  SetRootString(cfg, key, value);
  return WriteCfg(path, cfg);
}

int AntiFraudConfig::SetInt(const std::string& key, int value) {
  if (!ValidKey(key)) return -1;
  std::lock_guard lk(mu_);
  std::string path = AntiFraudPath(path_);
  libconfig::Config cfg;
  if (ReadCfg(path, cfg) == Load::kBad) {
    KeepBadAside(path);
    ClearRoot(cfg);
  }
  SetRootInt(cfg, key, value);
  return WriteCfg(path, cfg);
}

// ---- UiConfig ----

struct UiConfig::Data {
  std::map<std::string, std::map<std::string, std::string>> values;
};

UiConfig& UiConfig::GetInstance() {
  static UiConfig c;
  return c;
}

void UiConfig::SetPath(const std::string& path) {
  std::lock_guard lk(mu_);
  path_ = path;
  loaded_ = false;
  data_.reset();
}

namespace {
std::string UiPath(const std::string& p) {
  return p.empty() ? GetModuleDirectory(false) + "skin/uiconfig.ini" : p;
}

// inih's callback interface keeps every section and key as written.
int Collect(void* user, const char* section, const char* name, const char* value) {
  auto* m = static_cast<std::map<std::string, std::map<std::string, std::string>>*>(user);
  (*m)[section][name] = value;
  return 1;
}
}  // namespace

bool UiConfig::Load() {
  std::lock_guard lk(mu_);
  auto d = std::make_shared<Data>();
  int rc = ini_parse(UiPath(path_).c_str(), &Collect, &d->values);
  if (rc != 0) {
    if (rc > 0) LOGE << "uiconfig.ini parse error, line=" << rc;
    loaded_ = false;
    data_.reset();
    return false;
  }
  loaded_ = true;
  data_ = std::move(d);
  return true;
}

int32_t UiConfig::GetInt(const std::string& section, const std::string& key, int defaultValue,
                         int minValue, int maxValue) {
  long v = defaultValue;
  {
    std::lock_guard lk(mu_);
    if (loaded_ && data_) {
      auto s = data_->values.find(section);
      if (s != data_->values.end()) {
        auto k = s->second.find(key);
        if (k != s->second.end()) {
          const char* b = k->second.c_str();
          char* e = nullptr;
          long parsed = std::strtol(b, &e, 10);
          if (e != b && *e == '\0') v = parsed;
        }
      }
    }
  }
  return static_cast<int32_t>(std::clamp<long>(v, minValue, maxValue));
}

ConfigFileState UiConfig::CreateDefaults() {
  static const std::pair<const char*, int> kDefaults[] = {
      {"MainDefaultWidth", 960},         {"MainDefaultHeight", 640},
      {"MinShowPipVideoMemberCnt", 2},   {"MinSetSelectedUserCnt", 3},
      {"MinShowSpeakerUserMemberCnt", 3}, {"MinSetFocusUserCnt", 3},
      {"VideoSubscribeProfile", 4},      {"AutoSplitTurnButtonPos", 0}};
  std::lock_guard lk(mu_);
  std::string path = UiPath(path_);
  std::error_code ec;
  ConfigFileState state = ConfigFileState::kOk;
  std::map<std::string, std::map<std::string, std::string>> values;
  if (!fs::exists(path, ec)) {
    state = ConfigFileState::kCreated;
  } else if (ini_parse(path.c_str(), &Collect, &values) != 0) {
    state = KeepBadAside(path);
    values.clear();
  }
  std::string add;
  for (auto& [k, v] : kDefaults)
    if (!values["ui"].count(k)) add += std::string(k) + "=" + std::to_string(v) + "\n";
  if (add.empty()) return state;
  // Missing keys go into a trailing [ui] section; inih merges repeated sections.
  if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::app);
  if (!out) return ConfigFileState::kWriteFailed;
  out << "\n[ui]\n" << add;
  out.close();
  return out ? state : ConfigFileState::kWriteFailed;
}

// ---- version.json ----

std::string ReadClientVersion(const std::string& moduleFolder) {
  std::string folder = moduleFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::ifstream in(folder + "config/version.json", std::ios::binary);
  if (!in) return "";
  std::stringstream ss;
  ss << in.rdbuf();
  nlohmann::json j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("version") || !j["version"].is_string())
    return "0";
  std::string v = j["version"].get<std::string>();
  auto dot = v.rfind('.');
  if (dot == std::string::npos || dot + 1 == v.size()) return "0";
  return v.substr(0, dot);
}
