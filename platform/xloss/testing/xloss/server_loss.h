// Tests of X connections that outlive their server: the server killed under a call, and the case
// run where Xlib's way with a lost server (exit()) or a call that waits for ever ends only a child.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qev/testsupport/display.h"
#include "qev/testsupport/eventually.h"

namespace qev::xloss::testing {

// The server's ends of this process's other connections, kept past the server's death and shut for
// reading. A dying server releases its ends one by one: an end released between a connection's
// look at it (poll: writable, no hang-up) and the connection's next write makes that write fail
// (EPIPE, and SIGPIPE on the writing thread). An end kept here stays at that moment: every write
// on its connection meets it, until this goes and releases them (the connections then see the
// hang-up).
class LateEnds {
 public:
  LateEnds() = default;
  LateEnds(const LateEnds&) = delete;
  LateEnds& operator=(const LateEnds&) = delete;
  ~LateEnds() {
    for (const int fd : ends_) close(fd);
  }
  [[nodiscard]] std::size_t size() const { return ends_.size(); }

  // Takes the ends that the stopped `server` holds of this process's connections on which no
  // request waits to be read (all but the one a call waits on).
  void take(pid_t server) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, server, 0));
    if (pidfd < 0) return;
    const std::string dir = "/proc/" + std::to_string(server) + "/fd";
    if (DIR* d = opendir(dir.c_str())) {
      while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const int fd = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, std::atoi(e->d_name), 0));
        if (fd < 0) continue;
        if (isQuietEndOfOurs(fd) && shutdown(fd, SHUT_RD) == 0) ends_.push_back(fd);
        else close(fd);
      }
      closedir(d);
    }
    close(pidfd);
  }

 private:
  static bool isQuietEndOfOurs(int fd) {
    int domain = 0, type = 0, listening = 0, waiting = 0;
    socklen_t n = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &n) != 0 || domain != AF_UNIX) return false;
    n = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &n) != 0 || type != SOCK_STREAM) return false;
    n = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &n) != 0 || listening != 0) return false;
    ucred peer{};
    n = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &n) != 0 || peer.pid != getpid()) return false;
    return ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
  }

  std::vector<int> ends_;
};

// Runs `call` on a thread of its own while `server` is stopped (its requests go unanswered), kills
// the server once that thread waits in poll() for the answer, and returns when the call did, the
// server reaped. With `late`, the server's ends of this process's other connections go there first
// (outliving the server, and refusing writes). False when the thread was never seen waiting (the
// server is killed all the same).
inline bool killUnderACall(qev::testsupport::Xvfb& server, const std::function<void()>& call,
                           LateEnds* late = nullptr) {
  if (kill(server.pid(), SIGSTOP) != 0) return false;
  std::atomic<pid_t> caller{0};
  std::thread thread([&] {
    caller = gettid();
    call();
  });
  const bool waiting =
      qev::testsupport::eventually([&] { return caller != 0 && qev::testsupport::waitsInPoll(caller); });
  if (late != nullptr) late->take(server.pid());
  kill(server.pid(), SIGKILL);
  server.stop();
  thread.join();
  return waiting;
}

// Runs `body` in a child process of its own (the test program started afresh: no fork of
// threads), bounded by an alarm, and expects the child to reach its end without a failure: a
// process that Xlib ended, or a call that waited for ever, ends the child short of it.
inline void expectTheProcessGoesOn(const std::function<void()>& body) {
  const auto style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(120);  // a hang ends the child (death by SIGALRM) instead of the run
        body();
        std::exit(::testing::Test::HasFailure() ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace qev::xloss::testing
