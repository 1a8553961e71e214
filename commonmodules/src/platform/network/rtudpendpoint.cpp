#include "rtudpendpoint.h"

#include <netinet/in.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "rtlog.h"
#include "rtnetworkthreadmanager.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rttransportudp.h"

namespace {
bool WouldBlock(int aErr) { return aErr == 140 || aErr == WSAEWOULDBLOCK; }
const uint32_t kEndpointBufferSize = 262144;
}  // namespace

// ---- CRtUdpEndpointBase ----

CRtUdpEndpointBase::CRtUdpEndpointBase(CRtUdpEndpointManager* aManager) : m_pManager(aManager) {
  RT_DEBUG_TRACE_THIS("CRtUdpEndpointBase");
  m_networkThread = CRtThreadManager::Instance()->GetCurrentThread();
  if (!m_networkThread || m_networkThread->GetThreadType() != CRtThreadManager::TT_NETWORK)
    RT_ASSERT_LOG_("m_networkThread->GetThreadType()==CRtThreadManager::TT_NETWORK");
  RtResult rv = m_networkThread ? CRtNetworkThreadManager::Instance()->GetThreadBuffer(
                                      m_networkThread->GetThreadId(), &m_pIov, &m_pRecvBuffer)
                                : RT_ERROR_NOT_FOUND;
  if (RT_FAILED(rv)) RT_ASSERT_LOG_("RT_SUCCEEDED(rv)");
}

CRtUdpEndpointBase::~CRtUdpEndpointBase() {
  if (m_socket.GetHandle() != RT_INVALID_HANDLE) {
    if (m_networkThread && m_networkThread->GetReactor())
      m_networkThread->GetReactor()->RemoveHandler(this, ALL_EVENTS_MASK);
    m_socket.Close(true);
  }
}

bool CRtUdpEndpointBase::CheckThread() const {
  if (m_networkThread && CRtThreadManager::IsEqualCurrentThread(m_networkThread->GetThreadId())) return true;
  RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread(m_networkThread->GetThreadId())");
  return false;
}

