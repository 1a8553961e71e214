// Stateless replies, tokens and connection-id helpers; replies are read back with ngtcp2's decoders.
#include "rtquicendpoint.h"

#include <gnutls/gnutls.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <win32/clock.h>

#include <chrono>
#include <cstring>
#include <set>
#include <vector>

#include "rtinetaddr.h"
#include "rtsocket.h"

namespace {

ngtcp2_crypto_aead Aead() {
  ngtcp2_crypto_aead a;
  a.native_handle = reinterpret_cast<void*>(intptr_t(GNUTLS_CIPHER_AES_128_GCM));
  a.max_overhead = 16;
  return a;
}

ngtcp2_crypto_md Md() {
  ngtcp2_crypto_md m;
  ngtcp2_crypto_md_init(&m, reinterpret_cast<void*>(intptr_t(GNUTLS_DIG_SHA256)));
  return m;
}

const uint8_t kSecret[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                             17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

CRtInetAddr Addr(const char* aIp, uint16_t aPort) {
  CRtInetAddr a(aIp, aPort);
  return a;
}

ngtcp2_cid Cid(uint8_t aFill, size_t aLen = 8) {
  ngtcp2_cid c;
  std::vector<uint8_t> b(aLen, aFill);
  ngtcp2_cid_init(&c, b.data(), aLen);
  return c;
}

// A client Initial header as the server would have decoded it.
ngtcp2_pkt_hd Initial(const ngtcp2_cid& aDcid, const ngtcp2_cid& aScid) {
  ngtcp2_pkt_hd hd{};
  hd.dcid = aDcid;
  hd.scid = aScid;
  hd.version = NGTCP2_PROTO_VER_V1;
  hd.type = NGTCP2_PKT_INITIAL;
  return hd;
}

TEST(QuicStatelessTest, GreasingVersionFollowsThePatternAndThePeer) {
  std::set<uint32_t> seen;
  for (const char* ip : {"127.0.0.1", "127.0.0.2", "10.1.2.3"})
    for (uint16_t port : {1000, 1001}) {
      uint32_t v = CRtQuicEndpoint::GreaseVersion(Addr(ip, port), NGTCP2_PROTO_VER_V1);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(0x0Au, (v >> (8 * i)) & 0x0F) << std::hex << v;
      seen.insert(v);
    }
  EXPECT_GT(seen.size(), 4u) << "different peers get different versions";
  EXPECT_EQ(CRtQuicEndpoint::GreaseVersion(Addr("127.0.0.1", 1000), 1),
            CRtQuicEndpoint::GreaseVersion(Addr("127.0.0.1", 1000), 1));
}

TEST(QuicStatelessTest, RetryTokenLivesTenSecondsForItsPeerOnly) {
  qev::win32::clock::ManualScope manual;
  ngtcp2_cid odcid = Cid(0x11, 12), retryScid = Cid(0x22), clientScid = Cid(0x33);
  CRtInetAddr peer = Addr("127.0.0.1", 4433);
  uint8_t token[64];
  size_t len = 0;
  ngtcp2_pkt_hd first = Initial(odcid, clientScid);
  ASSERT_EQ(0, CRtQuicEndpoint::MakeRetryToken(token, &len, peer, retryScid, first, Aead(), Md(), kSecret));
  EXPECT_EQ(1u + 8 + 12 + 16 + 16, len);
  EXPECT_EQ(0xB6, token[0]);

  ngtcp2_pkt_hd second = Initial(retryScid, clientScid);
  second.token.base = token;
  second.token.len = len;
  qev::win32::clock::advanceMs(9000);
  ngtcp2_cid got{};
  ASSERT_EQ(0, CRtQuicEndpoint::CheckRetryToken(&got, second, peer, Aead(), Md(), kSecret));
  EXPECT_TRUE(ngtcp2_cid_eq(&odcid, &got));
  EXPECT_EQ(-1, CRtQuicEndpoint::CheckRetryToken(&got, second, Addr("127.0.0.2", 4433), Aead(), Md(), kSecret));
  uint8_t otherSecret[32] = {};
  EXPECT_EQ(-1, CRtQuicEndpoint::CheckRetryToken(&got, second, peer, Aead(), Md(), otherSecret));
  qev::win32::clock::advanceMs(2000);
  EXPECT_EQ(-1, CRtQuicEndpoint::CheckRetryToken(&got, second, peer, Aead(), Md(), kSecret)) << "11 s old";
}

TEST(QuicStatelessTest, TokensOfImpossibleLengthsAreRefused) {
  for (size_t len : {0u, 16u, 62u}) {
    std::vector<uint8_t> token(len + 1, 0xB6);
    ngtcp2_pkt_hd hd = Initial(Cid(1), Cid(2));
    hd.token.base = token.data();
    hd.token.len = len;
    ngtcp2_cid got{};
    EXPECT_EQ(-1, CRtQuicEndpoint::CheckRetryToken(&got, hd, Addr("127.0.0.1", 1), Aead(), Md(), kSecret)) << len;
  }
}

TEST(QuicStatelessTest, AddressTokens) {
  uint8_t token[64];
  size_t len = 0;
  ASSERT_EQ(0, CRtQuicEndpoint::MakeAddressToken(token, &len, Addr("127.0.0.1", 1), Aead(), Md(), kSecret));
  EXPECT_EQ(41u, len);
  EXPECT_EQ(0x36, token[0]);
  CRtInetAddr v6(AF_INET6);
  v6.SetIpAddr("::1");
  EXPECT_EQ(0, CRtQuicEndpoint::MakeAddressToken(token, &len, v6, Aead(), Md(), kSecret));
  CRtInetAddr none(AF_UNIX);
  EXPECT_EQ(-1, CRtQuicEndpoint::MakeAddressToken(token, &len, none, Aead(), Md(), kSecret));
}

TEST(QuicStatelessTest, ConnectionIdFieldsHashAndEquality) {
  const RtQuicCidFields cases[] = {{3, 255, 1023, 16383}, {0, 0, 0, 192}, {1, 17, 512, 8191}};
  for (const auto& f : cases) {
    RtQuicCid cid;
    CRtQuicEndpoint::EncodeCid(&cid, f);
    EXPECT_EQ(8u, cid.len);
    RtQuicCidFields back;
    EXPECT_EQ(0, CRtQuicEndpoint::DecodeCid(cid, &back));
    EXPECT_EQ(f.first, back.first);
    EXPECT_EQ(f.second, back.second);
    EXPECT_EQ(f.third, back.third);
    EXPECT_EQ(f.fourth, back.fourth);
  }
  const uint8_t bytes[] = {1, 2, 3};
  RtQuicCid a = CRtQuicEndpoint::CidFromBytes(bytes, 3), b;
  CRtQuicEndpoint::CopyCid(&b, a);
  EXPECT_TRUE(CRtQuicEndpoint::CidEqual(a, b));
  EXPECT_EQ((1u * 131 + 2) * 131 + 3, CRtQuicEndpoint::HashCid(a));
  b.len = 2;
  EXPECT_TRUE(CRtQuicEndpoint::CidNotEqual(a, b));
  RtQuicCid big = CRtQuicEndpoint::CidFromBytes(bytes, 3);
  big.len = 20;
  memset(big.data, 0xFF, 20);
  EXPECT_EQ(CRtQuicEndpoint::HashCid(big) & 0x80000000u, 0u);
}

// Replies go to a second loopback socket and are decoded there.
class QuicReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRtInetAddr lo(AF_INET);
    lo.SetIpAddr("127.0.0.1");
    ASSERT_EQ(0, m_send.Open(lo));
    ASSERT_EQ(0, m_recv.Open(lo));
    m_peer = CRtInetAddr(AF_INET);
    ASSERT_EQ(0, m_recv.GetLocalAddr(m_peer));
    timeval tv{5, 0};
    m_recv.SetOption(SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  std::vector<uint8_t> Receive() {
    std::vector<uint8_t> buf(2048);
    ssize_t n = ::recv(int(m_recv.GetHandle()), buf.data(), buf.size(), 0);
    buf.resize(n > 0 ? size_t(n) : 0);
    return buf;
  }
  CRtSocketDgram m_send, m_recv;
  CRtInetAddr m_peer;
};

TEST_F(QuicReplyTest, VersionNegotiationListsTheGreaseAndSupportedVersions) {
  const uint8_t dcid[] = {9, 9, 9, 9}, scid[] = {7, 7, 7, 7, 7, 7, 7, 7};
  ASSERT_EQ(0, CRtQuicEndpoint::SendVersionNegotiation(m_send, 0x1A2A3A4A, dcid, 4, scid, 8, m_peer));
  std::vector<uint8_t> p = Receive();
  ngtcp2_pkt_hd hd;
  ngtcp2_ssize hdLen = ngtcp2_pkt_decode_hd_long(&hd, p.data(), p.size());
  ASSERT_GT(hdLen, 0);
  EXPECT_EQ(NGTCP2_PKT_VERSION_NEGOTIATION, hd.type);
  EXPECT_EQ(4u, hd.dcid.datalen);
  ASSERT_EQ(size_t(hdLen) + 24, p.size());
  std::vector<uint32_t> versions;
  for (size_t i = size_t(hdLen); i + 4 <= p.size(); i += 4)
    versions.push_back(uint32_t(p[i]) << 24 | uint32_t(p[i + 1]) << 16 | uint32_t(p[i + 2]) << 8 | p[i + 3]);
  EXPECT_EQ((std::vector<uint32_t>{CRtQuicEndpoint::GreaseVersion(m_peer, 0x1A2A3A4A), 1, 0xFF00001D,
                                   0xFF00001E, 0xFF00001F, 0xFF000020}),
            versions);
}

TEST_F(QuicReplyTest, RetryCarriesATokenThatChecksOut) {
  ngtcp2_cid odcid = Cid(0x44, 8), clientScid = Cid(0x55);
  ngtcp2_pkt_hd first = Initial(odcid, clientScid);
  ASSERT_EQ(0, CRtQuicEndpoint::SendRetryToken(m_send, first, m_peer, Aead(), Md(), kSecret));
  std::vector<uint8_t> p = Receive();
  ngtcp2_pkt_hd hd;
  ngtcp2_ssize hdLen = ngtcp2_pkt_decode_hd_long(&hd, p.data(), p.size());
  ASSERT_GT(hdLen, 0);
  EXPECT_EQ(NGTCP2_PKT_RETRY, hd.type);
  EXPECT_TRUE(ngtcp2_cid_eq(&hd.dcid, &clientScid));
  // The token lies between the header and the 16-byte integrity tag.
  ngtcp2_pkt_hd second = Initial(hd.scid, clientScid);
  second.token.base = p.data() + hdLen;
  second.token.len = p.size() - size_t(hdLen) - 16;
  ngtcp2_cid got{};
  ASSERT_EQ(0, CRtQuicEndpoint::CheckRetryToken(&got, second, m_peer, Aead(), Md(), kSecret));
  EXPECT_TRUE(ngtcp2_cid_eq(&odcid, &got));
}

TEST_F(QuicReplyTest, StatelessCloseAndReset) {
  ngtcp2_pkt_hd initial = Initial(Cid(0x66), Cid(0x77));
  ASSERT_EQ(0, CRtQuicEndpoint::SendStatelessConnectionClose(m_send, initial, m_peer));
  std::vector<uint8_t> p = Receive();
  ngtcp2_pkt_hd hd;
  ASSERT_GT(ngtcp2_pkt_decode_hd_long(&hd, p.data(), p.size()), 0);
  EXPECT_EQ(NGTCP2_PKT_INITIAL, hd.type);
  EXPECT_TRUE(ngtcp2_cid_eq(&hd.dcid, &initial.scid));

  ngtcp2_cid cid = Cid(0x88);
  ASSERT_EQ(0, CRtQuicEndpoint::SendStatelessReset(m_send, kSecret, cid, m_peer));
  p = Receive();
  ASSERT_EQ(21u, p.size());
  EXPECT_EQ(0x40, p[0] & 0xC0) << "a short header";
  uint8_t expected[NGTCP2_STATELESS_RESET_TOKENLEN];
  ASSERT_EQ(0, ngtcp2_crypto_generate_stateless_reset_token(expected, kSecret, 32, &cid));
  EXPECT_EQ(0, memcmp(expected, p.data() + p.size() - 16, 16));
}

}  // namespace
