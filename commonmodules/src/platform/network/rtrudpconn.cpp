#include "rtrudpconn.h"

#include <cstdio>
#include <string>

#include "rtbase.h"
#include "rtnetworkthreadmanager.h"
#include "rtthread.h"
#include "rtthreadmanager.h"

namespace {
const int64_t kGiveUpUs = 10000000;
const int64_t kOrderedStallUs = kGiveUpUs + 15000000;
// a is older than b in 16-bit sequence arithmetic.
bool IsOlder(uint16_t a, uint16_t b) { return a != b && static_cast<uint16_t>(b - a) <= 0x7FFF; }
bool IsReliable(int32_t aReliability) {
  return aReliability == RUDP_RELIABLE || aReliability == RUDP_RELIABLE_SEQUENCED ||
         aReliability == RUDP_RELIABLE_ORDERED;
}
bool HasOrdering(int32_t aReliability) {
  return aReliability == RUDP_UNRELIABLE_SEQUENCED || aReliability == RUDP_RELIABLE_SEQUENCED ||
         aReliability == RUDP_RELIABLE_ORDERED;
}
uint32_t DataLength(const RtRudpPacket& aPacket) { return aPacket.data ? aPacket.data->GetChainedLength() : 0; }
}  // namespace

// --- codec ---

namespace rtrudp {

int HeaderBound(int32_t aReliability, bool aSplit) {
  int bits = 79;
  if (IsReliable(aReliability)) bits += 16;
  if (HasOrdering(aReliability)) bits += 21;
  if (!aSplit) bits -= 50;
  return bits;
}

int WritePacket(CRtBitStream& aStream, const RtRudpPacket& aPacket) {
  int start = aStream.GetNumberOfBitsUsed();
  aStream.WriteU8Bits(aPacket.pduType, 8);
  aStream.WriteU8Bits(static_cast<uint8_t>(aPacket.reliability), 3);
  if (HasOrdering(aPacket.reliability)) {
    aStream.WriteU8Bits(aPacket.channelID, 5);
    aStream.WriteU16(aPacket.orderingID);
  }
  if (IsReliable(aPacket.reliability)) aStream.WriteU16(aPacket.packetNo);
  if (aPacket.splitPacketCount > 0) {
    aStream.Write1();
    aStream.WriteU16(aPacket.splitPacketID);
    aStream.WriteCompressedU16(aPacket.splitPacketIndex);
    aStream.WriteCompressedU16(aPacket.splitPacketCount);
  } else {
    aStream.Write0();
  }
  uint16_t length = static_cast<uint16_t>(DataLength(aPacket));
  aStream.WriteCompressedU16(length);
  if (length > 0) {
    bool first = true;
    for (CRtMessageBlock* mb = aPacket.data; mb; mb = mb->GetNext()) {
      uint32_t n = mb->GetTopLevelLength();
      if (first) aStream.WriteAlignedBytes(mb->GetTopLevelReadPtr(), static_cast<int>(n));
      else aStream.WriteBytes(mb->GetTopLevelReadPtr(), static_cast<int>(n));
      first = false;
    }
  }
  return aStream.GetNumberOfBitsUsed() - start;
}

void ReleasePacket(CRtMemoryPoolT<RtRudpPacket>& aPool, RtRudpPacket* aPacket) {
  aPacket->Reset();
  aPool.Release(aPacket);
}

RtRudpPacket* ReadPacket(CRtBitStream& aStream, int64_t aRecvTime, CRtMemoryPoolT<RtRudpPacket>& aPool,
                         const void* aLogThis) {
  if (aStream.GetNumberOfUnreadBits() < 8) return nullptr;
  RtRudpPacket* p = aPool.Allocate();
  p->Reset();
  p->creationTime = aRecvTime;
  const char* field = nullptr;
  uint8_t bits = 0;
  uint16_t byteLength = 0;
  do {
    if (!aStream.ReadU8Bits(p->pduType, 8)) { field = "pduType"; break; }
    if (!aStream.ReadU8Bits(bits, 3)) { field = "reliability"; break; }
    p->reliability = bits;
    if (HasOrdering(p->reliability)) {
      if (!aStream.ReadU8Bits(p->channelID, 5)) { field = "channelID"; break; }
      if (!aStream.ReadU16(p->orderingID)) { field = "orderingID"; break; }
    }
    if (IsReliable(p->reliability) && !aStream.ReadU16(p->packetNo)) { field = "packetNo"; break; }
    if (!aStream.ReadU8Bits(bits, 1)) { field = "isSplitPacket"; break; }
    if (bits) {
      if (!aStream.ReadU16(p->splitPacketID)) { field = "splitPacketID"; break; }
      if (!aStream.ReadCompressedU16(p->splitPacketIndex)) { field = "splitPacketIndex"; break; }
      if (!aStream.ReadCompressedU16(p->splitPacketCount)) { field = "splitPacketCount"; break; }
    }
    bool ok = aStream.ReadCompressedU16(byteLength);
    if (!ok || byteLength >= 1500) {
      RT_WARNING_TRACE("CRtRudpConn::CreateInternalPacketFromBitStream, rv=" << (ok ? 1 : 0) << " byteLength="
                       << byteLength << " this=" << aLogThis);
      field = "byteLength";
      break;
    }
    if (byteLength > 0) {
      CRtMessageBlock local(byteLength);
      if (!aStream.ReadAlignedBytes(local.GetTopLevelWritePtr(), byteLength)) {
        RT_WARNING_TRACE("CRtRudpConn::CreateInternalPacketFromBitStream, byteLength=" << byteLength
                         << " this=" << aLogThis);
        field = "data";
        break;
      }
      local.AdvanceTopLevelWritePtr(byteLength);
      p->data = local.DuplicateTopLevel();  // a heap block the packet destroys
    }
  } while (false);
  if (!field) return p;
  // A malformed datagram is logged by its size and header fields; the dump goes to DEBUG.
  int unread = (aStream.GetNumberOfUnreadBits() + 7) / 8;
  int total = (aStream.GetNumberOfBitsUsed() + 7) / 8;
  RT_WARNING_TRACE("CRtRudpConn::CreateInternalPacketFromBitStream, read " << field << " failed! pduType="
                   << static_cast<int>(p->pduType) << " packetNo=" << p->packetNo << " unread=" << unread
                   << " total=" << total << " this=" << aLogThis);
  std::string dump;
  char hex[8];
  for (int i = 0; i < total && i < 1024; ++i) {
    snprintf(hex, sizeof(hex), "%x ", aStream.GetData()[i]);
    dump += hex;
  }
  RT_DEBUG_TRACE("CRtRudpConn::CreateInternalPacketFromBitStream, bitStream: " << dump << " this=" << aLogThis);
  ReleasePacket(aPool, p);
  return nullptr;
}

bool ParseDatagram(const uint8_t* aData, int aLength, int64_t aRecvTime, CRtMemoryPoolT<RtRudpPacket>& aPool,
                   RangeList& aAcks, bool& aHasAcks, const std::function<void(RtRudpPacket*)>& aOnPacket,
                   const void* aLogThis) {
  aAcks.Clear();
  aHasAcks = false;
  if (aLength <= 0) return true;
  CRtBitStream bs(aData, aLength);
  aHasAcks = bs.ReadBit();
  if (aHasAcks && !aAcks.Deserialize(bs)) return false;
  while (RtRudpPacket* p = ReadPacket(bs, aRecvTime, aPool, aLogThis)) aOnPacket(p);
  return true;
}

}  // namespace rtrudp

