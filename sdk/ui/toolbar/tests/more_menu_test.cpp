// The drop-down and "more" menus: entries by kind, device lists and their rebuilds, placement,
// choices and where they go, the host-only permission and lock entries, and focus loss.
#include <qevsdk/device_settings.h>
#include <qevsdk/sdk_hooks.h>

#include "qevtestbed/toolbar_testbed.h"
#include "qevtoolbar/more_menu.h"

using namespace toolbartest;

namespace {

class MoreMenuTest : public ToolbarTest {
 protected:
  void TearDown() override {
    CloseMenu();
    ToolbarTest::TearDown();
  }
  qevMoreMenuWidget* Open(int kind, bool dropDown = false, int anchorX = 400) {
    CloseMenu();
    menu_ = new qevMoreMenuWidget(dropDown, kind, main_->hwnd, anchorX, 0, owner_.get());
    EXPECT_NE(menu_->Create(main_->hwnd, L"toolbar menu", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
    ::ShowWindow(menu_->GetHWND(), SW_SHOW);
    Pump();
    return menu_;
  }
  void CloseMenu() {
    DestroyAndDeleteWindow(menu_);
    menu_ = nullptr;
  }
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    auto* list = menu_->GetList();
    for (int i = 0; list && i < list->GetCount(); ++i) keys.push_back(Utf8(list->GetItemAt(i)->GetName().GetData()));
    return keys;
  }
  std::wstring ItemText(int i) { return menu_->GetList()->GetItemAt(i)->GetText().GetData(); }
  void Choose(int index) {
    menu_->GetList()->SelectItem(index, false, true);
    Pump();
  }
  RECT Rect() {
    RECT r{};
    ::GetWindowRect(menu_->GetHWND(), &r);
    return r;
  }
  std::wstring Title() {
    return menu_->GetPaintManager().FindControl(L"label_select_title")->GetText().GetData();
  }
  qevMoreMenuWidget* menu_ = nullptr;
};

TEST_F(MoreMenuTest, EntriesByKind) {
  using K = std::vector<std::string>;
  struct Case {
    int kind;
    bool atom, host, control, dropDown, handRaised;
    K keys;
  } cases[] = {
      {3, false, true, true, false, false, {"meetingctrol", "countdown", "vote", "question_feedback", "setting"}},
      {3, false, true, false, false, false, {"countdown", "vote", "question_feedback", "setting"}},
      {3, false, false, true, false, false, {"vote", "question_feedback", "setting"}},
      {3, true, true, true, false, false, {"countdown"}},  // atom: control needs advanced control
      {3, true, false, true, false, false, {}},
      {3, false, true, true, true, false,
       {"vote", "document", "share_invite", "countdown", "setting", "share_meetingInfo", "meetingctrol"}},
      {3, false, false, false, true, true, {"vote", "document", "share_invite", "share_handup", "setting", "share_meetingInfo"}},
      {3, true, false, false, true, false, {"share_handup", "share_meetingInfo"}},  // invite switched off
      {5, false, true, false, false, false, {"invite_onlyhost", "invite_all"}},
      {6, false, true, false, false, false, {"resume_record", "stop_record"}},
      {7, false, true, false, false, false, {"pause_record", "stop_record"}},
      {8, false, true, false, false, false, {"pause_record", "stop_record"}},
      {9, false, true, false, false, false, {"resume_record", "stop_record"}},
  };
  auto ci = CommonInfo::GetInstance();
  for (auto c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " atom " << c.atom << " host " << c.host << " control "
                                      << c.control << " drop " << c.dropDown);
    ci->SetAtomSdkMode(c.atom ? 1 : 0);
    ci->SetInviteFuncEnabled(false);
    ci->SetAdvancedCtrlEnabled(false);
    ci->SetHostId(c.host ? kSelf : 2002);
    auto join = ci->GetJoinUserInfo();
    join.payType = c.control ? 0 : 1;
    ci->SetJoinUserInfo(join);
    HandUpState hand = ci->GetSelfHandUpState();
    hand.raised = c.handRaised;
    ci->SetSelfHandUpState(hand);
    Open(c.kind, c.dropDown);
    EXPECT_EQ(Keys(), c.keys);
    for (size_t i = 0; i < c.keys.size(); ++i)
      if (c.keys[i] == "share_handup") { EXPECT_EQ(ItemText(int(i)), c.handRaised ? L"T563" : L"T560"); }
  }
  ci->SetAtomSdkMode(0);
}

TEST_F(MoreMenuTest, VoteCountInTheVoteEntry) {
  EnterMeeting();
  sessionkit::sim::setNextResult("mc_getVoteAmount", 12);
  Open(3);
  ASSERT_EQ(Keys()[0], "vote");
  EXPECT_EQ(ItemText(0), L"T20135(12)");
  sessionkit::sim::setNextResult("mc_getVoteAmount", 0);
  Send(132201);  // rebuilt, visible or not
  EXPECT_EQ(ItemText(0), L"T20135");
}

TEST_F(MoreMenuTest, MicrophoneListRebuildsWhileVisible) {
  EnterMeeting(3);
  DeviceSettings::Instance().SetAudioRecordDeviceId("mic-1");
  Open(0);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"default", "mic-0", "mic-1", "mic-2"}));
  EXPECT_EQ(menu_->GetList()->GetCurSel(), 2);
  EXPECT_EQ(Title(), L"T20128");
  const int row = 32, inset = 8;
  EXPECT_EQ(Rect().bottom - Rect().top, row * 5 + inset);
  // A device unplugged while the menu is shown.
  sim::plugAudioDevice(1, {"Mic 2", "mic-2"}, false);
  std::vector<MediaDeviceInfo> l;
  CommonInfo::GetInstance()->EnumAudioRecordDevices(engine_->GetMeeting(), l);
  Send(132194);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"default", "mic-0", "mic-1"}));
  EXPECT_EQ(Rect().bottom - Rect().top, row * 4 + inset);
  // A hidden menu does not follow.
  ::ShowWindow(menu_->GetHWND(), SW_HIDE);
  sim::plugAudioDevice(1, {"Mic 2", "mic-2"}, true);
  CommonInfo::GetInstance()->EnumAudioRecordDevices(engine_->GetMeeting(), l);
  Send(132194);
  EXPECT_EQ(Keys().size(), 3u);
}

