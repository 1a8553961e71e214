// The local user's share through the main window: permission, the one-time leak warning, making
// room on one or two monitors, the engine's and the service's answers, view modes and the
// annotation settings.
#include "qevtestbed/main_testbed.h"

#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/sdk_hooks.h>

#include "qevframe/message_widget.h"

using namespace maintest;

namespace {

class SharingTest : public MainWidgetTest {
 protected:
  void SetUp() override {
    MainWidgetTest::SetUp();
    AntiFraudConfig::GetInstance().SetPath((dir_ / "config_anti_fraud.ini").string());
    SetSelf(1);
    RegisterDoubles();
    SetOnline(2);
    Make();
    main->OnMemeberLists({Member(1, "Me"), Member(2, "Grace")});
    main->OnMemeberListsReady();
    Pump();
    g_calls.clear();
  }
  void TearDown() override {
    qev::sdk::SetHooks({});
    if (auto* ms = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService())
      ms->SetSharePermission(Halvora::kShareAll);
    CommonInfo::GetInstance()->SetDualDisplay(false);
    CommonInfo::GetInstance()->SetViewFlag(false);
    CommonInfo::GetInstance()->SetHasScreenCode(false);
    MainWidgetTest::TearDown();
  }
  static void SetOnline(int n) {
    qev::sdk::Hooks hooks;
    hooks.onlineCount = [n] { return n; };
    qev::sdk::SetHooks(hooks);
  }
  static std::vector<std::wstring> Toasts() {
    std::vector<std::wstring> out;
    for (auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts()) out.push_back(t.text);
    return out;
  }
  PanelDouble* Docked() { return static_cast<PanelDouble*>(main->GetParticipateList()); }
  PanelDouble* Floating() { return static_cast<PanelDouble*>(main->GetSecondParticipateList()); }
  // Two 1920x1080 monitors side by side; returns the handle of the one at x.
  static HMONITOR TwoMonitors(int x) {
    auto m = desktop::defaultMonitors();
    auto second = m[0];
    second.primary = false;
    second.rcMonitor = {1920, 0, 3840, 1080};
    second.rcWork = {1920, 0, 3840, 1040};
    second.device = L"\\\\.\\DISPLAY2";
    m.push_back(second);
    desktop::setMonitors(m);
    Pump();
    return MonitorFromPoint({x, 10}, MONITOR_DEFAULTTONEAREST);
  }
  static bool Has(const std::string& call) {
    return std::find(g_calls.begin(), g_calls.end(), call) != g_calls.end();
  }
};

TEST_F(SharingTest, PermissionByRoleServiceSettingAndAnotherSharer) {
  struct Case {
    const char* name;
    bool host;
    Halvora::SharePermission permission;
    uint64_t sharer;
    bool result, allowed;
    std::wstring toast;
  };
  const Case cases[] = {
      {"member, everybody may share", false, Halvora::kShareAll, 0, true, true, L""},
      {"member, host only", false, Halvora::kShareHostOnly, 0, false, false, L"T30009"},
      {"member, unknown value 0", false, Halvora::SharePermission(0), 0, false, false, L"T30009"},
      {"host never asks the setting", true, Halvora::kShareHostOnly, 0, true, true, L""},
      {"host while another member shares", true, Halvora::kShareAll, 2, false, true, L"GraceT30010"},
      {"member while another member shares", false, Halvora::kShareAll, 2, false, true, L"GraceT30010"},
  };
  auto* ms = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService();
  ASSERT_NE(ms, nullptr);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    qevNotifyMessageManager::GetInstance()->SetOwner(nullptr);
    qevNotifyMessageManager::GetInstance()->SetOwner(main->GetHWND());
    CommonInfo::GetInstance()->SetHostId(c.host ? 1 : 2);
    CommonInfo::GetInstance()->SetShareUserId(c.sharer);
    CommonInfo::GetInstance()->SetShareState(c.sharer ? 0 : 4);
    ms->SetSharePermission(c.permission);
    bool allowed = !c.allowed;
    EXPECT_EQ(main->CheckSharePermission(allowed), c.result);
    EXPECT_EQ(allowed, c.allowed);
    auto toasts = Toasts();
    if (c.toast.empty()) EXPECT_TRUE(toasts.empty());
    else EXPECT_EQ(toasts, std::vector<std::wstring>{c.toast});
  }
}

