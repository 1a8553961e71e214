// A QUIC test server for the client transport's tests: one connection at a time on loopback, an
// echo of the transport's 6-byte message framing (decoded here with code of its own, so the wire
// format is checked independently of the client) and a line protocol on standard input that
// changes its behaviour mid-connection and reports what it saw. It exits when standard input
// closes.
//
//   quic_test_server --gen-certs DIR
//       writes ca.pem, server.pem, server.key (quic.test, 127.0.0.1, ::1, signed by ca.pem) and
//       other-ca.pem, other.pem, other.key (same names, signed by an unrelated CA), then exits.
//   quic_test_server --cert F --key F [--addr 127.0.0.1|::1] [--alpn a,b] [--retry]
//                    [--stateless-close] [--idle-ms N] [--window N] [--bbr]
//       prints "port N" once bound, then answers commands (see Command below); --bbr sends with
//       BBR congestion control instead of the library's default (CUBIC), which crawls under loss.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <netinet/in.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quicconnectionmemory.h"
#include "rtinetaddr.h"
#include "rtquicendpoint.h"
#include "rtsocket.h"

namespace {

constexpr size_t kMaxPdu = 16u * 1024 * 1024;
constexpr size_t kPacket = 1200;

uint64_t Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * NGTCP2_SECONDS + uint64_t(ts.tv_nsec);
}

void Rand(uint8_t* aDst, size_t aLen) { gnutls_rnd(GNUTLS_RND_RANDOM, aDst, aLen); }

// Retry tokens of this server: AES-128-GCM keys derived with SHA-256.
ngtcp2_crypto_aead TokenAead() {
  ngtcp2_crypto_aead a;
  a.native_handle = reinterpret_cast<void*>(intptr_t(GNUTLS_CIPHER_AES_128_GCM));
  a.max_overhead = 16;
  return a;
}

ngtcp2_crypto_md TokenMd() {
  ngtcp2_crypto_md m;
  ngtcp2_crypto_md_init(&m, reinterpret_cast<void*>(intptr_t(GNUTLS_DIG_SHA256)));
  return m;
}

CRtInetAddr ToAddr(const sockaddr_storage& aFrom) {
  CRtInetAddr a;
  a.SetSockAddr(reinterpret_cast<const sockaddr*>(&aFrom));
  return a;
}

