// The countdown windows: counting and looks on the manual clock, the hour-to-minute hand-over, the
// participant's delayed close, placement by share state, dragging, the extend menu, the settings
// window, the finish confirmation and the end-of-meeting tips.
#include "qevtestbed/frame_testbed.h"

#include <qevsdk/window_helpers.h>

#include <optional>

#include "qevframe/countdown.h"

using namespace frametest;

namespace {

DWORD TextColor(DuiLib::CPaintManagerUI& pm, const wchar_t* name) {
  return static_cast<DuiLib::CLabelUI*>(pm.FindControl(name))->GetTextColor();
}

class CountdownTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    main = std::make_unique<FakeMainWindow>();
    svc.Install();
    g_countdownScope = "all";
  }
  void TearDown() override {
    DestroyAndDeleteWindow(wnd);
    main.reset();
    FrameTest::TearDown();
  }
  template <typename W, typename... A>
  W* Open(A&&... args) {
    DestroyAndDeleteWindow(wnd);
    auto* w = new W(std::forward<A>(args)...);
    wnd = w;
    EXPECT_NE(w->Create(main->hwnd, L"countdown", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW), nullptr);
    Pump();
    return w;
  }
  qevCountdownFloatWnd* Host(bool share = false, ShareSourceInfo src = {}) {
    return Open<qevCountdownFloatWnd>(share, src, main.get());
  }
  void Click(qevBaseWndImpl* w, const wchar_t* name) {
    w->m_pm.SendNotify(w->m_pm.FindControl(name), L"click");
    Pump();
  }
  // Lets the queued UI messages (10 ms) arrive.
  void Deliver() { AdvanceMs(20, 10); }
  HMONITOR Monitor(int x, int y) { return ::MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST); }
  void TwoMonitors() {
    auto m = desktop::monitors();
    m.resize(1);
    desktop::Monitor second;
    second.rcMonitor = {1920, 0, 3840, 1080};
    second.rcWork = {1920, 0, 3840, 1040};
    m.push_back(second);
    desktop::setMonitors(m);
    Pump();
  }

  std::unique_ptr<FakeMainWindow> main;
  ServiceRecorder svc;
  qevBaseWndImpl* wnd = nullptr;
  uint64_t remaining = 0;
};

TEST_F(CountdownTest, HostMinuteWindowLooksDigitsAndZero) {
  MsgRecorder rec({132290});
  auto* w = Host();
  EXPECT_EQ(Text(w->m_pm, L"lbl_count_down"), L"T60");
  EXPECT_EQ(Text(w->m_pm, L"close_text_btn"), L"T64");
  remaining = 60;
  w->StartCountdown(&remaining);
  struct Step {
    uint64_t v;
    const wchar_t *min, *sec;
    DWORD color;
    bool buttons;  // extend and finish shown, reset and close hidden
  } steps[] = {{60, L"01", L"00", 0xFF333333, true}, {59, L"00", L"59", 0xFFE02020, true}};
  for (auto& s : steps) {
    SCOPED_TRACE(s.v);
    EXPECT_EQ(remaining, s.v);
    EXPECT_EQ(Text(w->m_pm, L"min_lbl"), s.min);
    EXPECT_EQ(Text(w->m_pm, L"second_lbl"), s.sec);
    EXPECT_EQ(TextColor(w->m_pm, L"min_lbl"), s.color);
    EXPECT_EQ(TextColor(w->m_pm, L"colon_lbl"), s.color);
    EXPECT_EQ(Visible(w->m_pm, L"extend_btn_layout"), s.buttons);
    EXPECT_FALSE(Visible(w->m_pm, L"reset_btn_layout"));
    AdvanceMs(1000);
  }
  EXPECT_EQ(w->m_pm.FindControl(L"second_lbl")->GetBkColor(), 0xFFFFF2F0u);
  remaining = 1;
  AdvanceMs(1000);
  Deliver();
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(Text(w->m_pm, L"min_lbl"), L"00");
  EXPECT_EQ(Text(w->m_pm, L"second_lbl"), L"00");
  EXPECT_EQ(TextColor(w->m_pm, L"min_lbl"), 0xFF999999u);
  EXPECT_TRUE(Visible(w->m_pm, L"reset_btn_layout"));
  EXPECT_TRUE(Visible(w->m_pm, L"close_btn_layout"));
  EXPECT_FALSE(Visible(w->m_pm, L"finish_btn_layout"));
  EXPECT_EQ(rec.Count(132290), 1);
  // The tick stopped: nothing more happens, and the "still called" record is never written.
  AdvanceMs(3000);
  EXPECT_EQ(rec.Count(132290), 1);
  EXPECT_FALSE(log_.Has("m_timer becomes 0"));
}

