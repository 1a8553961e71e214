// The meeting message dialog: parts, sizes, texts and timers by type; buttons; ticks on the
// manual clock; the radio pair; the UI messages that close it; names and language patterns.
#include "qevtestbed/frame_testbed.h"

#include <algorithm>
#include <cmath>
#include <qevsdk/window_helpers.h>

#include "qevframe/message_widget.h"

using namespace frametest;

namespace {

constexpr uint64_t kSelf = 1001, kTarget = 2002;

const wchar_t* const kParts[] = {
    L"vlayout_include_checkbox", L"muteall_tip_buttons", L"remove_tip_buttons", L"waitingroom_remove_layout",
    L"waitingroom_removeAll_layout", L"waitingroom_close_layout", L"waitingroom_allAllow_layout",
    L"vlayout_simple_tips", L"open_audio_buttons", L"open_video_buttons", L"recycle_host_buttons",
    L"stop_unifiedlayout", L"vlayout_stop_other_share", L"vlayout_request_openmic",
    L"vlayout_continue_request_openmic", L"vlayout_extend_meeting_time", L"vlayout_cancel_wireless_screen",
    L"handoverHostPermissionsLayout", L"LocalSetHostPermissionLayout", L"limitTipsLayout", L"tip_nav_to_web_layout",
    L"endmeeting_countdown_layout", L"endmeeting_sleep_layout", L"careful_info_leak_layout",
    L"extended_meeting_end_alert", L"record_transcript_minute_launched"};

class MessageWidgetTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    main = std::make_unique<FakeMainWindow>();
    main->AddMember(kSelf, "Me");
    main->AddMember(kTarget, "Target");
    SetSelf(kSelf);
    auto ci = CommonInfo::GetInstance();
    ci->SetHostId(kSelf);
    ci->SetSelfMicOpen(false);
    ci->SetSelfCameraOpen(false);
    ci->SetViewFlag(false);
    ci->SetCustomizeCommonMode(false);
    svc.Install();
    SetRemaining(3600);
  }
  void TearDown() override {
    for (auto* w : opened) DestroyAndDeleteWindow(w);
    main.reset();
    FrameTest::TearDown();
  }
  // The meeting ends `seconds` from now.
  static void SetRemaining(int64_t seconds) {
    auto ci = CommonInfo::GetInstance();
    JoinMeetingInfo m = ci->GetMeetingInfo();
    m.beginTime = 1000;
    m.endTime = 1000 + seconds;
    m.elapsedAtJoin = 0;
    m.joinTick = ::GetTickCount64();
    ci->SetMeetingInfo(m);
  }
  qevMeetingMessageWidget* Open(int type, uint64_t user = kTarget, RECT ref = {0, 0, 0, 0}, bool owner = true) {
    auto* w = new qevMeetingMessageWidget(user, ref, type, owner ? main.get() : nullptr);
    opened.push_back(w);
    EXPECT_NE(w->Create(nullptr, L"dialog", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST | WS_EX_WINDOWEDGE), nullptr);
    return w;
  }
  static void Click(qevMeetingMessageWidget* w, const wchar_t* name) {
    auto* c = w->m_pm.FindControl(name);
    ASSERT_NE(c, nullptr);
    w->m_pm.SendNotify(c, L"click");
    Pump();
  }
  static bool IsOpen(qevMeetingMessageWidget* w) { return ::IsWindow(w->GetHWND()); }
  static std::vector<std::wstring> Shown(qevMeetingMessageWidget* w) {
    std::vector<std::wstring> out;
    for (auto* p : kParts)
      if (auto* c = w->m_pm.FindControl(p); c && c->IsVisible()) out.push_back(p);
    return out;
  }

  std::unique_ptr<FakeMainWindow> main;
  ServiceRecorder svc;
  std::vector<qevMeetingMessageWidget*> opened;
};

using Parts = std::vector<std::wstring>;