void Say(const std::string& aLine) {
  fprintf(stdout, "%s\n", aLine.c_str());
  fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// Certificates made with GnuTLS's X.509 functions.

bool WriteFile(const std::string& aPath, const gnutls_datum_t& aData) {
  FILE* f = fopen(aPath.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(aData.data, 1, aData.size, f) == aData.size;
  return fclose(f) == 0 && ok;
}

struct KeyCert {
  gnutls_x509_privkey_t key = nullptr;
  gnutls_x509_crt_t crt = nullptr;
  ~KeyCert() {
    if (crt) gnutls_x509_crt_deinit(crt);
    if (key) gnutls_x509_privkey_deinit(key);
  }
};

bool MakeCert(KeyCert& aOut, const char* aCn, bool aCa, KeyCert* aIssuer, unsigned aSerial) {
  if (gnutls_x509_privkey_init(&aOut.key) < 0 ||
      gnutls_x509_privkey_generate(aOut.key, GNUTLS_PK_ECDSA,
                                   GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0) < 0 ||
      gnutls_x509_crt_init(&aOut.crt) < 0)
    return false;
  gnutls_x509_crt_t c = aOut.crt;
  unsigned char serial[4] = {0, 0, uint8_t(aSerial >> 8), uint8_t(aSerial)};
  time_t now = time(nullptr);
  gnutls_x509_crt_set_version(c, 3);
  gnutls_x509_crt_set_serial(c, serial, sizeof serial);
  gnutls_x509_crt_set_activation_time(c, now - 3600);
  gnutls_x509_crt_set_expiration_time(c, now + 7 * 24 * 3600);
  gnutls_x509_crt_set_dn_by_oid(c, GNUTLS_OID_X520_COMMON_NAME, 0, aCn, strlen(aCn));
  gnutls_x509_crt_set_key(c, aOut.key);
  gnutls_x509_crt_set_basic_constraints(c, aCa ? 1 : 0, -1);
  if (aCa) {
    gnutls_x509_crt_set_key_usage(c, GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN);
  } else {
    gnutls_x509_crt_set_key_usage(c, GNUTLS_KEY_DIGITAL_SIGNATURE);
    gnutls_x509_crt_set_key_purpose_oid(c, GNUTLS_KP_TLS_WWW_SERVER, 0);
    const char* dns = "quic.test";
    gnutls_x509_crt_set_subject_alt_name(c, GNUTLS_SAN_DNSNAME, dns, strlen(dns),
                                         GNUTLS_FSAN_APPEND);
    unsigned char v4[4] = {127, 0, 0, 1};
    gnutls_x509_crt_set_subject_alt_name(c, GNUTLS_SAN_IPADDRESS, v4, 4, GNUTLS_FSAN_APPEND);
    unsigned char v6[16] = {0};
    v6[15] = 1;
    gnutls_x509_crt_set_subject_alt_name(c, GNUTLS_SAN_IPADDRESS, v6, 16, GNUTLS_FSAN_APPEND);
  }
  KeyCert* issuer = aIssuer ? aIssuer : &aOut;
  return gnutls_x509_crt_sign2(c, issuer->crt, issuer->key, GNUTLS_DIG_SHA256, 0) >= 0;
}

bool ExportPair(const KeyCert& aKc, const std::string& aCertPath, const std::string& aKeyPath) {
  gnutls_datum_t d{};
  if (gnutls_x509_crt_export2(aKc.crt, GNUTLS_X509_FMT_PEM, &d) < 0) return false;
  bool ok = WriteFile(aCertPath, d);
  gnutls_free(d.data);
  if (!ok || aKeyPath.empty()) return ok;
  if (gnutls_x509_privkey_export2(aKc.key, GNUTLS_X509_FMT_PEM, &d) < 0) return false;
  ok = WriteFile(aKeyPath, d);
  gnutls_free(d.data);
  return ok;
}

int GenCerts(const std::string& aDir) {
  KeyCert ca, server, otherCa, other;
  if (!MakeCert(ca, "Qev Test CA", true, nullptr, 1) ||
      !MakeCert(server, "quic.test", false, &ca, 2) ||
      !MakeCert(otherCa, "Untrusted Test CA", true, nullptr, 3) ||
      !MakeCert(other, "quic.test", false, &otherCa, 4))
    return 1;
  bool ok = ExportPair(ca, aDir + "/ca.pem", "") &&
            ExportPair(server, aDir + "/server.pem", aDir + "/server.key") &&
            ExportPair(otherCa, aDir + "/other-ca.pem", "") &&
            ExportPair(other, aDir + "/other.pem", aDir + "/other.key");
  return ok ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// Server state.

struct SendStream {
  std::deque<std::string> chunks;  // stable storage until acknowledged
  uint64_t base = 0;                // absolute offset of chunks.front()
  uint64_t acked = 0;               // absolute offset acknowledged so far
  uint64_t written = 0;             // absolute offset handed to the library
  uint64_t total = 0;               // absolute end of the queued data
  bool blocked = false;
};

struct RecvStream {
  std::string pending;
  bool broken = false;  // a bad length was seen: nothing more is parsed
  uint64_t messages = 0, bytes = 0, badLength = 0;
  std::map<int, uint64_t> types;
  int64_t echoStream = -1;  // server stream that carries the echo of a client uni stream
};

struct Options {
  std::string cert, key, addr = "127.0.0.1";
  std::vector<std::string> alpn{"orvo"};
  bool retry = false, statelessClose = false, bbr = false;
  uint64_t idleMs = 30000, window = 5u * 1024 * 1024;
};

class Server {
 public:
  explicit Server(const Options& aOpt) : m_opt(aOpt) {}
  ~Server() {
    DropConnection();
    if (m_cred) gnutls_certificate_free_credentials(m_cred);
    m_sock.SetHandle(RT_INVALID_HANDLE);  // the descriptor is closed below
    if (m_fd >= 0) close(m_fd);
  }
  int Run();

 private:
  static ngtcp2_conn* GetConn(ngtcp2_crypto_conn_ref* aRef) {
    return static_cast<Server*>(aRef->user_data)->m_conn;
  }
  bool Setup();
  void OnDatagram(const uint8_t* aData, size_t aLen, const sockaddr_storage& aFrom,
                  socklen_t aFromLen);
  bool Accept(const uint8_t* aData, size_t aLen, const sockaddr_storage& aFrom,
              socklen_t aFromLen);
  void SendRaw(const uint8_t* aData, size_t aLen, const sockaddr* aTo, socklen_t aToLen);
  void Flush();
  void HandleExpiry();
  void DropConnection();
  void Command(const std::string& aLine);
  void Queue(int64_t aStream, std::string aBytes);
  void OnStreamData(int64_t aStream, const uint8_t* aData, size_t aLen);
  std::string MakePdu(int aType, size_t aBody, int64_t aDeclared = -1);
  int64_t EchoStreamFor(int64_t aClientStream);

  // library callbacks
  static int CbRecvStreamData(ngtcp2_conn*, uint32_t, int64_t aStream, uint64_t, const uint8_t* aData,
                              size_t aLen, void* aUser, void*) {
    static_cast<Server*>(aUser)->OnStreamData(aStream, aData, aLen);
    return 0;
  }
  static int CbAcked(ngtcp2_conn*, int64_t aStream, uint64_t, uint64_t aLen, void* aUser, void*) {
    auto* s = static_cast<Server*>(aUser);
    auto it = s->m_send.find(aStream);
    if (it == s->m_send.end()) return 0;
    SendStream& ss = it->second;
    ss.acked += aLen;
    while (!ss.chunks.empty() && ss.base + ss.chunks.front().size() <= ss.acked) {
      ss.base += ss.chunks.front().size();
      ss.chunks.pop_front();
    }
    return 0;
  }
  static int CbStreamOpen(ngtcp2_conn*, int64_t aStream, void* aUser) {
    static_cast<Server*>(aUser)->m_recv[aStream];
    return 0;
  }
  static int CbExtendMaxStreamData(ngtcp2_conn*, int64_t aStream, uint64_t, void* aUser, void*) {
    auto* s = static_cast<Server*>(aUser);
    auto it = s->m_send.find(aStream);
    if (it != s->m_send.end()) it->second.blocked = false;
    return 0;
  }
  static void CbRand(uint8_t* aDst, size_t aLen, const ngtcp2_rand_ctx*) { Rand(aDst, aLen); }
  static int CbNewCid(ngtcp2_conn*, ngtcp2_cid* aCid, uint8_t* aToken, size_t aLen, void* aUser) {
    auto* s = static_cast<Server*>(aUser);
    Rand(aCid->data, aLen);
    aCid->datalen = aLen;
    s->m_knownCids.insert(std::string(reinterpret_cast<char*>(aCid->data), aLen));
    return ngtcp2_crypto_generate_stateless_reset_token(aToken, s->m_secret, sizeof s->m_secret,
                                                        aCid) == 0
               ? 0
               : NGTCP2_ERR_CALLBACK_FAILURE;
  }
  static int CbHandshakeCompleted(ngtcp2_conn*, void* aUser) {
    static_cast<Server*>(aUser)->m_handshakes++;
    return 0;
  }

  Options m_opt;
  int m_fd = -1;
  CRtSocketDgram m_sock;  // the same descriptor, for the stateless replies
  sockaddr_storage m_local{};
  socklen_t m_localLen = 0;
  gnutls_certificate_credentials_t m_cred = nullptr;
  uint8_t m_secret[32];

  quic::ConnectionMemory m_memory;  // frees what the library leaves behind
  ngtcp2_conn* m_conn = nullptr;
  gnutls_session_t m_session = nullptr;
  ngtcp2_crypto_conn_ref m_ref{&Server::GetConn, this};
  sockaddr_storage m_peer{};
  socklen_t m_peerLen = 0;
  std::set<std::string> m_knownCids;     // our source ids, for the stateless reset
  std::set<std::string> m_forgottenCids;
  bool m_draining = false;
  std::string m_closeSeen = "none";

  std::map<int64_t, SendStream> m_send;
  std::map<int64_t, RecvStream> m_recv;

  // behaviour switches
  bool m_silent = false, m_noEcho = false, m_stalled = false;
  uint64_t m_unCredited = 0;
  std::map<int64_t, uint64_t> m_unCreditedStream;
  unsigned m_dropEvery = 0, m_rxCount = 0, m_txCount = 0;
  unsigned m_retries = 0, m_handshakes = 0, m_statelessCloses = 0, m_resets = 0;
};

bool Server::Setup() {
  Rand(m_secret, sizeof m_secret);
  if (gnutls_certificate_allocate_credentials(&m_cred) < 0 ||
      gnutls_certificate_set_x509_key_file(m_cred, m_opt.cert.c_str(), m_opt.key.c_str(),
                                           GNUTLS_X509_FMT_PEM) < 0) {
    fprintf(stderr, "cannot load %s / %s\n", m_opt.cert.c_str(), m_opt.key.c_str());
    return false;
  }
  bool v6 = m_opt.addr.find(':') != std::string::npos;
  // Loopback only: this program is for tests on the local machine.
  if (m_opt.addr != "::1" && m_opt.addr.rfind("127.", 0) != 0) {
    fprintf(stderr, "only 127.0.0.0/8 or ::1\n");
    return false;
  }
  m_fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  if (m_fd < 0) return false;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&m_local);
    a->sin6_family = AF_INET6;
    inet_pton(AF_INET6, m_opt.addr.c_str(), &a->sin6_addr);
    m_localLen = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&m_local);
    a->sin_family = AF_INET;
    if (inet_pton(AF_INET, m_opt.addr.c_str(), &a->sin_addr) != 1) return false;
    m_localLen = sizeof(sockaddr_in);
  }
  if (bind(m_fd, reinterpret_cast<sockaddr*>(&m_local), m_localLen) < 0) return false;
  m_sock.SetHandle(RT_HANDLE(m_fd));
  getsockname(m_fd, reinterpret_cast<sockaddr*>(&m_local), &m_localLen);
  int port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&m_local)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&m_local)->sin_port);
  Say("port " + std::to_string(port));
  return true;
}

