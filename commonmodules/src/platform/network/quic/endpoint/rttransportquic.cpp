#include "rttransportquic.h"

#include <win32/clock.h>

#include <cstring>

#include "rtbase.h"
#include "rtlog.h"
#include "rtmessageblock.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rtudpendpointquic.h"

namespace {
// The reliable connections' reason for an invalid PDU.
constexpr RtResult kInvalidPdu = 20025;
constexpr int64_t kKeepaliveMs = 1000;
// The keepalive timer runs on the project clock: the times it compares come from the same clock.
int64_t NowMs() { return int64_t(qev::win32::clock::nowMs()); }
}  // namespace

CRtQuicPduHeader CRtQuicPduHeader::Decode(const uint8_t aBytes[kSize]) {
  CRtQuicPduHeader h;
  h.version = aBytes[0] >> 5;
  h.type = aBytes[1];
  h.length = uint32_t(aBytes[2]) | uint32_t(aBytes[3]) << 8 | uint32_t(aBytes[4]) << 16 |
             uint32_t(aBytes[5]) << 24;
  return h;
}

void CRtQuicPduHeader::Encode(uint8_t aOut[kSize]) const {
  aOut[0] = uint8_t(version << 5);
  aOut[1] = type;
  for (int i = 0; i < 4; ++i) aOut[2 + i] = uint8_t(length >> (8 * i));
}

CRtTransportQuic::CRtTransportQuic(CRtUdpEndpointQuicBase* aOwner, bool aServerSide,
                                   uint64_t aIdleTimeoutSec)
    : m_pOwner(aOwner), m_bServerSide(aServerSide), m_recv(8),
      m_idleLimitMs(int64_t(aIdleTimeoutSec) * 1000) {
  m_recv.max_load_factor(1.0f);
}

CRtTransportQuic::~CRtTransportQuic() {
  Close_t(RT_OK);
  // A server-side close still queued must not call back into this object.
  if (m_conn) m_conn->SetCallback(nullptr);
  for (auto& kv : m_recv)
    if (kv.second.chain) kv.second.chain->DestroyChained();
  m_recv.clear();
  m_heldBytes = 0;
  RT_DEBUG_TRACE_THIS("CRtTransportQuic release");
}

RtResult CRtTransportQuic::SendPdu(uint8_t aType, CRtMessageBlock* aBody, int64_t aStreamId) {
  if (!m_conn) return RT_ERROR_NOT_AVAILABLE;
  CRtQuicPduHeader h;
  h.type = aType;
  h.length = CRtQuicPduHeader::kSize + (aBody ? aBody->GetChainedLength() : 0);
  uint8_t bytes[CRtQuicPduHeader::kSize];
  h.Encode(bytes);
  CRtMessageBlock header(CRtQuicPduHeader::kSize, reinterpret_cast<const char*>(bytes), 0,
                         CRtQuicPduHeader::kSize);
  CRtMessageBlock* pdu = header.DuplicateChained();
  if (!pdu) return RT_ERROR_OUT_OF_MEMORY;
  if (aBody) {
    CRtMessageBlock* body = aBody->DuplicateChained();
    if (!body) {
      pdu->DestroyChained();
      return RT_ERROR_OUT_OF_MEMORY;
    }
    pdu->Append(body);
  }
  RtResult rv = m_conn->SendPacket(aStreamId, pdu, 0);
  if (rv != RT_OK) {
    pdu->DestroyChained();
    return rv;
  }
  m_lastSendMs = NowMs();
  return RT_OK;
}

RtResult CRtTransportQuic::SendData(CRtMessageBlock& aData, uint8_t, bool aDestroy, uint32_t, bool,
                                    uint64_t aStreamId) {
  if (m_state != STATE_CONNECTED) return RT_ERROR_NOT_AVAILABLE;
  RtResult rv = SendPdu(CRtQuicPduHeader::TYPE_DATA, &aData, int64_t(aStreamId));
  if (rv == RT_OK) {
    if (aDestroy) aData.DestroyChained();
    return RT_OK;
  }
  if (rv == RT_ERROR_PARTIAL_DATA) m_bSendRefused = true;
  return rv;
}

RtResult CRtTransportQuic::SetOption(uint32_t, void*) { return RT_OK; }

RtResult CRtTransportQuic::GetOption(uint32_t aCommand, void* aArg) {
  if (!m_pOwner) return RT_ERROR_NETWORK_SOCKET_CLOSE;
  if (!aArg) {
    RT_ASSERT_LOG_("aArg");
    return RT_ERROR_INVALID_ARG;
  }
  if (aCommand == RT_OPT_TRANSPORT_PEER_ADDR) {
    *static_cast<CRtInetAddr*>(aArg) = m_peerAddr ? *m_peerAddr : CRtInetAddr(AF_INET);
    return RT_OK;
  }
  return CRtTransportBase::GetOption(aCommand, aArg);
}

