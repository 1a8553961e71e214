#include "rtudpendpointquic.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <tuple>
#include <type_traits>

#include "rtconnectionmanager.h"
#include "rtlog.h"
#include "rtnetworkthreadmanager.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rttransportquic.h"

namespace {
constexpr uint32_t kQuicRecvSize = 131072;
constexpr int kMaxRecoveryAttempts = 6;

// The client's TLS context for the options' CA file and key-log file. Reading the system's trust
// store costs more than a handshake on loopback, so one context serves every connection that names
// the same files (its credentials are only read once loaded); a CA file that changed on disk, or
// other files, make a new one.
RtResult SharedClientContext(const CRtNetworkOptions& aOptions, std::shared_ptr<quic::TLSClientContext>& aContext) {
  // The QUIC block's third text is the CA file, its fourth the key-log file.
  const std::string& caFile = aOptions.m_quicText3;
  const std::string keyLog = aOptions.m_bQuicKeyLog ? aOptions.m_quicText4 : std::string();
  struct stat st {};
  if (!caFile.empty() && ::stat(caFile.c_str(), &st) != 0) st = {};
  const auto key = std::make_tuple(caFile, keyLog, int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec),
                                   int64_t(st.st_size), uint64_t(st.st_ino));
  static std::mutex s_lock;
  static auto* s_last =  // never destroyed
      new std::pair<std::remove_const_t<decltype(key)>, std::shared_ptr<quic::TLSClientContext>>;
  std::lock_guard<std::mutex> guard(s_lock);
  if (s_last->second && s_last->first == key) {
    aContext = s_last->second;
    return RT_OK;
  }
  auto context = std::make_shared<quic::TLSClientContext>();
  RtResult rv = context->Initialize("", "", caFile);
  if (rv != RT_OK) return rv;
  if (aOptions.m_bQuicKeyLog) context->SetKeyLogFile(aOptions.m_quicText4);
  *s_last = {key, context};
  aContext = std::move(context);
  return RT_OK;
}

bool IsEmptyIPv4(const CRtInetAddr& aAddr) {
  return aAddr.GetFamily() == AF_INET && aAddr.GetPort() == 0 &&
         reinterpret_cast<const sockaddr_in*>(aAddr.GetPtr())->sin_addr.s_addr == 0;
}
}  // namespace

CRtUdpEndpointQuicBase::CRtUdpEndpointQuicBase(CRtUdpEndpointManager* aManager)
    : CRtUdpEndpointBase(aManager) {}

CRtUdpEndpointQuicBase::~CRtUdpEndpointQuicBase() = default;

void CRtUdpEndpointQuicBase::CreateWriter() {
  if (m_writer) return;
  if (m_socket.GetGSO() > 0)
    m_writer = std::make_shared<quic::GSOWriter>(&m_socket);
  else
    m_writer = std::make_shared<quic::DefaultWriter>(&m_socket);
  m_writer->SetBlockedHook([this](bool aBlocked) { WatchWritable(aBlocked); });
}

// The reactor reports writability only to handlers registered for it: watch while a writer waits.
void CRtUdpEndpointQuicBase::WatchWritable(bool aOn) {
  if (!m_networkThread || !m_networkThread->GetReactor() || m_socket.GetHandle() == RT_INVALID_HANDLE)
    return;
  IRtReactor* reactor = m_networkThread->GetReactor();
  m_bWatchingWritable = aOn;
  reactor->RemoveHandler(this, ALL_EVENTS_MASK);
  reactor->RegisterHandler(this, aOn ? (READ_MASK | WRITE_MASK) : READ_MASK);
}

