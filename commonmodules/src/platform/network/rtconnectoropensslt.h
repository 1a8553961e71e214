// A TLS client connection: a direct TCP leg and/or a browser-proxy leg by the type's bits 0x4 and
// 0x8 (the first success wins), then the TLS client handshake over the reactor; the transport is
// handed up only once the handshake is complete. The server certificate is checked against the
// host the caller asked for (else the peer's IP). The front's time-out bounds it all; the
// handshake also has a bound of its own, for a front given none: a server that accepts and never
// answers would otherwise hold the attempt for ever.
//
// Threading: one network thread, the one Connect runs on (the legs, the reactor callbacks and the
// hand-over); no locks.
#pragma once

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "rtconnectionmanager.h"
#include "rtconnectorproxyt.h"
#include "rtconnectortcp.h"
#include "rtreactorinterface.h"
#include "rtthread.h"
#include "rttimerqueue.h"
#include "rttransportopenssl.h"

template <class Upper>
class CRtConnectorOpenSslT : public IRtEventHandler, public IRtConnectorInternal, public CRtTimerWrapperSink {
 public:
  // The main road's own connect bound.
  static constexpr int64_t kHandshakeTimeoutSec = 60;

  using TcpLeg = CRtConnectorTcpT<CRtConnectorOpenSslT<Upper>, CRtTransportOpenSsl, CRtSocketStream>;
  using ProxyLeg = CRtConnectorProxyT<CRtConnectorOpenSslT<Upper>, CRtTransportOpenSsl, CRtSocketStream>;

  CRtConnectorOpenSslT(IRtReactor* aReactor, Upper& aUpper, int aType)
      : m_pReactor(aReactor), m_Upper(aUpper), m_TcpConnector(*this), m_ProxyConnector(*this), m_Type(aType),
        m_TypeRequested(aType) {}
  ~CRtConnectorOpenSslT() override {
    m_handshakeTimer.Cancel();
    m_TcpConnector.CancelConnect();
    m_ProxyConnector.CancelConnect();
    if (m_pTransport) m_pTransport->Disconnect(RT_OK);
    m_pTransport = nullptr;
  }

  RT_HANDLE GetHandle() const override {
    if (!m_pTransport) {
      RT_ASSERT_LOG_("m_pTransport");
      return RT_INVALID_HANDLE;
    }
    return m_pTransport->GetPeer().GetHandle();
  }

  int Connect(const CRtInetAddr& aAddr, CRtInetAddr* aLocalAddr = nullptr) override {
    CRtInetAddr addr = aAddr;
    // The name the certificate must match: the caller's host text, else the IP (the transport's default).
    m_expectedHost = aAddr.GetHostName();
    m_Type = m_TypeRequested;
    if (m_Type & CRtConnectionManager::CTYPE_SSL_DIRECT) {
      if (m_TcpConnector.Connect(addr, aLocalAddr) == -1) {
        m_TcpConnector.CancelConnect();
        m_Type &= ~CRtConnectionManager::CTYPE_SSL_DIRECT;
      }
    }
    if (m_Type & CRtConnectionManager::CTYPE_SSL_WITH_BROWER_PROXY) {
      if (m_ProxyConnector.Connect(addr, aLocalAddr) == -1) {
        m_ProxyConnector.CancelConnect();
        m_Type &= ~CRtConnectionManager::CTYPE_SSL_WITH_BROWER_PROXY;
      }
    }
    if (!(m_Type & (CRtConnectionManager::CTYPE_SSL_DIRECT | CRtConnectionManager::CTYPE_SSL_WITH_BROWER_PROXY))) {
      RT_ERROR_TRACE("CRtConnectorOpenSslT::Connect, wrong type=" << static_cast<uint32_t>(m_Type));
      return -1;
    }
    return 0;
  }

  int CancelConnect() override {
    m_handshakeTimer.Cancel();
    m_TcpConnector.CancelConnect();
    m_ProxyConnector.CancelConnect();
    if (m_pTransport) {
      CRtAutoPtr<CRtTransportOpenSsl> t = m_pTransport;
      m_pTransport = nullptr;
      t->Disconnect(RT_OK);
    }
    return 0;
  }

