// A job's keeper: a small process that holds the members' pidfds and reads commands from the
// job's owner on a pipe. When the pipe closes (the last job handle closed, or the owner died) it
// kills the members if the job says so. Shared by the keeper program and by the library, which
// forks it only when the program is missing.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qev::win32::detail {

struct JobCommand {
  char op;  // 'F' kill on close (value 0 or 1), 'P' process id, 'T' terminate now
  std::uint32_t value;
};

// The descriptor the keeper reads its commands on.
constexpr int kJobKeeperFd = 3;

// Only async-signal-safe calls: the library may run this in a forked copy of a threaded process.
[[noreturn]] inline void runJobKeeper(int readFd) {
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
  bool killOnClose = false;
  for (;;) {
    JobCommand c;
    const ssize_t r = read(readFd, &c, sizeof c);
    if (r < 0 && errno == EINTR) continue;
    if (r != static_cast<ssize_t>(sizeof c)) break;  // EOF: the job is closed
    if (c.op == 'F') {
      killOnClose = c.value != 0;
    } else if (c.op == 'P' && n < kMax) {
      const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(c.value), 0));
      if (fd >= 0) pidfds[n++] = fd;
    } else if (c.op == 'T') {
      for (int i = 0; i < n; ++i) syscall(SYS_pidfd_send_signal, pidfds[i], SIGKILL, nullptr, 0);
    }
  }
  if (killOnClose) {
    for (int i = 0; i < n; ++i) syscall(SYS_pidfd_send_signal, pidfds[i], SIGKILL, nullptr, 0);
  }
  _exit(0);
}

}  // namespace qev::win32::detail
