#include "rtconnrlbtcp.h"

#include "rtbase.h"
#include "rtthread.h"
#include "rtthreadmanager.h"

namespace {
const CRtTimeValue kAckDelay(0, 90000);
const CRtTimeValue kSendTick(0, 30000);
constexpr uint32_t kUnAckLimit = 4096;
}  // namespace

// ---- ring -------------------------------------------------------------------------------------

void CRtRlbTcpPduRing::Push(CRtConnRlbTcpPduData* aPdu) {
  if (m_slots.empty()) m_slots.assign(16, nullptr);
  m_slots[m_tail] = aPdu;
  m_tail = (m_tail + 1) % Capacity();
  if (m_tail != m_head) return;
  // Full: grow, copying from the head so that the order stays.
  uint32_t old = Capacity();
  std::vector<CRtConnRlbTcpPduData*> grown(old * 2, nullptr);
  for (uint32_t i = 0; i < old; ++i) grown[i] = m_slots[(m_head + i) % old];
  m_slots.swap(grown);
  m_head = 0;
  m_tail = old;
}

CRtConnRlbTcpPduData* CRtRlbTcpPduRing::Pop() {
  if (Empty()) return nullptr;
  CRtConnRlbTcpPduData* pdu = m_slots[m_head];
  m_slots[m_head] = nullptr;
  m_head = (m_head + 1) % Capacity();
  return pdu;
}

void CRtRlbTcpPduRing::Clear() {
  while (CRtConnRlbTcpPduData* pdu = Pop()) delete pdu;
}

// ---- send buffer ------------------------------------------------------------------------------

CRtConnRlbTcpSendBuffer::CRtConnRlbTcpSendBuffer(CRtConnRlbTcp* aConn) : m_conn(aConn) {}

CRtConnRlbTcpSendBuffer::~CRtConnRlbTcpSendBuffer() {
  DropEncoded();
  if (m_curSize != 0) {
    if (m_conn->m_bindThread && !CRtThreadManager::IsEqualCurrentThread(m_conn->m_bindThread->GetThreadId()))
      RT_ASSERT_LOG_("CRtThreadManager::IsEqualCurrentThread(m_conn->m_bindThread->GetThreadId())");
    m_pending.Clear();
    m_unacked.Clear();
    m_curSize = 0;
    m_seq = 0;
  }
  m_timer.Cancel();
}

void CRtConnRlbTcpSendBuffer::SetMaxSize(int32_t aMaxSize) {
  if (aMaxSize <= 0) RT_ASSERT_LOG_("inMaxSize > 0");
  m_maxSize = aMaxSize;
}

void CRtConnRlbTcpSendBuffer::AddData(CRtMessageBlock* aData, uint32_t aLen, bool aReliable) {
  uint8_t type = RT_RLBTCP_PDU_DATA;
  if (m_conn->m_connType & CRtConnectionManager::CTYPE_CONN_RELIABLE)
    type = aReliable ? RT_RLBTCP_PDU_DATA_NEED_ACK : RT_RLBTCP_PDU_DATA_WITH_ACK;
  m_pending.Push(new CRtConnRlbTcpPduData(type, aData, aLen));
  m_curSize += static_cast<int32_t>(aLen);
  if (m_curSize <= 0) RT_ASSERT_LOG_("m_curSize > 0");
}

CRtMessageBlock* CRtConnRlbTcpSendBuffer::EncodeRecord(const CRtConnRlbTcpPduData& aPdu) {
  CRtConnRlbTcpPduData header(aPdu.m_type, nullptr, aPdu.m_dataLen);
  header.SetAck(aPdu.m_ack);
  CRtMessageBlock block(GetPduHeaderSize(aPdu.m_type));
  header.Encode(block);
  CRtMessageBlock* out = block.DuplicateChained();
  if (out && aPdu.m_pData) {
    if (CRtMessageBlock* payload = aPdu.m_pData->DuplicateChained()) out->Append(payload);
  }
  return out;
}

void CRtConnRlbTcpSendBuffer::AppendEncoded(CRtMessageBlock* aMb) {
  if (!aMb) return;
  if (m_encodedData) {
    m_encodedData->Append(aMb);
  } else {
    m_encodedData = aMb;
  }
}

