// One outgoing TCP connection, handed to the layer above (Upper) as a new transport or a failure
// code. Resolves a host name through the DNS manager first; the socket is non-blocking before
// connect() is called, so nothing here blocks the network thread.
//
// Threading: everything runs on the network thread that calls Connect; the reactor and the DNS
// manager call back on that thread.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "rtconnectionmanager.h"
#include "rtdnsmanager.h"
#include "rtinetaddr.h"
#include "rtlog.h"
#include "rtreactorinterface.h"
#include "rtsocket.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rttimerqueue.h"
#include "rttransportbase.h"
#include "rtwinsock.h"

// What every connector of the connection layer offers to the front and to the connectors that
// contain it.
class IRtConnectorInternal {
 public:
  // 0: under way, one OnConnectIndication follows unless CancelConnect comes first. -1: failed at
  // once, no indication; the caller reports the failure and calls CancelConnect.
  virtual int Connect(const CRtInetAddr& aAddr, CRtInetAddr* aLocalAddr = nullptr) = 0;
  // Stops what is under way and frees what is still held; no indication. Always 0.
  virtual int CancelConnect() = 0;
  // Called after a successful indication for the datagram types, before CancelConnect.
  virtual void DetachTransport() {}
  virtual ~IRtConnectorInternal() = default;
};

// The text of a socket error: the code, a colon and the system's message.
std::string RtFormatSystemError(int aError);

template <class Upper, class ATransport, class ASocket>
class CRtConnectorTcpT : public IRtEventHandler, public IRtConnectorInternal, public IRtObserver {
 public:
  explicit CRtConnectorTcpT(Upper& aUpper) : m_Upper(aUpper), m_addrPeer(), m_addrLocal() {
    RT_DEBUG_TRACE("CRtConnectorTcpT" << " this=" << static_cast<const void*>(this));
  }
  ~CRtConnectorTcpT() override {
    RT_DEBUG_TRACE("~CRtConnectorTcpT" << " this=" << static_cast<const void*>(this));
    CancelConnect();
  }

  RT_HANDLE GetHandle() const override {
    if (!m_pTransport) {
      RT_ASSERT_LOG_("m_pTransport");
      return RT_INVALID_HANDLE;
    }
    return m_pTransport->GetPeer().GetHandle();
  }

  int Connect(const CRtInetAddr& aAddr, CRtInetAddr* aLocalAddr = nullptr) override {
    if (aLocalAddr) m_addrLocal = *aLocalAddr;
    const CRtInetAddr* peer = &aAddr;
    if (!aAddr.IsResolved()) {
      m_addrPeer = aAddr;
      CRtAutoPtr<CRtDnsRecord> record;
      RtResult rv = CRtDnsManager::Instance()->AsyncResolve(record, m_addrPeer.GetHostName(), this, false, nullptr);
      if (rv == RT_ERROR_WOULD_BLOCK) {
        m_bResolving = true;
        return 0;
      }
      if (rv != RT_OK) return -1;
      sockaddr_storage first{};
      if (!record || record->GetState() != CRtDnsRecord::RSV_SUCCESS || !record->GetAddress(0, first)) {
        RT_ASSERT_LOG_("m_State == RSV_SUCCESS");
        RT_ASSERT_LOG_("NULL != *(pRecord->begin())");
        return -1;
      }
      uint16_t port = m_addrPeer.GetPort();
      CRtInetAddr resolved;
      resolved.SetSockAddr(reinterpret_cast<const sockaddr*>(&first));
      resolved.SetPort(port);
      m_addrPeer.SetSockAddr(resolved.GetPtr());
      if (m_bResolving) {
        CRtDnsManager::Instance()->CancelResolve(this);
        m_bResolving = false;
      }
      RT_INFO_TRACE("CRtConnectorTcpT::Connect, resolved ip=" << m_addrPeer.GetIpDisplayName()
                    << " this=" << static_cast<const void*>(this));
      peer = &m_addrPeer;
    }
    if (m_pTransport) {
      RT_ASSERT_LOG_("!m_pTransport");
      return -1;
    }
    m_networkThread = CRtThreadManager::Instance()->GetCurrentThread();
    if (!m_networkThread) {
      RT_ASSERT_LOG_("m_networkThread");
      return -1;
    }
    m_pTransport = new (std::nothrow) ATransport(m_networkThread);
    if (!m_pTransport) return -1;
    m_pTransport->AddReference();
    int rv = Connect_i(m_pTransport, *peer);
    if (rv == 1) return 0;
    if (rv == -1) return -1;
    RT_WARNING_TRACE("CRtConnectorTcpT::Connect, connect return 0." << " this=" << static_cast<const void*>(this));
    return m_networkThread->GetReactor()->NotifyHandler(this, IRtEventHandler::WRITE_MASK);
  }