TEST_F(MoreMenuTest, NoCameraShowsAnEntryThatSelectsNothing) {
  EnterMeeting(1, 1, 0);
  Open(2);
  EXPECT_EQ(Title(), L"T20124");
  ASSERT_EQ(Keys(), std::vector<std::string>{""});
  EXPECT_EQ(ItemText(0), L"T20127");
  EXPECT_FALSE(menu_->GetList()->GetItemAt(0)->IsMouseEnabled());
  MsgRecorder rec({132175});
  Choose(0);
  EXPECT_TRUE(rec.got.empty());
  EXPECT_TRUE(::IsWindowVisible(menu_->GetHWND()));
}

TEST_F(MoreMenuTest, DeviceChoiceGoesToTheMainWindow) {
  EnterMeeting(2, 2, 2);
  struct Case {
    int kind, msg;
  } cases[] = {{0, 132177}, {1, 132176}, {2, 132175}};
  for (auto c : cases) {
    SCOPED_TRACE(c.kind);
    Open(c.kind);
    menu_->GetList()->SelectItem(0, false, false);
    std::string got;
    intptr_t index = -1;
    struct Rec : qevUICallBack {
      std::string* got;
      intptr_t* index;
      void OnMsg(int, void* p, intptr_t v) override {
        *got = *static_cast<std::string*>(p);
        *index = v;
      }
    } rec;
    rec.got = &got;
    rec.index = &index;
    rec.RegisterMsg(c.msg);
    Choose(2);
    EXPECT_EQ(got, c.kind == 0 ? "mic-1" : c.kind == 1 ? "spk-1" : "cam-1");
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(::IsWindowVisible(menu_->GetHWND()));
  }
}

TEST_F(MoreMenuTest, PlacementAboveTheAnchorWithTheLeftClamp) {
  struct Case {
    UINT dpi;
    int kind, anchorX;
    bool dropDown;
    int x, width;
  } cases[] = {
      // Owner window at (100,100)-(900,700).
      {96, 3, 400, false, 100 + 400 - 90, 180},
      {96, 3, 20, false, 100 + 16, 180},
      {144, 3, 20, false, 100 + 24, 270},
      {96, 3, 50, true, 100 + 50, 180},
      {96, 7, 300, false, 100 + 300 - 90 + 60, 104},
      {96, 7, 10, false, 100 + 16 + 60, 104},
      {96, 8, 30, true, 100 + 30, 104},
  };
  for (auto c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dpi << " kind " << c.kind << " x " << c.anchorX);
    SetDpi(c.dpi);
    Open(c.kind, c.dropDown, c.anchorX);
    RECT r = Rect();
    EXPECT_EQ(r.left, c.x);
    EXPECT_EQ(r.right - r.left, c.width);
    const int gap = c.dpi == 96 ? 4 : 6;
    if (c.dropDown) EXPECT_EQ(r.top, 700 + gap);
    else EXPECT_EQ(r.bottom, 100 - gap);
    CloseMenu();
  }
}

