#include "rtacceptor.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "rtconnectortcp.h"
#include "rtlog.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rtudpendpoint.h"
#include "rtwinsock.h"

namespace {
const void* Ptr(const void* aPtr) { return aPtr; }
}  // namespace

CRtAcceptorTcp::~CRtAcceptorTcp() { StopListen(RT_OK); }

RtResult CRtAcceptorTcp::StartListen(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrListen) {
  if (m_Socket.GetHandle() != RT_INVALID_HANDLE) {
    RT_ASSERT_LOG_("m_Socket.GetHandle() == RT_INVALID_HANDLE");
    return RT_ERROR_ALREADY_INITIALIZED;
  }
  if (m_pSink) RT_ASSERT_LOG_("!m_pSink");
  if (!aSink) {
    RT_ASSERT_LOG_("aSink");
    return RT_ERROR_INVALID_ARG;
  }
  m_pSink = aSink;
  RtResult rv = RT_OK;
  // The reuse-address option is read but, as the socket opening does not use that position, has
  // no effect (the behaviour the clients were built against).
  bool reuse = CRtConnectionManager::GetGlobalOptions()->m_bReuseAddress;
  (void)reuse;
  if (m_Socket.Open(false, aAddrListen.GetFamily()) != 0) {
    RT_ERROR_TRACE("CRtAcceptorTcp::StartListen, Open() failed! addr=" << aAddrListen.GetIpDisplayName() << " port="
                   << aAddrListen.GetPort() << " err=" << RtFormatSystemError(errno) << " this=" << Ptr(this));
    rv = RT_ERROR_NETWORK_SOCKET_ERROR;
  } else if (::bind(static_cast<SOCKET>(m_Socket.GetHandle()), aAddrListen.GetPtr(), aAddrListen.GetSize()) != 0) {
    int err = ::WSAGetLastError();
    errno = err;
    RT_ERROR_TRACE("CRtAcceptorTcp::StartListen, bind() failed! addr=" << aAddrListen.GetIpDisplayName() << " port="
                   << aAddrListen.GetPort() << " err=" << RtFormatSystemError(err) << " this=" << Ptr(this));
    rv = RT_ERROR_NETWORK_SOCKET_ERROR;
  } else if (::listen(static_cast<SOCKET>(m_Socket.GetHandle()), 1024) != 0) {
    int err = ::WSAGetLastError();
    errno = err;
    RT_ERROR_TRACE("CRtAcceptorTcp::StartListen, listen() failed! err=" << RtFormatSystemError(err)
                   << " this=" << Ptr(this));
    rv = RT_ERROR_NETWORK_SOCKET_ERROR;
  } else {
    m_networkThread = CRtThreadManager::Instance()->GetCurrentThread();
    if (!m_networkThread || m_networkThread->GetThreadType() != CRtThreadManager::TT_NETWORK) {
      RT_ASSERT_LOG_("m_networkThread->GetThreadType()==CRtThreadManager::TT_NETWORK");
    }
    rv = m_networkThread ? m_networkThread->GetReactor()->RegisterHandler(this, IRtEventHandler::ACCEPT_MASK)
                         : RT_ERROR_NULL_POINTER;
    if (rv == RT_OK) {
      RT_DEBUG_TRACE("CRtAcceptorTcp::StartListen, addr=" << aAddrListen.GetIpDisplayName() << " port="
                     << aAddrListen.GetPort() << " aSink=" << Ptr(aSink) << " fd="
                     << static_cast<long long>(m_Socket.GetHandle()) << " this=" << Ptr(this));
      return RT_OK;
    }
  }
  StopListen(rv);
  return rv;
}

RtResult CRtAcceptorTcp::StopListen(RtResult aReason) {
  if (m_Socket.GetHandle() != RT_INVALID_HANDLE) {
    if (m_networkThread) {
      m_networkThread->GetReactor()->RemoveHandler(this, IRtEventHandler::ALL_EVENTS_MASK);
      m_networkThread = nullptr;
    }
    m_Socket.Close(aReason != RT_OK);
  }
  m_pSink = nullptr;
  return RT_OK;
}

CRtInetAddr CRtAcceptorTcp::GetListenAddr() const {
  CRtInetAddr addr;
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (m_Socket.GetHandle() != RT_INVALID_HANDLE &&
      ::getsockname(static_cast<int>(m_Socket.GetHandle()), reinterpret_cast<sockaddr*>(&ss), &len) == 0)
    addr.SetSockAddr(reinterpret_cast<sockaddr*>(&ss));
  return addr;
}

