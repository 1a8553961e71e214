// Round trips per second between two processes: named auto-reset events (SetEvent +
// WaitForSingleObject) beside a raw futex ping-pong on a shared word, in the same run and between
// the same two processes. Prints event / raw; the aim is at least 0.7.
#include <windows.h>

#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <linux/futex.h>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

enum Mode : std::uint32_t { kIdle = 0, kRaw = 1, kEvent = 2, kQuit = 3 };

// Shared with the partner process (anonymous shared memory made before the fork).
struct Control {
  std::atomic<std::uint32_t> mode{kIdle};
  std::atomic<std::uint32_t> ack{kIdle};   // the mode the partner is serving
  std::atomic<std::uint32_t> stop{0};
  std::atomic<std::uint32_t> turn{0};      // raw ping-pong: 1 = partner's turn, 0 = ours
};

Control* g_ctl = nullptr;
HANDLE g_ping = nullptr;
HANDLE g_pong = nullptr;

void futexWait(std::atomic<std::uint32_t>* w, std::uint32_t v) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(w), FUTEX_WAIT, v, nullptr, nullptr, 0);
}
void futexWake(std::atomic<std::uint32_t>* w) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(w), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void waitUntil(std::atomic<std::uint32_t>* w, std::uint32_t want) {
  for (std::uint32_t v = w->load(); v != want; v = w->load()) futexWait(w, v);
}

void setWord(std::atomic<std::uint32_t>* w, std::uint32_t v) {
  w->store(v);
  futexWake(w);
}

[[noreturn]] void partner() {
  HANDLE ping = OpenEventA(EVENT_ALL_ACCESS, FALSE, "bench_ping");
  HANDLE pong = OpenEventA(EVENT_ALL_ACCESS, FALSE, "bench_pong");
  if (!ping || !pong) _exit(2);
  for (;;) {
    std::uint32_t mode;
    while ((mode = g_ctl->mode.load()) == kIdle) futexWait(&g_ctl->mode, kIdle);
    if (mode == kQuit) break;
    setWord(&g_ctl->ack, mode);
    if (mode == kRaw) {
      for (;;) {
        waitUntil(&g_ctl->turn, 1);
        if (g_ctl->stop.load()) break;
        setWord(&g_ctl->turn, 0);
      }
    } else {
      for (;;) {
        WaitForSingleObject(ping, INFINITE);
        if (g_ctl->stop.load()) break;
        SetEvent(pong);
      }
    }
    waitUntil(&g_ctl->mode, kIdle);
    setWord(&g_ctl->ack, kIdle);
  }
  CloseHandle(ping);
  CloseHandle(pong);
  _exit(0);
}

void begin(Mode mode) {
  g_ctl->stop.store(0);
  g_ctl->turn.store(0);
  setWord(&g_ctl->mode, mode);
  waitUntil(&g_ctl->ack, mode);
}

void end(Mode mode) {
  g_ctl->stop.store(1);
  if (mode == kRaw) {
    setWord(&g_ctl->turn, 1);
  } else {
    SetEvent(g_ping);
  }
  setWord(&g_ctl->mode, kIdle);
  waitUntil(&g_ctl->ack, kIdle);
}

void BM_RawFutexPingPong(benchmark::State& state) {
  begin(kRaw);
  for (auto _ : state) {
    setWord(&g_ctl->turn, 1);
    waitUntil(&g_ctl->turn, 0);
  }
  end(kRaw);
  state.SetItemsProcessed(state.iterations());
}

void BM_EventPingPong(benchmark::State& state) {
  begin(kEvent);
  for (auto _ : state) {
    SetEvent(g_ping);
    WaitForSingleObject(g_pong, INFINITE);
  }
  end(kEvent);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RawFutexPingPong)->UseRealTime();
BENCHMARK(BM_EventPingPong)->UseRealTime();

// Console output plus the round trips per second of every repetition, for the ratio.
class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.real_accumulated_time > 0) {
        rates[r.run_name.function_name].push_back(static_cast<double>(r.iterations) /
                                                  r.real_accumulated_time);
      }
    }
  }
  // The best repetition: other work on the machine only ever slows a run down.
  double best(const std::string& name) {
    const auto& v = rates[name];
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  }
  std::map<std::string, std::vector<double>> rates;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string ns = "qevbench-" + std::to_string(getpid());
  setenv("QEV_WIN32_NAMESPACE", ns.c_str(), 1);
  void* mem = mmap(nullptr, sizeof(Control), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return 1;
  g_ctl = new (mem) Control;
  g_ping = CreateEventA(nullptr, FALSE, FALSE, "bench_ping");
  g_pong = CreateEventA(nullptr, FALSE, FALSE, "bench_pong");
  if (!g_ping || !g_pong) return 1;
  const pid_t child = fork();  // before any thread of the benchmark library exists
  if (child < 0) return 1;
  if (child == 0) partner();

  // Repetitions in random interleaving, so that a change of machine load hits both sides alike;
  // the ratio is taken between the best repetitions. Flags given on the command line come later and win.
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char repetitions[] = "--benchmark_repetitions=5";
  args.insert(args.begin() + 1, {interleave, repetitions});
  int count = static_cast<int>(args.size());
  qev::bench::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  setWord(&g_ctl->mode, kQuit);
  int status = 0;
  waitpid(child, &status, 0);
  CloseHandle(g_ping);
  CloseHandle(g_pong);
  benchmark::Shutdown();

  const double raw = reporter.best("BM_RawFutexPingPong");
  const double ev = reporter.best("BM_EventPingPong");
  if (raw > 0 && ev > 0) {
    qev::bench::Ratio("best round trips/s: event ping-pong %.0f, raw futex %.0f; ratio %.2f (aim >= 0.70)\n",
                ev, raw, ev / raw);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
