#include "rtconnrlbtcpserver.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "rtbase.h"

CRtConnRlbTcpServer::CRtConnRlbTcpServer(RtConnectionType aType, CRtThread* aBindThread)
    : CRtConnRlbTcp(aType, aBindThread) {
  RT_INFO_TRACE_THIS("CRtConnRlbTcpServer");
}

CRtConnRlbTcpServer::~CRtConnRlbTcpServer() {
  m_socketErrTimer.Cancel();
  RT_INFO_TRACE_THIS("~CRtConnRlbTcpServer, channel=" << m_channel);
  m_connAcceptor = nullptr;
}

// 32 random bits from the system's secure source: a ticket derived from the peer's address could
// be computed by anyone who knows it, and would let them take the session over.
uint32_t CRtConnRlbTcpServer::NewTicket() {
  uint32_t ticket = 0;
  while (ticket == 0) {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&ticket), sizeof(ticket)) != 1) {
      RT_ERROR_TRACE("CRtConnRlbTcpServer::NewTicket, no random bytes");
      return 0;
    }
  }
  return ticket;
}

void CRtConnRlbTcpServer::OnConnectIndication(RtResult, IRtTransport* aTrpt, IRtAcceptorConnectorId* aRequestId) {
  if (!m_connAcceptor) RT_ASSERT_LOG_("m_connAcceptor");
  if (m_connAcceptor && m_connAcceptor->GetTPAcceptor() != aRequestId)
    RT_ASSERT_LOG_("m_connAcceptor->GetTPAcceptor() == inRequestId");
  RT_INFO_TRACE_THIS("CRtConnRlbTcpServer::OnConnectIndication, transport=" << static_cast<const void*>(aTrpt));
  SetStatus(CS_CONNECTED);
  m_self = this;
  m_lowerTransport = aTrpt;
  if (aTrpt) aTrpt->OpenWithSink(this);
  m_sendBuffer.StartTimer();
  m_timer.Schedule(this, CRtTimeValue(kHandshakeTimeoutSec), 1);
}

int CRtConnRlbTcpServer::SendConnResp(RtResult aResult) {
  RT_INFO_TRACE_THIS("CRtConnRlbTcpServer::SendConnResp inResult=" << aResult);
  if (!m_lowerTransport) return RT_ERROR_NOT_AVAILABLE;
  CRtConnRlbTcpPduConnResp pdu(aResult, m_channel, m_ackToSend, m_ticket);
  CRtMessageBlock block(GetPduHeaderSize(pdu.m_type));
  pdu.Encode(block);
  RtResult ret = m_lowerTransport->SendData(block, 0, false);
  if (ret == RT_ERROR_PARTIAL_DATA || ret == RT_ERROR_NOT_AVAILABLE)
    RT_ASSERT_LOG_("ret!=RT_ERROR_PARTIAL_DATA && ret!=RT_ERROR_NOT_AVAILABLE");
  return static_cast<int>(ret);
}

void CRtConnRlbTcpServer::Reject(RtResult aReason) {
  SendConnResp(aReason);
  Close(RT_OK);
}

void CRtConnRlbTcpServer::RemoveChannel() {
  if (m_channel == 0 || !m_connAcceptor || !m_connAcceptor->GetServerList()) return;
  auto* list = m_connAcceptor->GetServerList();
  // Only our own entry: a rejected reconnect carries the channel of another server.
  if (list->GetServer(m_channel).Get() == this) list->RemoveServer(m_channel);
}

RtResult CRtConnRlbTcpServer::Disconnect(RtResult aReason) {
  // Also once the loss was told: the sink that hangs up hears nothing more.
  m_sink = nullptr;
  m_socketErrTimer.Cancel();
  if (m_status == CS_UNCONNECTED) return RT_OK;
  RT_INFO_TRACE_THIS("CRtConnRlbTcpServer::Disconnect, reason=" << aReason << " status=" << m_status);
  CRtAutoPtr<CRtConnRlbTcpServer> self(this);
  m_sink = nullptr;
  SendDisconnPdu();
  RemoveChannel();
  Close(aReason);
  DropSelfIfClosed();
  return RT_OK;
}

