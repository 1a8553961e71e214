// Helpers of the reliable UDP tests: a lower transport that captures datagrams, a connection open
// over it whose ends are recorded, datagram builders and a reader of captured datagrams.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "rtrudpconn.h"
#include "rttransporttesthelpers.h"

// Keeps every datagram handed to it; the send result can be set.
class CaptureTransport : public IRtTransport, public CRtReferenceControlT<CRtMutexThread> {
 public:
  explicit CaptureTransport(const char* aPeer = "127.0.0.1:4000", const char* aLocal = "127.0.0.1:5000")
      : peer(aPeer), local(aLocal) {}
  uint32_t AddReference() override { return CRtReferenceControlT<CRtMutexThread>::AddReference(); }
  uint32_t ReleaseReference() override { return CRtReferenceControlT<CRtMutexThread>::ReleaseReference(); }
  RtResult OpenWithSink(IRtTransportSink* aSink) override {
    sink = aSink;
    return RT_OK;
  }
  IRtTransportSink* GetSink() override { return sink; }
  RtResult SendData(CRtMessageBlock& aData, uint8_t, bool, uint32_t, bool, uint64_t) override {
    if (sendResult != RT_OK) return sendResult;
    std::lock_guard<std::mutex> lock(mutex);
    sent.push_back(aData.FlattenChainedToString());
    return RT_OK;
  }
  RtResult SetOption(uint32_t, void*) override { return RT_OK; }
  RtResult GetOption(uint32_t aCommand, void* aArg) override {
    if (aCommand == RT_OPT_TRANSPORT_LOCAL_ADDR) *static_cast<CRtInetAddr*>(aArg) = local;
    else if (aCommand == RT_OPT_TRANSPORT_PEER_ADDR) *static_cast<CRtInetAddr*>(aArg) = peer;
    else return RT_ERROR_NOT_FOUND;
    return RT_OK;
  }
  RtResult Disconnect(RtResult) override {
    ++disconnects;
    return RT_OK;
  }
  std::vector<std::string> Sent() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
  }
  void ClearSent() {
    std::lock_guard<std::mutex> lock(mutex);
    sent.clear();
  }

  CRtInetAddr peer, local;
  IRtTransportSink* sink = nullptr;
  RtResult sendResult = RT_OK;
  int disconnects = 0;
  std::mutex mutex;
  std::vector<std::string> sent;
};

// An open connection over a capture transport; its ends are recorded instead of reported.
class TestConn : public CRtRudpConn {
 public:
  explicit TestConn(CRtThread* aThread) : CRtRudpConn(aThread) {}
  void Open(IRtTransport* aLower) {
    m_lowerTransport = aLower;
    ReadLowerAddresses();
    SetRudpStatus(RUDP_STATE_OPEN);
  }
  void OnReceive(CRtMessageBlock& aData, IRtTransport*) override { OnReceive_i(aData); }
  void OnDisconnect(RtResult aReason, IRtTransport*) override {
    reasons.push_back(aReason);
    if (m_status == RUDP_STATE_CLOSED) return;
    SetRudpStatus(RUDP_STATE_CLOSED);
    StopTransport();
    DropOwnReference();
  }
  void OnConnectIndication(RtResult, IRtTransport*, IRtAcceptorConnectorId*) override {}
  void HandleConnReqPdu(CRtMessageBlock&) override {}
  void HandleConnRespPdu(CRtMessageBlock&) override {}
  void Inject(const std::string& aDatagram) {
    CRtMessageBlock mb(static_cast<uint32_t>(aDatagram.size()), aDatagram.data(), 0,
                       static_cast<uint32_t>(aDatagram.size()));
    OnReceive_i(mb);
  }
  int64_t LastUpdate() const { return GetLastUpdateTime(); }
  // One tick of the connection's 5-second timer.
  void Tick() { OnTimer(&m_timer); }
  void SetKeepAlive(bool aOn) { m_bKeepAlive = aOn; }
  std::vector<RtResult> reasons;
};