TEST_F(MoreMenuTest, PermissionChoicesAreTheHosts) {
  EnterMeeting();
  auto* ms = hub_->GetMeetingService();
  auto ci = CommonInfo::GetInstance();
  ci->SetHostId(2002);
  for (int kind : {4, 5}) {
    SCOPED_TRACE(kind);
    const size_t before = sessionkit::sim::calls().size();
    Open(kind);
    Choose(1 - menu_->GetList()->GetCurSel());
    EXPECT_TRUE(Toasted(L"T30071"));
    EXPECT_FALSE(::IsWindowVisible(menu_->GetHWND()));
    EXPECT_EQ(sessionkit::sim::calls().size(), before);
  }
  ci->SetHostId(kSelf);
  Open(4);
  ASSERT_EQ(menu_->GetList()->GetCurSel(), 1);  // everybody shares
  Choose(0);
  auto settings = Sent("mc_setMeetingConfig");
  ASSERT_FALSE(settings.empty());
  EXPECT_NE(settings.back().find("\\\"SharePermission\\\" : \\\"hostonly\\\""), std::string::npos) << settings.back();
  EXPECT_FALSE(::IsWindowVisible(menu_->GetHWND()));
  (void)ms;
}

TEST_F(MoreMenuTest, LockAndUnlockByTheHostOnly) {
  EnterMeeting();
  auto ci = CommonInfo::GetInstance();
  ci->SetHostId(kSelf);
  auto* meeting = engine_->GetMeeting();
  OrderedLog log;
  auto click = [&](const wchar_t* name) {
    menu_->GetPaintManager().SendNotify(menu_->GetPaintManager().FindControl(name), L"itemclick");
    Pump();
  };
  Open(3);
  ASSERT_NE(meeting->getMeetingState(), 3);
  click(L"lock meeting");
  EXPECT_EQ(sim::countCalls(0, "lockChannel"), 1);
  EXPECT_NE(log.Find("m_isLock:1"), -1);
  EXPECT_FALSE(::IsWindow(menu_->GetHWND()));
  ASSERT_TRUE(Until([&] { return meeting->getMeetingState() == 3; }));
  Open(3);
  click(L"lock meeting");  // the state decides, not the entry
  EXPECT_EQ(sim::countCalls(0, "unlockChannel"), 1);
  EXPECT_NE(log.Find("m_isLock:0"), -1);
  ASSERT_TRUE(Until([&] { return meeting->getMeetingState() == 4; }));
  // A member locks nothing.
  ci->SetHostId(2002);
  Open(3);
  click(L"unlock meeting");
  EXPECT_EQ(sim::countCalls(0, "lockChannel"), 1);
  EXPECT_EQ(sim::countCalls(0, "unlockChannel"), 1);
  EXPECT_TRUE(Toasted(L"T30071"));
}

TEST_F(MoreMenuTest, MoreEntriesReachTheirReceivers) {
  EnterMeeting();
  CommonInfo::GetInstance()->SetHostId(kSelf);
  struct Case {
    const char* key;
    int msg;
    bool dropDown;
  } cases[] = {{"countdown", 132280, false}, {"vote", 132198, false}, {"question_feedback", 132152, false},
               {"setting", 132153, false}, {"meetingctrol", 132250, false}, {"document", 197634, true},
               {"share_meetingInfo", 132251, true}, {"share_invite", 132209, true}};
  for (auto c : cases) {
    SCOPED_TRACE(c.key);
    auto join = CommonInfo::GetInstance()->GetJoinUserInfo();
    join.payType = 0;
    CommonInfo::GetInstance()->SetJoinUserInfo(join);
    Open(3, c.dropDown);
    auto keys = Keys();
    auto it = std::find(keys.begin(), keys.end(), c.key);
    ASSERT_NE(it, keys.end());
    struct Rec : qevUICallBack {
      int count = 0;
      RECT rc{};
      void OnMsg(int id, void* p, intptr_t) override {
        ++count;
        if (id == 132209) rc = *static_cast<RECT*>(p);
      }
    } rec;
    rec.RegisterMsg(c.msg);
    Choose(int(it - keys.begin()));
    ASSERT_EQ(rec.count, 1);
    if (c.msg == 132209) { EXPECT_EQ(rec.rc.left, 100); }  // the owner's region, screen coordinates
    EXPECT_FALSE(::IsWindowVisible(menu_->GetHWND()));
  }
}

TEST_F(MoreMenuTest, FocusLossHidesAndTells) {
  HWND other = ::CreateWindowExW(0, L"FakeMainWindow", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
  Open(3);
  ::SetFocus(menu_->GetHWND());
  Pump();
  MsgRecorder rec({132137});
  ::SetFocus(other);
  Pump();
  EXPECT_FALSE(::IsWindowVisible(menu_->GetHWND()));
  EXPECT_EQ(rec.Count(132137), 0);  // queued
  AdvanceMs(20, 10);
  EXPECT_EQ(rec.Count(132137), 1);
  ::DestroyWindow(other);
}

}  // namespace
