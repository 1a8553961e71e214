#include "quicwriter.h"

#include <cerrno>
#include <cstring>

#include "rtinetaddr.h"
#include "rtlog.h"
#include "rtsocket.h"

namespace quic {

WriterBase::WriterBase(CRtSocketDgram* aSocket) : m_pSocket(aSocket), m_blockedAgents(8) {
  m_blockedAgents.max_load_factor(1.0f);
}

WriterBase::~WriterBase() = default;

void WriterBase::OnSocketWritable() {
  if (!m_bBlocked) return;
  m_bBlocked = false;
  while (!m_blockedAgents.empty() && !m_bBlocked) {
    BlockedWriterAgent* agent = *m_blockedAgents.begin();
    m_blockedAgents.erase(m_blockedAgents.begin());
    agent->SendPendingPackets();
  }
  if (m_blockedHook && !m_bBlocked) m_blockedHook(false);
}

int WriterBase::SendBuffer(const uint8_t* aData, uint32_t aLength, const sockaddr* aPeer,
                           socklen_t aPeerLen, uint32_t) {
  if (m_bBlocked) return WRITE_BLOCKED;
  CRtInetAddr peer;
  if (aPeer && aPeerLen) peer.SetSockAddr(aPeer);
  int rv = m_pSocket->SendTo(reinterpret_cast<const char*>(aData), aLength, peer);
  if (rv >= 0) return WRITE_SENT;
  int err = errno;
  if (err == 140 || err == 10035) {
    m_bBlocked = true;
    if (m_blockedHook) m_blockedHook(true);
    return WRITE_BLOCKED;
  }
  RT_ERROR_TRACE("DefaultWriter::WritePacket, send message error ret: " << rv << ", errno: "
                                                                       << strerror(err) << " ("
                                                                       << err << ")");
  return WRITE_ERROR;
}

DefaultWriter::DefaultWriter(CRtSocketDgram* aSocket) : WriterBase(aSocket), m_packet(kPacketSize) {}

int DefaultWriter::Write(uint32_t aLength, const sockaddr* aPeer, socklen_t aPeerLen) {
  ++m_nPacketCount;
  if (aLength == 0) return WRITE_SENT;
  return SendBuffer(m_packet.data(), aLength, aPeer, aPeerLen, 0);
}

GSOWriter::GSOWriter(CRtSocketDgram* aSocket) : DefaultWriter(aSocket), m_batch(65536) {}

int GSOWriter::Write(uint32_t aLength, const sockaddr* aPeer, socklen_t aPeerLen) {
  ++m_nPacketCount;
  m_nBatchLength += aLength;
  if (m_nBatchLength == 0) return WRITE_SENT;
  if (m_nPacketCount < kMaxPacketsPerPass && aLength >= kPacketSize) return WRITE_BATCHED;
  int status = SendBuffer(m_batch.data(), m_nBatchLength, aPeer, aPeerLen, kPacketSize);
  m_nBatchLength = 0;
  m_nPacketCount = 0;
  return status;
}

}  // namespace quic