int CRtAcceptorTcp::OnInput(RT_HANDLE aFd) {
  if (aFd != GetHandle()) RT_ASSERT_LOG_("aFd == GetHandle()");
  // Room for an IPv6 peer too.
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  auto* trpt = new (std::nothrow) CRtTransportTcp(m_networkThread);
  if (!trpt) {
    RT_WARNING_TRACE("CRtAcceptorTcp::OnInput, new CRtTransportTcp, out of memory!" << " this=" << Ptr(this));
    // Take the connection off the backlog and close it, or the reactor would report it forever.
    int fd = static_cast<int>(::accept(static_cast<SOCKET>(GetHandle()), reinterpret_cast<sockaddr*>(&peer), &len));
    if (fd >= 0) ::closesocket(static_cast<SOCKET>(fd));
    return 0;
  }
  CRtAutoPtr<CRtTransportTcp> keep(trpt);
  int fd = static_cast<int>(::accept(static_cast<SOCKET>(GetHandle()), reinterpret_cast<sockaddr*>(&peer), &len));
  if (fd < 0) {
    int err = ::WSAGetLastError();
    errno = err;
    RT_ERROR_TRACE("CRtAcceptorTcp::OnInput, accept() failed! err=" << RtFormatSystemError(err) << " this=" << Ptr(this));
    return 0;
  }
  trpt->GetPeer().SetHandle(static_cast<RT_HANDLE>(fd));
  if (trpt->GetPeer().Enable(RT_IPC_SAP::NON_BLOCK) != 0) {
    RT_ERROR_TRACE("CRtAcceptorTcp::OnInput, Enable(NON_BLOCK) failed! err=" << RtFormatSystemError(errno)
                   << " this=" << Ptr(this));
    return 0;
  }
  CRtInetAddr from;
  from.SetSockAddr(reinterpret_cast<sockaddr*>(&peer));
  RT_DEBUG_TRACE("CRtAcceptorTcp::OnInput, addr=" << from.GetIpDisplayName() << " port=" << from.GetPort()
                 << " fd=" << fd << " transport=" << Ptr(trpt) << " this=" << Ptr(this));
  if (!m_pSink) RT_ASSERT_LOG_("m_pSink");
  if (m_pSink) m_pSink->OnConnectIndication(RT_OK, trpt, this);
  return 0;
}

int CRtAcceptorTcp::OnClose(RT_HANDLE aFd, MASK aMask) {
  RT_ERROR_TRACE("CRtAcceptorTcp::OnClose, it's impossible! aFd=" << static_cast<long long>(aFd) << " aMask=" << aMask
                 << " this=" << Ptr(this));
  return 0;
}

CRtAcceptorUdp::~CRtAcceptorUdp() { StopListen(RT_OK); }

RtResult CRtAcceptorUdp::StartListen(IRtAcceptorConnectorSink* aSink, const CRtInetAddr& aAddrListen) {
  if (m_pManager) return RT_ERROR_ALREADY_INITIALIZED;
  m_pManager = static_cast<CRtUdpEndpointManager*>(
      CRtUdpEndpointManagerFactory::Instance()->GetOrCreate(m_type == CRtConnectionManager::CTYPE_QUIC ? 1 : 0));
  CRtThread* current = CRtThreadManager::Instance()->GetCurrentThread();
  uint32_t tid = current ? current->GetThreadId() : 0;
  std::vector<CRtInetAddr> before;
  if (m_pManager) before = m_pManager->GetLocalAddresses(tid);
  RtResult rv = m_pManager ? m_pManager->StartListen(this, aSink, aAddrListen, m_bRudp) : RT_ERROR_NULL_POINTER;
  if (rv != RT_OK) {
    m_pManager = nullptr;
    return rv;
  }
  m_addrListen = aAddrListen;
  // Port 0 asked: the manager keys the endpoint by the port it really got, which StopListen needs.
  if (aAddrListen.GetPort() == 0) {
    for (const CRtInetAddr& a : m_pManager->GetLocalAddresses(tid))
      if (std::find(before.begin(), before.end(), a) == before.end()) m_addrListen = a;
  }
  return RT_OK;
}

RtResult CRtAcceptorUdp::StopListen(RtResult) {
  if (m_pManager) {
    m_pManager->StopListen(m_addrListen);
    m_pManager = nullptr;
  }
  return RT_OK;
}