void CRtConnRlbTcpSendBuffer::Batch::Add(CRtMessageBlock* aMb) {
  if (!aMb) return;
  if (tail) {
    tail->Append(aMb);  // one step: the tail has no next
  } else {
    head = aMb;
  }
  tail = aMb;
  while (CRtMessageBlock* next = tail->GetNext()) tail = next;
}

int CRtConnRlbTcpSendBuffer::EncodePending() {
  // The records are chained at the batch's own tail and the batch joins the outgoing chain once:
  // many small records queued behind a full socket are not each appended by a walk of that chain.
  Batch batch;
  while (CRtConnRlbTcpPduData* pdu = m_pending.Pop()) {
    pdu->SetAck(m_conn->m_ackToSend);
    bool reliable = pdu->m_type == RT_RLBTCP_PDU_DATA_NEED_ACK;
    if (reliable) {
      ++m_seq;
      m_unacked.Push(pdu);
    }
    if (!m_encodedData && !batch.head) m_conn->m_unAckLen = 0;  // the ack now travels with the data
    batch.Add(EncodeRecord(*pdu));
    if (!reliable) {
      m_curSize -= static_cast<int32_t>(pdu->m_dataLen);
      if (m_curSize < 0) RT_ASSERT_LOG_("m_curSize >= 0");
      delete pdu;
    }
  }
  AppendEncoded(batch.head);
  encoded_size_ = m_encodedData ? static_cast<int32_t>(m_encodedData->GetChainedLength()) : 0;
  return SendEncodedData();
}

int CRtConnRlbTcpSendBuffer::SendEncodedData() {
  if (!m_encodedData) return RT_OK;
  uint32_t toSendLen = m_encodedData->GetChainedLength();
  if (toSendLen == 0) RT_ASSERT_LOG_("0!=toSendLen");
  if (encoded_size_ != static_cast<int32_t>(toSendLen)) RT_ASSERT_LOG_("encoded_size_ == (int)toSendLen");
  m_bwCtrl.Refresh();
  uint32_t canSendLen = m_bwCtrl.GetAllowance(toSendLen);
  if (canSendLen == 0) {
    m_waiting = true;
    return RT_ERROR_PARTIAL_DATA;
  }
  CRtMessageBlock* tail = nullptr;
  if (canSendLen < toSendLen) {
    tail = m_encodedData->Disjoint(canSendLen);
    if (m_encodedData->GetChainedLength() != canSendLen)
      RT_ASSERT_LOG_("m_encodedData->GetChainedLength() == canSendLen");
    if (!tail || tail->GetChainedLength() != toSendLen - canSendLen)
      RT_ASSERT_LOG_("(toSendLen-canSendLen) == splitPack->GetChainedLength()");
  }
  IRtTransport* lower = m_conn->m_lowerTransport.Get();
  RtResult rv = lower ? lower->SendData(*m_encodedData, 0, false) : RT_ERROR_NOT_AVAILABLE;
  if (rv == RT_OK) {
    m_bwCtrl.Book(canSendLen);
    m_encodedData->DestroyChained();
    m_encodedData = tail;
    if (tail) {
      encoded_size_ = static_cast<int32_t>(tail->GetChainedLength());
      m_waiting = true;
    } else {
      encoded_size_ = 0;
      m_waiting = false;
      m_conn->OnSend(nullptr);
    }
    return RT_OK;
  }
  if (rv != RT_ERROR_PARTIAL_DATA)
    RT_WARNING_TRACE_THIS("CRtConnRlbTcpSendBuffer::SendEncodedData, sending data failed, rv:"
                          << rv << ",conn:" << static_cast<const void*>(m_conn));
  uint32_t remaining = m_encodedData->GetChainedLength();
  m_bwCtrl.Book(canSendLen - remaining);
  m_encodedData = m_encodedData->ReclaimGarbage();
  if (tail) AppendEncoded(tail);
  encoded_size_ = m_encodedData ? static_cast<int32_t>(m_encodedData->GetChainedLength()) : 0;
  if (rv == RT_ERROR_NETWORK_SOCKET_ERROR) m_conn->OnSocketErr();
  return static_cast<int>(rv);
}