  // From a leg; the leg hands over the reference it held on a transport.
  int OnConnectIndication(int aReason, CRtTransportOpenSsl* aTrpt, IRtConnectorInternal* aId) {
    RT_INFO_TRACE("CRtConnectorOpenSslT::OnConnectIndication, aReason=" << aReason << " aTrpt="
                  << static_cast<const void*>(aTrpt) << " aId=" << static_cast<const void*>(aId)
                  << " this=" << static_cast<const void*>(this));
    CRtAutoPtr<CRtTransportOpenSsl> handed(aTrpt);
    if (aTrpt) aTrpt->ReleaseReference();
    const int direct = CRtConnectionManager::CTYPE_SSL_DIRECT;
    const int proxy = CRtConnectionManager::CTYPE_SSL_WITH_BROWER_PROXY;
    if (aReason != 0) {
      if (aTrpt) RT_ASSERT_LOG_("!aTrpt");
      if (aId == static_cast<IRtConnectorInternal*>(&m_TcpConnector)) {
        if (!(m_Type & direct)) RT_ASSERT_LOG_("RT_BIT_ENABLED(m_Type, CRtConnectionManager::CTYPE_SSL_DIRECT)");
        m_Type &= ~direct;
        m_TcpConnector.CancelConnect();
      } else if (aId == static_cast<IRtConnectorInternal*>(&m_ProxyConnector)) {
        if (!(m_Type & proxy))
          RT_ASSERT_LOG_("RT_BIT_ENABLED(m_Type, CRtConnectionManager::CTYPE_SSL_WITH_BROWER_PROXY)");
        m_Type &= ~proxy;
        m_ProxyConnector.CancelConnect();
      }
      if (m_Type & (direct | proxy)) return 0;
      return Fail(aReason);
    }
    if (aId == static_cast<IRtConnectorInternal*>(&m_TcpConnector)) {
      if (!(m_Type & direct)) RT_ASSERT_LOG_("RT_BIT_ENABLED(m_Type, CRtConnectionManager::CTYPE_SSL_DIRECT)");
      m_Type &= ~proxy;
      m_ProxyConnector.CancelConnect();
    } else {
      if (!(m_Type & proxy))
        RT_ASSERT_LOG_("RT_BIT_ENABLED(m_Type, CRtConnectionManager::CTYPE_SSL_WITH_BROWER_PROXY)");
      m_Type &= ~direct;
      m_TcpConnector.CancelConnect();
    }
    m_pTransport = handed;
    if (!m_pTransport) {
      RT_ASSERT_LOG_("m_pTransport");
      return Fail(0);
    }
    RtResult rv = HandshakeReactor()->RegisterHandler(this, IRtEventHandler::READ_MASK | IRtEventHandler::WRITE_MASK);
    if (rv != RT_OK && rv != RT_ERROR_FOUND) {
      RT_ERROR_TRACE("CRtConnectorOpenSslT::OnConnectIndication, RegisterHandler(READ_MASK|WRITE_MASK) failed!"
                     << " this=" << static_cast<const void*>(this));
      return Fail(0);
    }
    if (!m_expectedHost.empty()) m_pTransport->SetExpectedHost(m_expectedHost);
    if (m_pTransport->InitSsl(CRtConnectionManager::CTYPE_SSL_DIRECT, CRtTransportOpenSsl::ROLE_CLIENT) == -1)
      return Fail(0);
    SSL* ssl = m_pTransport->GetSsl();
    if (!ssl) {
      RT_ASSERT_LOG_("pSsl");
      return Fail(0);
    }
    SSL_set_fd(ssl, static_cast<int>(m_pTransport->GetPeer().GetHandle()));
    SSL_set_connect_state(ssl);
    m_handshakeTimer.Schedule(this, CRtTimeValue(kHandshakeTimeoutSec), 1);
    int hs = DoHandshake();
    if (hs == -1) return Fail(0);
    if (hs == 0) RT_WARNING_TRACE("CRtConnectorOpenSslT::OnConnectIndication, connnect return 0.");
    return 0;
  }

  // 0 complete and handed up, 1 wants more, -1 failed.
  int DoHandshake() {
    if (!m_pTransport) {
      RT_ASSERT_LOG_("m_pTransport");
      return -1;
    }
    ERR_clear_error();
    int r = SSL_connect(m_pTransport->GetSsl());
    if (r == 1) {
      m_handshakeTimer.Cancel();
      // The socket's events are the transport's from here on: none may reach this connector before
      // the user opens the transport (what the server sends at once would end in a second result).
      HandshakeReactor()->RemoveHandler(this, IRtEventHandler::ALL_EVENTS_MASK);
      CRtAutoPtr<CRtTransportOpenSsl> t = m_pTransport;
      m_pTransport = nullptr;
      // The front takes one reference as the legs give it.
      t->AddReference();
      m_Upper.OnConnectIndication(RT_OK, t.Get(), this);
      return 0;
    }
    int kind = SSL_get_error(m_pTransport->GetSsl(), r);
    if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) return 1;
    RtLogSslError("CRtConnectorOpenSslT::DoHandshake, SSL_connect() failed!", this);
    return -1;
  }

  int OnInput(RT_HANDLE) override { return DoHandshake() == -1 ? -1 : 0; }
  int OnOutput(RT_HANDLE) override { return DoHandshake() == -1 ? -1 : 0; }
  int OnClose(RT_HANDLE aFd, MASK aMask) override {
    RT_INFO_TRACE("CRtConnectorOpenSslT::OnClose aFd=" << static_cast<long long>(aFd) << " aMask=" << aMask
                  << " this=" << static_cast<const void*>(this));
    CancelConnect();
    m_Upper.OnConnectIndication(RT_ERROR_NETWORK_SOCKET_ERROR, nullptr, this);
    return 0;
  }

  void OnTimer(CRtTimerWrapper*) override {
    if (!m_pTransport) return;
    RT_WARNING_TRACE("CRtConnectorOpenSslT::OnTimer, handshake timeout. this=" << static_cast<const void*>(this));
    Fail(RT_ERROR_NETWORK_CONNECT_TIMEOUT);
  }

  int GetRemainingType() const { return m_Type; }

 private:
  // The reactor the handshake handler registers with: that of the thread the winning leg ran on,
  // which the transport is bound to and leaves when it closes. The reactor given at construction
  // is the thread the front expected: for a connect started on another network thread, that
  // thread would drive the handshake while this one still sets the session up.
  IRtReactor* HandshakeReactor() {
    CRtThread* thread = m_pTransport ? m_pTransport->GetBindThread() : nullptr;
    return thread && thread->GetReactor() ? thread->GetReactor() : m_pReactor;
  }

  int Fail(int aReason) {
    CancelConnect();
    m_Upper.OnConnectIndication(aReason ? aReason : static_cast<int>(RT_ERROR_NETWORK_SOCKET_ERROR), nullptr, this);
    return 0;
  }

  IRtReactor* m_pReactor;
  Upper& m_Upper;
  TcpLeg m_TcpConnector;
  ProxyLeg m_ProxyConnector;
  CRtAutoPtr<CRtTransportOpenSsl> m_pTransport;
  int m_Type;
  int m_TypeRequested;
  std::string m_expectedHost;
  CRtTimerWrapper m_handshakeTimer;
};