TEST_F(MessageWidgetTest, TypesShowTheirPartsSizesTimersAndTexts) {
  struct Case {
    int type;
    Parts parts;
    SIZE size;  // before scaling; {0, 0}: the layout's 360 x 180 (the kit scales it too)
    UINT_PTR timer;
    const wchar_t* control;
    const wchar_t* text;
  } cases[] = {
      {0, {L"vlayout_simple_tips", L"open_audio_buttons"}, {0, 0}, 10000, L"lbl_simple_tips", L"T20082"},
      {1, {L"vlayout_simple_tips", L"open_video_buttons"}, {0, 0}, 10000, L"lbl_simple_tips", L"T20083"},
      {2, {}, {0, 0}, 0, L"lbl_simple_tips", L"T542"},
      {3, {}, {0, 0}, 0, nullptr, nullptr},
      {4, {L"vlayout_include_checkbox", L"muteall_tip_buttons"}, {0, 0}, 0, L"chk_request", L"T20081"},
      {5, {L"vlayout_include_checkbox", L"remove_tip_buttons"}, {0, 0}, 0, L"lbl_tips", L"T20076[Target]"},
      {6, {}, {0, 0}, 0, nullptr, nullptr},
      {7, {L"vlayout_stop_other_share"}, {0, 0}, 0, L"lbl_stop_other_share_1_tips", L"T20086[Target]"},
      {8, {}, {0, 0}, 0, nullptr, nullptr},
      {9, {L"vlayout_request_openmic"}, {0, 0}, 0, L"btn_confirm_requestmic", L"T560"},
      {10, {L"vlayout_continue_request_openmic"}, {0, 0}, 0, L"btn_nomore_requestmic", L"T563"},
      {11, {L"vlayout_simple_tips", L"recycle_host_buttons"}, {0, 0}, 0, L"lbl_simple_tips", L"T20087[Me]"},
      {12, {L"vlayout_extend_meeting_time"}, {0, 0}, 10001, L"lbl_extend_meeting_time_tips2", L"T20094[0:0]"},
      {13, {L"vlayout_cancel_wireless_screen"}, {0, 0}, 0, L"cancel_wireless_screen_title", L"T570"},
      {14, {L"vlayout_simple_tips", L"stop_unifiedlayout"}, {0, 0}, 0, L"lbl_simple_tips", L"T20084"},
      {15, {L"vlayout_simple_tips", L"stop_unifiedlayout"}, {0, 0}, 0, L"lbl_simple_tips", L"T20085"},
      {16, {L"waitingroom_remove_layout"}, {360, 216}, 0, L"waitingroom_lbl_tips", L"T20078[Waiting One]"},
      {17, {L"waitingroom_removeAll_layout"}, {360, 202}, 0, L"removeAll_chk", L"T20077"},
      {18, {L"waitingroom_close_layout"}, {390, 236}, 0, L"checkbox_allowAll", L"T536"},
      {19, {L"waitingroom_allAllow_layout"}, {360, 192}, 0, L"btn_allAllow_confirm", L"T541"},
      {20, {L"handoverHostPermissionsLayout"}, {0, 0}, 0, L"lbl_notEnterpriseUserName", L"T20092[Target]"},
      {21, {L"limitTipsLayout"}, {0, 0}, 0, L"lbl_limitTips", L"T20088"},
      {22, {L"limitTipsLayout"}, {0, 0}, 0, L"enterpriseName", L"T20091[Org]"},
      {23, {L"endmeeting_countdown_layout"}, {0, 0}, 10002, L"btn_known_confirm", L"T583"},
      {24, {L"endmeeting_sleep_layout"}, {0, 0}, 0, nullptr, nullptr},
      {25, {L"careful_info_leak_layout"}, {360, 216}, 10003, L"btn_aware_careful_info_leak_limit", L"T615"},
      {26, {L"extended_meeting_end_alert"}, {360, 202}, 10004, L"extended_meeting_end_alert_detail_countdown", L"T633[5:0]"},
      {27, {L"LocalSetHostPermissionLayout"}, {360, 202}, 0, L"lbl_trans_host_to_local", L"T20174[Target]"},
      {28, {L"record_transcript_minute_launched"}, {400, 168}, 0, L"record_transcript_minute_launched_label", L"T640"},
      {29, {}, {0, 0}, 0, nullptr, nullptr},
  };
  auto ci = CommonInfo::GetInstance();
  MeetingCreatorInfo org;
  org.oName = "Org";
  ci->SetMeetingCreatorInfo(org);
  SetRemaining(3600);  // type 12: one hour shows 0 and 0 (the hours are not shown)
  main->members->FindUser(kSelf)->MemberType = 0;
  for (UINT dpi : {96u, 144u}) {
    SetDpi(dpi);
    double s = dpi / 96.0;
    for (auto& c : cases) {
      SCOPED_TRACE("type " + std::to_string(c.type) + " at " + std::to_string(dpi));
      auto* w = new qevMeetingMessageWidget(kTarget, RECT{0, 0, 0, 0}, c.type, main.get());
      opened.push_back(w);
      w->SetUserInfo(kTarget, "Waiting One");
      ASSERT_NE(w->Create(nullptr, L"dialog", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST), nullptr);
      EXPECT_EQ(Shown(w), c.parts);
      RECT rc = WindowRect(w->GetHWND());
      SIZE expected = c.size.cx ? SIZE{LONG(std::ceil(c.size.cx * s)), LONG(std::ceil(c.size.cy * s))} : SIZE{LONG(std::ceil(360 * s)), LONG(std::ceil(180 * s))};
      EXPECT_EQ(rc.right - rc.left, expected.cx);
      EXPECT_EQ(rc.bottom - rc.top, expected.cy);
      if (c.control) {
        EXPECT_EQ(Text(w->m_pm, c.control), c.text);
      }
      for (UINT_PTR id : {10000, 10001, 10002, 10003, 10004})
        EXPECT_EQ(::KillTimer(w->GetHWND(), id) != FALSE, id == c.timer) << id;
      DestroyAndDeleteWindow(w);
      opened.pop_back();
    }
  }
}

