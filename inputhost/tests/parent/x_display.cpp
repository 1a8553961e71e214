#include "x_display.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <poll.h>

namespace fenn::testing {

using Clock = std::chrono::steady_clock;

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
