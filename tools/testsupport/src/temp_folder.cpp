#include "qev/testsupport/temp_folder.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace qev::testsupport {

TempFolder::TempFolder(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = buf.data();
}

TempFolder::~TempFolder() {
  if (tmpdirSet_) {
    if (previousTmpdir_) {
      setenv("TMPDIR", previousTmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempFolder::useAsTmpdir() {
  if (!tmpdirSet_) {
    if (const char* old = std::getenv("TMPDIR")) previousTmpdir_ = old;
    tmpdirSet_ = true;
  }
  setenv("TMPDIR", path_.c_str(), 1);
}

}  // namespace qev::testsupport