TEST_F(MessageWidgetTest, ADialogWithoutOwnerShowsTheBareLayout) {
  auto* w = Open(0, 0, {0, 0, 0, 0}, false);
  EXPECT_TRUE(Shown(w).empty());
  EXPECT_EQ(Text(w->m_pm, L"lbl_simple_tips"), L"");
  EXPECT_FALSE(::KillTimer(w->GetHWND(), 10000));
}

TEST_F(MessageWidgetTest, ButtonsRequestSendAndClose) {
  using Calls = std::vector<std::string>;
  struct Case {
    const char* name;
    int type;
    const wchar_t* button;
    bool host;
    Calls calls;
    int msg;  // UI message sent, 0 none
    bool closes;
  } cases[] = {
      {"mic confirm", 0, L"btn_open_audio_confirm", true, {}, 132101, true},
      {"camera reject", 1, L"btn_open_video_reject", true, {}, 0, true},
      {"mute all", 4, L"btn_muteall_confirm", true, {"MuteAllAudioStreams()", "SetOpenMicBySelf(0)", "UploadSettings()"}, 0, true},
      {"mute all, not host", 4, L"btn_muteall_confirm", false, {}, 0, true},
      {"remove", 5, L"btn_remove_confirm", true, {"CleanHandUp(2002,1)", "RemoveMember(2002,0)"}, 0, true},
      {"remove, not host", 5, L"btn_remove_confirm", false, {}, 0, true},
      {"stop other share", 7, L"stop_other_share_confirm", true, {"CleanShareMedia()"}, 0, true},
      {"stop other share, not host", 7, L"stop_other_share_confirm", false, {}, 0, true},
      {"request mic", 9, L"btn_confirm_requestmic", false, {"HandUp(1)"}, 132150, true},
      {"request mic cancel", 9, L"btn_cancel_requestmic", false, {}, 132150, true},
      {"no more request", 10, L"btn_nomore_requestmic", false, {"HandUp(0)"}, 132151, true},
      {"continue request", 10, L"btn_continue_requestmic", false, {}, 0, true},
      {"recycle host", 11, L"btn_recycle_host_confirm", true, {}, 0, true},
      {"extend", 12, L"btn_extend_meeting_time_confirm", true, {}, 132225, true},
      {"do not extend", 12, L"btn_extend_meeting_time_cancel", true, {}, 132226, true},
      {"end projection", 13, L"btn_cancel_wireless_screen_end_meeting", true, {}, 132248, true},
      {"keep projection", 13, L"btn_cancel_wireless_screen_keep_meeting", true, {}, 132249, true},
      {"focus layout", 14, L"btn_stop_unifiedlayout_confirm", true, {"CancelSpeakerLayout(2002)", "SetFocusLayout(2002)"}, 0, true},
      {"speaker layout", 15, L"btn_stop_unifiedlayout_confirm", true, {"SetSpeakerLayOut(2002,0)"}, 0, true},
      {"speaker layout, not host", 15, L"btn_stop_unifiedlayout_confirm", false, {}, 0, true},
      {"waiting remove", 16, L"btn_waitroomRemove_confirm", true, {}, 132321, true},
      {"waiting remove, not host", 16, L"btn_waitroomRemove_confirm", false, {}, 0, true},
      {"waiting remove all", 17, L"btn_waitroomRemoveAll_confirm", true, {"CleanWaitingRoom(0,0)"}, 0, true},
      {"waiting remove all, not host", 17, L"btn_waitroomRemoveAll_confirm", false, {}, 0, true},
      {"close waiting room", 18, L"btn_closeWaitroom_confirm", true, {"CloseWaitingRoom(1)"}, 0, true},
      {"close waiting room, not host", 18, L"btn_closeWaitroom_confirm", false, {}, 0, true},
      {"allow all", 19, L"btn_allAllow_confirm", true, {"CleanWaitingRoom(1,0)"}, 0, true},
      {"allow all, not host", 19, L"btn_allAllow_confirm", false, {}, 0, true},
      {"hand over", 20, L"btn_handoverHostPermission_confirm", true, {"SetHost(2002)"}, 0, true},
      {"hand over, not host", 20, L"btn_handoverHostPermission_confirm", false, {}, 0, true},
      {"limit known", 21, L"btn_limitTips_known", true, {}, 0, true},
      {"end countdown known", 23, L"btn_known_confirm", true, {}, 132338, true},
      {"sleep", 24, L"btn_sleep_confirm", true, {}, 0, true},
      {"alert aware", 26, L"extended_meeting_end_alert_aware", true, {}, 132343, true},
      {"new host aware", 27, L"btn_local_sethost_aware", true, {}, 0, true},
      {"transcript aware", 28, L"btn_aware_record_transcript_minute_launched", true, {}, 132231, true},
      {"open document", 24, L"btn_opendocument", true, {}, 0, true},
  };
  auto ci = CommonInfo::GetInstance();
  ci->SetSpeakerViewUserId(kTarget);
  ci->SetMainVideoUserId(0);
  ci->SetShareUserId(kTarget);
  MsgRecorder rec({132101, 132103, 132150, 132151, 132225, 132226, 132248, 132249, 132321, 132338, 132343, 132231, 132109, 132127});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc.calls.clear();
    rec.got.clear();
    ci->SetHostId(c.host ? kSelf : kTarget);
    auto* w = Open(c.type);
    Click(w, c.button);
    AdvanceMs(20, 20);  // queued messages (10 ms)
    EXPECT_EQ(svc.calls, c.calls);
    if (c.msg) {
      ASSERT_EQ(rec.got.size(), 1u);
      EXPECT_EQ(rec.got[0].id, c.msg);
    } else {
      EXPECT_TRUE(rec.got.empty());
    }
    EXPECT_EQ(IsOpen(w), !c.closes);
  }
}

