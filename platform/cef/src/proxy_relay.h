// The proxy relay of a browser context: the browser program reaches the network only through it
// (an HTTP proxy on 127.0.0.1), and it goes direct or through the HTTP or SOCKS5 proxy that the
// context's "proxy" preference names. A change of route closes the connections of the old one, so
// the next request takes the new route.
#pragma once

#include "cefrelay/relay_parse.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace cefsi::relay {

class ProxyRelay {
 public:
  ProxyRelay() = default;
  ~ProxyRelay();
  ProxyRelay(const ProxyRelay&) = delete;
  ProxyRelay& operator=(const ProxyRelay&) = delete;

  // Listens on 127.0.0.1 (a free port); false when it cannot.
  bool Start(const Rules& rules);
  int port() const { return port_; }
  void SetRules(const Rules& rules);
  Rules rules();

  // The upstream HTTP proxy that a challenge arriving through the relay on `relay_port` for a
  // request of `scheme` comes from; false when that relay goes direct or through SOCKS5.
  static bool UpstreamOf(int relay_port, const std::string& scheme, std::string* host, int* port);

 private:
  void AcceptLoop();
  void Serve(int client);
  bool Track(int fd);
  void Untrack(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::thread accept_;
  std::mutex m_;
  std::condition_variable cv_;
  Rules rules_;
  std::set<int> open_;  // sockets of live connections (both sides)
  int serving_ = 0;
  bool stopping_ = false;
};

}  // namespace cefsi::relay
