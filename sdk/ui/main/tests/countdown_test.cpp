// The meeting countdown on the manual clock (which window each client shows, the one counter,
// extensions, clean, host changes) and the scheduled end: reminder, tips and time extension.
#include "qevtestbed/main_testbed.h"

#include <win32/timing.h>

#include "qevframe/countdown.h"
#include "qevframe/message_widget.h"

using namespace maintest;

namespace {

class CountdownTest : public MainWidgetTest {
 protected:
  void SetUp() override {
    MainWidgetTest::SetUp();
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{{30106, L"T30106"}});
    SetSelf(1);
    CommonInfo::GetInstance()->SetHostId(1);
    JoinMeetingInfo info;
    info.meetingId = "m-1";
    CommonInfo::GetInstance()->SetMeetingInfo(info);
    CommonInfo::GetInstance()->SetMeetingExtendFlag(false);
    g_countdownScope.clear();
    qevMeetingMainWidget::ClearExtensionToasts();
    RegisterDoubles();
    Make();
    g_calls.clear();
  }
  void TearDown() override {
    CommonInfo::GetInstance()->SetMeetingInfo(JoinMeetingInfo{});
    g_countdownScope.clear();
    MainWidgetTest::TearDown();
  }
  static void Host(bool host) { CommonInfo::GetInstance()->SetHostId(host ? 1 : 2); }
  static std::vector<std::wstring> Toasts() {
    std::vector<std::wstring> out;
    for (auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts()) out.push_back(t.text);
    return out;
  }
  static void ClearToasts() {
    qevNotifyMessageManager::GetInstance()->SetOwner(nullptr);
    qevNotifyMessageManager::GetInstance()->SetOwner(reinterpret_cast<HWND>(1));
  }
  void Notify(const std::string& action, int minutes, int64_t elapsedMs, const std::string& scope = "all",
              const std::string& op = "Ada") {
    main->OnCountDownNotify(action, "down", minutes, scope, 1'000'000 + elapsedMs, 1'000'000, "", op);
  }
  // Which of the four floating windows are live: host minute, host hour, member minute, member hour.
  std::string Windows() {
    auto live = [](auto* w) { return w && w->IsOpenMarked() && ::IsWindow(w->GetHWND()) ? '1' : '0'; };
    return {live(main->GetCountdownFloat()), live(main->GetCountdownHourFloat()), live(main->GetPartCountdownFloat()),
            live(main->GetPartCountdownHourFloat())};
  }
  // The scheduled end R seconds from now.
  static void EndIn(int64_t r) {
    CommonInfo::GetInstance()->ModifyMeetingInfo([r](JoinMeetingInfo& i) {
      i.beginTime = 1000;
      i.endTime = 1000 + r;
      i.elapsedAtJoin = 0;
      i.joinTick = GetTickCount64();
    });
  }
};

