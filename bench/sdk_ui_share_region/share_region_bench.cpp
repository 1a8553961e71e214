// Shared-region updates per second through the sharer's toolbar (132141 sent at once: the border
// grown round the region, moved, clipped to its monitor, kept shown) against bare SetWindowPos
// calls that move the same border window as far (the floor).
#include <UIlib.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <qevsdk/common_info.h>
#include <qevsdk/ui_msg_center.h>
#include <qevsdk/window_helpers.h>
#include <win32/clock.h>

#include <cstdio>
#include <map>
#include <string>

#include "qevshare/share_highlight_border.h"
#include "qevshare/share_ui_toolbar.h"

namespace {

qevShareUIToolbar* MakeToolbar() {
  ShareSourceInfo source;
  source.handle = reinterpret_cast<intptr_t>(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  source.kind = 0;
  return CreateShareUIToolbar(nullptr, &source, 2);
}

// Regions that alternate, so every update moves the border.
RECT RegionAt(size_t i) {
  const int d = int(i & 1) * 8;
  return RECT{100 + d, 80 + d, 900 + d, 600 + d};
}

void BM_RegionUpdate(benchmark::State& state) {
  qevShareUIToolbar* bar = MakeToolbar();
  if (!bar || !bar->GetHighlightBorder()) return state.SkipWithError("no toolbar");
  size_t i = 0;
  for (auto _ : state) {
    RECT r = RegionAt(i++);
    qevUIMsgCenter::GetInstance().SendMsg(132141, &r, 0, true, 0);
  }
  if (!::IsWindowVisible(bar->GetHighlightBorder()->GetHWND())) state.SkipWithError("border not shown");
  DestroyAndDeleteWindow(bar);
  state.SetItemsProcessed(state.iterations());
}

void BM_SetWindowPosAlone(benchmark::State& state) {
  qevShareUIToolbar* bar = MakeToolbar();
  if (!bar || !bar->GetHighlightBorder()) return state.SkipWithError("no toolbar");
  HWND border = bar->GetHighlightBorder()->GetHWND();
  ::ShowWindow(border, SW_SHOWNOACTIVATE);
  size_t i = 0;
  for (auto _ : state) {
    RECT r = RegionAt(i++);
    ::SetWindowPos(border, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
  }
  DestroyAndDeleteWindow(bar);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RegionUpdate)->UseRealTime();
BENCHMARK(BM_SetWindowPosAlone)->UseRealTime();

class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (auto it = r.counters.find("items_per_second"); it != r.counters.end()) rates_[r.benchmark_name()] = it->second;
  }
  void Finalize() override {
    Reporter::Finalize();
    const double updates = rates_["BM_RegionUpdate/real_time"], floor = rates_["BM_SetWindowPosAlone/real_time"];
    if (updates > 0 && floor > 0)
      qev::bench::Ratio("region updates %.0f/s, bare SetWindowPos %.0f/s, update/SetWindowPos %.4f\n", updates, floor,
                  updates / floor);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath());
  qev::win32::clock::useManual();
  CommonInfo::GetInstance()->SetLanguage("zh-CN");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