int CRtUdpEndpointQuicBase::OnInput(RT_HANDLE) {
  char addr[128];
  uint32_t size = std::min<uint32_t>(kQuicRecvSize, CRtThreadInfo::kRecvBufferSize);
  for (;;) {
    if (m_socket.GetHandle() == RT_INVALID_HANDLE || !m_pRecvBuffer) return 0;
    iovec v{m_pRecvBuffer, size};
    struct msghdr msg {};
    msg.msg_name = addr;
    msg.msg_namelen = sizeof addr;
    msg.msg_iov = &v;
    msg.msg_iovlen = 1;
    int n = m_socket.RecvMsg(&msg);
    if (n <= 0) {
      int err = errno;
      if (err != 11 && err != 140 && err != 10035) {
        CRtInetAddr from;
        from.SetSockAddr(reinterpret_cast<sockaddr*>(addr));
        RT_WARNING_TRACE_THIS("CRtUdpEndpointQuic::OnInput, RecvMsg() failed! ip="
                              << from.GetIpDisplayName() << " port=" << from.GetPort()
                              << " nRecv=" << n << " err=" << strerror(err) << " (" << err << ")");
      }
      return 0;
    }
    CRtInetAddr from;
    from.SetSockAddr(reinterpret_cast<sockaddr*>(addr));
    OnPacketDispatched(from, n);
  }
}

int CRtUdpEndpointQuicBase::OnOutput(RT_HANDLE) {
  if (m_writer) m_writer->OnSocketWritable();
  return 0;
}

// ---------------------------------------------------------------------------------------------

CRtUdpEndpointQuicClient::CRtUdpEndpointQuicClient(CRtUdpEndpointManager* aManager)
    : CRtUdpEndpointQuicBase(aManager) {}

CRtUdpEndpointQuicClient::~CRtUdpEndpointQuicClient() {
  if (m_bObserving) NetworkStatus::Instance()->RemoveObserver(this);
  m_recoveryTimer.Cancel();
}

RtResult CRtUdpEndpointQuicClient::Connect(const CRtInetAddr& aPeer, const CRtInetAddr* aLocal,
                                           CRtTransportUdp*&, void* aExtra) {
  if (!CRtThreadManager::IsEqualCurrentThread(m_networkThread ? m_networkThread->GetThreadId() : 0))
    RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread(m_networkThread->GetThreadId())");
  auto* args = static_cast<CRtQuicConnectArgs*>(aExtra);
  if (!args) return RT_ERROR_INVALID_ARG;
  m_pAcceptorSink = args->sink;
  CRtNetworkOptions* options = CRtConnectionManager::GetGlobalOptions();
  if (m_socket.GetHandle() == RT_INVALID_HANDLE) {
    CRtInetAddr local = aLocal ? *aLocal : CRtInetAddr(aPeer.GetFamily());
    RtResult rv = Open(local);
    if (rv != RT_OK) return rv;
    if (aLocal) m_bindAddr = *aLocal;
    else m_bindAddr = CRtInetAddr(aPeer.GetFamily());
    CreateWriter();
    m_bMigrationAllowed = !aLocal || IsEmptyIPv4(*aLocal);
  }
  CRtAutoPtr<CRtTransportQuic> transport(
      new CRtTransportQuic(this, false, options->m_quicIdleTimeoutSec));
  transport->SetPeerAddr(aPeer);

  std::shared_ptr<quic::TLSClientContext> context;
  RtResult rv = SharedClientContext(*options, context);
  if (rv != RT_OK) {
    transport->DetachOwner();
    return rv;
  }

  std::shared_ptr<quic::QuicTransportBase> conn;
  m_factory.Create(conn, this, options);
  if (auto* client = dynamic_cast<quic::QuicClientTransport*>(conn.get()))
    client->SetVerifyHost(aPeer.GetHostName().empty() ? aPeer.GetIpDisplayName() : aPeer.GetHostName());
  rv = conn->Initialize(options, aPeer, NGTCP2_PROTO_VER_V1, context);
  if (rv != RT_OK) {
    transport->DetachOwner();
    return rv;
  }
  conn->SetCallback(transport.Get());
  transport->SetConnection(conn);
  m_transport = transport;
  args->transport = transport.Get();
  args->transport->AddReference();
  conn->SendPendingPackets();
  if (!m_bObserving) {
    NetworkStatus::Instance()->AddObserver(this);
    m_bObserving = true;
  }
  RT_DEBUG_TRACE_THIS("CRtUdpEndpointQuicClient::Connect, localip=" << m_localAddr.GetIpDisplayName()
                      << " port=" << m_localAddr.GetPort() << " peerip=" << aPeer.GetIpDisplayName()
                      << " port=" << aPeer.GetPort()
                      << " fd=" << static_cast<long long>(m_socket.GetHandle()));
  return RT_OK;
}

