// Job objects. A keeper process (job_keeper.h), started when the job is made, holds the members'
// pidfds and reads a pipe from the owner: when the pipe closes (the last job handle closed, or the
// owner died) it kills the members if the job says so.
#include "job_keeper.h"
#include "objects.h"
#include "win32/kernel.h"
#include "win32/process.h"

#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qev::win32::detail {
namespace {

// The keeper program beside this library (the build and the installed tree put it there); empty
// when it is missing.
const std::string& keeperProgram() {
  static const std::string path = [] {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&CreateJobObjectA), &info) || !info.dli_fname) return std::string();
    std::string p = info.dli_fname;
    const auto slash = p.rfind('/');
    p = (slash == std::string::npos ? std::string(".") : p.substr(0, slash)) + "/qev_job_keeper";
    return access(p.c_str(), X_OK) == 0 ? p : std::string();
  }();
  return path;
}

// Starts the keeper on the pipe's read end. The keeper is its own small program: a forked keeper
// would be a copy of the owner, whose page tables the fork copies and whose every later write to
// its memory then faults, for as long as the job lives. Returns the pid, or -1 with errno set.
pid_t startKeeper(int readFd, int writeFd) {
  const std::string& program = keeperProgram();
  if (program.empty()) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(writeFd);
      int fd = readFd;
      if (fd != kJobKeeperFd) {
        dup2(fd, kJobKeeperFd);
        fd = kJobKeeperFd;
      }
      runJobKeeper(fd);
    }
    return pid;
  }
  // dup2 onto the keeper's descriptor clears close-on-exec; a pipe end that already sits there is
  // moved first, since a dup2 onto itself would keep the flag.
  int fd = readFd;
  int moved = -1;
  if (fd == kJobKeeperFd) {
    moved = fcntl(fd, F_DUPFD_CLOEXEC, kJobKeeperFd + 1);
    if (moved < 0) return -1;
    fd = moved;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, kJobKeeperFd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (moved >= 0) close(moved);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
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
    const JobCommand c{op, value};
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
  const pid_t pid = startKeeper(fds[0], fds[1]);
  if (pid < 0) {
    qev::win32::setLastErrorFromErrno();
    close(fds[0]);
    close(fds[1]);
    return nullptr;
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
  if (!static_cast<JobObject*>(obj.get())->send('F', (flags & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) ? 1 : 0)) {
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
