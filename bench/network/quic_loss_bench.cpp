// The QUIC client transport through a seeded lossy relay beside the same relay without loss, in
// the same run: 64 KiB messages sent by a CRtTransportQuic to the test server, and the test
// server's 64 KiB messages received by a CRtTransportQuic.
// The product has only the client side of QUIC; the test server is a peer of the tests (the QUIC
// library used directly), so what it sends under loss is not the product's sending. When it sends
// with the library's default congestion control (CUBIC) the transfer crawls at the server's
// window, whatever the receiver does; the receiving figure is therefore taken with the server
// sending with BBR, so that it measures the receiving transport (acknowledgements, reordering,
// delivery in stream order). The product's own sending under loss is the first figure.
// Counter lossy_to_clean_ratio: the lossy rate over the clean one (1: loss costs nothing).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "quictestserver.h"
#include "rttransporttesthelpers.h"
#include "rtudprelay.h"
#include "qev/bench/network.h"
#include "rtconnectionmanager.h"
#include "rtnetworkthreadmanager.h"
#include "rtthreadmanager.h"
#include "rttransportquic.h"
#include "rtudpendpointquic.h"
#include "quic_sink.h"

namespace {

using Clock = std::chrono::steady_clock;

// Connects a QUIC transport on aThread to 127.0.0.1:aPort with aSink as its sink; false when the
// handshake did not succeed within 15 s.
bool Connect(CRtThread* aThread, uint16_t aPort, QuicCountingSink& aSink, CRtTransportQuic*& aTransport) {
  RunOn(aThread, [&] {
    CRtInetAddr peer("127.0.0.1", aPort);
    auto* mgr = static_cast<CRtUdpEndpointManagerQuic*>(CRtUdpEndpointManagerFactory::Instance()->GetOrCreate(1));
    mgr->ConnectQuic(peer, nullptr, aTransport, &aSink);
  });
  return WaitUntil([&] { return aSink.connected.load(); }, 15000) && aSink.result == RT_OK;
}

// Seconds to receive aCount messages of 64 KiB through a relay dropping aLoss of the datagrams
// each way (the handshake passes untouched); -1 when the transfer did not complete.
double Receive(size_t aCount, double aLoss, bool aServerBbr) {
  std::vector<std::string> args = {"--idle-ms", "600000"};
  if (aServerBbr) args.push_back("--bbr");
  QuicTestServer server(args);
  UdpRelay relay(server.Port(), {aLoss, 0, 0, 0}, 10);
  relay.SetImpaired(false);
  CRtThread* thread = NetworkThreads().at(0);
  QuicCountingSink sink;
  CRtTransportQuic* t = nullptr;
  if (!Connect(thread, relay.Port(), sink, t)) return -1;
  server.Ask("open uni");
  relay.SetImpaired(true);
  auto start = Clock::now();
  server.Ask("burst 3 " + std::to_string(aCount) + " " + std::to_string(65536 - 6));
  bool done = WaitUntil([&] { return sink.messages >= aCount || sink.closed; }, 600000) && sink.messages >= aCount;
  auto end = Clock::now();
  RunOn(thread, [&] {
    t->Disconnect(RT_OK);
    t->ReleaseReference();
  });
  return done ? std::chrono::duration<double>(end - start).count() : -1;
}

// Refills the transport from its OnSend.
class PumpingSink : public QuicCountingSink {
 public:
  void OnSend(IRtTransport*) override {
    if (pump) pump();
  }
  std::function<void()> pump;
};

// Seconds for a CRtTransportQuic to send aCount messages of 64 KiB to the test server (which counts
// them, no echo) through a relay dropping aLoss each way: the transport's own sending, its
// congestion control and its recovery; -1 when the transfer did not complete.
double SendToServer(size_t aCount, double aLoss) {
  QuicTestServer server({"--idle-ms", "600000"});
  UdpRelay relay(server.Port(), {aLoss, 0, 0, 0}, 11);
  relay.SetImpaired(false);
  CRtThread* thread = NetworkThreads().at(0);
  PumpingSink sink;
  CRtTransportQuic* t = nullptr;
  if (!Connect(thread, relay.Port(), sink, t)) return -1;
  server.Ask("noecho");
  relay.SetImpaired(true);
  const std::string body(65536 - CRtQuicPduHeader::kSize, 'q');
  size_t sent = 0;
  sink.pump = [&] {
    while (sent < aCount) {
      CRtMessageBlock* chain = MakeChain(body, 1);
      if (t->SendData(*chain, 0, true, 0, false, 2) != RT_OK) {
        chain->DestroyChained();
        return;
      }
      ++sent;
    }
  };
  const std::string done = "messages=" + std::to_string(aCount) + " ";
  auto start = Clock::now();
  RunOn(thread, [&] { sink.pump(); });
  bool ok = WaitUntil([&] { return sink.closed || server.StreamStats(2).find(done) != std::string::npos; }, 600000) &&
            !sink.closed;
  auto end = Clock::now();
  RunOn(thread, [&] {
    sink.pump = nullptr;
    t->Disconnect(RT_OK);
    t->ReleaseReference();
  });
  return ok ? std::chrono::duration<double>(end - start).count() : -1;
}

void BM_QuicSendLoss(benchmark::State& state) {
  const size_t count = size_t(state.range(0));
  const double loss = state.range(1) / 100.0;
  CRtNetworkOptions* options = CRtConnectionManager::GetGlobalOptions();
  options->m_quicIdleTimeoutSec = 600;
  // The send buffer holds what is not yet acknowledged in stream order, so under loss the
  // default 1 MiB fills behind each lost packet until its resend is acknowledged; a bulk sender
  // raises it, as it raises reliable UDP's (the reliable UDP benchmark).
  const uint64_t buffer = options->m_quicMaxSendBuffer;
  options->m_quicMaxSendBuffer = 8u << 20;
  double lossy = 0, clean = 0;
  for (auto _ : state) {
    clean = SendToServer(count, 0);
    lossy = SendToServer(count, loss);
  }
  options->m_quicMaxSendBuffer = buffer;
  if (lossy <= 0 || clean <= 0) return state.SkipWithError("a transfer did not complete");
  state.counters["lossy_bytes_per_s"] = double(count) * 65536 / lossy;
  state.counters["clean_bytes_per_s"] = double(count) * 65536 / clean;
  state.counters["lossy_to_clean_ratio"] = clean / lossy;
}
BENCHMARK(BM_QuicSendLoss)->Args({4, 10})->Name("QuicSendLoss10VsClean64KiB/small")->UseRealTime()->Iterations(1);
BENCHMARK(BM_QuicSendLoss)->Args({256, 10})->Name("QuicSendLoss10VsClean64KiB/full")->UseRealTime()->Iterations(1);

void BM_QuicLoss(benchmark::State& state) {
  const size_t count = size_t(state.range(0));
  const double loss = state.range(1) / 100.0;
  CRtConnectionManager::GetGlobalOptions()->m_quicIdleTimeoutSec = 600;
  double lossy = 0, clean = 0;
  for (auto _ : state) {
    clean = Receive(count, 0, state.range(2) != 0);
    lossy = Receive(count, loss, state.range(2) != 0);
  }
  if (lossy <= 0 || clean <= 0) return state.SkipWithError("a transfer did not complete");
  state.counters["lossy_bytes_per_s"] = double(count) * 65536 / lossy;
  state.counters["clean_bytes_per_s"] = double(count) * 65536 / clean;
  state.counters["lossy_to_clean_ratio"] = clean / lossy;
}
// range(2): the test server sends with BBR instead of CUBIC (the library's default), so the figure
// is the receiving transport's rather than the test peer's collapse under loss. The CUBIC run
// stays as a named figure of the peer alone.
BENCHMARK(BM_QuicLoss)->Args({4, 10, 1})->Name("QuicLoss10VsClean64KiB/small")->UseRealTime()->Iterations(1);
BENCHMARK(BM_QuicLoss)->Args({256, 10, 1})->Name("QuicLoss10VsClean64KiB/full")->UseRealTime()->Iterations(1);
BENCHMARK(BM_QuicLoss)->Args({256, 10, 0})->Name("QuicLoss10FromTestPeerCubicVsClean64KiB/full")->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  SharedLog::Instance().Install();
  qev::bench::StartNetwork();
  CRtConnectionManager::GetGlobalOptions()->m_quicText3 = QuicTestServer::CertDir() + "/ca.pem";
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
