// A private temporary folder, removed with everything in it by the destructor.
//
// Threading: distinct objects safe, shared objects unsafe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qev::testsupport {

class TempFolder {
 public:
  // Made under $TMPDIR (or /tmp) as "<prefix>XXXXXX", owner-only.
  explicit TempFolder(const std::string& prefix = "qev-test-");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Points TMPDIR at this folder (so GetTempPath and the process's children use it) until the
  // folder goes; the previous value comes back then.
  void useAsTmpdir();

 private:
  std::filesystem::path path_;
  bool tmpdirSet_ = false;
  std::optional<std::string> previousTmpdir_;
};

}  // namespace qev::testsupport
