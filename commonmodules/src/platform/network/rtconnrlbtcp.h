// The reliable TCP connection: PDU framing over one lower TCP transport, a send buffer that keeps
// reliable data until the peer acknowledges it and re-sends it after a reconnection, coalesced
// acknowledgements, an application keep-alive and round-trip probes. CRtConnRlbTcp is what the
// client and the server share; they add the handshake and the reconnection.
//
// Threading: everything runs on the connection's bind thread; only the reference count is atomic.
#pragma once

#include <cstdint>
#include <vector>

#include "rtconnectionbase.h"
#include "rtbandwidthctrl.h"
#include "rtconnrlbtcppdu.h"
#include "rtevent.h"

class CRtThread;
class CRtConnRlbTcp;

enum : uint32_t {
  RT_OPT_CONN_FLAGS = 107,
  RT_OPT_MAX_SEND_BUFFER_SIZE = 132,
  RT_OPT_KEEPALIVE_INTERVAL = 134,
  RT_OPT_UPLOAD_SPEED_LIMIT = 142,
  RT_OPT_IDLE_TIMEOUT = 145,
  RT_OPT_RTT_TOGGLE = 146,
};

// Reason codes of the reliable TCP connection.
enum : RtResult {
  RT_ERROR_RLBTCP_SEND_FAILED = 20001,
  RT_ERROR_RLBTCP_TARGET_GONE = 20002,
  RT_ERROR_RLBTCP_PEER_CLOSED = 20003,
  RT_ERROR_RLBTCP_SERVER_TIMEOUT = 20006,
  RT_ERROR_RLBTCP_RECONNECT_EXPIRED = 20012,
  RT_ERROR_RLBTCP_TYPE_NOT_ALLOWED = 20021,
  RT_ERROR_RLBTCP_CLIENT_IDLE = 20024,
  RT_ERROR_RLBTCP_INVALID_PDU = 20025,
  RT_ERROR_RLBTCP_NO_CHANNEL = 20026,
  RT_ERROR_RLBTCP_TICKET_MISMATCH = 20027,
};

constexpr uint32_t RT_CONN_SEQ_MAX_VALUE = 65535;
// Larger data PDUs are refused rather than buffered without bound.
constexpr uint32_t RT_RLBTCP_MAX_PAYLOAD = 16u * 1024 * 1024;
// Received idle time-outs below this are raised to it (a smaller one gives a zero keep-alive period).
constexpr uint16_t RT_RLBTCP_MIN_PEER_IDLE_TIMEOUT = 9;

// A ring of data records: grows to twice its capacity when full, keeping the order.
class CRtRlbTcpPduRing {
 public:
  ~CRtRlbTcpPduRing() { Clear(); }
  bool Empty() const { return m_head == m_tail; }
  uint32_t Size() const { return m_slots.empty() ? 0 : (m_tail + Capacity() - m_head) % Capacity(); }
  uint32_t Capacity() const { return static_cast<uint32_t>(m_slots.size()); }
  void Push(CRtConnRlbTcpPduData* aPdu);
  CRtConnRlbTcpPduData* Pop();
  CRtConnRlbTcpPduData* At(uint32_t aIndex) const { return m_slots[(m_head + aIndex) % Capacity()]; }
  // Destroys every record with its payload.
  void Clear();

 private:
  std::vector<CRtConnRlbTcpPduData*> m_slots;
  uint32_t m_head = 0;
  uint32_t m_tail = 0;
};

class CRtConnRlbTcpSendBuffer : public CRtTimerWrapperSink {
 public:
  explicit CRtConnRlbTcpSendBuffer(CRtConnRlbTcp* aConn);
  ~CRtConnRlbTcpSendBuffer() override;
  CRtConnRlbTcpSendBuffer(const CRtConnRlbTcpSendBuffer&) = delete;
  CRtConnRlbTcpSendBuffer& operator=(const CRtConnRlbTcpSendBuffer&) = delete;

  void SetMaxSize(int32_t aMaxSize);
  int32_t GetMaxSize() const { return m_maxSize; }
  void SetSpeedLimit(uint32_t aLimit) { m_bwCtrl.SetLimit(aLimit); }
  uint32_t GetSpeedLimit() const { return m_bwCtrl.GetConfiguredLimit(); }
  void AddData(CRtMessageBlock* aData, uint32_t aLen, bool aReliable);
  int EncodePending();
  int SendEncodedData();
  bool OnRecvAck(uint16_t aAck);
  void SendAck();
  void SendRtt(uint32_t aValue);
  void SendIdleTimeout(uint16_t aSeconds);
  int ResendAfterReconnect(uint16_t aAck);
  void DropEncoded();
  RtResult StartTimer();
  void CancelTimer();
  bool IsPendingEmpty() const { return m_pending.Empty(); }
  bool IsFull() const { return m_curSize >= m_maxSize || encoded_size_ >= m_maxSize; }
  int32_t GetCurSize() const { return m_curSize; }
  int32_t GetEncodedSize() const { return encoded_size_; }
  uint16_t GetSeq() const { return m_seq; }
  uint32_t GetUnackedCount() const { return m_unacked.Size(); }
  uint32_t GetPendingCapacity() const { return m_pending.Capacity(); }

  void OnTimer(CRtTimerWrapper* aId) override;

 private:
  // Encoded records chained in order at a kept tail.
  struct Batch {
    void Add(CRtMessageBlock* aMb);
    CRtMessageBlock* head = nullptr;
    CRtMessageBlock* tail = nullptr;
  };
  // Header block plus a duplicate of the record's payload, which the record keeps.
  CRtMessageBlock* EncodeRecord(const CRtConnRlbTcpPduData& aPdu);
  void AppendEncoded(CRtMessageBlock* aMb);
  void QueueControl(CRtMessageBlock* aMb);

