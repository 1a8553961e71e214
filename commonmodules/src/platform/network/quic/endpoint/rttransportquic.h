#ifndef RT_TRANSPORT_QUIC_H
#define RT_TRANSPORT_QUIC_H

#include <memory>
#include <optional>
#include <unordered_map>

#include "quicconnection.h"
#include "rtinetaddr.h"
#include "rttimerqueue.h"
#include "rttransportbase.h"

class CRtUdpEndpointQuicBase;

// The 6-byte header of every message of the QUIC transport.
struct CRtQuicPduHeader {
  enum : uint8_t { TYPE_KEEPALIVE = 1, TYPE_DATA = 2, TYPE_DISCONNECT = 3 };
  static constexpr uint32_t kSize = 6;
  // Messages above this are refused as a protocol error.
  static constexpr uint32_t kMaxLength = 16u * 1024 * 1024;
  uint8_t version = 0;
  uint8_t type = 0;
  uint32_t length = 0;  // including the header
  static CRtQuicPduHeader Decode(const uint8_t aBytes[kSize]);
  void Encode(uint8_t aOut[kSize]) const;
  bool LengthValid() const { return length >= kSize && length <= kMaxLength; }
};
// The connection holds back credit only beyond what one whole message needs: the largest message
// never waits on its own bytes.
static_assert(CRtQuicPduHeader::kMaxLength <= quic::kMaxHeldReceiveBytes);

class CRtTransportQuic : public CRtTransportBase,
                         public quic::QuicTransportBase::QuicTransportCallback,
                         public CRtTimerWrapperSink {
 public:
  enum State { STATE_CONNECTING = 0, STATE_CONNECTED = 1, STATE_CLOSED = 2 };
  CRtTransportQuic(CRtUdpEndpointQuicBase* aOwner, bool aServerSide, uint64_t aIdleTimeoutSec);
  ~CRtTransportQuic() override;

  RtResult SendData(CRtMessageBlock& aData, uint8_t aFlag1 = 0, bool aDestroy = false,
                    uint32_t aPriority = 0, bool aFlag2 = false, uint64_t aStreamId = 0) override;
  RtResult SetOption(uint32_t aCommand, void* aArg) override;
  RtResult GetOption(uint32_t aCommand, void* aArg) override;
  RtResult Disconnect(RtResult aReason) override;
  RtResult CreateStream(bool aBidirectional, uint64_t& aStreamId) override;

  void OnStreamOpen(int64_t aStreamId, bool aBidirectional) override;
  void OnStreamDataReceived(int64_t aStreamId, const uint8_t* aData, size_t aLen) override;
  void OnTransportClosed(RtResult aReason) override;
  void OnTransportReady() override;
  void OnSendBufferAvailable() override;
  // A message cut short by a reset is dropped with the stream's receive entry.
  void OnStreamClosed(int64_t aStreamId) override;
  void OnTimer(CRtTimerWrapper* aId) override;
  // The bytes that part-finished messages buffer, over every stream.
  uint64_t GetHeldReceiveBytes() const override { return m_heldBytes; }
  // Receive entries held and the bytes they buffer (for tests).
  size_t GetReceiveEntryCount() const { return m_recv.size(); }
  size_t GetBufferedReceiveBytes() const { return size_t(m_heldBytes); }

  void SetPeerAddr(const CRtInetAddr& aPeer) { m_peerAddr = aPeer; }
  void SetConnection(std::shared_ptr<quic::QuicTransportBase> aConn) { m_conn = std::move(aConn); }
  std::shared_ptr<quic::QuicTransportBase> GetConnection() const { return m_conn; }
  void DetachOwner() { m_pOwner = nullptr; }
  CRtUdpEndpointQuicBase* GetOwner() const { return m_pOwner; }
  int32_t GetState() const { return m_state; }
  int64_t GetDefaultStream() const { return m_defaultStream; }

 protected:
  RtResult Open_t() override { return RT_OK; }
  RtResult Close_t(RtResult aReason) override;

 private:
  struct RecvEntry {
    CRtMessageBlock* chain = nullptr;
    // The chain's last block and unread bytes: a large message arrives in thousands of pieces, and
    // walking the chain for each one made its reassembly quadratic.
    CRtMessageBlock* tail = nullptr;
    uint32_t length = 0;
    uint8_t type = 0;
    uint32_t remaining = 0;
    bool broken = false;  // a bad length was seen: nothing more is buffered
  };
  RtResult SendPdu(uint8_t aType, CRtMessageBlock* aBody, int64_t aStreamId);
  void PostClose(RtResult aReason);

  std::optional<CRtInetAddr> m_peerAddr;
  CRtUdpEndpointQuicBase* m_pOwner;
  bool m_bServerSide;
  std::shared_ptr<quic::QuicTransportBase> m_conn;
  std::unordered_map<uint64_t, RecvEntry> m_recv;
  uint64_t m_heldBytes = 0;  // the sum of every entry's length
  int64_t m_defaultStream = -1;
  CRtTimerWrapper m_keepaliveTimer;
  bool m_bDisconnectRequested = false;
  int32_t m_state = STATE_CONNECTING;
  bool m_bSendRefused = false;
  int64_t m_lastSendMs = 0;
  int64_t m_lastRecvMs = 0;
  int64_t m_idleLimitMs;
};

#endif  // RT_TRANSPORT_QUIC_H
