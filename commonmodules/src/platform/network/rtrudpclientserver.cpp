#include "rtrudpclientserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "rtbase.h"

namespace {
const uint8_t kVersion = 1;
const uint32_t kMagic = 0x12345678;
const uint8_t kRefused = 0x35;
const uint8_t kSync = 0x00;
const uint8_t kReset = 0x05;
const uint8_t kIgnored = 0x09;

// The first two bytes of a datagram of exactly two bytes ending in 0xFF, or -1.
int RawKind(CRtMessageBlock& aData) {
  if (aData.GetChainedLength() != 2) return -1;
  uint8_t b[2];
  if (aData.ReadAtOffset(b, 2, 0) != RT_OK || b[1] != 0xFF) return -1;
  return b[0];
}
}  // namespace

// --- client ---

CRtRudpConnClient::CRtRudpConnClient(RtConnectionType, CRtThread* aThread) : CRtRudpConn(aThread) {
  RT_DEBUG_TRACE_THIS("CRtRudpConnClient");
  m_bKeepAlive = true;
}

CRtRudpConnClient::~CRtRudpConnClient() {
  RT_DEBUG_TRACE_THIS("~CRtRudpConnClient");
  DropPendingData();
}

void CRtRudpConnClient::DropPendingData() {
  for (CRtMessageBlock* mb : m_pendingData) mb->DestroyChained();
  m_pendingData.clear();
}

RtResult CRtRudpConnClient::SendSync() {
  ++m_sendSyncCount;
  return SendRaw(kSync);
}

void CRtRudpConnClient::OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) {
  RT_DEBUG_TRACE_THIS("CRtRudpConnClient::OnConnectIndication, state=" << m_status << " reason=" << aReason
                      << " trpt=" << static_cast<const void*>(aTrpt));
  CRtAutoPtr<CRtRudpConnClient> self(this);
  if (aReason != RT_OK || !aTrpt) {
    OnDisconnect(aReason != RT_OK ? aReason : RT_ERROR_NULL_POINTER, nullptr);
    return;
  }
  m_lowerTransport = aTrpt;
  m_lowerTransport->OpenWithSink(this);
  ReadLowerAddresses();
  RtResult rv = SendSync();
  if (rv == RT_OK) {
    SetRudpStatus(RUDP_STATE_SYNC_SENT);
    m_syncTimer.Schedule(this, CRtTimeValue(static_cast<int64_t>(1)), 1);
  } else {
    RT_WARNING_TRACE_THIS("CRtRudpConnClient::OnConnectIndication, send sync pdu failed! rv=" << rv);
    OnDisconnect(rv, m_lowerTransport.Get());
  }
}

void CRtRudpConnClient::OnTimer(CRtTimerWrapper* aId) {
  if (aId == &m_syncTimer) {
    if (m_status != RUDP_STATE_SYNC_SENT) {
      RT_ASSERT_LOG_("m_status==RUDP_STATE_SYNC_SENT");
      return;
    }
    CRtAutoPtr<CRtRudpConnClient> self(this);
    int interval = (m_sendSyncCount % 5) ? (m_sendSyncCount % 5) * 5 : 1;
    SendSync();
    RT_WARNING_TRACE_THIS("CRtRudpConnClient::OnTimer, send sync again, m_sendSyncCount="
                          << static_cast<int>(m_sendSyncCount));
    if (m_sendSyncCount > 4) OnDisconnect(RT_ERROR_TIMEOUT, m_lowerTransport.Get());
    else m_syncTimer.Schedule(this, CRtTimeValue(static_cast<int64_t>(interval)), 1);
    return;
  }
  if (m_status == RUDP_STATE_OPEN) {
    int64_t r = GetRtt(), l = m_lastLoggedRtt;
    if (r >= 100 && (r > 1000 || (r > l ? r - l : l - r) > l / 5)) {
      RT_INFO_TRACE_THIS("CRtRudpConnClient::OnTimer, rtt=" << r << " BuffSize=" << GetOutstandingBytes());
      m_lastLoggedRtt = r;
    }
  }
  CRtRudpConn::OnTimer(aId);
}