void Server::SendRaw(const uint8_t* aData, size_t aLen, const sockaddr* aTo, socklen_t aToLen) {
  if (m_silent) return;
  ++m_txCount;
  if (m_dropEvery && m_txCount % m_dropEvery == 0) return;
  sendto(m_fd, aData, aLen, 0, aTo, aToLen);
}

void Server::DropConnection() {
  if (m_conn) ngtcp2_conn_del(m_conn);
  if (m_session) gnutls_deinit(m_session);
  m_conn = nullptr;
  m_memory.Reclaim();
  m_session = nullptr;
  m_send.clear();
  // What the connection carried stays readable through "stats" until the next one begins.
  m_draining = false;
  m_unCredited = 0;
  m_unCreditedStream.clear();
}

bool Server::Accept(const uint8_t* aData, size_t aLen, const sockaddr_storage& aFrom,
                    socklen_t aFromLen) {
  ngtcp2_pkt_hd hd;
  if (ngtcp2_accept(&hd, aData, aLen) != 0) return false;
  const sockaddr* from = reinterpret_cast<const sockaddr*>(&aFrom);
  if (m_opt.statelessClose) {
    if (CRtQuicEndpoint::SendStatelessConnectionClose(m_sock, hd, ToAddr(aFrom)) == 0)
      ++m_statelessCloses;
    return false;
  }
  ngtcp2_cid odcid{}, retryScid{};
  bool retried = false;
  if (m_opt.retry) {
    if (hd.token.len == 0) {
      if (CRtQuicEndpoint::SendRetryToken(m_sock, hd, ToAddr(aFrom), TokenAead(), TokenMd(),
                                          m_secret) == 0)
        ++m_retries;
      return false;
    }
    if (CRtQuicEndpoint::CheckRetryToken(&odcid, hd, ToAddr(aFrom), TokenAead(), TokenMd(),
                                         m_secret) != 0)
      return false;
    retryScid = hd.dcid;
    retried = true;
  }

  ngtcp2_callbacks cb{};
  cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.recv_stream_data = CbRecvStreamData;
  cb.acked_stream_data_offset = CbAcked;
  cb.stream_open = CbStreamOpen;
  cb.extend_max_stream_data = CbExtendMaxStreamData;
  cb.rand = CbRand;
  cb.get_new_connection_id = CbNewCid;
  cb.handshake_completed = CbHandshakeCompleted;

  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = Now();
  settings.max_tx_udp_payload_size = kPacket;
  settings.no_tx_udp_payload_size_shaping = 1;
  if (m_opt.bbr) settings.cc_algo = NGTCP2_CC_ALGO_BBR;
  if (retried) settings.token = hd.token;

  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  params.initial_max_stream_data_bidi_local = m_opt.window;
  params.initial_max_stream_data_bidi_remote = m_opt.window;
  params.initial_max_stream_data_uni = m_opt.window;
  params.initial_max_data = m_opt.window * 4;
  params.initial_max_streams_bidi = 100;
  params.initial_max_streams_uni = 100;
  params.max_idle_timeout = m_opt.idleMs * NGTCP2_MILLISECONDS;
  params.active_connection_id_limit = 7;
  params.original_dcid = retried ? odcid : hd.dcid;
  if (retried) {
    params.retry_scid = retryScid;
    params.retry_scid_present = 1;
  }
  ngtcp2_cid scid;
  scid.datalen = 8;
  Rand(scid.data, 8);
  m_knownCids.insert(std::string(reinterpret_cast<char*>(scid.data), 8));
  params.stateless_reset_token_present = 1;
  ngtcp2_crypto_generate_stateless_reset_token(params.stateless_reset_token, m_secret,
                                               sizeof m_secret, &scid);

  ngtcp2_path path{{reinterpret_cast<sockaddr*>(&m_local), m_localLen},
                   {const_cast<sockaddr*>(from), aFromLen},
                   nullptr};
  if (ngtcp2_conn_server_new(&m_conn, &hd.scid, &scid, &path, hd.version, &cb, &settings, &params,
                             m_memory.Get(), this) != 0)
    return false;

  if (gnutls_init(&m_session, GNUTLS_SERVER | GNUTLS_ENABLE_EARLY_DATA |
                                  GNUTLS_NO_AUTO_SEND_TICKET | GNUTLS_NO_END_OF_EARLY_DATA) < 0 ||
      gnutls_priority_set_direct(
          m_session,
          "NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:"
          "+GROUP-SECP384R1:+GROUP-SECP521R1:%DISABLE_TLS13_COMPAT_MODE",
          nullptr) < 0 ||
      ngtcp2_crypto_gnutls_configure_server_session(m_session) != 0 ||
      gnutls_credentials_set(m_session, GNUTLS_CRD_CERTIFICATE, m_cred) < 0) {
    DropConnection();
    return false;
  }
  std::vector<gnutls_datum_t> alpn;
  for (auto& a : m_opt.alpn)
    alpn.push_back({reinterpret_cast<unsigned char*>(const_cast<char*>(a.data())),
                    unsigned(a.size())});
  gnutls_alpn_set_protocols(m_session, alpn.data(), unsigned(alpn.size()), GNUTLS_ALPN_MANDATORY);
  gnutls_session_set_ptr(m_session, &m_ref);
  ngtcp2_conn_set_tls_native_handle(m_conn, m_session);
  memcpy(&m_peer, &aFrom, aFromLen);
  m_peerLen = aFromLen;
  m_closeSeen = "none";
  m_recv.clear();
  return true;
}

