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
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "rttransporttesthelpers.h"

extern char** environ;

namespace {

[[maybe_unused]] bool Exists(const std::string& aPath) { return access(aPath.c_str(), X_OK) == 0; }

// Where a peer that others reach by a name of this machine listens: 127.0.0.1, and [::1] where
// the machine has it. A proxy given "localhost" may connect to the first address it resolves
// alone, and Debian's /etc/hosts names ::1 for localhost too, which the resolver puts first.
[[maybe_unused]] std::vector<std::string> LoopbackHosts() {
  std::vector<std::string> hosts{"127.0.0.1"};
  if (HasV6Loopback()) hosts.push_back("[::1]");
  return hosts;
}

// nginx's listen lines for aPort at every loopback host, each with aOptions (e.g. " ssl").
[[maybe_unused]] std::string NginxListens(uint16_t aPort, const std::string& aOptions = "") {
  std::string lines;
  for (const auto& h : LoopbackHosts()) lines += " listen " + h + ":" + std::to_string(aPort) + aOptions + ";";
  return lines + "\n";
}

// nginx's configuration for one run in the folder aDir, in the foreground, with its pid, log and
// temporary folders there; aServers are its server blocks.
[[maybe_unused]] std::string NginxConfig(const std::string& aDir, const std::string& aServers) {
  return "daemon off; master_process off; pid " + aDir + "/nginx.pid; error_log " + aDir + "/error.log;\n"
         "events {}\nhttp {\n access_log off;\n client_body_temp_path " + aDir + "/body;\n"
         " proxy_temp_path " + aDir + "/proxy; fastcgi_temp_path " + aDir + "/fcgi; uwsgi_temp_path " + aDir +
         "/uwsgi; scgi_temp_path " + aDir + "/scgi;\n" + aServers + "}\n";
}

// A port free on 127.0.0.1 and, where the machine has it, on ::1 too, so that a peer can listen
// at every loopback host.
[[maybe_unused]] uint16_t FreePort() {
  const bool v6 = HasV6Loopback();
  for (int attempt = 0;; ++attempt) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    const uint16_t port = ntohs(a.sin_port);
    const int s6 = v6 ? BindV6Loopback(port) : -1;
    close(s);
    if (s6 >= 0) close(s6);
    if (!v6 || s6 >= 0 || attempt == 20) return port;
  }
}

// A port on 127.0.0.1 that refuses connections while the object lives: a socket bound to it that
// does not listen. Bound without SO_REUSEADDR, it keeps every other server, of this process or
// another, off the port; a port that a closed server gave back may be taken by anyone meanwhile.
class RefusedPort {
 public:
  RefusedPort() : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return;
    socklen_t len = sizeof(a);
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) port = ntohs(a.sin_port);
  }
  ~RefusedPort() {
    if (m_fd >= 0) close(m_fd);
  }
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;
  uint16_t port = 0;

 private:
  int m_fd;
};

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
    // A server that ended (a configuration it refused, a port taken) will not come up: no wait.
    return WaitUntil([&] { return !Running() || Accepts(aPort); }, 30000) && Running();
  }
  // Starts the server on a free port, which aArgs makes into its arguments (or writes into its
  // configuration file). Another program may take the port between the look-up and the server's
  // bind, which ends the server: the next attempt takes another port. The port, or 0.
  uint16_t StartOnAFreePort(const std::function<std::vector<std::string>(uint16_t)>& aArgs) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const uint16_t port = FreePort();
      if (Start(aArgs(port), port)) return port;
      if (Running()) return 0;  // up but not answering: no port of another program's
    }
    return 0;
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
  std::string Read(const std::string& aName) const {
    std::ifstream in(path + "/" + aName);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string path;
};

}  // namespace
