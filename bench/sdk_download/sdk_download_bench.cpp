// FileDownloader against `curl -s -o` on the same loopback file; prints FileDownloader/curl.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "loopback_http_server.h"
#include "qevsdk/file_downloader.h"

namespace fs = std::filesystem;

namespace {

// Megabytes per argument unit.
std::string BodyOf(int64_t mb) { return std::string(static_cast<size_t>(mb) << 20, 'q'); }

struct Waiter : IFileDownloaderCallback {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool ok = false;
  void OnProgress(const std::string&, uint64_t, uint64_t) override {}
  void Finish(bool success) {
    std::lock_guard<std::mutex> lock(mu);
    done = true;
    ok = success;
    cv.notify_all();
  }
  void OnCompleted(const std::string&) override { Finish(true); }
  void OnStopped(const std::string&) override { Finish(false); }
  void OnCancelled(const std::string&) override { Finish(false); }
  void OnError(const std::string&, FileDownloadError) override { Finish(false); }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return done; });
    return ok;
  }
};

fs::path Folder() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("qev_dl_bench_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

LoopbackHttpServer& ServerFor(int64_t mb) {
  static std::map<int64_t, std::unique_ptr<LoopbackHttpServer>> servers;
  auto& s = servers[mb];
  if (!s) s = std::make_unique<LoopbackHttpServer>(BodyOf(mb));
  return *s;
}

void BM_FileDownloader(benchmark::State& state) {
  LoopbackHttpServer& server = ServerFor(state.range(0));
  const std::string target = (Folder() / "sdk.bin").string();
  for (auto _ : state) {
    fs::remove(target);
    auto waiter = std::make_shared<Waiter>();
    FileDownloader d(server.Url(), target, waiter, 0, "");
    d.Start();
    if (!waiter->Wait()) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}

void BM_CurlCommand(benchmark::State& state) {
  LoopbackHttpServer& server = ServerFor(state.range(0));
  const std::string target = (Folder() / "curl.bin").string();
  const std::string cmd = "curl -s -o '" + target + "' '" + server.Url() + "'";
  for (auto _ : state) {
    fs::remove(target);
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}

BENCHMARK(BM_FileDownloader)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlCommand)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// Collects the real time per iteration of each run to print the ratio at the end.
class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        times_[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    }
    Reporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const auto& [name, t] : times_) {
      if (name.rfind("BM_FileDownloader/", 0) != 0) continue;
      const std::string arg = name.substr(name.find('/'));
      auto peer = times_.find("BM_CurlCommand" + arg);
      if (peer == times_.end() || t <= 0) continue;
      const std::string mb = arg.substr(1, arg.find('/', 1) - 1);
      qev::bench::Ratio("ratio FileDownloader/curl throughput at %s MB: %.2f\n", mb.c_str(), peer->second / t);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  if (std::system("curl --version > /dev/null 2>&1") != 0) {
    std::fprintf(stderr, "the curl command line is needed as the peer\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  const int rc = qev::bench::Finish(reporter);
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return rc;
}
