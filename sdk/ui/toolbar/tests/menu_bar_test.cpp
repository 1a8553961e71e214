// The top bar and its layout menu: the clock, the banner, the recording indicator for host and
// member (host changes, reconnection, the buttons and who may press them), the layout button and
// its enabled rules, the meeting-id triangle, the two pop-ups, the owner-drawn tooltips, the
// layout menu's rows and choices, and what the bar destroys with itself.
#include <qevframe/message_widget.h>
#include <qevframe/network.h>
#include <qevmain/meeting_info_popup.h>
#include <qevsdk/sdk_hooks.h>
#include <qevtiles/toolbar_controls.h>
#include <win32/timing.h>

#include <cmath>
#include <cstdio>

#include "qevtestbed/toolbar_testbed.h"
#include "qevtoolbar/layout_menu.h"
#include "qevtoolbar/menu_bar.h"

using namespace toolbartest;

namespace {

RECT WindowRect(HWND h) {
  RECT r{};
  ::GetWindowRect(h, &r);
  return r;
}

bool Shown(DuiLib::CWindowWnd* w) { return w && w->GetHWND() && ::IsWindowVisible(w->GetHWND()); }

class MenuBarTest : public ToolbarTest {
 protected:
  void SetUp() override {
    ToolbarTest::SetUp();
    SetLangTexts();
    auto ci = CommonInfo::GetInstance();
    ci->SetDualDisplay(false);
    ci->SetSecondScreenFlag(false);
    ci->SetViewFlag(false);
    ci->SetViewModeFlag(false);
    SetOnline(1);
  }
  void TearDown() override {
    DestroyAndDeleteWindow(menuBar_);
    menuBar_ = nullptr;
    Pump();
    qev::sdk::SetHooks({});
    auto ci = CommonInfo::GetInstance();
    ci->SetDualDisplay(false);
    ci->SetViewFlag(false);
    ToolbarTest::TearDown();
  }
  // The plain ids plus the meeting-id pattern.
  void SetLangTexts() {
    std::vector<std::pair<int, std::wstring>> texts = {{20112, L"T20112[%s]"}};
    lang_.reset();
    lang_ = std::make_unique<LanguageFixture>(texts);
  }
  static void SetOnline(int n) {
    auto hooks = qev::sdk::GetHooks();
    hooks.onlineCount = [n] { return n; };
    qev::sdk::SetHooks(hooks);
  }
  static void RecordStatus(const char* status) {
    auto hooks = qev::sdk::GetHooks();
    std::string json = std::string("{\"Status\":\"") + status + "\"}";
    hooks.recordInfoJson = [json] { return json; };
    qev::sdk::SetHooks(hooks);
  }
  static void TwoMonitors() {
    auto m = desktop::defaultMonitors();
    auto second = m[0];
    second.primary = false;
    second.rcMonitor = {1920, 0, 3840, 1080};
    second.rcWork = {1920, 0, 3840, 1040};
    m.push_back(second);
    desktop::setMonitors(m);
    Pump();
  }
  // Made as the main window makes it, then laid out over its whole area.
  qevMenuUIToolbar* MakeBar(bool withOwner = true) {
    menuBar_ = new qevMenuUIToolbar(withOwner ? owner_ : nullptr);
    EXPECT_NE(menuBar_->CreateNative(main_->hwnd, L"TooqevMenuUIToolbarlBar", WS_CHILD, WS_EX_NOPARENTNOTIFY),
              nullptr);
    menuBar_->SetPosition(0, 0, 800, 600);
    Pump();
    return menuBar_;
  }
  DuiLib::CControlUI* C(const wchar_t* name) { return menuBar_->GetPaintManager().FindControl(name); }
  bool Vis(const wchar_t* name) { return C(name) && C(name)->IsVisible(); }
  void Click(const wchar_t* name) {
    menuBar_->GetPaintManager().SendNotify(C(name), L"click");
    Pump();
  }
  void Hover(const wchar_t* name) {
    menuBar_->GetPaintManager().SendNotify(name ? C(name) : nullptr, L"customizetooltips");
    Pump();
  }
  // Divider and the four groups: host recording, host paused, member recording, member paused.
  std::string Indicator() {
    std::string s = Vis(L"dividelineLayout") ? "D " : "- ";
    for (auto* n : {L"record_layout", L"pause_record_layout", L"part_record_layout", L"part_pause_record_layout"})
      s += Vis(n) ? "1" : "0";
    return s;
  }
  std::wstring LayoutImage() { return static_cast<DuiLib::CButtonUI*>(C(L"btn_layout"))->GetForeImage(); }
  qevLayoutMenu* OpenLayoutMenu() {
    Click(L"btn_layout");
    return menuBar_->GetLayoutMenu();
  }

