// The reliable TCP connection's protocol data units: one ASCII type byte 'A'..'I', fixed
// little-endian fields, and for data PDUs a payload of the given length. Records write themselves
// into a block of exactly their header size and read themselves from a received chain after the
// type byte. Plain values used by one thread at a time.
#pragma once

#include <cstdint>

#include "rtbytestream.h"
#include "rtmessageblock.h"

enum RtRlbTcpPduType : uint8_t {
  RT_RLBTCP_PDU_CONN_REQ = 'A',
  RT_RLBTCP_PDU_CONN_RESP = 'B',
  RT_RLBTCP_PDU_DISCONN = 'C',
  RT_RLBTCP_PDU_KEEPALIVE = 'D',
  RT_RLBTCP_PDU_DATA = 'E',
  RT_RLBTCP_PDU_DATA_WITH_ACK = 'F',
  RT_RLBTCP_PDU_DATA_NEED_ACK = 'G',
  RT_RLBTCP_PDU_RTT = 'H',
  RT_RLBTCP_PDU_IDLE_TIMEOUT = 'I',
};

// Header size with the type byte (payload not counted); 0 for a byte outside 'A'..'I'.
uint32_t GetPduHeaderSize(uint8_t aType);

typedef CRtByteStreamT<CRtMessageBlock> CRtRlbTcpByteStream;

class CRtConnRlbTcpPduBase {
 public:
  virtual ~CRtConnRlbTcpPduBase() = default;
};

struct CRtConnRlbTcpPduConnReq {
  CRtConnRlbTcpPduConnReq(uint16_t aConnTypeHigh = 0, uint16_t aChannel = 0, uint16_t aAck = 0, uint32_t aTicket = 0)
      : m_connTypeHigh(aConnTypeHigh), m_channel(aChannel), m_ack(aAck), m_ticket(aTicket) {}
  void Encode(CRtMessageBlock& aMb) const;
  void Decode(CRtMessageBlock& aMb);
  uint8_t m_type = RT_RLBTCP_PDU_CONN_REQ;
  uint16_t m_connTypeHigh;
  uint16_t m_channel;
  uint16_t m_ack;
  uint32_t m_ticket;
};

struct CRtConnRlbTcpPduConnResp {
  CRtConnRlbTcpPduConnResp(uint32_t aResult = 0, uint16_t aChannel = 0, uint16_t aAck = 0, uint32_t aTicket = 0)
      : m_result(aResult), m_channel(aChannel), m_ack(aAck), m_ticket(aTicket) {}
  void Encode(CRtMessageBlock& aMb) const;
  void Decode(CRtMessageBlock& aMb);
  uint8_t m_type = RT_RLBTCP_PDU_CONN_RESP;
  uint32_t m_result;
  uint16_t m_channel;
  uint16_t m_ack;
  uint32_t m_ticket;
};

struct CRtConnRlbTcpPduDisconn {
  void Encode(CRtMessageBlock& aMb) const;
  void Decode(CRtMessageBlock&) {}
  uint8_t m_type = RT_RLBTCP_PDU_DISCONN;
};

struct CRtConnRlbTcpPduKeepAlive {
  explicit CRtConnRlbTcpPduKeepAlive(uint16_t aAck = 0) : m_ack(aAck) {}
  void Encode(CRtMessageBlock& aMb) const;
  void Decode(CRtMessageBlock& aMb);
  uint8_t m_type = RT_RLBTCP_PDU_KEEPALIVE;
  uint16_t m_ack;
};

// Owns its payload chain (made by DuplicateChained) until Encode links it behind the header block.
class CRtConnRlbTcpPduData {
 public:
  explicit CRtConnRlbTcpPduData(uint8_t aType = RT_RLBTCP_PDU_DATA, CRtMessageBlock* aData = nullptr,
                                uint32_t aDataLen = 0)
      : m_type(aType), m_dataLen(aDataLen), m_pData(aData) {}
  ~CRtConnRlbTcpPduData();
  CRtConnRlbTcpPduData(const CRtConnRlbTcpPduData&) = delete;
  CRtConnRlbTcpPduData& operator=(const CRtConnRlbTcpPduData&) = delete;
  // Writes the header and appends the payload, which the header block's chain then carries.
  void Encode(CRtMessageBlock& aMb);
  void Decode(CRtMessageBlock& aMb);
  void SetAck(uint16_t aAck) { m_ack = aAck; }
  uint8_t m_type;
  uint16_t m_ack = 0;
  uint32_t m_dataLen;
  CRtMessageBlock* m_pData;
};

class CRtConnRlbTcpPduRtt : public CRtConnRlbTcpPduBase {
 public:
  explicit CRtConnRlbTcpPduRtt(uint32_t aStamp = 0) : m_stamp(aStamp) {}
  void Encode(CRtMessageBlock& aMb) const;
  void Decode(CRtMessageBlock& aMb);
  uint8_t m_type = RT_RLBTCP_PDU_RTT;
  uint32_t m_stamp;
};

class CRtConnRlbTcpPduIdleTimeout : public CRtConnRlbTcpPduBase {
 public:
  explicit CRtConnRlbTcpPduIdleTimeout(uint16_t aSeconds = 15) : m_seconds(aSeconds) {}
  void Encode(CRtMessageBlock& aMb) const;
  void Decode(CRtMessageBlock& aMb);
  uint8_t m_type = RT_RLBTCP_PDU_IDLE_TIMEOUT;
  uint16_t m_seconds;
};