void CRtConnRlbTcpServer::OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) {
  CRtAutoPtr<CRtConnRlbTcpServer> guard(this);
  CRtConnRlbTcp::OnReceive(aData, aTrptId);
  DropSelfIfClosed();
}

RtResult CRtConnRlbTcpServer::SetOption(uint32_t aCommand, void* aArg) {
  if (aCommand == RT_OPT_IDLE_TIMEOUT) SendIdleTimeoutPdu(*static_cast<uint16_t*>(aArg));
  return CRtConnRlbTcp::SetOption(aCommand, aArg);
}

RtResult CRtConnRlbTcpServer::GetOption(uint32_t aCommand, void* aArg) {
  if (aCommand == RT_OPT_THREAD_CHOICE) {
    *static_cast<int*>(aArg) = m_connAcceptor ? m_connAcceptor->GetThreadChoice() : 0;
    return RT_OK;
  }
  return CRtConnRlbTcp::GetOption(aCommand, aArg);
}

void CRtConnRlbTcpServer::OnRecvConnReq() {
  if (m_status != CS_CONNECTED) RT_ASSERT_LOG_("m_status==CS_CONNECTED");
  m_timer.Cancel();
  CRtAutoPtr<CRtConnRlbTcpServer> self(this);
  RtConnectionType allowed = m_connAcceptor ? m_connAcceptor->GetConnType() : 0;
  if (m_connType & ~allowed) {
    RT_WARNING_TRACE_THIS("CRtConnRlbTcpServer::OnRecvConnReq, invalid connType=" << m_connType);
    m_channel = 0;
    Reject(RT_ERROR_RLBTCP_TYPE_NOT_ALLOWED);
    return;
  }
  bool reconnect = (m_connType & CRtConnectionManager::CTYPE_CONN_RECONNECT) != 0;
  auto* list = m_connAcceptor ? m_connAcceptor->GetServerList() : nullptr;
  if (m_channel == 0) {
    // Listening has stopped since the connection came: nobody would take it.
    if (!m_connAcceptor || !m_connAcceptor->GetSink()) {
      RT_WARNING_TRACE_THIS("CRtConnRlbTcpServer::OnRecvConnReq, the acceptor has stopped");
      Reject(RT_ERROR_RLBTCP_TARGET_GONE);
      return;
    }
    if (reconnect) {
      m_channel = list ? list->AddServer(this) : 0;
      if (m_channel == 0) {
        RT_WARNING_TRACE_THIS("CRtConnRlbTcpServer::OnRecvConnReq, too many connections!");
        Reject(RT_ERROR_RLBTCP_NO_CHANNEL);
        return;
      }
    }
    m_ticket = NewTicket();
    RT_INFO_TRACE_THIS("CRtConnRlbTcpServer::OnRecvConnReq, channel=" << m_channel << " connType=" << KindText()
                                                                      << " ticket=" << m_ticket);
    if (SendConnResp(RT_OK) == static_cast<int>(RT_ERROR_NETWORK_SOCKET_ERROR)) {
      RemoveChannel();
      Close(RT_ERROR_RLBTCP_TARGET_GONE);
      return;
    }
    SetStatus(CS_ESTABLISHED);
    if (!(m_connType & CRtConnectionManager::CTYPE_CONN_KEEPALIVE)) {
      SetSystemKeepAlive();
    } else {
      m_idleTimeout = 55;
      RescheduleKeepAlive();
    }
    m_connAcceptor->GetSink()->OnConnectIndication(RT_OK, this, m_connAcceptor.Get());
    return;
  }
  uint16_t channel = m_channel;
  uint32_t ticket = m_ticket;
  m_channel = 0;  // not ours: a rejection must not free it
  if (!reconnect) {
    CRtInetAddr peer;
    if (m_lowerTransport) m_lowerTransport->GetOption(RT_OPT_TRANSPORT_PEER_ADDR, &peer);
    RT_WARNING_TRACE_THIS("CRtConnRlbTcpServer::OnRecvConnReq, illegal connection ip " << peer.GetIpDisplayName());
    Reject(RT_ERROR_RLBTCP_TYPE_NOT_ALLOWED);
    return;
  }
  CRtAutoPtr<CRtConnRlbTcpServer> old = list ? list->GetServer(channel) : nullptr;
  if (!old) {
    RT_WARNING_TRACE_THIS("CRtConnRlbTcpServer::OnRecvConnReq, reconnect server not found! channel=" << channel);
    Reject(RT_ERROR_RLBTCP_TARGET_GONE);
    return;
  }
  // Constant time, so that the comparison tells nothing about how much of a guess was right.
  if (CRYPTO_memcmp(&old->m_ticket, &ticket, sizeof(ticket)) != 0) {
    RT_WARNING_TRACE_THIS("CRtConnRlbTcpServer::OnRecvConnReq, ticket not match! newticket="
                          << ticket << " oldticket=" << old->m_ticket << " channel=" << channel
                          << " oldserver=" << static_cast<const void*>(old.Get()));
    Reject(RT_ERROR_RLBTCP_TICKET_MISMATCH);
    return;
  }
  CRtThread* oldThread = old->m_bindThread;
  if (oldThread == m_bindThread) {
    RT_INFO_TRACE_THIS("CRtConnRlbTcpServer::OnRecvConnReq, reconnect in same thread. server="
                       << static_cast<const void*>(old.Get()) << " channel=" << channel << " ack=" << m_ackReceived
                       << " ticket=" << ticket);
    if (old->m_status == CS_UNCONNECTED) RT_ASSERT_LOG_("oldServer->m_status!=CS_UNCONNECTED");
    Retrieve(this, old.Get());
    return;
  }
  RT_INFO_TRACE_THIS("CRtConnRlbTcpServer::OnRecvConnReq, reconnect case. server="
                     << static_cast<const void*>(old.Get()) << " channel=" << channel << " ack=" << m_ackReceived
                     << " ticket=" << ticket);
  m_ackTimer.CancelAndUnbindThread();
  m_socketErrTimer.CancelAndUnbindThread();
  m_sendBuffer.CancelTimer();
  CRtBindThreadParam param(oldThread, nullptr, m_connAcceptor ? m_connAcceptor->GetThreadChoice() : 0);
  // The hand-over runs on the old server's thread once the transport has moved there.
  param.m_events.push_back(new CRtEventRlbTcpServerRetrieve(this, old.Get()));
  RtResult rv = m_lowerTransport ? m_lowerTransport->SetOption(RT_OPT_BIND_THREAD, &param) : RT_ERROR_NOT_AVAILABLE;
  if (rv != RT_OK) {
    for (IRtEvent* e : param.m_events) e->OnDestorySelf();
    Close(RT_ERROR_RLBTCP_TARGET_GONE);
    DropSelfIfClosed();
  }
}