TEST_F(SharingTest, LeakWarningOncePerInstallationWithItsKeyInTheFile) {
  EXPECT_TRUE(main->IsFirstShareInfoLeakWarning());
  std::string written = AntiFraudConfig::GetInstance().GetString("LastShareInfoLeakWarning");
  EXPECT_FALSE(written.empty());
  EXPECT_NE(written.find_first_not_of("0123456789"), 0u);
  std::ifstream file(dir_ / "config_anti_fraud.ini");
  std::string all((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(all.find("LastShareInfoLeakWarning"), std::string::npos);
  EXPECT_FALSE(main->IsFirstShareInfoLeakWarning());

  main->FirstTimeStartShare();
  auto* warning = main->GetShareLeakWarning();
  ASSERT_NE(warning, nullptr);
  EXPECT_TRUE(::IsWindowVisible(warning->GetHWND()));
  EXPECT_EQ(::GetWindowLongW(warning->GetHWND(), GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
  HWND first = warning->GetHWND();
  main->FirstTimeStartShare();  // a second warning replaces the first
  EXPECT_FALSE(::IsWindow(first));
}

TEST_F(SharingTest, OneMonitorHidesTheWindowAndFloatsThePanelAndTheSharingList) {
  CommonInfo::GetInstance()->SetShareUserId(1);  // the service's confirmation came
  CommonInfo::GetInstance()->SetShareState(0);
  ::ShowWindow(main->GetHWND(), SW_SHOW);
  Docked()->open = true;
  Docked()->both = true;
  Docked()->page = 1;
  main->DoSelfStartShare(ShareSourceInfo{});
  EXPECT_EQ(Toasts(), std::vector<std::wstring>{L"T30024"});
  EXPECT_FALSE(::IsWindowVisible(main->GetHWND()));
  // Both pages out: the other page first, then the current one.
  auto pos0 = std::find(g_calls.begin(), g_calls.end(), "panel switch page 0");
  auto pos1 = std::find(g_calls.begin(), g_calls.end(), "panel switch page 1");
  ASSERT_NE(pos0, g_calls.end());
  ASSERT_NE(pos1, g_calls.end());
  EXPECT_LT(pos0, pos1);
  EXPECT_TRUE(Has("video pause 0"));
  EXPECT_TRUE(Has("toolbar hide"));
  auto* list = static_cast<PipDouble*>(main->GetSharingLstVideo());
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->shown);
  EXPECT_EQ(list->style, 1);
}

TEST_F(SharingTest, DualDisplayMovesTheWindowOnlyForAScreenWithTheCursorOnTheSharedMonitor) {
  struct Case {
    const char* name;
    int kind;
    POINT cursor;
    bool panelOpen, moved, reopened, sent;
  };
  const Case cases[] = {
      {"screen, cursor on the shared monitor", 0, {100, 100}, false, true, false, true},
      {"screen, cursor on the other monitor", 0, {2500, 100}, true, false, true, true},
      {"whiteboard", 3, {2500, 100}, true, false, true, true},
      {"a window", 2, {2500, 100}, true, false, false, false},
  };
  UiConfigText("[ui]\nMainDefaultWidth=1200\nMainDefaultHeight=800\n");
  UiConfig::GetInstance().Load();
  CommonInfo::GetInstance()->SetDualDisplay(true);
  HMONITOR shared = TwoMonitors(100);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::MoveWindow(main->GetHWND(), 100, 100, 1000, 700, FALSE);
    Docked()->open = c.panelOpen;
    Docked()->both = false;
    Docked()->page = 1;
    Floating()->open = false;
    desktop::injectMouseMove(c.cursor);
    Pump();
    MsgRecorder rec({132181});
    ShareSourceInfo src;
    src.kind = c.kind;
    src.handle = reinterpret_cast<intptr_t>(shared);
    main->DoSelfStartShare(src);
    AdvanceMs(20, 10);
    RECT rc = WindowRect(main->GetHWND());
    if (c.moved) {
      EXPECT_EQ(rc.left, 1920 + (1920 - 1200) / 2);
      EXPECT_EQ(rc.top, (1080 - 800) / 2);
      EXPECT_EQ(rc.right - rc.left, 1200);
      EXPECT_EQ(rc.bottom - rc.top, 800);
    } else {
      EXPECT_EQ(rc.left, 100);
    }
    // Chat was current: the panel comes back (its member list first, as the share start does).
    EXPECT_EQ(Docked()->IsOpen() || Floating()->IsOpen(), c.reopened);
    ASSERT_EQ(rec.Count(132181), c.sent ? 1 : 0);
    if (c.sent) { EXPECT_EQ(rec.got[0].value, 1); }
  }
}

TEST_F(SharingTest, ViewModesAndThePictureInPictureList) {
  auto* video = static_cast<VideoDouble*>(main->GetVideoViewFrame());
  SetOnline(1);
  // The first change goes through even with one member online.
  EXPECT_TRUE(main->doExchangeVideoMode(1));
  EXPECT_EQ(video->mode, 1);
  EXPECT_EQ(main->GetPipLstVideo(), nullptr);
  // Later, one member online refuses, but the picture-in-picture list is made all the same.
  EXPECT_FALSE(main->doExchangeVideoMode(2));
  EXPECT_NE(main->GetPipLstVideo(), nullptr);
  EXPECT_EQ(video->mode, 1);
  SetOnline(3);
  CommonInfo::GetInstance()->SetBigPictureUserId(2);
  video->forgetBigPicture = true;  // as a real switch of the view does
  g_calls.clear();
  EXPECT_TRUE(main->doExchangeVideoMode(0));
  EXPECT_EQ(main->GetPipLstVideo(), nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"delete pip", "video mode 0 111", "video big picture 2"}));
}