// --- connection ---

std::atomic<int32_t> CRtRudpConn::s_liveCount{0};

RtResult CRtRudpSendBufferedEvent::OnEventFire() {
  if (m_conn && m_conn->GetRudpStatus() == RUDP_STATE_OPEN) m_conn->OnSendBufferedEvent();
  return RT_OK;
}

CRtRudpConn::CRtRudpConn(CRtThread* aThread) : m_pThread(aThread) {
  RtResult rv = aThread ? CRtNetworkThreadManager::Instance()->GetRudpResources(aThread->GetThreadId(), &m_pPacketPool,
                                                                                &m_pFlowControl)
                        : RT_ERROR_NULL_POINTER;
  if (!RT_SUCCEEDED(rv)) {
    RT_ASSERT_LOG_("RT_SUCCEEDED(rv)");
    m_pPacketPool = nullptr;
    m_pFlowControl = nullptr;
  }
  m_receivedPackets.Reserve(128);
  m_lastRecvTime = lastUpdateTime = RtGetTickCountUs();
  ++s_liveCount;
  AddReference();  // the connection's own, dropped when it closes
}

CRtRudpConn::~CRtRudpConn() {
  m_bOwnReference = false;  // nothing left to drop while dying
  Disconnect(0);
  if (m_status != RUDP_STATE_CLOSED) SetRudpStatus(RUDP_STATE_CLOSED);
  ReleaseInternals();
  for (auto*& list : m_orderingLists) {
    delete list;
    list = nullptr;
  }
  --s_liveCount;
}

void CRtRudpConn::SetRudpStatus(uint16_t aStatus) {
  SetStatus(aStatus);
  m_atomicStatus.store(aStatus, std::memory_order_release);
}

bool CRtRudpConn::IsOnOwnThread() const {
  return m_pThread && CRtThreadManager::IsEqualCurrentThread(m_pThread->GetThreadId());
}

void CRtRudpConn::DropOwnReference() {
  if (!m_bOwnReference) return;
  m_bOwnReference = false;
  ReleaseReference();
}

void CRtRudpConn::EndWith(RtResult aReason) {
  CRtAutoPtr<CRtRudpConn> self(this);
  // An open connection ended here is told to the peer at once with a reset, so it does not wait for
  // its own time-out. Not during the handshake: a client whose sync echo was lost meets a new
  // server connection with its next sync, and a reset would end it instead.
  bool tell = m_status == RUDP_STATE_OPEN &&
              (aReason == RT_ERROR_RUDP_INVALID_PDU || aReason == RT_ERROR_RUDP_PEER_SILENT);
  if (tell) SendRaw(0x05);
  OnDisconnect(aReason, m_lowerTransport.Get());
}

void CRtRudpConn::ReadLowerAddresses() {
  if (!m_lowerTransport) return;
  m_lowerTransport->GetOption(RT_OPT_TRANSPORT_LOCAL_ADDR, &m_localAddr);
  m_lowerTransport->GetOption(RT_OPT_TRANSPORT_PEER_ADDR, &m_peerAddr);
}

RtResult CRtRudpConn::SendData(CRtMessageBlock& aData, uint8_t, bool aDestroy, uint32_t aPriority, bool, uint64_t) {
  return SendBuffered(RUDP_PDU_DATA, aData, RUDP_RELIABLE_ORDERED, static_cast<int32_t>(aPriority), 0, -1, aDestroy);
}

RtResult CRtRudpConn::SendDataEx(CRtMessageBlock& aData, uint32_t aReliability, int32_t aResendLimit, uint8_t,
                                 bool aDestroy, uint32_t aPriority, uint8_t aChannel) {
  int32_t reliability = aReliability > 4 ? 4 : static_cast<int32_t>(aReliability);
  int32_t priority = aPriority > 3 ? 2 : static_cast<int32_t>(aPriority);
  return SendBuffered(RUDP_PDU_DATA, aData, reliability, priority, aChannel, aResendLimit, aDestroy);
}

RtResult CRtRudpConn::SendBuffered(uint8_t aType, CRtMessageBlock& aData, int32_t aReliability, int32_t aPriority,
                                   uint8_t aChannel, int32_t aResendLimit, bool aDestroy) {
  if (GetRudpStatus() != RUDP_STATE_OPEN) return RT_ERROR_NOT_AVAILABLE;
  uint32_t length = aData.GetChainedLength();
  if (aType == RUDP_PDU_DATA && length == 0) {
    RT_ERROR_TRACE_THIS("CRtRudpConn::SendBuffered, dataLen should not be 0!");
    return RT_OK;
  }
  if (length > kMaxMessageBytes) {
    RT_ERROR_TRACE_THIS("CRtRudpConn::SendBuffered, message too large, dataLen=" << length);
    return RT_ERROR_INVALID_ARG;
  }
  uint32_t size;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(m_sendRing.ProducerLock());
    if (aType == RUDP_PDU_DATA) {
      // The count before this message decides, so one message may pass the limit.
      if (m_bytesQueued.load() - m_bytesReleased.load() >= maxSendBufferSize.load() || m_bNeedOnSend.load()) {
        m_bNeedOnSend.store(true);
        return RT_ERROR_PARTIAL_DATA;
      }
      m_bytesQueued.fetch_add(length);
    }
    RudpSendEntry* e = m_sendRing.Reserve();
    e->pduType = aType;
    e->data = aDestroy ? &aData : aData.DuplicateChained();
    e->reliability = aReliability > 4 || aReliability < 0 ? 4 : aReliability;
    e->priority = aPriority > 3 || aPriority < 0 ? 2 : aPriority;
    e->channel = aChannel >= kChannels ? 0 : aChannel;
    e->resendLimit = aResendLimit == -1 ? -1 : aResendLimit + m_resendInc.load();
    wake = m_sendRing.Publish();
    size = m_sendRing.Size();
  }
  if (IsOnOwnThread()) {
    FlushSendRing();
    UpdateSending(lastUpdateTime, false);
    return RT_OK;
  }
  if (size > 100) RT_ERROR_TRACE_THIS("CRtRudpConn::SendBuffered, pduBufferSize=" << size);
  // The ring, not its size, tells whether an event is already on its way.
  if (wake && m_pThread && m_pThread->GetEventQueue())
    m_pThread->GetEventQueue()->PostEvent(new CRtRudpSendBufferedEvent(this));
  return RT_OK;
}

