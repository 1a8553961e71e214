// The key of a UDP peer on an endpoint: the peer's address and port with the endpoint's local
// address and port, and its two hashes (the final mix of lookup3). A value type.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "rtinetaddr.h"

class CRtPairInetAddr {
 public:
  CRtPairInetAddr(const sockaddr* aPeer, const CRtInetAddr& aLocal);
  CRtPairInetAddr(const CRtInetAddr& aPeer, const CRtInetAddr& aLocal);

  bool operator==(const CRtPairInetAddr& aRight) const;
  uint32_t HashV4() const;
  uint32_t HashV6() const;
  uint32_t Hash() const { return m_bIPv6 ? HashV6() : HashV4(); }

  struct Hasher {
    size_t operator()(const CRtPairInetAddr& aKey) const { return aKey.Hash(); }
  };

  // Any fixed value serves: it only spreads IPv6 keys over the buckets.
  static const uint32_t kHashSeed = 0x5bd1e995;

  uint8_t m_bIPv6 = 0;
  uint16_t m_wPeerPort = 0;   // network order
  uint16_t m_wLocalPort = 0;  // network order
  uint8_t m_peerAddr[16] = {};
  uint8_t m_localAddr[16] = {};

 private:
  void Init(const sockaddr* aPeer, const sockaddr* aLocal);
};

// The final mix of lookup3 on a, b, c; the result is c.
uint32_t RtHashFinalMix(uint32_t a, uint32_t b, uint32_t c);
// A 32-bit word of four bytes in little-endian order.
uint32_t RtReadWordLe(const uint8_t* aBytes);