void CRtRudpConnClient::OnReceive(CRtMessageBlock& aData, IRtTransport*) {
  CRtAutoPtr<CRtRudpConnClient> self(this);
  int raw = RawKind(aData);
  if (m_status == RUDP_STATE_SYNC_SENT) {
    if (raw == kSync) {
      RT_INFO_TRACE_THIS("CRtRudpConnClient::OnReceive, receive sync pdu from server.");
      m_syncTimer.Cancel();
      uint8_t req[11];
      req[0] = kVersion;
      req[1] = kMagic & 0xFF;
      req[2] = (kMagic >> 8) & 0xFF;
      req[3] = (kMagic >> 16) & 0xFF;
      req[4] = (kMagic >> 24) & 0xFF;
      uint32_t ip = 0;  // network order, as held in the socket address
      if (m_localAddr.GetFamily() == AF_INET)
        ip = reinterpret_cast<const sockaddr_in*>(m_localAddr.GetPtr())->sin_addr.s_addr;
      if (ip == 0) ip = RtGetLocalHostIp();
      memcpy(req + 5, &ip, 4);
      uint16_t port = m_localAddr.GetPort();
      req[9] = static_cast<uint8_t>(port & 0xFF);
      req[10] = static_cast<uint8_t>(port >> 8);
      CRtMessageBlock local(sizeof(req), reinterpret_cast<const char*>(req), 0, sizeof(req));
      CRtMessageBlock* mb = local.DuplicateChained();
      Enqueue(RUDP_PDU_CONN_REQ, mb, RUDP_RELIABLE, 0, 0, -1, false);
      UpdateSending(RtGetTickCountUs(), true);
      SetRudpStatus(RUDP_STATE_CONN_REQ_SENT);
      if (m_pFlowControl) m_pFlowControl->InsertConn(this);
      return;
    }
    if (raw == kIgnored) return;
    RT_WARNING_TRACE_THIS("CRtRudpConnClient::OnReceive, invalid sync! len=" << aData.GetChainedLength());
    OnDisconnect(RT_ERROR_RUDP_BAD_SYNC, m_lowerTransport.Get());
    return;
  }
  if (aData.GetChainedLength() > 2) {
    OnReceive_i(aData);
    return;
  }
  if (raw == kReset) {
    RT_WARNING_TRACE_THIS("CRtRudpConnClient::OnReceive, get RESET pdu! state=" << m_status);
    if (m_status != RUDP_STATE_CLOSED) OnDisconnect(RT_ERROR_RUDP_RESET, m_lowerTransport.Get());
    return;
  }
  RT_WARNING_TRACE_THIS("CRtRudpConnClient::OnReceive, invalid data! state=" << m_status
                        << " len=" << aData.GetChainedLength());
}

void CRtRudpConnClient::HandleConnRespPdu(CRtMessageBlock& aData) {
  uint32_t length = aData.GetChainedLength();
  if (m_status != RUDP_STATE_CONN_REQ_SENT) {
    RT_WARNING_TRACE_THIS("CRtRudpConnClient::HandleConnRespPdu, state=" << m_status << " length=" << length);
    return;
  }
  if (length != 2) {
    OnDisconnect(RT_ERROR_RUDP_BAD_CONNECT, m_lowerTransport.Get());
    return;
  }
  uint8_t resp[2];
  aData.ReadAtOffset(resp, 2, 0);
  if (resp[0] != kVersion) {
    RT_WARNING_TRACE_THIS("CRtRudpConnClient::HandleConnRespPdu, handshake failed! version=" << static_cast<int>(resp[0]));
    OnDisconnect(RT_ERROR_RUDP_BAD_CONNECT, m_lowerTransport.Get());
    return;
  }
  if (resp[1] != 0) {
    OnDisconnect(RT_ERROR_RUDP_REFUSED, m_lowerTransport.Get());
    return;
  }
  RT_INFO_TRACE_THIS("CRtRudpConnClient::HandleConnRespPdu, handshake successfully.");
  CRtAutoPtr<CRtRudpConnClient> self(this);
  m_timer.Schedule(this, CRtTimeValue(static_cast<int64_t>(5)));
  SetRudpStatus(RUDP_STATE_OPEN);
  CRtAutoPtr<Connector> connector = m_pConnector;
  m_pConnector = nullptr;
  if (connector && connector->GetSink()) connector->GetSink()->OnConnectIndication(RT_OK, this, connector.Get());
  std::list<CRtMessageBlock*> pending;
  pending.swap(m_pendingData);
  for (CRtMessageBlock* mb : pending) {
    if (m_sink && m_status == RUDP_STATE_OPEN) m_sink->OnReceive(*mb, this);
    mb->DestroyChained();
  }
}

void CRtRudpConnClient::OnDataBeforeOpen(CRtMessageBlock& aData) { m_pendingData.push_back(aData.DuplicateChained()); }

void CRtRudpConnClient::OnDisconnect(RtResult aReason, IRtTransport* aTrptId) {
  RT_DEBUG_TRACE_THIS("CRtRudpConnClient::OnDisconnect, state=" << m_status << " reason=" << aReason
                      << " aTrptId=" << static_cast<const void*>(aTrptId));
  if (m_status == RUDP_STATE_CLOSED) return;
  CRtAutoPtr<CRtRudpConnClient> self(this);
  uint16_t was = m_status;
  SetRudpStatus(RUDP_STATE_CLOSED);
  if (was == RUDP_STATE_OPEN) {
    IRtTransportSink* sink = m_sink;
    if (sink) sink->OnDisconnect(aReason, this);
  } else {
    if (RT_SUCCEEDED(aReason)) RT_ASSERT_LOG_("RT_FAILED(aReason)");
    CRtAutoPtr<Connector> connector = m_pConnector;
    m_pConnector = nullptr;
    if (connector && connector->GetSink()) connector->GetSink()->OnConnectIndication(aReason, nullptr, connector.Get());
  }
  DropPendingData();
  StopTransport();
  DropOwnReference();
}

