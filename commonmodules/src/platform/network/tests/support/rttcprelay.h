// A loopback TCP forwarder for tests: each connection to it is forwarded to a target port, until
// the test cuts every forwarded pair (both sides closed), holds new connections (accepted and
// kept open, never forwarded) or drops them (accepted and closed at once).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class TcpRelay {
 public:
  explicit TcpRelay(uint16_t aTargetPort) : m_target(aTargetPort) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(m_listen, 16);
    socklen_t len = sizeof(a);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    ::pipe(m_wake);
    m_thread = std::thread([this] { Loop(); });
  }
  ~TcpRelay() {
    m_stop = true;
    Wake();
    m_thread.join();
    CloseAll();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
  }
  uint16_t Port() const { return m_port; }
  int Accepted() const { return m_accepted.load(); }
  void SetHold(bool aHold) { m_hold = aHold; }
  void SetDrop(bool aDrop) { m_drop = aDrop; }
  // Closes both sides of every forwarded or held connection; returns once done.
  void CutAll() {
    std::unique_lock<std::mutex> lock(m_mutex);
    uint64_t want = ++m_cutRequests;
    Wake();
    m_cv.wait(lock, [&] { return m_cutsDone >= want; });
  }

 private:
  struct Pair {
    int a;
    int b;  // -1 while held
  };
  void Wake() {
    char c = 1;
    (void)::write(m_wake[1], &c, 1);
  }
  void CloseAll() {
    for (auto& p : m_pairs) {
      ::shutdown(p.a, SHUT_RDWR);
      ::close(p.a);
      if (p.b >= 0) {
        ::shutdown(p.b, SHUT_RDWR);
        ::close(p.b);
      }
    }
    m_pairs.clear();
  }
  void Loop() {
    std::vector<char> buf(65536);
    while (!m_stop) {
      std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
      for (auto& p : m_pairs) {
        fds.push_back({p.a, POLLIN, 0});
        fds.push_back({p.b, static_cast<short>(p.b >= 0 ? POLLIN : 0), 0});
      }
      if (::poll(fds.data(), fds.size(), 1000) < 0) continue;
      if (fds[1].revents) {
        char c[64];
        (void)::read(m_wake[0], c, sizeof(c));
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cutsDone < m_cutRequests) {
          CloseAll();
          m_cutsDone = m_cutRequests;
          m_cv.notify_all();
          continue;
        }
      }
      if (fds[0].revents & POLLIN) {
        int a = ::accept(m_listen, nullptr, nullptr);
        if (a >= 0) {
          ++m_accepted;
          if (m_drop) {
            ::close(a);
            continue;
          }
          int b = -1;
          if (!m_hold) {
            b = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in t{};
            t.sin_family = AF_INET;
            t.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            t.sin_port = htons(m_target);
            if (::connect(b, reinterpret_cast<sockaddr*>(&t), sizeof(t)) != 0) {
              ::close(b);
              ::close(a);
              continue;
            }
          }
          m_pairs.push_back({a, b});
        }
        continue;  // the pair list changed
      }
      std::vector<size_t> dead;
      for (size_t i = 0; i < m_pairs.size(); ++i) {
        for (int side = 0; side < 2; ++side) {
          short ev = fds[2 + 2 * i + side].revents;
          if (!ev) continue;
          int from = side ? m_pairs[i].b : m_pairs[i].a;
          int to = side ? m_pairs[i].a : m_pairs[i].b;
          ssize_t n = ::read(from, buf.data(), buf.size());
          if (n <= 0 || to < 0) {
            if (n <= 0) dead.push_back(i);
            break;
          }
          for (ssize_t off = 0; off < n;) {
            ssize_t w = ::write(to, buf.data() + off, static_cast<size_t>(n - off));
            if (w <= 0) break;
            off += w;
          }
        }
      }
      // A side that closed closes its partner too.
      for (auto it = dead.rbegin(); it != dead.rend(); ++it) {
        Pair p = m_pairs[*it];
        ::close(p.a);
        if (p.b >= 0) ::close(p.b);
        m_pairs.erase(m_pairs.begin() + static_cast<long>(*it));
      }
    }
  }

  uint16_t m_target;
  uint16_t m_port = 0;
  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_hold{false};
  std::atomic<bool> m_drop{false};
  std::atomic<int> m_accepted{0};
  std::vector<Pair> m_pairs;  // relay thread only
  std::mutex m_mutex;
  std::condition_variable m_cv;
  uint64_t m_cutRequests = 0;
  uint64_t m_cutsDone = 0;
  std::thread m_thread;
};