void CRtRudpConn::OnSendBufferedEvent() {
  FlushSendRing();
  UpdateSending(lastUpdateTime, false);
}

void CRtRudpConn::FlushSendRing() {
  m_sendRing.BeginDrain();
  while (RudpSendEntry* e = m_sendRing.Read()) {
    CRtMessageBlock* data = e->data;
    e->data = nullptr;
    Enqueue(e->pduType, data, e->reliability, e->priority, e->channel, e->resendLimit, false);
    m_sendRing.Release();
    m_bDataSent = true;
  }
}

RtResult CRtRudpConn::Enqueue(uint8_t aType, CRtMessageBlock* aData, int32_t aReliability, int32_t aPriority,
                              uint8_t aChannel, int32_t aResendLimit, bool aDuplicate) {
  if (m_status == RUDP_STATE_CLOSED || !m_pPacketPool) {
    if (aData && !aDuplicate) aData->DestroyChained();
    return RT_ERROR_RUDP_PEER_CLOSED;
  }
  RtRudpPacket* p = m_pPacketPool->Allocate();
  p->Reset();
  p->pduType = aType;
  p->data = aData && aDuplicate ? aData->DuplicateChained() : aData;
  p->reliability = aReliability;
  p->priority = aPriority;
  p->resendLimit = aResendLimit;
  if (aReliability == RUDP_UNRELIABLE_SEQUENCED || aReliability == RUDP_RELIABLE_SEQUENCED) {
    p->channelID = aChannel;
    p->orderingID = m_sequencedWriteIndex[aChannel]++;
  } else if (aReliability == RUDP_RELIABLE_ORDERED) {
    p->channelID = aChannel;
    p->orderingID = m_orderedWriteIndex[aChannel]++;
  }
  int unsplit = mtuSize - (rtrudp::HeaderBound(aReliability, false) + 7) / 8 - 28;
  if (static_cast<int64_t>(DataLength(*p)) > unsplit) SplitPacket(p);
  else m_sendQueues[p->priority].Push(p);
  return RT_OK;
}

void CRtRudpConn::SplitPacket(RtRudpPacket* aPacket) {
  uint32_t fragment = static_cast<uint32_t>(mtuSize - (rtrudp::HeaderBound(aPacket->reliability, true) + 7) / 8 - 28);
  uint32_t length = DataLength(*aPacket);
  uint32_t count = (length - 1) / fragment + 1;
  if (count < 2) RT_ASSERT_LOG_("internalPacket->splitPacketCount>=2");
  aPacket->splitPacketCount = static_cast<uint16_t>(count);
  aPacket->splitPacketID = m_splitPacketId++;
  aPacket->splitPacketIndex = 0;
  RudpQueue<RtRudpPacket*>& queue = m_sendQueues[aPacket->priority];
  CRtMessageBlock* rest = aPacket->data->Disjoint(fragment);
  queue.Push(aPacket);
  for (uint32_t i = 1; i < count && rest; ++i) {
    RtRudpPacket* f = m_pPacketPool->Allocate();
    f->Reset();
    f->pduType = aPacket->pduType;
    f->reliability = aPacket->reliability;
    f->priority = aPacket->priority;
    f->channelID = aPacket->channelID;
    f->orderingID = aPacket->orderingID;
    f->resendLimit = aPacket->resendLimit;
    f->splitPacketID = aPacket->splitPacketID;
    f->splitPacketCount = aPacket->splitPacketCount;
    f->splitPacketIndex = static_cast<uint16_t>(i);
    f->data = rest;
    rest = i + 1 < count ? rest->Disjoint(fragment) : nullptr;
    queue.Push(f);
  }
}

RtResult CRtRudpConn::SetOption(uint32_t aCommand, void* aArg) {
  switch (aCommand) {
    case RT_OPT_RUDP_MTU: {
      int32_t mtu = *static_cast<int32_t*>(aArg);
      // Below 576 a fragment has no room; above 1528 a datagram exceeds what a peer accepts.
      if (mtu < 576 || mtu > 1528) return RT_ERROR_INVALID_ARG;
      mtuSize = mtu;
      RT_INFO_TRACE("CRtRudpConn::SetOption, mtuSize = " << mtuSize);
      return RT_OK;
    }
    case RT_OPT_RUDP_OBSERVER:
      observer = static_cast<IRtObserver*>(aArg);
      RT_INFO_TRACE("CRtRudpConn::SetOption, observer = " << static_cast<const void*>(observer));
      return RT_OK;
    case RT_OPT_RUDP_SEND_BUFFER:
      maxSendBufferSize.store(*static_cast<uint32_t*>(aArg));
      RT_INFO_TRACE_THIS("CRtRudpConn::SetOption, maxSendBufferSize = " << maxSendBufferSize.load());
      return RT_OK;
    default:
      return m_lowerTransport ? m_lowerTransport->SetOption(aCommand, aArg) : RT_ERROR_NOT_AVAILABLE;
  }
}

RtResult CRtRudpConn::GetOption(uint32_t aCommand, void* aArg) {
  switch (aCommand) {
    case RT_OPT_TRANSPORT_KIND:
      *static_cast<uint32_t*>(aArg) = CRtConnectionManager::CTYPE_RUDP;
      return RT_OK;
    case RT_OPT_RUDP_MTU:
      *static_cast<int32_t*>(aArg) = mtuSize;
      return RT_OK;
    case RT_OPT_RUDP_SEND_BUFFER:
      *static_cast<uint32_t*>(aArg) = maxSendBufferSize.load();
      return RT_OK;
    default:
      return m_lowerTransport ? m_lowerTransport->GetOption(aCommand, aArg) : RT_ERROR_NOT_AVAILABLE;
  }
}

RtResult CRtRudpConn::Disconnect(RtResult aReason) {
  if (m_status == RUDP_STATE_CLOSED) return RT_OK;
  RT_INFO_TRACE_THIS("CRtRudpConn::Disconnect, aReason=" << aReason << " state=" << m_status);
  m_sink = nullptr;
  if (m_status == RUDP_STATE_OPEN) {
    FlushSendRing();
    Enqueue(RUDP_PDU_SHUTDOWN, nullptr, RUDP_RELIABLE_ORDERED, 3, 0, -1, false);
    UpdateSending(RtGetTickCountUs(), true);
  }
  SetRudpStatus(RUDP_STATE_CLOSED);
  ReleaseInternals();
  DropOwnReference();
  return RT_OK;
}