// The stop-share dialog names the member who shared when it opened. When the share has passed to
// another member (or to the host) by the time of the click, confirming stops nobody; the message
// that the share changed closes it.
TEST_F(MessageWidgetTest, StopShareActsOnlyOnTheMemberItNames) {
  constexpr uint64_t kOther = 3003;
  main->AddMember(kOther, "Other");
  struct Case {
    const char* name;
    uint64_t sharerAtClick;
    std::vector<std::string> calls;
    int msg;       // UI message sent, 0 none
    bool closesOnChange;  // 132113 closes it
  } cases[] = {
      {"still the named member", kTarget, {"CleanShareMedia()"}, 0, false},
      {"another member shares now", kOther, {}, 0, true},
      {"the host shares now", kSelf, {}, 0, true},
      {"nobody shares now", 0, {}, 0, true},
  };
  auto ci = CommonInfo::GetInstance();
  MsgRecorder rec({132127});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ci->SetShareUserId(kTarget);
    auto* clicked = Open(7);
    auto* left = Open(7);
    ci->SetShareUserId(c.sharerAtClick);
    svc.calls.clear();
    rec.got.clear();
    Click(clicked, L"stop_other_share_confirm");  // before the change is announced
    AdvanceMs(20, 20);
    EXPECT_EQ(svc.calls, c.calls);
    EXPECT_EQ(rec.got.size(), static_cast<size_t>(c.msg ? 1 : 0));
    EXPECT_FALSE(IsOpen(clicked));
    qevUIMsgCenter::GetInstance().SendMsg(132113, nullptr, 0, true, 0);
    Pump();
    EXPECT_EQ(IsOpen(left), !c.closesOnChange);
  }
  // Opened for the host's own share, confirming stops that share.
  ci->SetShareUserId(kSelf);
  rec.got.clear();
  svc.calls.clear();
  Click(Open(7, kSelf), L"stop_other_share_confirm");
  AdvanceMs(20, 20);
  EXPECT_TRUE(svc.calls.empty());
  ASSERT_EQ(rec.got.size(), 1u);
  EXPECT_EQ(rec.got[0].id, 132127);
}