  qevMenuUIToolbar* menuBar_ = nullptr;
};

TEST_F(MenuBarTest, PlacedUnderTheTitleAndStartsInPictureInPicture) {
  MakeBar();
  RECT r = WindowRect(menuBar_->GetHWND());
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 100 + 32);
  EXPECT_EQ(r.right - r.left, 800);
  EXPECT_EQ(r.bottom - r.top, 32);
  EXPECT_TRUE(::IsWindowVisible(menuBar_->GetHWND()));
  EXPECT_EQ(Indicator(), "- 0000");
  EXPECT_EQ(menuBar_->GetLayoutMode(), 2);
  EXPECT_EQ(std::wstring(C(L"btn_layout")->GetText().GetData()), L"T592");
  EXPECT_NE(LayoutImage().find(L"pip_mode.png"), std::wstring::npos);
  EXPECT_EQ(C(L"btn_layout")->GetFixedWidth(), C(L"vlayout_changemode")->GetFixedWidth());
  EXPECT_EQ(std::wstring(C(L"part_label_recording")->GetText().GetData()), L"T190");
  EXPECT_EQ(std::wstring(C(L"lbl_record_pause")->GetText().GetData()), L"T193");
  EXPECT_EQ(static_cast<CNetWorkStatusButton*>(C(L"btn_network"))->GetNetworkQuality(), 4);
  menuBar_->SetNetworkLevel(1);
  EXPECT_EQ(static_cast<CNetWorkStatusButton*>(C(L"btn_network"))->GetNetworkQuality(), 1);
}

// The network pop-up names the level the bar shows, in the meeting's language, when it opens and
// while it is open.
TEST_F(MenuBarTest, NetworkPopupNamesTheBarsLevel) {
  MakeBar();
  auto detail = [&] {
    auto* net = menuBar_->GetNetworkInfoPopup();
    return net ? qevtestbed::Text(net->m_pm, L"btn_networkdetail") : std::wstring(L"(none)");
  };
  for (int level : {2, 5, 0}) {
    SCOPED_TRACE(level);
    menuBar_->SetNetworkLevel(level);
    Click(L"btn_network");
    EXPECT_EQ(detail(), L"T" + std::to_wstring(20140 + level));
  }
  menuBar_->SetNetworkLevel(3);
  EXPECT_EQ(detail(), L"T20143");
}

TEST_F(MenuBarTest, ClockCountsFromTheJoinTickAndSwitchesToDaysAfter23Hours) {
  // Far enough from the clock's origin for 100 hours of meeting.
  qev::win32::clock::useManual(qev::win32::clock::now() + std::chrono::hours(200));
  MakeBar();
  struct Case {
    uint64_t seconds;
    const wchar_t* text;
  } cases[] = {{59, L"00:00:59"}, {86399, L"23:59:59"}, {86400, L"1\u5929" L"00:00:00"}, {360000, L"4\u5929" L"04:00:00"}};
  auto ci = CommonInfo::GetInstance();
  for (auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    JoinMeetingInfo info = ci->GetMeetingInfo();
    info.joinTick = GetTickCount64() + 1000 - c.seconds * 1000;
    ci->SetMeetingInfo(info);
    AdvanceMs(1000);
    EXPECT_EQ(std::wstring(C(L"btn_time")->GetText().GetData()), c.text);
    EXPECT_GT(C(L"btn_time")->GetFixedWidth(), 0);
  }
}