RtResult CRtUdpEndpointBase::Open(const CRtInetAddr& aLocal) {
  m_localAddr = aLocal;
  bool reuse = CRtConnectionManager::GetGlobalOptions()->m_bReuseAddress;
  if (!m_pRecvBuffer || m_socket.Open(m_localAddr, reuse) != 0) {
    RT_ERROR_TRACE_THIS("CRtUdpEndpointBase::Open, socket Open failed! addr=" << m_localAddr.GetIpDisplayName()
                        << " port=" << m_localAddr.GetPort() << " err=" << errno);
    return RT_ERROR_NETWORK_SOCKET_ERROR;
  }
  m_addrLen = m_localAddr.GetFamily() == AF_INET ? 16 : 28;
  RtResult rv = RT_ERROR_NETWORK_SOCKET_ERROR;
  CRtInetAddr bound(m_localAddr.GetFamily());
  if (m_socket.GetLocalAddr(bound) != 0) {
    RT_ERROR_TRACE_THIS("CRtUdpEndpointBase::Open, GetLocalAddr failed! err=" << errno);
  } else {
    m_localAddr = bound;
    m_socket.Enable(RT_IPC_SAP::NON_BLOCK);
    int32_t size = kEndpointBufferSize;
    if (m_socket.SetOption(SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0) RT_ASSERT_LOG_("nOption == 0");
    if (m_socket.SetOption(SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0) RT_ASSERT_LOG_("nOption == 0");
    rv = m_networkThread->GetReactor()->RegisterHandler(this, GetRegisterMask());
    if (RT_SUCCEEDED(rv)) {
      RT_INFO_TRACE_THIS("CRtUdpEndpointBase::Open, ip=" << m_localAddr.GetIpDisplayName() << " port="
                         << m_localAddr.GetPort() << " fd=" << static_cast<long long>(m_socket.GetHandle()));
      return RT_OK;
    }
    RT_WARNING_TRACE_THIS("CRtUdpEndpointBase::Open, RegisterHandler failed! rv=" << rv);
  }
  m_networkThread->GetReactor()->RemoveHandler(this, ALL_EVENTS_MASK);
  m_socket.Close(true);
  return rv;
}

RtResult CRtUdpEndpointBase::StartListen(IRtAcceptorConnectorId* aAcceptor, IRtAcceptorConnectorSink* aSink,
                                         const CRtInetAddr& aLocal, bool) {
  CheckThread();
  if (m_pAcceptor) {
    RT_WARNING_TRACE_THIS("CRtUdpEndpointBase::StartListen, already listen!");
    return RT_ERROR_ALREADY_INITIALIZED;
  }
  if (m_socket.GetHandle() == RT_INVALID_HANDLE) {
    RtResult rv = Open(aLocal);
    if (RT_FAILED(rv)) return rv;
  }
  m_pAcceptor = aAcceptor;
  m_pAcceptorSink = aSink;
  RT_INFO_TRACE_THIS("CRtUdpEndpointBase::StartListen, ip=" << aLocal.GetIpDisplayName() << " port=" << aLocal.GetPort()
                     << " sink=" << static_cast<const void*>(aSink)
                     << " fd=" << static_cast<long long>(m_socket.GetHandle()));
  return RT_OK;
}

// ---- CRtUdpEndpoint ----

CRtUdpEndpoint::CRtUdpEndpoint(CRtUdpEndpointManager* aManager) : CRtUdpEndpointBase(aManager) {
  RT_INFO_TRACE_THIS("::CRtUdpEndpoint");
}

CRtUdpEndpoint::~CRtUdpEndpoint() {
  RT_INFO_TRACE_THIS("~CRtUdpEndpoint");
  Close();
  m_transports.clear();
}

RtResult CRtUdpEndpoint::StartListen(IRtAcceptorConnectorId* aAcceptor, IRtAcceptorConnectorSink* aSink,
                                     const CRtInetAddr& aLocal, bool aAcceptOnMarker) {
  RtResult rv = CRtUdpEndpointBase::StartListen(aAcceptor, aSink, aLocal, aAcceptOnMarker);
  if (RT_SUCCEEDED(rv)) m_bAcceptOnMarker = aAcceptOnMarker;
  return rv;
}

RtResult CRtUdpEndpoint::StopListen() {
  CheckThread();
  RT_INFO_TRACE_THIS("CRtUdpEndpoint::StopListen, m_pAcceptor=" << static_cast<const void*>(m_pAcceptor));
  if (!m_pAcceptor) return RT_OK;
  std::vector<CRtAutoPtr<CRtTransportUdp>> accepted;
  for (auto& kv : m_transports)
    if (kv.second && kv.second->IsAcceptedByEndpoint()) accepted.push_back(kv.second);
  // Cleared first, so that the disconnections below do not close the endpoint half way.
  m_pAcceptor = nullptr;
  m_pAcceptorSink = nullptr;
  CRtAutoPtr<CRtUdpEndpoint> self(this);
  for (auto& t : accepted) t->Disconnect(RT_OK);
  if (m_bClosed) return RT_OK;  // the last disconnection closed the endpoint already
  if (!m_transports.empty()) return RT_OK;
  RT_DEBUG_TRACE_THIS("CRtUdpEndpoint::StopListen, trpt empty.");
  Close();
  m_transports.clear();
  RemoveFromManager();
  return RT_OK;
}

RtResult CRtUdpEndpoint::Connect(const CRtInetAddr& aPeer, const CRtInetAddr* aLocal, CRtTransportUdp*& aTransport,
                                 void*) {
  CheckThread();
  if (m_socket.GetHandle() == RT_INVALID_HANDLE) {
    RtResult rv = Open(aLocal ? *aLocal : CRtInetAddr(aPeer.GetFamily()));
    if (RT_FAILED(rv)) return rv;
  }
  CRtPairInetAddr key(aPeer, m_localAddr);
  if (m_transports.count(key)) {
    RT_WARNING_TRACE_THIS("CRtUdpEndpoint::Connect, transport found!");
    errno = static_cast<int>(RT_ERROR_FOUND);
    return RT_ERROR_FOUND;
  }
  CRtTransportUdp* t = new CRtTransportUdp(this, aPeer, false);
  m_transports.emplace(key, CRtAutoPtr<CRtTransportUdp>(t));
  aTransport = t;
  RT_INFO_TRACE_THIS("CRtUdpEndpoint::Connect, localip=" << m_localAddr.GetIpDisplayName() << " port="
                     << m_localAddr.GetPort() << " peerip=" << aPeer.GetIpDisplayName() << " port=" << aPeer.GetPort()
                     << " fd=" << static_cast<long long>(m_socket.GetHandle()));
  return RT_OK;
}

void CRtUdpEndpoint::RemoveTransport(const CRtInetAddr& aPeer) {
  m_transports.erase(CRtPairInetAddr(aPeer, m_localAddr));
  if (m_pAcceptor || !m_transports.empty() || m_bClosed) return;
  RT_INFO_TRACE_THIS("CRtUdpEndpoint::RemoveTransport, trpt & acceptor empty.");
  Close();
  m_transports.clear();
  RemoveFromManager();
}

void CRtUdpEndpoint::RemoveFromManager() {
  if (m_pManager) m_pManager->RemoveEndpoint(this);
}

void CRtUdpEndpoint::Close() {
  m_pAcceptor = nullptr;
  m_pAcceptorSink = nullptr;
  RT_INFO_TRACE_THIS("CRtUdpEndpoint::Close");
  if (m_socket.GetHandle() != RT_INVALID_HANDLE) {
    m_networkThread->GetReactor()->RemoveHandler(this, ALL_EVENTS_MASK);
    m_socket.Close(true);
  }
  m_bClosed = true;
  // Transports still listed lose their endpoint: they must not reach back into it later.
  for (auto& kv : m_transports)
    if (kv.second) kv.second->DetachEndpoint();
}

int CRtUdpEndpoint::OnClose(RT_HANDLE aFd, MASK aMask) {
  RT_INFO_TRACE_THIS("CRtUdpEndpoint::OnClose, aFd=" << static_cast<long long>(aFd) << " aMask=" << aMask);
  CRtAutoPtr<CRtUdpEndpoint> self(this);
  std::vector<CRtAutoPtr<CRtTransportUdp>> all;
  for (auto& kv : m_transports) {
    if (!kv.second) RT_ASSERT_LOG_("m_pRawPtr");
    else all.push_back(kv.second);
  }
  for (auto& t : all) t->OnClose(aFd, aMask);
  return 0;
}

void CRtUdpEndpoint::ReportReceiveError(const sockaddr* aFrom, int aErr) {
  CRtInetAddr from;
  from.SetSockAddr(aFrom);
  RT_WARNING_TRACE_THIS("CRtUdpEndpoint::OnInput, RecvFrom() failed! ip=" << from.GetIpDisplayName() << " port="
                        << from.GetPort() << " nRecv=" << -1 << " err=" << aErr);
  auto it = m_transports.find(CRtPairInetAddr(aFrom, m_localAddr));
  if (it == m_transports.end() || !it->second) return;
  CRtAutoPtr<CRtTransportUdp> t = it->second;
  t->OnClose(m_socket.GetHandle(), READ_MASK);
}

int CRtUdpEndpoint::OnInput(RT_HANDLE) {
  CRtAutoPtr<CRtUdpEndpoint> self(this);
  sockaddr_in6 from;
  for (;;) {
    if (m_socket.GetHandle() == RT_INVALID_HANDLE) break;
    std::memset(&from, 0, sizeof(from));
    int n = m_socket.RecvFrom(m_pRecvBuffer, CRtThreadInfo::kRecvBufferSize, reinterpret_cast<sockaddr*>(&from),
                              m_addrLen, 0);
    if (n == 0) break;
    if (n < 0) {
      int err = errno;
      if (WouldBlock(err)) break;
      ReportReceiveError(reinterpret_cast<sockaddr*>(&from), err);
      // A report concerns one peer only; the datagrams of the others still wait.
      if (err == WSAECONNRESET) continue;
      break;
    }
    CRtPairInetAddr key(reinterpret_cast<sockaddr*>(&from), m_localAddr);
    CRtAutoPtr<CRtTransportUdp> t;
    auto it = m_transports.find(key);
    if (it != m_transports.end()) {
      t = it->second;
    } else {
      if (!m_pAcceptorSink) continue;
      if (m_bAcceptOnMarker &&
          !(n == 2 && static_cast<uint8_t>(m_pRecvBuffer[0]) == 0x00 && static_cast<uint8_t>(m_pRecvBuffer[1]) == 0xFF))
        continue;
      CRtInetAddr peer;
      peer.SetSockAddr(reinterpret_cast<sockaddr*>(&from));
      t = new CRtTransportUdp(this, peer, true);
      m_transports.emplace(key, t);
      m_pAcceptorSink->OnConnectIndication(RT_OK, t.Get(), m_pAcceptor);
    }
    if (t) t->OnEndpointData(m_pRecvBuffer, static_cast<uint32_t>(n));
  }
  return 0;
}

// ---- CRtUdpLocalKey ----

CRtUdpLocalKey::CRtUdpLocalKey(const CRtInetAddr& aAddr) {
  const sockaddr* sa = aAddr.GetPtr();
  if (!sa) return;
  if (sa->sa_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(sa);
    m_wPort = a->sin_port;
    std::memcpy(m_addr, &a->sin_addr, 4);
  } else {
    auto* a = reinterpret_cast<const sockaddr_in6*>(sa);
    m_bIPv6 = 1;
    m_wPort = a->sin6_port;
    std::memcpy(m_addr, &a->sin6_addr, 16);
  }
}

bool CRtUdpLocalKey::operator==(const CRtUdpLocalKey& aRight) const {
  return m_wPort == aRight.m_wPort && std::memcmp(m_addr, aRight.m_addr, m_bIPv6 ? 16 : 4) == 0;
}

size_t CRtUdpLocalKey::Hasher::operator()(const CRtUdpLocalKey& k) const {
  if (!k.m_bIPv6) {
    const uint32_t c = 0x6628567B;
    return RtHashFinalMix(RtReadWordLe(k.m_addr) + c, k.m_wPort + c, c);
  }
  const uint32_t c = 0x6628567F;
  return RtHashFinalMix((RtReadWordLe(k.m_addr) ^ RtReadWordLe(k.m_addr + 4)) + c, RtReadWordLe(k.m_addr + 8) + c,
                        RtReadWordLe(k.m_addr + 12) + c);
}

// ---- CRtUdpEndpointManager ----

CRtUdpEndpointManager::CRtUdpEndpointManager() { RT_DEBUG_TRACE_THIS("CRtUdpEndpointManager"); }

CRtUdpEndpointManager::~CRtUdpEndpointManager() {
  RT_DEBUG_TRACE_THIS("~CRtUdpEndpointManager");
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_mutex);
  m_tables.clear();
}

CRtUdpEndpointBase* CRtUdpEndpointManager::CreateEndpoint(CRtThread*, bool) { return new CRtUdpEndpoint(this); }

RtResult CRtUdpEndpointManager::Connect(const CRtInetAddr& aPeer, const CRtInetAddr* aLocal,
                                        CRtTransportUdp*& aTransport, void* aExtra) {
  CRtThread* current = CRtThreadManager::Instance()->GetCurrentThread();
  if (!current) return RT_ERROR_NULL_POINTER;
  uint32_t tid = current->GetThreadId();
  if (aLocal) {
    CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_mutex);
    Table& table = TableOf(tid);
    auto it = table.find(CRtUdpLocalKey(*aLocal));
    if (it != table.end() && it->second) return it->second->Connect(aPeer, aLocal, aTransport, aExtra);
  }
  CRtUdpEndpointBase* ep = CreateEndpoint(current, false);
  if (!ep) return RT_ERROR_NULL_POINTER;
  RtResult rv = ep->Connect(aPeer, aLocal, aTransport, aExtra);
  if (RT_FAILED(rv)) {
    delete ep;
    return rv;
  }
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_mutex);
  auto ret = TableOf(tid).emplace(CRtUdpLocalKey(ep->GetLocalAddr()), CRtAutoPtr<CRtUdpEndpointBase>(ep));
  if (!ret.second) RT_ASSERT_LOG_("ret.second==true");
  return RT_OK;
}

