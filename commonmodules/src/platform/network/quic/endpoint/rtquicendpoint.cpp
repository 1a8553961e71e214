#include "rtquicendpoint.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>

#include "quicconnection.h"
#include "rtinetaddr.h"
#include "rtlog.h"
#include "rtsocket.h"
#include "rttimevalue.h"

namespace {
constexpr size_t kReplySize = 1200;
constexpr size_t kTagLen = 16;

uint64_t WallNs() {
  CRtTimeValue tv = CRtTimeValue::GetTimeOfDay();
  return uint64_t(tv.GetSec()) * 1000000000ull + uint64_t(tv.GetUsec()) * 1000ull;
}

// Key and nonce of one token from the static secret and the token's salt.
bool DeriveTokenKeys(uint8_t* aKey, size_t* aKeyLen, uint8_t* aIv, size_t* aIvLen,
                     const ngtcp2_crypto_aead& aAead, const ngtcp2_crypto_md& aMd,
                     const uint8_t aSecret[32], const uint8_t* aSalt) {
  uint8_t prk[64];
  size_t prkLen = ngtcp2_crypto_md_hashlen(&aMd);
  if (prkLen > sizeof prk ||
      ngtcp2_crypto_hkdf_extract(prk, &aMd, aSecret, 32, aSalt, CRtQuicEndpoint::kTokenSaltLen) != 0)
    return false;
  *aKeyLen = ngtcp2_crypto_aead_keylen(&aAead);
  *aIvLen = ngtcp2_crypto_packet_protection_ivlen(&aAead);
  static const uint8_t kKeyLabel[] = "quic key";
  static const uint8_t kIvLabel[] = "quic iv";
  return ngtcp2_crypto_hkdf_expand_label(aKey, *aKeyLen, &aMd, prk, prkLen, kKeyLabel,
                                         sizeof kKeyLabel - 1) == 0 &&
         ngtcp2_crypto_hkdf_expand_label(aIv, *aIvLen, &aMd, prk, prkLen, kIvLabel,
                                         sizeof kIvLabel - 1) == 0;
}

bool Seal(uint8_t* aOut, const uint8_t* aPlain, size_t aPlainLen, const uint8_t* aAd, size_t aAdLen,
          const ngtcp2_crypto_aead& aAead, const ngtcp2_crypto_md& aMd, const uint8_t aSecret[32],
          const uint8_t* aSalt) {
  uint8_t key[64], iv[64];
  size_t keyLen, ivLen;
  if (!DeriveTokenKeys(key, &keyLen, iv, &ivLen, aAead, aMd, aSecret, aSalt)) return false;
  ngtcp2_crypto_aead_ctx ctx;
  if (ngtcp2_crypto_aead_ctx_encrypt_init(&ctx, &aAead, key, ivLen) != 0) return false;
  bool ok = ngtcp2_crypto_encrypt(aOut, &aAead, &ctx, aPlain, aPlainLen, iv, ivLen, aAd, aAdLen) == 0;
  ngtcp2_crypto_aead_ctx_free(&ctx);
  return ok;
}

bool Open(uint8_t* aOut, const uint8_t* aCipher, size_t aCipherLen, const uint8_t* aAd,
          size_t aAdLen, const ngtcp2_crypto_aead& aAead, const ngtcp2_crypto_md& aMd,
          const uint8_t aSecret[32], const uint8_t* aSalt) {
  uint8_t key[64], iv[64];
  size_t keyLen, ivLen;
  if (!DeriveTokenKeys(key, &keyLen, iv, &ivLen, aAead, aMd, aSecret, aSalt)) return false;
  ngtcp2_crypto_aead_ctx ctx;
  if (ngtcp2_crypto_aead_ctx_decrypt_init(&ctx, &aAead, key, ivLen) != 0) return false;
  bool ok = ngtcp2_crypto_decrypt(aOut, &aAead, &ctx, aCipher, aCipherLen, iv, ivLen, aAd, aAdLen) == 0;
  ngtcp2_crypto_aead_ctx_free(&ctx);
  return ok;
}

void LogSendError(const char* aWhat, const CRtInetAddr& aPeer) {
  int err = errno;
  RT_ERROR_TRACE(aWhat << " SendMsg error: " << " addr=" << aPeer.GetIpAndPortString()
                       << " errno=" << err);
}
}  // namespace