void CRtUdpEndpointQuicClient::ReportConnected(CRtTransportQuic*) {
  AddReference();
  m_networkThread->PostNetworkEvent([this]() {
    if ((!IsClosed() || m_transport) && m_pAcceptorSink)
      m_pAcceptorSink->OnConnectIndication(RT_OK, m_transport.Get(), m_pAcceptor);
    ReleaseReference();
  });
}

void CRtUdpEndpointQuicClient::OnPacketDispatched(const CRtInetAddr& aPeer, int aLen) {
  if (!m_transport) return;
  std::shared_ptr<quic::QuicTransportBase> conn = m_transport->GetConnection();
  if (!conn) return;
  CRtAutoPtr<CRtTransportQuic> keep(m_transport);
  conn->Read(aPeer, reinterpret_cast<const uint8_t*>(m_pRecvBuffer), size_t(aLen));
  int rv = conn->SendPendingPackets();
  if (rv != 0)
    RT_ERROR_TRACE_THIS("CRtUdpEndpointQuicClient::OnPacketDispatched, SetWritable failed, result: " << rv);
}

int CRtUdpEndpointQuicClient::OnClose(RT_HANDLE aFd, MASK aMask) {
  RT_DEBUG_TRACE_THIS("CRtUdpEndpointQuicClient::OnClose, aFd=" << static_cast<long long>(aFd)
                      << " aMask=" << aMask);
  if (m_transport) {
    CRtAutoPtr<CRtTransportQuic> keep(m_transport);
    keep->OnClose(aFd, aMask);
  }
  return 0;
}

void CRtUdpEndpointQuicClient::ArmRecoveryTimer() {
  int64_t ms = m_nRecoveryAttempts == 0 ? 100 : std::min<int64_t>(int64_t(1) << m_nRecoveryAttempts, 8) * 1000;
  m_recoveryTimer.Cancel();
  m_recoveryTimer.Schedule(this, CRtTimeValue(ms / 1000, (ms % 1000) * 1000), 1);
  ++m_nRecoveryAttempts;
  m_bRecoveryTimerRunning = true;
}

bool CRtUdpEndpointQuicClient::OnQuicSocketError() {
  if (!m_bMigrationAllowed) return false;
  if (m_errorSinceMs == 0) {
    m_errorSinceMs = RtSteadyClockMs();
    if (m_errorSinceMs == 0) m_errorSinceMs = 1;
    m_nRecoveryAttempts = 0;
  }
  if (!m_bRecoveryTimerRunning) ArmRecoveryTimer();
  return true;
}

void CRtUdpEndpointQuicClient::OnQuicSocketOK() {
  if (m_errorSinceMs == 0) return;
  RT_INFO_TRACE_THIS("CRtUdpEndpointQuicClient::OnQuicSocketOK, quic socket recover success");
  m_errorSinceMs = 0;
  m_nRecoveryAttempts = 0;
}

void CRtUdpEndpointQuicClient::OnTimer(CRtTimerWrapper* aId) {
  if (aId != &m_recoveryTimer) return;
  m_bRecoveryTimerRunning = false;
  RtResult rv = StartConnectionMigration(false);
  if (rv == RT_OK) {
    RT_INFO_TRACE_THIS("CRtUdpEndpointQuicClient::OnTimer, connection migration success");
    return;
  }
  RT_WARNING_TRACE_THIS("CRtUdpEndpointQuicClient::OnTimer, connection migration error: " << rv);
  if (m_nRecoveryAttempts < kMaxRecoveryAttempts)
    ArmRecoveryTimer();
  else
    OnClose(m_socket.GetHandle(), 0);
}