bool CRtConnRlbTcpSendBuffer::OnRecvAck(uint16_t aAck) {
  uint32_t sizeBefore = m_unacked.Size();
  if (sizeBefore != 0) {
    if (sizeBefore > RT_CONN_SEQ_MAX_VALUE) RT_ASSERT_LOG_("sizeBefore<=RT_CONN_SEQ_MAX_VALUE");
    uint32_t acked = (sizeBefore + aAck - m_seq) & 0xFFFF;
    if (acked > sizeBefore) {
      RT_ERROR_TRACE_THIS("CRtConnRlbTcpSendBuffer::OnRecvAck, ack id wrong"
                          << ", m_seq: " << m_seq << ", inAck: " << aAck << ", sizeBefore: " << sizeBefore);
      m_conn->OnException(RT_ERROR_RLBTCP_INVALID_PDU);
      return false;
    }
    for (uint32_t i = 0; i < acked; ++i) {
      CRtConnRlbTcpPduData* pdu = m_unacked.Pop();
      m_curSize -= static_cast<int32_t>(pdu->m_dataLen);
      if (m_curSize < 0) RT_ASSERT_LOG_("m_curSize >= 0");
      delete pdu;
    }
  }
  return m_curSize < m_maxSize && encoded_size_ < m_maxSize;
}

void CRtConnRlbTcpSendBuffer::QueueControl(CRtMessageBlock* aMb) {
  if (!aMb) return;
  if (m_encodedData) {
    // Leaves with the next send, ahead of anything still pending.
    m_encodedData->Append(aMb);
    encoded_size_ = static_cast<int32_t>(m_encodedData->GetChainedLength());
    return;
  }
  if (encoded_size_ != 0) RT_ASSERT_LOG_("encoded_size_ == 0");
  m_encodedData = aMb;
  encoded_size_ = static_cast<int32_t>(aMb->GetChainedLength());
  SendEncodedData();
}

void CRtConnRlbTcpSendBuffer::SendAck() {
  m_conn->m_unAckLen = 0;
  CRtConnRlbTcpPduKeepAlive pdu(m_conn->m_ackToSend);
  CRtMessageBlock block(GetPduHeaderSize(pdu.m_type));
  pdu.Encode(block);
  QueueControl(block.DuplicateChained());
}

void CRtConnRlbTcpSendBuffer::SendRtt(uint32_t aValue) {
  CRtConnRlbTcpPduRtt pdu(aValue);
  CRtMessageBlock block(GetPduHeaderSize(pdu.m_type));
  pdu.Encode(block);
  QueueControl(block.DuplicateChained());
}

void CRtConnRlbTcpSendBuffer::SendIdleTimeout(uint16_t aSeconds) {
  CRtConnRlbTcpPduIdleTimeout pdu(aSeconds);
  CRtMessageBlock block(GetPduHeaderSize(pdu.m_type));
  pdu.Encode(block);
  QueueControl(block.DuplicateChained());
}

int CRtConnRlbTcpSendBuffer::ResendAfterReconnect(uint16_t aAck) {
  if (m_encodedData) RT_ASSERT_LOG_("m_encodedData==NULL");
  if (encoded_size_ != 0) RT_ASSERT_LOG_("encoded_size_ == 0");
  // The requested upload limit stays as it was set.
  OnRecvAck(aAck);
  m_seq = aAck;
  Batch batch;
  for (uint32_t i = 0; i < m_unacked.Size(); ++i) {
    CRtConnRlbTcpPduData* pdu = m_unacked.At(i);
    pdu->SetAck(m_conn->m_ackToSend);
    ++m_seq;
    batch.Add(EncodeRecord(*pdu));
  }
  AppendEncoded(batch.head);
  encoded_size_ = m_encodedData ? static_cast<int32_t>(m_encodedData->GetChainedLength()) : 0;
  int rv = SendEncodedData();
  if (rv == RT_OK) rv = EncodePending();
  return rv;
}

void CRtConnRlbTcpSendBuffer::DropEncoded() {
  if (m_encodedData) {
    m_encodedData->DestroyChained();
    m_encodedData = nullptr;
  } else if (encoded_size_ != 0) {
    RT_ASSERT_LOG_("encoded_size_ == 0");
  }
  encoded_size_ = 0;
  m_waiting = false;
}

