// The application's log and log packing beside named peers in the same run:
// - records per second through the application's log (plog's line layout, rolling file, CR LF)
//   beside spdlog's own rotating file sink writing lines of the same layout;
// - ZipWholeFolder of a log folder beside `zip -r -q` of the same folder.
// Prints both rates and their ratio.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <spawn.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "helpers/log.h"
#include "helpers/zip.h"
#include "qev/testsupport/temp_folder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

qev::testsupport::TempFolder TempDir(const char* name) { return qev::testsupport::TempFolder(std::string("qev_bench_") + name + "_"); }

const std::string kText = "join meeting cid=1234567 user=42 state=connected bitrate=1200kbps";

void BM_AppLog(benchmark::State& state) {
  const auto dir = TempDir("applog");
  qevlog::InitFile((dir / "meeting.log").string(), qevlog::info, 6000000, 2, true, true);
  for (auto _ : state)
    for (int64_t i = 0; i < state.range(0); ++i) LOGI << kText << i;
  qevlog::Shutdown();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppLog)->Arg(1000)->Arg(100000)->UseRealTime();

void BM_SpdlogRotating(benchmark::State& state) {
  const auto dir = TempDir("spdlog");
  auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((dir / "peer.log").string(), 6000000, 2);
  spdlog::logger logger("peer", sink);
  logger.set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%Y-%m-%d %H:%M:%S.%e %-5l [%t] [%!@%#] %v", spdlog::pattern_time_type::local, std::string("\r\n")));
  logger.flush_on(spdlog::level::warn);
  for (auto _ : state)
    for (int64_t i = 0; i < state.range(0); ++i)
      logger.log(spdlog::source_loc{__FILE__, __LINE__, "BM_SpdlogRotating"}, spdlog::level::info, "{}{}", kText, i);
  logger.flush();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SpdlogRotating)->Arg(1000)->Arg(100000)->UseRealTime();

// Fills `work` as a log folder of range(0) MB: a few sub-folders of 4 MB log files.
void MakeLogFolder(const fs::path& work, int64_t megabytes) {
  std::string line;
  for (int i = 0; i < 60; ++i) line += static_cast<char>('a' + (i * 7) % 26);
  std::string chunk;
  for (int i = 0; chunk.size() < (1u << 20); ++i) chunk += "2024-05-01 08:09:10.250 INFO  [4711] [client::Run@" + std::to_string(i) + "] " + line + "\r\n";
  for (int64_t mb = 0; mb < megabytes; ++mb) {
    fs::path file = work / "log" / ("part" + std::to_string(mb / 16)) / ("meeting_" + std::to_string(mb / 4) + ".log");
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::app) << chunk;
  }
}

void BM_ZipWholeFolder(benchmark::State& state) {
  const auto folder = TempDir("zip");
  const fs::path& work = folder.path();
  MakeLogFolder(work, state.range(0));
  for (auto _ : state)
    if (!ZipWholeFolder(work.string(), "log", "out.zip")) state.SkipWithError("packing failed");
  state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
}
BENCHMARK(BM_ZipWholeFolder)->Arg(4)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipCommand(benchmark::State& state) {
  const auto folder = TempDir("zip");
  const fs::path& work = folder.path();
  MakeLogFolder(work, state.range(0));
  for (auto _ : state) {
    fs::remove(work / "out.zip");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    const char* argv[] = {"zip", "-r", "-q", "out.zip", "log", nullptr};
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, "zip", &actions, nullptr, const_cast<char**>(argv), environ) == 0) ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) state.SkipWithError("zip failed");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
}
BENCHMARK(BM_ZipCommand)->Arg(4)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Ratio printed by a reporter that remembers the rates of each pair.
class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs) {
      std::string name = r.benchmark_name();
      std::string arg = name.substr(name.find('/') + 1);
      arg = arg.substr(0, arg.find('/'));
      std::string base = name.substr(0, name.find('/'));
      const char* counter = base.rfind("BM_Zip", 0) == 0 ? "bytes_per_second" : "items_per_second";
      auto it = r.counters.find(counter);
      if (it != r.counters.end()) rates_[base][arg] = it->second;
    }
  }
  void Finalize() override {
    Reporter::Finalize();
    Print("records", "BM_AppLog", "BM_SpdlogRotating", "application log", "spdlog rotating sink", 1.0);
    Print("MB", "BM_ZipWholeFolder", "BM_ZipCommand", "ZipWholeFolder", "zip -r -q", 1048576.0);
  }

 private:
  void Print(const char* what, const std::string& ours, const std::string& peer, const char* ourName,
             const char* peerName, double scale) {
    for (auto& [arg, rate] : rates_[ours])
      if (rates_[peer].count(arg))
        qev::bench::Ratio("%s=%s %s %.1f/s, %s %.1f/s, ratio %.2f\n", what, arg.c_str(), ourName, rate / scale, peerName,
                    rates_[peer][arg] / scale, rate / rates_[peer][arg]);
  }
  std::map<std::string, std::map<std::string, double>> rates_;
};

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
