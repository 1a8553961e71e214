// The reliable TCP connection's receive side: the byte stream a peer sends is cut into reads of
// sizes taken from the input and parsed into PDUs, handshake answers and delivered payloads.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "rtconnrlbtcp.h"
#include "rtthreadmanager.h"

namespace {

class NullSink : public IRtTransportSink {
 public:
  void OnReceive(CRtMessageBlock& aData, IRtTransport*) override { bytes += aData.GetChainedLength(); }
  void OnSend(IRtTransport*) override {}
  void OnDisconnect(RtResult, IRtTransport*) override {}
  size_t bytes = 0;
};

// Answers like a client: decodes a 'B' itself, ends on 'C' and on protocol faults.
class FuzzConn : public CRtConnRlbTcp {
 public:
  FuzzConn() : CRtConnRlbTcp(0x1E0001, nullptr) { SetStatus(CS_ESTABLISHED); }
  RtResult Disconnect(RtResult aReason) override {
    Close(aReason);
    return RT_OK;
  }
  void OnException(RtResult aReason) override { Close(aReason); }
  void OnSocketErr() override {}
  void OnRecvConnReq() override {}
  void OnRecvConnResp() override {
    CRtConnRlbTcpPduConnResp pdu;
    pdu.Decode(*m_recvChain);
    if (pdu.m_result != 0) Close(RT_OK);
  }
  void OnRecvDisconn() override { Close(RT_OK); }
  void OnRecvRtt(uint32_t aValue) override { HandleRtt(aValue, false); }
  void OnDisconnect(RtResult, IRtTransport*) override {}
  void OnConnectIndication(RtResult, IRtTransport*, IRtAcceptorConnectorId*) override {}
  void OnTimer(CRtTimerWrapper* aId) override { HandleAckTimer(aId); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CRtThreadManager::Instance();
  return 0;
}

// First byte: the size of each read (0 means the whole rest at once); then the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t step = data[0] ? data[0] : size;
  NullSink sink;
  auto* conn = new FuzzConn();
  conn->AddReference();  // the parser's own guard never drops the last one
  conn->OpenWithSink(&sink);
  for (size_t at = 1; at < size && conn->GetStatus() != CRtConnRlbTcp::CS_UNCONNECTED; at += step) {
    size_t n = std::min(step, size - at);
    CRtMessageBlock mb(static_cast<uint32_t>(n), reinterpret_cast<const char*>(data + at), 0,
                       static_cast<uint32_t>(n));
    conn->OnReceive(mb, nullptr);
  }
  conn->OpenWithSink(nullptr);
  delete conn;
  return 0;
}