RtResult CRtConnRlbTcpSendBuffer::StartTimer() { return m_timer.Schedule(this, kSendTick); }

void CRtConnRlbTcpSendBuffer::CancelTimer() { m_timer.CancelAndUnbindThread(); }

void CRtConnRlbTcpSendBuffer::OnTimer(CRtTimerWrapper*) {
  m_bwCtrl.Refresh();
  if (m_waiting) SendEncodedData();
}

// ---- connection -------------------------------------------------------------------------------

CRtConnRlbTcp::CRtConnRlbTcp(RtConnectionType aType, CRtThread* aBindThread)
    : m_connType(aType), m_bindThread(aBindThread), m_sendBuffer(this) {}

CRtConnRlbTcp::~CRtConnRlbTcp() {
  if (m_status != CS_UNCONNECTED) Close(RT_OK);
  m_ackTimer.Cancel();
}

const char* CRtConnRlbTcp::KindText() const {
  if (m_connType == 0x60001) return "[Package-TCP]";
  if (m_connType == 0x1A0001 || m_connType == 0x1E0001) return "[Reliable-TCP]";
  return "Unknown";
}

RtResult CRtConnRlbTcp::SendData(CRtMessageBlock& aData, uint8_t, bool aDestroy, uint32_t, bool aReliable,
                                 uint64_t) {
  uint32_t len = aData.GetChainedLength();
  if (len == 0) {
    RT_WARNING_TRACE_THIS("CRtConnRlbTcp::SendData, data length should not be 0!");
    return RT_OK;
  }
  // The peer refuses a larger payload and ends the connection, so it is refused here instead.
  if (len > RT_RLBTCP_MAX_PAYLOAD) {
    RT_WARNING_TRACE_THIS("CRtConnRlbTcp::SendData, data too large, len=" << len);
    return RT_ERROR_INVALID_ARG;
  }
  if (m_status == CS_UNCONNECTED) return RT_ERROR_NOT_AVAILABLE;
  if (m_needOnSend) return RT_ERROR_PARTIAL_DATA;
  if (m_sendBuffer.IsFull()) {
    m_needOnSend = true;
    return RT_ERROR_PARTIAL_DATA;
  }
  m_isDSent = true;
  // A chain given away is ours to keep; otherwise the caller keeps it and we share its blocks.
  CRtMessageBlock* data = aDestroy ? &aData : aData.DuplicateChained();
  m_sendBuffer.AddData(data, len, aReliable);
  if (m_status == CS_ESTABLISHED && m_sendBuffer.GetEncodedSize() == 0) m_sendBuffer.EncodePending();
  return RT_OK;
}

RtResult CRtConnRlbTcp::SetIdleTimeout(uint16_t aSeconds) {
  m_idleTimeout = aSeconds;
  m_keepAliveInterval = std::min<uint16_t>(aSeconds / 3, 60);
  RescheduleKeepAlive();
  RT_INFO_TRACE_THIS("CRtConnRlbTcp::SetOption, idle timeout " << m_idleTimeout << "s"
                                                               << ", keep alive " << m_keepAliveInterval << "s.");
  return RT_OK;
}

void CRtConnRlbTcp::RescheduleKeepAlive() {
  if (m_status != CS_ESTABLISHED || !(m_connType & CRtConnectionManager::CTYPE_CONN_KEEPALIVE)) return;
  m_timer.Cancel();
  if (m_keepAliveInterval) m_timer.Schedule(this, CRtTimeValue(static_cast<int64_t>(m_keepAliveInterval), 0));
}

void CRtConnRlbTcp::StartTimers() {
  RescheduleKeepAlive();
  RtResult ret = m_sendBuffer.StartTimer();
  if (ret) RT_ASSERT_LOG_("!ret");
}

