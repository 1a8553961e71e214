// The SDK's configuration files:
//   config.ini              (libconfig syntax, module folder)    AppConfig
//   config_anti_fraud.ini   (libconfig syntax, module folder)    AntiFraudConfig
//   uiconfig.ini            (INI, skin folder, read with inih)   UiConfig
//   config/version.json     (JSON, module folder)                ReadClientVersion
//
// Reads never write: a missing key gives its default. Only the explicit writers change a file,
// and CreateDefaults (called once at SDK start) adds missing keys with their defaults and
// replaces a malformed file (kept beside it as "<name>.bad") by the defaults.
// Threading: every function may be called from any thread (one lock per file object).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// Results of CreateDefaults.
enum class ConfigFileState : int {
  kOk = 0,          // file present and readable; missing keys added
  kCreated = 1,     // file was missing and has been written with the defaults
  kReplaced = 2,    // file was malformed; kept as .bad, defaults written
  kWriteFailed = -1 // the folder cannot be written
};

// Tests: called by every write of a libconfig file once its new text is whole in its temporary,
// just before that replaces the file (nullptr: none). Writers of one file use temporaries of
// their own, so another write may run inside the hold.
using ConfigWriteHold = void (*)(const std::string& path);
void SetConfigWriteHoldForTesting(ConfigWriteHold hold);

class AppConfig {
 public:
  static AppConfig& GetInstance();
  void SetPath(const std::string& path);  // default: module folder + "config.ini"
  std::string Path() const;

  int GetInt(const std::string& key, int defaultValue);
  bool HasKey(const std::string& key);
  int64_t GetInt64(const std::string& key);  // 0 when absent
  // A text of a group ("ui"."VideoCaptureProfile"); the default when absent.
  std::string GetGroupString(const std::string& group, const std::string& key,
                             const std::string& defaultValue);
  // Root value; 0 on success, -1 when the file cannot be written.
  int Write(const std::string& key, int64_t value);
  ConfigFileState CreateDefaults();

 private:
  mutable std::mutex mu_;
  std::string path_;
};

class AntiFraudConfig {
 public:
  static AntiFraudConfig& GetInstance();
  void SetPath(const std::string& path);  // default: module folder + "config_anti_fraud.ini"
  std::string GetString(const std::string& key);  // empty when absent
  int GetInt(const std::string& key, int defaultValue);
  int Write(const std::string& key, const std::string& value);  // creates the file when missing
  int SetInt(const std::string& key, int value);

 private:
  mutable std::mutex mu_;
  std::string path_;
};

class UiConfig {
 public:
  static UiConfig& GetInstance();
  void SetPath(const std::string& path);  // default: module folder + "skin/uiconfig.ini"
  // Reloads the file; false when it is missing or malformed (then every key gives its default).
  bool Load();
  // The key's integer when loaded (default when missing or not a number), clamped to [min, max].
  int32_t GetInt(const std::string& section, const std::string& key, int defaultValue, int minValue,
                 int maxValue);
  ConfigFileState CreateDefaults();

 private:
  mutable std::mutex mu_;
  std::string path_;
  bool loaded_ = false;
  struct Data;
  std::shared_ptr<Data> data_;
};

// "version" of <module folder>/config/version.json cut before its last '.': "0" when there is no
// '.', when it is the last character, or when the file is not JSON; "" when it cannot be opened.
std::string ReadClientVersion(const std::string& moduleFolder);
