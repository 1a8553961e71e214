// A test window on a display (the private Xvfb comes from the shared test support), for tests,
// benchmarks and run jobs that need one.
//
// Threading: distinct objects safe, shared objects unsafe.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "qev/testsupport/display.h"

namespace fenn::testing {

// The private Xvfb lives in the shared test support; this name stays for existing users.
using XvfbServer = qev::testsupport::Xvfb;

// An override-redirect window that takes the keyboard focus and reports pointer and key events.
class TestWindow {
 public:
  TestWindow() = default;
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  bool open(const std::string& display, int x, int y, int width, int height);
  // The next event for which `match` holds (others are skipped); nothing on time-out.
  std::optional<XEvent> waitEvent(const std::function<bool(const XEvent&)>& match, std::chrono::milliseconds t);
  // Pointer position on the root window.
  bool pointer(int& x, int& y);
  bool capsLockOn();
  Display* display() { return dpy_; }
  Window window() const { return win_; }

 private:
  Display* dpy_ = nullptr;
  Window win_ = 0;
};

}  // namespace fenn::testing