TEST_F(CountdownTest, NotificationsChooseTheVariantFromTheRemainingSeconds) {
  struct Case {
    const char* name;
    int minutes;
    int64_t elapsedMs;
    uint64_t remaining;
    const char* windows;
  };
  const Case cases[] = {
      {"2000 minutes are 1440", 2000, 0, 86400, "0100"},
      {"10 minutes, 30 s gone", 10, 30'000, 570, "1000"},
      {"exactly one hour", 61, 60'000, 3600, "0100"},
      {"one second less", 61, 61'000, 3599, "1000"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    main->OnCleanCountDown("", "", "", "", "", "", "Ada");
    Notify("create", c.minutes, c.elapsedMs);
    EXPECT_EQ(main->GetCountdownRemainSeconds(), c.remaining);
    EXPECT_EQ(main->GetCountdownMinutes(), std::min(c.minutes, 1440));
    EXPECT_EQ(Windows(), c.windows);
  }
  // The minute variant at 09 : 30.
  main->OnCleanCountDown("", "", "", "", "", "", "Ada");
  Notify("create", 10, 30'000);
  auto& pm = main->GetCountdownFloat()->m_pm;
  EXPECT_EQ(Text(pm, L"min_lbl"), L"09");
  EXPECT_EQ(Text(pm, L"second_lbl"), L"30");
}

// A hidden countdown window goes with a new owner as it is, and outlives the owner before it.
TEST_F(CountdownTest, AHiddenWindowOutlivesATemporaryOwner) {
  Notify("create", 10, 0);
  auto* window = main->GetCountdownFloat();
  ASSERT_NE(window, nullptr);
  ::ShowWindow(window->GetHWND(), SW_HIDE);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"CountdownOwner";
  ::RegisterClassExW(&wc);
  HWND owner = ::CreateWindowExW(0, L"CountdownOwner", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ::SetWindowLongPtrW(window->GetHWND(), GWL_HWNDPARENT, LONG_PTR(owner));  // taken by a temporary owner
  HWND next = ::CreateWindowExW(0, L"CountdownOwner", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  main->SetPopupOwner(next);
  ::DestroyWindow(owner);
  EXPECT_EQ(main->GetCountdownFloat(), window);
  EXPECT_TRUE(::IsWindow(window->GetHWND()));
  main->SetPopupOwner(main->GetVideoViewHwnd());
  ::DestroyWindow(next);
  EXPECT_TRUE(::IsWindow(window->GetHWND()));
}

TEST_F(CountdownTest, ExtendAddsTheDifferenceToTheRunningWindowWithoutTakingElapsedTwice) {
  Notify("create", 10, 0);
  auto* window = main->GetCountdownFloat();
  ASSERT_NE(window, nullptr);
  AdvanceMs(120'000);
  EXPECT_EQ(main->GetCountdownRemainSeconds(), 480u);
  Notify("extend", 15, 120'000);
  EXPECT_EQ(main->GetCountdownRemainSeconds(), 780u);
  EXPECT_EQ(main->GetCountdownFloat(), window);  // the same window goes on counting
  AdvanceMs(1000);
  EXPECT_EQ(main->GetCountdownRemainSeconds(), 779u);
}

TEST_F(CountdownTest, ANotificationAfterItsEndIsACountdownAtZeroNotAWrap) {
  // Host: the finished minute window, no tick.
  Notify("create", 1, 90'000);
  EXPECT_EQ(main->GetCountdownRemainSeconds(), 0u);
  EXPECT_EQ(Windows(), "1000");
  EXPECT_EQ(Text(main->GetCountdownFloat()->m_pm, L"min_lbl"), L"00");
  AdvanceMs(3000);
  EXPECT_EQ(main->GetCountdownRemainSeconds(), 0u);
  // An extension to a shorter time after the count ran low.
  Notify("create", 10, 0);
  AdvanceMs(300'000);
  Notify("extend", 2, 300'000);
  EXPECT_EQ(main->GetCountdownRemainSeconds(), 0u);
  EXPECT_EQ(Windows(), "1000");
  // Participant: nothing shown.
  main->OnCleanCountDown("", "", "", "", "", "", "Ada");
  Host(false);
  Notify("create", 1, 90'000);
  EXPECT_EQ(main->GetCountdownRemainSeconds(), 0u);
  EXPECT_EQ(Windows().substr(2), "00");
}

TEST_F(CountdownTest, ParticipantToastsAndScope) {
  Host(false);
  // Scope "host": state only.
  Notify("create", 10, 0, "host");
  EXPECT_EQ(main->GetCountdownRemainSeconds(), 600u);
  EXPECT_EQ(Windows(), "0000");
  EXPECT_TRUE(Toasts().empty());
  // Becoming host with a host-only countdown shows nothing either.
  main->OnHostChanged(1);
  EXPECT_EQ(Windows(), "0000");
  main->OnHostChanged(2);

  main->OnCleanCountDown("", "", "", "", "", "", "Ada");
  ClearToasts();
  Notify("create", 10, 0);
  EXPECT_EQ(Toasts(), std::vector<std::wstring>{L"AdaT30042"});
  EXPECT_EQ(Windows(), "0010");
  ClearToasts();
  Notify("extend", 15, 0);
  Notify("extend", 20, 0);
  EXPECT_EQ(Toasts(), std::vector<std::wstring>{L"AdaT30043"});  // the same operator: once
  Notify("extend", 25, 0, "all", "Bob");
  EXPECT_EQ(Toasts().back(), L"BobT30043");
  ClearToasts();
  main->OnCleanCountDown("", "", "", "", "", "", "Ada");
  EXPECT_EQ(Toasts(), std::vector<std::wstring>{L"AdaT30041"});
  EXPECT_EQ(Windows(), "0000");
}

TEST_F(CountdownTest, CleanLeavesTheHostAFinishedMinuteWindowWithoutTick) {
  Notify("create", 120, 0);
  EXPECT_EQ(Windows(), "0100");
  main->OnCleanCountDown("", "", "", "", "", "", "Ada");
  EXPECT_EQ(Windows(), "1000");
  auto& pm = main->GetCountdownFloat()->m_pm;
  EXPECT_EQ(Text(pm, L"min_lbl"), L"00");
  EXPECT_EQ(Text(pm, L"second_lbl"), L"00");
  EXPECT_FALSE(main->IsCountdownRunning());
  AdvanceMs(2000);
  EXPECT_EQ(Text(pm, L"second_lbl"), L"00");
}

TEST_F(CountdownTest, SettingsOnlyForTheHostAndNotWhileRunning) {
  qevUIMsgCenter::GetInstance().SendMsg(132280, nullptr, 0, true, 0);
  ASSERT_NE(main->GetCountdownWidget(), nullptr);
  HWND first = main->GetCountdownWidget()->GetHWND();
  Notify("create", 10, 0);
  qevUIMsgCenter::GetInstance().SendMsg(132280, nullptr, 0, true, 0);
  EXPECT_EQ(main->GetCountdownWidget()->GetHWND(), first);
  // The reset button opens it again and clears the state.
  qevUIMsgCenter::GetInstance().SendMsg(132289, nullptr, 0, true, 0);
  EXPECT_NE(main->GetCountdownWidget()->GetHWND(), first);
  EXPECT_FALSE(main->IsCountdownRunning());
  EXPECT_EQ(main->GetCountdownRemainSeconds(), 0u);
  // A non-host opens nothing.
  main->OnCleanCountDown("", "", "", "", "", "", "Ada");
  Host(false);
  HWND before = main->GetCountdownWidget()->GetHWND();
  qevUIMsgCenter::GetInstance().SendMsg(132280, nullptr, 0, true, 0);
  EXPECT_EQ(main->GetCountdownWidget()->GetHWND(), before);
}

TEST_F(CountdownTest, HostChangesMoveARunningCountdownBetweenKinds) {
  main->OnMemeberLists({Member(1, "Me"), Member(2, "Grace")});
  g_countdownScope = "all";
  Notify("create", 10, 0);
  EXPECT_EQ(Windows(), "1000");
  main->OnHostChanged(2);
  EXPECT_EQ(Windows(), "0010");
  main->OnHostChanged(1);
  EXPECT_EQ(Windows(), "1000");
  // A host-only countdown leaves with the role.
  Notify("create", 10, 0, "host");
  main->OnHostChanged(2);
  EXPECT_EQ(Windows(), "0000");
}

TEST_F(CountdownTest, HandOverAndFailureToast) {
  Host(false);
  Notify("create", 61, 0);
  EXPECT_EQ(Windows(), "0001");
  qevUIMsgCenter::GetInstance().SendMsg(132281, nullptr, 0, true, 0);
  ASSERT_NE(main->GetPartCountdownFloat(), nullptr);
  ClearToasts();
  main->OnMeetingControlSendFailed("Other", 1, 0, "nope");
  EXPECT_TRUE(Toasts().empty());
  main->OnMeetingControlSendFailed("SetCountDown", 1, 0, "太长");
  EXPECT_EQ(Toasts(), std::vector<std::wstring>{L"太长"});
}

TEST_F(CountdownTest, EndIsNearFromFiveMinutesBeforeToOneHourAfter) {
  struct Case {
    int64_t r;
    bool near;
  };
  for (auto c : {Case{300, true}, Case{301, false}, Case{-3599, true}, Case{-3600, false}, Case{0, true}}) {
    SCOPED_TRACE(c.r);
    EndIn(c.r);
    EXPECT_EQ(main->IsMeetingEndNear(), c.near);
  }
}

TEST_F(CountdownTest, ReminderByMemberTypeWaitsForAPendingExtension) {
  struct Case {
    const char* name;
    std::vector<MemberInfo> members;
    bool alert;
  };
  const Case cases[] = {
      {"member type 0", {Member(1, "Me", 0)}, true},
      {"member type 1", {Member(1, "Me", 1)}, false},
      {"not in the list", {Member(5, "Other", 0)}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    DestroyAndDeleteWindow(main);
    ClearChildCreators();
    RegisterDoubles();
    Make();
    main->OnMemeberLists(c.members);
    EndIn(200);
    CommonInfo::GetInstance()->SetMeetingExtendFlag(true);
    main->CheckMeetingEndReminder();
    EXPECT_EQ(main->GetExtendEndAlert(), nullptr);
    EXPECT_EQ(main->GetCountdownTips(), nullptr);
    CommonInfo::GetInstance()->SetMeetingExtendFlag(false);
    main->CheckMeetingEndReminder();
    EXPECT_EQ(main->GetExtendEndAlert() != nullptr, c.alert);
    EXPECT_EQ(main->GetCountdownTips() != nullptr, !c.alert);
  }
}

TEST_F(CountdownTest, TimerRemindsOnceAndAFarExtensionRestartsIt) {
  main->OnMemeberLists({Member(1, "Me", 1)});
  main->EntryMeeting();
  EndIn(310);
  AdvanceMs(5000);
  EXPECT_EQ(main->GetCountdownTips(), nullptr);
  AdvanceMs(6000);
  ASSERT_NE(main->GetCountdownTips(), nullptr);
  EXPECT_TRUE(::IsWindowVisible(main->GetCountdownTips()->GetHWND()));
  // The extension moves the end an hour away: tips and dialog close, the check starts again and
  // counts to the new end.
  auto* dialog = new qevMeetingMessageWidget(12, main);
  ASSERT_TRUE(dialog->Create(nullptr, L"ExtendMeetingTime", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0));
  main->SetExtendMeetingTimePrompt(dialog);
  auto info = CommonInfo::GetInstance()->GetMeetingInfo();
  int64_t newEnd = info.endTime + 3600;
  main->OnMeetingTimeExtend(3600, newEnd, 1, 0);
  EXPECT_EQ(main->GetCountdownTips(), nullptr);
  EXPECT_EQ(main->GetExtendMeetingTimePrompt(), nullptr);
  EXPECT_EQ(CommonInfo::GetInstance()->GetMeetingInfo().meetEndTime, std::to_string(newEnd * 1000));
  EXPECT_FALSE(CommonInfo::GetInstance()->GetMeetingExtendFlag());
  AdvanceMs(60'000);
  EXPECT_EQ(main->GetCountdownTips(), nullptr);  // the new end is not near
  AdvanceMs(3600'000, 60'000);
  EXPECT_NE(main->GetCountdownTips(), nullptr);
}

TEST_F(CountdownTest, ExtensionDialogButtonsAndResults) {
  main->OnMemeberLists({Member(1, "Me", 1)});
  qevUIMsgCenter::GetInstance().SendMsg(132216, nullptr, 0, true, 0);
  ASSERT_NE(main->GetExtendMeetingTimePrompt(), nullptr);
  EXPECT_TRUE(::IsWindowVisible(main->GetExtendMeetingTimePrompt()->GetHWND()));
  // Cancel: the tips and, for its own success, no toast; a later success toasts again.
  EndIn(200);
  qevUIMsgCenter::GetInstance().SendMsg(132226, nullptr, 0, true, 0);
  EXPECT_NE(main->GetCountdownTips(), nullptr);
  ClearToasts();
  main->OnMeetingExtendResult(1, 0, 0, "");
  EXPECT_TRUE(Toasts().empty());
  main->OnMeetingExtendResult(1, 0, 0, "");
  EXPECT_EQ(Toasts(), std::vector<std::wstring>{L"T30106"});
  ClearToasts();
  main->OnMeetingExtendResult(0, 7, 0, "bad");
  EXPECT_TRUE(Toasts().empty());
  // Confirm: the tips close.
  qevUIMsgCenter::GetInstance().SendMsg(132225, nullptr, 0, true, 0);
  EXPECT_EQ(main->GetCountdownTips(), nullptr);
  // A non-host gets no dialog.
  DestroyAndDeleteWindow(main->GetExtendMeetingTimePrompt());
  main->SetExtendMeetingTimePrompt(nullptr);
  Host(false);
  qevUIMsgCenter::GetInstance().SendMsg(132216, nullptr, 0, true, 0);
  EXPECT_EQ(main->GetExtendMeetingTimePrompt(), nullptr);
}

TEST_F(CountdownTest, AutomaticEndLeavesWithReasonFourAfterTwoSeconds) {
  main->AutoMeetingEnd();
  auto exits = [this] {
    return std::count(owner.calls.begin(), owner.calls.end(), "OnUIExitWithSdkLeaveReason(0,2)");
  };
  AdvanceMs(1900, 100);
  EXPECT_EQ(exits(), 0);
  AdvanceMs(200, 100);
  EXPECT_EQ(exits(), 1);
}

}  // namespace
