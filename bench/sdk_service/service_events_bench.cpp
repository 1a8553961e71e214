// Member media-state events (entry 38, four texts) on a session's thread, two ways in one run:
//   Table  the simulated library calls the wrapper's table function, which hands the four texts to
//          a receiver that copies them into strings and counts;
//   Plain  the same session thread calls a plain function that makes the same four copies (the
//          limit: no library queue, no table, no receiver call).
// Both start from a gate event, so queueing the events is not timed. Each runs with the SDK log
// writing to a file and with the log off. Prints events per second and Table/Plain.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "qevsdk/qev_websocket_wraper.h"
#include "qevsdk/sdk_log.h"
#include "qevtestbed/recording_callback.h"
#include "sessionkit/sk_sim.h"

namespace {

struct Copies {
  std::string a, b, c, d;
};

// The limit: four copies, nothing else.
__attribute__((noinline)) void PlainCopies(Copies& out, const char* a, const char* b, const char* c, const char* d) {
  out.a = a;
  out.b = b;
  out.c = c;
  out.d = d;
  benchmark::DoNotOptimize(out);
}

class CountingReceiver : public servicetest::RecordingCallBack {
 public:
  std::atomic<int64_t> count{0};
  std::atomic<bool> open{false};
  std::atomic<bool> plainDone{false};
  int plainEvents = 0;
  double plainSeconds = 0;
  Copies copies;

  void OnMemberMediaStateChanged(const char* a, const char* b, const char* c, const char* d) override {
    copies.a = a;
    copies.b = b;
    copies.c = c;
    copies.d = d;
    benchmark::DoNotOptimize(copies);
    count.fetch_add(1, std::memory_order_release);
  }
  // The gate: holds the session thread until the events are queued; in plain mode it runs the loop.
  void OnMeetingTitleChanged(const char* mode) override {
    while (!open.load(std::memory_order_acquire)) std::this_thread::yield();
    if (std::string(mode) != "plain") return;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < plainEvents; ++i) PlainCopies(copies, "123456789", "Member Name", "microphone", "close");
    plainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    plainDone = true;
  }
};

void SetLog(bool on) {
  if (on) {
    qevlog::Init((std::filesystem::temp_directory_path() / "qev_bench_service_log").string(), "bench", qevlog::info);
  } else {
    qevlog::Shutdown();
    qevlog::SetMaxSeverity(qevlog::none);
  }
}

struct Session {
  CountingReceiver receiver;
  qevWebsocketWraper wraper;
  mc_handle handle = 0;
  Session() {
    sessionkit::sim::reset();
    wraper.RegisterCallBack(&receiver);
    wraper.Init(true, false);
    sessionkit::sim::setNextResult("mc_connect", 0);
    wraper.Connect2WSS("bench-room", "1", "wss://signal.test/ws", "t");
    for (const auto& c : sessionkit::sim::calls())
      if (c.fn == "mc_connect") handle = c.handle;
  }
  ~Session() { sessionkit::sim::reset(); }
};

void BM_Table(benchmark::State& state) {
  const bool log = state.range(0) != 0;
  const int events = static_cast<int>(state.range(1));
  SetLog(log);
  Session s;
  for (auto _ : state) {
    s.receiver.open = false;
    const int64_t target = s.receiver.count.load() + events;
    sessionkit::sim::inject(s.handle, 10, {std::string("table")});
    for (int i = 0; i < events; ++i)
      sessionkit::sim::inject(s.handle, 38, {std::string("123456789"), std::string("Member Name"),
                                              std::string("microphone"), std::string("close")});
    const auto start = std::chrono::steady_clock::now();
    s.receiver.open = true;
    while (s.receiver.count.load(std::memory_order_acquire) < target) std::this_thread::yield();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * events);
  SetLog(false);
}

void BM_Plain(benchmark::State& state) {
  const bool log = state.range(0) != 0;
  const int events = static_cast<int>(state.range(1));
  SetLog(log);
  Session s;
  s.receiver.plainEvents = events;
  for (auto _ : state) {
    s.receiver.open = false;
    s.receiver.plainDone = false;
    sessionkit::sim::inject(s.handle, 10, {std::string("plain")});
    s.receiver.open = true;
    while (!s.receiver.plainDone.load()) std::this_thread::yield();
    state.SetIterationTime(s.receiver.plainSeconds);
  }
  state.SetItemsProcessed(state.iterations() * events);
  SetLog(false);
}

BENCHMARK(BM_Table)->ArgNames({"log", "events"})->ArgsProduct({{0, 1}, {2000, 20000}})->UseManualTime();
BENCHMARK(BM_Plain)->ArgNames({"log", "events"})->ArgsProduct({{0, 1}, {2000, 20000}})->UseManualTime();

// Remembers the rates and prints Table/Plain at the end.
class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto rate = r.counters.find("items_per_second");
      if (rate == r.counters.end()) continue;
      const std::string name = r.benchmark_name();
      const std::string kind = name.substr(3, name.find('/') - 3);
      const std::string args = name.substr(name.find('/') + 1, name.find("/manual") - name.find('/') - 1);
      results_[args][kind] = rate->second;
    }
  }
  void Finalize() override {
    Reporter::Finalize();
    for (auto& [args, m] : results_) {
      if (!m.count("Table") || !m.count("Plain")) continue;
      qev::bench::Ratio("%s: table %.0f events/s, plain copies %.0f/s, table/plain %.3f\n", args.c_str(), m["Table"], m["Plain"],
                  m["Table"] / m["Plain"]);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> results_;
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
