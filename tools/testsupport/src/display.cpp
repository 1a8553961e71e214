#include "qev/testsupport/display.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace qev::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Reaps pid when it has ended; true then.
bool reaped(pid_t pid, int* status) { return waitpid(pid, status, WNOHANG) == pid; }

}  // namespace

std::string xvfbPath() {
  const char* over = std::getenv("QEV_XVFB");
  return over && *over ? over : "/usr/bin/Xvfb";
}

bool Xvfb::start(const XvfbOptions& o) {
  stop();
  why_.clear();
  display_.clear();
  const std::string exe = xvfbPath();
  if (access(exe.c_str(), X_OK) != 0) {
    why_ = "Xvfb is not installed (" + exe + "; Debian package xvfb, tools/packages.txt)";
    return false;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    why_ = "no pipe";
    return false;
  }
  const std::string screen = std::to_string(o.width) + "x" + std::to_string(o.height) + "x" + std::to_string(o.depth);
  const std::string fd = std::to_string(fds[1]);
  // Started without a fork of the test program (a fork of a large, sanitized process copies its page
  // tables and makes every page it writes afterwards fault). The write end stays open in Xvfb (the
  // dup onto itself clears close-on-exec): it writes its display number there once clients can
  // connect. No GLX: nothing here draws through it (GL goes through surfaceless EGL), and loading
  // its software driver is about half of the server's start.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);
  std::vector<std::string> args = {exe, "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                                   "-extension", "GLX"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    why_ = "Xvfb could not be started";
    return false;
  }
  pid_ = pid;
  const auto end = Clock::now() + std::chrono::seconds(o.startSeconds);
  std::string number;
  bool eof = false;
  while (!eof && Clock::now() < end) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') {
      eof = true;
    } else {
      number += c;
    }
  }
  close(fds[0]);
  int status = 0;
  if (number.empty()) {
    // A closed pipe without a number: the server is on its way out (given the rest of the bound).
    bool ended = reaped(pid_, &status);
    while (eof && !ended && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ended = reaped(pid_, &status);
    }
    if (ended) {
      pid_ = -1;
      why_ = "Xvfb exited at start (wait status " + std::to_string(status) + ")";
    } else {
      why_ = "Xvfb gave no display number in time";
      stop();
    }
    return false;
  }
  display_ = ":" + number;
  // Ready only once a client gets through.
  while (Clock::now() < end) {
    if (Display* d = XOpenDisplay(display_.c_str())) {
      XCloseDisplay(d);
      return true;
    }
    if (reaped(pid_, &status)) {
      pid_ = -1;
      why_ = "Xvfb ended before answering";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  why_ = "Xvfb on " + display_ + " did not answer in time";
  stop();
  return false;
}

void Xvfb::stop() {
  if (pid_ <= 0) return;
  int status = 0;
  if (!reaped(pid_, &status)) {
    kill(pid_, SIGTERM);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!reaped(pid_, &status)) {
      if (Clock::now() >= end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  pid_ = -1;
}

}  // namespace qev::testsupport
