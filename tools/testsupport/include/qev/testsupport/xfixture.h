// The fixture windows of display tests: tools/xfixture (qev_xfixture) run as a real process on a
// test's display, with its windows described on the command line and commands sent line by line.
// Every wait is for the program's own answer line, bounded against a hang.
//
// Threading: distinct objects safe, shared objects unsafe.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qev::testsupport {

class XFixture {
 public:
  XFixture() = default;
  ~XFixture() { stop(); }
  XFixture(const XFixture&) = delete;
  XFixture& operator=(const XFixture&) = delete;

  // Starts program on display with the window descriptions and waits for "ready"; false with
  // why() set when it can't start or does not get ready.
  bool start(const std::string& program, const std::string& display, const std::vector<std::string>& windows,
             int timeoutSeconds = 30);
  // Sends one command ("move ID X Y", "resize ID W H", "map ID", "unmap ID", "raise ID",
  // "iconify ID", "maximize ID", "restore ID", "close ID") and waits for its answer: true for "ok".
  bool command(const std::string& line);
  // Asks the program to quit, then ends it (KILL after a bound) and reaps it. Safe to call twice.
  void stop();

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] const std::string& why() const { return why_; }

 private:
  bool readLine(std::string& line);

  pid_t pid_ = -1;
  int in_ = -1;   // its standard input
  int out_ = -1;  // its standard output
  int timeoutSeconds_ = 30;
  std::string buffer_;
  std::string why_;
};

}  // namespace qev::testsupport
