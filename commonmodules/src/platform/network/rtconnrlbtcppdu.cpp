#include "rtconnrlbtcppdu.h"

#include "rtlog.h"

uint32_t GetPduHeaderSize(uint8_t aType) {
  static const uint32_t kSizes[] = {11, 13, 1, 3, 5, 7, 7, 5, 3};
  if (aType < 'A' || aType > 'I') return 0;
  return kSizes[aType - 'A'];
}

void CRtConnRlbTcpPduConnReq::Encode(CRtMessageBlock& aMb) const {
  CRtRlbTcpByteStream s(aMb);
  s << m_type << m_connTypeHigh << m_channel << m_ack << m_ticket;
}

void CRtConnRlbTcpPduConnReq::Decode(CRtMessageBlock& aMb) {
  CRtRlbTcpByteStream s(aMb);
  s >> m_connTypeHigh >> m_channel >> m_ack >> m_ticket;
}

void CRtConnRlbTcpPduConnResp::Encode(CRtMessageBlock& aMb) const {
  CRtRlbTcpByteStream s(aMb);
  s << m_type << m_result << m_channel << m_ack << m_ticket;
}

void CRtConnRlbTcpPduConnResp::Decode(CRtMessageBlock& aMb) {
  CRtRlbTcpByteStream s(aMb);
  s >> m_result >> m_channel >> m_ack >> m_ticket;
}

void CRtConnRlbTcpPduDisconn::Encode(CRtMessageBlock& aMb) const {
  CRtRlbTcpByteStream s(aMb);
  s << m_type;
}

void CRtConnRlbTcpPduKeepAlive::Encode(CRtMessageBlock& aMb) const {
  CRtRlbTcpByteStream s(aMb);
  s << m_type << m_ack;
}

void CRtConnRlbTcpPduKeepAlive::Decode(CRtMessageBlock& aMb) {
  CRtRlbTcpByteStream s(aMb);
  s >> m_ack;
}

CRtConnRlbTcpPduData::~CRtConnRlbTcpPduData() {
  if (m_pData) m_pData->DestroyChained();
}

void CRtConnRlbTcpPduData::Encode(CRtMessageBlock& aMb) {
  CRtRlbTcpByteStream s(aMb);
  s << m_type;
  if (m_type == RT_RLBTCP_PDU_DATA_WITH_ACK || m_type == RT_RLBTCP_PDU_DATA_NEED_ACK) {
    s << m_ack;
  } else if (m_type != RT_RLBTCP_PDU_DATA) {
    RT_ASSERT_LOG_("false");
    return;
  }
  s << m_dataLen;
  if (m_pData) {
    aMb.Append(m_pData);
    m_pData = nullptr;
  }
}

void CRtConnRlbTcpPduData::Decode(CRtMessageBlock& aMb) {
  CRtRlbTcpByteStream s(aMb);
  if (m_type == RT_RLBTCP_PDU_DATA_WITH_ACK || m_type == RT_RLBTCP_PDU_DATA_NEED_ACK) {
    s >> m_ack;
  } else if (m_type != RT_RLBTCP_PDU_DATA) {
    RT_ASSERT_LOG_("false");
    return;
  }
  s >> m_dataLen;
}

void CRtConnRlbTcpPduRtt::Encode(CRtMessageBlock& aMb) const {
  CRtRlbTcpByteStream s(aMb);
  s << m_type << m_stamp;
}

void CRtConnRlbTcpPduRtt::Decode(CRtMessageBlock& aMb) {
  CRtRlbTcpByteStream s(aMb);
  s >> m_stamp;
}

void CRtConnRlbTcpPduIdleTimeout::Encode(CRtMessageBlock& aMb) const {
  CRtRlbTcpByteStream s(aMb);
  s << m_type << m_seconds;
}

void CRtConnRlbTcpPduIdleTimeout::Decode(CRtMessageBlock& aMb) {
  CRtRlbTcpByteStream s(aMb);
  s >> m_seconds;
}
