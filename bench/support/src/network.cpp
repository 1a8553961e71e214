#include "qev/bench/network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <list>

#include "rtnetworkthreadmanager.h"
#include "rtthreadmanager.h"

namespace qev::bench {

void StartNetwork() {
  RtTransportsStartUp();
  CRtThreadManager::SetNetworkThreadCount(2);
  CRtThreadManager::Instance();
}

RtResult RunOn(CRtThread* thread, std::function<void()> work) {
  return thread->GetEventQueue()->SendEvent(new NetworkEvent(std::move(work)));
}

std::vector<CRtThread*> NetworkThreads() {
  std::list<CRtThread*> l;
  CRtThreadManager::Instance()->GetNetworkThreads(l);
  return std::vector<CRtThread*>(l.begin(), l.end());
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
