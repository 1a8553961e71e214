// The TLS transport: the TCP transport with an OpenSSL session on top, in the client role (the TLS
// connector runs the handshake, this class carries the data) or the server role (certificates from
// "config.ini" section "SSL", one per server name chosen through SNI, handshake inside OnInput).
//
// The client verifies its server: system trust store (SSL_CERT_FILE is honoured), the expected
// host (SetExpectedHost, else the peer's IP address), SNI, TLS 1.2 at least.
//
// Threading: as the TCP transport (the bound network thread). The process-wide certificate map and
// default server name are guarded by one mutex, shared with RefreshCerts.
#pragma once

#include <openssl/ssl.h>

#include <string>

#include "rtconnectionmanager.h"
#include "rttransporttcp.h"

class CRtTransportOpenSsl : public CRtTransportTcp {
 public:
  enum Role { ROLE_SERVER = 0, ROLE_CLIENT = 1 };

  explicit CRtTransportOpenSsl(CRtThread* aThread);
  ~CRtTransportOpenSsl() override;

  // Before InitSsl: the host name (or IP literal) the server certificate must match.
  void SetExpectedHost(const std::string& aHost) { m_expectedHost = aHost; }
  // Server role: told the outcome of the handshake (0 or 10001) with this transport; the request id
  // is null.
  void SetAcceptorSink(IRtAcceptorConnectorSink* aSink) { m_pAcceptorSink = aSink; }
  // 0 or -1. Once, before OpenWithSink; the caller then attaches the socket (SSL_set_fd).
  int InitSsl(uint32_t aType, int aRole);
  SSL* GetSsl() const { return m_pSsl; }
  SSL_CTX* GetSslCtx() const { return m_pSslCtx; }
  const std::string& GetCurrentServerName() const { return m_curServerName; }

  RtResult OpenWithSink(IRtTransportSink* aSink) override;
  int OnInput(RT_HANDLE aFd = RT_INVALID_HANDLE) override;
  // Reads again first when a read (or the server's handshake) waited for the socket to take what
  // the session had to send (a handshake answer, a key update's answer, a renegotiation), then
  // tells a waiting sender.
  int OnOutput(RT_HANDLE aFd = RT_INVALID_HANDLE) override;
  RtResult SendData(CRtMessageBlock& aData, uint8_t aFlag1 = 0, bool aDestroy = false, uint32_t aPriority = 0,
                    bool aFlag2 = false, uint64_t aStreamId = 0) override;
  RtResult GetOption(uint32_t aCommand, void* aArg) override;

  bool VerifyCert(int aRole, const std::string& aName);
  // Copies the configured certificates and keys into the program's folder (keys owner-only) and
  // rebuilds the certificate map. 0 or 10001.
  static RtResult RefreshCerts();
  static int ServerNameCallback(SSL* aSsl, int* aAlert, void* aArg);
  // The folder the server files live in; default the program's folder. Ends with '/'.
  static void SetProgramDir(const std::string& aDir);
  static std::string GetProgramDir();

 protected:
  RtResult Close_t(RtResult aReason) override;

 private:
  int InitSsl_i(int aRole);
  int CreateSsl();
  bool LoadCert(const std::string& aCert, const std::string& aKey);
  int TryAccept(RT_HANDLE aFd);

  SSL_CTX* m_pSslCtx = nullptr;
  SSL* m_pSsl = nullptr;
  uint32_t m_Type = 0;
  int m_role = ROLE_CLIENT;
  IRtAcceptorConnectorSink* m_pAcceptorSink = nullptr;
  bool m_bAccepted = false;
  bool m_bSessionAttached = false;
  bool m_bReadWantsWrite = false;
  bool m_bWriteWantsRead = false;  // a send waits for the handshake under way to hear the peer
  std::string m_curServerName;
  std::string m_expectedHost;
};

// Logs aFuncName with the oldest queued TLS library error (text, file and line), at error level.
void RtLogSslError(const char* aFuncName, const void* aTransport);