// A packet as the tests describe it.
struct WirePacket {
  uint8_t type = RUDP_PDU_DATA;
  int32_t reliability = RUDP_RELIABLE_ORDERED;
  uint8_t channel = 0;
  uint16_t orderingID = 0;
  uint16_t packetNo = 0;
  uint16_t splitID = 0, splitIndex = 0, splitCount = 0;
  std::string data;
};

// One datagram of packets, with acknowledgement ranges first when given.
inline std::string Datagram(const std::vector<WirePacket>& aPackets,
                            const std::vector<std::pair<uint16_t, uint16_t>>& aAcks = {}) {
  // Room for the whole datagram at once (a packet's header takes under 32 bytes, a range 5): a
  // test that builds megabytes of datagrams does not regrow each one step by step.
  size_t bytes = 16 + 5 * aAcks.size();
  for (const WirePacket& w : aPackets) bytes += 32 + w.data.size();
  CRtBitStream bs(static_cast<int>(std::max<size_t>(bytes, 2048)));
  if (aAcks.empty()) {
    bs.Write0();
  } else {
    bs.Write1();
    bs.WriteCompressedU16(static_cast<uint16_t>(aAcks.size()));
    for (auto& r : aAcks) {
      if (r.first == r.second) {
        bs.Write1();
        bs.WriteU16(r.first);
      } else {
        bs.Write0();
        bs.WriteU16(r.first);
        bs.WriteU16(r.second);
      }
    }
  }
  for (const WirePacket& w : aPackets) {
    RtRudpPacket p;
    p.pduType = w.type;
    p.reliability = w.reliability;
    p.channelID = w.channel;
    p.orderingID = w.orderingID;
    p.packetNo = w.packetNo;
    p.splitPacketID = w.splitID;
    p.splitPacketIndex = w.splitIndex;
    p.splitPacketCount = w.splitCount;
    CRtMessageBlock local(static_cast<uint32_t>(w.data.size()), w.data.data(), 0,
                          static_cast<uint32_t>(w.data.size()));
    // Lent for the write only, which reads the chain: the packet gives it back before it ends.
    if (!w.data.empty()) p.data = &local;
    rtrudp::WritePacket(bs, p);
    p.data = nullptr;
  }
  return std::string(reinterpret_cast<const char*>(bs.GetData()), static_cast<size_t>(bs.GetNumberOfBytesUsed()));
}

// What a captured datagram holds.
struct ReadDatagram {
  bool ok = false;
  bool hasAcks = false;
  std::vector<std::pair<uint16_t, uint16_t>> acks;
  std::vector<WirePacket> packets;
};

inline ReadDatagram Read(const std::string& aBytes) {
  ReadDatagram r;
  CRtMemoryPoolT<RtRudpPacket> pool("RudpPacket");
  RangeList acks;
  r.ok = rtrudp::ParseDatagram(reinterpret_cast<const uint8_t*>(aBytes.data()), static_cast<int>(aBytes.size()), 0,
                               pool, acks, r.hasAcks,
                               [&](RtRudpPacket* p) {
                                 WirePacket w;
                                 w.type = p->pduType;
                                 w.reliability = p->reliability;
                                 w.channel = p->channelID;
                                 w.orderingID = p->orderingID;
                                 w.packetNo = p->packetNo;
                                 w.splitID = p->splitPacketID;
                                 w.splitIndex = p->splitPacketIndex;
                                 w.splitCount = p->splitPacketCount;
                                 if (p->data) w.data = p->data->FlattenChainedToString();
                                 r.packets.push_back(w);
                                 rtrudp::ReleasePacket(pool, p);
                               },
                               nullptr);
  for (auto& range : acks.ranges) r.acks.emplace_back(range.minIndex, range.maxIndex);
  return r;
}