RtResult CRtUdpEndpointQuicClient::StartConnectionMigration(bool aCloseOnOpenFailure) {
  if (!m_bMigrationAllowed) return QUIC_ERROR_MIGRATION_NOT_ALLOWED;
  CRtInetAddr oldLocal = m_localAddr;
  if (m_socket.GetHandle() != RT_INVALID_HANDLE) {
    m_networkThread->GetReactor()->RemoveHandler(this, ALL_EVENTS_MASK);
    m_socket.Close(true);
  }
  RtResult rv = Open(m_bindAddr);
  if (rv != RT_OK) {
    RT_ERROR_TRACE_THIS("CRtUdpEndpointQuicClient::StartConnectionMigration, open new socket failed, result: " << rv);
    m_localAddr = oldLocal;
    if (aCloseOnOpenFailure) OnClose(m_socket.GetHandle(), 0);
    return RT_ERROR_NETWORK_SOCKET_ERROR;
  }
  m_pManager->MigrateEndpoint(oldLocal, this);
  std::shared_ptr<quic::QuicTransportBase> conn = m_transport ? m_transport->GetConnection() : nullptr;
  rv = conn ? conn->StartConnectionMigration() : RtResult(QUIC_ERROR_NO_PEER_ADDRESS);
  if (rv != RT_OK) {
    RT_ERROR_TRACE_THIS("CRtUdpEndpointQuicClient::StartConnectionMigration, start connection migration failed, result: " << rv);
    m_networkThread->GetReactor()->RemoveHandler(this, ALL_EVENTS_MASK);
    m_socket.Close(true);
    OnClose(m_socket.GetHandle(), 0);
    return rv;
  }
  return RT_OK;
}

void CRtUdpEndpointQuicClient::OnNetworkChanged() {
  AddReference();
  m_networkThread->PostNetworkEvent([this]() {
    if (!IsClosed() || m_transport) StartConnectionMigration(true);
    ReleaseReference();
  });
}

void CRtUdpEndpointQuicClient::Release(const CRtInetAddr&) {
  // Keeps this endpoint alive until the function returns.
  AddReference();
  m_pAcceptor = nullptr;
  m_pAcceptorSink = nullptr;
  if (m_networkThread && m_networkThread->GetReactor())
    m_networkThread->GetReactor()->RemoveHandler(this, ALL_EVENTS_MASK);
  m_socket.Close(true);
  m_bClosed = true;
  if (m_bObserving) NetworkStatus::Instance()->RemoveObserver(this);
  m_bObserving = false;
  m_recoveryTimer.Cancel();
  m_transport = nullptr;
  m_pManager->RemoveEndpoint(this);
  ReleaseReference();
}

// ---------------------------------------------------------------------------------------------

bool CRtUdpEndpointManagerQuic::StartUpCheck() {
  return quic::EnsureStaticSecret(CRtConnectionManager::GetGlobalOptions()) == RT_OK;
}

CRtUdpEndpointBase* CRtUdpEndpointManagerQuic::CreateEndpoint(CRtThread*, bool aForListen) {
  if (aForListen) return nullptr;
  return new CRtUdpEndpointQuicClient(this);
}

RtResult CRtUdpEndpointManagerQuic::ConnectQuic(const CRtInetAddr& aPeer, const CRtInetAddr* aLocal,
                                                CRtTransportQuic*& aTransport,
                                                IRtAcceptorConnectorSink* aSink) {
  CRtQuicConnectArgs args;
  args.sink = aSink;
  CRtTransportUdp* unused = nullptr;
  RtResult rv = Connect(aPeer, aLocal, unused, &args);
  aTransport = rv == RT_OK ? args.transport : nullptr;
  return rv;
}
