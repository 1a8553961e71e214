// Joins and status changes per second through the member panel (row built, filled and placed in
// order, maps kept) against the same keys kept sorted in a std::vector with std::lower_bound.
#include <UIlib.h>
#include <benchmark/benchmark.h>
#include <helpers/window.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/ui_msg_center.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "qevmembers/participate_list.h"

namespace {

constexpr uint64_t kSelf = 1001;

class BenchMain : public IQevMainWindow {
 public:
  BenchMain() : members_(std::make_shared<qevMemberListInfo>()) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"BenchMembersMain";
    ::RegisterClassExW(&wc);
    hwnd_ = ::CreateWindowExW(0, L"BenchMembersMain", L"main", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr,
                              nullptr, nullptr, nullptr);
  }
  ~BenchMain() { ::DestroyWindow(hwnd_); }
  HWND GetMainHwnd() override { return hwnd_; }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return members_; }
  HWND GetVideoViewHwnd() override { return hwnd_; }
  HWND GetShareToolbarHwnd() override { return nullptr; }
  RECT GetVideoRegionRect() override { return {0, 0, 1280, 800}; }
  qevNetWorkStatistics* GetNetWorkStatisticsWnd(bool) override { return nullptr; }

 private:
  HWND hwnd_ = nullptr;
  std::shared_ptr<qevMemberListInfo> members_;
};

class BenchHost : public qevMembersHost {
 public:
  explicit BenchHost(BenchMain* main) : main_(main) {}
  IQevMainWindow* GetMainWindow() override { return main_; }
  void onDoShowParticipateList() override {}
  void onDoShowChatWnd() override {}
  void UpdateMinTrackWidth(bool, int) override {}
  uint64_t GetSelfUserId() override { return kSelf; }
  void SelectVideo(uint64_t) override {}

 private:
  BenchMain* main_;
};

// The same members for both sides: join stamps with ties, then a new stamp (or absence) each.
struct Script {
  explicit Script(int n) {
    std::mt19937 rng(59);
    std::uniform_int_distribution<uint64_t> stamp(1, uint64_t(n) / 2 + 1);
    for (int i = 0; i < n; ++i) {
      MemberInfo m;
      m.Id = 5000 + uint64_t(i);
      m.Name = "Member " + std::to_string(m.Id);
      m.Status = 1;
      m.JoinTime = stamp(rng);
      m.AudioOpen = 1;
      joins.push_back(m);
      MemberInfo c = m;
      c.Status = i % 5 ? 1 : 0;
      c.JoinTime = stamp(rng);
      changes.push_back(c);
    }
  }
  std::vector<MemberInfo> joins, changes;
};

void BM_PanelJoinsAndStatusChanges(benchmark::State& state) {
  const Script script(int(state.range(0)));
  BenchMain main;
  auto* panel = new qevParticipateListWidget(std::make_shared<BenchHost>(&main), false, false);
  panel->CreateNative(main.GetMainHwnd(), L"members", WS_POPUP, WS_EX_TOOLWINDOW);
  for (auto _ : state) {
    for (const MemberInfo& m : script.joins) panel->OnUserJoined(m);
    for (const MemberInfo& m : script.changes) panel->OnUserStatusChanged(m);
    state.PauseTiming();
    if (panel->MemberItems().size() != script.joins.size()) state.SkipWithError("rows lost");
    for (const MemberInfo& m : script.joins) panel->OnUserRemoved(m.Id);
    state.ResumeTiming();
  }
  DestroyAndDeleteWindow(panel);
  state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}

// The limit: (key, id) pairs kept sorted, a change erasing the old pair and inserting the new one
// after its equals, as the panel places rows.
void BM_SortedVectorLowerBound(benchmark::State& state) {
  const Script script(int(state.range(0)));
  auto keyOf = [](const MemberInfo& m) {
    return m.Status == 1 ? m.JoinTime : qevParticipateListWidget::kAbsentKey;
  };
  for (auto _ : state) {
    std::vector<std::pair<uint64_t, uint64_t>> rows;
    std::map<uint64_t, uint64_t> keys;
    auto place = [&](uint64_t key, uint64_t id) {
      auto at = std::lower_bound(rows.begin(), rows.end(), std::make_pair(key + 1, uint64_t(0)));
      rows.insert(at, {key, id});
      keys[id] = key;
    };
    for (const MemberInfo& m : script.joins) place(keyOf(m), m.Id);
    for (const MemberInfo& m : script.changes) {
      const uint64_t old = keys[m.Id];
      auto it = std::lower_bound(rows.begin(), rows.end(), std::make_pair(old, uint64_t(0)));
      while (it != rows.end() && it->second != m.Id) ++it;
      if (it != rows.end()) rows.erase(it);
      place(keyOf(m), m.Id);
    }
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}

BENCHMARK(BM_PanelJoinsAndStatusChanges)->Arg(1000)->Arg(3000)->UseRealTime();
BENCHMARK(BM_SortedVectorLowerBound)->Arg(1000)->Arg(3000)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (auto it = r.counters.find("items_per_second"); it != r.counters.end()) rates_[r.benchmark_name()] = it->second;
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* n : {"1000", "3000"}) {
      const double panel = rates_[std::string("BM_PanelJoinsAndStatusChanges/") + n + "/real_time"];
      const double limit = rates_[std::string("BM_SortedVectorLowerBound/") + n + "/real_time"];
      if (panel > 0 && limit > 0)
        std::printf("%s members: joins and status changes through the panel %.0f/s, sorted vector %.0f/s, "
                    "panel/vector %.4f\n",
                    n, panel, limit, panel / limit);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath());
  CommonInfo::GetInstance()->SetLanguage("zh-CN");
  JoinMediaOptions self;
  self.userId = kSelf;
  CommonInfo::GetInstance()->SetSelfUserInfo(self);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
