// A private X server for tests and run jobs that need a real display: Xvfb on a free display
// number, ready once it answers a client, stopped and reaped by the destructor.
//
// Threading: distinct objects safe, shared objects unsafe.
#pragma once

#include <sys/types.h>

#include <string>

namespace qev::testsupport {

struct XvfbOptions {
  int width = 1024;
  int height = 768;
  int depth = 24;
  // Bound on the start (a hang, not a speed): the server must answer within it.
  int startSeconds = 30;
};

class Xvfb {
 public:
  Xvfb() = default;
  ~Xvfb() { stop(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Starts Xvfb (no window manager: the root window has the given size and depth) and waits until
  // it accepts a client. False with why() set when Xvfb is missing or does not come up.
  bool start(const XvfbOptions& options = {});
  bool start(int width, int height) { return start(XvfbOptions{width, height}); }
  // Ends the server (TERM, then KILL after a bound) and reaps it. Safe to call twice.
  void stop();

  [[nodiscard]] bool running() const { return pid_ > 0; }
  // ":N", for XOpenDisplay or DISPLAY.
  [[nodiscard]] const std::string& display() const { return display_; }
  [[nodiscard]] const std::string& why() const { return why_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string why_;
};

// Where Xvfb is looked for (QEV_XVFB overrides, for tests of the missing case).
std::string xvfbPath();

}  // namespace qev::testsupport

// In a GoogleTest body or SetUp: starts `server` or fails the test with the reason (tools/packages.txt
// installs Xvfb for the tests).
#define QEV_START_XVFB(server, ...)                                                    \
  do {                                                                                 \
    if (!(server).start(__VA_ARGS__)) FAIL() << "no Xvfb display: " << (server).why(); \
  } while (0)
