#include "objects.h"
#include "win32/pipe.h"
#include "win32/text.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <ctime>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qev::win32::detail {
namespace {

// A pipe end or an open file: a descriptor owned by the handle.
class PipeEnd : public KObject {
 public:
  PipeEnd(int f, bool inherit, Kind k = Kind::Pipe) : KObject(k), fd(f), inheritable(inherit) {}
  ~PipeEnd() override { ::close(fd); }
  const int fd;
  const bool inheritable;
};

std::shared_ptr<PipeEnd> pipeEnd(HANDLE h) {
  auto obj = lookup(h);
  if (!obj || (obj->kind != Kind::Pipe && obj->kind != Kind::File)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<PipeEnd>(obj);
}

}  // namespace

int inheritablePipeFd(HANDLE h) {
  if (h == nullptr) return -1;
  auto obj = lookup(h);
  if (!obj || obj->kind != Kind::Pipe) return -1;
  auto end = std::static_pointer_cast<PipeEnd>(obj);
  return end->inheritable ? end->fd : -1;
}

}  // namespace qev::win32::detail

using namespace qev::win32::detail;
using qev::win32::errorFromErrno;

BOOL CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES lpPipeAttributes, DWORD nSize) {
  if (hReadPipe == nullptr || hWritePipe == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Close-on-exec always: a child gets an end only as a standard handle, which the spawn duplicates.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    SetLastError(errorFromErrno(errno));
    return FALSE;
  }
  if (nSize > 0) ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(nSize));
  const bool inherit = lpPipeAttributes != nullptr && lpPipeAttributes->bInheritHandle;
  *hReadPipe = addHandle(std::make_shared<PipeEnd>(fds[0], inherit));
  *hWritePipe = addHandle(std::make_shared<PipeEnd>(fds[1], inherit));
  return TRUE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD n, LPDWORD lpRead, LPOVERLAPPED lpOverlapped) {
  if (lpRead) *lpRead = 0;
  if (lpOverlapped != nullptr || (lpBuffer == nullptr && n > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto end = pipeEnd(hFile);
  if (!end) return FALSE;
  ssize_t got;
  do {
    got = ::read(end->fd, lpBuffer, n);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    SetLastError(errorFromErrno(errno));
    return FALSE;
  }
  if (got == 0 && n > 0) {
    SetLastError(ERROR_BROKEN_PIPE);
    return FALSE;
  }
  if (lpRead) *lpRead = static_cast<DWORD>(got);
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD n, LPDWORD lpWritten, LPOVERLAPPED lpOverlapped) {
  if (lpWritten) *lpWritten = 0;
  if (lpOverlapped != nullptr || (lpBuffer == nullptr && n > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto end = pipeEnd(hFile);
  if (!end) return FALSE;
  // A pipe whose reader is gone answers ERROR_NO_DATA, as on Windows, instead of raising SIGPIPE:
  // the signal is held on this thread for the write and a pending one taken away.
  sigset_t pipeSig, old;
  sigemptyset(&pipeSig);
  sigaddset(&pipeSig, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSig, &old);
  const auto* p = static_cast<const char*>(lpBuffer);
  DWORD done = 0;
  bool broken = false;
  while (done < n) {
    const ssize_t put = ::write(end->fd, p + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      broken = errno == EPIPE;
      SetLastError(broken ? ERROR_NO_DATA : errorFromErrno(errno));
      break;
    }
    done += static_cast<DWORD>(put);
  }
  if (broken && !sigismember(&old, SIGPIPE)) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeSig, nullptr, &zero) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (lpWritten) *lpWritten = done;
  return done == n ? TRUE : FALSE;
}

BOOL PeekNamedPipe(HANDLE h, LPVOID lpBuffer, DWORD, LPDWORD lpBytesRead, LPDWORD lpTotalBytesAvail,
                   LPDWORD lpBytesLeftThisMessage) {
  if (lpBuffer != nullptr || lpBytesRead != nullptr || lpBytesLeftThisMessage != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  auto end = pipeEnd(h);
  if (!end) return FALSE;
  int avail = 0;
  if (::ioctl(end->fd, FIONREAD, &avail) != 0) {
    SetLastError(errorFromErrno(errno));
    return FALSE;
  }
  if (lpTotalBytesAvail) *lpTotalBytesAvail = static_cast<DWORD>(avail);
  return TRUE;
}

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  if (lpFileName == nullptr || *lpFileName == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = qev::text::toUtf8(lpFileName);
  for (char& c : path)
    if (c == '\\') c = '/';
  int flags = O_CLOEXEC;
  const bool read = (dwDesiredAccess & GENERIC_READ) != 0, write = (dwDesiredAccess & GENERIC_WRITE) != 0;
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (dwCreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  if (dwFlagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) {
    SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : errno == ELOOP ? ERROR_CANT_RESOLVE_FILENAME : errorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  const bool inherit = lpSecurityAttributes != nullptr && lpSecurityAttributes->bInheritHandle;
  return addHandle(std::make_shared<PipeEnd>(fd, inherit, Kind::File));
}

namespace qev::win32 {
int fileDescriptor(HANDLE h) {
  auto end = pipeEnd(h);
  return end ? end->fd : -1;
}
}  // namespace qev::win32