uint32_t CRtQuicEndpoint::GreaseVersion(const CRtInetAddr& aPeer, uint32_t aClientVersion) {
  uint32_t h = 0x811C9DC5u;
  auto mix = [&h](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 0x01000193u;
    }
  };
  mix(reinterpret_cast<const uint8_t*>(aPeer.GetPtr()), aPeer.GetSize());
  uint32_t v = htonl(aClientVersion);
  mix(reinterpret_cast<const uint8_t*>(&v), sizeof v);
  return (h & 0xFAFAFAFAu) | 0x0A0A0A0Au;
}

int CRtQuicEndpoint::SendVersionNegotiation(CRtSocketDgram& aSocket, uint32_t aClientVersion,
                                            const uint8_t* aDcid, size_t aDcidLen,
                                            const uint8_t* aScid, size_t aScidLen,
                                            const CRtInetAddr& aPeer) {
  uint32_t versions[] = {GreaseVersion(aPeer, aClientVersion), NGTCP2_PROTO_VER_V1, 0xFF00001Du,
                         0xFF00001Eu, 0xFF00001Fu, 0xFF000020u};
  uint8_t buf[kReplySize] = {};
  uint8_t unused = 0;
  quic::RandomBytes(&unused, 1);
  ngtcp2_ssize n = ngtcp2_pkt_write_version_negotiation(buf, sizeof buf, unused, aDcid, aDcidLen,
                                                        aScid, aScidLen, versions, 6);
  if (n < 0) {
    RT_ERROR_TRACE("CRtQuicEndpoint::SendVersionNegotiation error: " << ngtcp2_strerror(int(n)));
    return -1;
  }
  if (aSocket.SendTo(reinterpret_cast<const char*>(buf), uint32_t(n), aPeer) < 0)
    LogSendError("CRtQuicEndpoint::SendVersionNegotiation", aPeer);
  return 0;
}

int CRtQuicEndpoint::MakeRetryToken(uint8_t* aToken, size_t* aTokenLen, const CRtInetAddr& aPeer,
                                    const ngtcp2_cid& aRetryScid, const ngtcp2_pkt_hd& aInitial,
                                    const ngtcp2_crypto_aead& aAead, const ngtcp2_crypto_md& aMd,
                                    const uint8_t aSecret[32]) {
  const ngtcp2_cid& odcid = aInitial.dcid;
  if (odcid.datalen > NGTCP2_MAX_CIDLEN) return -1;
  uint8_t plain[8 + NGTCP2_MAX_CIDLEN];
  uint64_t t = WallNs();
  memcpy(plain, &t, 8);
  memcpy(plain + 8, odcid.data, odcid.datalen);
  uint8_t ad[sizeof(sockaddr_in6) + NGTCP2_MAX_CIDLEN];
  size_t adLen = aPeer.GetSize();
  memcpy(ad, aPeer.GetPtr(), adLen);
  memcpy(ad + adLen, aRetryScid.data, aRetryScid.datalen);
  adLen += aRetryScid.datalen;
  size_t plainLen = 8 + odcid.datalen;
  uint8_t* salt = aToken + 1 + plainLen + kTagLen;
  quic::RandomBytes(salt, kTokenSaltLen);
  aToken[0] = kRetryTokenMagic;
  if (!Seal(aToken + 1, plain, plainLen, ad, adLen, aAead, aMd, aSecret, salt)) return -1;
  *aTokenLen = 1 + plainLen + kTagLen + kTokenSaltLen;
  return 0;
}