void Server::OnDatagram(const uint8_t* aData, size_t aLen, const sockaddr_storage& aFrom,
                        socklen_t aFromLen) {
  ++m_rxCount;
  if (m_dropEvery && m_rxCount % m_dropEvery == 0) return;
  if (m_silent) return;
  ngtcp2_version_cid vc;
  int rv = ngtcp2_pkt_decode_version_cid(&vc, aData, aLen, 8);
  if (rv != 0) return;
  std::string dcid(reinterpret_cast<const char*>(vc.dcid), vc.dcidlen);
  if (!m_conn) {
    if (m_forgottenCids.count(dcid) && !(aData[0] & 0x80)) {
      // A packet of a connection this server forgot: answer with a stateless reset.
      ngtcp2_cid cid;
      ngtcp2_cid_init(&cid, vc.dcid, vc.dcidlen);
      if (!m_silent && CRtQuicEndpoint::SendStatelessReset(m_sock, m_secret, cid, ToAddr(aFrom)) == 0)
        ++m_resets;
      return;
    }
    if (!(aData[0] & 0x80) || !Accept(aData, aLen, aFrom, aFromLen)) return;
  }
  if (m_draining) return;
  ngtcp2_path path{{reinterpret_cast<sockaddr*>(&m_local), m_localLen},
                   {reinterpret_cast<sockaddr*>(const_cast<sockaddr_storage*>(&aFrom)), aFromLen},
                   nullptr};
  ngtcp2_pkt_info pi{};
  rv = ngtcp2_conn_read_pkt(m_conn, &path, &pi, aData, aLen, Now());
  if (rv == NGTCP2_ERR_DRAINING) {
    ngtcp2_connection_close_error ccerr;
    ngtcp2_conn_get_connection_close_error(m_conn, &ccerr);
    m_closeSeen = std::string(ccerr.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION
                                  ? "app "
                                  : "transport ") +
                  std::to_string(ccerr.error_code);
    m_draining = true;
    return;
  }
  if (rv != 0) {
    // Handshake failures and protocol errors: close and forget.
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
    uint8_t buf[kPacket];
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_ssize n = ngtcp2_conn_write_connection_close(m_conn, &ps.path, &pi, buf, sizeof buf,
                                                        &ccerr, Now());
    if (n > 0) SendRaw(buf, size_t(n), reinterpret_cast<const sockaddr*>(&aFrom), aFromLen);
    Say("event conn-error " + std::to_string(rv));
    DropConnection();
    return;
  }
  memcpy(&m_peer, &aFrom, aFromLen);
  m_peerLen = aFromLen;
}