TEST_F(MenuBarTest, BannerCentredWhenNarrowScrollsWhenWideAndHidesUnderTheCursor) {
  MakeBar();
  ::SetCursorPos(10, 10);  // outside the bar
  auto* label = static_cast<DuiLib::CLabelUI*>(C(L"labal_banner"));
  auto* strip = C(L"banner_layout");

  menuBar_->ShowBanner(L"");
  AdvanceMs(300, 30);
  EXPECT_FALSE(strip->IsVisible());  // an empty text starts nothing

  menuBar_->ShowBanner(L"short\nnotice");
  EXPECT_EQ(std::wstring(label->GetText().GetData()), L"short notice");
  const int w = label->GetFixedWidth();
  ASSERT_GT(w, 0);
  ASSERT_LT(w, 800);
  EXPECT_FALSE(menuBar_->IsBannerScrolling());
  EXPECT_EQ(label->GetFixedXY().cx, (800 - w) / 2);
  AdvanceMs(30 * 40, 30);
  EXPECT_EQ(label->GetFixedXY().cx, (800 - w) / 2);  // stands still
  EXPECT_TRUE(strip->IsVisible());
  EXPECT_TRUE(label->IsVisible());

  std::wstring wide;
  for (int i = 0; i < 60; ++i) wide += L"a long banner text ";
  menuBar_->ShowBanner(wide);
  const int ww = label->GetFixedWidth();
  ASSERT_GT(ww, 800);
  EXPECT_TRUE(menuBar_->IsBannerScrolling());
  EXPECT_EQ(label->GetFixedXY().cx, 0);
  AdvanceMs(30 * 33, 30);  // 33 ticks: still within the first second
  EXPECT_EQ(label->GetFixedXY().cx, 0);
  AdvanceMs(30, 30);
  EXPECT_EQ(label->GetFixedXY().cx, -2);
  AdvanceMs(30 * 10, 30);
  EXPECT_EQ(label->GetFixedXY().cx, -22);

  // The cursor on the bar: a mouse move hides at once; the tick keeps it hidden; off the bar the
  // next tick brings it back.
  RECT r = WindowRect(menuBar_->GetHWND());
  ::SetCursorPos(r.left + 50, r.top + 10);
  ::SendMessageW(menuBar_->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(50, 10));
  EXPECT_FALSE(strip->IsVisible());
  EXPECT_FALSE(label->IsVisible());
  AdvanceMs(30, 30);
  EXPECT_FALSE(strip->IsVisible());
  ::SetCursorPos(10, 10);
  AdvanceMs(30, 30);
  EXPECT_TRUE(strip->IsVisible());
  EXPECT_TRUE(label->IsVisible());

  // Once the right end has passed the left edge it starts over from the left edge.
  const int ticksToPass = (ww - 22) / 2 + 2;
  AdvanceMs(uint64_t(ticksToPass) * 30, 30);
  EXPECT_GE(label->GetFixedXY().cx, -4);
  EXPECT_LE(label->GetFixedXY().cx, 0);

  menuBar_->StopBanner();
  EXPECT_FALSE(strip->IsVisible());
  EXPECT_TRUE(label->GetText().IsEmpty());
  const SIZE stopped = label->GetFixedXY();
  AdvanceMs(30 * 50, 30);
  EXPECT_EQ(label->GetFixedXY().cx, stopped.cx);
  EXPECT_FALSE(strip->IsVisible());
}

TEST_F(MenuBarTest, RecordingIndicatorFollowsStateMessagesHostChangesAndReconnection) {
  MakeBar();
  MsgRecorder rec({132232, 132233, 132242, 132243, 132244, 132245, 132268});
  const std::pair<int, const char*> plain[] = {{132232, "D 1000"}, {132233, "D 0100"}, {132241, "D 1000"},
                                               {132242, "- 0000"}, {132243, "D 0010"}, {132245, "D 0001"},
                                               {132244, "- 0000"}};
  for (auto& [id, look] : plain) {
    Send(id);
    EXPECT_EQ(Indicator(), look) << id;
  }

  auto ci = CommonInfo::GetInstance();
  struct HostCase {
    bool listed;  // the local user is in the member model with member type 0
    bool isHost;
    const char* status;
    int msg;  // 132114 or 132115
    int sent;
    const char* look;
  } cases[] = {
      {true, true, "stop", 132114, 132242, "- 0000"},     {true, true, "recording", 132114, 132232, "D 1000"},
      {true, true, "pause", 132114, 132233, "D 0100"},    {true, false, "stop", 132115, 132244, "- 0000"},
      {true, false, "recording", 132115, 132243, "D 0010"}, {true, false, "pause", 132115, 132245, "D 0001"},
      {false, true, "recording", 132114, 132243, "D 0010"}, {false, true, "pause", 132114, 132268, "- 0000"},
      {false, false, "recording", 132114, 132268, "- 0000"}, {false, false, "recording", 132115, 132268, "- 0000"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.msg) + " " + c.status + (c.listed ? " listed" : " unlisted"));
    main_->members->Clear();
    if (c.listed) main_->AddMember(kSelf, "Me", 1, true, 0);
    ci->SetHostId(c.isHost ? kSelf : 7);
    RecordStatus(c.status);
    Send(132232);  // a recording look to be replaced
    rec.got.clear();
    Send(c.msg);
    ASSERT_EQ(rec.got.size(), 1u);
    EXPECT_EQ(rec.got[0].id, c.sent);
    EXPECT_EQ(Indicator(), c.look);  // applied before the handler returned
  }

  struct Reconnect {
    const char* status;
    bool isHost;
    int payType;
    const char* before;
    const char* look;
  } reconnects[] = {{"stop", true, 0, "D 1000", "D 0000"},    {"recording", true, 0, "- 0000", "D 1000"},
                    {"recording", true, 1, "- 0000", "D 0010"}, {"recording", false, 0, "- 0000", "D 0010"},
                    {"pause", true, 1, "- 0000", "D 0100"},     {"pause", false, 0, "- 0000", "D 0001"}};
  for (auto& c : reconnects) {
    SCOPED_TRACE(std::string(c.status) + (c.isHost ? " host " : " member ") + std::to_string(c.payType));
    ci->SetHostId(c.isHost ? kSelf : 7);
    JoinUserInfo o = ci->GetMeetingOptions();
    o.payType = c.payType;
    ci->SetJoinUserInfo(o);
    Send(std::string(c.before) == "D 1000" ? 132232 : 132242);
    RecordStatus(c.status);
    Send(132214);
    EXPECT_EQ(Indicator(), c.look);
  }
}

