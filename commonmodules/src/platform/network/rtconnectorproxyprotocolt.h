// A connection to a relay that speaks the PROXY protocol (version 2): the header naming the
// destination is the first thing sent, and the connection goes up at once; the relay forwards the
// rest of the stream. The header carries addresses only, so a destination still given as a name
// is resolved first.
//
// Threading: everything on the network thread of Connect (the DNS manager answers there too).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "rtconnectortcp.h"
#include "rtdnsmanager.h"
#include "rthttpproxy.h"
#include "rtinetaddr.h"
#include "rtlog.h"
#include "rtmessageblock.h"
#include "rttransporttcp.h"
#include "rtutiltemplates.h"

// The v2 header for a TCP destination: 28 bytes for IPv4, 52 for IPv6; source address and port 0.
// Empty for a destination without an address.
std::string RtProxyProtocolHeader(const CRtInetAddr& aDest);

template <class Upper, class ATransport, class ASocket>
class CRtConnectorProxyProtocolT : public IRtConnectorInternal, public IRtTransportSink, public IRtObserver {
 public:
  using Self = CRtConnectorProxyProtocolT<Upper, ATransport, ASocket>;

  explicit CRtConnectorProxyProtocolT(Upper& aUpper, CRtHttpProxyInfo* aProxyInfo = nullptr)
      : m_Upper(aUpper), m_TcpConnector(*this) {
    if (aProxyInfo) SetProxyInfo(aProxyInfo);
  }
  ~CRtConnectorProxyProtocolT() override { CancelConnect(); }

  void SetProxyInfo(CRtHttpProxyInfo* aProxyInfo) {
    if (!aProxyInfo) {
      RT_ASSERT_LOG_("aProxyInfo");
      return;
    }
    if (m_pProxyInfo.Get() != aProxyInfo) m_pProxyInfo = aProxyInfo;
    if (m_pProxyInfo->GetProxyType() != CRtHttpProxyInfo::PROXY_PROTOCOL_v2)
      RT_ASSERT_LOG_("m_pProxyInfo->GetProxyType() == CRtHttpProxyInfo::PROXY_PROTOCOL_v2");
  }

  int Connect(const CRtInetAddr& aAddr, CRtInetAddr* = nullptr) override {
    if (m_pTransport) {
      RT_ASSERT_LOG_("!m_pTransport");
      return -1;
    }
    if (!m_pProxyInfo) {
      RT_ASSERT_LOG_("m_pProxyInfo");
      return -1;
    }
    m_addrDest = aAddr;
    if (!m_addrDest.IsResolved()) {
      CRtAutoPtr<CRtDnsRecord> record;
      RtResult rv = CRtDnsManager::Instance()->AsyncResolve(record, m_addrDest.GetHostName(), this, false, nullptr);
      if (rv == RT_ERROR_WOULD_BLOCK) {
        m_bResolving = true;
        return 0;
      }
      if (rv != RT_OK || !TakeAddress(record.Get())) return -1;
    }
    return ConnectRelay();
  }

  int CancelConnect() override {
    if (m_bResolving) {
      CRtDnsManager::Instance()->CancelResolve(this);
      m_bResolving = false;
    }
    m_TcpConnector.CancelConnect();
    m_pTransport = nullptr;
    m_pProxyInfo = nullptr;
    return 0;
  }

  // The destination's name is resolved: on to the relay.
  void OnObserve(const char* aTopic, void* aData) override {
    if (!aTopic || strcmp(aTopic, "DnsManager") != 0) RT_ASSERT_LOG_("!strcmp(aTopic, \"DnsManager\")");
    if (!m_bResolving) return;
    m_bResolving = false;
    CRtAutoPtr<CRtDnsRecord> record;
    const int result = aData ? *static_cast<int*>(aData) : -1;
    if (result != 0 || CRtDnsManager::Instance()->AsyncResolve(record, m_addrDest.GetHostName()) != RT_OK ||
        !TakeAddress(record.Get())) {
      Fail(RT_ERROR_NETWORK_DNS_FAILURE);
      return;
    }
    if (ConnectRelay() != 0) Fail(RT_ERROR_NETWORK_SOCKET_ERROR);
  }

