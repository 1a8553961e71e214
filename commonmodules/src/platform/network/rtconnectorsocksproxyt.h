// A tunnel through a SOCKS proxy: SOCKS4 (SOCKS4a for a destination still given as a name) or
// SOCKS5 without a login or with user name and password. Connects to the proxy, is the sink of that
// connection during the handshake, and hands the connection, now a stream to the destination, to
// the Upper (the proxy connector).
//
// A TCP stream carries no message bounds: answers are collected until their full length, and
// bytes behind the final reply belong to the destination (TakeEarlyData).
//
// Threading: everything on the network thread of Connect; no locks.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "rtconnectortcp.h"
#include "rthttpproxy.h"
#include "rtinetaddr.h"
#include "rtlog.h"
#include "rtmessageblock.h"
#include "rttransporttcp.h"
#include "rtutiltemplates.h"

// The byte forms of the SOCKS messages, apart from the connection that carries them.
class CRtSocksMessages {
 public:
  enum { STATE_IDLE = 0, STATE_METHOD = 1, STATE_AUTH = 2, STATE_REQUEST = 3, STATE_SUCCESS = 4 };

  // Where the destination stands: an IPv4 or IPv6 address, or a name not resolved yet.
  struct Dest {
    int family = AF_INET;
    uint32_t addr4 = 0;  // network order
    uint8_t addr6[16] = {};
    uint16_t port = 0;  // network order
    std::string name;   // set when the destination has no address yet
  };
  static Dest DestOf(const CRtInetAddr& aAddr);

  // Length of the answer awaited in aState once aLen bytes of it are known: > 0 its whole length,
  // 0 more bytes are needed to tell, -1 the bytes so far already refuse it.
  static int AnswerLength(int aState, bool aSocks4, const uint8_t* aBuf, size_t aLen);
  // Whether a whole answer is the one that lets the handshake go on.
  static bool Accepted(int aState, bool aSocks4, const uint8_t* aBuf, size_t aLen);

  // Empty when the destination cannot be put in that form (SOCKS4 has no IPv6; names over 255 bytes).
  static std::string Socks4Request(const Dest& aDest);
  static std::string Socks5Request(const Dest& aDest);
  // RFC 1929, with both lengths 0 unless both values are set. Empty when one is over 255 bytes.
  static std::string LoginRequest(const std::string& aUser, const std::string& aPassword);
};

template <class Upper, class ATransport, class ASocket>
class CRtConnectorSocksProxyT : public IRtConnectorInternal, public IRtTransportSink {
 public:
  using Self = CRtConnectorSocksProxyT<Upper, ATransport, ASocket>;
  enum {
    STATE_IDLE = CRtSocksMessages::STATE_IDLE,
    STATE_METHOD = CRtSocksMessages::STATE_METHOD,
    STATE_AUTH = CRtSocksMessages::STATE_AUTH,
    STATE_REQUEST = CRtSocksMessages::STATE_REQUEST,
    STATE_SUCCESS = CRtSocksMessages::STATE_SUCCESS
  };

  explicit CRtConnectorSocksProxyT(Upper& aUpper, CRtHttpProxyInfo* aProxyInfo = nullptr)
      : m_Upper(aUpper), m_TcpConnector(*this) {
    if (aProxyInfo) SetProxyInfo(aProxyInfo);
  }
  ~CRtConnectorSocksProxyT() override { CancelConnect(); }

  void SetProxyInfo(CRtHttpProxyInfo* aProxyInfo) {
    if (!aProxyInfo) {
      RT_ASSERT_LOG_("aProxyInfo");
      return;
    }
    if (m_pProxyInfo.Get() != aProxyInfo) m_pProxyInfo = aProxyInfo;
    if (m_pProxyInfo->GetProxyType() != CRtHttpProxyInfo::SOCK4_PROXY &&
        m_pProxyInfo->GetProxyType() != CRtHttpProxyInfo::SOCK5_PROXY)
      RT_ASSERT_LOG_(
          "m_pProxyInfo->GetProxyType() == CRtHttpProxyInfo::SOCK4_PROXY || m_pProxyInfo->GetProxyType() == "
          "CRtHttpProxyInfo::SOCK5_PROXY");
  }

