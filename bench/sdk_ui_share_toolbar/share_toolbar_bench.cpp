// Ticks per second of the sharer's toolbar (timer 10000 on a collapsed toolbar: the collapse check,
// the elapsed-time text, the state box fitted to it, then the relayout a paint would do) against
// setting the state label's text alone.
#include <UIlib.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <qevsdk/common_info.h>
#include <qevsdk/window_helpers.h>
#include <win32/clock.h>

#include <cstdio>
#include <map>
#include <string>

#include "qevshare/share_ui_toolbar.h"

namespace {

qevShareUIToolbar* MakeToolbar() {
  ShareSourceInfo source;
  source.handle = reinterpret_cast<intptr_t>(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  return CreateShareUIToolbar(nullptr, &source, 12);
}

void BM_ToolbarTick(benchmark::State& state) {
  qevShareUIToolbar* bar = MakeToolbar();
  if (!bar) return state.SkipWithError("no toolbar");
  HWND h = bar->GetHWND();
  qev::win32::clock::advanceMs(6000);  // idle: every tick collapses and fits the state box
  for (auto _ : state) {
    qev::win32::clock::advanceMs(1000);
    ::SendMessageW(h, WM_TIMER, qevShareUIToolbar::kTickTimer, 0);
    bar->GetPaintManager().UpdateLayout();
  }
  auto* row = bar->GetPaintManager().FindControl(L"hlayout_main");
  if (!row || row->IsVisible()) state.SkipWithError("not collapsed");
  DestroyAndDeleteWindow(bar);
  state.SetItemsProcessed(state.iterations());
}

void BM_LabelTextAlone(benchmark::State& state) {
  qevShareUIToolbar* bar = MakeToolbar();
  if (!bar) return state.SkipWithError("no toolbar");
  auto* label = bar->GetPaintManager().FindControl(L"lbl_share_state");
  if (!label) return state.SkipWithError("no label");
  const std::wstring texts[] = {L"00:12:34  正在共享屏幕", L"00:12:35  正在共享屏幕"};
  size_t i = 0;
  for (auto _ : state) label->SetText(texts[i++ & 1].c_str());
  DestroyAndDeleteWindow(bar);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ToolbarTick)->UseRealTime();
BENCHMARK(BM_LabelTextAlone)->UseRealTime();

class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (auto it = r.counters.find("items_per_second"); it != r.counters.end()) rates_[r.benchmark_name()] = it->second;
  }
  void Finalize() override {
    Reporter::Finalize();
    const double ticks = rates_["BM_ToolbarTick/real_time"], floor = rates_["BM_LabelTextAlone/real_time"];
    if (ticks > 0 && floor > 0)
      qev::bench::Ratio("sharer's toolbar ticks %.0f/s, label text alone %.0f/s, tick/label %.4f\n", ticks, floor,
                  ticks / floor);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath());
  qev::win32::clock::useManual();
  auto ci = CommonInfo::GetInstance();
  ci->SetLanguage("zh-CN");
  ci->ModifyMeetingInfo([](JoinMeetingInfo& m) { m.joinTick = ::GetTickCount64(); });
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
