// Input commands through OrvoFenn into a private Xvfb display, beside the same pointer moves
// injected by XTest straight from this process (the limit: no channel, no host).
//
// Per iteration one pointer move is injected and waited for until the test window reports it:
// the time per iteration is the latency from putting the command to the event seen. The batch
// benchmarks put 64 moves back to back and wait for the last: commands per second.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// clang-format on
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include <memory>

#include "fenn_parent.h"
#include "x_display.h"

namespace {

using namespace std::chrono_literals;
using fenn::testing::FennParent;
using fenn::testing::TestWindow;
using fenn::testing::XvfbServer;

constexpr int kBatch = 64;

struct Rig {
  XvfbServer server;
  TestWindow window;
  Display* injector = nullptr;  // this process's own XTest connection
  std::unique_ptr<FennParent> parent;
  std::string error;
  int next = 0;

  bool setUp() {
    if (!server.start()) {
      error = server.why();
      return false;
    }
    if (!window.open(server.display(), 0, 0, 1024, 768)) {
      error = "no test window";
      return false;
    }
    injector = XOpenDisplay(server.display().c_str());
    FennParent::Options o;
    o.log = false;
    o.display = server.display();
    parent = std::make_unique<FennParent>(o);
    parent->spawn();
    if (!parent->initClient(static_cast<int32_t>(getpid())) ||
        !parent->waitEvent(fenn::ipc::kInputEvtOnInitConfirm, 10s)) {
      error = "no handshake";
      return false;
    }
    return true;
  }
  ~Rig() {
    if (parent) {
      parent->send(fenn::ipc::kInputCmdTerminate);
      static_cast<void>(parent->waitExit(10s));  // a host still running is killed by the parent's end
    }
    if (injector) XCloseDisplay(injector);
  }
  // A point that differs from the last one, so that each move makes a motion event.
  void point(int& x, int& y) {
    ++next;
    x = 10 + next % 900;
    y = 10 + (next / 900) % 700;
  }
  bool seen(int x, int y) {
    return window
        .waitEvent([x, y](const XEvent& e) { return e.type == MotionNotify && e.xmotion.x_root == x && e.xmotion.y_root == y; },
                   5s)
        .has_value();
  }
};

Rig& rig() {
  static Rig r;
  static bool ready = r.setUp();
  (void)ready;
  return r;
}

void BM_HostMoveLatency(benchmark::State& state) {
  Rig& r = rig();
  if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
  for (auto _ : state) {
    int x, y;
    r.point(x, y);
    r.parent->mouse(4, 0, static_cast<float>(x), static_cast<float>(y));
    if (!r.seen(x, y)) return state.SkipWithError("move not seen");
  }
}

void BM_DirectXTestMoveLatency(benchmark::State& state) {
  Rig& r = rig();
  if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
  for (auto _ : state) {
    int x, y;
    r.point(x, y);
    XTestFakeMotionEvent(r.injector, 0, x, y, CurrentTime);
    XSync(r.injector, False);
    if (!r.seen(x, y)) return state.SkipWithError("move not seen");
  }
}

void BM_HostMoveBatch(benchmark::State& state) {
  Rig& r = rig();
  if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
  for (auto _ : state) {
    int x = 0, y = 0;
    for (int i = 0; i < kBatch; ++i) {
      r.point(x, y);
      r.parent->mouse(4, 0, static_cast<float>(x), static_cast<float>(y));
    }
    if (!r.seen(x, y)) return state.SkipWithError("move not seen");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_DirectXTestMoveBatch(benchmark::State& state) {
  Rig& r = rig();
  if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
  for (auto _ : state) {
    int x = 0, y = 0;
    for (int i = 0; i < kBatch; ++i) {
      r.point(x, y);
      XTestFakeMotionEvent(r.injector, 0, x, y, CurrentTime);
      XSync(r.injector, False);
    }
    if (!r.seen(x, y)) return state.SkipWithError("move not seen");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_HostMoveLatency)->UseRealTime();
BENCHMARK(BM_DirectXTestMoveLatency)->UseRealTime();
BENCHMARK(BM_HostMoveBatch)->UseRealTime();
BENCHMARK(BM_DirectXTestMoveBatch)->UseRealTime();

// Collects the real time per iteration of each run to print the ratios at the end.
class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    Reporter::ReportRuns(runs);
  }
  void ratio(const char* what, const std::string& host, const std::string& direct) const {
    auto h = times_.find(host), d = times_.find(direct);
    if (h == times_.end() || d == times_.end() || d->second <= 0) {
      qev::bench::Ratio("%s: not measured\n", what);
      return;
    }
    qev::bench::Ratio("%s: host / direct XTest = %.2f\n", what, h->second / d->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ratio("put-to-event latency", "BM_HostMoveLatency/real_time", "BM_DirectXTestMoveLatency/real_time");
  reporter.ratio("time per command in a batch", "BM_HostMoveBatch/real_time", "BM_DirectXTestMoveBatch/real_time");
  return qev::bench::Finish(reporter);
}
