// Units of the QUIC connection core that need no peer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "quicconnection.h"
#include "quicconnectionmemory.h"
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

// Each entry point of the allocator table keeps its block on the list, and what the user never
// freed (as the library does with a frame it parked in its pool) goes when the memory does.
TEST(QuicConnectionUnits, ConnectionMemoryFreesWhatWasNeverFreed) {
  quic::ConnectionMemory memory;
  const ngtcp2_mem* m = memory.Get();
  auto* a = static_cast<char*>(m->malloc(100, m->user_data));
  auto* z = static_cast<unsigned char*>(m->calloc(8, 16, m->user_data));
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, z);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t));
  EXPECT_EQ(std::string(128, '\0'), std::string(reinterpret_cast<char*>(z), 128));
  memcpy(a, "kept across realloc", 20);
  a = static_cast<char*>(m->realloc(a, 64 * 1024, m->user_data));
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("kept across realloc", a);
  a[64 * 1024 - 1] = 1;  // the grown size is usable
  void* fresh = m->realloc(nullptr, 10, m->user_data);
  EXPECT_EQ(3u, memory.GetBlockCount());
  m->free(z, m->user_data);
  m->free(nullptr, m->user_data);
  EXPECT_EQ(2u, memory.GetBlockCount());
  (void)fresh;
  EXPECT_EQ(2u, memory.Reclaim()) << "the grown block and the fresh one";
  EXPECT_EQ(0u, memory.GetBlockCount());
  EXPECT_EQ(0u, memory.Reclaim());
  m->free(m->malloc(1, m->user_data), m->user_data);  // usable after a reclaim
  EXPECT_EQ(0u, memory.GetBlockCount());
  m->malloc(7, m->user_data);  // left for the destructor; the leak check sees it freed
}

// The library's connection takes every block from the memory it was created with.
TEST(QuicConnectionUnits, LibraryConnectionAllocatesThroughItsMemory) {
  quic::ConnectionMemory memory;
  ngtcp2_callbacks cb{};
  cb.client_initial = ngtcp2_crypto_client_initial_cb;
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  cb.rand = [](uint8_t* aDst, size_t aLen, const ngtcp2_rand_ctx*) { quic::RandomBytes(aDst, aLen); };
  cb.get_new_connection_id = [](ngtcp2_conn*, ngtcp2_cid* aCid, uint8_t* aToken, size_t aLen, void*) {
    aCid->datalen = aLen;
    quic::RandomBytes(aCid->data, aLen);
    quic::RandomBytes(aToken, NGTCP2_STATELESS_RESET_TOKENLEN);
    return 0;
  };
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = quic::NowNs();
  settings.cc_algo = NGTCP2_CC_ALGO_BBR;
  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  ngtcp2_cid scid, dcid;
  scid.datalen = dcid.datalen = 8;
  quic::RandomBytes(scid.data, 8);
  quic::RandomBytes(dcid.data, 8);
  CRtInetAddr local("127.0.0.1", 40000), remote("127.0.0.1", 40001);
  ngtcp2_path path{};
  path.local.addr = const_cast<sockaddr*>(local.GetPtr());
  path.local.addrlen = local.GetSize();
  path.remote.addr = const_cast<sockaddr*>(remote.GetPtr());
  path.remote.addrlen = remote.GetSize();
  ngtcp2_conn* conn = nullptr;
  ASSERT_EQ(0, ngtcp2_conn_client_new(&conn, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings,
                                      &params, memory.Get(), nullptr));
  EXPECT_GT(memory.GetBlockCount(), 1u) << "the connection and its congestion control at least";
  ngtcp2_conn_del(conn);
  EXPECT_EQ(0u, memory.GetBlockCount());
}

}  // namespace
