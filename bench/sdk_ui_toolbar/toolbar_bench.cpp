// Microphone drop-downs per second (window made, 17 rows added and measured, placed, destroyed)
// against adding the same 17 list label elements with the kit alone, and microphone level reports
// per second through the toolbar against bare SetAttribute calls of the same icon strings.
#include <UIlib.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include "qev/bench/meeting.h"
#include <orvortc/rtc_sim.h>
#include <qevframe/base_wnd.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/ui_msg_center.h>
#include <qevsdk/ui_task_dispatcher.h>
#include <qevsdk/window_helpers.h>
#include <win32/user_test.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qevtoolbar/meeting_toolbar.h"
#include "qevtoolbar/more_menu.h"

namespace {

namespace sim = orvortc::sim;
constexpr char kRoom[] = "bench-toolbar";
constexpr uint64_t kSelf = 1001;
constexpr int kMicrophones = 16;

// The owner window as the toolbar and its menus see it.
class BenchOwner : public qev::bench::MainWindow, public qevToolbarHost {
 public:
  BenchOwner() : MainWindow(L"BenchToolbarMain", {0, 0, 1280, 746}) {}
  // qevToolbarHost
  IQevMainWindow* GetMainWindow() override { return this; }
  HWND GetHwnd() override { return GetMainHwnd(); }
  void GetClientRect(RECT& rc, bool client) override {
    ::GetWindowRect(GetMainHwnd(), &rc);
    if (client) rc = RECT{0, 0, rc.right - rc.left, rc.bottom - rc.top};
  }
  RECT GetSizeBox() override { return {0, 0, 0, 0}; }
  void ShowEndMeetingWidget(bool) override {}
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return MainWindow::GetMemberListInfo(); }
  HWND GetVideoViewHwnd() override { return MainWindow::GetVideoViewHwnd(); }
  bool IsHandRaised() override { return false; }
  int GetHandState() override { return 0; }
  void ClearHandState() override {}
  std::vector<MediaDeviceInfo> EnumAudioDevices() override { return CommonInfo::GetInstance()->GetAudioRecordDevices(); }
  std::vector<MediaDeviceInfo> EnumLounderDevices() override { return {}; }
  std::vector<MediaDeviceInfo> EnumVideoDevices() override { return {}; }
  bool StartSelfVideo() override { return true; }
  void StopSelfVideo() override {}
  void ShowAudioFaultFeedback() override {}
  void onDoShowParticipateList() override {}
  void onDoShowChatWnd() override {}
  void ShowPanelTab(int) override {}
  void ShowInvite(HWND, const RECT&, const std::wstring&) override {}
  bool doExchangeVideoMode(int) override { return true; }
};

// The engine joined to a simulated room with 16 microphones, which the foundation has listed.
struct Room {
  Room() {
    if (!meeting.joined()) return;
    std::vector<MediaDeviceInfo> l;
    CommonInfo::GetInstance()->EnumAudioRecordDevices(OrvoMeetEngine::GetInstance()->GetMeeting(), l);
    ready = CommonInfo::GetInstance()->GetAudioRecordDevices().size() == size_t(kMicrophones);
  }
  bool ready = false;
  std::shared_ptr<BenchOwner> owner = std::make_shared<BenchOwner>();
  // The simulator's own microphones out, ours in, before the engine starts.
  qev::bench::SimMeeting meeting{
      kRoom, kSelf, 0, [] {
        for (auto& d : sim::audioDevices(1)) sim::plugAudioDevice(1, d, false);
        for (int i = 0; i < kMicrophones; ++i)
          sim::plugAudioDevice(1, {"Microphone array " + std::to_string(i + 1), "mic-" + std::to_string(i)}, true);
      }};
};

// A window of the menu's own layout, for the kit-alone floor.
class ListWnd : public qevShadeTransWnd {
 public:
  DuiLib::CListUI* List() { return static_cast<DuiLib::CListUI*>(m_pm.FindControl(L"menu_list")); }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/more_menu_frame.xml"; }
};