std::string Server::MakePdu(int aType, size_t aBody, int64_t aDeclared) {
  uint32_t len = aDeclared >= 0 ? uint32_t(aDeclared) : uint32_t(aBody + 6);
  std::string p(6 + aBody, '\0');
  p[0] = 0;
  p[1] = char(aType);
  for (int i = 0; i < 4; ++i) p[2 + i] = char((len >> (8 * i)) & 0xff);
  for (size_t i = 0; i < aBody; ++i) p[6 + i] = char(i % 251);
  return p;
}

void Server::Queue(int64_t aStream, std::string aBytes) {
  if (aBytes.empty()) return;
  SendStream& ss = m_send[aStream];
  ss.total += aBytes.size();
  ss.chunks.push_back(std::move(aBytes));
}

int64_t Server::EchoStreamFor(int64_t aClientStream) {
  if ((aClientStream & 0x2) == 0) return aClientStream;  // bidirectional: same stream
  RecvStream& rs = m_recv[aClientStream];
  if (rs.echoStream < 0 && m_conn) {
    int64_t id;
    if (ngtcp2_conn_open_uni_stream(m_conn, &id, nullptr) == 0) rs.echoStream = id;
  }
  return rs.echoStream;
}

void Server::OnStreamData(int64_t aStream, const uint8_t* aData, size_t aLen) {
  if (m_stalled) {
    m_unCredited += aLen;
    m_unCreditedStream[aStream] += aLen;
  } else {
    ngtcp2_conn_extend_max_stream_offset(m_conn, aStream, aLen);
    ngtcp2_conn_extend_max_offset(m_conn, aLen);
  }
  RecvStream& rs = m_recv[aStream];
  if (rs.broken) return;
  rs.pending.append(reinterpret_cast<const char*>(aData), aLen);
  size_t pos = 0;
  while (rs.pending.size() - pos >= 6) {
    const uint8_t* h = reinterpret_cast<const uint8_t*>(rs.pending.data() + pos);
    uint32_t len = uint32_t(h[2]) | uint32_t(h[3]) << 8 | uint32_t(h[4]) << 16 |
                   uint32_t(h[5]) << 24;
    if (len < 6 || len > kMaxPdu) {
      rs.broken = true;
      ++rs.badLength;
      break;
    }
    if (rs.pending.size() - pos < len) break;
    int type = h[1];
    rs.types[type]++;
    if (type == 2) {
      rs.messages++;
      rs.bytes += len - 6;
      if (!m_noEcho) {
        int64_t out = EchoStreamFor(aStream);
        if (out >= 0) Queue(out, rs.pending.substr(pos, len));
      }
    }
    pos += len;
  }
  rs.pending.erase(0, pos);
}

