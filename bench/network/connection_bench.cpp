// The connection layer beside plain peers in the same run: connect latency from AsycConnect on a
// user thread to OnConnectIndication on that thread for type 1, beside a raw non-blocking connect
// waited for with epoll; type-4 handshakes per second against `openssl s_server`, beside
// `openssl s_time -new` against the same server (its wall-clock rate, from the marks it prints),
// in 16 paired rounds whose median ratio is the figure.
// Counter framework_to_peer_ratio: above 1 the framework is faster.
#include <arpa/inet.h>
#include <fcntl.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include "qev/bench/network.h"
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "rtconnectionmanager.h"
#include "rtinetaddr.h"
#include "rtnetworkthreadmanager.h"
#include "rtthreadmanager.h"
#include "rttransporttesthelpers.h"

namespace {

using Clock = std::chrono::steady_clock;
using qev::bench::Seconds;

// A loopback listener that accepts every connection until stopped.
class Sink {
 public:
  Sink() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), len);
    listen(m_fd, 1024);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    addr = a;
    // Each connection is closed when the next one comes (the connects run one after another), so
    // that no client sees its peer gone before it has taken the connection.
    m_thread = std::thread([this] {
      int prev = -1;
      for (;;) {
        int c = accept(m_fd, nullptr, nullptr);
        if (prev >= 0) close(prev);
        if (c < 0) return;
        prev = c;
      }
    });
  }
  ~Sink() {
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_thread.join();
  }
  sockaddr_in addr{};

 private:
  int m_fd;
  std::thread m_thread;
};

// Waits on the user thread's side for one indication at a time.
class Waiter : public IRtAcceptorConnectorSink {
 public:
  void OnConnectIndication(RtResult aReason, IRtTransport* aTrpt, IRtAcceptorConnectorId*) override {
    // The connect ends here, on the user thread: the wake-up of the waiting thread is this
    // benchmark's own cost.
    const Clock::time_point now = Clock::now();
    if (aTrpt) aTrpt->Disconnect(RT_OK);
    std::lock_guard<std::mutex> lock(m);
    at = now;
    result = aReason;
    done = true;
    cv.notify_all();
  }
  RtResult Wait() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
    bool ok = done;
    done = false;
    return ok ? result : RtResult(-1);
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  RtResult result = 0;
  Clock::time_point at;  // when the last indication came
};

// Mean seconds of aCount connects of aType to aPeer from a user thread, or from the framework's
// default network thread with aOnNetworkThread (the thread a user thread's connects go to, here
// without the hand-over between threads); -1 on a failure.
double FrameworkConnects(RtConnectionType aType, const CRtInetAddr& aPeer, int aCount, bool aOnNetworkThread = false) {
  UserThread user;
  CRtThread* thread = aOnNetworkThread ? qev::bench::NetworkThreads().at(0) : user.Get();
  Waiter waiter;
  double total = 0;
  for (int i = 0; i < aCount; ++i) {
    IRtConnector* conn = nullptr;
    if (CRtConnectionManager::Instance()->CreateConnClient(aType, conn) != RT_OK) return -1;
    Clock::time_point start;
    RunOn(thread, [&] {
      start = Clock::now();
      conn->AsycConnect(&waiter, aPeer);
    });
    RtResult rv = waiter.Wait();
    total += Seconds(start, waiter.at);
    RunOn(thread, [&] { conn->ReleaseReference(); });
    if (rv != RT_OK) return -1;
  }
  WaitTransportsGone();
  return total / aCount;
}

// Mean seconds of a non-blocking connect completed through epoll.
double RawConnects(const sockaddr_in& aPeer, int aCount) {
  int ep = epoll_create1(0);
  double total = 0;
  for (int i = 0; i < aCount; ++i) {
    auto start = Clock::now();
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(s, reinterpret_cast<const sockaddr*>(&aPeer), sizeof aPeer);
    epoll_event ev{};
    ev.events = EPOLLOUT;
    epoll_ctl(ep, EPOLL_CTL_ADD, s, &ev);
    epoll_event out{};
    int n = epoll_wait(ep, &out, 1, 30000);
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
    total += Seconds(start, Clock::now());
    epoll_ctl(ep, EPOLL_CTL_DEL, s, nullptr);
    close(s);
    if (n != 1 || err != 0) {
      close(ep);
      return -1;
    }
  }
  close(ep);
  return total / aCount;
}

void BM_ConnectLatency(benchmark::State& state) {
  int count = int(state.range(0));
  Sink sink;
  CRtInetAddr peer("127.0.0.1", ntohs(sink.addr.sin_port));
  double rt = 0, raw = 0;
  for (auto _ : state) {
    rt = FrameworkConnects(CRtConnectionManager::CTYPE_TCP, peer, count);
    raw = RawConnects(sink.addr, count);
  }
  if (rt <= 0 || raw <= 0) {
    state.SkipWithError("a connect failed");
    return;
  }
  state.counters["framework_connect_us"] = rt * 1e6;
  state.counters["raw_connect_us"] = raw * 1e6;
  state.counters["framework_to_peer_ratio"] = raw / rt;
}
BENCHMARK(BM_ConnectLatency)->Arg(50)->Name("ConnectLatencyType1/small")->UseRealTime()->Iterations(qev::bench::Rounds(1));
BENCHMARK(BM_ConnectLatency)->Arg(2000)->Name("ConnectLatencyType1/full")->UseRealTime()->Iterations(qev::bench::Rounds(1));

// ---- TLS against openssl s_server ----

