// The whiteboard windows' hot paths: a tool bar created and set up (layout, texts, menus, colours,
// placement) beside building its layout with the kit's builder alone; and a zoom slider round trip
// through the engine (notification, setZoomScale, the engine's report on its thread, the posted
// UpdateScale) beside the same setZoomScale and report on the simulated whiteboard directly.
#include <UIlib.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <orvortc/orvo_whiteboard.h>
#include <orvortc/rtc_sim.h>
#include <qevsdk/common_info.h>
#include <qevsdk/helpers.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/ui_msg_center.h>
#include <qevsdk/ui_task_dispatcher.h>
#include <qevsdk/window_helpers.h>
#include <win32/user_test.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "qevframe/kit_controls.h"
#include "qevtestbed/engine_room.h"
#include "qevtiles/whiteboard_tools.h"
#include "qevwhiteboard/scale_tool_wnd.h"
#include "qevwhiteboard/tools_wnd.h"
#include "qevwhiteboard/whiteboard_wnd.h"

namespace {

// Answers 132097 so that whiteboard clients make their tool windows.
class Main : public IQevMainWindow, public qevUICallBack {
 public:
  Main() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"BenchMain";
    ::RegisterClassExW(&wc);
    hwnd = ::CreateWindowExW(0, L"BenchMain", L"main", WS_POPUP | WS_VISIBLE, 100, 100, 1280, 720, nullptr, nullptr,
                             nullptr, nullptr);
    RegisterMsg(132097);
  }
  void OnMsg(int id, void* payload, intptr_t) override {
    if (id == 132097 && payload) *static_cast<IQevMainWindow**>(payload) = this;
  }
  HWND GetMainHwnd() override { return hwnd; }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return members; }
  HWND GetVideoViewHwnd() override { return hwnd; }
  HWND GetShareToolbarHwnd() override { return nullptr; }
  RECT GetVideoRegionRect() override { return {0, 0, 1280, 720}; }
  qevNetWorkStatistics* GetNetWorkStatisticsWnd(bool) override { return nullptr; }
  HWND hwnd = nullptr;
  std::shared_ptr<qevMemberListInfo> members = std::make_shared<qevMemberListInfo>();
};

struct View : RtcViewController {
  std::atomic<int> state{0};
  void onMeetingStateChanged(int s, int) override { state = s; }
};

Main* g_main = nullptr;
View g_view;

void BM_ToolBarCreate(benchmark::State& state) {
  for (auto _ : state) {
    auto* tools = new qevWhiteBoardToolsWnd(g_main->hwnd);
    tools->Create(g_main->hwnd, L"whiteboard_tools_wnd", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_WINDOWEDGE);
    benchmark::DoNotOptimize(tools->GetColors().size());
    DestroyAndDeleteWindow(tools);
  }
  state.SetItemsProcessed(state.iterations());
}

// The floor: the same layout built into a plain kit window that makes the same custom controls.
class BuilderHost : public DuiLib::WindowImplBase {
 public:
  DuiLib::CControlUI* CreateControl(LPCTSTR cls) override {
    const std::wstring c = cls;
    if (c == L"WidthSlider") return new CWidthSlider();
    if (c == L"qevColorButton") return new qevColorButton();
    if (c == L"MenuLayout") return new CMenuLayout();
    return nullptr;
  }

 protected:
  DuiLib::CDuiString GetSkinFolder() override { return L""; }
  DuiLib::CDuiString GetSkinFile() override { return L"<Window size=\"560,420\"><VerticalLayout/></Window>"; }
  LPCTSTR GetWindowClassName() const override { return L"WhiteboardBuilderBench"; }
  void OnFinalMessage(HWND) override {}
};

void BM_BuilderAlone(benchmark::State& state) {
  BuilderHost host;
  host.Create(g_main->hwnd, L"builder", WS_POPUP, 0);
  auto* holder = static_cast<DuiLib::CContainerUI*>(host.m_pm.GetRoot());
  holder->SetDelayedDestroy(false);
  for (auto _ : state) {
    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* root = builder.Create(L"./skin/layout/white_tools_wnd.xml", nullptr, &host, &host.m_pm);
    if (!root) {
      state.SkipWithError("layout not built");
      break;
    }
    // Attached to the window as the tool bar's layout is: the builder enters option groups in the
    // window's manager, and only controls that know their manager leave them when deleted.
    holder->Add(root);
    holder->RemoveAll();
  }
  state.SetItemsProcessed(state.iterations());
  ::DestroyWindow(host.GetHWND());
}

void Pump() { qev::win32::desktop::pumpPending(); }

template <typename F>
bool PumpUntil(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Pump();
  }
  return true;
}

// The board keeps its zoom between runs and reports only a change, so each step goes to the
// other of two factors, starting from the one the board holds now.
int NextPercent(int percent) { return percent == 150 ? 200 : 150; }

int BoardPercent() {
  auto* facade = OrvoMeetEngine::GetInstance()->GetWhiteboard();
  auto* board = facade ? facade->getRtcWhiteboard() : nullptr;
  return board ? static_cast<int>(std::lround(board->getZoomScale() * 100)) : 0;
}

