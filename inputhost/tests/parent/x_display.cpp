#include "x_display.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace fenn::testing {

using Clock = std::chrono::steady_clock;

XvfbServer::~XvfbServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 250 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(20000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
}

bool XvfbServer::start(int width, int height) {
  const char* exe = "/usr/bin/Xvfb";
  if (access(exe, X_OK) != 0) {
    why_ = "Xvfb is not installed";
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    why_ = "no pipe";
    return false;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string fd = std::to_string(fds[1]);
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execl(exe, exe, "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
          nullptr);
    _exit(127);
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    why_ = "fork failed";
    return false;
  }
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char c;
    const ssize_t r = read(fds[0], &c, 1);
    if (r <= 0) break;
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    why_ = "Xvfb did not start";
    return false;
  }
  display_ = ":" + number;
  return true;
}

TestWindow::~TestWindow() {
  if (dpy_) XCloseDisplay(dpy_);
}

bool TestWindow::open(const std::string& display, int x, int y, int width, int height) {
  dpy_ = XOpenDisplay(display.c_str());
  if (!dpy_) return false;
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | PointerMotionMask |
                 StructureNotifyMask | FocusChangeMask;
  win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(width),
                       static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                       CWOverrideRedirect | CWEventMask, &a);
  XMapRaised(dpy_, win_);
  if (!waitEvent([](const XEvent& e) { return e.type == MapNotify; }, std::chrono::seconds(10))) return false;
  XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
  XSync(dpy_, False);
  return true;
}

std::optional<XEvent> TestWindow::waitEvent(const std::function<bool(const XEvent&)>& match,
                                            std::chrono::milliseconds t) {
  const auto end = Clock::now() + t;
  for (;;) {
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (match(e)) return e;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

bool TestWindow::pointer(int& x, int& y) {
  Window root, child;
  int wx, wy;
  unsigned mask;
  return XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &x, &y, &wx, &wy, &mask) != 0;
}

bool TestWindow::capsLockOn() {
  XkbStateRec s{};
  XkbGetState(dpy_, XkbUseCoreKbd, &s);
  return (s.locked_mods & LockMask) != 0;
}

}  // namespace fenn::testing
