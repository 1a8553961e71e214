// Reliable TCP beside its limits in the same run. Bulk: 64 KiB chains from one network thread to
// the other through a reliable-TCP connection (keep-alive and reconnection on), beside a bare
// socket loop moving the same bytes (writev/read with epoll, see BareSocketLoop), in turn for
// several rounds; ratio reliable / bare (median of the rounds; 1: no cost), and the reliable rate
// beside the upload limit a reliable connection can be given at most (134,217,728 bytes a second,
// its default), ratio rate / limit. Recovery: a loopback relay cuts the connection, one byte is
// sent at once, and the time until it arrives is set beside what the client cannot beat: its
// first attempt waits 100 ms, then makes one loopback connect; ratio limit / recovery (1: no time
// lost beyond the limit).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include "qev/bench/network.h"
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "rtconnectionmanager.h"
#include "rtconnrlbtcpclient.h"
#include "rtconnrlbtcpserver.h"
#include "rtnetworkthreadmanager.h"
#include "rtthread.h"
#include "rtthreadmanager.h"
#include "rtbandwidthctrl.h"
#include "rttcprelay.h"

namespace {
using qev::bench::Clock;
using qev::bench::FreePort;
using qev::bench::RunOn;
using qev::bench::Seconds;
constexpr RtConnectionType kType = 0x1E0001;  // keep-alive, reconnect, reliable

// Reliable records (kept until acknowledged); the plain transport ignores the flag.
class Pump : public qev::bench::Pump {
 public:
  Pump(uint32_t aChunk, uint64_t aTotal) : qev::bench::Pump(aChunk, aTotal, true) {}
};

// Counts received bytes and notes when the last ones came.
class Counter : public IRtTransportSink {
 public:
  void OnReceive(CRtMessageBlock& aData, IRtTransport*) override {
    lastArrival.store(Clock::now().time_since_epoch().count());
    got += aData.GetChainedLength();
  }
  void OnSend(IRtTransport*) override {}
  void OnDisconnect(RtResult, IRtTransport*) override { disconnected = true; }
  bool WaitFor(uint64_t aBytes, int aSeconds) {
    auto end = Clock::now() + std::chrono::seconds(aSeconds);
    while (got.load() < aBytes) {
      if (Clock::now() > end || disconnected) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  std::atomic<uint64_t> got{0};
  std::atomic<int64_t> lastArrival{0};
  std::atomic<bool> disconnected{false};
};

// Opens each indicated transport with a given sink and keeps it.
class Opener : public IRtAcceptorConnectorSink {
 public:
  explicit Opener(IRtTransportSink* aSink) : m_sink(aSink) {}
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    if (aReason == RT_OK && aTrpt) {
      aTrpt->AddReference();
      aTrpt->OpenWithSink(m_sink);
      transport = aTrpt;
    }
    m_done.set_value(aReason);
  }
  RtResult Wait() {
    auto f = m_done.get_future();
    return f.wait_for(std::chrono::seconds(20)) == std::future_status::ready ? f.get() : RT_ERROR_TIMEOUT;
  }
  IRtTransport* transport = nullptr;

 private:
  IRtTransportSink* m_sink;
  std::promise<RtResult> m_done;
};

// A reliable-TCP connection: the server on aNets[1] listening on aPort, the client on aNets[0]
// connecting to aVia (the relay's port, or aPort).
class RlbTcpPair {
 public:
  RlbTcpPair(const std::vector<CRtThread*>& aNets, IRtTransportSink* aClientSink, IRtTransportSink* aServerSink,
             uint16_t aPort, uint16_t aVia)
      : m_nets(aNets), m_clientSide(aClientSink), m_serverSide(aServerSink) {
    RunOn(m_nets[1], [&] {
      if (CRtConnectionManager::Instance()->CreateConnAcceptor(kType, m_acceptor, 0) == RT_OK)
        m_acceptor->StartListen(&m_serverSide, CRtInetAddr("127.0.0.1", aPort));
    });
    RunOn(m_nets[0], [&] {
      if (CRtConnectionManager::Instance()->CreateConnConnector(kType, m_connector) != RT_OK) return;
      CRtTimeValue timeout(int64_t(10));
      m_connector->AsycConnect(&m_clientSide, CRtInetAddr("127.0.0.1", aVia), &timeout);
    });
    ok = m_acceptor && m_connector && m_clientSide.Wait() == RT_OK && m_serverSide.Wait() == RT_OK;
  }
  ~RlbTcpPair() {
    RunOn(m_nets[0], [&] {
      if (m_clientSide.transport) {
        m_clientSide.transport->Disconnect(RT_OK);
        m_clientSide.transport->ReleaseReference();
      }
      if (m_connector) m_connector->ReleaseReference();
    });
    RunOn(m_nets[1], [&] {
      if (m_serverSide.transport) {
        m_serverSide.transport->Disconnect(RT_OK);
        m_serverSide.transport->ReleaseReference();
      }
      if (m_acceptor) {
        m_acceptor->StopListen(RT_OK);
        m_acceptor->ReleaseReference();
      }
    });
  }
  IRtTransport* Client() const { return m_clientSide.transport; }
  bool ok = false;

