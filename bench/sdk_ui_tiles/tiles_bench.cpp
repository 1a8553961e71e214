// Member rows per second (built from the row layout and filled) against the kit's builder alone on
// the same layout, and active-speaker changes per second through the compact window and both
// tabbed frames against the engine-wrapper calls they make.
#include <UIlib.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include "qev/bench/meeting.h"
#include <orvortc/orvo_meet.h>
#include <orvortc/rtc_sim.h>
#include <qevframe/base_wnd.h>
#include <qevframe/view_frame.h>
#include <qevgallery/gallery_blocks.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/sdk_hooks.h>
#include <qevsdk/ui_msg_center.h>
#include <qevsdk/ui_task_dispatcher.h>
#include <qevsdk/window_helpers.h>
#include <win32/user_test.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qevtiles/member_row.h"
#include "qevtiles/min_video_frame.h"
#include "qevtiles/tab_video_frame.h"
#include "qevtiles/tile_controls.h"

namespace {

constexpr char kRoom[] = "bench-tiles";
constexpr uint64_t kSelf = 1001, kA = 2001, kB = 2002;
constexpr int kMembers = 25;
constexpr int kListRows = 1000;

// The main meeting window with the local user and 24 other members.
class BenchMain : public qev::bench::MainWindow {
 public:
  BenchMain() : MainWindow(L"BenchTilesMain", {0, 64, 1280, 800}) {
    AddMember(kSelf);
    for (uint64_t id = 2001; id < 2001 + kMembers - 1; ++id) AddMember(id);
  }
};

class BenchHost : public qevTilesHost {
 public:
  explicit BenchHost(BenchMain* main) : main_(main) {}
  IQevMainWindow* GetMainWindow() override { return main_; }
  HWND GetMainHwnd() override { return main_->GetMainHwnd(); }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return main_->GetMemberListInfo(); }
  RECT GetVideoRegionRect() override { return {0, 64, 1280, 800}; }
  RECT GetVideoFrameClientRect() override { return {0, 0, 1280, 736}; }
  HWND GetVideoViewHwnd() override { return main_->GetMainHwnd(); }
  bool IsMaximized() override { return true; }
  void onDoShowhandupList() override {}

 private:
  BenchMain* main_;
};

// The meeting with two cameras (A and B) that the speaker changes between.
struct Room {
  BenchMain main;
  std::shared_ptr<BenchHost> host = std::make_shared<BenchHost>(&main);
  qev::bench::TwoCameraMeeting meeting{kRoom, kSelf, kA, kB};
};

// A member list window whose rows come from the row layout.
class RowsWnd : public qevShadeTransWnd {
 public:
  DuiLib::CListUI* List() { return static_cast<DuiLib::CListUI*>(m_pm.FindControl(L"list")); }
  DuiLib::CPaintManagerUI& Pm() { return m_pm; }
  DuiLib::CControlUI* CreateControl(LPCTSTR cls) override {
    if (auto* c = CreateTilesControl(cls)) return c;
    return qevShadeTransWnd::CreateControl(cls);
  }

 protected:
  DuiLib::CDuiString GetSkinFile() override {
    return LR"(<Window size="360,600"><VerticalLayout><List name="list"/></VerticalLayout></Window>)";
  }
};

void BM_MemberRowsBuiltAndFilled(benchmark::State& state) {
  auto* w = new RowsWnd;
  w->Create(nullptr, L"rows", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 360, 600);
  int n = 0;
  for (auto _ : state) {
    if (n == kListRows) {
      w->List()->RemoveAll();
      n = 0;
    }
    DuiLib::CDialogBuilder builder;
    auto* row = static_cast<CPUserItemEx*>(builder.Create(L"skin/layout/member_row.xml", nullptr, w, &w->Pm()));
    if (!row) return state.SkipWithError("no row layout");
    w->List()->Add(row);
    row->BuildItem();
    const int64_t id = 5000 + n;
    row->SetSpeaker(false);
    row->SetUserInfo(id, "Member " + std::to_string(id), 0, 4, double(id), n % 7 ? 1 : 0, false);
    row->SetSortKey(id);
    row->SetAudioMuted(n % 3 == 0);
    row->SetVideoMuted(n % 2 == 0);
    row->SetTerminalType(n % 11 ? "pc" : "rooms");
    row->SetTerminalModel("2.0");
    ++n;
  }
  DestroyAndDeleteWindow(w);
  state.SetItemsProcessed(state.iterations());
}