// The removal names its member even when the dialog is deleted at once, as the next prompt of the
// member list deletes the one before it.
TEST_F(MessageWidgetTest, WaitingRoomRemovalOutlivesItsDialog) {
  struct IdReader : qevUICallBack {
    IdReader() { RegisterMsg(132321); }
    void OnMsg(int, void* payload, intptr_t value) override {
      got.push_back(std::to_string(*static_cast<const uint64_t*>(payload)) + " " + std::to_string(value));
    }
    std::vector<std::string> got;
  } reader;
  auto* w = Open(16, 3001);
  w->SetUserInfo(3001, "Waiting");
  Click(w, L"btn_waitroomRemove_confirm");
  opened.erase(std::find(opened.begin(), opened.end(), w));
  DestroyAndDeleteWindow(w);
  AdvanceMs(20, 20);
  EXPECT_EQ(reader.got, (std::vector<std::string>{"3001 0"}));
}

TEST_F(MessageWidgetTest, MissingServicesAreSkippedAndTheDialogStillCloses) {
  svc.Install(false);
  for (auto [type, button] : {std::pair{4, L"btn_muteall_confirm"}, {5, L"btn_remove_confirm"}, {17, L"btn_waitroomRemoveAll_confirm"}}) {
    auto* w = Open(type);
    Click(w, button);
    EXPECT_FALSE(IsOpen(w));
  }
  EXPECT_TRUE(svc.calls.empty());
}

TEST_F(MessageWidgetTest, EndCountdownShowsFourToZeroAndSendsTheEndOnce) {
  MsgRecorder rec({132338});
  auto* w = Open(23);
  std::vector<std::wstring> seen;
  for (int i = 0; i < 5; ++i) {
    AdvanceMs(1000);
    seen.push_back(Text(w->m_pm, L"btn_known_confirm"));
  }
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"T20095[4]", L"T20095[3]", L"T20095[2]", L"T20095[1]", L"T20095[0]"}));
  EXPECT_TRUE(IsOpen(w));
  EXPECT_EQ(rec.Count(132338), 0);
  AdvanceMs(1000);
  EXPECT_FALSE(IsOpen(w));
  EXPECT_EQ(rec.Count(132338), 1);
  AdvanceMs(3000);
  EXPECT_EQ(rec.Count(132338), 1);
  // Pressed early: once, and no tick after.
  rec.got.clear();
  auto* early = Open(23);
  AdvanceMs(2000);
  Click(early, L"btn_known_confirm");
  AdvanceMs(6000);
  EXPECT_EQ(rec.Count(132338), 1);
}

