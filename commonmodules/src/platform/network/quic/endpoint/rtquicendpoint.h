#ifndef RT_QUIC_ENDPOINT_H
#define RT_QUIC_ENDPOINT_H

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <cstddef>
#include <cstdint>

class CRtSocketDgram;
class CRtInetAddr;

// A connection id as raw bytes.
struct RtQuicCid {
  size_t len = 0;
  uint8_t data[NGTCP2_MAX_CIDLEN] = {};
};

// The four small fields an encoded 8-byte connection id carries.
struct RtQuicCidFields {
  uint8_t first = 0;    // 2 bits
  uint8_t second = 0;   // 8 bits
  uint16_t third = 0;   // 10 bits
  uint16_t fourth = 0;  // 14 bits
};

// Replies without connection state (the server side of QUIC), and the tokens and connection-id
// helpers that go with them. Replies return 0 once built (a send failure is only logged), -1 when
// they could not be built.
class CRtQuicEndpoint {
 public:
  static constexpr size_t kTokenSaltLen = 16;
  static constexpr uint8_t kRetryTokenMagic = 0xB6;
  static constexpr uint8_t kAddressTokenMagic = 0x36;
  static constexpr uint64_t kRetryTokenLifetimeNs = 10ull * 1000000000ull;

  static int SendVersionNegotiation(CRtSocketDgram& aSocket, uint32_t aClientVersion,
                                    const uint8_t* aDcid, size_t aDcidLen, const uint8_t* aScid,
                                    size_t aScidLen, const CRtInetAddr& aPeer);
  static int SendRetryToken(CRtSocketDgram& aSocket, const ngtcp2_pkt_hd& aInitial,
                            const CRtInetAddr& aPeer, const ngtcp2_crypto_aead& aAead,
                            const ngtcp2_crypto_md& aMd, const uint8_t aSecret[32]);
  static int SendStatelessConnectionClose(CRtSocketDgram& aSocket, const ngtcp2_cid& aDcid,
                                          const ngtcp2_cid& aScid, uint32_t aVersion,
                                          const CRtInetAddr& aPeer);
  static int SendStatelessConnectionClose(CRtSocketDgram& aSocket, const ngtcp2_pkt_hd& aInitial,
                                          const CRtInetAddr& aPeer);
  static int SendStatelessReset(CRtSocketDgram& aSocket, const uint8_t aSecret[32],
                                const ngtcp2_cid& aCid, const CRtInetAddr& aPeer);

  // aToken must hold 61 bytes.
  static int MakeRetryToken(uint8_t* aToken, size_t* aTokenLen, const CRtInetAddr& aPeer,
                            const ngtcp2_cid& aRetryScid, const ngtcp2_pkt_hd& aInitial,
                            const ngtcp2_crypto_aead& aAead, const ngtcp2_crypto_md& aMd,
                            const uint8_t aSecret[32]);
  // The token is the Initial's; its destination id is the retry source id.
  static int CheckRetryToken(ngtcp2_cid* aOriginalDcid, const ngtcp2_pkt_hd& aInitial,
                             const CRtInetAddr& aPeer, const ngtcp2_crypto_aead& aAead,
                             const ngtcp2_crypto_md& aMd, const uint8_t aSecret[32]);
  // aToken must hold 41 bytes.
  static int MakeAddressToken(uint8_t* aToken, size_t* aTokenLen, const CRtInetAddr& aPeer,
                              const ngtcp2_crypto_aead& aAead, const ngtcp2_crypto_md& aMd,
                              const uint8_t aSecret[32]);

  static uint32_t GreaseVersion(const CRtInetAddr& aPeer, uint32_t aClientVersion);

  static void RandomCid(ngtcp2_cid* aCid);
  static void RandomCid(RtQuicCid* aCid);
  static RtQuicCid CidFromBytes(const uint8_t* aData, size_t aLen);
  static void CopyCid(RtQuicCid* aDst, const RtQuicCid& aSrc) { *aDst = aSrc; }
  static void EncodeCid(RtQuicCid* aCid, const RtQuicCidFields& aFields);
  static int DecodeCid(const RtQuicCid& aCid, RtQuicCidFields* aFields);
  static uint32_t HashCid(const RtQuicCid& aCid);
  static bool CidEqual(const RtQuicCid& aLeft, const RtQuicCid& aRight);
  static bool CidNotEqual(const RtQuicCid& aLeft, const RtQuicCid& aRight) {
    return !CidEqual(aLeft, aRight);
  }
};

#endif  // RT_QUIC_ENDPOINT_H
