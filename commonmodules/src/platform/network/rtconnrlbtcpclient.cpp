#include "rtconnrlbtcpclient.h"

#include "rtbase.h"

CRtConnRlbTcpClient::CRtConnRlbTcpClient(RtConnectionType aType, CRtThread* aBindThread)
    : CRtConnRlbTcp(aType & kTypeMask, aBindThread) {
  RT_INFO_TRACE_THIS("CRtConnRlbTcpClient");
}

CRtConnRlbTcpClient::~CRtConnRlbTcpClient() {
  RT_INFO_TRACE_THIS("~CRtConnRlbTcpClient, channel=" << m_channel);
  m_reconnectTimer.Cancel();
  m_connector = nullptr;
}

void CRtConnRlbTcpClient::ReleaseConnector() { m_connector = nullptr; }

void CRtConnRlbTcpClient::CancelHandShake() {
  if (m_status != CS_CONNECTED) return;
  if (!m_lowerTransport.Get()) RT_ASSERT_LOG_("m_lowerTransport.Get()");
  SetStatus(CS_UNCONNECTED);
  m_timer.Cancel();
  if (m_lowerTransport) {
    CRtAutoPtr<IRtTransport> lower = m_lowerTransport;
    m_lowerTransport = nullptr;
    lower->Disconnect(RT_OK);
  }
  m_sendBuffer.CancelTimer();
}

RtResult CRtConnRlbTcpClient::Disconnect(RtResult aReason) {
  if (m_status == CS_UNCONNECTED) return RT_OK;
  CRtAutoPtr<CRtConnRlbTcpClient> self(this);
  RT_INFO_TRACE_THIS("CRtConnRlbTcpClient::Disconnect, reason=" << aReason << " status=" << m_status);
  m_sink = nullptr;
  m_reconnectTimer.Cancel();
  SendDisconnPdu();
  Close(aReason);
  if (m_connector && m_connector->GetBaseConnector()) m_connector->GetBaseConnector()->CancelConnect();
  ReleaseConnector();
  return RT_OK;
}

RtResult CRtConnRlbTcpClient::SetOption(uint32_t aCommand, void* aArg) {
  if (aCommand == RT_OPT_IDLE_TIMEOUT) SendIdleTimeoutPdu(*static_cast<uint16_t*>(aArg));
  return CRtConnRlbTcp::SetOption(aCommand, aArg);
}

RtResult CRtConnRlbTcpClient::GetOption(uint32_t aCommand, void* aArg) {
  if (aCommand == RT_OPT_THREAD_CHOICE) {
    *static_cast<int*>(aArg) = 0;
    return RT_OK;
  }
  return CRtConnRlbTcp::GetOption(aCommand, aArg);
}

void CRtConnRlbTcpClient::ReportEnd(RtResult aReason, bool aBeforeEstablished) {
  CRtAutoPtr<CRtConnRlbTcpClient> self(this);
  CRtAutoPtr<Connector> connector = m_connector;
  ReleaseConnector();
  if (aBeforeEstablished) {
    if (connector && connector->GetSink()) connector->GetSink()->OnConnectIndication(aReason, nullptr, connector.Get());
  } else if (m_sink) {
    m_sink->OnDisconnect(aReason, this);
  }
}

int CRtConnRlbTcpClient::SendConnReq() {
  if (!m_lowerTransport) return RT_ERROR_NOT_AVAILABLE;
  CRtConnRlbTcpPduConnReq pdu(static_cast<uint16_t>(m_connType >> 16), m_channel, m_ackToSend, m_ticket);
  CRtMessageBlock block(GetPduHeaderSize(pdu.m_type));
  pdu.Encode(block);
  return static_cast<int>(m_lowerTransport->SendData(block, 0, false));
}

void CRtConnRlbTcpClient::ScheduleReconnect() {
  if (m_status == CS_WAIT_RECONNECT) RT_ASSERT_LOG_("m_status!=CS_WAIT_RECONNECT");
  CRtTimeValue delay = m_reconnectAttempts == 0 ? CRtTimeValue(0, 100000)
                                                 : CRtTimeValue(static_cast<int64_t>(m_reconnectAttempts), 0);
  m_reconnectTimer.Cancel();
  m_reconnectTimer.Schedule(this, delay, 1);
  SetStatus(CS_WAIT_RECONNECT);
  ++m_reconnectAttempts;
}

void CRtConnRlbTcpClient::Reconnect() {
  RT_INFO_TRACE_THIS("CRtConnRlbTcpClient::Reconnect," << "channel=" << m_channel);
  m_timer.Cancel();
  ScheduleReconnect();
  m_timer.Schedule(this, CRtTimeValue(kReconnectWindowSec), 1);
}

