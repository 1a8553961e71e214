// Moving files, making folders, the current folder.
#include "win32/files.h"

#include "win32/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::string pathOf(LPCSTR p) {
  std::string s = p ? p : "";
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string pathOf(LPCWSTR p) { return p ? pathOf(qev::text::toUtf8(p).c_str()) : std::string(); }

// Copies the bytes and the permission bits; the target must not exist. On failure nothing is left.
bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    errno = e;
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, size_t(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  const int e = errno;
  if (::close(out) != 0) ok = false;
  ::close(in);
  if (!ok) {
    ::unlink(to.c_str());
    errno = e ? e : EIO;
  }
  return ok;
}

BOOL moveFile(const std::string& from, const std::string& to, DWORD flags = MOVEFILE_COPY_ALLOWED) {
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  if (from.empty() || to.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat src {};
  if (::lstat(from.c_str(), &src) != 0) {
    qev::win32::setLastErrorFromErrno();
    return FALSE;
  }
  struct stat dst {};
  if (::lstat(to.c_str(), &dst) == 0) {
    if (!replace) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (S_ISDIR(dst.st_mode) || S_ISDIR(src.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return TRUE;
  if (errno == ENOENT || errno == ENOTDIR) {  // the source is there: the target's folder is not
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (errno != EXDEV) {
    qev::win32::setLastErrorFromErrno();
    return FALSE;
  }
  if (!S_ISREG(src.st_mode) || !(flags & MOVEFILE_COPY_ALLOWED)) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return FALSE;
  }
  // A replacing copy is made beside the target and renamed over it: the old file stays whole
  // until the new one is.
  const std::string copy = replace ? to + ".~move" + std::to_string(::getpid()) : to;
  if (!copyFile(from, copy, src.st_mode)) {
    if (errno == ENOENT || errno == ENOTDIR) SetLastError(ERROR_PATH_NOT_FOUND);
    else qev::win32::setLastErrorFromErrno();
    return FALSE;
  }
  if (copy != to && ::rename(copy.c_str(), to.c_str()) != 0) {
    const int e = errno;
    ::unlink(copy.c_str());
    qev::win32::setLastErrorFromErrno(e);
    return FALSE;
  }
  if (::unlink(from.c_str()) != 0) {
    const int e = errno;
    if (!replace) ::unlink(to.c_str());  // the move did not happen: no second copy stays behind
    qev::win32::setLastErrorFromErrno(e);
    return FALSE;
  }
  return TRUE;
}

BOOL createDirectory(const std::string& path) {
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (::mkdir(path.c_str(), 0777) == 0) return TRUE;
  SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : qev::win32::errorFromErrno(errno));
  return FALSE;
}

}  // namespace

BOOL MoveFileA(LPCSTR from, LPCSTR to) { return moveFile(pathOf(from), pathOf(to)); }
BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return moveFile(pathOf(from), pathOf(to)); }
BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) { return moveFile(pathOf(from), pathOf(to), flags); }
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) { return moveFile(pathOf(from), pathOf(to), flags); }
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) { return createDirectory(pathOf(path)); }
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) { return createDirectory(pathOf(path)); }

DWORD GetCurrentDirectoryA(DWORD n, LPSTR buf) {
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) {
    qev::win32::setLastErrorFromErrno();
    return 0;
  }
  const size_t len = std::strlen(cwd);
  if (!buf || n < len + 1) return DWORD(len + 1);
  std::memcpy(buf, cwd, len + 1);
  return DWORD(len);
}

DWORD GetCurrentDirectoryW(DWORD n, LPWSTR buf) {
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) {
    qev::win32::setLastErrorFromErrno();
    return 0;
  }
  const std::wstring w = qev::text::toWide(cwd);
  if (!buf || n < w.size() + 1) return DWORD(w.size() + 1);
  std::wmemcpy(buf, w.c_str(), w.size() + 1);
  return DWORD(w.size());
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  const std::string p = pathOf(path);
  if (p.empty() || ::chdir(p.c_str()) != 0) {
    SetLastError(p.empty() || errno == ENOENT ? ERROR_FILE_NOT_FOUND : qev::win32::errorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL SetCurrentDirectoryW(LPCWSTR path) { return SetCurrentDirectoryA(pathOf(path).c_str()); }