int CRtQuicEndpoint::CheckRetryToken(ngtcp2_cid* aOriginalDcid, const ngtcp2_pkt_hd& aInitial,
                                     const CRtInetAddr& aPeer, const ngtcp2_crypto_aead& aAead,
                                     const ngtcp2_crypto_md& aMd, const uint8_t aSecret[32]) {
  const uint8_t* token = aInitial.token.base;
  size_t len = aInitial.token.len;
  // 17 to 61 bytes: magic, time, tag and salt, with an id of at most 20 bytes.
  if (!token || len < 17 || len - 17 > 44 || token[0] != kRetryTokenMagic) return -1;
  const uint8_t* salt = token + len - kTokenSaltLen;
  size_t cipherLen = len - 1 - kTokenSaltLen;
  if (cipherLen < kTagLen + 8) return -1;
  uint8_t ad[sizeof(sockaddr_in6) + NGTCP2_MAX_CIDLEN];
  size_t adLen = aPeer.GetSize();
  memcpy(ad, aPeer.GetPtr(), adLen);
  memcpy(ad + adLen, aInitial.dcid.data, aInitial.dcid.datalen);
  adLen += aInitial.dcid.datalen;
  uint8_t plain[64];
  if (!Open(plain, token + 1, cipherLen, ad, adLen, aAead, aMd, aSecret, salt)) return -1;
  size_t plainLen = cipherLen - kTagLen;
  if (plainLen < 8 || plainLen - 8 > NGTCP2_MAX_CIDLEN) return -1;
  uint64_t issued;
  memcpy(&issued, plain, 8);
  if (issued + kRetryTokenLifetimeNs < WallNs()) return -1;
  ngtcp2_cid_init(aOriginalDcid, plain + 8, plainLen - 8);
  return 0;
}

int CRtQuicEndpoint::MakeAddressToken(uint8_t* aToken, size_t* aTokenLen, const CRtInetAddr& aPeer,
                                      const ngtcp2_crypto_aead& aAead, const ngtcp2_crypto_md& aMd,
                                      const uint8_t aSecret[32]) {
  const uint8_t* ip;
  size_t ipLen;
  if (aPeer.GetFamily() == AF_INET) {
    ip = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(aPeer.GetPtr())->sin_addr);
    ipLen = 4;
  } else if (aPeer.GetFamily() == AF_INET6) {
    ip = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(aPeer.GetPtr())->sin6_addr);
    ipLen = 16;
  } else {
    return -1;
  }
  uint64_t t = WallNs();
  uint8_t* salt = aToken + 1 + 8 + kTagLen;
  quic::RandomBytes(salt, kTokenSaltLen);
  aToken[0] = kAddressTokenMagic;
  if (!Seal(aToken + 1, reinterpret_cast<const uint8_t*>(&t), 8, ip, ipLen, aAead, aMd, aSecret, salt))
    return -1;
  *aTokenLen = 1 + 8 + kTagLen + kTokenSaltLen;
  return 0;
}

int CRtQuicEndpoint::SendRetryToken(CRtSocketDgram& aSocket, const ngtcp2_pkt_hd& aInitial,
                                    const CRtInetAddr& aPeer, const ngtcp2_crypto_aead& aAead,
                                    const ngtcp2_crypto_md& aMd, const uint8_t aSecret[32]) {
  ngtcp2_cid scid;
  RandomCid(&scid);
  uint8_t token[64];
  size_t tokenLen = 0;
  if (MakeRetryToken(token, &tokenLen, aPeer, scid, aInitial, aAead, aMd, aSecret) != 0) return -1;
  uint8_t buf[kReplySize] = {};
  ngtcp2_ssize n = ngtcp2_crypto_write_retry(buf, sizeof buf, aInitial.version, &aInitial.scid,
                                             &scid, &aInitial.dcid, token, tokenLen);
  if (n < 0) return -1;
  if (aSocket.SendTo(reinterpret_cast<const char*>(buf), uint32_t(n), aPeer) < 0)
    LogSendError("CRtQuicEndpoint::SendRetryToken", aPeer);
  return 0;
}

int CRtQuicEndpoint::SendStatelessConnectionClose(CRtSocketDgram& aSocket, const ngtcp2_cid& aDcid,
                                                  const ngtcp2_cid& aScid, uint32_t aVersion,
                                                  const CRtInetAddr& aPeer) {
  uint8_t buf[kReplySize] = {};
  ngtcp2_ssize n = ngtcp2_crypto_write_connection_close(buf, sizeof buf, aVersion, &aDcid, &aScid,
                                                        NGTCP2_INVALID_TOKEN, nullptr, 0);
  if (n < 0) {
    RT_ERROR_TRACE("CRtQuicEndpoint::SendStatelessConnectionClose, "
                   "ngtcp2_crypto_write_connection_close nwrite: " << n);
    return -1;
  }
  if (aSocket.SendTo(reinterpret_cast<const char*>(buf), uint32_t(n), aPeer) < 0)
    LogSendError("CRtQuicEndpoint::SendStatelessConnectionClose", aPeer);
  return 0;
}

