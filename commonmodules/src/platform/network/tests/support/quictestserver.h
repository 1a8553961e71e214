// Runs the QUIC test server program for one test and talks to it over its line protocol.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <string>
#include <vector>

#include "qev/testsupport/spawn.h"
#include "rtconnectionmanager.h"

class QuicTestServer {
 public:
  // Certificates for the whole run, made once with GnuTLS by the server program itself.
  // The folder (with what tests put in it) goes when the test program ends.
  static const std::string& CertDir() {
    static std::string dir = [] {
      // Under the run's own temporary folder, which the run removes if this program dies.
      const char* base = std::getenv("TMPDIR");
      std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qev-quic-XXXXXX";
      if (!mkdtemp(tmpl.data())) return std::string();
      std::string d = tmpl;
      CreatedDir() = d;
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(CreatedDir(), ec);
      });
      std::string cmd = std::string(QEV_BIN_DIR) + "/quic_test_server --gen-certs " + d;
      if (std::system(cmd.c_str()) != 0) return std::string();
      return d;
    }();
    return dir;
  }
  static std::string& CreatedDir() {
    static auto* d = new std::string;  // read by the exit handler: never destroyed
    return *d;
  }

  // Test programs that start many default servers keep one started ahead (off by default, so that
  // a benchmark measures without a server starting beside it).
  static void KeepSpare(bool aOn) { KeepSpareFlag() = aOn; }

  explicit QuicTestServer(std::vector<std::string> aArgs = {}, bool aUntrusted = false) {
    ReapExited(false);
    const bool plain = aArgs.empty() && !aUntrusted;
    if (plain && Spare().pid > 0) {
      m_proc = Spare();
      Spare() = Process();
    } else {
      m_proc = Spawn(aArgs, aUntrusted);
    }
    if (plain && KeepSpareFlag()) Spare() = Spawn({}, false);
    std::string line = ReadLine();
    if (line.rfind("port ", 0) == 0) {
      m_port = uint16_t(std::stoi(line.substr(5)));
    } else {
      m_error = m_proc.pid <= 0 ? "it could not be started: " + m_proc.error
                : line.empty()  ? std::string("it said no port (it exited, or was silent for 20 s)")
                                : "it said \"" + line + "\" instead of its port";
      StartFailureReporter()("the QUIC test server is not there: " + m_error);
    }
  }
  // The server exits when its input closes. It is reaped later, so that its exit (with its own
  // leak check) overlaps the next test; its output pipe stays open until then.
  ~QuicTestServer() {
    if (m_proc.in >= 0) close(m_proc.in);
    m_proc.in = -1;
    if (m_proc.pid > 0) {
      Exiting().push_back(m_proc);
    } else if (m_proc.out >= 0) {
      close(m_proc.out);
    }
    ReapExited(false);
  }
  QuicTestServer(const QuicTestServer&) = delete;
  QuicTestServer& operator=(const QuicTestServer&) = delete;
  // 0 when the server is not there; then StartError() says why.
  uint16_t Port() const { return m_port; }
  const std::string& StartError() const { return m_error; }
  // Told, as a server fails to start, why: the test programs make it a failure of the test
  // (by default a line on standard error).
  static std::function<void(const std::string&)>& StartFailureReporter() {
    static auto* f = new std::function<void(const std::string&)>(  // never destroyed
        [](const std::string& aWhy) { fprintf(stderr, "%s\n", aWhy.c_str()); });
    return *f;
  }

  // One command; returns the first reply line.
  std::string Ask(const std::string& aCommand) {
    std::string c = aCommand + "\n";
    if (write(m_proc.in, c.data(), c.size()) != ssize_t(c.size())) return "";
    return ReadLine();
  }
  // The "stats" lines up to "end".
  std::vector<std::string> Stats() {
    std::vector<std::string> lines;
    std::string first = Ask("stats");
    for (std::string l = first; !l.empty() && l != "end"; l = ReadLine()) lines.push_back(l);
    return lines;
  }
  // The stats line of a stream ("" when the server never saw it).
  std::string StreamStats(int64_t aStream) {
    std::string prefix = "stream " + std::to_string(aStream) + " ";
    for (auto& l : Stats())
      if (l.rfind(prefix, 0) == 0) return l;
    return "";
  }
  std::string Counters() {
    for (auto& l : Stats())
      if (l.rfind("counters", 0) == 0) return l;
    return "";
  }

  // The next line of the server, "" once it has exited or said nothing for aTimeoutMs (at once
  // when there is no server).
  std::string ReadLine(int aTimeoutMs = 20000) {
    if (m_proc.out < 0) return "";
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
    for (;;) {
      size_t nl = m_buf.find('\n');
      if (nl != std::string::npos) {
        std::string line = m_buf.substr(0, nl);
        m_buf.erase(0, nl + 1);
        if (line.rfind("event ", 0) == 0) continue;  // asynchronous notes of the server
        return line;
      }
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                         end - std::chrono::steady_clock::now())
                         .count());
      if (left <= 0) return "";
      pollfd p{m_proc.out, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return "";
      char b[4096];
      ssize_t n = read(m_proc.out, b, sizeof b);
      if (n <= 0) return "";
      m_buf.append(b, size_t(n));
    }
  }

 private:
  struct Process {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string error;  // why it was not started
  };

  static Process Spawn(const std::vector<std::string>& aArgs, bool aUntrusted) {
    Process p;
    std::string dir = CertDir();
    std::vector<std::string> args = {std::string(QEV_BIN_DIR) + "/quic_test_server", "--cert",
                                     dir + (aUntrusted ? "/other.pem" : "/server.pem"), "--key",
                                     dir + (aUntrusted ? "/other.key" : "/server.key")};
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    // The caller's ends are close-on-exec: a server started later must not hold another server's
    // input open.
    qev::testsupport::PipedChild child;
    if (!qev::testsupport::spawnPiped(args, child)) {
      p.error = args[0] + ": " + std::strerror(errno);
      return p;
    }
    p.pid = child.pid;
    p.in = child.toChild;
    p.out = child.fromChild;
    static bool s_atExit = [] {
      std::atexit([] { ReapAll(); });
      return true;
    }();
    (void)s_atExit;
    return p;
  }
  // Reaps the servers that have exited; with aWait, waits for all of them (5 s each at most).
  static void ReapExited(bool aWait) {
    auto& list = Exiting();
    for (size_t i = 0; i < list.size();) {
      pid_t r = waitpid(list[i].pid, nullptr, WNOHANG);
      for (int n = 0; aWait && r == 0 && n < 500; ++n) {
        usleep(10000);
        r = waitpid(list[i].pid, nullptr, WNOHANG);
      }
      if (aWait && r == 0) {
        kill(list[i].pid, SIGKILL);
        r = waitpid(list[i].pid, nullptr, 0);
      }
      if (r != 0) {
        close(list[i].out);
        list.erase(list.begin() + long(i));
      } else {
        ++i;
      }
    }
  }
  static void ReapAll() {
    if (Spare().pid > 0) {
      close(Spare().in);
      Exiting().push_back(Spare());
      Spare() = Process();
    }
    ReapExited(true);
  }
  // Read by the exit handler: never destroyed.
  static std::vector<Process>& Exiting() {
    static auto* v = new std::vector<Process>;
    return *v;
  }
  static Process& Spare() {
    static auto* p = new Process;
    return *p;
  }
  static bool& KeepSpareFlag() {
    static bool on = false;
    return on;
  }

  Process m_proc;
  uint16_t m_port = 0;
  std::string m_error;
  std::string m_buf;
};

// The client side's global options for one test, the test server's certificates trusted; what
// they were comes back when it goes.
class QuicClientOptions {
 public:
  QuicClientOptions() : m_saved(*CRtConnectionManager::GetGlobalOptions()) {
    CRtConnectionManager::GetGlobalOptions()->m_quicText3 = QuicTestServer::CertDir() + "/ca.pem";
  }
  ~QuicClientOptions() { *CRtConnectionManager::GetGlobalOptions() = m_saved; }
  QuicClientOptions(const QuicClientOptions&) = delete;
  QuicClientOptions& operator=(const QuicClientOptions&) = delete;

 private:
  CRtNetworkOptions m_saved;
};
