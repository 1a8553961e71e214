#include "qev/bench/network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <thread>

#include "rtnetworkthreadmanager.h"
#include "rtthreadmanager.h"

namespace qev::bench {

void StartNetwork(uint16_t networkThreads) {
  RtTransportsStartUp();
  CRtThreadManager::SetNetworkThreadCount(networkThreads);
  CRtThreadManager::Instance();
  // The exit waits for each thread as long as a loaded machine needs: a thread the wait gives up
  // on is left running with what it uses, which the leak check at exit then reports.
  CRtThreadManager::s_dwJoinTimeoutMs = 10000;
}

RtResult RunOn(CRtThread* thread, std::function<void()> work) {
  return thread->GetEventQueue()->SendEvent(new NetworkEvent(std::move(work)));
}

std::vector<CRtThread*> NetworkThreads() {
  // The manager hands them out in the order of a hash map of thread ids, which changes from run
  // to run.
  std::list<CRtThread*> l;
  CRtThreadManager* manager = CRtThreadManager::Instance();
  manager->GetNetworkThreads(l);
  std::vector<CRtThread*> threads(l.begin(), l.end());
  CRtThread* first = manager->GetDefaultNetworkThread();
  std::sort(threads.begin(), threads.end(), [first](CRtThread* a, CRtThread* b) {
    if ((a == first) != (b == first)) return a == first;
    return a->GetThreadId() < b->GetThreadId();
  });
  return threads;
}

uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TcpPair::TcpPair() {
  int l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(s);
  ::bind(l, reinterpret_cast<sockaddr*>(&s), len);
  ::listen(l, 2);
  ::getsockname(l, reinterpret_cast<sockaddr*>(&s), &len);
  a = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(a, reinterpret_cast<sockaddr*>(&s), len);
  b = ::accept(l, nullptr, nullptr);
  ::close(l);
}

double Paired::Median() const {
  if (ratios.empty()) return 0;
  std::vector<double> sorted = ratios;
  std::sort(sorted.begin(), sorted.end());
  const size_t mid = sorted.size() / 2;
  return sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

Paired RunPaired(int rounds, const std::function<double()>& ours, const std::function<double()>& peer) {
  Paired p;
  for (int i = 0; i < rounds && p.ok; ++i) {
    double a = 0, b = 0;
    if (i % 2 == 0) {
      a = ours();
      b = a < 0 ? -1 : peer();
    } else {
      b = peer();
      a = b < 0 ? -1 : ours();
    }
    if (a <= 0 || b <= 0) {
      p.ok = false;
      break;
    }
    p.ours += a;
    p.peer += b;
    p.ratios.push_back(b / a);
  }
  return p;
}

Paired BulkBesideBareLoop(benchmark::State& state, BulkTransfer ours, const char* ours_rate, const char* peer_rate,
                          const char* ratio) {
  const std::vector<CRtThread*> nets = NetworkThreads();
  const uint64_t total = static_cast<uint64_t>(state.range(0));
  const int rounds = static_cast<int>(state.range(1));
  const uint32_t chunk = 64 * 1024;
  Paired paired;
  for (auto _ : state) {
    paired = RunPaired(
        rounds, [&] { return ours(nets, total, chunk); }, [&] { return BareSocketLoop(total, chunk); });
    if (!paired.ok) state.SkipWithError("a transfer did not complete");
  }
  if (!paired.ok) return paired;
  const double bytes = static_cast<double>(total) * static_cast<double>(paired.ratios.size());
  state.counters[ours_rate] = bytes / paired.ours;
  state.counters[peer_rate] = bytes / paired.peer;
  state.counters[ratio] = paired.Median();
  return paired;
}

namespace {
void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void BareSend(int fd, uint64_t total, uint32_t chunk) {
  int ep = ::epoll_create1(0);
  epoll_event ev{};
  ev.events = EPOLLOUT | EPOLLET;
  ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
  std::vector<char> buf(chunk, 'p');
  uint64_t sent = 0;
  size_t offset = 0;
  while (sent < total) {
    iovec v{buf.data() + offset, std::min<uint64_t>(buf.size() - offset, total - sent)};
    ssize_t n = ::writev(fd, &v, 1);
    if (n > 0) {
      sent += static_cast<uint64_t>(n);
      offset = (offset + static_cast<size_t>(n)) % buf.size();
      continue;
    }
    epoll_event out;
    ::epoll_wait(ep, &out, 1, 1000);
  }
  ::close(ep);
}

void BareReceive(int fd, uint64_t total) {
  int ep = ::epoll_create1(0);
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLET;
  ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
  std::vector<char> buf(128 * 1024);
  uint64_t got = 0;
  while (got < total) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) {
      got += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) break;
    epoll_event out;
    ::epoll_wait(ep, &out, 1, 1000);
  }
  ::close(ep);
}
}  // namespace

double BareSocketLoop(uint64_t total, uint32_t chunk) {
  TcpPair pair;
  SetNonBlocking(pair.a);
  SetNonBlocking(pair.b);
  auto t0 = Clock::now();
  std::thread rx(BareReceive, pair.b, total);
  BareSend(pair.a, total, chunk);
  rx.join();
  const double seconds = Seconds(t0, Clock::now());
  ::close(pair.a);
  ::close(pair.b);
  return seconds;
}

SharedPayload::SharedPayload(uint32_t size) : m_block(size, nullptr, 0, size) {
  std::memset(const_cast<char*>(m_block.GetTopLevelReadPtr()), 'q', size);
}

Pump::Pump(uint32_t chunk, uint64_t total, bool reliable, IRtTransport* transport)
    : m_trpt(transport), m_payload(chunk), m_total(total), m_reliable(reliable) {}

Pump::~Pump() {
  if (m_current) m_current->DestroyChained();
}

void Pump::Send() {
  while (m_sent < m_total) {
    if (!m_current) m_current = m_payload.Next();
    const uint32_t len = m_current->GetChainedLength();
    const RtResult rv = m_trpt->SendData(*m_current, 0, true, 0, m_reliable);
    if (rv == RT_ERROR_PARTIAL_DATA) return;
    if (rv != RT_OK) {
      failed = true;
      return;
    }
    m_current = nullptr;
    m_sent += len;
  }
}

}  // namespace qev::bench