void CRtRudpConn::StopTransport() {
  m_timer.Cancel();
  if (m_lowerTransport) {
    CRtAutoPtr<IRtTransport> lower = m_lowerTransport;
    m_lowerTransport = nullptr;
    lower->Disconnect(0);
  }
  m_sink = nullptr;
}

void CRtRudpConn::HandleConnReqPdu(CRtMessageBlock&) { RT_ASSERT_LOG_("false"); }
void CRtRudpConn::HandleConnRespPdu(CRtMessageBlock&) { RT_ASSERT_LOG_("false"); }
void CRtRudpConn::OnDataBeforeOpen(CRtMessageBlock&) { RT_ASSERT_LOG_("false"); }

void CRtRudpConn::OnSend(IRtTransport*) {
  RT_ERROR_TRACE_THIS("CRtRudpConn::OnSend");
  RT_ASSERT_LOG_("false");
}

void CRtRudpConn::ReleaseInternals() {
  if (m_bInternalsReleased) return;
  if (m_status != RUDP_STATE_CLOSED) RT_ASSERT_LOG_("m_status==RUDP_STATE_CLOSED");
  m_bInternalsReleased = true;
  StopTransport();
  m_sendRing.Clear();
  CRtMemoryPoolT<RtRudpPacket>* pool = m_pPacketPool;
  auto release = [pool](RtRudpPacket* p) {
    if (pool) rtrudp::ReleasePacket(*pool, p);
    else delete p;
  };
  for (uint32_t i = 0; i < m_splitChannels.Size(); ++i) {
    SplitPacketChannel* ch = m_splitChannels[i];
    for (uint32_t j = 0; j < ch->splitPacketList.Size(); ++j) release(ch->splitPacketList[j]);
    delete ch;
  }
  m_splitChannels.Clear();
  m_reassemblyBytes = 0;
  for (auto*& list : m_orderingLists) {
    if (!list) continue;
    for (RtRudpPacket* p : list->Items()) release(p);
    list->Clear();
  }
  while (!m_resendQueue.IsEmpty()) release(m_resendQueue.Pop());
  m_resendQueue.ClearAndFreeLarge();
  for (auto& q : m_sendQueues) {
    while (!q.IsEmpty()) release(q.Pop());
    q.ClearAndFreeLarge();
  }
  m_resendTree.Clear();
  if (pool) pool->Trim(128);
  m_acknowledgements.Clear();
  m_pPacketPool = nullptr;
}

void CRtRudpConn::CloseForShutdown() {
  m_sink = nullptr;
  if (m_status != RUDP_STATE_CLOSED) SetRudpStatus(RUDP_STATE_CLOSED);
  ReleaseInternals();
}

uint32_t CRtRudpConn::GetQueuedPacketCount() const {
  uint32_t n = 0;
  for (auto& q : m_sendQueues) n += q.Size();
  return n;
}

uint32_t CRtRudpConn::GetOutOfOrderCount(int aChannel) const {
  return aChannel >= 0 && aChannel < kChannels && m_orderingLists[aChannel] ? m_orderingLists[aChannel]->Size() : 0;
}

// --- transmission ---

void CRtRudpConn::ReleaseUserBytes(const RtRudpPacket& aPacket) {
  if (aPacket.pduType == RUDP_PDU_DATA) m_bytesReleased.fetch_add(DataLength(aPacket));
}

bool CRtRudpConn::BuildDatagram(int64_t aNow, bool aResend) {
  CRtBitStream& bs = m_sendBitStream;
  const int limit = mtuSize * 8 - 224;
  if (!m_acknowledgements.IsEmpty()) {
    if (m_bytesQueued.load() == m_bytesReleased.load() && m_bAckToggle) {
      m_bAckToggle = false;
    } else {
      m_bAckToggle = true;
      m_acksPending = 0;
      m_ackNow = false;
      bs.Write1();
      m_acknowledgements.Serialize(bs, mtuSize * 8 - 225, true);
    }
  }
  if (aResend) {
    while (!m_resendQueue.IsEmpty()) {
      RtRudpPacket* p = m_resendQueue.Peek();
      if (p->sendTime == 0) {
        rtrudp::ReleasePacket(*m_pPacketPool, m_resendQueue.Pop());
        continue;
      }
      if (p->sendTime + m_rto >= aNow) break;
      if (p->pduType != 8 && p->resendLimit != -1) {
        int32_t before = p->resendLimit--;
        if (before <= 0) {
          ++m_sendDropPackets;
          ReleaseUserBytes(*p);
          if (p->data) p->data->DestroyChained();
          p->data = nullptr;
          RtRudpPacket* gone = nullptr;
          m_resendTree.Delete(p->packetNo, gone);
          if (m_resendTree.IsEmpty()) m_lastAckTime = 0;
          rtrudp::ReleasePacket(*m_pPacketPool, m_resendQueue.Pop());
          continue;
        }
      }
      int bits = rtrudp::HeaderBound(p->reliability, p->splitPacketCount > 0) + static_cast<int>(DataLength(*p)) * 8;
      if (bs.GetNumberOfBitsUsed() + bits > limit) return bs.GetNumberOfBitsUsed() > 0;
      m_resendQueue.Pop();
      if (bs.GetNumberOfBitsUsed() == 0) bs.Write0();
      rtrudp::WritePacket(bs, *p);
      p->sendTime = aNow;
      m_resendQueue.Push(p);
    }
  }
  for (auto& queue : m_sendQueues) {
    while (!queue.IsEmpty()) {
      if (IsReliable(queue.Peek()->reliability) && !SendWindowOpen()) break;  // waits for acknowledgements
      RtRudpPacket* p = queue.Pop();
      int bits = rtrudp::HeaderBound(p->reliability, p->splitPacketCount > 0) + static_cast<int>(DataLength(*p)) * 8;
      if (bs.GetNumberOfBitsUsed() + bits > limit) {
        queue.PushAtHead(p);
        break;
      }
      if (bs.GetNumberOfBitsUsed() == 0) bs.Write0();
      bool reliable = IsReliable(p->reliability);
      if (reliable) p->packetNo = m_sendPacketNo++;
      rtrudp::WritePacket(bs, *p);
      if (reliable) {
        p->creationTime = p->sendTime = aNow;
        if (!m_resendTree.Insert(p->packetNo, p)) RT_ASSERT_LOG_("m_resendTree.Insert(packetNo)");
        m_resendQueue.Push(p);
        if (m_lastAckTime == 0) m_lastAckTime = aNow;
      } else {
        ReleaseUserBytes(*p);
        rtrudp::ReleasePacket(*m_pPacketPool, p);
      }
    }
  }
  return bs.GetNumberOfBitsUsed() > 0;
}