TEST_F(MessageWidgetTest, InfoLeakWarningUnlocksOnTheEleventhTick) {
  MsgRecorder rec({132109});
  auto* w = Open(25);
  auto* b = w->m_pm.FindControl(L"btn_aware_careful_info_leak_limit");
  EXPECT_FALSE(b->IsEnabled());
  for (int i = 9; i >= 0; --i) {
    AdvanceMs(1000);
    EXPECT_EQ(b->GetText(), L"T616[" + std::to_wstring(i) + L"]");
    EXPECT_FALSE(b->IsEnabled());
  }
  AdvanceMs(1000);
  EXPECT_TRUE(b->IsEnabled());
  EXPECT_EQ(b->GetText(), L"T614");
  EXPECT_EQ(b->GetBkColor(), 0xFF0078FFu);
  EXPECT_EQ(b->GetBorderColor(), 0xFF0078FFu);
  Click(w, L"btn_aware_careful_info_leak_limit");
  AdvanceMs(20, 20);
  EXPECT_FALSE(IsOpen(w));
  ASSERT_EQ(rec.got.size(), 1u);
  EXPECT_EQ(rec.got[0].payload, main->videoView);
}

TEST_F(MessageWidgetTest, ExtendPromptShowsMinutesAndSecondsAndExtendsByItselfAtTenSeconds) {
  MsgRecorder rec({132225});
  SetRemaining(3723);  // 1 h 2 min 3 s: the hours are not shown
  auto* a = Open(12);
  EXPECT_EQ(Text(a->m_pm, L"lbl_extend_meeting_time_tips2"), L"T20094[2:3]");
  ::DestroyWindow(a->GetHWND());  // both would read the same meeting record
  SetRemaining(12);
  auto* b = Open(12);
  AdvanceMs(1000);  // 11 left
  EXPECT_EQ(Text(b->m_pm, L"lbl_extend_meeting_time_tips2"), L"T20094[0:11]");
  EXPECT_EQ(rec.Count(132225), 0);
  AdvanceMs(1000);  // 10 left
  EXPECT_EQ(rec.Count(132225), 1);
  EXPECT_FALSE(IsOpen(b));
}

TEST_F(MessageWidgetTest, ExtendedEndAlertCountsMinutesModuloTenAndClosesAtExactlyZero) {
  SetRemaining(701);
  auto* w = Open(26);
  AdvanceMs(1000);  // 700 s: 11 min 40 s shows 1 and 40
  EXPECT_EQ(Text(w->m_pm, L"extended_meeting_end_alert_detail_countdown"), L"T633[1:40]");
  SetRemaining(2);
  AdvanceMs(1000);
  EXPECT_EQ(Text(w->m_pm, L"extended_meeting_end_alert_detail_countdown"), L"T633[0:1]");
  AdvanceMs(1000);
  EXPECT_FALSE(IsOpen(w));
  // Opened after the end: stays at 0 and 0 until acknowledged.
  SetRemaining(-5);
  auto* late = Open(26);
  AdvanceMs(3000);
  EXPECT_TRUE(IsOpen(late));
  EXPECT_EQ(Text(late->m_pm, L"extended_meeting_end_alert_detail_countdown"), L"T633[0:0]");
}

TEST_F(MessageWidgetTest, WorkAreaTypesCentreInTheWorkAreaWithItsOrigin) {
  auto m = desktop::defaultMonitors();
  m[0].rcWork = {60, 40, 1920, 1080};  // taskbar on the left and at the top
  desktop::setMonitors(m);
  Pump();
  for (auto [type, size] : {std::pair{25, SIZE{360, 216}}, {26, SIZE{360, 202}}, {28, SIZE{400, 168}}}) {
    SCOPED_TRACE(type);
    auto* w = Open(type);
    RECT rc = WindowRect(w->GetHWND());
    EXPECT_EQ(rc.left, 60 + (1860 - size.cx) / 2);
    EXPECT_EQ(rc.top, 40 + (1040 - size.cy) / 2);
  }
}