TEST_F(MenuBarTest, RecordingButtonsActOnlyForTheListedHost) {
  ASSERT_TRUE(Connect());
  MakeBar();
  MsgRecorder rec({132240});
  auto ci = CommonInfo::GetInstance();
  Send(132232);
  Send(132233);
  Send(132232);

  // Unknown to the main window: nothing goes out and nothing is prompted.
  main_->members->Clear();
  ci->SetHostId(kSelf);
  Click(L"pause_record_btn");
  Click(L"recordLayout_stopBtn");
  EXPECT_TRUE(Sent("mc_pauseRecord").empty());
  EXPECT_EQ(rec.Count(132240), 0);
  EXPECT_EQ(menuBar_->GetRecordPrompt(), nullptr);

  // A listed member who is not the host: the refusal prompt, nothing sent.
  main_->AddMember(kSelf, "Me", 1, true, 0);
  ci->SetHostId(7);
  Click(L"pause_record_btn");
  EXPECT_TRUE(Sent("mc_pauseRecord").empty());
  ASSERT_NE(menuBar_->GetRecordPrompt(), nullptr);
  EXPECT_TRUE(Shown(menuBar_->GetRecordPrompt()));
  HWND first = menuBar_->GetRecordPrompt()->GetHWND();
  Click(L"resume_record_btn");  // a new prompt replaces the old one
  EXPECT_FALSE(::IsWindow(first));
  EXPECT_TRUE(Sent("mc_resumeRecord").empty());

  // A guest-type member who is host is refused too.
  main_->members->Clear();
  main_->AddMember(kSelf, "Me", 1, true, 2);
  ci->SetHostId(kSelf);
  Click(L"pauseRecordLayout_stopBtn");
  EXPECT_EQ(rec.Count(132240), 0);

  // The listed host: pause, resume and both stops go out.
  main_->members->Clear();
  main_->AddMember(kSelf, "Me", 1, true, 0);
  Click(L"pause_record_btn");
  Click(L"resume_record_btn");
  Click(L"recordLayout_stopBtn");
  Click(L"pauseRecordLayout_stopBtn");
  EXPECT_EQ(Sent("mc_pauseRecord").size(), 1u);
  EXPECT_EQ(Sent("mc_resumeRecord").size(), 1u);
  EXPECT_EQ(rec.Count(132240), 2);
  EXPECT_FALSE(Sent("mc_getMeetingConfig").empty());  // the settings are refreshed before deciding
}

TEST_F(MenuBarTest, LayoutButtonShowsTheModeTheMainWindowAccepted) {
  MakeBar();
  struct Case {
    int mode;
    const wchar_t* image;
    const wchar_t* text;
  } modes[] = {{0, L"speaker_mode.png", L"T590"}, {1, L"split_equal_mode.png", L"T591"}, {2, L"pip_mode.png", L"T592"}};
  for (auto& c : modes) {
    SCOPED_TRACE(c.mode);
    owner_->calls.clear();
    Send(132130, reinterpret_cast<void*>(intptr_t(c.mode)), 1);
    EXPECT_EQ(owner_->calls, std::vector<std::string>{"exchange " + std::to_string(c.mode)});
    EXPECT_NE(LayoutImage().find(c.image), std::wstring::npos);
    EXPECT_EQ(std::wstring(C(L"btn_layout")->GetText().GetData()), c.text);
    EXPECT_EQ(menuBar_->GetLayoutMode(), c.mode);
  }
  // Without the apply flag the main window is not asked.
  owner_->calls.clear();
  Send(132130, reinterpret_cast<void*>(intptr_t(1)), 0);
  EXPECT_TRUE(owner_->calls.empty());
  EXPECT_EQ(menuBar_->GetLayoutMode(), 1);
  // Mode 3 is stored and shown as before.
  Send(132181, nullptr, 3);
  EXPECT_EQ(menuBar_->GetLayoutMode(), 3);
  EXPECT_NE(LayoutImage().find(L"split_equal_mode.png"), std::wstring::npos);
  // A refused switch changes nothing.
  owner_->exchangeOk = false;
  Send(132181, nullptr, 0);
  EXPECT_EQ(menuBar_->GetLayoutMode(), 3);
  EXPECT_EQ(std::wstring(C(L"btn_layout")->GetText().GetData()), L"T591");
}

