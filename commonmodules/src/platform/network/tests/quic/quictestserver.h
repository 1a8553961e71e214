// Runs the QUIC test server program for one test and talks to it over its line protocol.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

class QuicTestServer {
 public:
  // Certificates for the whole run, made once with GnuTLS by the server program itself.
  // The folder (with what tests put in it) goes when the test program ends.
  static const std::string& CertDir() {
    static std::string dir = [] {
      char tmpl[] = "/tmp/qev-quic-XXXXXX";
      if (!mkdtemp(tmpl)) return std::string();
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

  explicit QuicTestServer(std::vector<std::string> aArgs = {}, bool aUntrusted = false) {
    std::string dir = CertDir();
    std::vector<std::string> args = {std::string(QEV_BIN_DIR) + "/quic_test_server", "--cert",
                                     dir + (aUntrusted ? "/other.pem" : "/server.pem"), "--key",
                                     dir + (aUntrusted ? "/other.key" : "/server.key")};
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
    std::string line = ReadLine();
    if (line.rfind("port ", 0) == 0) m_port = uint16_t(std::stoi(line.substr(5)));
  }
  ~QuicTestServer() {
    if (m_in >= 0) close(m_in);  // the server exits when its input closes
    if (m_pid > 0) {
      for (int i = 0; i < 500 && waitpid(m_pid, nullptr, WNOHANG) == 0; ++i) usleep(10000);
      if (waitpid(m_pid, nullptr, WNOHANG) == 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
      }
    }
    if (m_out >= 0) close(m_out);
  }
  uint16_t Port() const { return m_port; }

  // One command; returns the first reply line.
  std::string Ask(const std::string& aCommand) {
    std::string c = aCommand + "\n";
    if (write(m_in, c.data(), c.size()) != ssize_t(c.size())) return "";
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

  std::string ReadLine(int aTimeoutMs = 20000) {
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
      pollfd p{m_out, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return "";
      char b[4096];
      ssize_t n = read(m_out, b, sizeof b);
      if (n <= 0) return "";
      m_buf.append(b, size_t(n));
    }
  }

 private:
  pid_t m_pid = -1;
  int m_in = -1, m_out = -1;
  uint16_t m_port = 0;
  std::string m_buf;
};
