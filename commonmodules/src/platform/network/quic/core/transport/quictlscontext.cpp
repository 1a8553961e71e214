#include "quictlscontext.h"

#include <fcntl.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "quicerrors.h"
#include "rtlog.h"

namespace quic {

namespace {
// TLS 1.3 only, the four groups, and no middlebox compatibility mode.
const char kPriority[] =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1:"
    "+GROUP-SECP521R1:%DISABLE_TLS13_COMPAT_MODE";
const char* const kAlpn[] = {"orvo-29", "orvo-30", "orvo-31", "orvo-32", "orvo"};

std::string Hex(const unsigned char* aData, size_t aLen) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < aLen; ++i) {
    s.push_back(digits[aData[i] >> 4]);
    s.push_back(digits[aData[i] & 15]);
  }
  return s;
}
}  // namespace

TLSContextBase::~TLSContextBase() {
  if (m_priority) gnutls_priority_deinit(m_priority);
  if (m_cred) gnutls_certificate_free_credentials(m_cred);
}

int TLSContextBase::KeyLogCallback(gnutls_session_t aSession, const char* aLabel,
                                   const gnutls_datum_t* aSecret) {
  // The session's resumption-database pointer is free on a client: it carries the context.
  auto* ctx = static_cast<TLSContextBase*>(gnutls_db_get_ptr(aSession));
  if (!ctx || ctx->m_keyLogFile.empty()) return 0;
  gnutls_datum_t client{}, server{};
  gnutls_session_get_random(aSession, &client, &server);
  std::string line = std::string(aLabel) + " " + Hex(client.data, client.size) + " " +
                     Hex(aSecret->data, aSecret->size) + "\n";
  int fd = ::open(ctx->m_keyLogFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  ssize_t n = ::write(fd, line.data(), line.size());
  (void)n;
  ::close(fd);
  return 0;
}

RtResult TLSClientContext::Initialize(const std::string& aPrivateKeyFile,
                                      const std::string& aCertChainFile,
                                      const std::string& aCaFile) {
  if (gnutls_certificate_allocate_credentials(&m_cred) < 0) {
    RT_ERROR_TRACE("TLSClientContext::Initialize, credentials allocation failed");
    return QUIC_ERROR_TLS_CONTEXT;
  }
  gnutls_certificate_set_x509_system_trust(m_cred);
  if (!aCaFile.empty() &&
      gnutls_certificate_set_x509_trust_file(m_cred, aCaFile.c_str(), GNUTLS_X509_FMT_PEM) <= 0) {
    RT_ERROR_TRACE("TLSClientContext::Initialize, CA file not loaded: " << aCaFile);
    return QUIC_ERROR_TLS_CONTEXT;
  }
  if (gnutls_priority_init(&m_priority, kPriority, nullptr) < 0) {
    RT_ERROR_TRACE("TLSClientContext::Initialize, SSL_CTX_set1_curves_list failed");
    return QUIC_ERROR_TLS_CONTEXT;
  }
  if (!aPrivateKeyFile.empty() && !aCertChainFile.empty()) {
    int rv = gnutls_certificate_set_x509_key_file(m_cred, aCertChainFile.c_str(),
                                                  aPrivateKeyFile.c_str(), GNUTLS_X509_FMT_PEM);
    if (rv < 0) {
      RT_ERROR_TRACE("TLSClientContext::Initialize, SSL_CTX_use_PrivateKey_file failed: "
                     << gnutls_strerror(rv));
      return QUIC_ERROR_TLS_CONTEXT;
    }
  }
  return RT_OK;
}

TLSSession::~TLSSession() {
  if (m_session) gnutls_deinit(m_session);
}

std::string TLSSession::AlpnWireList() {
  std::string wire;
  for (const char* name : kAlpn) {
    wire.push_back(char(strlen(name)));
    wire += name;
  }
  return wire;
}

RtResult TLSSession::Setup(ngtcp2_crypto_conn_ref* aConnRef,
                           const std::shared_ptr<TLSContextBase>& aContext,
                           const std::string& aServerName, const std::string& aVerifyHost,
                           bool aServerSide) {
  m_context = aContext;
  if (!m_context || !m_context->GetCredentials() || !m_context->GetPriority() ||
      gnutls_init(&m_session, GNUTLS_CLIENT | GNUTLS_ENABLE_EARLY_DATA |
                                  GNUTLS_NO_END_OF_EARLY_DATA) < 0) {
    RT_ERROR_TRACE("TLSSession::Setup, gnutls_init failed");
    return QUIC_ERROR_TLS_CONTEXT;
  }
  if (gnutls_priority_set(m_session, m_context->GetPriority()) < 0 ||
      ngtcp2_crypto_gnutls_configure_client_session(m_session) != 0 ||
      gnutls_credentials_set(m_session, GNUTLS_CRD_CERTIFICATE, m_context->GetCredentials()) < 0) {
    RT_ERROR_TRACE("TLSSession::Setup, session configuration failed");
    return QUIC_ERROR_TLS_CONTEXT;
  }
  gnutls_session_set_ptr(m_session, aConnRef);
  if (!aServerSide) {
    gnutls_datum_t protos[5];
    for (int i = 0; i < 5; ++i)
      protos[i] = {reinterpret_cast<unsigned char*>(const_cast<char*>(kAlpn[i])),
                   unsigned(strlen(kAlpn[i]))};
    if (gnutls_alpn_set_protocols(m_session, protos, 5, 0) < 0) {
      RT_ERROR_TRACE("TLSSession::Setup, gnutls_alpn_set_protocols failed");
      return QUIC_ERROR_TLS_CONTEXT;
    }
  }
  if (!aServerName.empty() &&
      gnutls_server_name_set(m_session, GNUTLS_NAME_DNS, aServerName.data(), aServerName.size()) < 0) {
    RT_ERROR_TRACE("TLSSession::Setup, gnutls_server_name_set failed");
    return QUIC_ERROR_TLS_CONTEXT;
  }
  // The peer's chain and name are checked during the handshake.
  gnutls_session_set_verify_cert(m_session, aVerifyHost.empty() ? nullptr : aVerifyHost.c_str(), 0);
  if (!m_context->GetKeyLogFile().empty()) {
    gnutls_db_set_ptr(m_session, m_context.get());
    gnutls_session_set_keylog_function(m_session, &TLSContextBase::KeyLogCallback);
  }
  return RT_OK;
}

}  // namespace quic