void CRtRudpConnClient::CancelHandShake() {
  RT_INFO_TRACE_THIS("CRtRudpConnClient::CancelHandShake, state=" << m_status);
  if (m_status != RUDP_STATE_CLOSED && m_status != RUDP_STATE_OPEN) {
    m_pConnector = nullptr;  // the connector is going; nothing is reported to it
    Disconnect(0);
  }
}

RtResult CRtRudpConnClient::Disconnect(RtResult aReason) {
  if (m_status == RUDP_STATE_SYNC_SENT) m_syncTimer.Cancel();
  m_pConnector = nullptr;
  return CRtRudpConn::Disconnect(aReason);
}

void CRtRudpConnClient::StopTransport() {
  m_syncTimer.Cancel();
  CRtRudpConn::StopTransport();
}

// --- server ---

std::atomic<int32_t> CRtRudpConnServer::s_liveCount{0};

CRtRudpConnServer::CRtRudpConnServer(RtConnectionType, CRtThread* aThread) : CRtRudpConn(aThread) {
  RT_DEBUG_TRACE_THIS("CRtRudpConnServer");
  m_timer.Schedule(this, CRtTimeValue(static_cast<int64_t>(3)), 1);
  ++s_liveCount;
}

CRtRudpConnServer::~CRtRudpConnServer() {
  int32_t n = --s_liveCount;
  RT_DEBUG_TRACE_THIS("~CRtRudpConnServer, num=" << n);
  m_pConnAcceptor = nullptr;
}

void CRtRudpConnServer::OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId* aRequestId) {
  if (m_status != RUDP_STATE_INIT) RT_ASSERT_LOG_("m_status == RUDP_STATE_INIT");
  if (!RT_SUCCEEDED(aReason)) RT_ASSERT_LOG_("RT_SUCCEEDED(aReason)");
  if (m_pConnAcceptor && m_pConnAcceptor->GetTPAcceptor() != aRequestId)
    RT_ASSERT_LOG_("m_pConnAcceptor->GetTPAcceptor() == aRequestId");
  if (!aTrpt) return;
  m_lowerTransport = aTrpt;
  m_lowerTransport->OpenWithSink(this);
  ReadLowerAddresses();
  RT_DEBUG_TRACE_THIS("CRtRudpConnServer::OnConnectIndication, IP=" << m_peerAddr.GetIpDisplayName()
                      << " port=" << m_peerAddr.GetPort() << " num=" << s_liveCount.load());
}

void CRtRudpConnServer::OnReceive(CRtMessageBlock& aData, IRtTransport*) {
  CRtAutoPtr<CRtRudpConnServer> self(this);
  int raw = RawKind(aData);
  uint32_t length = aData.GetChainedLength();
  if (m_status == RUDP_STATE_INIT) {
    if (raw == kSync) {
      RtResult rv = SendRaw(kSync);
      if (rv == RT_OK) {
        SetRudpStatus(RUDP_STATE_SYNC_RCVD);
        return;
      }
      RT_WARNING_TRACE_THIS("CRtRudpConnServer::OnReceive, send sync pdu failed! rv=" << rv);
      SendRaw(kReset);
      OnDisconnect(rv, m_lowerTransport.Get());
      return;
    }
    if (raw == kReset) {
      RT_WARNING_TRACE_THIS("CRtRudpConnServer::OnReceive, get RESET pdu! state=" << m_status);
      OnDisconnect(RT_ERROR_RUDP_BAD_SYNC, m_lowerTransport.Get());
      return;
    }
    RT_WARNING_TRACE_THIS("CRtRudpConnServer::OnReceive, reset connection! state=" << m_status << " len=" << length);
    SendRaw(kReset);
    OnDisconnect(RT_ERROR_RUDP_BAD_SYNC, m_lowerTransport.Get());
    return;
  }
  if (length > 2) {
    OnReceive_i(aData);
    return;
  }
  if (raw == kReset) {
    RT_WARNING_TRACE_THIS("CRtRudpConnServer::OnReceive, get RESET pdu! state=" << m_status);
    if (m_status != RUDP_STATE_CLOSED) OnDisconnect(RT_ERROR_RUDP_RESET, m_lowerTransport.Get());
    return;
  }
  RT_WARNING_TRACE_THIS("CRtRudpConnServer::OnReceive, invalid data! state=" << m_status << " len=" << length);
}

