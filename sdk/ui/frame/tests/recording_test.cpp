// Recording prompts: the start and stop prompts, the stay-or-leave prompt and the
// recording-finished tip.
#include "qevtestbed/frame_testbed.h"

#include <qevsdk/window_helpers.h>

#include "qevframe/recording.h"
#include "qevframe/text_util.h"

using namespace frametest;

namespace {

constexpr uint64_t kSelf = 1001, kOther = 2002;

// Records the window messages the prompts post to the main window.
std::vector<UINT> g_mainMsgs;
LRESULT CALLBACK MainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 552 || m == WM_USER + 558) g_mainMsgs.push_back(m);
  return ::DefWindowProcW(h, m, w, l);
}

class RecordingTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    main = std::make_unique<FakeMainWindow>();
    ::SetWindowLongPtrW(main->hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainProc));
    g_mainMsgs.clear();
    SetSelf(kSelf);
    svc.Install();
  }
  void TearDown() override {
    DestroyAndDeleteWindow(wnd);
    main.reset();
    FrameTest::TearDown();
  }
  template <typename W, typename... A>
  W* Open(DWORD exStyle, A&&... args) {
    DestroyAndDeleteWindow(wnd);
    auto* w = new W(std::forward<A>(args)...);
    wnd = w;
    EXPECT_NE(w->Create(main->hwnd, L"record", WS_POPUP | WS_CAPTION, exStyle), nullptr);
    Pump();
    return w;
  }
  void Click(qevBaseWndImpl* w, const wchar_t* name) {
    w->m_pm.SendNotify(w->m_pm.FindControl(name), L"click");
    Pump();
  }
  static void Recorder(uint64_t id, const std::string& name) {
    CommonInfo::GetInstance()->SetRecordOperatorId(std::to_string(id));
    CommonInfo::GetInstance()->SetRecordOperatorName(name);
  }

  std::unique_ptr<FakeMainWindow> main;
  ServiceRecorder svc;
  qevBaseWndImpl* wnd = nullptr;
};

TEST_F(RecordingTest, StartPromptCentresHiddenAndHidesBeforeItsRequest) {
  auto* w = Open<qevStartRecordWidget>(WS_EX_TOOLWINDOW, main.get());
  HWND h = w->GetHWND();
  EXPECT_FALSE(::IsWindowVisible(h));
  EXPECT_EQ(::GetWindowLongW(h, GWL_STYLE) & WS_CAPTION, 0);
  RECT rc = WindowRect(h);
  EXPECT_EQ(rc.left, 100 + (800 - 400) / 2);
  EXPECT_EQ(rc.top, 100 + (600 - 200) / 2);
  EXPECT_EQ(Text(w->m_pm, L"btn_start"), L"T204");
  // Before Show the stored command keeps it hidden when the main window moves.
  ::SetWindowPos(main->hwnd, nullptr, 300, 100, 800, 600, SWP_NOZORDER);
  w->UpdatePosition();
  EXPECT_FALSE(::IsWindowVisible(h));
  EXPECT_EQ(WindowRect(h).left, 300 + 200);
  w->Show(5);
  EXPECT_TRUE(::IsWindowVisible(h));
  // The start request sees the prompt already hidden.
  bool visibleAtRequest = true;
  struct Probe : ServiceRecorder {
    HWND h;
    bool* seen;
    int StartRecord() override {
      *seen = ::IsWindowVisible(h);
      return ServiceRecorder::StartRecord();
    }
  } probe;
  probe.h = h;
  probe.seen = &visibleAtRequest;
  probe.Install();
  Click(w, L"btn_start");
  EXPECT_EQ(probe.calls, std::vector<std::string>{"StartRecord()"});
  EXPECT_FALSE(visibleAtRequest);
  EXPECT_FALSE(::IsWindowVisible(h));
  // Hidden by its button, it moves with the main window without showing again.
  w->Show(5);
  Click(w, L"btn_cancel");
  ::SetWindowPos(main->hwnd, nullptr, 0, 0, 800, 600, SWP_NOZORDER);
  w->UpdatePosition();
  EXPECT_EQ(WindowRect(h).left, 200);
  EXPECT_FALSE(::IsWindowVisible(h));
}