TEST_F(MessageWidgetTest, RadioPairKeepsExactlyOneChosen) {
  auto* w = Open(18);
  auto* removeAll = static_cast<DuiLib::COptionUI*>(w->m_pm.FindControl(L"checkbox_removeAll"));
  auto* allowAll = static_cast<DuiLib::COptionUI*>(w->m_pm.FindControl(L"checkbox_allowAll"));
  EXPECT_FALSE(removeAll->IsSelected());
  EXPECT_FALSE(allowAll->IsSelected());
  removeAll->Selected(true);
  Pump();
  EXPECT_TRUE(removeAll->IsSelected());
  removeAll->Selected(false);  // the user unticks it
  Pump();
  EXPECT_TRUE(removeAll->IsSelected());
  allowAll->Selected(true);
  Pump();
  EXPECT_TRUE(allowAll->IsSelected());
  EXPECT_FALSE(removeAll->IsSelected());
  Click(w, L"btn_closeWaitroom_confirm");
  EXPECT_EQ(svc.calls, (std::vector<std::string>{"CloseWaitingRoom(1)"}));
  svc.calls.clear();
  auto* w2 = Open(18);
  static_cast<DuiLib::COptionUI*>(w2->m_pm.FindControl(L"checkbox_removeAll"))->Selected(true);
  Pump();
  Click(w2, L"btn_closeWaitroom_confirm");
  EXPECT_EQ(svc.calls, (std::vector<std::string>{"CloseWaitingRoom(0)"}));
}

TEST_F(MessageWidgetTest, UiMessagesCloseTheDialogsTheyConcern) {
  const int types[] = {0, 1, 4, 5, 7, 9, 14, 15, 16, 17, 18, 19, 20, 21};
  auto ci = CommonInfo::GetInstance();
  struct Case {
    const char* name;
    int id;
    bool other;  // 132124 about another member
    std::vector<int> closes;
  } cases[] = {
      {"share changed", 132113, false, {14, 15}},
      {"host came to me", 132114, false, {0, 1}},
      {"host lost", 132115, false, {4, 5, 7, 14, 15, 16, 17, 18, 19}},
      {"member left", 132124, false, {5, 7, 14, 15, 20}},
      {"other member left", 132124, true, {}},
      {"mic request answered", 132150, false, {0, 1, 4, 5, 7, 9, 14, 15, 16, 17, 18, 19, 20, 21}},
      {"mic request withdrawn", 132151, false, {0, 1, 4, 5, 7, 9, 14, 15, 16, 17, 18, 19, 20, 21}},
      {"view changed", 132265, false, {14, 15}},
  };
  ci->SetShareUserId(kTarget);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<qevMeetingMessageWidget*> ws;
    for (int t : types) ws.push_back(Open(t));
    uint64_t who = c.other ? 7777 : kTarget;
    qevUIMsgCenter::GetInstance().SendMsg(c.id, c.id == 132124 ? &who : nullptr, 0, true, 0);
    Pump();
    for (size_t i = 0; i < ws.size(); ++i) {
      bool closes = std::find(c.closes.begin(), c.closes.end(), types[i]) != c.closes.end();
      EXPECT_EQ(IsOpen(ws[i]), !closes) << "type " << types[i];
    }
  }
  // 132265 leaves them open while the customised view is out of its common mode with the view flag.
  ci->SetViewFlag(true);
  auto* w = Open(14);
  qevUIMsgCenter::GetInstance().SendMsg(132265, nullptr, 0, true, 0);
  Pump();
  EXPECT_TRUE(IsOpen(w));
  // 132113 without a running share leaves them open.
  ci->SetShareUserId(0);
  qevUIMsgCenter::GetInstance().SendMsg(132113, nullptr, 0, true, 0);
  Pump();
  EXPECT_TRUE(IsOpen(w));
  // A null member id is ignored.
  qevUIMsgCenter::GetInstance().SendMsg(132124, nullptr, 0, true, 0);
  Pump();
  EXPECT_TRUE(IsOpen(w));
}

TEST_F(MessageWidgetTest, OneMicrophoneAnswerClosesTwoOpenDialogs) {
  auto* a = Open(7);
  auto* b = Open(9);
  Click(b, L"btn_confirm_requestmic");
  EXPECT_FALSE(IsOpen(a));
  EXPECT_FALSE(IsOpen(b));
}

