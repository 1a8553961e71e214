// A loopback UDP forwarder for tests: datagrams from one client to the relay's port go to a
// target port, and the target's answers back to the client, each way dropped, duplicated,
// reordered (held back behind the next one) or delayed by a few milliseconds with set chances
// drawn from a fixed seed, so a run's impairments repeat.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <random>
#include <string>
#include <thread>

class UdpRelay {
 public:
  struct Impairment {
    double drop = 0, duplicate = 0, reorder = 0, delay = 0;
  };

  UdpRelay(uint16_t aTargetPort, Impairment aImpairment, uint32_t aSeed = 1)
      : m_impairment(aImpairment), m_rng(aSeed) {
    m_front = Bound();
    m_back = Bound();
    sockaddr_in target = Loopback(aTargetPort);
    ::connect(m_back, reinterpret_cast<sockaddr*>(&target), sizeof(target));
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    ::getsockname(m_front, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Loop(); });
  }
  ~UdpRelay() {
    m_stop = true;
    m_thread.join();
    ::close(m_front);
    ::close(m_back);
  }
  uint16_t Port() const { return m_port; }
  uint64_t Dropped() const { return m_dropped.load(); }
  // Off, datagrams pass untouched (for a handshake that is not what a test looks at).
  void SetImpaired(bool aOn) { m_impaired = aOn; }
  uint64_t Forwarded() const { return m_forwarded.load(); }

 private:
  struct Held {
    std::string data;
    bool toTarget;
    std::chrono::steady_clock::time_point due;
  };
  static sockaddr_in Loopback(uint16_t aPort) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(aPort);
    return a;
  }
  static int Bound() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    int size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    return fd;
  }
  bool Chance(double aP) { return aP > 0 && std::uniform_real_distribution<double>(0, 1)(m_rng) < aP; }
  void Emit(const std::string& aData, bool aToTarget) {
    if (aToTarget) {
      ::send(m_back, aData.data(), aData.size(), 0);
    } else if (m_haveClient) {
      ::sendto(m_front, aData.data(), aData.size(), 0, reinterpret_cast<sockaddr*>(&m_client), sizeof(m_client));
    }
    ++m_forwarded;
  }
  void Forward(std::string aData, bool aToTarget) {
    if (!m_impaired) {
      Emit(aData, aToTarget);
      return;
    }
    if (Chance(m_impairment.drop)) {
      ++m_dropped;
      return;
    }
    int copies = Chance(m_impairment.duplicate) ? 2 : 1;
    auto now = std::chrono::steady_clock::now();
    for (int i = 0; i < copies; ++i) {
      if (Chance(m_impairment.reorder)) {
        // Held back until the next datagram of its direction has gone (or 5 ms pass).
        m_held.push_back({aData, aToTarget, now + std::chrono::milliseconds(5)});
        m_reorderPending = true;
      } else if (Chance(m_impairment.delay)) {
        m_held.push_back({aData, aToTarget, now + std::chrono::milliseconds(1 + m_rng() % 10)});
      } else {
        Emit(aData, aToTarget);
        if (m_reorderPending) Release(true);
      }
    }
  }
  // Sends the held datagrams that are due (all of the reordered ones when aReordered).
  void Release(bool aReordered) {
    auto now = std::chrono::steady_clock::now();
    for (auto it = m_held.begin(); it != m_held.end();) {
      if (it->due <= now || aReordered) {
        Emit(it->data, it->toTarget);
        it = m_held.erase(it);
      } else {
        ++it;
      }
    }
    m_reorderPending = false;
    for (auto& h : m_held) m_reorderPending = m_reorderPending || h.due - now <= std::chrono::milliseconds(5);
  }
  void Loop() {
    std::vector<char> buf(65536);
    while (!m_stop) {
      pollfd fds[2] = {{m_front, POLLIN, 0}, {m_back, POLLIN, 0}};
      ::poll(fds, 2, 1);
      if (fds[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        ssize_t n = ::recvfrom(m_front, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0) {
          m_client = from;
          m_haveClient = true;
          Forward(std::string(buf.data(), static_cast<size_t>(n)), true);
        }
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n = ::recv(m_back, buf.data(), buf.size(), 0);
        if (n >= 0) Forward(std::string(buf.data(), static_cast<size_t>(n)), false);
      }
      if (!m_held.empty()) Release(false);
    }
  }

  Impairment m_impairment;
  std::mt19937 m_rng;
  int m_front = -1, m_back = -1;
  uint16_t m_port = 0;
  sockaddr_in m_client{};
  bool m_haveClient = false;
  std::deque<Held> m_held;
  bool m_reorderPending = false;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_impaired{true};
  std::atomic<uint64_t> m_dropped{0}, m_forwarded{0};
  std::thread m_thread;
};