TEST_F(MenuBarTest, LayoutButtonEnabledRules) {
  MakeBar();
  auto* btn = C(L"btn_layout");
  auto ci = CommonInfo::GetInstance();
  // The customised layout: tag 1, its looks, enabled only for dual display on two monitors.
  Send(132129);
  EXPECT_EQ(btn->GetTag(), 1u);
  EXPECT_FALSE(btn->IsEnabled());
  EXPECT_NE(LayoutImage().find(L"customize_mode.png"), std::wstring::npos);
  EXPECT_EQ(std::wstring(btn->GetText().GetData()), L"T593");
  EXPECT_EQ(std::wstring(btn->GetToolTip().GetData()), L"T20111");
  EXPECT_TRUE(log_.Has(" m_pBtnLayOut->SetEnabled false"));
  menuBar_->UpdateLayoutButtonEnabled(5);
  EXPECT_FALSE(btn->IsEnabled());  // the tag keeps it off

  // 132130 clears the tag and enables by the online count.
  SetOnline(1);
  Send(132130, reinterpret_cast<void*>(intptr_t(0)), 0);
  EXPECT_EQ(btn->GetTag(), 0u);
  EXPECT_FALSE(btn->IsEnabled());
  EXPECT_TRUE(log_.Has(" m_pBtnLayOut->SetTag(0)"));
  SetOnline(2);
  Send(132130, reinterpret_cast<void*>(intptr_t(0)), 0);
  EXPECT_TRUE(btn->IsEnabled());

  menuBar_->UpdateLayoutButtonEnabled(1);
  EXPECT_FALSE(btn->IsEnabled());
  menuBar_->UpdateLayoutButtonEnabled(2);
  EXPECT_TRUE(btn->IsEnabled());
  // While a share (or a speaker or main video) is set the count does not decide.
  ci->SetShareUserId(7);
  menuBar_->UpdateLayoutButtonEnabled(1);
  EXPECT_TRUE(btn->IsEnabled());
  ci->SetShareUserId(0);

  // Dual display alone does not enable; with two monitors it always does.
  ci->SetDualDisplay(true);
  menuBar_->UpdateLayoutButtonEnabled(1);
  EXPECT_FALSE(btn->IsEnabled());
  TwoMonitors();
  menuBar_->UpdateLayoutButtonEnabled(1);
  EXPECT_TRUE(btn->IsEnabled());
  Send(132129);
  EXPECT_TRUE(btn->IsEnabled());
  EXPECT_TRUE(log_.Has(" m_pBtnLayOut->SetEnabled true"));
}

TEST_F(MenuBarTest, MeetingIdTriangleSitsInTheRightPaddingAtEveryScale) {
  auto ci = CommonInfo::GetInstance();
  JoinMeetingInfo info = ci->GetMeetingInfo();
  info.meetingId = "123456789";
  ci->SetMeetingInfo(info);
  for (UINT dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    SetDpi(dpi);
    MakeBar();
    auto* label = static_cast<DuiLib::CButtonUI*>(C(L"label_meetid"));
    EXPECT_NE(std::wstring(label->GetText().GetData()).find(L"T20112["), std::wstring::npos);
    const double scale = GetDpiScale();
    const int w = int(std::ceil(label->GetFixedWidth() / scale));
    const int pad = int(std::ceil(label->GetTextPadding().right / scale));
    ASSERT_GT(pad, 10);
    int x = -1, x2 = -1;
    std::swscanf(std::wstring(label->GetForeImage()).c_str(),
                 L"autopng='true' file='skin/images/triangle_down_icon.png' dest='%d,6,%d,18'", &x, &x2);
    EXPECT_EQ(x2, x + 10);
    // Centred in the right padding, in unscaled units.
    EXPECT_GE(x, w - pad);
    EXPECT_LE(x2, w);
    EXPECT_EQ((w - pad + w) / 2 - 5, x) << "padding " << pad;
    DestroyAndDeleteWindow(menuBar_);
    menuBar_ = nullptr;
    Pump();
  }
}