int CRtQuicEndpoint::SendStatelessConnectionClose(CRtSocketDgram& aSocket,
                                                  const ngtcp2_pkt_hd& aInitial,
                                                  const CRtInetAddr& aPeer) {
  return SendStatelessConnectionClose(aSocket, aInitial.scid, aInitial.dcid, aInitial.version, aPeer);
}

int CRtQuicEndpoint::SendStatelessReset(CRtSocketDgram& aSocket, const uint8_t aSecret[32],
                                        const ngtcp2_cid& aCid, const CRtInetAddr& aPeer) {
  uint8_t token[NGTCP2_STATELESS_RESET_TOKENLEN];
  if (ngtcp2_crypto_generate_stateless_reset_token(token, aSecret, 32, &aCid) != 0) {
    RT_ERROR_TRACE("CRtQuicEndpoint::SendStatelessReset, ngtcp2_crypto_generate_stateless_reset_token error");
    return -1;
  }
  uint8_t rnd[5];
  quic::RandomBytes(rnd, sizeof rnd);
  uint8_t buf[kReplySize] = {};
  ngtcp2_ssize n = ngtcp2_pkt_write_stateless_reset(buf, sizeof buf, token, rnd, sizeof rnd);
  if (n < 0) {
    RT_ERROR_TRACE("CRtQuicEndpoint::SendStatelessReset, ngtcp2_pkt_write_stateless_reset nwrite: " << n);
    return -1;
  }
  if (aSocket.SendTo(reinterpret_cast<const char*>(buf), uint32_t(n), aPeer) < 0)
    LogSendError("CRtQuicEndpoint::SendStatelessReset", aPeer);
  return 0;
}

void CRtQuicEndpoint::RandomCid(ngtcp2_cid* aCid) {
  aCid->datalen = 8;
  quic::RandomBytes(aCid->data, 8);
}

void CRtQuicEndpoint::RandomCid(RtQuicCid* aCid) {
  aCid->len = 8;
  quic::RandomBytes(aCid->data, 8);
}

RtQuicCid CRtQuicEndpoint::CidFromBytes(const uint8_t* aData, size_t aLen) {
  RtQuicCid c;
  c.len = aLen > NGTCP2_MAX_CIDLEN ? NGTCP2_MAX_CIDLEN : aLen;
  if (aData) memcpy(c.data, aData, c.len);
  return c;
}

void CRtQuicEndpoint::EncodeCid(RtQuicCid* aCid, const RtQuicCidFields& aF) {
  RandomCid(aCid);
  uint8_t* d = aCid->data;
  d[0] = uint8_t((d[0] & 0x3F) | ((aF.first & 0x3) << 6));
  d[1] = aF.second;
  uint16_t third = aF.third & 0x3FF, fourth = aF.fourth & 0x3FFF;
  d[2] = uint8_t(third >> 2);
  d[3] = uint8_t(((third & 0x3) << 6) | (fourth >> 8));
  d[4] = uint8_t(fourth & 0xFF);
}

int CRtQuicEndpoint::DecodeCid(const RtQuicCid& aCid, RtQuicCidFields* aF) {
  const uint8_t* d = aCid.data;
  aF->first = uint8_t(d[0] >> 6);
  aF->second = d[1];
  aF->third = uint16_t((uint16_t(d[2]) << 2) | (d[3] >> 6));
  aF->fourth = uint16_t((uint16_t(d[3] & 0x3F) << 8) | d[4]);
  return 0;
}

uint32_t CRtQuicEndpoint::HashCid(const RtQuicCid& aCid) {
  uint32_t h = 0;
  for (size_t i = 0; i < aCid.len; ++i) h = h * 131u + aCid.data[i];
  return h & 0x7FFFFFFFu;
}

bool CRtQuicEndpoint::CidEqual(const RtQuicCid& aLeft, const RtQuicCid& aRight) {
  return aLeft.len == aRight.len && memcmp(aLeft.data, aRight.data, aLeft.len) == 0;
}
