// The application's switches from "config_app.ini" beside the program (libconfig syntax).
//
// Every lookup reads the file again, so a change takes effect at the next lookup. Only top-level
// settings count; of two settings with the same name the later one is used. A file that cannot be
// read or does not parse reads as an empty file (one error line per lookup). The file is created
// empty when missing and never written.
// Threading: main thread (lookups rebuild one shared configuration object).
#pragma once

#include <memory>
#include <string>

namespace libconfig {
class Config;
}

class ClientAppConfig {
 public:
  // The object for "config_app.ini", made on first use.
  static ClientAppConfig& GetInstance();

  // fileName is placed in the program folder (GetModuleDirectory).
  explicit ClientAppConfig(const std::string& fileName);
  ~ClientAppConfig();
  ClientAppConfig(const ClientAppConfig&) = delete;
  ClientAppConfig& operator=(const ClientAppConfig&) = delete;

  // The integer of a top-level setting; -1 when missing or of another type.
  int GetInt(const std::string& key);
  // The text of a top-level setting; empty when missing or of another type.
  std::string GetString(const std::string& key);

  void SetGpuDoNotSupportWhiteBoard(bool value) { gpuDoNotSupportWhiteBoard_ = value; }
  bool GetGpuDoNotSupportWhiteBoard() const { return gpuDoNotSupportWhiteBoard_; }

  const std::string& path() const { return path_; }

 private:
  bool Reload(const char* kind);

  bool gpuDoNotSupportWhiteBoard_ = false;
  std::string path_;
  std::unique_ptr<libconfig::Config> config_;
};

namespace client::config {
// Blanks every top-level setting of the text whose name occurs again later at the top level
// (comments, strings and nested values respected; line breaks kept). Exposed for tests and fuzzing.
std::string DropEarlierDuplicates(const std::string& text);
}  // namespace client::config
