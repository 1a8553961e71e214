#include "qev/testsupport/namespace.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>

namespace qev::testsupport {

Win32Namespace::Win32Namespace() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  name_ = "qevt-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" + std::to_string(rd() % 100000);
  if (const char* old = std::getenv("QEV_WIN32_NAMESPACE")) previous_ = old;
  setenv("QEV_WIN32_NAMESPACE", name_.c_str(), 1);
}

Win32Namespace::~Win32Namespace() {
  // Named objects live in /dev/shm as "<namespace>.<kind>...".
  if (DIR* d = opendir("/dev/shm")) {
    const std::string prefix = name_ + ".";
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.rfind(prefix, 0) == 0) unlink(("/dev/shm/" + n).c_str());
    }
    closedir(d);
  }
  if (previous_) {
    setenv("QEV_WIN32_NAMESPACE", previous_->c_str(), 1);
  } else {
    unsetenv("QEV_WIN32_NAMESPACE");
  }
}

}  // namespace qev::testsupport
