// CRtRudpConn: a connection that delivers data reliably over one UDP transport with its own
// bit-packed protocol: internal packets with reliability kinds and 32 ordering channels, split
// messages, merged acknowledgement ranges, retransmission on a round-trip-derived time-out, and a
// per-thread 30 ms send cycle (CRtRudpFlowControl). The client and server add the handshake.
//
// Protocol time is the framework's tick counter in microseconds, so a step of the wall clock
// cannot end connections and tests run on the manual clock.
//
// Threading: everything runs on the connection's network thread except SendData, which may come
// from any thread: it touches only the atomics (state, byte counters, the OnSend flag) and the
// producer side of the send ring, under the ring's producer lock, and posts an event that flushes
// the ring on the network thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "rtconnectionbase.h"
#include "rtinetaddr.h"
#include "rtrudpbitstream.h"
#include "rtrudpcontainers.h"
#include "rtrudpresources.h"

class CRtThread;

enum RtRudpReliability : int32_t {
  RUDP_UNRELIABLE = 0,
  RUDP_UNRELIABLE_SEQUENCED = 1,
  RUDP_RELIABLE = 2,
  RUDP_RELIABLE_SEQUENCED = 3,
  RUDP_RELIABLE_ORDERED = 4,
};

enum RtRudpPduType : uint8_t {
  RUDP_PDU_CONN_REQ = 1,
  RUDP_PDU_CONN_RESP = 2,
  RUDP_PDU_SHUTDOWN = 3,
  RUDP_PDU_KEEPALIVE = 4,
  RUDP_PDU_DATA = 7,
};

enum RtRudpState : uint16_t {
  RUDP_STATE_INIT = 0,
  RUDP_STATE_CLOSED = 1,
  RUDP_STATE_SYNC_SENT = 2,
  RUDP_STATE_SYNC_RCVD = 3,
  RUDP_STATE_CONN_REQ_SENT = 4,
  RUDP_STATE_OPEN = 5,
};

// Options of the reliable UDP connection.
enum : uint32_t {
  RT_OPT_RUDP_MTU = 114,
  RT_OPT_RUDP_OBSERVER = 116,
  RT_OPT_RUDP_SEND_BUFFER = 132,
};

// Reasons and results of the reliable connections.
enum : RtResult {
  RT_ERROR_RUDP_RESET = 20002,
  RT_ERROR_RUDP_PEER_CLOSED = 20003,
  RT_ERROR_RUDP_HANDSHAKE_TIMEOUT = 20006,
  RT_ERROR_RUDP_BAD_SYNC = 20020,
  RT_ERROR_RUDP_BAD_CONNECT = 20021,
  RT_ERROR_RUDP_PEER_SHUTDOWN = 20022,
  RT_ERROR_RUDP_REFUSED = 20023,
  RT_ERROR_RUDP_PEER_SILENT = 20024,
  RT_ERROR_RUDP_INVALID_PDU = 20025,
};

// The wire codec of one internal packet.
namespace rtrudp {
// Bits of a packet header before the data's alignment, at most.
int HeaderBound(int32_t aReliability, bool aSplit);
// Writes one packet; the number of bits written.
int WritePacket(CRtBitStream& aStream, const RtRudpPacket& aPacket);
// Reads one packet from aPool (stamped with aRecvTime), or null at the end or on malformed input
// (logged on behalf of aLogThis).
RtRudpPacket* ReadPacket(CRtBitStream& aStream, int64_t aRecvTime, CRtMemoryPoolT<RtRudpPacket>& aPool,
                         const void* aLogThis);
// Back to the pool with every field reset and the data destroyed.
void ReleasePacket(CRtMemoryPoolT<RtRudpPacket>& aPool, RtRudpPacket* aPacket);
// Reads a datagram as the receive path does, handing each packet to aOnPacket (which takes it):
// the acknowledgement block into aAcks, then the packets; false when the block is malformed.
bool ParseDatagram(const uint8_t* aData, int aLength, int64_t aRecvTime, CRtMemoryPoolT<RtRudpPacket>& aPool,
                   RangeList& aAcks, bool& aHasAcks, const std::function<void(RtRudpPacket*)>& aOnPacket,
                   const void* aLogThis);
}  // namespace rtrudp