void CRtConnRlbTcpClient::OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) {
  RT_INFO_TRACE_THIS("CRtConnRlbTcpClient::OnConnectIndication, result=" << aReason << " trpt="
                                                                           << static_cast<const void*>(aTrpt));
  if (aReason != RT_OK || !aTrpt) {
    if (m_status == CS_INIT) {
      SetStatus(CS_UNCONNECTED);
      ReportEnd(aReason ? aReason : RT_ERROR_NETWORK_CONNECT_ERROR, true);
      return;
    }
    if (m_status != CS_RECONNECTING) RT_ASSERT_LOG_("m_status==CS_RECONNECTING");
    ScheduleReconnect();
    return;
  }
  bool first = m_status == CS_INIT;
  SetStatus(first ? CS_CONNECTED : CS_RECONNECTED);
  m_lowerTransport = aTrpt;
  aTrpt->OpenWithSink(this);
  m_sendBuffer.StartTimer();
  if (!(m_connType & CRtConnectionManager::CTYPE_CONN_KEEPALIVE) && SetSystemKeepAlive() != RT_OK)
    m_connType |= CRtConnectionManager::CTYPE_CONN_KEEPALIVE;
  if (m_connType & CRtConnectionManager::CTYPE_CONN_KEEPALIVE) m_idleTimeout = 40;
  // The reconnect window already bounds a reconnecting handshake; a first one gets its own limit.
  if (first) m_timer.Schedule(this, CRtTimeValue(kHandshakeTimeoutSec), 1);
  SendConnReq();
}

void CRtConnRlbTcpClient::OnRecvConnResp() {
  uint16_t lastStatus = m_status;
  m_timer.Cancel();
  CRtConnRlbTcpPduConnResp pdu;
  pdu.Decode(*m_recvChain);
  if (pdu.m_result != 0) {
    RT_WARNING_TRACE_THIS("CRtConnRlbTcpClient::OnRecvConnResp, handshake failed! channel="
                          << m_channel << ", rv=" << pdu.m_result << ", status=" << m_status);
    Close(RT_OK);
    ReportEnd(pdu.m_result, lastStatus == CS_CONNECTED);
    return;
  }
  SetStatus(CS_ESTABLISHED);
  m_reconnectAttempts = 0;
  m_channel = pdu.m_channel;
  m_ackReceived = pdu.m_ack;
  m_ticket = pdu.m_ticket;
  RescheduleKeepAlive();
  if (lastStatus == CS_CONNECTED) {
    RT_INFO_TRACE_THIS("CRtConnRlbTcpClient::OnRecvConnResp, channel=" << m_channel << " connType=" << KindText()
                                                                       << " ticket=" << m_ticket);
    CRtAutoPtr<CRtConnRlbTcpClient> self(this);
    if (m_connector && m_connector->GetSink())
      m_connector->GetSink()->OnConnectIndication(RT_OK, this, m_connector.Get());
    return;
  }
  if (lastStatus != CS_RECONNECTED) RT_ASSERT_LOG_("lastStatus==CS_CONNECTED");
  RT_INFO_TRACE_THIS("CRtConnRlbTcpClient::OnRecvConnResp, reconnecting case, channel="
                     << m_channel << " ack=" << m_ackReceived << " ticket=" << m_ticket);
  // The reconnect ran on the bind thread, so the new transport already lives there.
  m_unAckLen = 0;
  m_idleTime = 0;
  m_received = false;
  m_isDSent = false;
  m_sendBuffer.ResendAfterReconnect(m_ackReceived);
  if (m_needOnSend && !m_sendBuffer.IsFull()) {
    m_needOnSend = false;
    if (m_sink) m_sink->OnSend(this);
  }
}

void CRtConnRlbTcpClient::OnRecvDisconn() {
  RT_INFO_TRACE_THIS("CRtConnRlbTcpClient::OnRecvDisconn, trpt=" << static_cast<const void*>(m_lowerTransport.Get())
                                                                  << " status=" << m_status);
  bool before = m_status == CS_CONNECTED;
  if (before) RT_ASSERT_LOG_("m_status!=CS_CONNECTED");
  m_reconnectTimer.Cancel();
  Close(RT_OK);
  ReportEnd(RT_ERROR_RLBTCP_PEER_CLOSED, before);
}

void CRtConnRlbTcpClient::OnException(RtResult aReason) {
  if (m_status == CS_UNCONNECTED) return;
  RT_WARNING_TRACE_THIS("CRtConnRlbTcpClient::OnException, reason=" << aReason << " status=" << m_status);
  bool before = m_status == CS_CONNECTED;
  m_reconnectTimer.Cancel();
  SendDisconnPdu();
  Close(aReason);
  ReportEnd(aReason, before);
}

