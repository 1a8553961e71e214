#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>
#include <string>

#include "rtdnsmanager.h"
#include "rtinetaddr.h"
#include "rttesthelpers.h"

struct AddrCase {
  const char* text;
  RtResult result;
  const char* printed;  // null: not checked
  int family;
  uint16_t port;
};

class InetAddrParse : public ::testing::TestWithParam<AddrCase> {};

TEST_P(InetAddrParse, TextFormsAndTheirResults) {
  const AddrCase& c = GetParam();
  CRtInetAddr addr;
  RtResult rv = c.text[0] == '[' ? addr.SetV6(c.text) : addr.Set(c.text);
  EXPECT_EQ(rv, c.result) << c.text;
  if (c.printed) {
    EXPECT_EQ(addr.GetIpAndPortString(), c.printed);
    EXPECT_EQ(addr.GetFamily(), c.family);
    EXPECT_EQ(addr.GetPort(), c.port);
    EXPECT_TRUE(addr.IsResolved());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InetAddrParse,
    ::testing::Values(AddrCase{"1.2.3.4:80", RT_OK, "1.2.3.4:80", AF_INET, 80},
                      AddrCase{"[::1]:8080", RT_OK, "[::1]:8080", AF_INET6, 8080},
                      AddrCase{"[fe80::1:2]:443", RT_OK, "[fe80::1:2]:443", AF_INET6, 443},
                      AddrCase{"::1:8080", RT_ERROR_INVALID_ARG, nullptr, 0, 0},
                      AddrCase{"1.2.3.4:0", RT_ERROR_INVALID_ARG, nullptr, 0, 0},
                      AddrCase{"1.2.3.4", RT_ERROR_INVALID_ARG, nullptr, 0, 0},
                      // Out-of-range ports are refused, not cut to 16 bits (65616 would be 80).
                      AddrCase{"1.2.3.4:65616", RT_ERROR_INVALID_ARG, nullptr, 0, 0},
                      AddrCase{"1.2.3.4:65535", RT_OK, "1.2.3.4:65535", AF_INET, 65535},
                      AddrCase{"[::1]", RT_ERROR_INVALID_ARG, nullptr, 0, 0},
                      AddrCase{"[::1]:", RT_ERROR_INVALID_ARG, nullptr, 0, 0},
                      AddrCase{"[::1:80", RT_ERROR_INVALID_ARG, nullptr, 0, 0},
                      AddrCase{"[::1]:70000", RT_ERROR_INVALID_ARG, nullptr, 0, 0}),
    [](const ::testing::TestParamInfo<AddrCase>& aInfo) { return "case" + std::to_string(aInfo.index); });

TEST(InetAddr, HostPartLengthLimit) {
  std::string h255(255, 'a'), h256(256, 'a');
  CRtInetAddr a;
  EXPECT_NE(a.Set((h255 + ":80").c_str()), RT_ERROR_NOT_AVAILABLE);
  EXPECT_EQ(a.Set((h256 + ":80").c_str()), RT_ERROR_NOT_AVAILABLE);
  EXPECT_EQ(a.SetV6(("[" + h256 + "]:80").c_str()), RT_ERROR_NOT_AVAILABLE);
}

namespace {
// Answers 127.0.0.9 for any name.
int LoopbackResolver(const char*, const char*, const addrinfo*, addrinfo** aRes) {
  auto* sa = new sockaddr_in{};
  sa->sin_family = AF_INET;
  sa->sin_addr.s_addr = htonl(0x7F000009);
  auto* ai = new addrinfo{};
  ai->ai_family = AF_INET;
  ai->ai_addr = reinterpret_cast<sockaddr*>(sa);
  ai->ai_addrlen = sizeof(*sa);
  *aRes = ai;
  return 0;
}
void FreeLoopback(addrinfo* aRes) {
  delete reinterpret_cast<sockaddr_in*>(aRes->ai_addr);
  delete aRes;
}
}  // namespace

TEST(InetAddr, PendingHostResolvesThroughTheCache) {
  CRtDnsManager::SetResolver(&LoopbackResolver, &FreeLoopback);
  // A name of its own each time: the cache is the process's, and a name resolved once stays in it.
  static int s_runs = 0;
  const std::string host = "pending" + std::to_string(++s_runs) + ".host.test";
  CRtInetAddr addr(host.c_str(), 443);
  EXPECT_FALSE(addr.IsResolved());
  EXPECT_EQ(addr.GetPtr(), nullptr);
  EXPECT_EQ(addr.GetIpDisplayName(), host);
  EXPECT_TRUE(WaitUntil([&] { return addr.TryResolve() == RT_OK; }));
  EXPECT_TRUE(addr.IsResolved());
  EXPECT_EQ(addr.GetPort(), 443);
  EXPECT_EQ(addr.GetIpDisplayName(), "127.0.0.9");
  // The host text stays for the TLS peer check; a socket address or a numeric one has none.
  EXPECT_EQ(addr.GetHostName(), host);
  CRtInetAddr copy;
  copy.SetSockAddr(addr.GetPtr());
  EXPECT_EQ(copy.GetHostName(), "");
  EXPECT_EQ(CRtInetAddr("127.0.0.1", 80).GetHostName(), "");
  EXPECT_EQ(CRtInetAddr("pending.host.test:8443").GetHostName(), "pending.host.test");
  CRtDnsManager::SetResolver(nullptr, nullptr);
}

TEST(InetAddr, ComparisonIncludesPortAndScopeId) {
  CRtInetAddr a("1.2.3.4:80"), b("1.2.3.4:80"), c("1.2.3.4:81"), d("1.2.3.5:80");
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(a < c);
  EXPECT_TRUE(a < d);
  CRtInetAddr v1("[fe80::1]:80"), v2("[fe80::1]:80");
  EXPECT_TRUE(v1 == v2);
  reinterpret_cast<sockaddr_in6*>(v2.GetMutablePtr())->sin6_scope_id = 2;
  EXPECT_FALSE(v1 == v2);
  EXPECT_EQ(v1.GetSize(), 28u);
  EXPECT_EQ(a.GetSize(), 16u);
}

TEST(InetAddr, DottedQuadIsAShapeTest) {
  EXPECT_TRUE(CRtInetAddr::IsDottedQuad("1.2.3.4"));
  EXPECT_TRUE(CRtInetAddr::IsDottedQuad("1..2."));
  EXPECT_FALSE(CRtInetAddr::IsDottedQuad(""));
  EXPECT_FALSE(CRtInetAddr::IsDottedQuad("1.2.3.a"));
  EXPECT_FALSE(CRtInetAddr::IsDottedQuad("1.2.3"));
}

TEST(InetText, NtopAndPtonReferenceForms) {
  const std::pair<const char*, const char*> kNtop[] = {
      {"0:0:0:0:0:ffff:102:304", "::ffff:1.2.3.4"},
      {"1:0:0:1:0:0:0:1", "1:0:0:1::1"},
      {"1:0:0:1:0:0:1:1", "1::1:0:0:1:1"},
      {"0:0:0:0:0:0:0:1", "::1"},
  };
  for (const auto& c : kNtop) {
    unsigned char raw[16];
    ASSERT_EQ(RtInetPton(AF_INET6, c.first, raw), 1);
    char out[64];
    ASSERT_NE(RtInetNtop(AF_INET6, raw, out, sizeof(out)), nullptr);
    EXPECT_STREQ(out, c.second);
  }
  unsigned char raw[16];
  for (const char* bad : {"01.2.3.4", "1.2.3.256", "1.2.3", "1.2.3.4.5"})
    EXPECT_EQ(RtInetPton(AF_INET, bad, raw), 0) << bad;
  EXPECT_EQ(RtInetPton(AF_INET6, "1::2::3", raw), 0);
  EXPECT_EQ(RtInetPton(AF_INET6, "12345::1", raw), 0);
  EXPECT_EQ(RtInetPton(99, "1.2.3.4", raw), -1);
  EXPECT_EQ(errno, EAFNOSUPPORT);
  ASSERT_EQ(RtInetPton(AF_INET6, "1:2:3:4:5:6:7:8", raw), 1);
  char small[8];
  EXPECT_EQ(RtInetNtop(AF_INET6, raw, small, sizeof(small)), nullptr);
  EXPECT_EQ(errno, ENOSPC);
}