void BM_ZoomRoundTrip(benchmark::State& state) {
  // The local member shares the whiteboard, so the client opens it and takes its reports.
  CommonInfo::GetInstance()->SetShareUserId(1001);
  CommonInfo::GetInstance()->SetShareState(2);
  auto* client = new qevWhiteBoardClientWnd(true);
  client->CreateNative(g_main->hwnd, L"whiteboard_client", WS_CHILD | WS_VISIBLE, RECT{0, 0, 1280, 720});
  if (!PumpUntil([&] { return client->GetScaleToolWnd() != nullptr; })) {
    state.SkipWithError("no zoom tool");
    DestroyAndDeleteWindow(client);
    return;
  }
  auto* zoom = client->GetScaleToolWnd();
  auto& pm = zoom->GetPaintManager();
  auto* slider = static_cast<DuiLib::CSliderUI*>(pm.FindControl(L"slider_scale"));
  auto* text = pm.FindControl(L"btn_scale_num");
  int value = BoardPercent();
  for (auto _ : state) {
    value = NextPercent(value);
    slider->SetValue(value);
    pm.SendNotify(slider, L"valuechanged");
    const std::wstring want = std::to_wstring(value) + L"%";
    if (!PumpUntil([&] { return std::wstring(text->GetText().GetData()) == want; })) {
      state.SkipWithError("no report");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  client->CloseWhiteboard();
  DestroyAndDeleteWindow(client);
  Pump();
}

struct Counter : orvortc::RtcWhiteboard::Callback {
  std::atomic<int> reports{0};
  void onZoomScaleChanged(float) override { ++reports; }
};

void BM_BoardAlone(benchmark::State& state) {
  // The local member's own board opened as its owner, as the client does.
  auto* facade = OrvoMeetEngine::GetInstance()->GetWhiteboard();
  facade->selectWhiteboard("1001");
  auto* board = facade->getRtcWhiteboard();
  Counter counter;
  board->setCallback(&counter);
  board->setRoleType(orvortc::kWhiteboardRoleOwner);
  if (board->open(reinterpret_cast<intptr_t>(g_main->hwnd)) != 0) {
    state.SkipWithError("the whiteboard did not open");
    board->setCallback(nullptr);
    return;
  }
  int value = BoardPercent();
  for (auto _ : state) {
    value = NextPercent(value);
    const int before = counter.reports;
    if (const int r = board->setZoomScale(static_cast<float>(value) / 100); r != 0) {
      state.SkipWithError(("setZoomScale failed: " + std::to_string(r)).c_str());
      break;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (counter.reports == before && std::chrono::steady_clock::now() < end) Pump();
    if (counter.reports == before) {
      state.SkipWithError("no report");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  board->close();
  board->setCallback(nullptr);
}

BENCHMARK(BM_ToolBarCreate)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuilderAlone)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZoomRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardAlone)->UseRealTime()->Unit(benchmark::kMicrosecond);

class RatioReporter : public qev::bench::Reporter {
 public:
  // Plain text: the figures end up in logs.
  RatioReporter() : Reporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second;
    }
  }
  void Finalize() override {
    Reporter::Finalize();
    const double tools = rates_["BM_ToolBarCreate/real_time"], build = rates_["BM_BuilderAlone/real_time"];
    if (tools > 0 && build > 0)
      qev::bench::Ratio("tool bar created and set up: %.0f/s, white_tools_wnd.xml built alone %.0f/s, tool bar/builder %.3f\n",
                  tools, build, tools / build);
    const double trip = rates_["BM_ZoomRoundTrip/real_time"], alone = rates_["BM_BoardAlone/real_time"];
    if (trip > 0 && alone > 0)
      qev::bench::Ratio("zoom slider round trips: %.0f/s, simulated whiteboard alone %.0f/s, round trip/whiteboard %.3f\n",
                  trip, alone, trip / alone);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  setenv("QEV_MODULE_DIR", QEV_SKIN_DIR, 1);
  DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CDuiString(std::filesystem::path(QEV_SKIN_DIR).wstring().c_str()));
  UiTaskDispatcher::Instance().Init();
  auto s = orvortc::sim::settings();
  s.joinDelayMs = 1;
  s.statsIntervalMs = 3600 * 1000;
  s.speakerIntervalMs = 3600 * 1000;
  orvortc::sim::configure(s);
  Main main;
  g_main = &main;
  auto* engine = OrvoMeetEngine::GetInstance();
  JoinMediaOptions self = CommonInfo::GetInstance()->GetSelfUserInfo();
  self.userId = 1001;
  CommonInfo::GetInstance()->SetSelfUserInfo(self);
  if (engine->init(&g_view, "app", "https://media.example") != 0 ||
      !engine->joinMeeting(MeetingJoinParam{"wb-bench", "token", 1001, "Me"}) ||
      !PumpUntil([] { return g_view.state == 2; })) {
    std::fprintf(stderr, "the simulated meeting did not start\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  engine->uninit();
  UiTaskDispatcher::Instance().ClearPending();
  return qev::bench::Finish(reporter);
}
