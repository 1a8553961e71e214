// A transport to a UDP peer from the endpoint manager of the front's type: plain UDP (its success
// reported from a zero-delay timer, never inside Connect) or QUIC (the endpoint manager reports
// the handshake's result, passed on unchanged).
//
// Threading: one network thread; the endpoint, the timer and the DNS answer are all on it.
#pragma once

#include "rtconnectionmanager.h"
#include "rtconnectortcp.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rttransportudp.h"
#include "rtudpendpoint.h"
#include "rttransportquic.h"
#include "rtudpendpointquic.h"

template <class Upper, class ATransport, class ASocket>
class CRtConnectorUdpT : public IRtConnectorInternal,
                         public IRtTimerHandler,
                         public IRtObserver,
                         public IRtAcceptorConnectorSink {
 public:
  CRtConnectorUdpT(Upper& aUpper, CRtUdpEndpointManager* aManager, int aType)
      : m_Upper(aUpper), m_pEndpointManager(aManager), m_Type(aType) {
    RT_DEBUG_TRACE("CRtConnectorUdpT" << " this=" << static_cast<const void*>(this));
  }
  ~CRtConnectorUdpT() override {
    RT_DEBUG_TRACE("~CRtConnectorUdpT" << " this=" << static_cast<const void*>(this));
    CancelConnect();
  }

  int Connect(const CRtInetAddr& aAddr, CRtInetAddr* aLocalAddr = nullptr) override {
    if (aLocalAddr && aLocalAddr != &m_addrLocal) m_addrLocal = *aLocalAddr;
    const CRtInetAddr* peer = &aAddr;
    if (!aAddr.IsResolved()) {
      m_addrPeer = aAddr;
      CRtAutoPtr<CRtDnsRecord> record;
      RtResult rv = CRtDnsManager::Instance()->AsyncResolve(record, m_addrPeer.GetHostName(), this, false, nullptr);
      if (rv == RT_ERROR_WOULD_BLOCK) {
        m_bResolving = true;
        return 0;
      }
      sockaddr_storage first{};
      if (rv != RT_OK || !record || !record->GetAddress(0, first)) return -1;
      uint16_t port = m_addrPeer.GetPort();
      CRtInetAddr resolved;
      resolved.SetSockAddr(reinterpret_cast<const sockaddr*>(&first));
      resolved.SetPort(port);
      m_addrPeer.SetSockAddr(resolved.GetPtr());
      if (m_bResolving) {
        CRtDnsManager::Instance()->CancelResolve(this);
        m_bResolving = false;
      }
      RT_INFO_TRACE("CRtConnectorUdpT::Connect, resolved ip=" << m_addrPeer.GetIpDisplayName()
                    << " this=" << static_cast<const void*>(this));
      peer = &m_addrPeer;
    }
    if (!m_pEndpointManager) return -1;
    if (m_Type == CRtConnectionManager::CTYPE_QUIC) {
      auto* quic = static_cast<CRtUdpEndpointManagerQuic*>(m_pEndpointManager);
      CRtTransportQuic* t = nullptr;
      if (quic->ConnectQuic(*peer, aLocalAddr, t, this) != RT_OK) return -1;
      m_pTransport = t;  // with the reference ConnectQuic gives
      return 0;
    }
    CRtTransportUdp* t = nullptr;
    if (m_pEndpointManager->Connect(*peer, aLocalAddr, t, nullptr) != RT_OK || !t) return -1;
    t->AddReference();
    m_pTransport = t;
    m_pThread = CRtThreadManager::Instance()->GetCurrentThread();
    IRtTimerQueue* queue = m_pThread ? m_pThread->GetTimerQueue() : nullptr;
    RtResult rv = queue ? queue->ScheduleTimer(this, nullptr, CRtTimeValue::s_tvZero, 1) : RT_ERROR_NULL_POINTER;
    if (RT_FAILED(rv)) RT_ASSERT_LOG_("RT_SUCCEEDED(rv)");
    return 0;
  }

  int CancelConnect() override {
    if (m_pThread && m_pThread->GetTimerQueue()) m_pThread->GetTimerQueue()->CancelTimer(this);
    if (m_pTransport) {
      IRtTransport* t = m_pTransport;
      m_pTransport = nullptr;
      t->Disconnect(RT_OK);
      t->ReleaseReference();
    }
    if (m_bResolving) {
      CRtDnsManager::Instance()->CancelResolve(this);
      m_bResolving = false;
    }
    return 0;
  }

  // The front has taken the transport (and the reference this connector held).
  void DetachTransport() override { m_pTransport = nullptr; }

  void OnTimeout(const CRtTimeValue&, void*) override {
    IRtTransport* t = m_pTransport;
    m_pTransport = nullptr;
    m_Upper.OnConnectIndication(RT_OK, t, this);
  }

  // From the QUIC endpoint: the handshake's result.
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    if (aReason == RT_OK && aTrpt == m_pTransport) {
      m_Upper.OnConnectIndication(RT_OK, aTrpt, this);  // the front detaches, then takes our reference
      return;
    }
    m_Upper.OnConnectIndication(aReason, nullptr, this);
  }

  void OnObserve(const char* aTopic, void* aData) override {
    if (!aTopic || strcmp(aTopic, "DnsManager") != 0) RT_ASSERT_LOG_("!strcmp(aTopic, \"DnsManager\")");
    m_bResolving = false;
    int result = aData ? *static_cast<int*>(aData) : -1;
    if (result != 0 || Connect(m_addrPeer, &m_addrLocal) == -1) {
      CancelConnect();
      m_Upper.OnConnectIndication(RT_ERROR_NETWORK_DNS_FAILURE, nullptr, this);
    }
  }

  IRtTransport* GetPendingTransport() const { return m_pTransport; }

 private:
  CRtThread* m_pThread = nullptr;
  Upper& m_Upper;
  IRtTransport* m_pTransport = nullptr;
  CRtInetAddr m_addrPeer;
  CRtInetAddr m_addrLocal;
  bool m_bResolving = false;
  CRtUdpEndpointManager* m_pEndpointManager;
  int m_Type;
};
