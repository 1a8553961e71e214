// The reliable UDP connection's receive side: datagrams a peer sends (acknowledgement blocks and
// packets of every kind: ordered, sequenced, split, control) go through the whole receive path of
// an open connection, and each datagram through the plain datagram parser as well.
#include <cstdint>
#include <list>

#include "rtrudpconn.h"
#include "rtthreadmanager.h"

namespace {

class NullSink : public IRtTransportSink {
 public:
  void OnReceive(CRtMessageBlock& aData, IRtTransport*) override { bytes += aData.GetChainedLength(); }
  void OnSend(IRtTransport*) override {}
  void OnDisconnect(RtResult, IRtTransport*) override {}
  size_t bytes = 0;
};

class FuzzConn : public CRtRudpConn {
 public:
  explicit FuzzConn(CRtThread* aThread) : CRtRudpConn(aThread) { SetRudpStatus(RUDP_STATE_OPEN); }
  void OnReceive(CRtMessageBlock& aData, IRtTransport*) override { OnReceive_i(aData); }
  void OnDisconnect(RtResult, IRtTransport*) override { SetRudpStatus(RUDP_STATE_CLOSED); }
  void OnConnectIndication(RtResult, IRtTransport*, IRtAcceptorConnectorId*) override {}
  void HandleConnReqPdu(CRtMessageBlock&) override {}
  void HandleConnRespPdu(CRtMessageBlock&) override {}
};

CRtThread* g_thread = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::list<CRtThread*> threads;
  CRtThreadManager::Instance()->GetNetworkThreads(threads);
  // Only this program uses that thread's packet pool.
  g_thread = threads.empty() ? nullptr : threads.front();
  return 0;
}

// Datagrams, each as one length byte and that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NullSink sink;
  auto* conn = new FuzzConn(g_thread);
  conn->AddReference();  // the receive path's own guard never drops the last one
  conn->OpenWithSink(&sink);
  CRtMemoryPoolT<RtRudpPacket> pool("RudpPacket");
  for (size_t at = 0; at < size && conn->GetRudpStatus() == RUDP_STATE_OPEN;) {
    size_t n = data[at++];
    if (n > size - at) n = size - at;
    RangeList acks;
    bool hasAcks;
    rtrudp::ParseDatagram(data + at, static_cast<int>(n), 1, pool, acks, hasAcks,
                          [&pool](RtRudpPacket* p) { rtrudp::ReleasePacket(pool, p); }, nullptr);
    if (n > 2) {
      CRtMessageBlock mb(static_cast<uint32_t>(n), reinterpret_cast<const char*>(data + at), 0,
                         static_cast<uint32_t>(n));
      conn->OnReceive(mb, nullptr);
    }
    at += n;
  }
  conn->CloseForShutdown();
  delete conn;
  return 0;
}
