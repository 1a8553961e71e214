// A loopback TCP server for HTTP client tests: records each request (head and body) and answers
// with a fixed reply; as a SOCKS5 server it records the CONNECT target and refuses it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RecordingServer {
 public:
  enum class Mode { Http, Socks5 };
  explicit RecordingServer(std::string reply = "{\"code\":0}", Mode mode = Mode::Http)
      : reply_(std::move(reply)), mode_(mode) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~RecordingServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  int Port() const { return port_; }
  std::string Url(const std::string& path = "/api") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Head (up to the blank line) and body of each request, or the SOCKS5 target host.
  std::vector<std::pair<std::string, std::string>> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void Loop() {
    while (!stopping_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stopping_) return;
        continue;
      }
      timeval tv{30, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      if (mode_ == Mode::Http) {
        ServeHttp(c);
      } else {
        ServeSocks(c);
      }
      ::close(c);
    }
  }
  bool ReadSome(int c, std::string& into) {
    char buf[65536];
    const ssize_t n = ::recv(c, buf, sizeof buf, 0);
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  void ServeHttp(int c) {
    std::string data;
    std::size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos)
      if (!ReadSome(c, data)) return;
    const std::string head = data.substr(0, end + 2);
    std::string body = data.substr(end + 4);
    const std::string lower = Lower(head);
    if (lower.find("expect: 100-continue") != std::string::npos) Send(c, "HTTP/1.1 100 Continue\r\n\r\n");
    const std::size_t cl = lower.find("content-length:");
    if (cl != std::string::npos) {
      const std::size_t want = std::stoul(head.substr(cl + 15));
      while (body.size() < want)
        if (!ReadSome(c, body)) break;
    } else if (lower.find("transfer-encoding: chunked") != std::string::npos) {
      while (body.find("0\r\n\r\n") == std::string::npos)
        if (!ReadSome(c, body)) break;
    }
    {
      std::lock_guard lock(mu_);
      requests_.emplace_back(head, body);
    }
    Send(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply_.size()) + "\r\nConnection: close\r\n\r\n" +
                reply_);
  }
  void ServeSocks(int c) {
    std::string data;
    while (data.size() < 2 || data.size() < 2u + static_cast<unsigned char>(data[1]))
      if (!ReadSome(c, data)) return;
    Send(c, std::string("\x05\x00", 2));  // no authentication
    data.clear();
    while (data.size() < 5)
      if (!ReadSome(c, data)) return;
    std::string host;
    if (data[3] == 3) {  // a host name, resolved by the proxy
      const std::size_t n = static_cast<unsigned char>(data[4]);
      while (data.size() < 5 + n)
        if (!ReadSome(c, data)) return;
      host = data.substr(5, n);
    } else {
      host = "<address>";
    }
    {
      std::lock_guard lock(mu_);
      requests_.emplace_back(host, "");
    }
    Send(c, std::string("\x05\x04\x00\x01\x00\x00\x00\x00\x00\x00", 10));  // host unreachable
  }
  static void Send(int c, const std::string& s) { (void)::send(c, s.data(), s.size(), MSG_NOSIGNAL); }
  static std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  }

  std::string reply_;
  Mode mode_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> requests_;
};