RtResult CRtConnRlbTcp::SetOption(uint32_t aCommand, void* aArg) {
  switch (aCommand) {
    case RT_OPT_MAX_SEND_BUFFER_SIZE:
      m_sendBuffer.SetMaxSize(*static_cast<int32_t*>(aArg));
      return RT_OK;
    case RT_OPT_KEEPALIVE_INTERVAL:
      m_keepAliveInterval = *static_cast<uint16_t*>(aArg);
      RT_INFO_TRACE_THIS("CRtConnRlbTcp::SetOption, new keepalive interval=" << m_keepAliveInterval);
      RescheduleKeepAlive();
      return RT_OK;
    case RT_OPT_UPLOAD_SPEED_LIMIT:
      m_sendBuffer.SetSpeedLimit(*static_cast<uint32_t*>(aArg));
      return RT_OK;
    case RT_OPT_IDLE_TIMEOUT:
      return SetIdleTimeout(*static_cast<uint16_t*>(aArg));
    case RT_OPT_RTT_TOGGLE:
      m_rttOff = !m_rttOff;
      RT_INFO_TRACE_THIS("CRtConnRlbTcpClient::SetOption, rtt " << (m_rttOff ? "disabled." : "enabled."));
      return RT_OK;
    case RT_OPT_BIND_THREAD: {
      auto* param = static_cast<CRtBindThreadParam*>(aArg);
      if (m_status != CS_ESTABLISHED) {
        // Refused without side effects: the layer above keeps hearing from this connection.
        RT_WARNING_TRACE_THIS("CRtConnRlbTcp::SetOption, status is not OK! status=" << m_status);
        return RT_ERROR_INVALID_STATUS;
      }
      if (!m_lowerTransport) return RT_ERROR_NOT_AVAILABLE;
      if (!param || param->m_thread == m_bindThread) return m_lowerTransport->SetOption(aCommand, aArg);
      RT_INFO_TRACE_THIS("CRtConnRlbTcp::SetOption, RT_OPT_BIND_THREAD new bind thread="
                         << static_cast<const void*>(param->m_thread) << " tid=" << param->m_thread->GetThreadId());
      if (m_bindThread)
        RT_INFO_TRACE_THIS("CRtConnRlbTcp::SetOption, RT_OPT_BIND_THREAD old bind thread="
                           << static_cast<const void*>(m_bindThread) << " tid=" << m_bindThread->GetThreadId());
      m_bindThread = param->m_thread;
      m_timer.CancelAndUnbindThread();
      m_ackTimer.CancelAndUnbindThread();
      m_sendBuffer.CancelTimer();
      param->m_events.push_back(new CRtEventRlbTcpOnBindThread(this));
      return m_lowerTransport->SetOption(aCommand, aArg);
    }
    default:
      if (!m_lowerTransport) return RT_ERROR_NOT_AVAILABLE;
      return m_lowerTransport->SetOption(aCommand, aArg);
  }
}

RtResult CRtConnRlbTcp::GetOption(uint32_t aCommand, void* aArg) {
  switch (aCommand) {
    case RT_OPT_CONN_FLAGS:
      *static_cast<RtConnectionType*>(aArg) = m_connType;
      return RT_OK;
    case RT_OPT_MAX_SEND_BUFFER_SIZE:
      *static_cast<int32_t*>(aArg) = m_sendBuffer.GetMaxSize();
      return RT_OK;
    case RT_OPT_KEEPALIVE_INTERVAL:
      *static_cast<uint16_t*>(aArg) = m_keepAliveInterval;
      return RT_OK;
    default:
      if (!m_lowerTransport) return RT_ERROR_NOT_AVAILABLE;
      return m_lowerTransport->GetOption(aCommand, aArg);
  }
}

void CRtConnRlbTcp::OnSend(IRtTransport*) {
  int rv = m_sendBuffer.SendEncodedData();
  if (rv == RT_OK) {
    m_sendBuffer.EncodePending();
    if (m_needOnSend && !m_sendBuffer.IsFull()) {
      m_needOnSend = false;
      if (m_sink) m_sink->OnSend(this);
    }
    return;
  }
  if (rv != static_cast<int>(RT_ERROR_PARTIAL_DATA))
    RT_WARNING_TRACE_THIS("CRtConnRlbTcp::OnSend, SendEncodedData failed rv=" << rv);
  m_needOnSend = true;
}

