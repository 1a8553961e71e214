// Real server programs on loopback for the tests: free ports, a program run to its end, a server
// in the foreground stopped by its holder, and a temporary folder for their files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "rttransporttesthelpers.h"

extern char** environ;

namespace {

[[maybe_unused]] bool Exists(const std::string& aPath) { return access(aPath.c_str(), X_OK) == 0; }

[[maybe_unused]] uint16_t FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

bool Accepts(uint16_t aPort) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(aPort);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  close(s);
  return ok;
}

int RunProgram(const std::vector<std::string>& aArgs) {
  std::vector<char*> argv;
  for (const auto& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A server program in the foreground, stopped and reaped by the destructor.
class Daemon {
 public:
  bool Start(const std::vector<std::string>& aArgs, uint16_t aPort) {
    std::vector<char*> argv;
    for (const auto& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    return WaitUntil([&] { return Accepts(aPort); }, 30000);
  }
  // Still running: a server that could not bind its port has ended (and is reaped here).
  bool Running() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
    pid_ = 0;
    return false;
  }
  ~Daemon() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // squid finishes its shutdown within its own grace period; a hang is bounded.
    for (int i = 0; i < 300 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(20000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }

 private:
  pid_t pid_ = 0;
};

// The peers' folder. It is made in /tmp itself, not under $TMPDIR: squid's helpers run as squid's
// own user and must reach it, which a test run's private $TMPDIR does not let them.
class TempDir {
 public:
  // Throws (the case fails, naming the folder and the reason) when the folder cannot be made.
  explicit TempDir(const std::string& aBase = "/tmp") {
    const std::string tmpl = aBase + "/qev-peers-XXXXXX";
    path = tmpl;
    if (!mkdtemp(path.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
    chmod(path.c_str(), 0755);  // squid's helpers run as its own user
  }
  ~TempDir() { RunProgram({"/bin/rm", "-rf", path}); }
  void Write(const std::string& aName, const std::string& aText) { std::ofstream(path + "/" + aName) << aText; }
  std::string path;
};

}  // namespace