TEST_F(MenuBarTest, PopupsOpenCloseAndAreDestroyedByTheirOwnMessagesOnly) {
  MakeBar();
  Click(L"label_meetid");
  auto* info = menuBar_->GetMeetingInfoPopup();
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(Shown(info));
  // The click on the label takes the pop-up's focus: it hides itself, and that click closes it.
  ::SendMessageW(info->GetHWND(), WM_KILLFOCUS, WPARAM(menuBar_->GetHWND()), 0);
  EXPECT_TRUE(info->IsFocusLostGuard());
  Click(L"label_meetid");
  EXPECT_EQ(menuBar_->GetMeetingInfoPopup(), nullptr);
  Click(L"label_meetid");
  ASSERT_NE(menuBar_->GetMeetingInfoPopup(), nullptr);
  // From the more menu: a fresh pop-up.
  HWND old = menuBar_->GetMeetingInfoPopup()->GetHWND();
  Send(132251);
  ASSERT_NE(menuBar_->GetMeetingInfoPopup(), nullptr);
  EXPECT_FALSE(::IsWindow(old));

  Click(L"btn_network");
  auto* net = menuBar_->GetNetworkInfoPopup();
  ASSERT_NE(net, nullptr);
  RECT r = WindowRect(net->GetHWND()), bar = WindowRect(menuBar_->GetHWND());
  EXPECT_EQ(r.left, bar.left + C(L"btn_network")->GetPos().left);
  EXPECT_EQ(r.top, bar.bottom + 4);
  // Close messages of other pop-ups leave it: another address, or its address with the serial
  // of an earlier pop-up that lay there.
  int other = 0;
  Send(132342, &other, net->Serial());
  Send(132342, net, net->Serial() - 1);
  Send(132342, net, 0);
  EXPECT_EQ(menuBar_->GetNetworkInfoPopup(), net);
  // Its own close message (queued by the pop-up itself) destroys it.
  ::SendMessageW(net->GetHWND(), WM_KILLFOCUS, 0, 0);
  for (int i = 0; i < 50 && menuBar_->GetNetworkInfoPopup(); ++i) AdvanceMs(10, 10);
  EXPECT_EQ(menuBar_->GetNetworkInfoPopup(), nullptr);
  // A pop-up opened again while the one before still has its close message queued: that
  // message does not close the new one, wherever it was allocated.
  Click(L"btn_network");
  ASSERT_NE(menuBar_->GetNetworkInfoPopup(), nullptr);
  ::SendMessageW(menuBar_->GetNetworkInfoPopup()->GetHWND(), WM_KILLFOCUS, 0, 0);
  Click(L"btn_network");
  auto* again = menuBar_->GetNetworkInfoPopup();
  ASSERT_NE(again, nullptr);
  AdvanceMs(50, 10);
  EXPECT_EQ(menuBar_->GetNetworkInfoPopup(), again);
  EXPECT_TRUE(::IsWindow(again->GetHWND()));

  // Without a main window nothing opens.
  DestroyAndDeleteWindow(menuBar_);
  MakeBar(false);
  Click(L"label_meetid");
  Click(L"btn_network");
  Click(L"btn_layout");
  EXPECT_EQ(menuBar_->GetMeetingInfoPopup(), nullptr);
  EXPECT_EQ(menuBar_->GetNetworkInfoPopup(), nullptr);
  EXPECT_EQ(menuBar_->GetLayoutMenu(), nullptr);
}

TEST_F(MenuBarTest, TooltipsPlacedUnderTheirButtonsAndHiddenTogether) {
  MakeBar();
  Send(132232);
  menuBar_->GetPaintManager().UpdateLayout();
  struct Case {
    const wchar_t* name;
    const wchar_t* text;
    int dx, dy;
  } cases[] = {{L"pause_record_btn", L"T20105", -90, 14},
               {L"recordLayout_stopBtn", L"T20107", -80, 14},
               {L"btn_security", L"T20108", 0, 0},
               {L"btn_time", L"T20109", 0, 0}};
  RECT bar = WindowRect(menuBar_->GetHWND());
  for (auto& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    Hover(c.name);
    auto* tip = menuBar_->GetTooltip(c.name);
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(::IsWindowVisible(tip->GetHWND()));
    EXPECT_EQ(tip->Current().text, c.text);
    EXPECT_EQ(tip->Current().fontSize, 12);
    EXPECT_EQ(tip->Current().bkColor2, 0xFF2C2D30u);
    RECT pos = C(c.name)->GetPos(), r = WindowRect(tip->GetHWND());
    EXPECT_EQ(r.left, bar.left + pos.left + c.dx);
    EXPECT_EQ(r.top, bar.top + pos.bottom + 1 + c.dy);
  }
  EXPECT_EQ(C(L"pause_record_btn")->GetBkColor(), 0x00FFFFFFu);
  // The two stop buttons share one window, which keeps the text it was made with.
  Send(132233);
  menuBar_->GetPaintManager().UpdateLayout();
  auto* stop = menuBar_->GetTooltip(L"recordLayout_stopBtn");
  Hover(L"pauseRecordLayout_stopBtn");
  EXPECT_EQ(menuBar_->GetTooltip(L"pauseRecordLayout_stopBtn"), stop);
  Hover(L"resume_record_btn");
  EXPECT_EQ(menuBar_->GetTooltip(L"resume_record_btn")->Current().text, L"T20106");
  Hover(nullptr);
  for (auto* n : {L"pause_record_btn", L"resume_record_btn", L"recordLayout_stopBtn", L"btn_security", L"btn_time"})
    EXPECT_FALSE(::IsWindowVisible(menuBar_->GetTooltip(n)->GetHWND())) << Utf8(n);
}

