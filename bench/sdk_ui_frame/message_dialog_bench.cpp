// Opening and closing the "remove member" message dialog: the window created, its layout built,
// every fixed text set, the type's texts formatted and the window placed, then destroyed; beside
// parsing window_tips_frame.xml alone with pugixml, the floor under any dialog of that layout.
#include <UIlib.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <pugixml.hpp>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/ui_msg_center.h>
#include <qevsdk/window_helpers.h>
#include <win32/user_test.h>

#include <cstdio>
#include <memory>
#include <string>

#include "qevframe/message_widget.h"

namespace {

class BenchMain : public IQevMainWindow {
 public:
  BenchMain() : members(std::make_shared<qevMemberListInfo>()) {
    MemberInfo m;
    m.Id = 2002;
    m.Name = "Member Two";
    m.Status = 1;
    members->AddOrUpdateUser(m);
  }
  HWND GetMainHwnd() override { return nullptr; }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return members; }
  HWND GetVideoViewHwnd() override { return nullptr; }
  HWND GetShareToolbarHwnd() override { return nullptr; }
  RECT GetVideoRegionRect() override { return {0, 0, 0, 0}; }
  qevNetWorkStatistics* GetNetWorkStatisticsWnd(bool) override { return nullptr; }
  std::shared_ptr<qevMemberListInfo> members;
};

std::string LayoutPath() {
  return DuiLib::ToUtf8(DuiLib::CPaintManagerUI::GetInstancePath()) + "skin/layout/window_tips_frame.xml";
}

void BM_MessageDialogOpenClose(benchmark::State& state) {
  BenchMain main;
  for (auto _ : state) {
    auto* w = new qevMeetingMessageWidget(2002, RECT{0, 0, 0, 0}, RemoveMember, &main);
    HWND h = w->Create(nullptr, L"remove_frame", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST | WS_EX_WINDOWEDGE);
    if (!h) {
      state.SkipWithError("the dialog was not created");
      delete w;
      break;
    }
    DestroyAndDeleteWindow(w);
    qev::win32::desktop::pumpPending();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ParseLayoutOnly(benchmark::State& state) {
  std::string path = LayoutPath();
  for (auto _ : state) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str())) {
      state.SkipWithError("layout not found");
      break;
    }
    benchmark::DoNotOptimize(doc.first_child());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MessageDialogOpenClose)->UseRealTime();
BENCHMARK(BM_ParseLayoutOnly)->UseRealTime();

class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      if (r.benchmark_name().rfind("BM_MessageDialog", 0) == 0) dialog_ = it->second;
      else parse_ = it->second;
    }
  }
  void Finalize() override {
    Reporter::Finalize();
    if (dialog_ > 0 && parse_ > 0)
      qev::bench::Ratio("type-5 dialog %.0f opened and closed/s, layout parse alone %.0f/s, dialog/parse %.3f\n", dialog_,
                  parse_, dialog_ / parse_);
  }

 private:
  double dialog_ = 0, parse_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath());
  CommonInfo::GetInstance()->SetLanguage("zh-CN");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