TEST_F(MessageWidgetTest, NamesOfTenCharactersAreWholeElevenAreCut) {
  struct Case {
    std::string name;
    const wchar_t* shown;
  } cases[] = {{"abcdefghij", L"T20174[abcdefghij]"}, {"abcdefghijk", L"T20174[abcdefghij...]"},
               {"\xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89\xe5\x9b\x9b\xe4\xba\x94\xe5\x85\xad\xe4\xb8\x83\xe5\x85\xab\xe4\xb9\x9d\xe5\x8d\x81\xe5\x8d\x81",
                L"T20174[\u4e00\u4e8c\u4e09\u56db\u4e94\u516d\u4e03\u516b\u4e5d\u5341...]"}};
  for (auto& c : cases) {
    main->members->FindUser(kTarget)->Name = c.name;
    auto* w = Open(27);
    EXPECT_EQ(Text(w->m_pm, L"lbl_trans_host_to_local"), c.shown);
  }
  // Type 5 names are never cut.
  main->members->RemoveUser(kTarget);
  main->AddMember(kTarget, "abcdefghijklmnop");
  auto* w = Open(5);
  EXPECT_EQ(Text(w->m_pm, L"lbl_tips"), L"T20076[abcdefghijklmnop]");
}

TEST_F(MessageWidgetTest, AtomModeHidesTheBlacklistBoxAndRemovalSendsItsUntickedState) {
  CommonInfo::GetInstance()->SetAtomSdkMode(1);
  auto* w = Open(5);
  EXPECT_FALSE(w->m_pm.FindControl(L"chk_request")->IsVisible());
  Click(w, L"btn_remove_confirm");
  EXPECT_EQ(svc.calls, (std::vector<std::string>{"CleanHandUp(2002,1)", "RemoveMember(2002,0)"}));
}

class HostilePatternTest : public MessageWidgetTest {
 protected:
  void SetUp() override {
    MessageWidgetTest::SetUp();
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{{20076, L"boom %s%s%n%x"}});
  }
};

TEST_F(HostilePatternTest, APatternWhoseConversionsDoNotMatchIsShownAsItStands) {
  auto* w = Open(5);
  EXPECT_EQ(Text(w->m_pm, L"lbl_tips"), L"boom %s%s%n%x");
}

TEST_F(MessageWidgetTest, RepositionTakesTheOwnerOrTheDesktop) {
  auto* w = Open(16, kTarget, {0, 0, 10, 10});
  w->Reposition();  // the owner's window: 100,100 800x600
  RECT rc = WindowRect(w->GetHWND());
  EXPECT_EQ(rc.left, 100 + (800 - 360) / 2);
  EXPECT_EQ(rc.top, 100 + (600 - 216) / 2);
  ::ShowWindow(main->hwnd, SW_HIDE);
  w->Reposition();
  rc = WindowRect(w->GetHWND());
  EXPECT_EQ(rc.left, (1920 - 360) / 2);
  EXPECT_EQ(rc.top, (1080 - 216) / 2);
}

// A dialog that outlives its owner window forgets it: it neither places itself by it nor hands out
// its video view. Another window's going leaves a dialog its own owner.
TEST_F(MessageWidgetTest, ADialogForgetsOnlyTheOwnerThatGoes) {
  FakeMainWindow other;
  MsgRecorder rec({132231});
  auto* kept = Open(28);
  auto* orphan = Open(28);
  auto* placed = Open(16, kTarget, {0, 0, 10, 10});
  kept->ForgetOwner(&other);
  orphan->ForgetOwner(main.get());
  placed->ForgetOwner(main.get());
  ::MoveWindow(main->hwnd, 300, 200, 800, 600, FALSE);
  placed->Reposition();  // keeps the area it had, not the owner's new place
  RECT rc = WindowRect(placed->GetHWND());
  EXPECT_EQ(rc.left, (10 - 360) / 2);
  EXPECT_EQ(rc.top, (10 - 216) / 2);
  Click(kept, L"btn_aware_record_transcript_minute_launched");
  Click(orphan, L"btn_aware_record_transcript_minute_launched");
  AdvanceMs(20, 20);
  ASSERT_EQ(rec.got.size(), 2u);
  EXPECT_EQ(rec.got[0].payload, main->videoView);
  EXPECT_EQ(rec.got[1].payload, nullptr);
  EXPECT_FALSE(IsOpen(orphan));
}

}  // namespace