TEST_F(MenuBarTest, DestructionLeavesNoWindow) {
  main_->AddMember(kSelf, "Me", 1, true, 0);
  CommonInfo::GetInstance()->SetHostId(7);
  MakeBar();
  Send(132232);
  for (auto* n : {L"pause_record_btn", L"recordLayout_stopBtn", L"btn_security", L"btn_time"}) Hover(n);
  Send(132233);
  Hover(L"resume_record_btn");
  Click(L"pause_record_btn");  // the refusal prompt
  Click(L"btn_network");
  Click(L"label_meetid");
  Click(L"btn_layout");
  // Pop-ups that lost the focus to a later one may have closed their windows already; the objects
  // are still the bar's.
  std::vector<HWND> owned = {menuBar_->GetLayoutMenu()->GetHWND(), menuBar_->GetRecordPrompt()->GetHWND(),
                             menuBar_->GetNetworkInfoPopup()->GetHWND()};
  for (auto* n : {L"pause_record_btn", L"resume_record_btn", L"recordLayout_stopBtn", L"btn_security", L"btn_time"})
    owned.push_back(menuBar_->GetTooltip(n)->GetHWND());
  ASSERT_NE(menuBar_->GetMeetingInfoPopup(), nullptr);
  owned.push_back(menuBar_->GetMeetingInfoPopup()->GetHWND());
  for (HWND h : owned) EXPECT_TRUE(::IsWindow(h));
  DestroyAndDeleteWindow(menuBar_);
  menuBar_ = nullptr;
  Pump();
  for (HWND h : owned) EXPECT_FALSE(::IsWindow(h));
  // Nothing of the bar answers any more.
  Send(132232);
  Send(132342);
}

// ---- layout menu ----

class LayoutMenuTest : public MenuBarTest {};

TEST_F(LayoutMenuTest, RowsByWhetherTheSplitScreenCanBeUsed) {
  auto ci = CommonInfo::GetInstance();
  struct Case {
    bool dual, twoMonitors, secondScreen, selfSharing;
    int rows;
  } cases[] = {{true, true, false, false, 4},
               {false, true, false, false, 3},
               {true, false, false, false, 3},
               {true, true, true, false, 3},
               {true, true, false, true, 3}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dual) + std::to_string(c.twoMonitors) + std::to_string(c.secondScreen) +
                 std::to_string(c.selfSharing));
    desktop::setMonitors(desktop::defaultMonitors());
    if (c.twoMonitors) TwoMonitors();
    ci->SetDualDisplay(c.dual);
    ci->SetSecondScreenFlag(c.secondScreen);
    ci->SetShareUserId(c.selfSharing ? kSelf : 0);
    ci->SetShareState(c.selfSharing ? 1 : 4);
    MakeBar();
    auto* menu = OpenLayoutMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(Shown(menu));
    RECT bar = WindowRect(menuBar_->GetHWND()), r = WindowRect(menu->GetHWND());
    RECT btn = C(L"btn_layout")->GetPos();
    EXPECT_EQ(r.left, bar.left + btn.left);
    EXPECT_EQ(r.top, bar.bottom + 1);
    EXPECT_EQ(r.right - r.left, btn.right - btn.left);
    EXPECT_EQ(r.bottom - r.top, (bar.bottom - bar.top) * c.rows);
    auto& pm = menu->GetPaintManager();
    EXPECT_EQ(pm.FindControl(L"btn_layout_pip_mode")->GetFixedWidth(), btn.right - btn.left);
    EXPECT_EQ(std::wstring(pm.FindControl(L"btn_layout_speaker_mode")->GetText().GetData()), L"T102");
    EXPECT_EQ(pm.GetShadow()->GetSize(), 10);
    DestroyAndDeleteWindow(menuBar_);
    menuBar_ = nullptr;
    Pump();
  }
  ci->SetSecondScreenFlag(false);
  ci->SetShareUserId(0);
  ci->SetShareState(4);
}

