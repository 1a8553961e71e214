// The proxy test ping (a JSON POST through tinyproxy to a service on 127.0.0.1, answer parsed)
// beside the curl command line doing the same POST through the same proxy (the peer). Prints the
// time of each and their ratio.
#include "browser/proxy_ping.h"
#include "qev/testsupport/local_web.h"
#include "qev/testsupport/temp_folder.h"

#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

struct Peers {
  qev::testsupport::TempFolder folder{"qev-pingbench-"};
  qev::testsupport::HttpService service;
  std::unique_ptr<qev::testsupport::Tinyproxy> tiny;
  Peers() {
    service.Answer(200, "application/json", "{\"code\":0,\"msg\":\"pong\"}");
    tiny = std::make_unique<qev::testsupport::Tinyproxy>(folder.path().string());
  }
};

// Made on first use; ended by main (the proxy process must not outlive the run).
Peers* g_peers = nullptr;
Peers& P() {
  if (!g_peers) g_peers = new Peers();
  return *g_peers;
}

ProxyInfo Proxy() {
  ProxyInfo proxy;
  proxy.type = "http", proxy.ip = "127.0.0.1", proxy.port = std::to_string(P().tiny->port);
  return proxy;
}

client::ProxyPingFacts Facts() {
  client::ProxyPingFacts facts;
  facts.base_url = P().service.Url();
  facts.nid = "n-1";
  facts.login = true;
  return facts;
}

void BM_ProxyPing(benchmark::State& state) {
  if (!P().tiny->port) return state.SkipWithError("tinyproxy did not start");
  const ProxyInfo proxy = Proxy();
  const client::ProxyPingFacts facts = Facts();
  for (auto _ : state)
    if (!client::RunProxyPing(proxy, facts)) return state.SkipWithError("ping failed");
  state.SetItemsProcessed(state.iterations());
}

void BM_CurlCommandLine(benchmark::State& state) {
  if (!P().tiny->port) return state.SkipWithError("tinyproxy did not start");
  const client::ProxyPingRequest request = client::BuildProxyPing(Facts(), 1700000000000, 8, "zh-CN");
  std::vector<std::string> args = {"/usr/bin/curl", "-s", "-o", "/dev/null", "-f", "--connect-timeout", "15",
                                   "-m", "15", "-x", "127.0.0.1:" + std::to_string(P().tiny->port)};
  for (const auto& h : request.headers) args.insert(args.end(), {"-H", h});
  args.insert(args.end(), {"-H", "Content-Type:application/json;charset=UTF-8", "--data-binary", request.body,
                           request.url});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return state.SkipWithError("curl failed");
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ProxyPing)->Iterations(qev::bench::Rounds(20))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlCommandLine)->Iterations(qev::bench::Rounds(20))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end() && it->second > 0)
        ms_[r.benchmark_name().substr(0, r.benchmark_name().find('/'))] = 1000.0 / it->second;
    }
  }
  void Finalize() override {
    Reporter::Finalize();
    const double ours = ms_["BM_ProxyPing"], peer = ms_["BM_CurlCommandLine"];
    if (ours > 0 && peer > 0)
      qev::bench::Ratio("proxy ping through tinyproxy: ours %.3f ms, curl -x %.3f ms, ratio %.2f (below 1: faster)\n", ours,
                  peer, ours / peer);
  }

 private:
  std::map<std::string, double> ms_;
};

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  delete g_peers;
  return rc;
}
