// One private Xvfb for all the cases of a display suite. Starting the server is most of what such
// a case costs, and what the cases check lives in the windows of their own clients, which go with
// those clients' connections. So the server is started at the first case and kept; before every
// case it is put back as a new server comes up: no window left on the root, the pointer where the
// server first placed it and the focus following the pointer. A case that stopped the server gets a
// new one at the next case.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "qev/testsupport/display.h"

// Last: the X headers define names (None, Status) that the headers above use otherwise.
#include <X11/Xlib.h>

namespace jix::testing {

class SuiteXvfb {
 public:
  // The program's server (one suite runs at a time).
  static SuiteXvfb& instance() {
    static SuiteXvfb s;
    return s;
  }

  enum class State { kReady, kNoServer, kNotRestored };

  // In SetUp: the server, running at the given size and in its starting state; otherwise why()
  // says what is wrong.
  State ready(int width, int height) {
    why_.clear();
    if (server_.running() && (width != width_ || height != height_)) server_.stop();
    if (!server_.running()) {
      if (!server_.start(width, height)) {
        why_ = server_.why();
        return State::kNoServer;
      }
      width_ = width;
      height_ = height;
      return readStart() ? State::kReady : State::kNoServer;
    }
    return restoreStart() ? State::kReady : State::kNotRestored;
  }
  // In TearDownTestSuite: the next suite starts on a new server.
  void stop() { server_.stop(); }

  qev::testsupport::Xvfb& server() { return server_; }
  [[nodiscard]] const std::string& why() const { return why_; }

 private:
  struct Connection {
    explicit Connection(const std::string& display) : dpy(XOpenDisplay(display.c_str())) {}
    ~Connection() {
      if (dpy != nullptr) XCloseDisplay(dpy);
    }
    Display* dpy;
  };

  static int rootChildren(Display* dpy) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return -1;
    if (children != nullptr) XFree(children);
    return static_cast<int>(n);
  }

  // What a new server shows: its windows on the root (none without a window manager) and the pointer.
  bool readStart() {
    Connection c(server_.display());
    if (c.dpy == nullptr) return fail("the new server does not open");
    startChildren_ = rootChildren(c.dpy);
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(c.dpy, DefaultRootWindow(c.dpy), &root, &child, &pointerX_, &pointerY_, &wx, &wy, &mask))
      return fail("no pointer on the new server");
    return true;
  }

  // The windows of the clients of earlier cases are gone once the server has handled the end of
  // their connections (bounded against a hang only); the pointer and the focus go back.
  bool restoreStart() {
    Connection c(server_.display());
    if (c.dpy == nullptr) return fail("the server does not open");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int left = rootChildren(c.dpy);
    while (left != startChildren_ && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      left = rootChildren(c.dpy);
    }
    if (left != startChildren_)
      return fail(std::to_string(left) + " windows on the root, " + std::to_string(startChildren_) + " at the start");
    XWarpPointer(c.dpy, 0, DefaultRootWindow(c.dpy), 0, 0, 0, 0, pointerX_, pointerY_);
    XSetInputFocus(c.dpy, PointerRoot, RevertToNone, CurrentTime);
    XSync(c.dpy, False);
    return true;
  }

  bool fail(std::string why) {
    why_ = std::move(why);
    server_.stop();
    return false;
  }

  qev::testsupport::Xvfb server_;
  int width_ = 0, height_ = 0;
  int startChildren_ = 0;
  int pointerX_ = 0, pointerY_ = 0;
  std::string why_;
};

}  // namespace jix::testing

// In a GoogleTest SetUp: the suite's server at that size. A server that does not start fails the
// case (as QEV_START_XVFB does: tools/packages.txt installs Xvfb), and so does one that cannot be
// put back in its starting state.
#define JIX_SUITE_XVFB(width, height)                                                      \
  do {                                                                                     \
    auto& suiteXvfb = ::jix::testing::SuiteXvfb::instance();                               \
    const auto state = suiteXvfb.ready(width, height);                                     \
    ASSERT_NE(state, ::jix::testing::SuiteXvfb::State::kNoServer)                          \
        << "no Xvfb display: " << suiteXvfb.why();                                         \
    ASSERT_EQ(state, ::jix::testing::SuiteXvfb::State::kReady) << suiteXvfb.why();         \
  } while (0)