TEST_F(LayoutMenuTest, ShortListIsOneRowOrNoMenuAtAll) {
  auto ci = CommonInfo::GetInstance();
  ci->SetViewFlag(true);
  ci->SetDualDisplay(true);
  MakeBar();
  auto* menu = OpenLayoutMenu();
  ASSERT_NE(menu, nullptr);
  Pump();
  EXPECT_FALSE(Shown(menu));  // one monitor: closed as soon as built

  TwoMonitors();
  menu = OpenLayoutMenu();
  ASSERT_TRUE(Shown(menu));
  RECT r = WindowRect(menu->GetHWND()), bar = WindowRect(menuBar_->GetHWND());
  EXPECT_EQ(r.bottom - r.top, bar.bottom - bar.top);
  EXPECT_FALSE(menu->GetPaintManager().FindControl(L"menu_cont")->IsVisible());
  EXPECT_TRUE(menu->GetPaintManager().FindControl(L"menu_cont1")->IsVisible());
  MsgRecorder rec({132305});
  menu->GetPaintManager().SendNotify(menu->GetPaintManager().FindControl(L"btn_layout_splitScreen_mode1"), L"click");
  Pump();
  AdvanceMs(10, 10);
  EXPECT_EQ(rec.Count(132305), 1);
  EXPECT_TRUE(Toasted(L"T20035"));
}

TEST_F(LayoutMenuTest, ChoicesToastAndQueueTheirMessagesAndTheBarApplies) {
  MakeBar();
  MsgRecorder rec({132181, 132305});
  struct Case {
    const wchar_t* item;
    const wchar_t* toast;
    int id;
    intptr_t value;
  } cases[] = {{L"btn_layout_speaker_mode", L"T20034", 132181, 0},
               {L"btn_layout_split_equal_mode", L"T20032", 132181, 1},
               {L"btn_layout_pip_mode", L"T20033", 132181, 2},
               {L"btn_layout_splitScreen_mode", L"T20035", 132305, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(Utf8(c.item));
    // (Hidden by the bar, the menu loses the focus and closes: each choice opens it anew.)
    auto* menu = OpenLayoutMenu();
    ASSERT_TRUE(Shown(menu));
    auto& pm = menu->GetPaintManager();
    rec.got.clear();
    owner_->calls.clear();
    pm.SendNotify(pm.FindControl(c.item), L"click");
    Pump();
    // Queued: nothing arrived while the click was handled, the message follows after 10 ms.
    EXPECT_TRUE(rec.got.empty());
    EXPECT_TRUE(Toasted(c.toast));
    AdvanceMs(10, 10);
    ASSERT_EQ(rec.got.size(), 1u);
    EXPECT_EQ(rec.got[0].id, c.id);
    EXPECT_EQ(rec.got[0].value, c.value);
    if (c.id == 132181) {
      EXPECT_EQ(owner_->calls, std::vector<std::string>{"exchange " + std::to_string(c.value)});
      EXPECT_EQ(menuBar_->GetLayoutMode(), int(c.value));
      EXPECT_FALSE(Shown(menu));  // the bar hides the menu
    } else {
      EXPECT_TRUE(owner_->calls.empty());
    }
  }

  // While a member's share is shown the gallery item only toasts.
  auto* menu = OpenLayoutMenu();
  auto& pm = menu->GetPaintManager();
  menuBar_->OnWatchShareStarted();
  auto* gallery = static_cast<DuiLib::CButtonUI*>(pm.FindControl(L"btn_layout_split_equal_mode"));
  EXPECT_NE(std::wstring(gallery->GetForeImage()).find(L"split_disable.png"), std::wstring::npos);
  EXPECT_EQ(gallery->GetTextColor(), 0xA0A0A0u);
  EXPECT_EQ(gallery->GetHotBkColor(), 0xFF333333u);
  rec.got.clear();
  pm.SendNotify(gallery, L"click");
  Pump();
  AdvanceMs(20, 10);
  EXPECT_TRUE(rec.got.empty());
  EXPECT_TRUE(Toasted(L"T20173"));
  menuBar_->OnShareHidden();
  EXPECT_NE(std::wstring(gallery->GetForeImage()).find(L"split_equal_mode.png"), std::wstring::npos);
  EXPECT_EQ(gallery->GetTextColor(), 0xDCDCDCu);

  // A menu opened while the share is shown starts greyed.
  menuBar_->OnWatchShareStarted();
  menu = OpenLayoutMenu();
  EXPECT_TRUE(menu->IsShareViewing());
  menuBar_->OnShareHidden();
  EXPECT_FALSE(menu->IsShareViewing());
}

TEST_F(LayoutMenuTest, FocusLossClosesIt) {
  MakeBar();
  auto* menu = OpenLayoutMenu();
  ASSERT_TRUE(Shown(menu));
  HWND h = menu->GetHWND();
  ::SendMessageW(h, WM_KILLFOCUS, WPARAM(main_->hwnd), 0);
  Pump();
  EXPECT_FALSE(::IsWindow(h));
  // The object stays the bar's until the next menu replaces it.
  EXPECT_EQ(menuBar_->GetLayoutMenu(), menu);
  EXPECT_NE(OpenLayoutMenu(), nullptr);
}

}  // namespace