  int OnConnectIndication(int aReason, ATransport* aTrpt, IRtConnectorInternal* aId) {
    if (static_cast<IRtConnectorInternal*>(&m_TcpConnector) != aId) RT_ASSERT_LOG_("&m_TcpConnector == aId");
    m_pTransport = aTrpt;
    if (aTrpt) aTrpt->ReleaseReference();  // the TCP connector's reference, now held here
    if (aReason == 0) {
      if (!m_pTransport) RT_ASSERT_LOG_("m_pTransport");
      aReason = m_pTransport ? m_pTransport->OpenWithSink(this) : RT_ERROR_NULL_POINTER;
      if (aReason == 0) aReason = SendProxyHeader();
      if (aReason == 0) {
        CRtAutoPtr<ATransport> trpt(m_pTransport.Get());
        m_pTransport = nullptr;
        // Nothing of this connector is touched after the hand-over: the layer above may end it there.
        m_Upper.OnConnectIndication(RT_OK, static_cast<IRtTransport*>(trpt.Get()), this);
        return 0;
      }
    }
    Fail(aReason);
    return 0;
  }

  int SendProxyHeader() {
    const std::string header = RtProxyProtocolHeader(m_addrDest);
    const uint32_t len = static_cast<uint32_t>(header.size());
    CRtMessageBlock mb(len, header.data(), 0, len);
    RtResult rv = m_pTransport ? m_pTransport->SendData(mb) : RT_ERROR_NULL_POINTER;
    if (rv != RT_OK) {
      RT_ERROR_TRACE("CRtConnectorProxyProtocolT::SendProxyHeader, SendData() failed! len="
                     << len << " rv=" << rv << " this=" << static_cast<const void*>(this));
    }
    return rv;
  }

  void OnReceive(CRtMessageBlock&, IRtTransport*) override {
    RT_ASSERT_LOG_("!\"CRtConnectorProxyProtocolT::OnReceive, it shouldn't be called!\"");
  }
  void OnSend(IRtTransport*) override {
    RT_ASSERT_LOG_("!\"CRtConnectorProxyProtocolT::OnSend, it shouldn't be called!\"");
  }
  void OnDisconnect(RtResult aReason, IRtTransport*) override {
    CRtAutoPtr<ATransport> keep(m_pTransport.Get());
    Fail(aReason ? aReason : RT_ERROR_NETWORK_SOCKET_ERROR);
  }

 private:
  bool TakeAddress(CRtDnsRecord* aRecord) {
    sockaddr_storage first{};
    if (!aRecord || aRecord->GetState() != CRtDnsRecord::RSV_SUCCESS || !aRecord->GetAddress(0, first)) return false;
    const uint16_t port = m_addrDest.GetPort();
    m_addrDest.SetSockAddr(reinterpret_cast<const sockaddr*>(&first));
    m_addrDest.SetPort(port);
    return true;
  }
  int ConnectRelay() {
    if (RtProxyProtocolHeader(m_addrDest).empty()) {
      RT_ERROR_TRACE("CRtConnectorProxyProtocolT::Connect, no address for the header. this="
                     << static_cast<const void*>(this));
      return -1;
    }
    CRtInetAddr relay(m_pProxyInfo->GetHost().c_str(), m_pProxyInfo->GetPort());
    return m_TcpConnector.Connect(relay, nullptr);
  }
  void Fail(int aReason) {
    CancelConnect();
    m_Upper.OnConnectIndication(aReason, nullptr, this);
  }

  Upper& m_Upper;
  CRtConnectorTcpT<Self, CRtTransportTcp, CRtSocketStream> m_TcpConnector;
  CRtAutoPtr<ATransport> m_pTransport;
  CRtAutoPtr<CRtHttpProxyInfo> m_pProxyInfo;
  CRtInetAddr m_addrDest;
  bool m_bResolving = false;
};