RtResult CRtEventRlbTcpServerRetrieve::OnEventFire() {
  if (m_new->m_status == CRtConnRlbTcp::CS_UNCONNECTED) {
    RT_WARNING_TRACE("CRtEventRlbTcpServerRetrieve::OnEventFire, new server closed! new="
                     << static_cast<const void*>(m_new.Get()));
    return RT_OK;
  }
  if (m_old->m_status == CRtConnRlbTcp::CS_UNCONNECTED) {
    RT_WARNING_TRACE("CRtEventRlbTcpServerRetrieve::OnEventFire, old server closed! old="
                     << static_cast<const void*>(m_old.Get()));
    m_new->SendConnResp(RT_ERROR_RLBTCP_TARGET_GONE);
    m_new->Close(RT_OK);
    m_new->DropSelfIfClosed();
    return RT_OK;
  }
  CRtConnRlbTcpServer::Retrieve(m_new.Get(), m_old.Get());
  return RT_OK;
}

void CRtConnRlbTcpServer::Retrieve(CRtConnRlbTcpServer* aNew, CRtConnRlbTcpServer* aOld) {
  CRtAutoPtr<CRtConnRlbTcpServer> keepOld(aOld);
  if (aOld->m_status == CS_ESTABLISHED) {
    RT_WARNING_TRACE("CRtConnRlbTcpServer::Retrieve, old server status is OK! transport="
                     << static_cast<const void*>(aOld->m_lowerTransport.Get()) << " old="
                     << static_cast<const void*>(aOld) << " new=" << static_cast<const void*>(aNew));
    aOld->DropReceived();
    aOld->m_sendBuffer.DropEncoded();
    if (aOld->m_lowerTransport) {
      CRtAutoPtr<IRtTransport> lower = aOld->m_lowerTransport;
      aOld->m_lowerTransport = nullptr;
      lower->Disconnect(RT_OK);
    }
  }
  CRtAutoPtr<IRtTransport> trpt = aNew->m_lowerTransport;
  aNew->m_lowerTransport = nullptr;
  aNew->m_self = nullptr;  // without a transport it only waits for its last reference
  aNew->m_timer.Cancel();
  aNew->m_sendBuffer.CancelTimer();
  aOld->m_lowerTransport = trpt;
  if (trpt) trpt->OpenWithSink(aOld);
  aOld->m_sendBuffer.StartTimer();
  RT_INFO_TRACE("CRtConnRlbTcpServer::Retrieve inNewServer=" << static_cast<const void*>(aNew) << " inOldServer="
                << static_cast<const void*>(aOld) << " new transport=" << static_cast<const void*>(trpt.Get()));
  if (aOld->SendConnResp(RT_OK) == static_cast<int>(RT_ERROR_NETWORK_SOCKET_ERROR)) {
    aOld->Close(RT_ERROR_RLBTCP_TARGET_GONE);
    aOld->DropSelfIfClosed();
    return;
  }
  aOld->SetStatus(CS_ESTABLISHED);
  aOld->ResetPduParser();
  aOld->m_unAckLen = 0;
  aOld->m_timer.Cancel();
  if (aOld->m_socketErrTimer.IsScheduled()) {
    aOld->m_socketErrTimer.Cancel();
    RT_INFO_TRACE("CRtConnRlbTcpServer::Retrieve, from sck error transport=" << static_cast<const void*>(trpt.Get())
                  << " old=" << static_cast<const void*>(aOld) << " new=" << static_cast<const void*>(aNew));
  }
  if (!(aOld->m_connType & CRtConnectionManager::CTYPE_CONN_KEEPALIVE)) {
    aOld->SetSystemKeepAlive();
  } else {
    aOld->m_idleTime = 0;
    aOld->m_received = false;
    aOld->m_isDSent = false;
    aOld->RescheduleKeepAlive();
  }
  aOld->m_ackReceived = aNew->m_ackReceived;
  aOld->m_sendBuffer.ResendAfterReconnect(aOld->m_ackReceived);
  if (aOld->m_needOnSend && !aOld->m_sendBuffer.IsFull()) {
    aOld->m_needOnSend = false;
    if (aOld->m_sink) aOld->m_sink->OnSend(aOld);
  }
}