bool CRtRudpConn::SendWindowOpen() {
  RtRudpPacket* p = nullptr;
  while (m_oldestUnacked != m_sendPacketNo && !m_resendTree.Get(m_oldestUnacked, p)) ++m_oldestUnacked;
  return static_cast<uint16_t>(m_sendPacketNo - m_oldestUnacked) < kSendWindow;
}

RtResult CRtRudpConn::SendBitStream() {
  if (!m_lowerTransport) return RT_ERROR_NULL_POINTER;
  uint32_t bytes = static_cast<uint32_t>(m_sendBitStream.GetNumberOfBytesUsed());
  CRtMessageBlock mb(bytes, reinterpret_cast<const char*>(m_sendBitStream.GetData()), 0, bytes);
  return m_lowerTransport->SendData(mb, 0, false);
}

RtResult CRtRudpConn::UpdateSending(int64_t aNow, bool aResend) {
  lastUpdateTime = aNow;
  if (!m_pPacketPool) return RT_OK;
  m_sendBudget = m_budgetPerUpdate;
  double floor = m_sendBudget < mtuSize * 8.0 ? m_sendBudget : mtuSize * 8.0;
  if (m_sendBitStream.GetNumberOfBitsUsed() > 0) {
    RtResult rv = SendBitStream();
    if (rv != RT_OK) {
      RT_WARNING_TRACE_THIS("CRtRudpConn::UpdateSending 1, SendBitStream fail! rv=" << rv);
      return rv;
    }
    m_sendBitStream.Reset();
  }
  while (m_sendBudget > floor) {
    if (!BuildDatagram(aNow, aResend)) break;
    m_sendBudget -= m_sendBitStream.GetNumberOfBitsUsed() + 224;
    RtResult rv = SendBitStream();
    if (rv != RT_OK) {
      RT_WARNING_TRACE_THIS("CRtRudpConn::UpdateSending 2, SendBitStream fail! rv=" << rv);
      return rv;
    }
    m_sendBitStream.Reset();
  }
  return RT_OK;
}

void CRtRudpConn::CheckOnSend() {
  if (m_bNeedOnSend.load() && m_bytesQueued.load() - m_bytesReleased.load() < maxSendBufferSize.load()) {
    m_bNeedOnSend.store(false);
    if (m_sink) m_sink->OnSend(this);
  }
}

RtResult CRtRudpConn::RunSendCycle(int64_t aNow) {
  CRtAutoPtr<CRtRudpConn> self(this);
  if (aNow < lastUpdateTime) {
    RT_DEBUG_TRACE_THIS("CRtRudpConn::RunSendCycle, unexpected timestamp! time=" << aNow
                        << " lastUpdateTime=" << lastUpdateTime);
    lastUpdateTime = aNow;
  }
  if (!m_resendTree.IsEmpty() && m_lastAckTime > 0 && m_lastAckTime < aNow) {
    int64_t wait = aNow - m_lastAckTime;
    // A long silence slows the resends down, but never past kLongWaitRtoUs: a time-out that grew
    // with the wait would hold back the very resend whose acknowledgement ends it, and a lossy
    // link would then lose its last one or two tries before the no-ack limit.
    if (wait > 4500000 && m_rto < kLongWaitRtoUs) m_rto = kLongWaitRtoUs;
    if (wait > m_timeout) {
      RT_WARNING_TRACE_THIS("CRtRudpConn::RunSendCycle, connection lost! Long time no ack!");
      EndWith(RT_ERROR_RUDP_PEER_SILENT);
      return RT_ERROR_RUDP_PEER_SILENT;
    }
  }
  RtResult rv = UpdateSending(aNow, true);
  if (rv == RT_OK) {
    CheckOnSend();
    return RT_OK;
  }
  if (rv == RT_ERROR_PARTIAL_DATA) return rv;
  RT_WARNING_TRACE_THIS("CRtRudpConn::RunSendCycle, UpdateSending failed! rv=" << rv);
  EndWith(rv);
  return rv;
}

void CRtRudpConn::SetRtt(int64_t aRttMs) {
  m_rtt = aRttMs < 30 ? 30 : (aRttMs > 1500 ? 1500 : aRttMs);
  if (m_rtt < 80) m_rto = m_rtt * 3000;
  else if (m_rtt < 120) m_rto = 240000;
  else m_rto = m_rtt * 2000;
}

bool CRtRudpConn::ApplyAcknowledgements(const RangeList& aAcks) {
  int64_t sum = m_rtt;
  int64_t count = 1;
  bool released = false;
  std::vector<uint16_t> inFlight;
  for (const RangeList::Range& r : aAcks.ranges) {
    if (r.minIndex > r.maxIndex) {
      RT_ASSERT_LOG_("incomingAcks.ranges[i].minIndex<=incomingAcks.ranges[i].maxIndex");
      break;
    }
    // Only packets in flight are touched: a wide range costs what is in flight, not its width.
    inFlight.clear();
    if (static_cast<uint32_t>(r.maxIndex - r.minIndex) + 1 <= m_resendTree.Size()) {
      for (uint32_t n = r.minIndex; n <= r.maxIndex; ++n) inFlight.push_back(static_cast<uint16_t>(n));
    } else {
      for (uint16_t k : m_resendTree.KeysInLeafOrder())
        if (k >= r.minIndex && k <= r.maxIndex) inFlight.push_back(k);
    }
    for (uint16_t n : inFlight) {
      RtRudpPacket* p = nullptr;
      if (m_resendTree.Delete(n, p) && p) {
        int64_t sample = (lastUpdateTime - p->sendTime) / 1000;
        p->sendTime = 0;
        released = true;
        ReleaseUserBytes(*p);
        if (p->data) p->data->DestroyChained();
        p->data = nullptr;
        if (sample > 0 && sample < 3 * m_rtt) {
          sum += sample;
          ++count;
        }
      }
    }
    // As after each number of the range, whether or not it was in flight.
    m_lastAckTime = m_resendTree.IsEmpty() ? 0 : lastUpdateTime;
  }
  if (m_status == RUDP_STATE_CLOSED && m_resendTree.IsEmpty()) {
    ReleaseInternals();
    DropOwnReference();
    return false;
  }
  if (count > 1) SetRtt(sum / count);
  // Room made is offered at once even when no sample counted: on a fast link every sample is 0 ms,
  // and a sender waiting for OnSend would otherwise wait for the next 30 ms cycle.
  if (released) CheckOnSend();
  return true;
}