  int CancelConnect() override {
    if (m_pTransport) {
      if (m_networkThread) m_networkThread->GetReactor()->RemoveHandler(this, IRtEventHandler::ALL_EVENTS_MASK);
      m_pTransport->ReleaseReference();
      m_pTransport = nullptr;
    }
    if (m_bResolving) {
      CRtDnsManager::Instance()->CancelResolve(this);
      m_bResolving = false;
    }
    return 0;
  }

  int OnOutput(RT_HANDLE aFd) override {
    if (!m_pTransport) {
      RT_ASSERT_LOG_("m_pTransport");
      return 0;
    }
    if (aFd != m_pTransport->GetPeer().GetHandle()) RT_ASSERT_LOG_("aFd == m_pTransport->GetHandle()");
    CRtInetAddr local;
    m_pTransport->GetOption(RT_OPT_TRANSPORT_LOCAL_ADDR, &local);
    RT_INFO_TRACE("CRtConnectorTcpT::OnOutput, localip=" << local.GetIpDisplayName() << " port="
                  << local.GetPort() << " fd=" << static_cast<long long>(aFd) << " trpt="
                  << static_cast<const void*>(m_pTransport) << " this=" << static_cast<const void*>(this));
    ATransport* trpt = m_pTransport;
    m_pTransport = nullptr;
    // The Upper takes the reference this connector held.
    m_Upper.OnConnectIndication(RT_OK, trpt, this);
    return 0;
  }

  int OnClose(RT_HANDLE aFd, MASK aMask) override {
    if (!m_pTransport) {
      RT_ASSERT_LOG_("m_pTransport");
    } else if (aFd != m_pTransport->GetPeer().GetHandle()) {
      RT_ASSERT_LOG_("aFd == m_pTransport->GetHandle()");
    }
    if (aMask != IRtEventHandler::CONNECT_MASK) RT_ASSERT_LOG_("aMask == IRtEventHandler::CONNECT_MASK");
    CancelConnect();
    m_Upper.OnConnectIndication(RT_ERROR_NETWORK_SOCKET_ERROR, nullptr, this);
    return 0;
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

  bool IsResolving() const { return m_bResolving; }
  ATransport* GetPendingTransport() const { return m_pTransport; }

 private:
  // 0 connected at once, 1 in progress, -1 failed.
  int Connect_i(ATransport* aTrpt, const CRtInetAddr& aAddr) {
    ASocket& sock = aTrpt->GetPeer();
    if (sock.GetHandle() != RT_INVALID_HANDLE) RT_ASSERT_LOG_("sockPeer.GetHandle() == RT_INVALID_HANDLE");
    int opened = m_addrLocal == CRtInetAddr() ? sock.Open(false, aAddr.GetFamily())
                                              : sock.OpenAndBind(false, m_addrLocal);
    if (opened != 0) {
      RT_ERROR_TRACE("CRtConnectorTcpT::Connect_i, Open() failed! laddr=" << m_addrLocal.GetIpDisplayName()
                     << " lport=" << m_addrLocal.GetPort() << " err=" << RtFormatSystemError(errno)
                     << " this=" << static_cast<const void*>(this));
      return -1;
    }
    if (sock.Enable(RT_IPC_SAP::NON_BLOCK) != 0) {
      RT_ERROR_TRACE("CRtConnectorTcpT::Connect_i, Enable(NON_BLOCK) failed! err=" << RtFormatSystemError(errno)
                     << " this=" << static_cast<const void*>(this));
      return -1;
    }
    RT_INFO_TRACE("CRtConnectorTcpT::Connect_i, addr=" << aAddr.GetIpDisplayName() << " port=" << aAddr.GetPort()
                  << " fd=" << static_cast<long long>(sock.GetHandle()) << " this=" << static_cast<const void*>(this));
    if (m_networkThread->GetReactor()->RegisterHandler(this, IRtEventHandler::CONNECT_MASK) != RT_OK) return -1;
    if (::connect(static_cast<SOCKET>(sock.GetHandle()), aAddr.GetPtr(), aAddr.GetSize()) == 0) return 0;
    int err = ::WSAGetLastError();
    errno = err;
    if (err == 140 || err == WSAEWOULDBLOCK) return 1;
    RT_ERROR_TRACE("CRtConnectorTcpT::Connect_i, connect() failed! addr=" << aAddr.GetIpDisplayName() << " port="
                   << aAddr.GetPort() << "err=" << RtFormatSystemError(err)
                   << " this=" << static_cast<const void*>(this));
    return -1;
  }

  CRtThread* m_networkThread = nullptr;
  Upper& m_Upper;
  ATransport* m_pTransport = nullptr;
  CRtInetAddr m_addrPeer;
  CRtInetAddr m_addrLocal;
  bool m_bResolving = false;
};