  int Connect(const CRtInetAddr& aAddr, CRtInetAddr* = nullptr) override {
    if (m_State != STATE_IDLE) RT_ASSERT_LOG_("m_State == STATE_IDLE");
    if (m_pTransport) {
      RT_ASSERT_LOG_("!m_pTransport");
      return -1;
    }
    if (!m_pProxyInfo) {
      RT_ASSERT_LOG_("m_pProxyInfo");
      return -1;
    }
    m_Dest = CRtSocksMessages::DestOf(aAddr);
    m_DestAddr = m_Dest.addr4;
    m_DestPort = m_Dest.port;
    m_strReceived.clear();
    m_strEarlyData.clear();
    // Refused here rather than half-way through the handshake.
    const bool socks4 = IsSocks4();
    const std::string user = m_pProxyInfo->GetUserName(), password = m_pProxyInfo->GetPassword();
    if ((socks4 ? CRtSocksMessages::Socks4Request(m_Dest) : CRtSocksMessages::Socks5Request(m_Dest)).empty() ||
        (!socks4 && (!user.empty() || !password.empty()) && CRtSocksMessages::LoginRequest(user, password).empty())) {
      RT_ERROR_TRACE("CRtConnectorSocksProxyT::Connect, destination or login doesn't fit the request. family="
                     << m_Dest.family << " namelen=" << m_Dest.name.size() << " this="
                     << static_cast<const void*>(this));
      return -1;
    }
    CRtInetAddr proxy(m_pProxyInfo->GetHost().c_str(), m_pProxyInfo->GetPort());
    return m_TcpConnector.Connect(proxy, nullptr);
  }

  int CancelConnect() override {
    m_TcpConnector.CancelConnect();
    m_pTransport = nullptr;
    m_pProxyInfo = nullptr;
    m_State = STATE_IDLE;
    m_strReceived.clear();
    return 0;
  }

  // The destination's first bytes that came behind the proxy's reply; the proxy connector hands
  // them to the transport it makes.
  std::string TakeEarlyData() {
    std::string out;
    out.swap(m_strEarlyData);
    return out;
  }

  int OnConnectIndication(int aReason, ATransport* aTrpt, IRtConnectorInternal* aId) {
    if (m_State != STATE_IDLE) RT_ASSERT_LOG_("m_State == STATE_IDLE");
    if (static_cast<IRtConnectorInternal*>(&m_TcpConnector) != aId) RT_ASSERT_LOG_("&m_TcpConnector == aId");
    // The TCP connector hands over its reference.
    m_pTransport = aTrpt;
    if (aTrpt) aTrpt->ReleaseReference();
    if (aReason == 0) {
      if (!m_pTransport) RT_ASSERT_LOG_("m_pTransport");
      aReason = m_pTransport ? m_pTransport->OpenWithSink(this) : RT_ERROR_NULL_POINTER;
      if (aReason == 0) aReason = StartNewRequest();
      if (aReason == 0) return 0;
    }
    Fail(aReason);
    return 0;
  }

  int StartNewRequest() {
    std::string msg;
    switch (m_State) {
      case STATE_IDLE:
        if (IsSocks4()) {
          msg = CRtSocksMessages::Socks4Request(m_Dest);
          m_State = STATE_REQUEST;
        } else {
          const bool login = !m_pProxyInfo->GetUserName().empty() || !m_pProxyInfo->GetPassword().empty();
          msg = std::string("\x05\x01", 2) + static_cast<char>(login ? 0x02 : 0x00);
          m_State = login ? STATE_METHOD : STATE_AUTH;
        }
        break;
      case STATE_METHOD:
        if (!m_pProxyInfo) {
          RT_ASSERT_LOG_("NULL != m_pProxyInfo");
          return RT_ERROR_NULL_POINTER;
        }
        msg = CRtSocksMessages::LoginRequest(m_pProxyInfo->GetUserName(), m_pProxyInfo->GetPassword());
        m_State = STATE_AUTH;
        break;
      case STATE_AUTH:
        if (m_pProxyInfo->GetProxyType() != CRtHttpProxyInfo::SOCK5_PROXY)
          RT_ASSERT_LOG_("m_pProxyInfo->GetProxyType() == CRtHttpProxyInfo::SOCK5_PROXY");
        msg = CRtSocksMessages::Socks5Request(m_Dest);
        m_State = STATE_REQUEST;
        break;
      default:
        RT_ERROR_TRACE("CRtConnectorSocksProxyT::StartNewRequest, wrong state=" << m_State << " this="
                                                                                << static_cast<const void*>(this));
        RT_ASSERT_LOG_("false");
        return RT_ERROR_UNEXPECTED;
    }
    const uint32_t len = static_cast<uint32_t>(msg.size());
    CRtMessageBlock mb(len, msg.data(), 0, len);
    RtResult rv = m_pTransport ? m_pTransport->SendData(mb) : RT_ERROR_NULL_POINTER;
    if (rv != RT_OK) {
      RT_ERROR_TRACE("CRtConnectorSocksProxyT::StartNewRequest, SendData() failed! len="
                     << len << " rv=" << rv << " this=" << static_cast<const void*>(this));
    }
    return rv;
  }

