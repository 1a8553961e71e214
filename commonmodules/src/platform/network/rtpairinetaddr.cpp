#include "rtpairinetaddr.h"

#include <netinet/in.h>

#include <cstring>

#include "rtlog.h"

namespace {
inline uint32_t Rot(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
const uint32_t kInit = 0x6628567F;
}  // namespace

uint32_t RtHashFinalMix(uint32_t a, uint32_t b, uint32_t c) {
  c ^= b; c -= Rot(b, 14);
  a ^= c; a -= Rot(c, 11);
  b ^= a; b -= Rot(a, 25);
  c ^= b; c -= Rot(b, 16);
  a ^= c; a -= Rot(c, 4);
  b ^= a; b -= Rot(a, 14);
  c ^= b; c -= Rot(b, 24);
  return c;
}

uint32_t RtReadWordLe(const uint8_t* aBytes) {
  return static_cast<uint32_t>(aBytes[0]) | (static_cast<uint32_t>(aBytes[1]) << 8) |
         (static_cast<uint32_t>(aBytes[2]) << 16) | (static_cast<uint32_t>(aBytes[3]) << 24);
}

CRtPairInetAddr::CRtPairInetAddr(const sockaddr* aPeer, const CRtInetAddr& aLocal) { Init(aPeer, aLocal.GetPtr()); }

CRtPairInetAddr::CRtPairInetAddr(const CRtInetAddr& aPeer, const CRtInetAddr& aLocal) {
  Init(aPeer.GetPtr(), aLocal.GetPtr());
}

void CRtPairInetAddr::Init(const sockaddr* aPeer, const sockaddr* aLocal) {
  if (aPeer) {
    m_bIPv6 = aPeer->sa_family == AF_INET ? 0 : 1;
    if (m_bIPv6) {
      auto* p = reinterpret_cast<const sockaddr_in6*>(aPeer);
      m_wPeerPort = p->sin6_port;
      std::memcpy(m_peerAddr, &p->sin6_addr, 16);
    } else {
      auto* p = reinterpret_cast<const sockaddr_in*>(aPeer);
      m_wPeerPort = p->sin_port;
      std::memcpy(m_peerAddr, &p->sin_addr, 4);
    }
  }
  if (aLocal) {
    if (aLocal->sa_family == AF_INET6) {
      auto* l = reinterpret_cast<const sockaddr_in6*>(aLocal);
      m_wLocalPort = l->sin6_port;
      std::memcpy(m_localAddr, &l->sin6_addr, 16);
    } else {
      auto* l = reinterpret_cast<const sockaddr_in*>(aLocal);
      m_wLocalPort = l->sin_port;
      std::memcpy(m_localAddr, &l->sin_addr, 4);
    }
  }
  if (!m_wPeerPort || !m_wLocalPort) RT_ASSERT_LOG_("m_wPeerPort && m_wLocalPort");
}

bool CRtPairInetAddr::operator==(const CRtPairInetAddr& aRight) const {
  if (m_wPeerPort != aRight.m_wPeerPort || m_wLocalPort != aRight.m_wLocalPort) return false;
  size_t n = m_bIPv6 ? 16 : 4;
  return std::memcmp(m_peerAddr, aRight.m_peerAddr, n) == 0 && std::memcmp(m_localAddr, aRight.m_localAddr, n) == 0;
}

uint32_t CRtPairInetAddr::HashV4() const {
  uint32_t ports = static_cast<uint32_t>(m_wLocalPort) * 65536u + m_wPeerPort;
  return RtHashFinalMix(RtReadWordLe(m_localAddr) + kInit, RtReadWordLe(m_peerAddr) + kInit, ports + kInit);
}

uint32_t CRtPairInetAddr::HashV6() const {
  uint32_t f = RtHashFinalMix((RtReadWordLe(m_peerAddr) ^ RtReadWordLe(m_peerAddr + 4)) + kInit,
                              RtReadWordLe(m_peerAddr + 8) + kInit, RtReadWordLe(m_peerAddr + 12) + kInit);
  uint32_t s = kHashSeed + 0xDEADBEFBu;
  uint32_t ports = static_cast<uint32_t>(m_wLocalPort) * 65536u + m_wPeerPort;
  return RtHashFinalMix(RtReadWordLe(m_localAddr + 12) + s, f + s, ports + s);
}