void Server::Flush() {
  if (!m_conn || m_draining || m_silent) return;
  uint8_t buf[kPacket];
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  for (;;) {
    int64_t sid = -1;
    ngtcp2_vec vec[16];
    size_t nvec = 0;
    SendStream* chosen = nullptr;
    for (auto& [id, ss] : m_send) {
      if (ss.blocked || ss.written >= ss.total) continue;
      uint64_t off = ss.base;
      for (auto& c : ss.chunks) {
        uint64_t end = off + c.size();
        if (end > ss.written && nvec < 16) {
          uint64_t skip = ss.written > off ? ss.written - off : 0;
          vec[nvec].base = reinterpret_cast<uint8_t*>(c.data()) + skip;
          vec[nvec].len = c.size() - skip;
          ++nvec;
        }
        off = end;
      }
      sid = id;
      chosen = &ss;
      break;
    }
    ngtcp2_ssize accepted = -1;
    ngtcp2_ssize n = ngtcp2_conn_writev_stream(m_conn, &ps.path, &pi, buf, sizeof buf, &accepted,
                                               NGTCP2_WRITE_STREAM_FLAG_MORE, sid, vec, nvec,
                                               Now());
    if (n < 0) {
      if (n == NGTCP2_ERR_WRITE_MORE) {
        if (chosen && accepted > 0) chosen->written += uint64_t(accepted);
        continue;
      }
      if ((n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR) && chosen) {
        chosen->blocked = true;
        continue;
      }
      break;
    }
    if (chosen && accepted > 0) chosen->written += uint64_t(accepted);
    if (n == 0) break;
    SendRaw(buf, size_t(n), ps.path.remote.addr, ps.path.remote.addrlen);
  }
}