void BM_MicrophoneDropDown(benchmark::State& state) {
  Room& room = qev::bench::Shared<Room>();
  if (!room.ready) return state.SkipWithError("no room");
  HWND anchor = room.owner->GetHwnd();
  int rows = 0;
  for (auto _ : state) {
    auto* menu = new qevMoreMenuWidget(false, 0, anchor, 200, 700, room.owner.get());
    menu->Create(anchor, L"toolbar menu", WS_POPUPWINDOW | WS_VISIBLE, WS_EX_WINDOWEDGE | WS_EX_TOPMOST);
    rows = menu->GetList() ? menu->GetList()->GetCount() : 0;
    DestroyAndDeleteWindow(menu);
  }
  if (rows != kMicrophones + 1) state.SkipWithError("unexpected row count");
  state.SetItemsProcessed(state.iterations());
}

void BM_SameRowsWithTheKitAlone(benchmark::State& state) {
  Room& room = qev::bench::Shared<Room>();
  if (!room.ready) return state.SkipWithError("no room");
  auto* w = new ListWnd;
  w->Create(nullptr, L"rows", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 240, 600);
  if (!w->List()) return state.SkipWithError("no list");
  std::vector<std::pair<std::wstring, std::wstring>> rows = {{L"default", L"Same as the system"}};
  for (auto& d : CommonInfo::GetInstance()->GetAudioRecordDevices())
    rows.push_back({std::wstring(d.id.begin(), d.id.end()), std::wstring(d.name.begin(), d.name.end())});
  for (auto _ : state) {
    for (auto& [key, text] : rows) {
      auto* item = new DuiLib::CListLabelElementUI;
      item->SetAttribute(L"name", key.c_str());
      item->SetAttribute(L"text", text.c_str());
      item->SetAttribute(L"height", L"32");
      item->SetAttribute(L"padding", L"0,0,0,0");
      item->SetAttribute(L"endellipsis", L"true");
      w->List()->Add(item);
    }
    w->List()->RemoveAll();
  }
  DestroyAndDeleteWindow(w);
  state.SetItemsProcessed(state.iterations());
}

const wchar_t* const kLevelIcons[] = {
    L"autopng='true' file='skin/images/btn_micopen_level2.png' dest='9,5,35,31'",
    L"autopng='true' file='skin/images/btn_micopen_level3.png' dest='9,5,35,31'",
    L"autopng='true' file='skin/images/btn_micopen_level6.png' dest='9,5,35,31'",
    L"autopng='true' file='skin/images/btn_micopen_level7.png' dest='9,5,35,31'"};
// Levels that land on the four icons above.
const int kLevels[] = {0, 5000, 15000, 32767};

void BM_MicLevelThroughTheToolbar(benchmark::State& state) {
  Room& room = qev::bench::Shared<Room>();
  if (!room.ready) return state.SkipWithError("no room");
  CommonInfo::GetInstance()->SetSelfMicOpen(true);
  auto* bar = new qevMeetingUIToolbar(room.owner, false, false, false, false, true, false);
  bar->CreateNative(room.owner->GetHwnd(), L"qevMeetingUIToolbar", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOPARENTNOTIFY);
  bar->SetMicMuted(false);
  if (bar->IsAudioMuted()) return state.SkipWithError("microphone muted");
  size_t i = 0;
  for (auto _ : state) bar->UpdateMicLevel(kLevels[i++ & 3]);
  DestroyAndDeleteWindow(bar);
  state.SetItemsProcessed(state.iterations());
}

void BM_BareIconAttribute(benchmark::State& state) {
  DuiLib::CButtonUI button;
  size_t i = 0;
  for (auto _ : state) button.SetAttribute(L"foreimage", kLevelIcons[i++ & 3]);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MicrophoneDropDown)->UseRealTime();
BENCHMARK(BM_SameRowsWithTheKitAlone)->UseRealTime();
BENCHMARK(BM_MicLevelThroughTheToolbar)->UseRealTime();
BENCHMARK(BM_BareIconAttribute)->UseRealTime();

class RatioReporter : public qev::bench::Reporter {
 protected:
  void Summary() override {
    PrintRates("BM_MicrophoneDropDown/real_time", "BM_SameRowsWithTheKitAlone/real_time",
               "microphone drop-downs (16 microphones)", "the same 17 rows with the kit alone", "menus/kit");
    PrintRates("BM_MicLevelThroughTheToolbar/real_time", "BM_BareIconAttribute/real_time",
               "microphone level reports through the toolbar", "bare icon attributes", "toolbar/bare");
  }
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  qev::bench::SetUpMeetingUi(kSelf);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  OrvoMeetEngine::GetInstance()->uninit();
  return rc;
}
