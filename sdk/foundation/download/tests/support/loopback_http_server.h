// A tiny HTTP/1.1 server on 127.0.0.1 for download tests and benchmarks: serves one body at any
// path, honours or ignores "Range: bytes=N-", can drop the connection after some bytes and can
// pace its writes. One connection at a time per thread; "Connection: close" after each answer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer {
 public:
  struct Options {
    bool honourRange = true;
    size_t dropAfter = 0;        // close after this many body bytes (0: never)
    size_t chunk = 64 * 1024;    // bytes per write
    int chunkDelayMs = 0;        // pause between writes
    long long partialFrom = -1;  // >= 0: every answer is a 206 from this byte, asked for or not
    long long rangeTotal = -1;   // >= 0: the whole size that 206 answers announce
    bool noLength = false;       // 200 answers without Content-Length, ended by closing
    bool endless = false;        // with noLength: the body over and over until the peer leaves
  };

  explicit LoopbackHttpServer(std::string body) : body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~LoopbackHttpServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& t : workers_) t.join();
  }

  void SetOptions(const Options& o) {
    std::lock_guard<std::mutex> lock(mu_);
    options_ = o;
  }
  std::string Url(const std::string& path = "/file.bin") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int Requests() const { return requests_.load(); }
  // The "Range" header of each request, in order ("" when absent).
  std::vector<std::string> Ranges() const {
    std::lock_guard<std::mutex> lock(mu_);
    return ranges_;
  }

 private:
  void AcceptLoop() {
    while (!stopping_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) {
        if (stopping_) return;
        continue;
      }
      std::lock_guard<std::mutex> lock(mu_);
      workers_.emplace_back([this, c] { Serve(c); });
    }
  }

  static bool SendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
      const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  void Serve(int c) {
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      const ssize_t r = ::recv(c, buf, sizeof buf, 0);
      if (r <= 0) {
        ::close(c);
        return;
      }
      req.append(buf, static_cast<size_t>(r));
    }
    ++requests_;
    std::string range;
    const auto pos = req.find("\r\nRange: ");
    if (pos != std::string::npos) range = req.substr(pos + 9, req.find("\r\n", pos + 2) - pos - 9);
    Options o;
    {
      std::lock_guard<std::mutex> lock(mu_);
      ranges_.push_back(range);
      o = options_;
    }
    size_t from = 0;
    std::string head;
    if (o.honourRange && range.rfind("bytes=", 0) == 0) from = std::stoull(range.substr(6));
    if (o.partialFrom >= 0) from = std::min(static_cast<size_t>(o.partialFrom), body_.size());
    if (from > body_.size()) {
      head = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
             std::to_string(body_.size()) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      SendAll(c, head.data(), head.size());
      ::close(c);
      return;
    }
    if ((o.honourRange && !range.empty()) || o.partialFrom >= 0) {
      const size_t total = o.rangeTotal >= 0 ? static_cast<size_t>(o.rangeTotal) : body_.size();
      head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
             std::to_string(body_.size() - 1) + "/" + std::to_string(total) + "\r\n";
    } else {
      head = "HTTP/1.1 200 OK\r\n";
    }
    if (o.noLength && head.rfind("HTTP/1.1 200", 0) == 0) {
      head += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
      if (SendAll(c, head.data(), head.size())) {
        do {
          for (size_t at = 0; at < body_.size() && !stopping_; at += o.chunk) {
            if (!SendAll(c, body_.data() + at, std::min(o.chunk, body_.size() - at))) {
              o.endless = false;
              break;
            }
          }
        } while (o.endless && !stopping_);
      }
      ::shutdown(c, SHUT_RDWR);
      ::close(c);
      return;
    }
    head += "Content-Length: " + std::to_string(body_.size() - from) +
            "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    if (SendAll(c, head.data(), head.size())) {
      size_t sent = 0;
      for (size_t at = from; at < body_.size() && !stopping_;) {
        size_t n = std::min(o.chunk, body_.size() - at);
        if (o.dropAfter && sent + n > o.dropAfter) n = o.dropAfter - sent;
        if (n == 0 || !SendAll(c, body_.data() + at, n)) break;
        at += n;
        sent += n;
        if (o.dropAfter && sent >= o.dropAfter) break;
        if (o.chunkDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(o.chunkDelayMs));
      }
    }
    ::shutdown(c, SHUT_RDWR);
    ::close(c);
  }

  std::string body_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  mutable std::mutex mu_;
  Options options_;
  std::vector<std::string> ranges_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};