 private:
  std::vector<CRtThread*> m_nets;
  IRtAcceptor* m_acceptor = nullptr;
  IRtConnector* m_connector = nullptr;
  Opener m_clientSide;
  Opener m_serverSide;
};

double RlbTcpSeconds(const std::vector<CRtThread*>& nets, uint64_t total, uint32_t chunk) {
  Pump pump(chunk, total);
  Counter counter;
  const uint16_t port = FreePort();
  RlbTcpPair pair(nets, &pump, &counter, port, port);
  if (!pair.ok) return -1;
  pump.SetTransport(pair.Client());
  auto t0 = Clock::now();
  RunOn(nets[0], [&] { pump.Start(); });
  if (!counter.WaitFor(total, 120) || pump.failed) return -1;
  return Seconds(t0, Clock::now());
}

void BM_RlbTcpBulk(benchmark::State& state) {
  if (!qev::bench::BulkBesideBareLoop(state, RlbTcpSeconds, "reliable_bytes_per_s", "bare_bytes_per_s",
                                      "reliable_to_bare_ratio")
           .ok)
    return;
  state.counters["reliable_to_limit_ratio"] = state.counters["reliable_bytes_per_s"] / CBandWidthCtrl::kMaxLimit;
}
BENCHMARK(BM_RlbTcpBulk)->Args({16 << 20, 1})->Name("RlbTcpBulk64KiB/small")->UseRealTime()->Iterations(1);
// Two seconds and more per reliable round: the limit holds it to 128 MiB a second.
BENCHMARK(BM_RlbTcpBulk)->Args({256 << 20, qev::bench::Rounds(4)})->Name("RlbTcpBulk64KiB/full")->UseRealTime()->Iterations(1);

// One blocking loopback connect and accept, the second half of the limit.
double LoopbackConnectSeconds() {
  int l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(s);
  ::bind(l, reinterpret_cast<sockaddr*>(&s), len);
  ::listen(l, 2);
  ::getsockname(l, reinterpret_cast<sockaddr*>(&s), &len);
  auto t0 = Clock::now();
  int a = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(a, reinterpret_cast<sockaddr*>(&s), len);
  int b = ::accept(l, nullptr, nullptr);
  double d = Seconds(t0, Clock::now());
  ::close(a);
  ::close(b);
  ::close(l);
  return d;
}

void BM_RlbTcpRecovery(benchmark::State& state) {
  const int cuts = static_cast<int>(state.range(0));
  auto nets = qev::bench::NetworkThreads();
  std::vector<double> recovery;
  double connect = 0;
  for (auto _ : state) {
    Pump idle(1, 0);
    Counter counter;
    const uint16_t port = FreePort();
    TcpRelay relay(port);
    RlbTcpPair pair(nets, &idle, &counter, port, relay.Port());
    if (!pair.ok) {
      state.SkipWithError("reliable TCP did not connect");
      break;
    }
    for (int i = 0; i < cuts; ++i) {
      const uint64_t before = counter.got.load();
      auto t0 = Clock::now();
      relay.CutAll();
      RunOn(nets[0], [&] {
        CRtMessageBlock one(1, "x", 0, 1);
        pair.Client()->SendData(one, 0, false, 0, true);
      });
      if (!counter.WaitFor(before + 1, 20)) {
        state.SkipWithError("the byte after a cut did not arrive");
        break;
      }
      Clock::time_point t1{Clock::duration(counter.lastArrival.load())};
      recovery.push_back(Seconds(t0, t1));
      connect += LoopbackConnectSeconds();
    }
  }
  if (recovery.empty()) return;
  double mean = 0;
  for (double r : recovery) mean += r;
  mean /= static_cast<double>(recovery.size());
  const double limit = 0.100 + connect / static_cast<double>(recovery.size());
  state.counters["recovery_ms_mean"] = mean * 1000;
  state.counters["recovery_ms_max"] = *std::max_element(recovery.begin(), recovery.end()) * 1000;
  state.counters["limit_ms"] = limit * 1000;
  state.counters["limit_to_recovery_ratio"] = limit / mean;
}
BENCHMARK(BM_RlbTcpRecovery)->Arg(3)->Name("RlbTcpRecovery/small")->UseRealTime()->Iterations(qev::bench::Rounds(1));
BENCHMARK(BM_RlbTcpRecovery)->Arg(30)->Name("RlbTcpRecovery/full")->UseRealTime()->Iterations(qev::bench::Rounds(1));

}  // namespace

int main(int argc, char** argv) {
  if (getenv("QEV_BENCH_LOG"))
    CRTClientLog::Instance().m_LogFunc = [](int32_t, uint32_t, const char* aText) { fprintf(stderr, "%s\n", aText); };
  qev::bench::StartNetwork();  // the framework's main thread is this one
  return qev::bench::Run(&argc, argv);
}
