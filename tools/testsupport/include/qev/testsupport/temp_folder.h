// A private temporary folder, removed with everything in it by the destructor.
//
// It goes on every road out of the test program that runs code: with its object; at exit (or
// quick_exit) if its object is never destroyed. For the roads that run none (a process killed, or
// ended by _exit as a death test's child does), a note beside the folder ("<folder>.qev-owner")
// names the process that made it: the next folder made in the same place, and the exit of any
// process that made one there, remove the folders of this user whose maker has ended. A forked
// child never removes its parent's folders.
//
// Threading: distinct objects safe, shared objects unsafe.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace qev::testsupport {

class TempFolder {
 public:
  // Made under $TMPDIR (or /tmp) as "<prefix>XXXXXX", owner-only. Throws std::system_error
  // naming the template and the reason when it cannot be made: never an empty path.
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
  pid_t creator_;
  std::filesystem::path path_;
  bool tmpdirSet_ = false;
  std::optional<std::string> previousTmpdir_;
};

}  // namespace qev::testsupport
