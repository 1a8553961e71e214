// Other members' shares and whiteboards, members who come later, the dual-screen setting and
// wireless projection.
#include "qevtestbed/main_testbed.h"

#include <qevsdk/qev_sdk_event.h>

using namespace maintest;

namespace {

class WatchingTest : public MainWidgetTest {
 protected:
  void SetUp() override {
    MainWidgetTest::SetUp();
    SetSelf(1);
    RegisterDoubles();
    Make();
    main->OnMemeberLists({Member(1, "Me"), Member(2, "Grace")});
    g_calls.clear();
  }
  void TearDown() override {
    CommonInfo::GetInstance()->SetGpuNoWhiteboard(false);
    CommonInfo::GetInstance()->SetViewFlag(false);
    MainWidgetTest::TearDown();
  }
  static bool Has(const std::string& call) {
    return std::find(g_calls.begin(), g_calls.end(), call) != g_calls.end();
  }
  static std::vector<std::wstring> Toasts() {
    std::vector<std::wstring> out;
    for (auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts()) out.push_back(t.text);
    return out;
  }
};

TEST_F(WatchingTest, ShareStatesSubscribeUnsubscribeAndWaitForLateMembers) {
  auto ci = CommonInfo::GetInstance();
  struct Step {
    const char* name;
    uint64_t user;
    int state;
    uint64_t sharerAfter;
    bool subscribed;  // a new subscription was made
  };
  const Step steps[] = {
      {"own id ignored", 1, 0, 0, false},
      {"state 1 with nobody recorded subscribes", 2, 1, 2, true},
      {"state 2 of the recorded sharer: already shown", 2, 2, 2, false},
      {"state 3 changes nothing", 2, 3, 2, false},
      {"state 4 stops", 2, 4, 0, false},
      {"state 0 starts", 2, 0, 2, true},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.name);
    g_calls.clear();
    main->OnUserShareStateChanged(s.user, s.state);
    EXPECT_EQ(ci->GetShareUserId(), s.sharerAfter);
    EXPECT_EQ(Has("viewerBar annotation update"), s.subscribed);
  }
  EXPECT_EQ(Toasts(), std::vector<std::wstring>{L"T30011"});
  // Another member's state 1 while Grace is recorded is dropped.
  main->OnMemeberLists({Member(3, "Carol")});
  main->OnUserShareStateChanged(3, 1);
  EXPECT_EQ(ci->GetShareUserId(), 2u);

  // A member who is not there yet: start, then stop, applied in order when they come.
  main->OnUserShareStateChanged(2, 4);
  main->OnUserShareStateChanged(9, 0);
  EXPECT_EQ(ci->GetShareUserId(), 0u);
  main->OnUserJoined({Member(9, "Late")});
  EXPECT_EQ(ci->GetShareUserId(), 9u);
  main->OnUserShareStateChanged(10, 0);
  main->OnUserShareStateChanged(10, 4);
  EXPECT_EQ(ci->GetShareUserId(), 9u);
  main->OnUserJoined({Member(10, "Later")});
  // Both ran in order when 10 came: its start took over, its stop ended it.
  EXPECT_EQ(ci->GetShareUserId(), 0u);
}

TEST_F(WatchingTest, WhiteboardEventsAndTheUnsuitableGraphicsFlag) {
  auto ci = CommonInfo::GetInstance();
  ci->SetGpuNoWhiteboard(true);
  main->OnUserSharedWhiteBoard(2, false);
  EXPECT_TRUE(Toasts().empty());
  main->OnUserSharedWhiteBoard(2, true);
  EXPECT_EQ(Toasts(), std::vector<std::wstring>{L"您的显卡版本暂不支持白板功能"});
  EXPECT_EQ(ci->GetShareUserId(), 0u);
  ci->SetGpuNoWhiteboard(false);

  main->OnUserSharedWhiteBoard(2, true);
  EXPECT_EQ(ci->GetShareUserId(), 2u);
  EXPECT_TRUE(ci->IsWhiteboardShare());
  // The dual-screen setting re-subscribes it as a whiteboard.
  main->OnDoubleScreenSettingChanged(true);
  EXPECT_EQ(ci->GetShareUserId(), 2u);
  EXPECT_TRUE(ci->IsWhiteboardShare());
  // Closing while the leave/end dialog shows rebuilds the dialog.
  main->ShowEndMeetingWidget(true);
  HWND dialog = main->GetEndMeetingWidget()->GetHWND();
  ASSERT_TRUE(::IsWindowVisible(dialog));
  main->OnUserSharedWhiteBoard(2, false);
  EXPECT_EQ(ci->GetShareUserId(), 0u);
  EXPECT_NE(main->GetEndMeetingWidget()->GetHWND(), dialog);
}

TEST_F(WatchingTest, DualScreenSettingWithoutAShareGoesToTheViewAndWhileSharingMovesTheWindow) {
  main->OnDoubleScreenSettingChanged(true);
  EXPECT_TRUE(Has("video double screen 1"));
  auto ci = CommonInfo::GetInstance();
  ci->SetShareUserId(1);
  ci->SetShareState(0);
  ::ShowWindow(main->GetHWND(), SW_SHOW);
  main->OnDoubleScreenSettingChanged(false);
  EXPECT_FALSE(::IsWindowVisible(main->GetHWND()));
  EXPECT_NE(main->GetSharingLstVideo(), nullptr);
  main->OnDoubleScreenSettingChanged(true);
  EXPECT_TRUE(::IsWindowVisible(main->GetHWND()));
  EXPECT_EQ(main->GetSharingLstVideo(), nullptr);
  EXPECT_TRUE(Has("video resume 1"));
}

TEST_F(WatchingTest, WirelessProjection) {
  HostEvents events;
  auto* m2 = new qevMeetingMainWidget(true, &events);
  DestroyAndDeleteWindow(main);
  main = m2;
  main->CreateMeetingMainWidget(&owner);
  Pump();
  main->SetWirelessScreenMode(1);
  EXPECT_EQ(CommonInfo::GetInstance()->GetWirelessScreenMode(), 1);
  g_calls.clear();
  main->ShowAfterJoin(true);
  EXPECT_FALSE(::IsWindowVisible(main->GetHWND()));
  ASSERT_NE(main->GetShareSelectWidget(), nullptr);
  EXPECT_TRUE(::IsWindowVisible(main->GetShareSelectWidget()->GetHWND()));
  EXPECT_NE(std::find_if(g_calls.begin(), g_calls.end(),
                         [](auto& c) { return c.find("create shareSelect") == 0 && c.find("'select_shared_widget'") != std::string::npos; }),
            g_calls.end());
  main->ShowMaximizedAfterJoin();
  EXPECT_FALSE(::IsWindowVisible(main->GetHWND()));
  main->OnWirelessScreenModeChanged(false);
  EXPECT_TRUE(Has("toolbar share bar full"));
  EXPECT_EQ(CommonInfo::GetInstance()->GetWirelessScreenMode(), 0);
  main->ShowAfterJoin(true);
  EXPECT_TRUE(::IsWindowVisible(main->GetHWND()));

  main->OnOtherSideEndWirelessCast();
  EXPECT_EQ(events.got, std::vector<std::string>{"26 T30012"});
  EXPECT_NE(std::find(owner.calls.begin(), owner.calls.end(), "OnUIExit(0)"), owner.calls.end());
  DestroyAndDeleteWindow(main);
  main = nullptr;
}

}  // namespace
