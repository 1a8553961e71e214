// Proxy tunnels beside curl through the same proxies in the same run, each counted from the
// connect call to the first body byte of a 100-byte page from nginx:
//  - TLS through tinyproxy's CONNECT (certificate and name checked), beside `curl -x` with the
//    same CA (curl's time_starttransfer);
//  - plain HTTP through microsocks with the name left to the proxy, beside
//    `curl --socks5-hostname`.
// The proxy comes from the process-wide proxy manager, as for every caller. Counter
// framework_to_peer_ratio: above 1 the framework is faster. nginx, tinyproxy, microsocks or curl
// missing: the benchmark says so and is skipped.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include "qev/bench/network.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "rtnetworkthreadmanager.h"
#include "rtproxypeers.h"
#include "rtthreadmanager.h"
#include "rttransporttesthelpers.h"

namespace {

ProxyPeers* g_peers = nullptr;

double CurlFetch(const std::vector<std::string>& aArgs, const std::string& aOut) {
  std::vector<std::string> args{"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{time_starttransfer}",
                                "-o", "/dev/null"};
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, aOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&fa);
  if (!spawned) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  int code = 0;
  double t = -1;
  std::ifstream in(aOut);
  in >> code >> t;
  return code == 200 ? t : -1;
}

void Run(benchmark::State& state, bool aTls) {
  ProxyPeers& peers = *g_peers;
  if (!peers.missing.empty() || !peers.failed.empty() || !Exists("/usr/bin/curl")) {
    state.SkipWithError(("not installed: " + peers.missing + (Exists("/usr/bin/curl") ? "" : " curl") +
                         "; did not start: " + peers.failed).c_str());
    return;
  }
  CRtInetAddr dest;
  std::vector<std::string> curl;
  RtConnectionType type;
  if (aTls) {
    SetCandidates({{"127.0.0.1:" + std::to_string(peers.tiny), CRtHttpProxyInfo::HTTP_PROXY}});
    dest = CRtInetAddr("127.0.0.1", peers.tls);
    type = CRtConnectionManager::CTYPE_SSL_WITH_BROWER_PROXY;
    curl = {"--cacert", peers.pki.Path("ca.pem"), "-x", "http://127.0.0.1:" + std::to_string(peers.tiny),
            "https://127.0.0.1:" + std::to_string(peers.tls) + "/small"};
  } else {
    SetCandidates({{"127.0.0.1:" + std::to_string(peers.socks), CRtHttpProxyInfo::SOCK5_PROXY}});
    dest.SetHostName("localhost", peers.plain);
    type = CRtConnectionManager::CTYPE_PROXY;
    curl = {"--socks5-hostname", "127.0.0.1:" + std::to_string(peers.socks),
            "http://localhost:" + std::to_string(peers.plain) + "/small"};
  }
  UserThread user;
  const std::string out = peers.dir.path + "/curl.out";
  double rt = 0, peer = 0;
  bool failed = false;
  for (auto _ : state) {
    const TunnelFetch got = FetchThrough(user.Get(), type, dest);
    const double a = got.Ok() ? got.seconds : -1;
    const double b = CurlFetch(curl, out);
    if (a < 0 || b < 0) {
      state.SkipWithError(a < 0 ? "the framework's fetch failed" : "curl's fetch failed");
      failed = true;
      break;
    }
    rt += a;
    peer += b;
  }
  // The connections' objects are deleted on the user thread, which goes at the end of this run.
  WaitTransportsGone();
  if (failed) return;
  const double n = static_cast<double>(state.iterations());
  state.counters["framework_ms"] = rt / n * 1e3;
  state.counters["curl_ms"] = peer / n * 1e3;
  state.counters["framework_to_peer_ratio"] = peer / rt;
}

void BM_TlsThroughTinyproxy(benchmark::State& state) { Run(state, true); }
void BM_HttpThroughMicrosocks(benchmark::State& state) { Run(state, false); }

}  // namespace

BENCHMARK(BM_TlsThroughTinyproxy)->Name("TlsThroughTinyproxy/small")->UseRealTime()->Iterations(qev::bench::Rounds(3));
BENCHMARK(BM_TlsThroughTinyproxy)->Name("TlsThroughTinyproxy/full")->UseRealTime()->Iterations(qev::bench::Rounds(50));
BENCHMARK(BM_HttpThroughMicrosocks)->Name("HttpThroughMicrosocks/small")->UseRealTime()->Iterations(qev::bench::Rounds(3));
BENCHMARK(BM_HttpThroughMicrosocks)->Name("HttpThroughMicrosocks/full")->UseRealTime()->Iterations(qev::bench::Rounds(50));

int main(int argc, char** argv) {
  SharedLog::Instance().Install();
  // The servers and the CA come first: the TLS layer reads its trust store when it starts.
  g_peers = new ProxyPeers();
  setenv("SSL_CERT_FILE", g_peers->pki.Path("ca.pem").c_str(), 1);
  qev::bench::StartNetwork();
  InstallListGetter();
  qev::bench::Initialize(&argc, argv);
  qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  delete g_peers;
  return rc;
}