void CRtConnRlbTcpServer::OnDisconnect(RtResult aReason, IRtTransport* aTrptId) {
  RT_INFO_TRACE_THIS("CRtConnRlbTcpServer::OnDisconnect, reason=" << aReason << " trpt="
                     << static_cast<const void*>(aTrptId) << " status=" << m_status);
  CRtAutoPtr<CRtConnRlbTcpServer> self(this);
  m_lowerTransport = nullptr;
  // The loss is handled here: the failed send that came before it is no second one.
  m_socketErrTimer.Cancel();
  m_sendBuffer.CancelTimer();
  DropReceived();
  ResetPduParser();
  m_sendBuffer.DropEncoded();
  if (m_status == CS_CONNECTED) {
    m_timer.Cancel();
    SetStatus(CS_UNCONNECTED);
    DropSelfIfClosed();
    return;
  }
  if (m_status == CS_ESTABLISHED) {
    m_timer.Cancel();
    if (!(m_connType & CRtConnectionManager::CTYPE_CONN_RECONNECT)) {
      SetStatus(CS_UNCONNECTED);
      if (m_sink)
        m_sink->OnDisconnect(aReason, this);
      else
        RT_ASSERT_LOG_("m_sink");
      DropSelfIfClosed();
      return;
    }
    SetStatus(CS_WAIT_RECONNECT);
    m_timer.Schedule(this, CRtTimeValue(kReconnectWaitSec), 1);
    return;
  }
  if (m_status != CS_UNCONNECTED) RT_ASSERT_LOG_("m_status==CS_UNCONNECTED");
}