  void OnReceive(CRtMessageBlock& aData, IRtTransport*) override {
    // The transport may go away inside the hand-up below.
    CRtAutoPtr<ATransport> keep(m_pTransport.Get());
    m_strReceived += aData.FlattenChainedToString();
    while (m_State != STATE_IDLE && m_State != STATE_SUCCESS) {
      const bool socks4 = IsSocks4();
      if ((m_State == STATE_METHOD || m_State == STATE_AUTH) && !IsSocks5())
        RT_ASSERT_LOG_("m_pProxyInfo->GetProxyType() == CRtHttpProxyInfo::SOCK5_PROXY");
      const uint8_t* buf = reinterpret_cast<const uint8_t*>(m_strReceived.data());
      const size_t have = m_strReceived.size();
      const int need = CRtSocksMessages::AnswerLength(m_State, socks4, buf, have);
      if (need == 0 || (need > 0 && have < static_cast<size_t>(need))) return;
      if (need < 0 || !CRtSocksMessages::Accepted(m_State, socks4, buf, static_cast<size_t>(need))) {
        RT_ERROR_TRACE("CRtConnectorSocksProxyT::OnReceive, " << FailText(m_State, socks4) << ", len=" << have
                       << " buf[0]=" << static_cast<int>(static_cast<int8_t>(buf[0]))
                       << " buf[1]=" << (have > 1 ? static_cast<int>(static_cast<int8_t>(buf[1])) : 0)
                       << " this=" << static_cast<const void*>(this));
        Fail(RT_ERROR_NETWORK_SOCKET_ERROR);
        return;
      }
      m_strReceived.erase(0, static_cast<size_t>(need));
      if (m_State == STATE_REQUEST) {
        m_State = STATE_SUCCESS;
        m_strEarlyData.swap(m_strReceived);
        m_strReceived.clear();
        CRtAutoPtr<ATransport> trpt(m_pTransport.Get());
        m_pTransport = nullptr;
        // Nothing of this connector is touched after the hand-over: the layer above may end it there.
        m_Upper.OnConnectIndication(RT_OK, static_cast<IRtTransport*>(trpt.Get()), this);
        return;
      }
      if (StartNewRequest() != RT_OK) {
        Fail(RT_ERROR_NETWORK_SOCKET_ERROR);
        return;
      }
    }
  }

  void OnSend(IRtTransport*) override {
    RT_ASSERT_LOG_("!\"CRtConnectorSocksProxyT::OnSend, it shouldn't be called!\"");
  }

  void OnDisconnect(RtResult aReason, IRtTransport*) override {
    CRtAutoPtr<ATransport> keep(m_pTransport.Get());
    Fail(aReason ? aReason : RT_ERROR_NETWORK_SOCKET_ERROR);
  }

  int GetState() const { return m_State; }

 private:
  bool IsSocks4() const { return m_pProxyInfo && m_pProxyInfo->GetProxyType() == CRtHttpProxyInfo::SOCK4_PROXY; }
  bool IsSocks5() const { return m_pProxyInfo && m_pProxyInfo->GetProxyType() == CRtHttpProxyInfo::SOCK5_PROXY; }
  static const char* FailText(int aState, bool aSocks4) {
    switch (aState) {
      case STATE_METHOD:
        return "fail4";
      case STATE_AUTH:
        return "fail1";
      default:
        return aSocks4 ? "fail2" : "fail3";
    }
  }
  void Fail(int aReason) {
    CancelConnect();
    m_Upper.OnConnectIndication(aReason, nullptr, this);
  }

  Upper& m_Upper;
  CRtConnectorTcpT<Self, CRtTransportTcp, CRtSocketStream> m_TcpConnector;
  CRtAutoPtr<ATransport> m_pTransport;
  int m_State = STATE_IDLE;
  CRtAutoPtr<CRtHttpProxyInfo> m_pProxyInfo;
  uint32_t m_DestAddr = 0;
  uint16_t m_DestPort = 0;
  CRtSocksMessages::Dest m_Dest;
  std::string m_strReceived;
  std::string m_strEarlyData;
};