void CRtRudpConn::OnTimer(CRtTimerWrapper* aId) {
  if (aId != &m_timer) RT_ASSERT_LOG_("aId==&m_timer");
  CRtAutoPtr<CRtRudpConn> self(this);
  if (m_status == RUDP_STATE_OPEN) {
    if (lastUpdateTime > m_lastRecvTime && lastUpdateTime - m_lastRecvTime > m_timeout) {
      RT_WARNING_TRACE_THIS("CRtRudpConn::OnTimer, connection lost! Long time no packet!");
      EndWith(RT_ERROR_RUDP_PEER_SILENT);
      return;
    }
    uint32_t buffered = m_bytesQueued.load() - m_bytesReleased.load();
    if (buffered > 3072) RT_WARNING_TRACE_THIS("CRtRudpConn::OnTimer, BuffSize=" << buffered);
    for (int ch = 0; ch < kChannels; ++ch) {
      if (m_orderingLists[ch] && m_orderingLists[ch]->Size() > 33)
        RT_WARNING_TRACE_THIS("CRtRudpConn::OnTimer, too many out-of-ordered packets! channel="
                              << ch << " size=" << m_orderingLists[ch]->Size());
    }
    if (!CheckOrderedStall()) return;
    if (m_bKeepAlive) {
      if (m_bDataSent) m_bDataSent = false;
      else Enqueue(RUDP_PDU_KEEPALIVE, nullptr, RUDP_RELIABLE, 3, 0, -1, false);
    }
    bool lossy = false;
    if (m_recvDropPackets != 0) {
      if (m_recvDropPackets >= 8) RT_WARNING_TRACE_THIS("CRtRudpConn::OnTimer, m_recvDropPackets=" << m_recvDropPackets);
      if (m_recvDropPackets >= 25) {
        if (++m_recvDropTick >= 2) {
          RT_WARNING_TRACE_THIS("CRtRudpConn::OnTimer, m_recvDropTick=" << m_recvDropTick);
          m_recvDropTick = 0;
          lossy = true;
        }
      } else {
        m_recvDropTick = 0;
      }
      m_recvDropPackets = 0;
    } else {
      m_recvDropTick = 0;
    }
    if (m_sendDropPackets != 0) {
      if (m_sendDropPackets < 8) {
        m_sendDropTick = 0;
      } else if (m_resendInc >= 2) {
        RT_WARNING_TRACE_THIS("CRtRudpConn::OnTimer, m_sendDropPackets=" << m_sendDropPackets);
        if (m_sendDropPackets >= 25) {
          if (++m_sendDropTick >= 2) {
            RT_WARNING_TRACE_THIS("CRtRudpConn::OnTimer, m_sendDropTick=" << m_sendDropTick);
            m_sendDropTick = 0;
            lossy = true;
          }
        } else {
          m_sendDropTick = 0;
        }
      } else {
        RT_INFO_TRACE_THIS("Add resend time, inc=" << m_resendInc.load() << " m_sendDropPackets=" << m_sendDropPackets);
        ++m_resendInc;
        m_sendDropTick = 0;
      }
      m_sendDropPackets = 0;
    } else {
      if (m_resendInc >= 2) {
        RT_INFO_TRACE_THIS("Reduce resend time, inc=" << m_resendInc.load());
        --m_resendInc;
      }
      m_sendDropTick = 0;
    }
    if (lossy && observer) observer->OnObserve("RUDP", nullptr);
    return;
  }
  if (m_status == RUDP_STATE_CLOSED) {
    UpdateSending(RtGetTickCountUs(), true);
    ReleaseInternals();
    DropOwnReference();
    return;
  }
  RT_WARNING_TRACE_THIS("CRtRudpConn::OnTimer, connection handshake timeout! state=" << m_status);
  EndWith(RT_ERROR_RUDP_HANDSHAKE_TIMEOUT);
}

// --- receiving ---

RtRudpPacket* CRtRudpConn::CreateInternalPacketFromBitStream(CRtBitStream& aStream, int64_t aRecvTime) {
  if (!m_pPacketPool) return nullptr;
  return rtrudp::ReadPacket(aStream, aRecvTime, *m_pPacketPool, this);
}

void CRtRudpConn::OnReceive_i(CRtMessageBlock& aData) {
  uint32_t total = aData.GetChainedLength();
  uint32_t top = aData.GetTopLevelLength();
  if (total != top) {
    RT_ERROR_TRACE_THIS("CRtRudpConn::OnReceive_i, unexpected! chainlen=" << total << " topLen=" << top);
    return;
  }
  if (!m_pPacketPool || total == 0) return;
  CRtAutoPtr<CRtRudpConn> self(this);
  m_lastRecvTime = lastUpdateTime;
  CRtBitStream bs(reinterpret_cast<const uint8_t*>(aData.GetTopLevelReadPtr()), static_cast<int>(total));
  if (bs.ReadBit()) {
    RangeList acks;
    if (!acks.Deserialize(bs)) return;
    if (!ApplyAcknowledgements(acks)) return;
  }
  while (m_pPacketPool) {
    RtRudpPacket* p = CreateInternalPacketFromBitStream(bs, lastUpdateTime);
    if (!p) break;
    if (!HandlePacket(p)) break;
  }
  if (!m_pPacketPool || m_status != RUDP_STATE_OPEN) return;
  // A bulk transfer's acknowledgements go back at once, and packets that waited for room in the
  // send window leave as soon as acknowledgements make it: the 30 ms cycle then only paces
  // resends, lone in-sequence acknowledgements and the silence checks. Around a hole the
  // acknowledgement leaves at once even where the idle toggle would hold it a cycle, since the
  // sender's window waits on it. A failed send stays in the stream for the cycle, which reports it.
  bool waiting = false;
  for (auto& q : m_sendQueues) waiting = waiting || !q.IsEmpty();
  if (m_ackNow || m_acksPending >= kPromptAckPackets || (waiting && SendWindowOpen())) {
    int64_t now = RtGetTickCountUs();
    if (now < lastUpdateTime) now = lastUpdateTime;  // protocol time never runs back
    UpdateSending(now, true);
    if (m_ackNow && m_pPacketPool && !m_acknowledgements.IsEmpty()) UpdateSending(now, false);
  }
}

bool CRtRudpConn::LateOrderedPacketWanted(const RtRudpPacket& aPacket) const {
  if (aPacket.reliability != RUDP_RELIABLE_ORDERED || aPacket.channelID >= kChannels) return false;
  uint8_t ch = aPacket.channelID;
  if (aPacket.orderingID == m_orderedReadIndex[ch]) return true;  // the one delivery waits for
  if (IsOlder(aPacket.orderingID, m_orderedReadIndex[ch])) return false;  // delivered already
  // A whole message with this index already waits out of order; a fragment's index is checked by
  // its split channel.
  if (m_orderingLists[ch])
    for (RtRudpPacket* q : m_orderingLists[ch]->Items())
      if (q->orderingID == aPacket.orderingID) return false;
  return true;
}