void Server::HandleExpiry() {
  if (!m_conn) return;
  uint64_t now = Now();
  if (ngtcp2_conn_get_expiry(m_conn) > now) return;
  int rv = ngtcp2_conn_handle_expiry(m_conn, now);
  if (rv != 0 || m_draining) {
    // Idle time-out, or the end of draining: forget the connection silently.
    Say(std::string("event gone ") + (rv == NGTCP2_ERR_IDLE_CLOSE ? "idle" : std::to_string(rv)));
    DropConnection();
  }
}

void Server::Command(const std::string& aLine) {
  std::istringstream in(aLine);
  std::string cmd;
  in >> cmd;
  auto stream = [&]() {
    int64_t s = -1;
    in >> s;
    return s;
  };
  if (cmd == "msg") {  // msg STREAM BODYLEN [TYPE [DECLARED]]
    int64_t s = stream();
    size_t body = 0;
    int type = 2;
    int64_t declared = -1;
    in >> body;
    // Later fields are optional: a failed read would zero them.
    if (int t; in >> t) {
      type = t;
      if (int64_t d; in >> d) declared = d;
    }
    Queue(s, MakePdu(type, body, declared));
    Say("ok");
  } else if (cmd == "burst") {  // burst STREAM COUNT BODYLEN: many data PDUs at once
    int64_t s = stream();
    size_t count = 0, body = 0;
    in >> count >> body;
    std::string p = MakePdu(2, body);
    for (size_t i = 0; i < count; ++i) Queue(s, p);
    Say("ok");
  } else if (cmd == "raw") {  // raw STREAM HEX
    int64_t s = stream();
    std::string hex, bytes;
    in >> hex;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    Queue(s, bytes);
    Say("ok");
  } else if (cmd == "split") {  // split STREAM BODYLEN PIECE: one packet per piece
    int64_t s = stream();
    size_t body = 0, piece = 1;
    in >> body >> piece;
    std::string p = MakePdu(2, body);
    for (size_t i = 0; i < p.size(); i += piece) {
      Queue(s, p.substr(i, piece));
      Flush();
    }
    Say("ok");
  } else if (cmd == "reset") {  // reset STREAM CODE: what is queued goes out, then RESET_STREAM
    int64_t s = stream();
    uint64_t code = 0;
    in >> code;
    Flush();
    m_send.erase(s);
    int rv = m_conn ? ngtcp2_conn_shutdown_stream_write(m_conn, s, code) : -1;
    Flush();
    Say(rv == 0 ? "ok" : "error " + std::to_string(rv));
  } else if (cmd == "open") {  // open bidi|uni
    std::string kind;
    in >> kind;
    int64_t id = -1;
    int rv = !m_conn ? -1
             : kind == "bidi" ? ngtcp2_conn_open_bidi_stream(m_conn, &id, nullptr)
                              : ngtcp2_conn_open_uni_stream(m_conn, &id, nullptr);
    Say(rv == 0 ? "stream " + std::to_string(id) : "error " + std::to_string(rv));
  } else if (cmd == "stall") {
    m_stalled = true;
    Say("ok");
  } else if (cmd == "resume") {
    m_stalled = false;
    if (m_conn) {
      for (auto& [id, n] : m_unCreditedStream) ngtcp2_conn_extend_max_stream_offset(m_conn, id, n);
      ngtcp2_conn_extend_max_offset(m_conn, m_unCredited);
    }
    m_unCredited = 0;
    m_unCreditedStream.clear();
    Say("ok");
  } else if (cmd == "drop") {  // drop N: every N-th datagram each way, 0 = none
    in >> m_dropEvery;
    Say("ok");
  } else if (cmd == "noecho") {
    m_noEcho = true;
    Say("ok");
  } else if (cmd == "echo") {
    m_noEcho = false;
    Say("ok");
  } else if (cmd == "silent") {
    m_silent = true;
    Say("ok");
  } else if (cmd == "close") {  // close CODE: application CONNECTION_CLOSE
    uint64_t code = 0;
    in >> code;
    if (m_conn && !m_draining) {
      ngtcp2_connection_close_error ccerr;
      ngtcp2_connection_close_error_default(&ccerr);
      ngtcp2_connection_close_error_set_application_error(&ccerr, code, nullptr, 0);
      uint8_t buf[kPacket];
      ngtcp2_path_storage ps;
      ngtcp2_path_storage_zero(&ps);
      ngtcp2_pkt_info pi{};
      ngtcp2_ssize n = ngtcp2_conn_write_connection_close(m_conn, &ps.path, &pi, buf, sizeof buf,
                                                          &ccerr, Now());
      if (n > 0) SendRaw(buf, size_t(n), ps.path.remote.addr, ps.path.remote.addrlen);
      m_draining = true;
    }
    Say("ok");
  } else if (cmd == "forget") {  // drop the connection; its packets then get stateless resets
    m_forgottenCids.insert(m_knownCids.begin(), m_knownCids.end());
    m_knownCids.clear();
    DropConnection();
    Say("ok");
  } else if (cmd == "stats") {  // one line per stream, then "end"
    for (auto& [id, rs] : m_recv) {
      std::string t;
      for (auto& [ty, c] : rs.types) t += " type" + std::to_string(ty) + "=" + std::to_string(c);
      Say("stream " + std::to_string(id) + " messages=" + std::to_string(rs.messages) +
          " bytes=" + std::to_string(rs.bytes) + " bad=" + std::to_string(rs.badLength) + t);
    }
    Say("counters retries=" + std::to_string(m_retries) +
        " handshakes=" + std::to_string(m_handshakes) +
        " stateless_closes=" + std::to_string(m_statelessCloses) +
        " resets=" + std::to_string(m_resets));
    Say("end");
  } else if (cmd == "flow") {  // queued bytes not yet sent, sent not yet acknowledged, credit left
    uint64_t unsent = 0, unacked = 0;
    for (auto& [id, ss] : m_send) {
      unsent += ss.total - ss.written;
      unacked += ss.written - ss.acked;
    }
    Say("flow unsent=" + std::to_string(unsent) + " unacked=" + std::to_string(unacked) +
        " credit=" + std::to_string(m_conn ? ngtcp2_conn_get_max_data_left(m_conn) : 0));
  } else if (cmd == "addr") {  // the client's current address
    char host[INET6_ADDRSTRLEN] = "none";
    int port = 0;
    if (m_peerLen && m_peer.ss_family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&m_peer);
      inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
      port = ntohs(a->sin_port);
    } else if (m_peerLen) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&m_peer);
      inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
      port = ntohs(a->sin6_port);
    }
    Say(std::string("addr ") + host + " " + std::to_string(port));
  } else if (cmd == "closed") {  // the CONNECTION_CLOSE received from the client
    Say("closed " + m_closeSeen);
  } else if (cmd == "ping") {
    Say("pong");
  } else if (!cmd.empty()) {
    Say("error unknown command");
  }
}