// Real key and mouse messages at the prompts' buttons: Space or Enter on a focused button and a
// click each send one request.
TEST_F(RecordingTest, AKeyOrAClickOnAPromptButtonRequestsOnce) {
  enum Way { kSpace, kEnter, kClick };
  struct Case {
    const char* name;
    bool stop;  // the stop prompt, else the start prompt
    const wchar_t* button;
    Way way;
    std::vector<std::string> calls;
  } cases[] = {
      {"start, Space", false, L"btn_start", kSpace, {"StartRecord()"}},
      {"start, Enter", false, L"btn_start", kEnter, {"StartRecord()"}},
      {"start, click", false, L"btn_start", kClick, {"StartRecord()"}},
      {"start cancelled, Space", false, L"btn_cancel", kSpace, {}},
      {"stop, Space", true, L"btn_stop", kSpace, {"StopRecord()"}},
      {"stop, Enter", true, L"btn_stop", kEnter, {"StopRecord()"}},
      {"stop, click", true, L"btn_stop", kClick, {"StopRecord()"}},
  };
  Recorder(kSelf, "Me");
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    qevRecordPromptBase* w = nullptr;
    if (c.stop) w = Open<qevStopRecordWidget>(WS_EX_TOOLWINDOW, main.get());
    else w = Open<qevStartRecordWidget>(WS_EX_TOOLWINDOW, main.get());
    w->Show(5);
    Pump();
    svc.calls.clear();
    HWND h = w->GetHWND();
    auto* button = w->m_pm.FindControl(c.button);
    ASSERT_NE(button, nullptr);
    if (c.way == kClick) {
      RECT r = button->GetPos();
      LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      ::SendMessageW(h, WM_MOUSEMOVE, 0, at);
      ::SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
      ::SendMessageW(h, WM_LBUTTONUP, 0, at);
    } else {
      button->SetFocus();
      const WPARAM key = c.way == kSpace ? VK_SPACE : VK_RETURN;
      ::SendMessageW(h, WM_KEYDOWN, key, 1);
      ::SendMessageW(h, WM_KEYUP, key, 1);
    }
    Pump();
    EXPECT_EQ(svc.calls, c.calls);
  }
}

TEST_F(RecordingTest, StopPromptRequestsBeforeItHides) {
  Recorder(kSelf, "Me");
  auto* w = Open<qevStopRecordWidget>(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, main.get());
  w->Show(5);
  bool visibleAtRequest = false;
  struct Probe : ServiceRecorder {
    HWND h;
    bool* seen;
    int StopRecord() override {
      *seen = ::IsWindowVisible(h);
      return ServiceRecorder::StopRecord();
    }
  } probe;
  probe.h = w->GetHWND();
  probe.seen = &visibleAtRequest;
  probe.Install();
  Click(w, L"btn_stop");
  EXPECT_EQ(probe.calls, std::vector<std::string>{"StopRecord()"});
  EXPECT_TRUE(visibleAtRequest);
  EXPECT_FALSE(::IsWindowVisible(w->GetHWND()));
  // Without the service the button still hides.
  svc.Install(false);
  w->Show(5);
  Click(w, L"btn_stop");
  EXPECT_FALSE(::IsWindowVisible(w->GetHWND()));
}

TEST_F(RecordingTest, StopPromptForTheOwnerAndForAnotherUsersRecording) {
  struct Case {
    uint64_t owner;
    std::string name;
    bool creatorLayout;
    std::wstring shown;
  } cases[] = {
      {kSelf, "Me", false, L""},
      {kOther, "Alexandra", true, L"[Alexandra]"},                // 9 characters: whole
      {kOther, "Alexandrin", true, L"[Alexandri...]"},            // 10: the first 9 and "..."
      {kOther, "\xE5\xBC\xA0\xE4\xB8\x89", true, L"[\u5F20\u4E09]"},  // a short Chinese name
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder(c.owner, c.name);
    auto* w = Open<qevStopRecordWidget>(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, main.get());
    EXPECT_EQ(Visible(w->m_pm, L"creatorLayout"), c.creatorLayout);
    EXPECT_EQ(Visible(w->m_pm, L"notCreatorLayout"), !c.creatorLayout);
    EXPECT_EQ(Text(w->m_pm, L"btn_stop"), L"T213");
    EXPECT_EQ(Text(w->m_pm, L"lbl_name2"), L"T602");
    if (!c.creatorLayout) {
      EXPECT_EQ(Text(w->m_pm, L"lbl_text0"), L"");
      continue;
    }
    EXPECT_EQ(Text(w->m_pm, L"lbl_recorder_name"), c.shown);
    EXPECT_EQ(Text(w->m_pm, L"lbl_text0"), L"T388");
    EXPECT_EQ(Text(w->m_pm, L"lbl_text1"), L"T377");
    // The line "lead-in + name" is centred in its container.
    auto* box = static_cast<DuiLib::CContainerUI*>(w->m_pm.FindControl(L"creatorLayout"));
    auto* name = static_cast<DuiLib::CLabelUI*>(w->m_pm.FindControl(L"lbl_recorder_name"));
    int nameWidth = qev::frame::MeasureText(name, c.shown).cx;
    EXPECT_GT(nameWidth, 0);
    EXPECT_EQ(name->GetFixedWidth(), nameWidth);
    RECT inset = box->GetInset();
    EXPECT_EQ(inset.left, inset.right);
    EXPECT_EQ(inset.left, (box->GetFixedWidth() - w->m_pm.FindControl(L"lbl_text0")->GetFixedWidth() - nameWidth) / 2);
  }
}