void BM_RowLayoutBuilderAlone(benchmark::State& state) {
  auto* w = new RowsWnd;
  w->Create(nullptr, L"rows", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 360, 600);
  int n = 0;
  for (auto _ : state) {
    if (n == kListRows) {
      w->List()->RemoveAll();
      n = 0;
    }
    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* row = builder.Create(L"skin/layout/member_row.xml", nullptr, w, &w->Pm());
    if (!row) return state.SkipWithError("no row layout");
    w->List()->Add(row);
    ++n;
  }
  DestroyAndDeleteWindow(w);
  state.SetItemsProcessed(state.iterations());
}

void BM_ActiveSpeakerThroughTheTileWindows(benchmark::State& state) {
  Room& room = qev::bench::Shared<Room>();
  if (!room.meeting.ready()) return state.SkipWithError("no room");
  auto* mini = new qevMinVideoFrame(room.host);
  mini->CreateNative(::GetDesktopWindow(), L"qevMinVideoFrame", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  ::ShowWindow(mini->GetHWND(), SW_SHOWNOACTIVATE);
  mini->SetStyle(0);
  auto* pip = new qevTabVideoFrame(room.host);
  pip->SetPipMode(true);
  pip->CreateNative(room.main.GetMainHwnd(), L"qevMinVideoFrame", WS_POPUP, WS_EX_TOOLWINDOW);
  auto* sharing = new qevTabVideoFrame(room.host);
  sharing->CreateNative(::GetDesktopWindow(), L"qevMinVideoFrame", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  for (auto* f : {pip, sharing}) {
    f->ShowTabFrame(false);
    f->SetStyle(1, true);
  }
  // The pip instance shows the local user while nobody shares; the sharing one follows the speaker.
  bool b = false;
  for (auto _ : state) {
    uint64_t speaker = b ? kB : kA;
    b = !b;
    qevUIMsgCenter::GetInstance().SendMsg(132136, &speaker, 0, true, 0);
  }
  if (mini->GetSpeakerUserId() == 0 || sharing->GetSpeakerUserId() == 0) state.SkipWithError("speaker not taken");
  for (auto* f : {pip, sharing}) DestroyAndDeleteWindow(f);
  DestroyAndDeleteWindow(mini);
  state.SetItemsProcessed(state.iterations());
}

// What a change costs the engine wrapper at least: the compact window and the sharing list each
// unsubscribe the previous speaker and subscribe the new one.
void BM_EngineCallsOfASpeakerChange(benchmark::State& state) {
  Room& room = qev::bench::Shared<Room>();
  if (!room.meeting.ready()) return state.SkipWithError("no room");
  std::vector<qev::bench::RenderTarget> targets;
  for (int profile : {4, 1})
    targets.push_back({::CreateWindowExW(0, L"BenchTilesMain", L"render", WS_CHILD, 0, 0, 240, 136,
                                         room.main.GetMainHwnd(), nullptr, nullptr, nullptr),
                       profile});
  qev::bench::RebindThroughTheEngine(state, kA, kB, targets);
  for (const auto& t : targets) ::DestroyWindow(t.window);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MemberRowsBuiltAndFilled)->UseRealTime();
BENCHMARK(BM_RowLayoutBuilderAlone)->UseRealTime();
BENCHMARK(BM_ActiveSpeakerThroughTheTileWindows)->UseRealTime();
BENCHMARK(BM_EngineCallsOfASpeakerChange)->UseRealTime();

class RatioReporter : public qev::bench::Reporter {
 protected:
  void Summary() override {
    PrintRates("BM_MemberRowsBuiltAndFilled/real_time", "BM_RowLayoutBuilderAlone/real_time",
               "member rows built and filled", "row layout built alone", "rows/builder");
    PrintRates("BM_ActiveSpeakerThroughTheTileWindows/real_time", "BM_EngineCallsOfASpeakerChange/real_time",
               "speaker changes through the compact window and both tabbed frames", "their engine calls alone",
               "windows/engine");
  }
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  qev::bench::SetUpMeetingUi(kSelf);
  CommonInfo::GetInstance()->SetUserProfileList({});
  auto hooks = qev::sdk::GetHooks();
  hooks.onlineCount = [] { return kMembers; };
  qev::sdk::SetHooks(hooks);
  RegisterGalleryBlocks();
  RegisterTileControls();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  OrvoMeetEngine::GetInstance()->uninit();
  return rc;
}
