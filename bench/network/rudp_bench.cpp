// The reliable UDP connection beside named peers in the same run: ordered reliable throughput over
// loopback (option 132 raised, 4 MiB socket receive buffers, and once with the endpoints' own)
// beside kernel TCP between two plain sockets and beside bare datagrams of the same size; the same
// through a lossy relay at 1%, 5% and 10% beside the relay's own loss-free figure; the round trip
// of a 64-byte message beside a plain UDP ping-pong; the B+ tree's insert and delete beside
// std::map.
// Counter framework_to_peer_ratio: above 1 the framework is faster.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include "qev/bench/network.h"
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "rtconnectionmanager.h"
#include "rtnetworkthreadmanager.h"
#include "rtrudpclientserver.h"
#include "rtrudpcontainers.h"
#include "rtthreadmanager.h"
#include "rttransporttesthelpers.h"
#include "rtudprelay.h"

namespace {

using Clock = std::chrono::steady_clock;
using qev::bench::Seconds;
constexpr RtConnectionType kType = 0x120002;

// Counts what arrives instead of keeping it, as the kernel TCP peer reads into one reused buffer.
class CountingSink : public RecordingSink {
 public:
  void OnReceive(CRtMessageBlock& aData, IRtTransport* aTrpt) override {
    bytes += aData.GetChainedLength();
    if (onReceive) onReceive(aData, aTrpt);
  }
  std::atomic<size_t> bytes{0};
};

class KeepingSink : public IRtAcceptorConnectorSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    std::lock_guard<std::mutex> lock(mutex);
    result = aReason;
    if (aTrpt) {
      aTrpt->AddReference();
      transport = aTrpt;
      aTrpt->OpenWithSink(&sink);
    }
    done = true;
  }
  bool Done() {
    std::lock_guard<std::mutex> lock(mutex);
    return done;
  }
  std::mutex mutex;
  bool done = false;
  RtResult result = -1;
  IRtTransport* transport = nullptr;
  CountingSink sink;
};

// A connected client and server pair, optionally through a relay.
struct Pair {
  explicit Pair(UdpRelay::Impairment* aImpairment = nullptr) {
    auto threads = NetworkThreads();
    server = threads.at(0);
    client = threads.at(1);
    int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(probe);
    port = ntohs(a.sin_port);
    RunOn(server, [&] {
      CRtConnectionManager::Instance()->CreateConnAcceptor(kType, acceptor, 0);
      acceptor->StartListen(&serverSide, CRtInetAddr("127.0.0.1", port));
    });
    uint16_t target = port;
    if (aImpairment) {
      relay = std::make_unique<UdpRelay>(port, *aImpairment, 7);
      target = relay->Port();
    }
    RunOn(client, [&] {
      CRtConnectionManager::Instance()->CreateConnConnector(kType, connector);
      connector->AsycConnect(&clientSide, CRtInetAddr("127.0.0.1", target), nullptr);
    });
    ok = WaitUntil([&] { return clientSide.Done() && serverSide.Done(); }, 30000) && clientSide.transport &&
         serverSide.transport;
  }
  ~Pair() {
    RunOn(client, [&] {
      if (clientSide.transport) {
        clientSide.transport->Disconnect(RT_OK);
        clientSide.transport->ReleaseReference();
      }
      connector->ReleaseReference();
    });
    RunOn(server, [&] {
      if (serverSide.transport) {
        serverSide.transport->Disconnect(RT_OK);
        serverSide.transport->ReleaseReference();
      }
      acceptor->StopListen(RT_OK);
      acceptor->ReleaseReference();
    });
    // Connections are deleted on their threads' timers and borrow the threads' packet pools,
    // which must outlive them.
    if (!WaitUntil([] { return CRtRudpConn::GetLiveCount() == 0; }))
      std::fprintf(stderr, "rudp bench: %d connections still alive\n", int(CRtRudpConn::GetLiveCount()));
  }
  CRtThread* server = nullptr;
  CRtThread* client = nullptr;
  uint16_t port = 0;
  IRtAcceptor* acceptor = nullptr;
  IRtConnector* connector = nullptr;
  KeepingSink serverSide, clientSide;
  std::unique_ptr<UdpRelay> relay;
  bool ok = false;
};

// The socket receive buffer both ends ask for through the option the connection hands to its UDP
// transport (the kernel caps it at net.core.rmem_max); 0 keeps the endpoint's own 256 KiB.
constexpr int32_t kRaisedSocketBuffer = 4 << 20;

