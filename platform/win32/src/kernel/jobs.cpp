// Job objects. A keeper process, forked when the job is made, holds the members' pidfds and
// reads a pipe from the owner: when the pipe closes (the last job handle closed, or the owner
// died) it kills the members if the job says so.
#include "objects.h"
#include "win32/kernel.h"
#include "win32/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qev::win32::detail {
namespace {

struct Command {
  char op;  // 'F' flags, 'P' process, 'T' terminate now
  std::uint32_t value;
};

// Runs in the forked keeper: only async-signal-safe calls from here on.
[[noreturn]] void keeperMain(int readFd) {
  // Keep no other descriptor of the owner alive (pipes a parent waits on, for one), the standard
  // streams included.
  syscall(SYS_close_range, static_cast<unsigned>(readFd) + 1, ~0u, 0u);
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    if (null > readFd) close(null);
  }
  constexpr int kMax = 256;
  int pidfds[kMax];
  int n = 0;
  std::uint32_t flags = 0;
  for (;;) {
    Command c;
    const ssize_t r = read(readFd, &c, sizeof c);
    if (r < 0 && errno == EINTR) continue;
    if (r != static_cast<ssize_t>(sizeof c)) break;  // EOF: the job is closed
    if (c.op == 'F') {
      flags = c.value;
    } else if (c.op == 'P' && n < kMax) {
      const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(c.value), 0));
      if (fd >= 0) pidfds[n++] = fd;
    } else if (c.op == 'T') {
      for (int i = 0; i < n; ++i) syscall(SYS_pidfd_send_signal, pidfds[i], SIGKILL, nullptr, 0);
    }
  }
  if (flags & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) {
    for (int i = 0; i < n; ++i) syscall(SYS_pidfd_send_signal, pidfds[i], SIGKILL, nullptr, 0);
  }
  _exit(0);
}

class JobObject : public KObject {
 public:
  JobObject() : KObject(Kind::Job) {}
  ~JobObject() override {
    if (writeFd >= 0) close(writeFd);
    if (keeper > 0) {
      while (waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  bool send(char op, std::uint32_t value) {
    const Command c{op, value};
    std::lock_guard lock(mutex);
    return write(writeFd, &c, sizeof c) == static_cast<ssize_t>(sizeof c);
  }
  std::mutex mutex;
  int writeFd = -1;
  pid_t keeper = -1;
};

}  // namespace
}  // namespace qev::win32::detail

using namespace qev::win32::detail;

HANDLE CreateJobObjectA(LPSECURITY_ATTRIBUTES, LPCSTR lpName) {
  if (lpName && *lpName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    qev::win32::setLastErrorFromErrno();
    return nullptr;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    qev::win32::setLastErrorFromErrno();
    close(fds[0]);
    close(fds[1]);
    return nullptr;
  }
  if (pid == 0) {
    close(fds[1]);
    // Keep the read end at a known low number above the standard streams.
    int fd = fds[0];
    if (fd != 3) {
      dup2(fd, 3);
      fd = 3;
    }
    keeperMain(fd);
  }
  close(fds[0]);
  auto job = std::make_shared<JobObject>();
  job->writeFd = fds[1];
  job->keeper = pid;
  HANDLE h = addHandle(std::move(job));
  if (h) SetLastError(ERROR_SUCCESS);
  return h;
}

HANDLE CreateJobObjectW(LPSECURITY_ATTRIBUTES sa, LPCWSTR lpName) {
  if (lpName && *lpName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return CreateJobObjectA(sa, nullptr);
}

BOOL SetInformationJobObject(HANDLE hJob, JOBOBJECTINFOCLASS cls, LPVOID info, DWORD size) {
  auto obj = lookup(hJob, Kind::Job);
  if (!obj) return FALSE;
  DWORD flags = 0;
  if (cls == JobObjectExtendedLimitInformation && info &&
      size >= sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION)) {
    flags = static_cast<JOBOBJECT_EXTENDED_LIMIT_INFORMATION*>(info)->BasicLimitInformation.LimitFlags;
  } else if (cls == JobObjectBasicLimitInformation && info &&
             size >= sizeof(JOBOBJECT_BASIC_LIMIT_INFORMATION)) {
    flags = static_cast<JOBOBJECT_BASIC_LIMIT_INFORMATION*>(info)->LimitFlags;
  } else {
    SetLastError(info ? ERROR_BAD_LENGTH : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!static_cast<JobObject*>(obj.get())->send('F', flags)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}

BOOL AssignProcessToJobObject(HANDLE hJob, HANDLE hProcess) {
  auto obj = lookup(hJob, Kind::Job);
  if (!obj) return FALSE;
  const DWORD pid = GetProcessId(hProcess);
  if (!pid) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!static_cast<JobObject*>(obj.get())->send('P', pid)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}

BOOL TerminateJobObject(HANDLE hJob, UINT) {
  auto obj = lookup(hJob, Kind::Job);
  if (!obj) return FALSE;
  if (!static_cast<JobObject*>(obj.get())->send('T', 0)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}