void CRtConnRlbTcp::Close(RtResult aReason) {
  SetStatus(CS_UNCONNECTED);
  m_timer.Cancel();
  if (m_lowerTransport) {
    CRtAutoPtr<IRtTransport> lower = m_lowerTransport;
    m_lowerTransport = nullptr;
    lower->Disconnect(aReason);
  }
  m_sendBuffer.CancelTimer();
  m_sendBuffer.DropEncoded();
  DropReceived();
  ResetPduParser();
}

void CRtConnRlbTcp::ResetPduParser() {
  m_curHeaderSize = 1;
  m_curPayloadLen = 0;
  m_curType = 0;
  m_headerDecoded = false;
}

void CRtConnRlbTcp::HandleAck(uint16_t aAck) {
  if (m_sendBuffer.OnRecvAck(aAck) && m_needOnSend) {
    m_needOnSend = false;
    if (m_sink) m_sink->OnSend(this);
  }
}

void CRtConnRlbTcp::SendKeepAlive() {
  if (m_status == CS_ESTABLISHED && m_sendBuffer.IsPendingEmpty()) m_sendBuffer.SendAck();
}

void CRtConnRlbTcp::SendRttPdu(uint32_t aValue) {
  if (m_status == CS_ESTABLISHED) m_sendBuffer.SendRtt(aValue);
}

void CRtConnRlbTcp::SendIdleTimeoutPdu(uint16_t aSeconds) {
  if (m_status == CS_ESTABLISHED) m_sendBuffer.SendIdleTimeout(aSeconds);
}

void CRtConnRlbTcp::SendDisconnPdu() {
  if (m_status != CS_ESTABLISHED || !m_lowerTransport) return;
  // One flush attempt, then the 'C' whatever is still queued, so that the peer does not hold the
  // channel for its reconnect wait.
  if (m_sendBuffer.SendEncodedData() == RT_OK) m_sendBuffer.EncodePending();
  if (!m_lowerTransport) return;
  CRtConnRlbTcpPduDisconn pdu;
  CRtMessageBlock block(GetPduHeaderSize(pdu.m_type));
  pdu.Encode(block);
  m_lowerTransport->SendData(block, 0, false);
}

RtResult CRtConnRlbTcp::SetSystemKeepAlive() {
  if (!m_lowerTransport) return RT_ERROR_NOT_AVAILABLE;
  uint32_t seconds = m_idleTimeout;
  RtResult rv = m_lowerTransport->SetOption(RT_OPT_TRANSPORT_KEEPALIVE, &seconds);
  if (rv != RT_OK) RT_WARNING_TRACE_THIS("set system tcp keep alive failed, use app tcp keep alive.");
  return rv;
}

bool CRtConnRlbTcp::HandleAckTimer(CRtTimerWrapper* aId) {
  if (aId != &m_ackTimer) return false;
  if (!m_isDSent) SendKeepAlive();
  return true;
}

bool CRtConnRlbTcp::KeepAliveTick(bool aServerSide) {
  bool keepAlive = (m_connType & CRtConnectionManager::CTYPE_CONN_KEEPALIVE) != 0;
  if (!m_received) {
    m_idleTime = static_cast<uint16_t>(m_idleTime + m_keepAliveInterval);
    if (m_idleTime >= m_idleTimeout && keepAlive) return true;
  } else {
    m_idleTime = 0;
    m_received = false;
  }
  if (!m_rttOff) {
    // The client probes in the low 16 bits, the server in the high ones, so each tells echoes apart.
    uint32_t now = RtGetTickCountMs() & 0xFFFF;
    SendRttPdu(aServerSide ? now << 16 : now);
  }
  if (!m_isDSent && keepAlive)
    SendKeepAlive();
  else
    m_isDSent = false;
  return false;
}

void CRtConnRlbTcp::HandleRtt(uint32_t aValue, bool aServerSide) {
  bool ownRange = aServerSide ? aValue >= 0x10000 : aValue < 0x10000;
  if (!ownRange) {
    SendRttPdu(aValue);
    return;
  }
  uint32_t sent = aServerSide ? aValue >> 16 : aValue;
  m_lastRtt = static_cast<uint16_t>((RtGetTickCountMs() - sent) & 0xFFFF);
  if (m_pTransportObserver) m_pTransportObserver->OnObserve("rtt", &m_lastRtt);
}