bool CRtRudpConn::CheckOrderedStall() {
  // An ordered channel whose oldest waiting packet has waited past the give-up time and the
  // sender's own time-out, with a hole given up since it arrived, waits for a packet that will
  // never come: a live sender resends a hole within that time, and its late copy is still taken.
  if (m_lastGiveUpTime == 0) return true;
  for (int ch = 0; ch < kChannels; ++ch) {
    CircularList* list = m_orderingLists[ch];
    if (!list || list->Size() == 0) continue;
    int64_t oldest = list->Items().front()->creationTime;
    if (m_lastGiveUpTime >= oldest && lastUpdateTime - oldest >= kOrderedStallUs) {
      RT_WARNING_TRACE_THIS("CRtRudpConn::OnReceive_i, ordered packet given up, channel=" << ch
                            << " waitingOrderId=" << m_orderedReadIndex[ch] << " size=" << list->Size());
      EndWith(RT_ERROR_RUDP_PEER_SILENT);
      return false;
    }
  }
  return true;
}

bool CRtRudpConn::HandlePacket(RtRudpPacket* p) {
  CRtMemoryPoolT<RtRudpPacket>& pool = *m_pPacketPool;
  if (IsReliable(p->reliability)) {
    m_acknowledgements.Insert(p->packetNo);
    ++m_acksPending;
    uint16_t d = static_cast<uint16_t>(p->packetNo - m_receivedBase);
    uint32_t n = m_receivedPackets.Size();
    // A hole filled (a resend, mostly) is what the sender's window waits on.
    if ((d == 0 && n != 0) || (d < n && m_receivedPackets[d] != 0)) m_ackNow = true;
    if (d == 0) {
      if (n) m_receivedPackets.Pop();
      ++m_receivedBase;
    } else if (d >= 0x8000) {
      // Older than the window: a duplicate, or a packet given up on that its sender kept resending,
      // which an ordered message not yet delivered still needs.
      if (!LateOrderedPacketWanted(*p)) {
        rtrudp::ReleasePacket(pool, p);
        return true;
      }
    } else if (d < n) {
      if (m_receivedPackets[d] == 0) {
        rtrudp::ReleasePacket(pool, p);
        return true;
      }
      m_receivedPackets[d] = 0;
    } else {
      while (m_receivedPackets.Size() < d) m_receivedPackets.Push(lastUpdateTime + kGiveUpUs);
      m_receivedPackets.Push(0);
    }
    bool gaveUp = false;
    while (!m_receivedPackets.IsEmpty() && m_receivedPackets.Peek() < lastUpdateTime) {
      if (m_receivedPackets.Pop() != 0) {
        ++m_recvDropPackets;
        gaveUp = true;
      }
      ++m_receivedBase;
    }
    if (m_receivedPackets.AllocationSize() > 128 && m_receivedPackets.Size() < m_receivedPackets.AllocationSize() / 3)
      m_receivedPackets.Compress();
    if (gaveUp) {
      m_lastGiveUpTime = lastUpdateTime;
      if (!CheckOrderedStall()) {
        rtrudp::ReleasePacket(pool, p);
        return false;
      }
    }
  }
  bool fragment = p->splitPacketCount != 0;
  if (fragment) PurgeSplitChannels();
  int32_t rel = p->reliability;
  if (rel == RUDP_UNRELIABLE_SEQUENCED || rel == RUDP_RELIABLE_SEQUENCED) {
    if (p->channelID >= kChannels) {
      RT_WARNING_TRACE_THIS("CRtRudpConn::OnReceive, Got invalid packet");
      rtrudp::ReleasePacket(pool, p);
      return true;
    }
    if (IsOlder(p->orderingID, m_sequencedReadIndex[p->channelID])) {
      rtrudp::ReleasePacket(pool, p);
      return true;
    }
    if (fragment) {
      bool ok = true;
      p = AddToSplitChannel(p, ok);
      if (!ok) {
        EndWith(RT_ERROR_RUDP_INVALID_PDU);
        return false;
      }
      if (!p) return true;
    }
    m_sequencedReadIndex[p->channelID] = static_cast<uint16_t>(p->orderingID + 1);
    return HandleReceivedPacket(p);
  }
  if (fragment) {
    bool ok = true;
    p = AddToSplitChannel(p, ok);
    if (!ok) {
      EndWith(RT_ERROR_RUDP_INVALID_PDU);
      return false;
    }
    if (!p) return true;
  }
  if (rel == RUDP_RELIABLE_ORDERED) return DeliverOrdered(p);
  return HandleReceivedPacket(p);
}

bool CRtRudpConn::DeliverOrdered(RtRudpPacket* p) {
  uint8_t ch = p->channelID;
  if (ch >= kChannels) {
    RT_WARNING_TRACE_THIS("CRtRudpConn::OnReceive, Got invalid ordering channel " << static_cast<int>(ch)
                          << " from packet " << p->packetNo);
    rtrudp::ReleasePacket(*m_pPacketPool, p);
    return true;
  }
  if (p->orderingID == m_orderedReadIndex[ch]) {
    ++m_orderedReadIndex[ch];
    if (!HandleReceivedPacket(p)) return false;
    CircularList* list = m_orderingLists[ch];
    if (!list) return true;
    bool delivered = true;
    while (delivered && list->Size() > 0) {
      delivered = false;
      list->Rewind();
      for (;;) {
        RtRudpPacket* q = list->Current();
        if (q && q->orderingID == m_orderedReadIndex[ch]) {
          list->PopCurrent();
          ++m_orderedReadIndex[ch];
          delivered = true;
          if (!HandleReceivedPacket(q)) return false;
          if (list->Size() == 0) break;
          continue;
        }
        if (!list->Next()) break;
      }
    }
    return true;
  }
  if (IsOlder(p->orderingID, m_orderedReadIndex[ch])) {
    // Kept, it would be delivered 65,536 messages later: dropped.
    RT_ERROR_TRACE_THIS("CRtRudpConn::OnReceive_i, waitingOrderId " << m_orderedReadIndex[ch] << " while getting "
                        << p->orderingID << " waitingPacketId " << m_receivedBase << " and getting " << p->packetNo);
    rtrudp::ReleasePacket(*m_pPacketPool, p);
    return true;
  }
  if (!m_orderingLists[ch]) m_orderingLists[ch] = new CircularList();
  m_orderingLists[ch]->Add(p);
  uint32_t held = 0;
  for (CircularList* list : m_orderingLists) held += list ? list->Size() : 0;
  if (held > kMaxOutOfOrder) {
    RT_WARNING_TRACE_THIS("CRtRudpConn::OnReceive_i, too many out-of-ordered packets, channel="
                          << static_cast<int>(ch) << " size=" << m_orderingLists[ch]->Size() << " all=" << held);
    EndWith(RT_ERROR_RUDP_INVALID_PDU);
    return false;
  }
  return true;
}

