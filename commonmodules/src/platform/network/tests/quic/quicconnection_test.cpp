// Units of the QUIC connection core that need no peer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "quicconnection.h"
#include "rtconnectionmanager.h"

namespace {

TEST(QuicConnectionUnits, NewConnectionIdsAreEightBytesWithResetTokens) {
  CRtNetworkOptions options;
  quic::QuicClientTransport conn(nullptr, &options);
  ngtcp2_cid cid;
  uint8_t token[NGTCP2_STATELESS_RESET_TOKENLEN];
  EXPECT_EQ(NGTCP2_ERR_CALLBACK_FAILURE,
            quic::QuicTransportBase::OnGetNewConnectionId(nullptr, &cid, token, 16, &conn));
  ASSERT_EQ(0, quic::QuicTransportBase::OnGetNewConnectionId(nullptr, &cid, token, 8, &conn));
  EXPECT_EQ(8u, cid.datalen);
  uint8_t expected[NGTCP2_STATELESS_RESET_TOKENLEN];
  ASSERT_EQ(0, ngtcp2_crypto_generate_stateless_reset_token(expected, options.m_quicStaticSecret, 32, &cid));
  EXPECT_EQ(0, memcmp(expected, token, sizeof token)) << "the token comes from the static secret";
}

std::string SecretOf(const CRtNetworkOptions& aOptions) {
  return std::string(reinterpret_cast<const char*>(aOptions.m_quicStaticSecret), 32);
}

// Run only as a child of the test below: prints this process's derived secret.
TEST(QuicConnectionUnits, DISABLED_PrintSecret) {
  CRtNetworkOptions options;
  ASSERT_EQ(RT_OK, quic::EnsureStaticSecret(&options));
  printf("secret=");
  for (uint8_t b : options.m_quicStaticSecret) printf("%02x", b);
  printf("\n");
}

// The secret a fresh process derives.
std::string SecretOfAnotherProcess() {
  char exe[4096];
  ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (len <= 0) return "";
  exe[len] = 0;
  std::string cmd = std::string(exe) +
                    " --gtest_also_run_disabled_tests --gtest_filter=*DISABLED_PrintSecret 2>/dev/null";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return "";
  char line[512];
  std::string secret;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "secret=", 7) == 0) secret = std::string(line + 7, 64);
  pclose(f);
  return secret;
}

std::string Hex(const std::string& aBytes) {
  std::string s;
  char b[3];
  for (unsigned char c : aBytes) {
    snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

TEST(QuicConnectionUnits, StaticSecretIsKeptWhenGivenAndOtherwiseRandomPerProcess) {
  CRtNetworkOptions given;
  given.m_bQuicStaticSecretGiven = true;
  memset(given.m_quicStaticSecret, 0x5a, 32);
  ASSERT_EQ(RT_OK, quic::EnsureStaticSecret(&given));
  EXPECT_EQ(std::string(32, '\x5a'), SecretOf(given));

  CRtNetworkOptions a, b;
  ASSERT_EQ(RT_OK, quic::EnsureStaticSecret(&a));
  ASSERT_EQ(RT_OK, quic::EnsureStaticSecret(&b));
  EXPECT_NE(std::string(32, '\0'), SecretOf(a));
  EXPECT_EQ(SecretOf(a), SecretOf(b)) << "one secret per process";
  std::string first = SecretOfAnotherProcess(), second = SecretOfAnotherProcess();
  ASSERT_EQ(64u, first.size());
  ASSERT_EQ(64u, second.size());
  EXPECT_NE(first, second);
  EXPECT_NE(Hex(SecretOf(a)), first);
}

TEST(QuicConnectionUnits, AlpnWireListOffersTheFiveNamesInOrder) {
  std::string wire = quic::TLSSession::AlpnWireList();
  EXPECT_EQ(37u, wire.size());
  EXPECT_EQ(std::string("\x07orvo-29\x07orvo-30\x07orvo-31\x07orvo-32\x04orvo"), wire);
}

TEST(QuicConnectionUnits, TlsContextFailuresGive30002) {
  quic::TLSClientContext missingCa;
  EXPECT_EQ(30002u, missingCa.Initialize("", "", "/nonexistent/ca.pem"));
  quic::TLSClientContext missingKey;
  EXPECT_EQ(30002u, missingKey.Initialize("/nonexistent/key.pem", "/nonexistent/chain.pem", ""));
  quic::TLSClientContext plain;
  EXPECT_EQ(RT_OK, plain.Initialize("", "", ""));
}

}  // namespace