void CRtConnRlbTcp::DropReceived() {
  if (m_recvChain) m_recvChain->DestroyChained();
  m_recvChain = nullptr;
  m_recvTail = nullptr;
  m_recvLen = 0;
}

void CRtConnRlbTcp::RecountReceived() {
  m_recvTail = nullptr;
  m_recvLen = 0;
  for (CRtMessageBlock* mb = m_recvChain; mb; mb = mb->GetNext()) {
    m_recvTail = mb;
    m_recvLen += mb->GetTopLevelLength();
  }
}

void CRtConnRlbTcp::OnReceive(CRtMessageBlock& aData, IRtTransport*) {
  m_received = true;
  CRtMessageBlock* dup = aData.DuplicateChained();
  if (!dup) return;
  // The chain grows at its kept tail and its length is counted as it grows: a large payload that
  // comes in many reads is not walked again for each of them.
  CRtMessageBlock* last = dup;
  uint32_t added = dup->GetTopLevelLength();
  while (CRtMessageBlock* next = last->GetNext()) {
    last = next;
    added += last->GetTopLevelLength();
  }
  if (m_recvChain) {
    m_recvTail->Append(dup);
  } else {
    m_recvChain = dup;
    m_recvLen = 0;
  }
  m_recvTail = last;
  m_recvLen += added;
  // Guards against a release from inside the upper sink while we still parse.
  CRtAutoPtr<CRtConnRlbTcp> guard(this);
  for (;;) {
    if (!m_recvChain) return;
    m_recvChain = m_recvChain->ReclaimGarbage();
    if (!m_recvChain) {
      m_recvTail = nullptr;
      m_recvLen = 0;
    }
    uint32_t pending = m_recvLen;
    if (m_curType == 0) {
      if (pending == 0) return;
      m_recvChain->Read(&m_curType, 1);
      --pending;
      --m_recvLen;
      m_curHeaderSize = GetPduHeaderSize(m_curType);
      if (m_curHeaderSize == 0) {
        RT_ERROR_TRACE_THIS("CRtConnRlbTcp::OnReceive, invalid pdu type=" << static_cast<int>(m_curType));
        ResetPduParser();
        OnException(RT_ERROR_RLBTCP_INVALID_PDU);
        return;
      }
    }
    if (!m_headerDecoded && pending < m_curHeaderSize - 1) return;
    if (m_sendBuffer.IsFull() && (!m_bufFullLogged || RtGetTickCountMs() - m_lastBufFullLog > 1000)) {
      RT_INFO_TRACE_THIS("CRtConnRlbTcp::OnReceive,NO SENDING BUF,curSize:"
                         << m_sendBuffer.GetCurSize() << ",isDSent:" << m_isDSent << ",seq:" << m_sendBuffer.GetSeq()
                         << ",ack->:" << m_ackToSend << ",ack<-:" << m_ackReceived << ",unAckLen:" << m_unAckLen
                         << ",IdleTime:" << m_idleTime);
      m_bufFullLogged = true;
      m_lastBufFullLog = RtGetTickCountMs();
    }
    switch (m_curType) {
      case RT_RLBTCP_PDU_CONN_REQ: {
        // One handshake per connection: a second 'A' would rewrite the type, channel and ticket
        // of an established one.
        if (m_status != CS_CONNECTED) {
          ResetPduParser();
          OnException(RT_ERROR_RLBTCP_INVALID_PDU);
          return;
        }
        CRtConnRlbTcpPduConnReq pdu;
        pdu.Decode(*m_recvChain);
        m_connType = (static_cast<RtConnectionType>(pdu.m_connTypeHigh) << 16) | (m_connType & 0xFFFF);
        m_channel = pdu.m_channel;
        m_ackReceived = pdu.m_ack;
        m_ticket = pdu.m_ticket;
        ResetPduParser();
        OnRecvConnReq();
        break;
      }
      case RT_RLBTCP_PDU_CONN_RESP:
        ResetPduParser();
        OnRecvConnResp();
        break;
      case RT_RLBTCP_PDU_DISCONN:
        ResetPduParser();
        OnRecvDisconn();
        return;
      case RT_RLBTCP_PDU_KEEPALIVE: {
        CRtConnRlbTcpPduKeepAlive pdu;
        pdu.Decode(*m_recvChain);
        ResetPduParser();
        m_ackReceived = pdu.m_ack;
        if (m_connType & CRtConnectionManager::CTYPE_CONN_RELIABLE) HandleAck(pdu.m_ack);
        break;
      }
      case RT_RLBTCP_PDU_RTT: {
        CRtConnRlbTcpPduRtt pdu;
        pdu.Decode(*m_recvChain);
        ResetPduParser();
        OnRecvRtt(pdu.m_stamp);
        break;
      }
      case RT_RLBTCP_PDU_IDLE_TIMEOUT: {
        CRtConnRlbTcpPduIdleTimeout pdu;
        pdu.Decode(*m_recvChain);
        ResetPduParser();
        // 0 is ignored and small values raised: they would give a zero keep-alive period.
        if (pdu.m_seconds != 0)
          CRtConnRlbTcp::SetIdleTimeout(std::max(pdu.m_seconds, RT_RLBTCP_MIN_PEER_IDLE_TIMEOUT));
        break;
      }
      default: {  // 'E', 'F', 'G'
        if (!m_headerDecoded) {
          CRtConnRlbTcpPduData pdu(m_curType);
          pdu.Decode(*m_recvChain);
          pending -= m_curHeaderSize - 1;
          m_recvLen -= m_curHeaderSize - 1;
          m_headerDecoded = true;
          m_ackReceived = pdu.m_ack;
          m_curPayloadLen = pdu.m_dataLen;
          if (m_curPayloadLen > RT_RLBTCP_MAX_PAYLOAD) {
            RT_ERROR_TRACE_THIS("CRtConnRlbTcp::OnReceive, payload too long, len=" << m_curPayloadLen);
            ResetPduParser();
            OnException(RT_ERROR_RLBTCP_INVALID_PDU);
            return;
          }
          if (m_curType != RT_RLBTCP_PDU_DATA) {
            HandleAck(pdu.m_ack);
            if (!m_recvChain) return;  // the ack closed the connection
          }
        }
        if (pending < m_curPayloadLen) return;
        uint8_t type = m_curType;
        uint32_t len = m_curPayloadLen;
        CRtMessageBlock* payload = nullptr;
        if (len > 0) {
          payload = m_recvChain;
          m_recvChain = payload->Disjoint(len);
        }
        if (type == RT_RLBTCP_PDU_DATA_NEED_ACK) {
          ++m_ackToSend;
          m_unAckLen += len;
          if (m_unAckLen > kUnAckLimit) {
            SendKeepAlive();
          } else {
            if (!m_ackTimer.IsScheduled()) m_ackTimer.Schedule(this, kAckDelay, 1);
            m_isDSent = false;
          }
        }
        ResetPduParser();
        if (payload) {
          if (m_sink)
            m_sink->OnReceive(*payload, this);
          else
            RT_ASSERT_LOG_("m_sink");
          payload->DestroyChained();
        }
        break;
      }
    }
    if (m_status == CS_UNCONNECTED) return;  // the handler closed the connection
    // A handled PDU leaves a short chain (the rest of the last reads): counted again, since
    // decoders and handlers read from it.
    RecountReceived();
    if (m_recvChain && m_recvLen == 0 && m_curType == 0) DropReceived();
  }
}

RtResult CRtEventRlbTcpOnBindThread::OnEventFire() {
  CRtConnRlbTcp* conn = m_conn.Get();
  if (conn->m_status != CRtConnRlbTcp::CS_ESTABLISHED) {
    RT_WARNING_TRACE_THIS("CRtEventRlbTcpOnBindThread::OnEventFire, status="
                          << conn->m_status << " conn=" << static_cast<const void*>(conn));
    return RT_OK;
  }
  conn->RescheduleKeepAlive();
  RT_INFO_TRACE_THIS("CRtEventRlbTcpOnBindThread::OnEventFire, StartFllowCtrlTimer");
  RtResult ret = conn->m_sendBuffer.StartTimer();
  if (ret) RT_ASSERT_LOG_("!ret");
  conn->OnSend(conn->m_lowerTransport.Get());
  return RT_OK;
}