void CRtRudpConn::PurgeSplitChannels() {
  for (uint32_t i = 0; i < m_splitChannels.Size();) {
    SplitPacketChannel* ch = m_splitChannels[i];
    // Reliable partials stay until complete: their sender counts the fragments as delivered, and a
    // slow resend under heavy loss must not find them gone. The reassembly bounds limit what a peer
    // that never completes one can make the connection hold.
    int32_t rel = ch->splitPacketList.Size() ? ch->splitPacketList[0]->reliability : RUDP_UNRELIABLE;
    bool reliable = rel != RUDP_UNRELIABLE && rel != RUDP_UNRELIABLE_SEQUENCED;
    if (!reliable && ch->lastUpdateTime + kGiveUpUs < lastUpdateTime) {
      for (uint32_t j = 0; j < ch->splitPacketList.Size(); ++j) {
        m_reassemblyBytes -= DataLength(*ch->splitPacketList[j]);
        rtrudp::ReleasePacket(*m_pPacketPool, ch->splitPacketList[j]);
      }
      delete ch;
      m_splitChannels.RemoveAtIndex(i);
    } else {
      ++i;
    }
  }
}

RtRudpPacket* CRtRudpConn::AddToSplitChannel(RtRudpPacket* p, bool& aOk) {
  aOk = true;
  if (p->splitPacketCount < 2 || p->splitPacketIndex >= p->splitPacketCount) {
    rtrudp::ReleasePacket(*m_pPacketPool, p);
    return nullptr;
  }
  bool found = false;
  uint32_t pos = m_splitChannels.Find(p->splitPacketID, &found);
  if (!found) {
    if (m_splitChannels.Size() >= kMaxSplitChannels) {
      RT_WARNING_TRACE_THIS("CRtRudpConn::OnReceive_i, too many split messages, size=" << m_splitChannels.Size());
      rtrudp::ReleasePacket(*m_pPacketPool, p);
      aOk = false;
      return nullptr;
    }
    pos = static_cast<uint32_t>(m_splitChannels.Insert(p->splitPacketID, new SplitPacketChannel()));
  }
  SplitPacketChannel* ch = m_splitChannels[pos];
  ch->lastUpdateTime = lastUpdateTime;
  uint32_t length = DataLength(*p);
  if (ch->splitPacketList.Insert(p->splitPacketIndex, p) < 0) {
    rtrudp::ReleasePacket(*m_pPacketPool, p);
    return nullptr;
  }
  m_reassemblyBytes += length;
  if (m_reassemblyBytes > kMaxReassemblyBytes) {
    RT_WARNING_TRACE_THIS("CRtRudpConn::OnReceive_i, reassembly too large, bytes=" << m_reassemblyBytes);
    aOk = false;
    return nullptr;
  }
  if (ch->splitPacketList.Size() < p->splitPacketCount) return nullptr;
  RtRudpPacket* first = ch->splitPacketList[0];
  for (uint32_t i = 0; i < ch->splitPacketList.Size(); ++i) m_reassemblyBytes -= DataLength(*ch->splitPacketList[i]);
  // Chained at a kept tail: appending each fragment at the chain's end, found by a walk from its
  // head, made a 16 MiB message cost ~10^8 steps on the network thread, which then sent nothing,
  // not even acknowledgements, for long enough that its peer ended the connection.
  CRtMessageBlock* tail = first->data;
  while (tail && tail->GetNext()) tail = tail->GetNext();
  for (uint32_t i = 1; i < ch->splitPacketList.Size(); ++i) {
    RtRudpPacket* f = ch->splitPacketList[i];
    if (f->data) {
      if (tail) tail->Append(f->data);  // one step: the tail has no next
      else first->data = f->data;
      tail = f->data;
      while (tail->GetNext()) tail = tail->GetNext();
      f->data = nullptr;
    }
    rtrudp::ReleasePacket(*m_pPacketPool, f);
  }
  first->splitPacketCount = 0;
  first->creationTime = lastUpdateTime;
  first->sendTime = 0;
  delete ch;
  m_splitChannels.RemoveAtIndex(pos);
  return first;
}

bool CRtRudpConn::HandleReceivedPacket(RtRudpPacket* p) {
  CRtMessageBlock empty(0u);
  CRtMessageBlock& data = p->data ? *p->data : empty;
  switch (p->pduType) {
    case RUDP_PDU_CONN_REQ:
      HandleConnReqPdu(data);
      break;
    case RUDP_PDU_CONN_RESP:
      HandleConnRespPdu(data);
      break;
    case RUDP_PDU_SHUTDOWN:
      RT_INFO_TRACE_THIS("CRtRudpConn::HandleShutdownPdu, state=" << m_status);
      UpdateSending(lastUpdateTime, true);
      EndWith(RT_ERROR_RUDP_PEER_SHUTDOWN);
      break;
    case RUDP_PDU_KEEPALIVE:
      UpdateSending(lastUpdateTime, true);
      break;
    case RUDP_PDU_DATA:
      if (m_status == RUDP_STATE_OPEN) {
        if (m_sink && p->data) m_sink->OnReceive(*p->data, this);
      } else if (m_status == RUDP_STATE_CONN_REQ_SENT) {
        if (p->data) OnDataBeforeOpen(*p->data);
      }
      break;
    default:
      RT_WARNING_TRACE_THIS("CRtRudpConn::HandleReceivedPacket, unknown pdu! type=" << static_cast<int>(p->pduType)
                            << " state=" << m_status);
      if (m_status == RUDP_STATE_SYNC_SENT || m_status == RUDP_STATE_SYNC_RCVD) EndWith(RT_ERROR_RUDP_BAD_CONNECT);
      break;
  }
  if (m_pPacketPool) rtrudp::ReleasePacket(*m_pPacketPool, p);
  else delete p;
  return m_status != RUDP_STATE_CLOSED && m_pPacketPool != nullptr;
}

RtResult CRtRudpConn::SendRaw(uint8_t aFirst) {
  if (!m_lowerTransport) return RT_ERROR_NULL_POINTER;
  char raw[2] = {static_cast<char>(aFirst), static_cast<char>(0xFF)};
  CRtMessageBlock mb(2, raw, 0, 2);
  return m_lowerTransport->SendData(mb, 0, false);
}