RtResult CRtTransportQuic::CreateStream(bool aBidirectional, uint64_t& aStreamId) {
  if (!m_conn) return QUIC_ERROR_STREAM_NOT_ALLOWED;
  int64_t id = -1;
  RtResult rv = m_conn->CreateStream(aBidirectional, &id);
  if (rv == RT_OK) aStreamId = uint64_t(id);
  return rv;
}

void CRtTransportQuic::OnStreamOpen(int64_t aStreamId, bool aBidirectional) {
  if (aStreamId == 2 || aStreamId == 3) return;
  if (m_pSink) m_pSink->OnStreamOpen(RT_OK, this, uint64_t(aStreamId), aBidirectional, false);
}

void CRtTransportQuic::OnStreamDataReceived(int64_t aStreamId, const uint8_t* aData, size_t aLen) {
  RecvEntry& e = m_recv[uint64_t(aStreamId)];
  m_lastRecvMs = NowMs();
  if (e.broken || m_state == STATE_CLOSED) return;
  CRtMessageBlock borrowed(uint32_t(aLen), reinterpret_cast<const char*>(aData), 0x201,
                           uint32_t(aLen));
  CRtMessageBlock* dup = borrowed.DuplicateChained();
  if (!dup) return;
  if (e.chain)
    e.tail->Append(dup);  // one step: the tail has no next
  else
    e.chain = dup;
  for (e.tail = dup; e.tail->GetNext();) e.tail = e.tail->GetNext();
  m_heldBytes -= e.length;  // counted again below, as what is left
  e.length += uint32_t(aLen);
  uint32_t n = e.length;
  bool reshaped = false;  // blocks left the chain: its tail is looked up again
  while (n > 0) {
    if (e.type == 0) {
      if (n < CRtQuicPduHeader::kSize) break;
      uint8_t bytes[CRtQuicPduHeader::kSize];
      e.chain->Read(bytes, CRtQuicPduHeader::kSize);
      CRtQuicPduHeader h = CRtQuicPduHeader::Decode(bytes);
      n -= CRtQuicPduHeader::kSize;
      if (!h.LengthValid()) {
        RT_ERROR_TRACE_THIS("CRtTransportQuic::OnStreamDataReceived, invalid pdu length="
                            << h.length << ", stream_id: " << aStreamId);
        e.broken = true;
        e.chain->DestroyChained();
        e.chain = e.tail = nullptr;
        e.length = 0;
        PostClose(kInvalidPdu);
        return;
      }
      e.type = h.type;
      e.remaining = h.length - CRtQuicPduHeader::kSize;
    }
    if (n < e.remaining) break;
    if (e.type == CRtQuicPduHeader::TYPE_DATA) {
      CRtMessageBlock* message = nullptr;
      if (e.remaining == 0) {
        // An empty body: the sink gets an empty chain.
        CRtMessageBlock empty(0u);
        message = empty.DuplicateChained();
      } else if (e.remaining < n) {
        message = e.chain;
        e.chain = e.chain->Disjoint(e.remaining);
        reshaped = true;
      } else {
        message = e.chain;
        e.chain = nullptr;
        reshaped = true;
      }
      if (m_pSink && message) m_pSink->OnStreamReceive(uint64_t(aStreamId), *message, this);
      if (message) message->DestroyChained();
    } else {
      if (e.type == CRtQuicPduHeader::TYPE_KEEPALIVE) {
      } else if (e.type == CRtQuicPduHeader::TYPE_DISCONNECT) {
        PostClose(RT_ERROR_NETWORK_SOCKET_CLOSE);
        RT_INFO_TRACE_THIS("CRtTransportQuic::OnStreamDataReceived, disconnect, stream_id:" << aStreamId);
      } else {
        RT_ERROR_TRACE_THIS("CRtTransportQuic::OnStreamDataReceived, invalid pdu type="
                            << int(e.type) << ", stream_id: " << aStreamId);
      }
      if (e.remaining) e.chain->AdvanceChainedReadPtr(e.remaining);
    }
    e.type = 0;
    n -= e.remaining;
    e.remaining = 0;
    if (n == 0) {
      if (e.chain) e.chain->DestroyChained();
      e.chain = nullptr;
      reshaped = true;
      break;
    }
    if (e.chain) e.chain = e.chain->ReclaimGarbage();
    reshaped = true;
  }
  // What is left after a message is at most the rest of this piece: a short walk.
  if (reshaped)
    for (e.tail = e.chain; e.tail && e.tail->GetNext();) e.tail = e.tail->GetNext();
  e.length = e.chain ? n : 0;
  m_heldBytes += e.length;
}

void CRtTransportQuic::OnStreamClosed(int64_t aStreamId) {
  auto it = m_recv.find(uint64_t(aStreamId));
  if (it == m_recv.end()) return;
  if (it->second.chain) it->second.chain->DestroyChained();
  m_heldBytes -= it->second.length;
  m_recv.erase(it);
}