void CRtConnRlbTcpClient::OnRecvRtt(uint32_t aValue) {
  if (aValue > 0xFFFF) {
    SendRttPdu(aValue);
    return;
  }
  uint16_t rtt = static_cast<uint16_t>(((RtGetTickCountMs() & 0xFFFF) - aValue) & 0xFFFF);
  if (rtt >= 150 && (rtt > 1000 || std::abs(int(rtt) - int(m_lastLoggedRtt)) > m_lastLoggedRtt / 5)) {
    RT_WARNING_TRACE_THIS("Poor network quality rtt=" << rtt << " BuffSize=" << m_sendBuffer.GetCurSize()
                                                      << ", encoded size=" << m_sendBuffer.GetEncodedSize());
    m_lastLoggedRtt = rtt;
  }
  m_lastRtt = rtt;
  if (m_pTransportObserver) m_pTransportObserver->OnObserve("rtt", &m_lastRtt);
}

void CRtConnRlbTcpClient::OnDisconnect(RtResult aReason, IRtTransport* aTrptId) {
  RT_INFO_TRACE_THIS("CRtConnRlbTcpClient::OnDisconnect, reason=" << aReason << " trpt="
                     << static_cast<const void*>(aTrptId) << " status=" << m_status << ", channel=" << m_channel);
  CRtAutoPtr<CRtConnRlbTcpClient> self(this);
  m_lowerTransport = nullptr;
  m_sendBuffer.CancelTimer();
  DropReceived();
  ResetPduParser();
  m_sendBuffer.DropEncoded();
  if (m_status == CS_CONNECTED) {
    m_timer.Cancel();
    SetStatus(CS_UNCONNECTED);
    ReportEnd(aReason, true);
    return;
  }
  if (m_status == CS_ESTABLISHED) {
    m_timer.Cancel();
    if (m_connType & CRtConnectionManager::CTYPE_CONN_RECONNECT) {
      ScheduleReconnect();
      m_timer.Schedule(this, CRtTimeValue(kReconnectWindowSec), 1);
      return;
    }
    Close(aReason);
    ReportEnd(aReason, false);
    return;
  }
  if (m_status == CS_UNCONNECTED) return;
  if (m_status != CS_RECONNECTED) RT_ASSERT_LOG_("m_status==CS_RECONNECTED");
  ScheduleReconnect();
}

void CRtConnRlbTcpClient::OnTimer(CRtTimerWrapper* aId) {
  if (HandleAckTimer(aId)) return;
  CRtAutoPtr<CRtConnRlbTcpClient> self(this);
  if (aId == &m_reconnectTimer) {
    if (m_status != CS_WAIT_RECONNECT) RT_ASSERT_LOG_("m_status==CS_WAIT_RECONNECT");
    const CRtInetAddr& peer = m_connector->GetPeerAddr();
    RT_INFO_TRACE_THIS("CRtConnRlbTcpClient::OnTimer, reconnecting ... ip=" << peer.GetIpDisplayName()
                                                                          << " port=" << peer.GetPort());
    SetStatus(CS_RECONNECTING);
    ResetPduParser();
    IRtConnector* base = m_connector ? m_connector->GetBaseConnector() : nullptr;
    CRtTimeValue timeout(3);
    int rv = base ? base->AsycConnect(this, peer, &timeout, nullptr) : static_cast<int>(RT_ERROR_NULL_POINTER);
    if (rv != RT_OK) ScheduleReconnect();
    return;
  }
  if (aId != &m_timer) RT_ASSERT_LOG_("&m_timer==inId");
  if (m_status == CS_ESTABLISHED) {
    if (!KeepAliveTick(false)) return;
    if (m_connType & CRtConnectionManager::CTYPE_CONN_RECONNECT) {
      Close(RT_ERROR_RLBTCP_CLIENT_IDLE);
      Reconnect();
      return;
    }
    RT_WARNING_TRACE_THIS("CRtConnRlbTcpClient::OnTimer, connection idle timeout! time=" << m_idleTime);
    Close(RT_ERROR_RLBTCP_CLIENT_IDLE);
    ReportEnd(RT_ERROR_RLBTCP_CLIENT_IDLE, false);
    return;
  }
  if (m_status == CS_CONNECTED) {
    // No 'B' in time: the first connection fails instead of waiting for ever.
    RT_WARNING_TRACE_THIS("CRtConnRlbTcpClient::OnTimer, handshake timeout! status=" << m_status);
    Close(RT_ERROR_NETWORK_CONNECT_TIMEOUT);
    ReportEnd(RT_ERROR_NETWORK_CONNECT_TIMEOUT, true);
    return;
  }
  if (m_status == CS_UNCONNECTED) return;
  RT_WARNING_TRACE_THIS("CRtConnRlbTcpClient::OnTimer, reconnecting timeout! status=" << m_status);
  m_reconnectTimer.Cancel();
  if (m_connector && m_connector->GetBaseConnector()) m_connector->GetBaseConnector()->CancelConnect();
  Close(RT_ERROR_RLBTCP_RECONNECT_EXPIRED);
  ReportEnd(RT_ERROR_RLBTCP_RECONNECT_EXPIRED, false);
}