void CRtUdpEndpointManager::RemoveEndpoint(CRtUdpEndpointBase* aEndpoint) {
  CRtAutoPtr<CRtUdpEndpointBase> keep;  // released after the mutex
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_mutex);
  Table& table = TableOf(aEndpoint->GetNetworkThread() ? aEndpoint->GetNetworkThread()->GetThreadId() : 0);
  auto it = table.find(CRtUdpLocalKey(aEndpoint->GetLocalAddr()));
  if (it == table.end() || it->second.Get() != aEndpoint) {
    RT_ASSERT_LOG_("n==1");
    return;
  }
  keep = it->second;
  table.erase(it);
}

RtResult CRtUdpEndpointManager::StartListen(IRtAcceptorConnectorId* aAcceptor, IRtAcceptorConnectorSink* aSink,
                                            const CRtInetAddr& aLocal, bool aAcceptOnMarker) {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_mutex);
  CRtThread* current = CRtThreadManager::Instance()->GetCurrentThread();
  if (!current) return RT_ERROR_NULL_POINTER;
  uint32_t tid = current->GetThreadId();
  if (!m_tables.count(tid)) {
    RtResult rv = BeforeCreateTable(current);
    if (RT_FAILED(rv)) return rv;
  }
  Table& table = TableOf(tid);
  auto it = table.find(CRtUdpLocalKey(aLocal));
  if (it != table.end() && it->second) return it->second->StartListen(aAcceptor, aSink, aLocal, aAcceptOnMarker);
  CRtUdpEndpointBase* ep = CreateEndpoint(current, true);
  if (!ep) return RT_ERROR_NULL_POINTER;
  RtResult rv = ep->StartListen(aAcceptor, aSink, aLocal, aAcceptOnMarker);
  if (RT_FAILED(rv)) {
    delete ep;
    return rv;
  }
  // Keyed by the address the socket really got, so that a listener on port 0 leaves the table
  // again when it closes.
  auto ret = table.emplace(CRtUdpLocalKey(ep->GetLocalAddr()), CRtAutoPtr<CRtUdpEndpointBase>(ep));
  if (!ret.second) RT_ASSERT_LOG_("ret.second==true");
  return RT_OK;
}