void CRtTransportQuic::PostClose(RtResult aReason) {
  CRtThread* thread = CRtThreadManager::Instance()->GetCurrentThread();
  if (!thread) return;
  AddReference();
  thread->PostNetworkEvent([this, aReason]() {
    if (m_state != STATE_CLOSED) {
      Close_t(aReason);
      if (m_pSink) m_pSink->OnDisconnect(aReason, this);
    }
    ReleaseReference();
  });
}

void CRtTransportQuic::OnTransportClosed(RtResult aReason) {
  if (m_bDisconnectRequested || m_state == STATE_CLOSED) return;
  RtResult reason = aReason;
  switch (aReason) {
    case 30013: reason = 20024; break;
    case 30006: reason = RT_ERROR_NETWORK_SOCKET_CLOSE; break;
    case 30014: reason = 20006; break;
    case 30000: reason = RT_ERROR_NETWORK_SOCKET_ERROR; break;
    default: break;
  }
  AddReference();
  if (m_state == STATE_CONNECTING) {
    if (m_pOwner && m_pOwner->GetConnectSink())
      m_pOwner->GetConnectSink()->OnConnectIndication(reason, this, m_pOwner->GetAcceptor());
    Close_t(reason);
  } else {
    // Closed before the sink hears of it: what the sink sends or asks from its OnDisconnect is
    // refused, not taken into a connection that has ended.
    Close_t(reason);
    if (m_pSink) m_pSink->OnDisconnect(reason, this);
  }
  ReleaseReference();
}

void CRtTransportQuic::OnTransportReady() {
  uint64_t id = 0;
  RtResult rv = CreateStream(false, id);
  if (rv != RT_OK) {
    RT_ERROR_TRACE_THIS("CRtTransportQuic::OnTransportReady, fail to create default stream, result: " << rv);
    return;
  }
  m_defaultStream = int64_t(id);
  m_keepaliveTimer.Schedule(this, CRtTimeValue(int64_t(1)), 1);
  if (!m_bServerSide && m_pOwner) m_pOwner->ReportConnected(this);
  m_state = STATE_CONNECTED;
  m_lastSendMs = m_lastRecvMs = NowMs();
}

void CRtTransportQuic::OnSendBufferAvailable() {
  if (!m_bSendRefused) return;
  m_bSendRefused = false;
  if (m_pSink) m_pSink->OnSend(this);
}

void CRtTransportQuic::OnTimer(CRtTimerWrapper* aId) {
  if (aId != &m_keepaliveTimer) return;
  int64_t now = NowMs();
  if (now >= m_lastRecvMs + m_idleLimitMs) {
    PostClose(RT_ERROR_TIMEOUT);
    return;
  }
  if (now >= m_lastSendMs + kKeepaliveMs && m_defaultStream >= 0)
    SendPdu(CRtQuicPduHeader::TYPE_KEEPALIVE, nullptr, m_defaultStream);
  m_keepaliveTimer.Schedule(this, CRtTimeValue(int64_t(1)), 1);
}

RtResult CRtTransportQuic::Disconnect(RtResult aReason) {
  RT_INFO_TRACE_THIS("CRtTransportQuic::Disconnect, inReason:" << aReason);
  if (m_state == STATE_CLOSED) return RT_OK;
  m_bDisconnectRequested = true;
  if (m_state == STATE_CONNECTED && m_defaultStream >= 0)
    SendPdu(CRtQuicPduHeader::TYPE_DISCONNECT, nullptr, m_defaultStream);
  m_keepaliveTimer.Cancel();
  if (m_conn) m_conn->CloseConnection(true, aReason, true);
  Close_t(aReason);
  m_pSink = nullptr;
  return RT_OK;
}

RtResult CRtTransportQuic::Close_t(RtResult aReason) {
  if (m_state == STATE_CLOSED) return RT_OK;
  RT_INFO_TRACE_THIS("CRtTransportQuic::Close_t, aReason: " << aReason
                     << ",quic_transport: " << m_conn.get());
  m_state = STATE_CLOSED;
  m_keepaliveTimer.Cancel();
  if (m_conn) {
    if (m_bServerSide)
      m_conn->AsyncClose();
    else
      m_conn->CleanUp();
  }
  if (m_bServerSide) {
    if (m_pOwner) m_pOwner->OnTransportClose(aReason, this);
  } else if (m_pOwner && m_peerAddr) {
    CRtUdpEndpointQuicBase* owner = m_pOwner;
    m_pOwner = nullptr;
    CRtThread* thread = CRtThreadManager::Instance()->GetCurrentThread();
    if (m_conn && m_conn->InLibraryCall() && thread) {
      // Closed from a callback of a read: the connection writes its last packets once the read
      // has returned, and the endpoint's socket must still be open for them.
      CRtAutoPtr<CRtUdpEndpointQuicBase> keep(owner);
      CRtInetAddr peer = *m_peerAddr;
      thread->PostNetworkEvent([keep, peer]() { keep->Release(peer); });
    } else {
      owner->Release(*m_peerAddr);
    }
  }
  return RT_OK;
}