void CRtConnRlbTcpServer::End() {
  CRtAutoPtr<CRtConnRlbTcpServer> self(this);
  m_socketErrTimer.Cancel();
  bool told = m_status != CS_CONNECTED;
  RemoveChannel();
  Close(RT_ERROR_RLBTCP_SERVER_TIMEOUT);
  if (told && m_sink) m_sink->OnDisconnect(RT_ERROR_RLBTCP_SERVER_TIMEOUT, this);
  DropSelfIfClosed();
}

void CRtConnRlbTcpServer::OnTimer(CRtTimerWrapper* aId) {
  CRtAutoPtr<CRtConnRlbTcpServer> self(this);
  if (aId == &m_socketErrTimer) {
    if (m_status == CS_UNCONNECTED) return;  // told already
    RT_WARNING_TRACE_THIS("CRtConnRlbTcpServer::OnTimer, socket error, close it and wait for reconnect, status="
                          << m_status);
    // With reconnection a broken socket is a break like any other: the client has 15 s to come
    // back (ending here would make the break visible whenever its first attempt came late).
    if (m_connType & CRtConnectionManager::CTYPE_CONN_RECONNECT) {
      if (m_status == CS_ESTABLISHED) {
        CRtAutoPtr<IRtTransport> lower = m_lowerTransport;
        if (lower) lower->Disconnect(RT_ERROR_NETWORK_SOCKET_ERROR);
        OnDisconnect(RT_ERROR_NETWORK_SOCKET_ERROR, lower.Get());
      }
      return;
    }
    if (m_sink) m_sink->OnDisconnect(RT_ERROR_RLBTCP_PEER_CLOSED, this);
    Disconnect(RT_ERROR_NETWORK_SOCKET_ERROR);
    return;
  }
  if (aId == &m_ackTimer) {
    HandleAckTimer(aId);
    return;
  }
  if (aId != &m_timer) RT_ASSERT_LOG_("&m_timer==inId");
  if (m_status == CS_ESTABLISHED) {
    if (!KeepAliveTick(true)) return;
    RT_WARNING_TRACE_THIS("CRtConnRlbTcpServer::OnTimer, connection idle timeout! time=" << m_idleTime);
    End();
    return;
  }
  if (m_status == CS_UNCONNECTED) return;
  if (m_status == CS_CONNECTED) {
    // No 'A' in time: the connection is not kept for ever.
    RT_WARNING_TRACE_THIS("CRtConnRlbTcpServer::OnTimer, handshake timeout! status=" << m_status);
  } else {
    RT_WARNING_TRACE_THIS("CRtConnRlbTcpServer::OnTimer, wait reconnecting timeout! status=" << m_status);
  }
  End();
}

void CRtConnRlbTcpServer::OnSocketErr() {
  RT_WARNING_TRACE_THIS("CRtConnRlbTcpServer::OnSocketErr, status=" << m_status);
  m_socketErrTimer.Cancel();
  m_socketErrTimer.Schedule(this, CRtTimeValue(0, 100000), 1);
}

void CRtConnRlbTcpServer::OnRecvDisconn() {
  RT_INFO_TRACE_THIS("CRtConnRlbTcpServer::OnRecvDisconn, trpt=" << static_cast<const void*>(m_lowerTransport.Get())
                                                                  << " status=" << m_status);
  if (m_status == CS_CONNECTED) RT_ASSERT_LOG_("m_status!=CS_CONNECTED");
  CRtAutoPtr<CRtConnRlbTcpServer> self(this);
  m_socketErrTimer.Cancel();
  RemoveChannel();
  Close(RT_OK);
  if (m_sink) m_sink->OnDisconnect(RT_ERROR_RLBTCP_PEER_CLOSED, this);
}

void CRtConnRlbTcpServer::OnException(RtResult aReason) {
  if (m_status == CS_UNCONNECTED) return;
  RT_WARNING_TRACE_THIS("CRtConnRlbTcpServer::OnException, reason=" << aReason << " status=" << m_status);
  CRtAutoPtr<CRtConnRlbTcpServer> self(this);
  m_socketErrTimer.Cancel();
  SendDisconnPdu();
  RemoveChannel();
  Close(aReason);
  if (m_sink) m_sink->OnDisconnect(aReason, this);
}

void CRtConnRlbTcpServer::OnRecvRtt(uint32_t aValue) {
  if (aValue < 0x10000) {
    SendRttPdu(aValue);
    return;
  }
  HandleRtt(aValue, true);
}