int Server::Run() {
  if (!Setup()) return 1;
  std::string line;
  for (;;) {
    int timeoutMs = 100;
    if (m_conn) {
      uint64_t exp = ngtcp2_conn_get_expiry(m_conn), now = Now();
      if (exp <= now)
        timeoutMs = 0;
      else if ((exp - now) / NGTCP2_MILLISECONDS < 100)
        timeoutMs = int((exp - now) / NGTCP2_MILLISECONDS) + 1;
    }
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) return 1;
    if (fds[1].revents) {
      char buf[4096];
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) return 0;  // standard input closed: done
      line.append(buf, size_t(n));
      size_t nl;
      while ((nl = line.find('\n')) != std::string::npos) {
        Command(line.substr(0, nl));
        line.erase(0, nl + 1);
        Flush();
      }
    }
    for (int i = 0; i < 256; ++i) {
      uint8_t buf[65536];
      sockaddr_storage from{};
      socklen_t fromLen = sizeof from;
      ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n <= 0) break;
      OnDatagram(buf, size_t(n), from, fromLen);
    }
    HandleExpiry();
    Flush();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    return std::fputs("usage: quic_test_server --gen-certs DIR\n"
                      "       quic_test_server --cert F --key F [--addr 127.0.0.1|::1] [--alpn a,b]\n"
                      "                        [--retry] [--stateless-close] [--idle-ms N] [--window N] [--bbr]\n"
                      "  A QUIC echo server on loopback for the transport's tests; commands on\n"
                      "  standard input.\n",
                      stdout) < 0;
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--gen-certs") return GenCerts(next());
    if (a == "--cert") opt.cert = next();
    else if (a == "--key") opt.key = next();
    else if (a == "--addr") opt.addr = next();
    else if (a == "--retry") opt.retry = true;
    else if (a == "--stateless-close") opt.statelessClose = true;
    else if (a == "--idle-ms") opt.idleMs = std::stoull(next());
    else if (a == "--window") opt.window = std::stoull(next());
    else if (a == "--bbr") opt.bbr = true;
    else if (a == "--alpn") {
      opt.alpn.clear();
      std::string list = next();
      std::istringstream in(list);
      for (std::string s; std::getline(in, s, ',');) opt.alpn.push_back(s);
    } else {
      fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (gnutls_global_init() < 0) return 1;
  Server server(opt);
  int rc = server.Run();
  gnutls_global_deinit();
  return rc;
}
