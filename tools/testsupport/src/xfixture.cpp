#include "qev/testsupport/xfixture.h"

#include "qev/testsupport/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace qev::testsupport {

bool XFixture::start(const std::string& program, const std::string& display, const std::vector<std::string>& windows,
                     int timeoutSeconds) {
  stop();
  timeoutSeconds_ = timeoutSeconds;
  if (access(program.c_str(), X_OK) != 0) {
    why_ = "the fixture program is missing (" + program + ")";
    return false;
  }
  std::vector<std::string> args{program, "-display", display};
  args.insert(args.end(), windows.begin(), windows.end());
  PipedChild child;
  if (!spawnPiped(args, child)) {
    why_ = "the fixture program did not start";
    return false;
  }
  pid_ = child.pid;
  in_ = child.toChild;
  out_ = child.fromChild;
  std::string line;
  if (!readLine(line) || line != "ready") {
    why_ = "the fixture did not get ready (" + line + ")";
    stop();
    return false;
  }
  return true;
}

bool XFixture::readLine(std::string& line) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds_);
  for (;;) {
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char chunk[256];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return false;  // the program ended
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool XFixture::command(const std::string& text) {
  if (pid_ <= 0) return false;
  const std::string line = text + "\n";
  if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  std::string answer;
  if (!readLine(answer)) {
    why_ = "no answer to: " + text;
    return false;
  }
  if (answer != "ok") why_ = answer;
  return answer == "ok";
}

void XFixture::stop() {
  if (pid_ <= 0) return;
  const char quit[] = "quit\n";
  if (write(in_, quit, sizeof quit - 1) < 0) {
    // it may have gone already; the wait below reaps it either way
  }
  close(in_);
  for (int i = 0; i < 500; ++i) {  // up to 5 s, then KILL
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    usleep(10000);
  }
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  close(out_);
  in_ = out_ = -1;
  buffer_.clear();
}

}  // namespace qev::testsupport