class OpensslServer {
 public:
  explicit OpensslServer(const std::string& aDir) {
    cert = aDir + "/cert.pem";
    std::string key = aDir + "/key.pem";
    std::string gen = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=localhost"
                      " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " + key + " -out " + cert +
                      " >/dev/null 2>&1";
    if (std::system(gen.c_str()) != 0) return;
    // A free port of this run (the listener is closed just before the server takes it).
    {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      bind(s, reinterpret_cast<sockaddr*>(&a), len);
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
      port = ntohs(a.sin_port);
      close(s);
    }
    // Its standard input is a pipe nobody writes to: with /dev/null the server reads an end of input
    // in every turn of its loop and spins on a core the handshakes need.
    if (pipe(m_stdin) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(m_stdin[0], 0);
      close(m_stdin[0]);
      close(m_stdin[1]);
      dup2(null, 1);
      dup2(null, 2);
      std::string accept = "127.0.0.1:" + std::to_string(port);
      execlp("openssl", "openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key",
             key.c_str(), "-tls1_3", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Ready once it accepts.
    for (int i = 0; i < 500 && !ready; ++i) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      ready = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
      if (!ready) usleep(10000);
    }
  }
  ~OpensslServer() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    for (int fd : m_stdin)
      if (fd >= 0) close(fd);
  }
  std::string cert;
  uint16_t port = 0;
  bool ready = false;

 private:
  pid_t m_pid = -1;
  int m_stdin[2] = {-1, -1};
};

// Handshakes per second of `openssl s_time -new` for about aSeconds. Its own summary line divides
// by whole seconds of the wall clock (its loop ends when the second turns, anywhere from aSeconds
// to aSeconds + 1 after it began), so the rate is taken from the mark it prints as each handshake
// completes instead: the marks after the first over the time from the first to the last.
double STimeRate(uint16_t aPort, int aSeconds) {
  std::string cmd = "openssl s_time -connect 127.0.0.1:" + std::to_string(aPort) + " -new -time " +
                    std::to_string(aSeconds) + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  const int fd = fileno(p);
  char buf[4096];
  long marks = 0, firstMarks = 0;
  Clock::time_point first, last;
  bool inSummary = false;
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    const Clock::time_point now = Clock::now();
    // The marks come between the heading line and the summary's first digit.
    long got = 0;
    for (ssize_t i = 0; i < n && !inSummary; ++i) {
      if (buf[i] == '*') ++got;
      if (marks + got > 0 && buf[i] >= '0' && buf[i] <= '9') inSummary = true;
    }
    if (!got) continue;
    if (marks == 0) {
      first = now;
      firstMarks = got;
    }
    marks += got;
    last = now;
  }
  pclose(p);
  const double seconds = Seconds(first, last);
  if (marks - firstMarks < 1 || seconds <= 0) return -1;
  return static_cast<double>(marks - firstMarks) / seconds;
}

// Rounds of aCount framework handshakes and of one second of `s_time` in turn (see RunPaired):
// the ratio is the median of the rounds' ratios, so that a change of load during one side's run
// does not decide it. The third argument 1 connects from the network thread instead of a user
// thread: the same handshake without the two hand-overs between threads.
void BM_TlsHandshakes(benchmark::State& state) {
  const int count = int(state.range(0));
  const int rounds = int(state.range(1));
  const bool onNetworkThread = state.range(2) != 0;
  // A folder of its own for each run's certificate: client contexts are kept per trust file name,
  // so a new certificate under an old name would meet the old trust store.
  static int s_run = 0;
  std::string dir = std::filesystem::temp_directory_path() /
                    ("qev_bench_conn_" + std::to_string(getpid()) + "_" + std::to_string(++s_run));
  std::filesystem::create_directories(dir);
  qev::bench::Paired paired;
  bool started = false;
  {
    OpensslServer server(dir);
    started = server.ready;
    if (started) {
      setenv("SSL_CERT_FILE", server.cert.c_str(), 1);
      const CRtInetAddr peer("127.0.0.1", server.port);
      for (auto _ : state) {
        // Seconds per handshake on both sides.
        paired = qev::bench::RunPaired(
            rounds,
            [&] { return FrameworkConnects(CRtConnectionManager::CTYPE_SSL_DIRECT, peer, count, onNetworkThread); },
            [&] {
              double rate = STimeRate(server.port, 1);
              return rate > 0 ? 1 / rate : -1;
            });
      }
    }
  }
  std::filesystem::remove_all(dir);
  if (!started) {
    state.SkipWithError("openssl s_server did not start");
    return;
  }
  if (!paired.ok) {
    state.SkipWithError("a handshake run failed");
    return;
  }
  const double n = static_cast<double>(paired.ratios.size());
  state.counters["framework_handshakes_per_s"] = n / paired.ours;
  state.counters["s_time_handshakes_per_s"] = n / paired.peer;
  state.counters["framework_to_peer_ratio"] = paired.Median();
  state.counters["ratio_min"] = *std::min_element(paired.ratios.begin(), paired.ratios.end());
  state.counters["ratio_max"] = *std::max_element(paired.ratios.begin(), paired.ratios.end());
}
BENCHMARK(BM_TlsHandshakes)->Args({20, 1, 0})->Name("TlsHandshakesType4/small")->UseRealTime()->Iterations(1);
BENCHMARK(BM_TlsHandshakes)->Args({200, qev::bench::Rounds(16), 0})->Name("TlsHandshakesType4/full")->UseRealTime()->Iterations(1);
BENCHMARK(BM_TlsHandshakes)->Args({20, 1, 1})->Name("TlsHandshakesType4NetworkThread/small")->UseRealTime()->Iterations(1);
BENCHMARK(BM_TlsHandshakes)->Args({200, qev::bench::Rounds(16), 1})->Name("TlsHandshakesType4NetworkThread/full")->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  SharedLog::Instance().Install();
  qev::bench::StartNetwork();
  qev::bench::Initialize(&argc, argv);
  qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