// Seconds to move aBytes in 16 KiB ordered messages from client to server; -1 on failure.
double RudpTransfer(UdpRelay::Impairment* aImpairment, size_t aBytes, int32_t aSocketBuffer = kRaisedSocketBuffer) {
  Pair pair(aImpairment);
  if (!pair.ok) return -1;
  const std::string chunk(16384, 'r');
  size_t sent = 0;
  IRtTransport* t = pair.clientSide.transport;
  std::function<void()> pump = [&] {
    while (sent < aBytes) {
      CRtMessageBlock mb(static_cast<uint32_t>(chunk.size()), chunk.data(), 0, static_cast<uint32_t>(chunk.size()));
      if (t->SendData(mb) != RT_OK) return;
      sent += chunk.size();
    }
  };
  pair.clientSide.sink.onSend = [&](IRtTransport*) { pump(); };
  auto start = Clock::now();
  int32_t socketBuffer = aSocketBuffer;
  if (socketBuffer)
    RunOn(pair.server, [&] { pair.serverSide.transport->SetOption(RT_OPT_TRANSPORT_RCV_BUF_LEN, &socketBuffer); });
  RunOn(pair.client, [&] {
    uint32_t buffer = 1024 * 1024;
    t->SetOption(RT_OPT_RUDP_SEND_BUFFER, &buffer);
    if (socketBuffer) t->SetOption(RT_OPT_TRANSPORT_RCV_BUF_LEN, &socketBuffer);
    pump();
  });
  // An ended connection never completes: stop at once; a stall is bounded well inside ctest's limit
  // and shows as a transfer that is not done.
  static_cast<void>(WaitUntil(
      [&] {
        return pair.serverSide.sink.bytes.load() >= aBytes || !pair.serverSide.sink.Disconnects().empty() ||
               !pair.clientSide.sink.Disconnects().empty();
      },
      120000));
  bool done = pair.serverSide.sink.bytes.load() >= aBytes;
  double s = Seconds(start, Clock::now());
  RunOn(pair.client, [&] { pair.clientSide.sink.onSend = nullptr; });
  return done ? s : -1;
}