// Collects top-level windows in z-order.
BOOL CALLBACK Collect(HWND h, LPARAM l) {
  reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
  return TRUE;
}

TEST_F(RecordingTest, StopPromptSitsBelowTheTopmostWindows) {
  Recorder(kSelf, "Me");
  HWND topmost = ::CreateWindowExW(WS_EX_TOPMOST, L"FakeMainWindow", L"topmost", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                                   nullptr, nullptr, nullptr, nullptr);
  auto* w = Open<qevStopRecordWidget>(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, main.get());
  w->Show(5);
  EXPECT_EQ(::GetWindowLongW(w->GetHWND(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  std::vector<HWND> order;
  ::EnumWindows(&Collect, reinterpret_cast<LPARAM>(&order));
  auto pos = [&](HWND h) { return std::find(order.begin(), order.end(), h) - order.begin(); };
  EXPECT_LT(pos(topmost), pos(w->GetHWND()));
  ::DestroyWindow(topmost);
}

TEST_F(RecordingTest, StayPostsToTheMainWindowAndLeaveClosesFirst) {
  auto* w = Open<qevRecordingStayLeaveWidget>(WS_EX_TOOLWINDOW, main.get());
  EXPECT_FALSE(::IsWindowVisible(w->GetHWND()));
  EXPECT_EQ(w->m_pm.GetShadow()->GetImage(), std::wstring(L"./skin/images/shadow1.png"));
  w->Show(5);
  EXPECT_TRUE(::IsWindowVisible(w->GetHWND()));
  Click(w, L"btn_meeting_recording_stay");
  EXPECT_EQ(g_mainMsgs, std::vector<UINT>{WM_USER + 558});
  EXPECT_TRUE(::IsWindow(w->GetHWND()));  // the main window closes it
  w->Show(0);
  Pump();
  EXPECT_FALSE(::IsWindow(w->GetHWND()));

  // Leave: the prompt is gone by the time the main window gets 1576.
  g_mainMsgs.clear();
  auto* l = Open<qevRecordingStayLeaveWidget>(WS_EX_TOOLWINDOW, main.get());
  l->Show(5);
  HWND lh = l->GetHWND();
  static HWND s_prompt;
  static bool s_openAt1576;
  s_prompt = lh;
  s_openAt1576 = true;
  ::SetWindowLongPtrW(main->hwnd, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                        if (m == WM_USER + 552) s_openAt1576 = ::IsWindowVisible(s_prompt) != FALSE;
                        return MainProc(h, m, wp, lp);
                      }));
  Click(l, L"btn_meeting_recording_leave");
  EXPECT_EQ(g_mainMsgs, std::vector<UINT>{WM_USER + 552});
  EXPECT_FALSE(s_openAt1576);
}

class RecordingTipTest : public RecordingTest {
 protected:
  qevTopRightTipsWidget* Tip(int kind) {
    auto* t = Open<qevTopRightTipsWidget>(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kind, main.get());
    t->SetShareState(false, ShareSourceInfo{});
    t->StartAutoHide();
    t->ShowWindow(true, true);
    Pump();
    return t;
  }
};

TEST_F(RecordingTipTest, KindsTextsAndTheOwnersName) {
  Recorder(kOther, "Alexandrin");
  auto* t = Tip(2);
  EXPECT_TRUE(Visible(t->m_pm, L"memberRecordTipsLayout"));
  EXPECT_FALSE(Visible(t->m_pm, L"createrRecordTipsLayout"));
  EXPECT_EQ(Text(t->m_pm, L"lbl_title"), L"TT379");  // the tooltip attribute's text
  EXPECT_EQ(Text(t->m_pm, L"lbl_text4"), L"TT385");
  EXPECT_EQ(Text(t->m_pm, L"btn_known"), L"TT387");
  EXPECT_EQ(Text(t->m_pm, L"lbl_createrName"), L"[Alexandri...]");
  EXPECT_EQ(std::wstring(t->m_pm.FindControl(L"lbl_createrName")->GetToolTip().GetData()), L"Alexandrin");
  t = Tip(3);
  EXPECT_FALSE(Visible(t->m_pm, L"memberRecordTipsLayout"));
  EXPECT_TRUE(Visible(t->m_pm, L"createrRecordTipsLayout"));
  EXPECT_EQ(Text(t->m_pm, L"lbl_createrName"), L"");
}

TEST_F(RecordingTipTest, HidesAfterFiveSecondsOrAtOnceOnKnown) {
  auto* t = Tip(3);
  AdvanceMs(4000);
  EXPECT_TRUE(::IsWindowVisible(t->GetHWND()));
  AdvanceMs(1000);
  EXPECT_FALSE(::IsWindowVisible(t->GetHWND()));
  t->ShowWindow(true, false);
  AdvanceMs(6000);
  EXPECT_TRUE(::IsWindowVisible(t->GetHWND()));  // the timer was stopped

  t->StartAutoHide();
  AdvanceMs(2000);
  Click(t, L"btn_known");
  EXPECT_FALSE(::IsWindowVisible(t->GetHWND()));
  t->ShowWindow(true, false);
  AdvanceMs(6000);
  EXPECT_TRUE(::IsWindowVisible(t->GetHWND()));
}

TEST_F(RecordingTipTest, PlacementOverTheVideoRegionAndTheSharedScreen) {
  main->videoRegion = {100, 150, 900, 650};
  auto m = desktop::defaultMonitors();
  desktop::Monitor second;
  second.rcMonitor = {1920, 0, 3840, 1080};
  second.rcWork = {1920, 40, 3840, 1080};
  m.push_back(second);
  for (UINT dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    m[0].dpi = dpi;
    desktop::setMonitors(m);
    DuiLib::CDPI::SetDefaultScale(0);
    qev::frame::ResetDpiScale();
    Pump();
    auto* t = Tip(3);
    RECT rc = WindowRect(t->GetHWND());
    int w = rc.right - rc.left;
    int right = dpi == 96 ? 2 : 3, above = dpi == 96 ? 32 : 48, below = dpi == 96 ? 34 : 51;
    EXPECT_EQ(rc.right, 900 - right);
    EXPECT_EQ(rc.top, 150 - above);
    EXPECT_EQ(::GetWindowLongW(t->GetHWND(), GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);

    struct Share {
      const char* what;
      int kind;
      bool board;
      RECT work;
    } shares[] = {{"screen on the second monitor", 0, false, second.rcWork},
                  {"whiteboard answered", 3, true, second.rcWork},
                  {"whiteboard unanswered: the main window's monitor", 3, false, m[0].rcWork},
                  {"window share: the shared window's monitor", 1, false, second.rcWork}};
    HWND app = ::CreateWindowExW(0, L"FakeMainWindow", L"app", WS_POPUP, 2500, 300, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
    for (auto& s : shares) {
      SCOPED_TRACE(s.what);
      std::unique_ptr<FakeWhiteboardWindow> board;
      if (s.board) {
        board = std::make_unique<FakeWhiteboardWindow>();
        ::SetWindowPos(board->hwnd, nullptr, 2000, 100, 400, 300, SWP_NOZORDER);
      }
      ShareSourceInfo src;
      src.kind = s.kind;
      src.handle = s.kind == 0 ? intptr_t(::MonitorFromPoint(POINT{2000, 10}, MONITOR_DEFAULTTONEAREST))
                               : intptr_t(app);
      qevUIMsgCenter::GetInstance().SendMsg(132107, &src, 0, true, 0);
      rc = WindowRect(t->GetHWND());
      EXPECT_EQ(rc.left, s.work.right - right - w);
      EXPECT_EQ(rc.top, s.work.top + below);
      EXPECT_GE(rc.left, 0);
      qevUIMsgCenter::GetInstance().SendMsg(132127, nullptr, 0, true, 0);
      EXPECT_EQ(WindowRect(t->GetHWND()).right, 900 - right);
    }
    ::DestroyWindow(app);
  }
}

}  // namespace
