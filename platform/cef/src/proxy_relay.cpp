#include "proxy_relay.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

namespace cefsi::relay {

namespace {

constexpr int kIoTimeoutMs = 30000;
constexpr int kConnectTimeoutMs = 15000;

std::mutex g_relays_m;
std::map<int, ProxyRelay*>& Relays() {
  static auto* m = new std::map<int, ProxyRelay*>();
  return *m;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads what is there (waiting up to the time-out); 0 at the end or on error.
ssize_t ReadSome(int fd, void* buffer, size_t size) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do r = poll(&p, 1, kIoTimeoutMs);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return 0;
  ssize_t n;
  do n = recv(fd, buffer, size, 0);
  while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : n;
}

int ConnectTo(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    int r = connect(fd, a->ai_addr, a->ai_addrlen);
    if (r < 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      r = poll(&p, 1, kConnectTimeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0
              ? 0
              : -1;
    }
    if (r < 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(list);
  if (fd >= 0) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

// The SOCKS5 greeting (no authentication) and CONNECT; false when the proxy refuses.
bool Socks5Connect(int fd, const std::string& host, int port) {
  const uint8_t hello[] = {5, 1, 0};
  uint8_t choice[2];
  std::vector<uint8_t> request;
  if (!WriteAll(fd, hello, sizeof hello)) return false;
  size_t got = 0;
  while (got < 2) {
    ssize_t n = ReadSome(fd, choice + got, 2 - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  if (choice[0] != 5 || choice[1] != 0) return false;
  if (!BuildSocks5Connect(host, port, &request) || !WriteAll(fd, request.data(), request.size())) return false;
  // Read exactly the reply: nothing of the tunnel after it may be taken here.
  std::vector<uint8_t> reply;
  while (true) {
    int code = 0;
    size_t size = 0;
    Parse p = ParseSocks5Reply(reply.data(), reply.size(), &code, &size);
    if (p == Parse::kBad) return false;
    if (p == Parse::kDone) return code == 0;
    uint8_t byte;
    if (ReadSome(fd, &byte, 1) != 1) return false;
    reply.push_back(byte);
  }
}

// Copies both ways until either side ends.
void Pipe(int a, int b) {
  std::vector<char> buffer(64 * 1024);
  pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (true) {
    int r = poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!p[i].revents) continue;
      ssize_t n = recv(p[i].fd, buffer.data(), buffer.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || !WriteAll(p[1 - i].fd, buffer.data(), static_cast<size_t>(n))) return;
    }
  }
}

// The browser takes a proxy's answer to a plain request for the page: a route that cannot be
// reached ends the connection without one instead (a reset), as a dead proxy would.
void Drop(int fd) {
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

void Refuse(int fd, const char* status) {
  std::string answer = std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  WriteAll(fd, answer.data(), answer.size());
}

}  // namespace

ProxyRelay::~ProxyRelay() {
  {
    std::lock_guard<std::mutex> lock(g_relays_m);
    Relays().erase(port_);
  }
  std::unique_lock<std::mutex> lock(m_);
  stopping_ = true;
  if (listen_fd_ >= 0) shutdown(listen_fd_, SHUT_RDWR);
  for (int fd : open_) shutdown(fd, SHUT_RDWR);
  lock.unlock();
  if (accept_.joinable()) accept_.join();
  lock.lock();
  cv_.wait(lock, [this] { return serving_ == 0; });
  if (listen_fd_ >= 0) close(listen_fd_);
}

bool ProxyRelay::Start(const Rules& rules) {
  rules_ = rules;
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd_, 128) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  port_ = ntohs(a.sin_port);
  {
    std::lock_guard<std::mutex> lock(g_relays_m);
    Relays()[port_] = this;
  }
  accept_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void ProxyRelay::SetRules(const Rules& rules) {
  std::lock_guard<std::mutex> lock(m_);
  rules_ = rules;
  // Connections on the old route end; the browser opens new ones for its next requests.
  for (int fd : open_) shutdown(fd, SHUT_RDWR);
}

Rules ProxyRelay::rules() {
  std::lock_guard<std::mutex> lock(m_);
  return rules_;
}

bool ProxyRelay::UpstreamOf(int relay_port, const std::string& scheme, std::string* host, int* port) {
  std::lock_guard<std::mutex> lock(g_relays_m);
  auto it = Relays().find(relay_port);
  if (it == Relays().end()) return false;
  const Server s = it->second->rules().For(scheme);
  if (s.kind != Server::kHttp) return false;
  *host = s.host;
  *port = s.port;
  return true;
}

bool ProxyRelay::Track(int fd) {
  std::lock_guard<std::mutex> lock(m_);
  if (stopping_) return false;
  open_.insert(fd);
  return true;
}

void ProxyRelay::Untrack(int fd) {
  std::lock_guard<std::mutex> lock(m_);
  open_.erase(fd);
}

void ProxyRelay::AcceptLoop() {
  while (true) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::unique_lock<std::mutex> lock(m_);
    if (stopping_) {
      close(fd);
      return;
    }
    ++serving_;
    open_.insert(fd);
    lock.unlock();
    std::thread([this, fd] {
      Serve(fd);
      std::lock_guard<std::mutex> done(m_);
      open_.erase(fd);
      close(fd);
      if (--serving_ == 0) cv_.notify_all();
    }).detach();
  }
}

void ProxyRelay::Serve(int client) {
  int one = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string buffer;
  RequestHead head;
  size_t head_size = 0;
  while (true) {
    Parse p = ParseRequestHead(buffer.data(), buffer.size(), &head, &head_size);
    if (p == Parse::kBad) return Refuse(client, "400 Bad Request");
    if (p == Parse::kDone) break;
    char chunk[8192];
    ssize_t n = ReadSome(client, chunk, sizeof chunk);
    if (n <= 0) return;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  const Server server = rules().For(head.scheme);
  auto fail = [&] { head.connect ? Refuse(client, "502 Bad Gateway") : Drop(client); };
  if (server.kind == Server::kDirect && !IsLoopbackName(head.host)) return fail();
  const bool direct = server.kind == Server::kDirect;
  int upstream = direct ? ConnectTo(head.host, head.port) : ConnectTo(server.host, server.port);
  if (upstream < 0) return fail();
  if (!Track(upstream)) {
    close(upstream);
    return;
  }
  bool ok = true;
  if (server.kind == Server::kHttp) {
    // The upstream proxy speaks the same language: the head as it should see it, then the rest.
    ok = WriteAll(upstream, head.proxy_head.data(), head.proxy_head.size()) &&
         WriteAll(upstream, buffer.data() + head_size, buffer.size() - head_size);
  } else {
    if (server.kind == Server::kSocks5 && !Socks5Connect(upstream, head.host, head.port)) {
      fail();
      ok = false;
    } else if (head.connect) {
      static const char kEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";
      ok = WriteAll(client, kEstablished, sizeof kEstablished - 1) &&
           WriteAll(upstream, buffer.data() + head_size, buffer.size() - head_size);
    } else {
      ok = WriteAll(upstream, head.origin_head.data(), head.origin_head.size()) &&
           WriteAll(upstream, buffer.data() + head_size, buffer.size() - head_size);
    }
  }
  if (ok) Pipe(client, upstream);
  Untrack(upstream);
  close(upstream);
}

}  // namespace cefsi::relay