// Seconds for kernel TCP between two plain loopback sockets to move aBytes.
double TcpTransfer(size_t aBytes) {
  TcpPair tcp;
  auto start = Clock::now();
  std::thread writer([&] {
    std::string chunk(16384, 't');
    size_t off = 0;
    while (off < aBytes) {
      ssize_t n = ::write(tcp.a, chunk.data(), std::min(chunk.size(), aBytes - off));
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  });
  std::vector<char> buf(1 << 16);
  size_t got = 0;
  while (got < aBytes) {
    ssize_t n = ::read(tcp.b, buf.data(), buf.size());
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  double s = Seconds(start, Clock::now());
  writer.join();
  ::close(tcp.a);
  return got >= aBytes ? s : -1;
}

// Seconds for the kernel's datagram path alone to move aBytes in datagrams of the payload a
// reliable UDP packet carries at the default MTU (1,157 bytes): one send and one receive per
// datagram, the sender held within 2,048 datagrams of the receiver so none is dropped. This is
// the ceiling of any protocol whose datagrams are that size.
double UdpDatagramTransfer(size_t aBytes) {
  constexpr size_t kPayload = 1157;
  int a = ::socket(AF_INET, SOCK_DGRAM, 0), b = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{}, sb{};
  sa.sin_family = sb.sin_family = AF_INET;
  sa.sin_addr.s_addr = sb.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(a, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::bind(b, reinterpret_cast<sockaddr*>(&sb), sizeof sb);
  int size = kRaisedSocketBuffer;
  ::setsockopt(b, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  socklen_t len = sizeof sb;
  ::getsockname(b, reinterpret_cast<sockaddr*>(&sb), &len);
  ::connect(a, reinterpret_cast<sockaddr*>(&sb), sizeof sb);
  timeval tv{5, 0};
  ::setsockopt(b, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const size_t count = (aBytes + kPayload - 1) / kPayload;
  std::atomic<size_t> received{0};
  auto start = Clock::now();
  std::thread reader([&] {
    char buf[2048];
    while (received.load() < count && ::recv(b, buf, sizeof buf, 0) > 0) received.fetch_add(1);
  });
  char buf[kPayload] = {};
  for (size_t i = 0; i < count; ++i) {
    while (i >= received.load() + 2048) std::this_thread::yield();
    ::send(a, buf, sizeof buf, 0);
  }
  reader.join();
  double s = Seconds(start, Clock::now());
  ::close(a);
  ::close(b);
  return received.load() >= count ? s : -1;
}

// Beside kernel TCP (the peer) and beside the kernel's datagram path at the same datagram
// size (what any protocol of these datagrams can reach); range(1) is the socket receive buffer.
void BM_RudpThroughput(benchmark::State& state) {
  size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  double rudp = 0, tcp = 0, udp = 0;
  for (auto _ : state) {
    rudp = RudpTransfer(nullptr, bytes, static_cast<int32_t>(state.range(1)));
    tcp = TcpTransfer(bytes);
    udp = UdpDatagramTransfer(bytes);
  }
  if (rudp <= 0 || tcp <= 0 || udp <= 0) return state.SkipWithError("a transfer failed");
  state.counters["rudp_MiB_per_s"] = static_cast<double>(state.range(0)) / rudp;
  state.counters["tcp_MiB_per_s"] = static_cast<double>(state.range(0)) / tcp;
  state.counters["udp_datagrams_MiB_per_s"] = static_cast<double>(state.range(0)) / udp;
  state.counters["rudp_to_udp_datagrams_ratio"] = udp / rudp;
  state.counters["framework_to_peer_ratio"] = tcp / rudp;
}
BENCHMARK(BM_RudpThroughput)->Args({4, kRaisedSocketBuffer})->Name("RudpThroughputVsTcp/small")->UseRealTime()->Iterations(qev::bench::Rounds(1));
BENCHMARK(BM_RudpThroughput)->Args({64, kRaisedSocketBuffer})->Name("RudpThroughputVsTcp/full")->UseRealTime()->Iterations(qev::bench::Rounds(1));
BENCHMARK(BM_RudpThroughput)->Args({64, 0})->Name("RudpThroughputDefaultSocketBufferVsTcp/full")->UseRealTime()->Iterations(qev::bench::Rounds(1));

// Through the relay at range(1) percent loss, beside the relay without loss: range(2) paired rounds
// (the one that goes first alternating), the figure the median of the rounds' ratios, since one
// transfer's time swings with what else the machine runs.
void BM_RudpLossy(benchmark::State& state) {
  size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  UdpRelay::Impairment lossy{state.range(1) / 100.0, 0, 0, 0}, clean{};
  qev::bench::Paired paired;
  for (auto _ : state) {
    paired = qev::bench::RunPaired(
        int(state.range(2)), [&] { return RudpTransfer(&lossy, bytes); }, [&] { return RudpTransfer(&clean, bytes); });
  }
  if (!paired.ok) return state.SkipWithError("a transfer failed");
  const double n = static_cast<double>(paired.ratios.size());
  state.counters["lossy_MiB_per_s"] = n * static_cast<double>(state.range(0)) / paired.ours;
  state.counters["lossless_MiB_per_s"] = n * static_cast<double>(state.range(0)) / paired.peer;
  state.counters["framework_to_peer_ratio"] = paired.Median();
  state.counters["ratio_min"] = *std::min_element(paired.ratios.begin(), paired.ratios.end());
  state.counters["ratio_max"] = *std::max_element(paired.ratios.begin(), paired.ratios.end());
}
BENCHMARK(BM_RudpLossy)->Args({2, 1, 1})->Name("RudpLoss1VsLossless/small")->UseRealTime()->Iterations(1);
BENCHMARK(BM_RudpLossy)->Args({16, 1, qev::bench::Rounds(5)})->Name("RudpLoss1VsLossless/full")->UseRealTime()->Iterations(1);
BENCHMARK(BM_RudpLossy)->Args({2, 5, 1})->Name("RudpLoss5VsLossless/small")->UseRealTime()->Iterations(1);
BENCHMARK(BM_RudpLossy)->Args({16, 5, qev::bench::Rounds(5)})->Name("RudpLoss5VsLossless/full")->UseRealTime()->Iterations(1);
BENCHMARK(BM_RudpLossy)->Args({16, 10, qev::bench::Rounds(9)})->Name("RudpLoss10VsLossless/full")->UseRealTime()->Iterations(1);

// Mean seconds of aCount 64-byte round trips, the server echoing each message.
double RudpPingPong(int aCount) {
  Pair pair;
  if (!pair.ok) return -1;
  IRtTransport* c = pair.clientSide.transport;
  IRtTransport* s = pair.serverSide.transport;
  std::atomic<int> left{aCount};
  const std::string msg(64, 'p');
  auto send = [&msg](IRtTransport* t) {
    CRtMessageBlock mb(64, msg.data(), 0, 64);
    t->SendData(mb);
  };
  pair.serverSide.sink.onReceive = [&](CRtMessageBlock&, IRtTransport*) { send(s); };
  pair.clientSide.sink.onReceive = [&](CRtMessageBlock&, IRtTransport*) {
    if (--left > 0) send(c);
  };
  auto start = Clock::now();
  RunOn(pair.client, [&] { send(c); });
  bool done = WaitUntil([&] { return left.load() <= 0; }, 600000);
  double total = Seconds(start, Clock::now());
  RunOn(pair.client, [&] { pair.clientSide.sink.onReceive = nullptr; });
  RunOn(pair.server, [&] { pair.serverSide.sink.onReceive = nullptr; });
  return done ? total / aCount : -1;
}

double UdpPingPong(int aCount) {
  int a = ::socket(AF_INET, SOCK_DGRAM, 0), b = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{}, sb{};
  sa.sin_family = sb.sin_family = AF_INET;
  sa.sin_addr.s_addr = sb.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(a, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::bind(b, reinterpret_cast<sockaddr*>(&sb), sizeof sb);
  socklen_t len = sizeof sa;
  ::getsockname(a, reinterpret_cast<sockaddr*>(&sa), &len);
  ::getsockname(b, reinterpret_cast<sockaddr*>(&sb), &len);
  ::connect(a, reinterpret_cast<sockaddr*>(&sb), sizeof sb);
  ::connect(b, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  std::thread echo([&] {
    char buf[64];
    for (int i = 0; i < aCount; ++i) {
      if (::recv(b, buf, sizeof buf, 0) <= 0) return;
      ::send(b, buf, sizeof buf, 0);
    }
  });
  char buf[64] = {};
  auto start = Clock::now();
  for (int i = 0; i < aCount; ++i) {
    ::send(a, buf, sizeof buf, 0);
    ::recv(a, buf, sizeof buf, 0);
  }
  double total = Seconds(start, Clock::now());
  echo.join();
  ::close(a);
  ::close(b);
  return total / aCount;
}

void BM_RudpRoundTrip(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  double rudp = 0, udp = 0;
  for (auto _ : state) {
    rudp = RudpPingPong(count);
    udp = UdpPingPong(count);
  }
  if (rudp <= 0 || udp <= 0) return state.SkipWithError("a round trip failed");
  state.counters["rudp_rtt_us"] = rudp * 1e6;
  state.counters["udp_rtt_us"] = udp * 1e6;
  state.counters["framework_to_peer_ratio"] = udp / rudp;
}
BENCHMARK(BM_RudpRoundTrip)->Arg(200)->Name("RudpRoundTrip64VsUdp/small")->UseRealTime()->Iterations(qev::bench::Rounds(1));
BENCHMARK(BM_RudpRoundTrip)->Arg(5000)->Name("RudpRoundTrip64VsUdp/full")->UseRealTime()->Iterations(qev::bench::Rounds(1));

void BM_BPlusTree(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  std::mt19937 rng(3);
  std::vector<uint16_t> keys(static_cast<size_t>(count));
  for (auto& k : keys) k = static_cast<uint16_t>(rng());
  double tree = 0, map = 0;
  for (auto _ : state) {
    auto* data = reinterpret_cast<RtRudpPacket*>(&keys);
    auto t0 = Clock::now();
    {
      BPlusTree t;
      RtRudpPacket* out;
      for (int round = 0; round < 20; ++round) {
        for (uint16_t k : keys) t.Insert(k, data);
        for (uint16_t k : keys) t.Delete(k, out);
      }
      benchmark::DoNotOptimize(t.Size());
    }
    auto t1 = Clock::now();
    {
      std::map<uint16_t, RtRudpPacket*> m;
      for (int round = 0; round < 20; ++round) {
        for (uint16_t k : keys) m.emplace(k, data);
        for (uint16_t k : keys) m.erase(k);
      }
      benchmark::DoNotOptimize(m.size());
    }
    auto t2 = Clock::now();
    tree = Seconds(t0, t1);
    map = Seconds(t1, t2);
  }
  state.counters["bplustree_s"] = tree;
  state.counters["std_map_s"] = map;
  state.counters["framework_to_peer_ratio"] = map / tree;
}
BENCHMARK(BM_BPlusTree)->Arg(2000)->Name("BPlusTreeVsStdMap/small")->UseRealTime()->Iterations(qev::bench::Rounds(1));
BENCHMARK(BM_BPlusTree)->Arg(30000)->Name("BPlusTreeVsStdMap/full")->UseRealTime()->Iterations(qev::bench::Rounds(1));

}  // namespace

int main(int argc, char** argv) {
  SharedLog::Instance().Install();
  qev::bench::StartNetwork();
  qev::bench::Initialize(&argc, argv);
  qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
