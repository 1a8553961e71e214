#ifndef QUIC_TLS_CONTEXT_H
#define QUIC_TLS_CONTEXT_H

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <memory>
#include <string>

#include "rtdefines.h"

struct CRtNetworkOptions;

namespace quic {

// The connection's side of the TLS handshake; ngtcp2's GnuTLS glue installs the secrets and
// handshake data itself, so only the alert is still reported here.
class TLSCallback {
 public:
  virtual ~TLSCallback() = default;
  virtual void SendTlsAlert(uint8_t aAlert) = 0;
};

// GnuTLS certificate credentials and the TLS 1.3 priority shared by the sessions of one connect.
class TLSContextBase {
 public:
  TLSContextBase() = default;
  virtual ~TLSContextBase();
  TLSContextBase(const TLSContextBase&) = delete;
  TLSContextBase& operator=(const TLSContextBase&) = delete;

  // Session secrets go as NSS key-log lines to this file, created owner-only; empty: nowhere.
  void SetKeyLogFile(const std::string& aPath) { m_keyLogFile = aPath; }
  const std::string& GetKeyLogFile() const { return m_keyLogFile; }
  gnutls_certificate_credentials_t GetCredentials() const { return m_cred; }
  gnutls_priority_t GetPriority() const { return m_priority; }

  static int KeyLogCallback(gnutls_session_t aSession, const char* aLabel,
                            const gnutls_datum_t* aSecret);

 protected:
  gnutls_certificate_credentials_t m_cred = nullptr;
  gnutls_priority_t m_priority = nullptr;
  std::string m_keyLogFile;
};

class TLSClientContext : public TLSContextBase {
 public:
  // 0 or 30002. The third name is a CA file trusted besides the system store.
  RtResult Initialize(const std::string& aPrivateKeyFile, const std::string& aCertChainFile,
                      const std::string& aCaFile);
};

// The TLS session of one client connection.
class TLSSession {
 public:
  TLSSession() = default;
  ~TLSSession();
  TLSSession(const TLSSession&) = delete;
  TLSSession& operator=(const TLSSession&) = delete;

  // aServerName goes out as SNI when not empty; the certificate is checked against aVerifyHost.
  RtResult Setup(ngtcp2_crypto_conn_ref* aConnRef, const std::shared_ptr<TLSContextBase>& aContext,
                 const std::string& aServerName, const std::string& aVerifyHost, bool aServerSide);
  gnutls_session_t Get() const { return m_session; }

  // The wire form of the offered application protocols (37 bytes).
  static std::string AlpnWireList();

 private:
  gnutls_session_t m_session = nullptr;
  std::shared_ptr<TLSContextBase> m_context;
};

}  // namespace quic

#endif  // QUIC_TLS_CONTEXT_H