class CRtRudpConn : public CRtConnBase {
 public:
  static constexpr int kChannels = 32;
  static constexpr int kDefaultMtu = 1200;
  static constexpr uint32_t kDefaultSendBuffer = 8192;
  static constexpr int64_t kTimeoutUs = 15000000;
  // The resend time-out once no acknowledgement came for 4.5 s (unless the round trip asks for
  // more): over ten tries fit before kTimeoutUs ends the connection.
  static constexpr int64_t kLongWaitRtoUs = 1000000;
  // The largest message SendData takes (the reliable TCP connection's bound too); larger ones are
  // refused with RT_ERROR_INVALID_ARG. Even at the smallest MTU it stays well within 65,535 fragments.
  static constexpr uint32_t kMaxMessageBytes = 16u * 1024 * 1024;
  // Bounds on what a peer can make a connection hold.
  // A fragment's acknowledgement frees the sender's buffer while its message may still wait for a
  // lost sibling; the reassembly byte bound limits memory and leaves room for one whole message of
  // the largest size beside a send window's worth of others in progress.
  static constexpr uint32_t kMaxSplitChannels = 1024;
  static constexpr uint32_t kMaxReassemblyBytes = kMaxMessageBytes + 4u * 1024 * 1024;
  // Packets held out of order, all ordered channels together.
  static constexpr uint32_t kMaxOutOfOrder = 16384;
  // Reliable packets sent from the oldest unacknowledged one on. Every packet an ordered channel
  // may hold behind a hole was sent after the packet that makes the hole, so keeping this span
  // within kMaxOutOfOrder means a peer of this code never holds more than it allows: the sender
  // waits for acknowledgements instead. Under loss the window is what moves between two resend
  // time-outs, so it is wide: 16,384 packets, about 19 MB at the default MTU, a quarter of the
  // packet numbers (the receive window tells old from new by half of them). A sender's buffer
  // (option 132, 8 KiB by default) bounds what is in flight first.
  static constexpr uint16_t kSendWindow = kMaxOutOfOrder;
  // Reliable packets received after which their acknowledgements leave at once instead of at the
  // next 30 ms cycle: a bulk sender's window then moves on the round trip, not on the cycle. Fewer
  // wait for the cycle as before.
  static constexpr uint32_t kPromptAckPackets = 16;

  explicit CRtRudpConn(CRtThread* aThread);
  ~CRtRudpConn() override;

  // IRtTransport
  RtResult SendDataEx(CRtMessageBlock& aData, uint32_t aReliability, int32_t aResendLimit, uint8_t aFlag1,
                      bool aDestroy, uint32_t aPriority, uint8_t aChannel) override;
  RtResult SendData(CRtMessageBlock& aData, uint8_t aFlag1 = 0, bool aDestroy = false, uint32_t aPriority = 0,
                    bool aFlag2 = false, uint64_t aStreamId = 0) override;
  RtResult SetOption(uint32_t aCommand, void* aArg) override;
  RtResult GetOption(uint32_t aCommand, void* aArg) override;
  RtResult Disconnect(RtResult aReason) override;
  virtual void StopTransport();
  virtual void HandleConnReqPdu(CRtMessageBlock& aData);
  virtual void HandleConnRespPdu(CRtMessageBlock& aData);
  virtual void OnDataBeforeOpen(CRtMessageBlock& aData);

  // IRtTransportSink: the lower transport is not expected to call OnSend.
  void OnSend(IRtTransport* aTrptId) override;
  // CRtTimerWrapperSink, for m_timer.
  void OnTimer(CRtTimerWrapper* aId) override;

