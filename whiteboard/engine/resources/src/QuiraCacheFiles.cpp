#include "quira/QuiraCacheFiles.h"

#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace quira {

namespace fs = std::filesystem;

namespace {

fs::path canonicalish(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(path), ec);
  if (ec) p = fs::path(path).lexically_normal();
  return p;
}

std::string withSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// Ours, a real folder, reachable by nobody else.
bool isPrivateFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string systemTempFolder() {
  char buf[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(MAX_PATH + 1, buf);
  const std::string raw = (n == 0 || n > MAX_PATH) ? std::string("/tmp/") : std::string(buf, n);
  return withSlash(canonicalish(raw).string());
}

bool isTempPath(const std::string& path) {
  if (path.empty()) return false;
  const fs::path temp = canonicalish(systemTempFolder());
  const fs::path p = canonicalish(path);
  auto t = temp.begin();
  auto q = p.begin();
  for (; t != temp.end(); ++t, ++q) {
    if (t->empty()) continue;  // the trailing separator
    if (q == p.end() || *q != *t) return false;
  }
  return true;
}

std::string privateTempFolder() {
  static std::mutex mutex;
  static std::string cached;
  std::lock_guard<std::mutex> lock(mutex);
  const std::string temp = systemTempFolder();
  if (!cached.empty() && cached.compare(0, temp.size(), temp) == 0 && isPrivateFolder(cached)) return cached;
  cached.clear();
  const std::string wanted = temp + "quira-" + std::to_string(::geteuid());
  if (::mkdir(wanted.c_str(), 0700) == 0 || errno == EEXIST) {
    if (isPrivateFolder(wanted)) {
      cached = wanted + "/";
      return cached;
    }
  }
  // The usual name is taken by someone else or is unsafe: a fresh unique one.
  std::string pattern = wanted + "-XXXXXX";
  if (::mkdtemp(pattern.data())) cached = pattern + "/";
  return cached;
}

bool writeFileAtomically(const std::string& path, const std::uint8_t* bytes, std::size_t length) {
  static std::atomic<unsigned> counter{0};
  const std::string tmp = path + ".part" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < length;) {
    const ssize_t n = ::write(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace quira