void CRtRudpConnServer::SendConnResp(uint8_t aResult) {
  uint8_t resp[2] = {kVersion, aResult};
  CRtMessageBlock local(2, reinterpret_cast<const char*>(resp), 0, 2);
  CRtMessageBlock* mb = local.DuplicateChained();
  Enqueue(RUDP_PDU_CONN_RESP, mb, aResult == 0 ? RUDP_RELIABLE : RUDP_UNRELIABLE, 0, 0, -1, false);
  UpdateSending(RtGetTickCountUs(), true);
}

void CRtRudpConnServer::HandleConnReqPdu(CRtMessageBlock& aData) {
  uint32_t length = aData.GetChainedLength();
  if (m_status != RUDP_STATE_SYNC_RCVD) {
    RT_WARNING_TRACE_THIS("CRtRudpConnServer::HandleConnReqPdu, state=" << m_status << " length=" << length);
    return;
  }
  CRtAutoPtr<CRtRudpConnServer> self(this);
  uint8_t req[11] = {};
  bool ok = false;
  if (length == 11) {
    aData.ReadAtOffset(req, 11, 0);
    uint32_t magic = static_cast<uint32_t>(req[1]) | (static_cast<uint32_t>(req[2]) << 8) |
                     (static_cast<uint32_t>(req[3]) << 16) | (static_cast<uint32_t>(req[4]) << 24);
    ok = req[0] == kVersion && magic == kMagic;
    if (!ok) RT_WARNING_TRACE_THIS("CRtRudpConnServer::HandleConnReqPdu, handshake failed!");
  }
  // Listening has stopped since the peer came: nobody would take the connection.
  if (ok && (!m_pConnAcceptor || !m_pConnAcceptor->GetSink())) {
    RT_WARNING_TRACE_THIS("CRtRudpConnServer::HandleConnReqPdu, the acceptor has stopped");
    ok = false;
  }
  if (!ok) {
    SendConnResp(kRefused);
    OnDisconnect(RT_ERROR_RUDP_BAD_CONNECT, m_lowerTransport.Get());
    return;
  }
  RT_DEBUG_TRACE_THIS("CRtRudpConnServer::HandleConnReqPdu, PeerIP=" << m_peerAddr.GetIpDisplayName()
                      << " Port=" << m_peerAddr.GetPort() << " LocalIP=" << m_localAddr.GetIpDisplayName()
                      << " Port=" << m_localAddr.GetPort() << " num=" << s_liveCount.load());
  uint32_t ip;
  memcpy(&ip, req + 5, 4);
  m_peerReportedAddr.SetIpAddr(AF_INET, &ip);
  m_peerReportedAddr.SetPort(static_cast<uint16_t>(req[9] | (req[10] << 8)));
  SendConnResp(0);
  if (m_pFlowControl) m_pFlowControl->InsertConn(this);
  m_timer.Cancel();
  m_timer.Schedule(this, CRtTimeValue(static_cast<int64_t>(5)));
  SetRudpStatus(RUDP_STATE_OPEN);
  m_pConnAcceptor->GetSink()->OnConnectIndication(RT_OK, this, m_pConnAcceptor.Get());
}

void CRtRudpConnServer::OnDisconnect(RtResult aReason, IRtTransport* aTrptId) {
  RT_DEBUG_TRACE_THIS("CRtRudpConnServer::OnDisconnect, state=" << m_status << " reason=" << aReason
                      << " aTrptId=" << static_cast<const void*>(aTrptId));
  if (m_status == RUDP_STATE_CLOSED) return;
  CRtAutoPtr<CRtRudpConnServer> self(this);
  uint16_t was = m_status;
  SetRudpStatus(RUDP_STATE_CLOSED);
  if (was == RUDP_STATE_OPEN) {
    IRtTransportSink* sink = m_sink;
    if (sink) sink->OnDisconnect(aReason, this);
  }
  StopTransport();
  DropOwnReference();
}

// --- registration ---

void RtConnRudpRegister() {
  CRtConnectionManager::SetReliableConnectorCreator(
      CRtConnectionManager::RELIABLE_UDP, [](IRtConnector* aBase, RtConnectionType aType) -> IRtConnector* {
        return new CConnConnectorT<CRtRudpConnClient>(aBase, aType, true);
      });
  CRtConnectionManager::SetReliableAcceptorCreator(
      CRtConnectionManager::RELIABLE_UDP,
      [](IRtAcceptor* aBase, RtConnectionType aType, int aThreadChoice) -> IRtAcceptor* {
        return new CConnAcceptorT<CRtRudpConnServer>(aBase, new CConnAcceptorSinkT<CRtRudpConnServer>(), aType,
                                                     aThreadChoice);
      });
}
