// The QUIC client transport beside Debian's ngtcp2 example server and client (the same ngtcp2 and
// GnuTLS) in the same run: the test server's 64 KiB messages to a CRtTransportQuic, against
// gtlsserver sending a file of the same size to gtlsclient over loopback.
// Counter framework_to_peer_ratio: above 1 the framework is faster.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "../../commonmodules/src/platform/network/tests/quic/quictestserver.h"
#include "../../commonmodules/src/platform/network/tests/transport/rttransporttesthelpers.h"
#include "rtconnectionmanager.h"
#include "rtnetworkthreadmanager.h"
#include "rtthreadmanager.h"
#include "rttransportquic.h"
#include "rtudpendpointquic.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

class CountingSink : public IRtAcceptorConnectorSink, public IRtTransportSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    if (aReason == RT_OK && aTrpt) aTrpt->OpenWithSink(this);
    result = aReason;
    connected = true;
  }
  void OnReceive(CRtMessageBlock&, IRtTransport*) override {}
  void OnSend(IRtTransport*) override {}
  void OnDisconnect(RtResult, IRtTransport*) override { closed = true; }
  void OnStreamReceive(uint64_t, CRtMessageBlock& aData, IRtTransport*) override {
    bytes += aData.GetChainedLength();
    ++messages;
  }
  std::atomic<bool> connected{false}, closed{false};
  std::atomic<RtResult> result{0};
  std::atomic<uint64_t> bytes{0}, messages{0};
};

// Seconds for the framework to receive aCount messages of 64 KiB from the test server.
double FrameworkReceive(size_t aCount) {
  QuicTestServer server;
  CRtThread* thread = NetworkThreads().at(0);
  CountingSink sink;
  CRtTransportQuic* t = nullptr;
  RunOn(thread, [&] {
    CRtInetAddr peer("127.0.0.1", server.Port());
    auto* mgr = static_cast<CRtUdpEndpointManagerQuic*>(CRtUdpEndpointManagerFactory::Instance()->GetOrCreate(1));
    mgr->ConnectQuic(peer, nullptr, t, &sink);
  });
  if (!WaitUntil([&] { return sink.connected.load(); }, 15000) || sink.result != RT_OK) return -1;
  server.Ask("open uni");
  auto start = Clock::now();
  server.Ask("burst 3 " + std::to_string(aCount) + " " + std::to_string(65536 - 6));
  bool done = WaitUntil([&] { return sink.messages >= aCount; }, 600000);
  auto end = Clock::now();
  RunOn(thread, [&] {
    t->Disconnect(RT_OK);
    t->ReleaseReference();
  });
  return done ? Seconds(start, end) : -1;
}

// Seconds for gtlsclient to download a file of aBytes from gtlsserver.
double PeerTransfer(size_t aBytes) {
  std::string dir = QuicTestServer::CertDir();
  std::string docs = dir + "/htdocs", down = dir + "/down";
  mkdir(docs.c_str(), 0700);
  mkdir(down.c_str(), 0700);
  {
    std::ofstream f(docs + "/blob", std::ios::binary);
    std::string chunk(65536, 'x');
    for (size_t done = 0; done < aBytes; done += chunk.size()) f.write(chunk.data(), chunk.size());
  }
  int port = 20000 + int(getpid() % 20000);
  std::string serverCmd = "gtlsserver -q -d " + docs + " 127.0.0.1 " + std::to_string(port) + " " +
                          dir + "/server.key " + dir + "/server.pem >/dev/null 2>&1 & echo $!";
  FILE* p = popen(serverCmd.c_str(), "r");
  int pid = 0;
  if (!p || fscanf(p, "%d", &pid) != 1) return -1;
  pclose(p);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string clientCmd = "timeout 600 gtlsclient -q --exit-on-all-streams-close --download=" + down +
                          " 127.0.0.1 " + std::to_string(port) + " https://127.0.0.1/blob >/dev/null 2>&1";
  auto start = Clock::now();
  int rc = std::system(clientCmd.c_str());
  auto end = Clock::now();
  kill(pid, SIGTERM);
  struct stat st {};
  bool ok = rc == 0 && stat((down + "/blob").c_str(), &st) == 0 && size_t(st.st_size) >= aBytes;
  return ok ? Seconds(start, end) : -1;
}

void BM_QuicReceive64KiB(benchmark::State& state) {
  size_t count = size_t(state.range(0));
  double rt = 0, peer = 0;
  for (auto _ : state) {
    rt = FrameworkReceive(count);
    peer = PeerTransfer(count * 65536);
  }
  if (rt <= 0 || peer <= 0) {
    state.SkipWithError("a transfer did not complete");
    return;
  }
  state.counters["framework_bytes_per_s"] = double(count) * 65536 / rt;
  state.counters["peer_bytes_per_s"] = double(count) * 65536 / peer;
  state.counters["framework_to_peer_ratio"] = peer / rt;
}
BENCHMARK(BM_QuicReceive64KiB)->Arg(128)->Name("QuicReceive64KiB/small")->UseRealTime()->Iterations(1);
BENCHMARK(BM_QuicReceive64KiB)->Arg(4096)->Name("QuicReceive64KiB/full")->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  SharedLog::Instance().Install();
  RtTransportsStartUp();
  CRtThreadManager::SetNetworkThreadCount(2);
  CRtThreadManager::Instance();
  CRtConnectionManager::GetGlobalOptions()->m_quicText3 = QuicTestServer::CertDir() + "/ca.pem";
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
