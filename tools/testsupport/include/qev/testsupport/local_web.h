// Web peers on 127.0.0.1 for tests and benchmarks: an HTTP service that records what it was sent
// and answers what the test says (optionally held until released), Debian's tinyproxy and
// microsocks as upstream proxies, and a port that accepts connections but never answers.
//
// Threading: the service answers on a thread of its own; its accessors lock.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qev::testsupport {

// A listening socket on 127.0.0.1 and a free port; -1 when none can be made.
inline int ListenLoopback(int* port, int backlog = 64) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

inline int FreeLoopbackPort() {
  int port = 0;
  int fd = ListenLoopback(&port);
  if (fd >= 0) close(fd);
  return port;
}

inline bool AcceptsOn(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// A program started for the test, ended (SIGTERM, then SIGKILL) with the object.
class PeerProcess {
 public:
  PeerProcess() = default;
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  // Starts the program and waits (up to 30 s) until it accepts on the port.
  bool Start(const std::vector<std::string>& args, int port) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (access(argv[0], X_OK) != 0 || posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = 0;
      return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!AcceptsOn(port)) {
      if (std::chrono::steady_clock::now() > end || waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  ~PeerProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 250 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = 0;
};

// tinyproxy on 127.0.0.1 (it adds a "Via" header naming itself); port 0 when it cannot start.
class Tinyproxy {
 public:
  explicit Tinyproxy(const std::string& folder) {
    for (int attempt = 0; attempt < 3 && !port; ++attempt) {
      const int p = FreeLoopbackPort();
      const std::string conf = folder + "/tinyproxy-" + std::to_string(p) + ".conf";
      std::ofstream(conf) << "Port " << p << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogLevel Critical\n"
                          << (getuid() == 0 ? "User nobody\nGroup nogroup\n" : "");
      process_.reset(new PeerProcess());
      if (process_->Start({"/usr/bin/tinyproxy", "-d", "-c", conf}, p)) port = p;
    }
  }
  int port = 0;

 private:
  std::unique_ptr<PeerProcess> process_;
};

// microsocks (SOCKS5 without a login) on 127.0.0.1; port 0 when it cannot start.
class Microsocks {
 public:
  Microsocks() {
    for (int attempt = 0; attempt < 3 && !port; ++attempt) {
      const int p = FreeLoopbackPort();
      process_.reset(new PeerProcess());
      if (process_->Start({"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(p)}, p)) port = p;
    }
  }
  int port = 0;

 private:
  std::unique_ptr<PeerProcess> process_;
};

// Accepts connections (the kernel's backlog) and never reads or answers; closing it resets them.
class SilentPort {
 public:
  SilentPort() { fd_ = ListenLoopback(&port, 16); }
  ~SilentPort() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int port = 0;

 private:
  int fd_ = -1;
};

// An HTTP/1.1 service: one request per connection, answered with the set status, type and body
// (and "Access-Control-Allow-Origin: *"), then closed.
class HttpService {
 public:
  struct Request {
    std::string head;  // request line and headers, with the blank line
    std::string body;
    std::string Header(const std::string& name) const {
      std::string lower_head = head;
      for (char& c : lower_head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string key = "\r\n" + name + ":";
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t at = lower_head.find(key);
      if (at == std::string::npos) return std::string();
      at += key.size();
      size_t end = head.find("\r\n", at);
      std::string v = head.substr(at, end - at);
      v.erase(0, v.find_first_not_of(' '));
      return v;
    }
    std::string Path() const {
      size_t a = head.find(' '), b = head.find(' ', a + 1);
      return a == std::string::npos || b == std::string::npos ? std::string() : head.substr(a + 1, b - a - 1);
    }
  };

  HttpService() {
    fd_ = ListenLoopback(&port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HttpService() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
      held_ = false;
    }
    cv_.notify_all();
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    for (auto& t : workers_) t.join();
  }
  void Answer(int status, const std::string& type, const std::string& body) {
    std::lock_guard<std::mutex> lock(m_);
    status_ = status, type_ = type, body_ = body;
  }
  // While held, requests are read and recorded but their answers wait.
  void Hold(bool held) {
    {
      std::lock_guard<std::mutex> lock(m_);
      held_ = held;
    }
    cv_.notify_all();
  }
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> lock(m_);
    return requests_;
  }
  // Waits (up to 60 s) until `count` requests have arrived.
  bool WaitForRequests(size_t count) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return requests_.size() >= count; });
  }
  std::string Url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  int port = 0;

 private:
  void Serve() {
    while (true) {
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        std::lock_guard<std::mutex> lock(m_);
        if (stop_) return;
        continue;
      }
      std::lock_guard<std::mutex> lock(m_);
      workers_.emplace_back([this, c] { One(c); });
    }
  }
  void One(int c) {
    std::string data;
    char buffer[16384];
    Request r;
    while (true) {
      size_t end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        r.head = data.substr(0, end + 4);
        size_t length = std::strtoul(r.Header("content-length").c_str(), nullptr, 10);
        if (data.size() >= end + 4 + length) {
          r.body = data.substr(end + 4, length);
          break;
        }
      }
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 30000) != 1) return (void)close(c);
      ssize_t n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) return (void)close(c);
      data.append(buffer, static_cast<size_t>(n));
    }
    std::string answer;
    {
      std::unique_lock<std::mutex> lock(m_);
      requests_.push_back(r);
      cv_.notify_all();
      cv_.wait(lock, [&] { return !held_; });
      answer = "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Type: " + type_ +
               "\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: " + std::to_string(body_.size()) +
               "\r\nConnection: close\r\n\r\n" + body_;
    }
    send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    shutdown(c, SHUT_WR);
    // Until the peer closes too (bounded), so that it reads the whole answer.
    pollfd p{c, POLLIN, 0};
    while (poll(&p, 1, 5000) == 1 && recv(c, buffer, sizeof buffer, 0) > 0) {
    }
    close(c);
  }

  int fd_ = -1;
  std::thread thread_;
  std::vector<std::thread> workers_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false, held_ = false;
  int status_ = 200;
  std::string type_ = "application/json", body_ = "{}";
  std::vector<Request> requests_;
};

}  // namespace qev::testsupport