TEST_F(CountdownTest, MinuteWindowsStartedAtZeroFinishAtOnceAndATickAtZeroOnlyLogs) {
  MsgRecorder rec({132290});
  auto* w = Host();
  remaining = 0;
  w->StartCountdown(&remaining);
  Deliver();
  EXPECT_EQ(rec.Count(132290), 1);
  EXPECT_TRUE(Visible(w->m_pm, L"reset_btn_layout"));
  AdvanceMs(2000);
  EXPECT_EQ(rec.Count(132290), 1);

  // A running tick that finds the counter already at 0 writes its record and changes nothing.
  remaining = 5;
  w->StartCountdown(&remaining);
  remaining = 0;
  AdvanceMs(1000);
  EXPECT_TRUE(log_.Has("in qevCountdownFloatWnd, m_timer becomes 0 but still calls count down timer", qevlog::info));
  EXPECT_EQ(Text(w->m_pm, L"second_lbl"), L"05");
  EXPECT_EQ(remaining, 0u);
}

TEST_F(CountdownTest, HostButtons) {
  MsgRecorder rec({132293, 132289});
  auto* w = Host();
  remaining = 100;
  w->StartCountdown(&remaining);
  Click(w, L"finish_text_btn");
  AdvanceMs(1000);
  EXPECT_EQ(rec.Count(132293), 1);
  EXPECT_LT(remaining, 100u);  // the count goes on
  uint64_t before = remaining;
  Click(w, L"reset_text_btn");
  EXPECT_EQ(rec.Count(132289), 1);
  AdvanceMs(2000);
  EXPECT_EQ(remaining, before);  // reset stopped the tick
  Click(w, L"close_text_btn");
  EXPECT_FALSE(w->IsOpenMarked());
  EXPECT_FALSE(::IsWindowVisible(w->GetHWND()));
}

TEST_F(CountdownTest, HourWindowsShowHoursAndHandOverBelowOneHour) {
  MsgRecorder rec({132281});
  struct Case {
    bool participant;
    uint64_t v;
    const wchar_t *h, *m, *s;
  } cases[] = {{false, 36000, L"10", L"00", L"00"}, {false, 3600, L"01", L"00", L"00"},
               {true, 3600, L"01", L"00", L"00"}, {true, 3725, L"01", L"02", L"05"}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.v) + (c.participant ? " participant" : " host"));
    rec.got.clear();
    qevCountdownFloatBase* w = c.participant ? static_cast<qevCountdownFloatBase*>(Open<qevPartCountdownHourFloatWnd>(main.get()))
                                             : Open<qevCountdownHourFloatWnd>(false, ShareSourceInfo{}, main.get());
    remaining = c.v;
    w->SetCountdownTime(&remaining);
    EXPECT_EQ(Text(w->m_pm, L"hour_lbl"), c.h);
    EXPECT_EQ(Text(w->m_pm, L"min_lbl"), c.m);
    EXPECT_EQ(Text(w->m_pm, L"second_lbl"), c.s);
    EXPECT_EQ(rec.Count(132281), 0);
    EXPECT_TRUE(w->IsOpenMarked());
    if (c.v == 3600) {
      AdvanceMs(1000);  // 3599: the minute window takes over
      EXPECT_EQ(rec.Count(132281), 1);
      EXPECT_FALSE(w->IsOpenMarked());
      EXPECT_FALSE(::IsWindow(w->GetHWND()));
      AdvanceMs(2000);
      EXPECT_EQ(remaining, 3599u);
    }
  }
  // Started below one hour: handed over at once.
  rec.got.clear();
  auto* w = Open<qevCountdownHourFloatWnd>(false, ShareSourceInfo{}, main.get());
  remaining = 3599;
  w->SetCountdownTime(&remaining);
  EXPECT_EQ(rec.Count(132281), 1);
  EXPECT_FALSE(w->IsOpenMarked());
}

