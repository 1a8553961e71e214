// A private Xvfb server and a test window on it, for tests and benchmarks that need a display.
//
// Threading: distinct objects safe, shared objects unsafe.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace fenn::testing {

class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Starts Xvfb on a free display number; false with why() set when it cannot.
  bool start(int width = 1024, int height = 768);
  [[nodiscard]] const std::string& display() const { return display_; }
  [[nodiscard]] const std::string& why() const { return why_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string why_;
};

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