  // Transmission (network thread).
  RtResult UpdateSending(int64_t aNow, bool aResend);
  RtResult RunSendCycle(int64_t aNow);
  // Receiving (network thread): a datagram of more than two bytes.
  void OnReceive_i(CRtMessageBlock& aData);
  // Releases every packet, container and the transport; once, when closed.
  void ReleaseInternals();
  // At the thread's shutdown: closed without a word to anyone, internals released.
  void CloseForShutdown();
  // Called by the posted event: flushes the ring and sends.
  void OnSendBufferedEvent();

  // Connections not yet destroyed, counted until their last use of the thread's packet pool (a
  // program ends its network threads' records only after this reaches 0).
  static int32_t GetLiveCount() { return s_liveCount.load(); }

  // Accessors for the flow control and tests.
  CRtThread* GetThread() const { return m_pThread; }
  const CRtInetAddr& GetLocalAddr() const { return m_localAddr; }
  const CRtInetAddr& GetPeerAddr() const { return m_peerAddr; }
  uint16_t GetRudpStatus() const { return m_atomicStatus.load(std::memory_order_acquire); }
  int64_t GetRtt() const { return m_rtt; }
  int64_t GetRto() const { return m_rto; }
  int64_t GetLastUpdateTime() const { return lastUpdateTime; }
  void SetRttForTest(int64_t aRttMs) { SetRtt(aRttMs); }
  uint16_t GetReceivedBase() const { return m_receivedBase; }
  uint32_t GetReceiveWindowSize() const { return m_receivedPackets.Size(); }
  uint32_t GetResendTreeSize() const { return m_resendTree.Size(); }
  uint16_t GetSendDropPackets() const { return m_sendDropPackets; }
  uint16_t GetSendPacketNo() const { return m_sendPacketNo; }
  uint32_t GetOutstandingBytes() const { return m_bytesQueued.load() - m_bytesReleased.load(); }
  uint32_t GetQueuedPacketCount() const;
  uint32_t GetOutOfOrderCount(int aChannel) const;
  void SetResendIncForTest(uint16_t aInc) { m_resendInc = aInc; }

  static void WriteToBitStream(CRtBitStream& aStream, const RtRudpPacket& aPacket) {
    rtrudp::WritePacket(aStream, aPacket);
  }
  RtRudpPacket* CreateInternalPacketFromBitStream(CRtBitStream& aStream, int64_t aRecvTime);

 protected:
  // The state change of every subclass: the base's (logged) and the atomic copy SendData reads.
  void SetRudpStatus(uint16_t aStatus);
  RtResult SendBuffered(uint8_t aType, CRtMessageBlock& aData, int32_t aReliability, int32_t aPriority,
                        uint8_t aChannel, int32_t aResendLimit, bool aDestroy);
  RtResult Enqueue(uint8_t aType, CRtMessageBlock* aData, int32_t aReliability, int32_t aPriority, uint8_t aChannel,
                   int32_t aResendLimit, bool aDuplicate);
  void FlushSendRing();
  // Sends a two-byte raw datagram through the lower transport.
  RtResult SendRaw(uint8_t aFirst);
  // The connection's own reference, dropped once.
  void DropOwnReference();
  void CheckOnSend();
  bool IsOnOwnThread() const;
  void ReadLowerAddresses();
  // Ends the connection as if the transport below had dropped (the subclasses' OnDisconnect).
  void EndWith(RtResult aReason);

  CRtThread* m_pThread = nullptr;
  CRtMemoryPoolT<RtRudpPacket>* m_pPacketPool = nullptr;
  CRtRudpFlowControl* m_pFlowControl = nullptr;
  CRtInetAddr m_localAddr;
  CRtInetAddr m_peerAddr;
  int32_t mtuSize = kDefaultMtu;
  int64_t m_lastRecvTime = 0;
  RudpSendRing m_sendRing;
  std::atomic<uint32_t> maxSendBufferSize{kDefaultSendBuffer};
  std::atomic<uint32_t> m_bytesQueued{0};
  std::atomic<uint32_t> m_bytesReleased{0};
  bool m_bKeepAlive = false;
  std::atomic<bool> m_bNeedOnSend{false};
  bool m_bAckToggle = false;
  bool m_bDataSent = false;
  uint16_t m_recvDropPackets = 0;
  uint16_t m_sendDropPackets = 0;
  uint16_t m_recvDropTick = 0;
  uint16_t m_sendDropTick = 0;
  IRtObserver* observer = nullptr;
  std::atomic<uint16_t> m_resendInc{0};  // read by SendData callers