TEST_F(SharingTest, PipListMemberCountSettingBelowOneIsRaisedToOne) {
  UiConfigText("[ui]\nMinShowPipVideoMemberCnt=0\n");
  UiConfig::GetInstance().Load();
  SetOnline(1);
  auto* video = static_cast<VideoDouble*>(main->GetVideoViewFrame());
  video->mode = 2;
  main->CreatePipLstVideo(main->GetVideoViewHwnd());
  main->UpdatePipVideoFrame();
  EXPECT_TRUE(static_cast<PipDouble*>(main->GetPipLstVideo())->shown);
  SetOnline(0);
  main->UpdatePipVideoFrame();
  EXPECT_FALSE(static_cast<PipDouble*>(main->GetPipLstVideo())->shown);
}

TEST_F(SharingTest, AnswersOfEngineServiceAndAnnotationSettings) {
  MsgRecorder rec({132141, 132144, 132145, 132208});
  main->OnSharingStartResult(true);
  EXPECT_FALSE(Has("toolbar stop share (start failed)"));
  main->OnSharingStartResult(false);
  EXPECT_TRUE(Has("toolbar stop share (start failed)"));

  // The service reports a share of the local user that CommonInfo does not show yet: 132208 asks.
  main->NotifySelfSharedSuccess();
  EXPECT_EQ(rec.Count(132208), 1);
  CommonInfo::GetInstance()->SetShareUserId(1);
  CommonInfo::GetInstance()->SetShareState(0);
  main->NotifySelfSharedSuccess();
  EXPECT_EQ(rec.Count(132208), 1);

  main->OnStartShareAnnotationResult(true, 5, 5, "");
  EXPECT_EQ(Toasts(), std::vector<std::wstring>{L"T30023"});
  EXPECT_EQ(rec.Count(132144), 0);
  main->OnStartShareAnnotationResult(true, 0x100000003ull, 0x200000000ull, "");
  ASSERT_EQ(rec.Count(132144), 1);
  EXPECT_EQ(rec.got.back().payload, reinterpret_cast<void*>(1));
  EXPECT_EQ(rec.got.back().value, 3);  // the low 32 bits
  main->NotifyAnnotationConfigSuccess(false, true);
  EXPECT_EQ(rec.got.back().id, 132145);
  EXPECT_EQ(rec.got.back().payload, nullptr);
  EXPECT_EQ(rec.got.back().value, 1);

  main->onScreenCaptureRegionChanged({10, 20, 300, 400});
  EXPECT_EQ(rec.got.back().id, 132141);
  RECT r = main->GetShareRegion();
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 400);
}

TEST_F(SharingTest, UnifiedLayoutWaitsWhileAScreenCodeShareRuns) {
  MsgRecorder rec({132265});
  CommonInfo::GetInstance()->SetHasScreenCode(true);
  main->OnUnifiedLayoutChanged("a", "b", "c", "d", "e", "f", "g");
  EXPECT_TRUE(main->HasAfterShareTask());
  EXPECT_FALSE(Has("video unified a,b,c,d,e,f,g,"));
  CommonInfo::GetInstance()->SetHasScreenCode(false);
  // While a task waits, a newer layout replaces it.
  main->OnUnifiedLayoutChanged("1", "2", "3", "4", "5", "6", "7");
  EXPECT_TRUE(main->HasAfterShareTask());
  EXPECT_FALSE(Has("video unified 1,2,3,4,5,6,7,"));
}

TEST_F(SharingTest, UnifiedLayoutAppliesAndSetsTheViewFlag) {
  MsgRecorder rec({132265});
  main->OnUnifiedLayoutChanged("a", "b", "c", "d", "e", "f", "g");
  EXPECT_TRUE(Has("video unified a,b,c,d,e,f,g,"));
  EXPECT_TRUE(CommonInfo::GetInstance()->GetViewFlag());
  AdvanceMs(20, 10);
  EXPECT_EQ(rec.Count(132265), 1);
}

TEST_F(SharingTest, ChooserForProjectionAndCloseWithStop) {
  main->RecreateShareSelectWidget();
  ASSERT_NE(main->GetShareSelectWidget(), nullptr);
  EXPECT_TRUE(Has("shareSelect projection 1"));
  CommonInfo::GetInstance()->SetShareUserId(1);
  CommonInfo::GetInstance()->SetShareState(0);
  main->CloseShareSelectAndStopShare();
  EXPECT_EQ(main->GetShareSelectWidget(), nullptr);
  EXPECT_TRUE(Has("toolbar stop share"));
}

}  // namespace