RtResult CRtUdpEndpointManager::StopListen(const CRtInetAddr& aLocal) {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_mutex);
  CRtThread* current = CRtThreadManager::Instance()->GetCurrentThread();
  if (!current) return RT_OK;
  Table& table = TableOf(current->GetThreadId());
  auto it = table.find(CRtUdpLocalKey(aLocal));
  if (it == table.end() || !it->second) return RT_OK;
  CRtAutoPtr<CRtUdpEndpointBase> ep = it->second;
  return ep->StopListen();
}

void CRtUdpEndpointManager::MigrateEndpoint(const CRtInetAddr& aOldLocal, CRtUdpEndpointBase* aEndpoint) {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_mutex);
  Table& table = TableOf(aEndpoint->GetNetworkThread() ? aEndpoint->GetNetworkThread()->GetThreadId() : 0);
  CRtUdpLocalKey oldKey(aOldLocal);
  auto it = table.find(oldKey);
  if (it == table.end()) {
    RT_ERROR_TRACE_THIS("CRtUdpEndpointManager::MigrateEndpoint, endpoint not found"
                        << ", old local ip: " << aOldLocal.GetIpDisplayName() << ", old local port: "
                        << aOldLocal.GetPort() << ", new local ip: " << aEndpoint->GetLocalAddr().GetIpDisplayName()
                        << ", new local port: " << aEndpoint->GetLocalAddr().GetPort());
    return;
  }
  CRtUdpLocalKey newKey(aEndpoint->GetLocalAddr());
  if (newKey == oldKey) return;
  auto ret = table.emplace(newKey, CRtAutoPtr<CRtUdpEndpointBase>(aEndpoint));
  if (!ret.second) RT_ASSERT_LOG_("ret.second==true");
  table.erase(oldKey);
}

size_t CRtUdpEndpointManager::GetEndpointCount(uint32_t aThreadId) {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_mutex);
  auto it = m_tables.find(aThreadId);
  return it == m_tables.end() ? 0 : it->second.size();
}

std::vector<CRtInetAddr> CRtUdpEndpointManager::GetLocalAddresses(uint32_t aThreadId) {
  CRtMutexGuardT<CRtMutexThreadRecursive> guard(m_mutex);
  std::vector<CRtInetAddr> out;
  auto it = m_tables.find(aThreadId);
  if (it != m_tables.end())
    for (auto& kv : it->second)
      if (kv.second) out.push_back(kv.second->GetLocalAddr());
  return out;
}