 private:
  struct SplitPacketChannel {
    int64_t lastUpdateTime = 0;
    OrderedList<RtRudpPacket*> splitPacketList;
  };
  friend class CRtRudpSendBufferedEvent;

  bool BuildDatagram(int64_t aNow, bool aResend);
  // Room for another reliable packet within kSendWindow.
  bool SendWindowOpen();
  RtResult SendBitStream();
  void ReleaseUserBytes(const RtRudpPacket& aPacket);
  void SplitPacket(RtRudpPacket* aPacket);
  // False when the connection closed while applying them.
  bool ApplyAcknowledgements(const RangeList& aAcks);
  void SetRtt(int64_t aRttMs);
  // Handles one received packet; false when the connection ended (stop reading).
  bool HandlePacket(RtRudpPacket* aPacket);
  // The complete message, or null while fragments are missing; false in aOk on a broken bound.
  RtRudpPacket* AddToSplitChannel(RtRudpPacket* aPacket, bool& aOk);
  void PurgeSplitChannels();
  // False when an ordered channel waits for a packet given up (the connection then ended).
  bool CheckOrderedStall();
  // A reliable ordered packet older than the receive window that its channel still needs.
  bool LateOrderedPacketWanted(const RtRudpPacket& aPacket) const;
  bool HandleReceivedPacket(RtRudpPacket* aPacket);
  bool DeliverOrdered(RtRudpPacket* aPacket);

  std::atomic<uint16_t> m_atomicStatus{RUDP_STATE_INIT};
  CircularList* m_orderingLists[kChannels] = {};
  RangeList m_acknowledgements;
  BPlusTree m_resendTree;
  RudpQueue<RtRudpPacket*> m_resendQueue;
  RudpQueue<RtRudpPacket*> m_sendQueues[4];
  OrderedList<SplitPacketChannel*> m_splitChannels;
  uint32_t m_reassemblyBytes = 0;
  uint16_t m_sendPacketNo = 0;
  uint16_t m_oldestUnacked = 0;  // no reliable packet before it is still in m_resendTree
  int64_t m_lastAckTime = 0;
  CRtBitStream m_sendBitStream{1472};
  uint16_t m_orderedWriteIndex[kChannels] = {};
  uint16_t m_sequencedWriteIndex[kChannels] = {};
  uint16_t m_orderedReadIndex[kChannels] = {};
  uint16_t m_sequencedReadIndex[kChannels] = {};
  int64_t m_rtt = 100;
  uint16_t m_splitPacketId = 0;
  int64_t m_timeout = kTimeoutUs;
  RudpQueue<int64_t> m_receivedPackets;
  uint16_t m_receivedBase = 0;
  int64_t lastUpdateTime = 0;
  double m_sendBudget = 0;
  double m_budgetPerUpdate = 104857600.0;
  int64_t m_rto = 240000;
  int64_t m_lastGiveUpTime = 0;
  uint32_t m_acksPending = 0;  // reliable packets received since acknowledgements last left
  bool m_ackNow = false;       // a packet out of sequence waits for its acknowledgement
  bool m_bInternalsReleased = false;
  bool m_bOwnReference = true;
  static std::atomic<int32_t> s_liveCount;
};

// Flushes a connection's send ring on its network thread; holds a reference to it.
class CRtRudpSendBufferedEvent : public IRtEvent {
 public:
  explicit CRtRudpSendBufferedEvent(CRtRudpConn* aConn) : m_conn(aConn) {}
  RtResult OnEventFire() override;

 private:
  CRtAutoPtr<CRtRudpConn> m_conn;
};