TEST_F(CountdownTest, ParticipantWindowClosesFiveSecondsAfterZeroUnlessANotificationArrives) {
  for (bool notified : {false, true}) {
    SCOPED_TRACE(notified);
    MsgRecorder rec({132290});
    auto* w = Open<qevPartCountdownFloatWnd>(main.get());
    EXPECT_EQ(Text(w->m_pm, L"count_down_text_lbl"), L"T300");
    remaining = 1;
    w->StartCountdown(&remaining);
    AdvanceMs(1000);
    EXPECT_EQ(rec.Count(132290), 1);  // sent at once
    EXPECT_EQ(Text(w->m_pm, L"min_lbl"), L"00");
    EXPECT_EQ(TextColor(w->m_pm, L"min_lbl"), 0xFF999999u);
    AdvanceMs(4000);
    EXPECT_TRUE(::IsWindowVisible(w->GetHWND()));
    if (notified) qevUIMsgCenter::GetInstance().SendMsg(132291, nullptr, 0, true, 0);
    AdvanceMs(1000);
    EXPECT_EQ(w->IsOpenMarked(), notified);
    EXPECT_EQ(::IsWindowVisible(w->GetHWND()) != FALSE, notified);
  }
}

TEST_F(CountdownTest, PlacementOverTheMainWindowAndDuringShares) {
  FakeWhiteboardWindow* board = nullptr;
  HWND sharedApp = ::CreateWindowExW(0, L"FakeMainWindow", L"app", WS_POPUP | WS_VISIBLE, 2400, 200, 500, 400,
                                     nullptr, nullptr, nullptr, nullptr);
  main->shareToolbar = ::CreateWindowExW(0, L"FakeMainWindow", L"toolbar", WS_POPUP | WS_VISIBLE, 2000, 0, 300, 40,
                                         nullptr, nullptr, nullptr, nullptr);
  constexpr intptr_t kSecondMonitor = -1;  // the second monitor's handle, looked up once it exists
  auto share = [&](int kind, intptr_t handle) {
    ShareSourceInfo s;
    s.kind = kind;
    s.handle = handle == kSecondMonitor ? intptr_t(Monitor(2000, 10)) : handle;
    return s;
  };
  auto raw = [](int kind, intptr_t handle) {
    ShareSourceInfo s;
    s.kind = kind;
    s.handle = handle;
    return s;
  };
  struct Case {
    const char* what;
    UINT dpi;
    bool whiteboard;  // a whiteboard window on the second monitor answers 132269
    std::optional<ShareSourceInfo> share;
    POINT at;
  } cases[] = {
      {"main window", 96, false, std::nullopt, {108, 264}},
      {"main window at 1.5", 144, false, std::nullopt, {112, 346}},
      {"screen share on the second monitor", 96, false, raw(0, kSecondMonitor), {1928, 164}},
      {"whiteboard answered", 96, true, raw(3, 0), {1928, 164}},
      {"whiteboard unanswered: the main window's monitor", 96, false, raw(3, 0), {8, 164}},
      {"window share: the shared window's monitor", 96, false, raw(1, intptr_t(sharedApp)), {1928, 164}},
      {"kind 2: the share toolbar's monitor", 96, false, raw(2, intptr_t(sharedApp)), {1928, 164}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetDpi(c.dpi);
    TwoMonitors();
    if (c.whiteboard) {
      board = new FakeWhiteboardWindow;
      ::SetWindowPos(board->hwnd, nullptr, 2100, 100, 400, 300, SWP_NOZORDER);
    }
    auto* w = Host();
    if (c.share) {
      ShareSourceInfo s = share(c.share->kind, c.share->handle);
      qevUIMsgCenter::GetInstance().SendMsg(132107, &s, 0, true, 0);
    }
    RECT rc = WindowRect(w->GetHWND());
    EXPECT_EQ(rc.left, c.at.x);
    EXPECT_EQ(rc.top, c.at.y);
    EXPECT_GE(rc.left, 0);
    // The share stopping brings it back over the main window.
    qevUIMsgCenter::GetInstance().SendMsg(132127, nullptr, 0, true, 0);
    EXPECT_EQ(WindowRect(w->GetHWND()).left, 100 + qev::frame::Scaled(8));
    delete board;
    board = nullptr;
  }
  // The participant window places a kind-2 window share by the shared window too.
  SetDpi(96);
  TwoMonitors();
  auto* p = Open<qevPartCountdownFloatWnd>(main.get());
  ShareSourceInfo s = share(2, intptr_t(sharedApp));
  qevUIMsgCenter::GetInstance().SendMsg(132107, &s, 0, true, 0);
  EXPECT_EQ(WindowRect(p->GetHWND()).left, 1928);
  ::DestroyWindow(sharedApp);
  ::DestroyWindow(main->shareToolbar);
}

TEST_F(CountdownTest, DraggingIsClampedToTheMainWindowWhileTheOffsetKeepsTheUnclampedValue) {
  auto* w = Host();
  HWND h = w->GetHWND();
  RECT start = WindowRect(h);  // (108, 264)
  int width = start.right - start.left;
  ::SetCursorPos(150, 300);
  ::SendMessageW(h, WM_LBUTTONDOWN, 0, 0);
  ::SetCursorPos(150 + 900, 300 + 20);
  ::SendMessageW(h, WM_MOUSEMOVE, 0, 0);
  RECT rc = WindowRect(h);
  EXPECT_EQ(rc.right, 900);  // the main window's right edge
  EXPECT_EQ(rc.top, start.top + 20);
  int x = 0, y = 0;
  w->GetOffsets(x, y);
  EXPECT_EQ(x, start.left + 900 - 100);
  EXPECT_EQ(y, start.top + 20 - 100);
  EXPECT_NE(rc.left - 100, x);
  ::SendMessageW(h, WM_LBUTTONUP, 0, 0);
  ::SetCursorPos(100, 100);
  ::SendMessageW(h, WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(WindowRect(h).right, 900);  // no longer dragging

  // The main window moves: the window follows by the stored offsets.
  ::SetWindowPos(main->hwnd, nullptr, 0, 0, 2000, 600, SWP_NOZORDER);
  w->UpdatePosition();
  EXPECT_EQ(WindowRect(h).left, x);
  EXPECT_EQ(WindowRect(h).top, y);
  (void)width;
}

TEST_F(CountdownTest, ExtendMenuSizePlaceAndChoice) {
  for (const char* scope : {"all", "host"}) {
    SCOPED_TRACE(scope);
    g_countdownScope = scope;
    svc.calls.clear();
    auto* w = Host();
    Click(w, L"extend_text_btn");
    auto* menu = w->GetExtendMenu();
    ASSERT_NE(menu, nullptr);
    HWND mh = menu->GetHWND();
    RECT rc = WindowRect(mh);
    RECT owner = WindowRect(w->GetHWND());
    auto* list = static_cast<DuiLib::CListUI*>(menu->m_pm.FindControl(L"menu_list"));
    ASSERT_EQ(list->GetCount(), 4);
    EXPECT_EQ(list->GetItemAt(2)->GetText(), DuiLib::CDuiString(L"T20012"));
    EXPECT_EQ(rc.right - rc.left, 90);
    EXPECT_EQ(rc.bottom - rc.top, 26 * 4 + 8);  // the menu's insets 4 and 4
    EXPECT_EQ(rc.left, owner.left + 12);
    EXPECT_EQ(rc.top, owner.top + 82 - 4 - (26 * 4 + 8));
    // Pressing extend again replaces the menu.
    Click(w, L"extend_text_btn");
    ASSERT_NE(w->GetExtendMenu(), nullptr);
    EXPECT_FALSE(::IsWindow(mh));
    menu = w->GetExtendMenu();
    list = static_cast<DuiLib::CListUI*>(menu->m_pm.FindControl(L"menu_list"));
    list->SelectItem(2);
    Pump();
    EXPECT_EQ(svc.calls, std::vector<std::string>{std::string("SetCountdown(extend,down,5,") + scope + ")"});
    EXPECT_FALSE(::IsWindowVisible(menu->GetHWND()));
  }
  // Without a meeting service nothing is sent, and the menu still hides.
  svc.Install(false);
  svc.calls.clear();
  auto* w = Host();
  Click(w, L"extend_text_btn");
  auto* list = static_cast<DuiLib::CListUI*>(w->GetExtendMenu()->m_pm.FindControl(L"menu_list"));
  list->SelectItem(0);
  Pump();
  EXPECT_TRUE(svc.calls.empty());
  EXPECT_FALSE(::IsWindowVisible(w->GetExtendMenu()->GetHWND()));
}

class CountdownSettingsTest : public CountdownTest {
 protected:
  qevCountdownWidget* OpenSettings() {
    DestroyAndDeleteWindow(wnd);
    auto* w = new qevCountdownWidget(main.get());
    wnd = w;
    EXPECT_NE(w->Create(main->hwnd, L"countdown", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
    w->ShowWindow(true, true);
    Pump();
    return w;
  }
  void Type(qevCountdownWidget* w, const wchar_t* text) {
    auto* edit = w->m_pm.FindControl(L"edt_duration");
    edit->SetText(text);
    w->m_pm.SendNotify(edit, L"textchanged");
    Pump();
  }
};

TEST_F(CountdownSettingsTest, CustomMinutesPresetsAndStart) {
  auto* w = OpenSettings();
  EXPECT_EQ(Text(w->m_pm, L"btn_start"), L"T79");
  EXPECT_FALSE(w->IsStartEnabled());
  struct Case {
    const wchar_t* text;
    bool tips;
    DWORD hotBorder;
    bool start;
  } cases[] = {
      {L"0", true, 0xFFE02020, false},
      {L"1441", true, 0xFFE02020, false},
      {L"", false, 0xFF0078FF, false},
      {L"30", false, 0xFF0078FF, true},
      {L"1440", false, 0xFF0078FF, true},
      // Digits past an int are out of range, not wrapped into 1-1440 ("4294967301" % 2^32 == 5).
      {L"4294967301", true, 0xFFE02020, false},
      {L"99999999999999999999", true, 0xFFE02020, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    Type(w, c.text);
    EXPECT_EQ(Visible(w->m_pm, L"tips_lbl"), c.tips);
    EXPECT_EQ(w->m_pm.FindControl(L"edt_duration")->GetHotBorderColor(), c.hotBorder);
    EXPECT_EQ(w->IsStartEnabled(), c.start);
    EXPECT_EQ(w->m_pm.FindControl(L"btn_start")->GetHotBkColor(), c.start ? 0xFF3393FFu : 0u);
  }
  Click(w, L"btn_start");  // disabled: nothing
  EXPECT_TRUE(svc.calls.empty());

  // The 5-minute preset clicked twice: selected, then deselected with start disabled.
  Type(w, L"");
  Click(w, L"btn_five_min");
  EXPECT_TRUE(w->IsStartEnabled());
  EXPECT_EQ(w->m_pm.FindControl(L"btn_five_min")->GetBorderColor(), 0xFF0078FFu);
  EXPECT_EQ(w->m_pm.FindControl(L"btn_ten_min")->GetBorderColor(), 0xFFC0C2C5u);
  Click(w, L"btn_five_min");
  EXPECT_FALSE(w->IsStartEnabled());
  EXPECT_EQ(w->m_pm.FindControl(L"btn_five_min")->GetBorderColor(), 0xFFC0C2C5u);

  // A preset after an invalid custom value clears the edit and the warning.
  Type(w, L"0");
  Click(w, L"btn_ten_min");
  EXPECT_EQ(Text(w->m_pm, L"edt_duration"), L"");
  EXPECT_FALSE(Visible(w->m_pm, L"tips_lbl"));
  EXPECT_TRUE(w->IsStartEnabled());
  Click(w, L"btn_start");
  EXPECT_EQ(svc.calls, std::vector<std::string>{"SetCountdown(create,down,10,all)"});
  EXPECT_EQ(g_countdownScope, "all");
  EXPECT_FALSE(::IsWindowVisible(w->GetHWND()));
}

TEST_F(CountdownSettingsTest, OnlyForMeStartsTheCountdownForTheHost) {
  auto* w = OpenSettings();
  Type(w, L"30");
  static_cast<DuiLib::CCheckBoxUI*>(w->m_pm.FindControl(L"chk_onlySelf"))->SetCheck(true, false);
  Click(w, L"btn_start");
  EXPECT_EQ(g_countdownScope, "host");
  EXPECT_EQ(svc.calls, std::vector<std::string>{"SetCountdown(create,down,30,host)"});
}

TEST_F(CountdownSettingsTest, SettingsAndFinishAreCentredHiddenOverTheMainWindow) {
  auto* w = OpenSettings();
  RECT rc = WindowRect(w->GetHWND());
  EXPECT_EQ(rc.left, 100 + (800 - 400) / 2);
  EXPECT_EQ(rc.top, 100 + (600 - 260) / 2);

  for (bool finish : {true, false}) {
    svc.calls.clear();
    DestroyAndDeleteWindow(wnd);
    auto* f = new qevFinishCountdownWidget(main.get());
    wnd = f;
    ASSERT_NE(f->Create(main->hwnd, L"finish", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
    Pump();
    EXPECT_FALSE(::IsWindowVisible(f->GetHWND()));  // hidden until the owner shows it
    EXPECT_EQ(WindowRect(f->GetHWND()).left, 100 + (800 - 360) / 2);
    EXPECT_EQ(Text(f->m_pm, L"btn_finish"), L"T187");
    f->ShowWindow(true, true);
    ::SendMessageW(f->GetHWND(), WM_KILLFOCUS, 0, 0);
    EXPECT_TRUE(::IsWindowVisible(f->GetHWND()));
    Click(f, finish ? L"btn_finish" : L"btn_cancel");
    EXPECT_EQ(svc.calls, finish ? std::vector<std::string>{"CleanCountdown()"} : std::vector<std::string>{});
    EXPECT_FALSE(::IsWindowVisible(f->GetHWND()));
  }
}

// Space or Enter on the focused finish button ends the countdown once.
TEST_F(CountdownSettingsTest, AKeyOnTheFinishButtonFinishesOnce) {
  for (WPARAM key : {WPARAM(VK_SPACE), WPARAM(VK_RETURN)}) {
    SCOPED_TRACE(key);
    DestroyAndDeleteWindow(wnd);
    auto* f = new qevFinishCountdownWidget(main.get());
    wnd = f;
    ASSERT_NE(f->Create(main->hwnd, L"finish", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
    f->ShowWindow(true, true);
    Pump();
    svc.calls.clear();
    f->m_pm.FindControl(L"btn_finish")->SetFocus();
    ::SendMessageW(f->GetHWND(), WM_KEYDOWN, key, 1);
    ::SendMessageW(f->GetHWND(), WM_KEYUP, key, 1);
    Pump();
    EXPECT_EQ(svc.calls, std::vector<std::string>{"CleanCountdown()"});
  }
}

class CountdownTipsTest : public CountdownTest {
 protected:
  // Sets the meeting record so that R seconds remain now.
  void Remaining(int64_t r) {
    JoinMeetingInfo info = CommonInfo::GetInstance()->GetMeetingInfo();
    info.beginTime = 1000;
    info.elapsedAtJoin = 100;
    info.joinTick = ::GetTickCount64();
    info.endTime = info.beginTime + info.elapsedAtJoin + r;
    CommonInfo::GetInstance()->SetMeetingInfo(info);
  }
  qevCountdownTips* OpenTips(RECT anchor = {0, 0, 0, 0}) {
    DestroyAndDeleteWindow(wnd);
    auto* t = new qevCountdownTips(anchor.left, anchor.top, anchor.right, anchor.bottom);
    wnd = t;
    EXPECT_NE(t->Create(nullptr, L"countdown", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW), nullptr);
    Pump();
    t->SetHidden(false);
    return t;
  }
};

TEST_F(CountdownTipsTest, RemainingTimeAndHidingAtTheEnd) {
  Remaining(125);
  auto* t = OpenTips();
  EXPECT_EQ(Text(t->m_pm, L"lbl_time"), L"02:05");
  EXPECT_EQ(Text(t->m_pm, L"lbl_tips"), L"T85");
  AdvanceMs(1000);
  EXPECT_EQ(Text(t->m_pm, L"lbl_time"), L"02:04");
  EXPECT_TRUE(::IsWindowVisible(t->GetHWND()));
  for (int64_t r : {0, -30}) {
    SCOPED_TRACE(r);
    Remaining(r);
    t->SetHidden(false);
    AdvanceMs(1000);
    EXPECT_FALSE(::IsWindowVisible(t->GetHWND()));
  }
}

TEST_F(CountdownTipsTest, PlacementOverTheAnchorOrTheDesktopAndADragClampedToTheDesktop) {
  Remaining(600);
  auto* t = OpenTips();
  HWND h = t->GetHWND();
  RECT rc = WindowRect(h);
  int w = rc.right - rc.left, hgt = rc.bottom - rc.top;
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.bottom, 1080 - 60);
  t->SetAnchorRect(300, 200, 900, 700);
  EXPECT_EQ(WindowRect(h).left, 300);
  EXPECT_EQ(WindowRect(h).bottom, 640);
  t->SetAnchorRect(1900, 0, 2500, 100);  // clamped into the desktop
  EXPECT_EQ(WindowRect(h).right, 1920);
  EXPECT_EQ(WindowRect(h).top, 0);
  t->ResetAnchor();
  EXPECT_EQ(WindowRect(h).left, 0);

  ::SetCursorPos(10, 1000);
  ::SendMessageW(h, WM_LBUTTONDOWN, 0, 0);
  ::SetCursorPos(10 - 500, 1000 + 500);
  ::SendMessageW(h, WM_MOUSEMOVE, 0, 0);
  rc = WindowRect(h);
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.bottom, 1080);
  EXPECT_EQ(rc.right - rc.left, w);
  EXPECT_EQ(rc.bottom - rc.top, hgt);
}

}  // namespace