  CRtConnRlbTcp* m_conn;
  int32_t m_maxSize = 0x20000;
  int32_t m_curSize = 0;
  uint16_t m_seq = 0;
  CRtRlbTcpPduRing m_pending;
  CRtRlbTcpPduRing m_unacked;
  CRtMessageBlock* m_encodedData = nullptr;
  CRtTimerWrapper m_timer;
  CBandWidthCtrl m_bwCtrl{CBandWidthCtrl::kMaxLimit, 10, 0x100000};
  bool m_waiting = false;
  int32_t encoded_size_ = 0;
};

class CRtConnRlbTcp : public CRtConnBase {
 public:
  enum Status : uint16_t {
    CS_INIT = 0,
    CS_UNCONNECTED = 1,
    CS_CONNECTED = 2,
    CS_RECONNECTING = 3,
    CS_RECONNECTED = 4,
    CS_ESTABLISHED = 5,
    CS_WAIT_RECONNECT = 6,
  };

  CRtConnRlbTcp(RtConnectionType aType, CRtThread* aBindThread);
  ~CRtConnRlbTcp() override;

  RtResult SendData(CRtMessageBlock& aData, uint8_t aFlag1 = 0, bool aDestroy = false, uint32_t aPriority = 0,
                    bool aReliable = false, uint64_t aStreamId = 0) override;
  RtResult SetOption(uint32_t aCommand, void* aArg) override;
  RtResult GetOption(uint32_t aCommand, void* aArg) override;

  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrptId) override;
  void OnSend(IRtTransport* aTrptId) override;

  virtual void OnException(RtResult aReason) = 0;
  virtual void OnRecvConnReq() { RT_ASSERT_LOG_("false"); }
  virtual void OnRecvConnResp() { RT_ASSERT_LOG_("false"); }
  virtual void OnRecvDisconn() { RT_ASSERT_LOG_("false"); }
  virtual void OnRecvRtt(uint32_t) { RT_ASSERT_LOG_("false"); }
  virtual void OnSocketErr() = 0;

  RtConnectionType GetConnType() const { return m_connType; }
  CRtThread* GetBindThread() const { return m_bindThread; }
  uint16_t GetAckToSend() const { return m_ackToSend; }
  uint16_t GetAckReceived() const { return m_ackReceived; }
  uint32_t GetUnAckLen() const { return m_unAckLen; }
  uint16_t GetKeepAliveInterval() const { return m_keepAliveInterval; }
  uint16_t GetIdleTimeout() const { return m_idleTimeout; }
  CRtConnRlbTcpSendBuffer& GetSendBuffer() { return m_sendBuffer; }
  // "[Package-TCP]", "[Reliable-TCP]" or "Unknown".
  const char* KindText() const;

 protected:
  friend class CRtConnRlbTcpSendBuffer;
  friend class CRtEventRlbTcpOnBindThread;

  void Close(RtResult aReason);
  void ResetPduParser();
  // Destroys the received bytes not yet parsed.
  void DropReceived();
  // Finds the tail and the length of the receive chain again after it was cut or read.
  void RecountReceived();
  void HandleAck(uint16_t aAck);
  void SendKeepAlive();
  void SendRttPdu(uint32_t aValue);
  void SendIdleTimeoutPdu(uint16_t aSeconds);
  void SendDisconnPdu();
  RtResult SetSystemKeepAlive();
  bool HandleAckTimer(CRtTimerWrapper* aId);
  // The keep-alive tick; true when the connection went idle (the subclass then acts).
  bool KeepAliveTick(bool aServerSide);
  // Echoes a probe of the other side's range, or measures and reports one of our own.
  void HandleRtt(uint32_t aValue, bool aServerSide);
  RtResult SetIdleTimeout(uint16_t aSeconds);
  void RescheduleKeepAlive();
  void StartTimers();

  RtConnectionType m_connType;
  CRtThread* m_bindThread;
  uint16_t m_channel = 0;
  uint16_t m_ackReceived = 0;
  uint32_t m_ticket = 0;
  CRtConnRlbTcpSendBuffer m_sendBuffer;
  CRtMessageBlock* m_recvChain = nullptr;
  CRtMessageBlock* m_recvTail = nullptr;  // last block of m_recvChain
  uint32_t m_recvLen = 0;                 // unread bytes of m_recvChain
  uint32_t m_curHeaderSize = 1;
  uint32_t m_curPayloadLen = 0;
  uint8_t m_curType = 0;
  bool m_headerDecoded = false;
  uint16_t m_ackToSend = 0;
  uint32_t m_unAckLen = 0;
  uint16_t m_keepAliveInterval = 3;
  uint16_t m_idleTime = 0;
  bool m_received = false;
  bool m_isDSent = false;
  bool m_needOnSend = false;
  uint16_t m_idleTimeout = 30;
  bool m_rttOff = true;
  CRtTimerWrapper m_ackTimer;
  uint32_t m_lastBufFullLog = 0;
  bool m_bufFullLogged = false;
  uint16_t m_lastRtt = 0;
};

// Registers the reliable TCP connector and acceptor with the connection manager (done when the
// library loads; again after a test replaced them).
void RtConnRlbTcpRegister();

// Resumes a connection's timers and sending on the thread it moved to.
class CRtEventRlbTcpOnBindThread : public IRtEvent {
 public:
  explicit CRtEventRlbTcpOnBindThread(CRtConnRlbTcp* aConn) : m_conn(aConn) {}
  RtResult OnEventFire() override;

 private:
  CRtAutoPtr<CRtConnRlbTcp> m_conn;
};
