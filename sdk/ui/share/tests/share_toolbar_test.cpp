// The sharer's floating toolbar as the real main toolbar makes and deletes it: its window (size,
// place, drag, collapse and expand, staying on top, the highlight border) and its controls (clicks,
// menus, pause and resume, the stop path, the state row). Engine calls are read from the media
// library's call log, the service's from the signalling library's.
#include <helpers/window.h>
#include <qevsdk/language.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/text_format.h>
#include <qevwhiteboard/whiteboard_wnd.h>
#include <sessionkit/sk_sim.h>
#include <win32/window_props.h>

#include "share_toolbar_testbed.h"

namespace sharetest {
namespace {

// Everything the stop path has done when a message arrives.
class StopWitness : public qevUICallBack {
 public:
  explicit StopWitness(qevMeetingUIToolbar* mainToolbar) : main_(mainToolbar) {
    RegisterMsg(132113);
    RegisterMsg(132108);
  }
  void OnMsg(int id, void* payload, intptr_t value) override {
    auto ci = CommonInfo::GetInstance();
    std::string s = std::to_string(id) + " state " + std::to_string(ci->GetShareState()) + " user " +
                    std::to_string(ci->GetShareUserId()) + " source " + std::to_string(ci->GetShareSourceHandle());
    if (id == 132108) s += " flags " + std::to_string(reinterpret_cast<intptr_t>(payload)) + std::to_string(value);
    s += " toolbar " + std::string(main_->GetShareToolbar() ? "1" : "0");
    got.push_back(s);
  }
  std::vector<std::string> got;

 private:
  qevMeetingUIToolbar* main_;
};

TEST_F(ShareToolbarTest, TheMainToolbarMakesItOnTheShareStartAndDeletesItOnTheStop) {
  Start(0, ShareTest::Monitor(10, 10));
  HWND h = sbar_->GetHWND();
  ASSERT_TRUE(::IsWindow(h));
  wchar_t name[64] = {};
  ::GetWindowTextW(h, name, 63);
  EXPECT_EQ(std::wstring(name), L"share_uitoolbar_windows");
  wchar_t cls[64] = {};
  ::GetClassNameW(h, cls, 63);
  EXPECT_EQ(std::wstring(cls), L"qevShareUIToolbar");
  const DWORD style = DWORD(::GetWindowLongW(h, GWL_STYLE));
  EXPECT_EQ(style & DWORD(WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN), DWORD(WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  const DWORD ex = DWORD(::GetWindowLongW(h, GWL_EXSTYLE));
  EXPECT_EQ(ex & DWORD(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST),
            DWORD(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
  EXPECT_TRUE(::IsWindowVisible(h));
  // The main window knows it through its main toolbar and made room for the share.
  EXPECT_EQ(main_->GetShareToolbarHwnd(), h);
  EXPECT_FALSE(::IsWindowVisible(main_->GetHWND()));
  End();
  EXPECT_FALSE(Alive());
  EXPECT_FALSE(::IsWindow(h));
}

TEST_F(ShareToolbarTest, TheRegionMessageReachesItOnlyForScreenApplicationAndWindowShares) {
  struct Case {
    int kind;
    bool receives;
  } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const int before = qevUIMsgCenter::GetInstance().SendMsg(132180, nullptr, 0, true, 0);
    const int regionBefore = qevUIMsgCenter::GetInstance().SendMsg(132141, nullptr, 0, true, 0);
    Start(c.kind, c.kind == 0 ? ShareTest::Monitor(10, 10) : 0);
    EXPECT_EQ(qevUIMsgCenter::GetInstance().SendMsg(132180, nullptr, 0, true, 0), before + 1);
    EXPECT_EQ(qevUIMsgCenter::GetInstance().SendMsg(132141, nullptr, 0, true, 0), regionBefore + (c.receives ? 1 : 0));
    End();
  }
}

// The main toolbar's document button counts the meeting's documents as the service's events change
// the list.
TEST_F(ShareToolbarTest, TheDocumentButtonCountsTheMeetingsDocuments) {
  UseTexts({{245, L"T245[%s]"}});
  auto* button = bar_->GetPaintManager().FindControl(L"btn_document");
  ASSERT_NE(button, nullptr);
  struct Step {
    const char* what;
    std::function<void()> event;
    const wchar_t* text;
  };
  const std::vector<Step> steps = {
      {"list of two", [&] { api_->OnDocumentListReady(R"([{"code":"d1"},{"code":"d2"}])"); }, L"T245[2]"},
      {"list of one", [&] { api_->OnDocumentListReady(R"([{"code":"d3"}])"); }, L"T245[1]"},
      {"empty list", [&] { api_->OnDocumentListReady("[]"); }, L"T245[0]"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.event();
    AdvanceMs(20, 10);  // the queued 197638
    EXPECT_EQ(std::wstring(button->GetText()), step.text);
  }
}

// The row's width: the fixed widths of its buttons as fitted, the pause button twice, the stop
// button, the middle space and the row's insets, less the groups hidden for the share.
TEST_F(ShareToolbarTest, TheWidthIsTheSumOfTheRowLessHiddenGroups) {
  for (int kind : {0, 3}) {
    SCOPED_TRACE(kind);
    Start(kind, kind == 0 ? ShareTest::Monitor(10, 10) : 0);
    int sum = 0;
    for (const wchar_t* n : {L"btn_audio_more", L"btn_sound_more", L"btn_video_more", L"btn_new_share_more",
                             L"btn_annotation_more", L"btn_audio", L"btn_video", L"btn_sound", L"btn_record", L"btn_chat",
                             L"btn_participant", L"btn_moreMenu", L"btn_pause_share", L"btn_pause_share",
                             L"btn_new_share", L"btn_annotation", L"btn_stop", L"mid_space"})
      sum += S(n)->GetFixedWidth();
    auto* row = static_cast<DuiLib::CContainerUI*>(S(L"hlayout_main"));
    sum += row->GetInset().left + row->GetInset().right;
    sum -= S(L"container_button_record")->GetFixedWidth();  // hidden: no recording rights yet
    if (kind != 3) sum -= S(L"annotaion_layout")->GetFixedWidth();
    EXPECT_EQ(sbar_->GetInitWidth(), sum);
    EXPECT_EQ(WindowRect().right - WindowRect().left, sum);
    EXPECT_EQ(SShown(L"annotaion_layout"), kind == 3);
    EXPECT_EQ(S(L"btn_pause_share")->IsEnabled(), kind != 3);
    EXPECT_EQ(S(L"vlayout_stop")->GetFixedWidth(), S(L"btn_stop")->GetFixedWidth());
    // The icons sit centred in their buttons.
    const int w = S(L"btn_chat")->GetFixedWidth();
    const int x = (w - 26) / 2;
    EXPECT_EQ(std::wstring(static_cast<DuiLib::CButtonUI*>(S(L"btn_chat"))->GetForeImage()),
              L"autopng='true' file='skin/images/btn_chat_icon.png' dest='" + std::to_wstring(x) + L",1," +
                  std::to_wstring(x + 26) + L",27'");
    End();
  }
}

TEST_F(ShareToolbarTest, ItOpensAtTheTopOfTheSharedScreen) {
  TwoMonitors();
  struct Case {
    const char* name;
    int kind;
    intptr_t handle;
    bool boardAnswers;
    RECT work;
  } cases[] = {
      {"screen 2", 0, ShareTest::Monitor(2000, 500), false, {1920, 40, 3840, 1080}},
      {"screen 1", 0, ShareTest::Monitor(10, 10), false, {0, 0, 1920, 1040}},
      {"window", 2, 0, false, {0, 0, 1920, 1040}},
      {"whiteboard", 3, 0, true, {1920, 40, 3840, 1080}},
      {"whiteboard, no answer", 3, 0, false, {0, 0, 1920, 1040}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whiteboard window answers 132269 while it exists; the start makes it.
    if (!c.boardAnswers) {
      if (auto* board = qevWhiteBoardWnd::Current()) DestroyAndDeleteWindow(board);
    } else {
      qevWhiteBoardWnd* board = qevWhiteBoardWnd::GetInstance(false);
      ASSERT_NE(board, nullptr);
      ::SetWindowPos(board->GetHWND(), nullptr, 2500, 300, 400, 300, SWP_NOZORDER);
    }
    Start(c.kind, c.handle);
    RECT r = WindowRect();
    const int w = r.right - r.left;
    EXPECT_EQ(r.top, c.work.top);
    EXPECT_EQ(r.left, c.work.left + (c.work.right - c.work.left - w) / 2);
    EXPECT_EQ(r.bottom - r.top, 104);
    End();
  }
}

TEST_F(ShareToolbarTest, ADragMovesItAlongTheTopWithinTheWorkArea) {
  Start(0, ShareTest::Monitor(10, 10));
  const RECT start = WindowRect();
  const int w = start.right - start.left;
  struct Case {
    const char* name;
    int dx;
    int expectLeft;
  } cases[] = {
      {"within", -100, start.left - 100},
      {"past the left edge", -(start.left + 100), 0},
      {"past the right edge", 1920 - start.right + 100, 1920 - w},
      {"both ends outside", -5000, start.left},
  };
  // A press on the state row's free space (no button there) starts the drag.
  POINT grip{start.left + 20, start.top + 10};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    AdvanceMs(1000);  // no double click
    ::MoveWindow(sbar_->GetHWND(), start.left, start.top, w, start.bottom - start.top, FALSE);
    grip = {start.left + 20, start.top + 10};
    desktop::injectMouseButton(desktop::MouseButton::Left, true, grip);
    Pump();
    EXPECT_TRUE(sbar_->IsDragging());
    desktop::injectMouseMove({grip.x + c.dx, grip.y + 300});
    Pump();
    desktop::injectMouseButton(desktop::MouseButton::Left, false, {grip.x + c.dx, grip.y + 300});
    Pump();
    EXPECT_FALSE(sbar_->IsDragging());
    EXPECT_EQ(WindowRect().left, c.expectLeft);
    EXPECT_EQ(WindowRect().top, start.top);
  }
  // A press on a button does not drag.
  AdvanceMs(1000);
  ::MoveWindow(sbar_->GetHWND(), start.left, start.top, w, start.bottom - start.top, FALSE);
  desktop::injectMouseButton(desktop::MouseButton::Left, true, ScreenPoint(S(L"btn_new_share")));
  Pump();
  EXPECT_FALSE(sbar_->IsDragging());
  desktop::injectMouseButton(desktop::MouseButton::Left, false, ScreenPoint(S(L"btn_new_share")));
  Pump();
}

TEST_F(ShareToolbarTest, ItCollapsesAfterFiveIdleSecondsAndExpandsASecondAfterAHover) {
  Start(0, ShareTest::Monitor(10, 10));
  const DWORD body = S(L"vlayout_share_toolbar")->GetBkColor();
  AdvanceMs(5000);
  EXPECT_TRUE(SShown(L"hlayout_main"));  // exactly 5 s is not yet idle enough
  AdvanceMs(1000);
  EXPECT_FALSE(SShown(L"hlayout_main"));
  EXPECT_TRUE(SShown(L"hlayout_minstate"));
  EXPECT_EQ(S(L"vlayout_share_toolbar")->GetBkColor(), 0u);

  // A hover arms the expand; leaving before it fires cancels it and ignores the next move.
  HWND h = sbar_->GetHWND();
  const POINT over{WindowRect().left + 30, WindowRect().top + 10};
  desktop::injectMouseMove(over);
  Pump();
  EXPECT_TRUE(sbar_->IsExpandPending());
  // The kit answers the leave with a move of its own, which the skip absorbs.
  ::SendMessageW(h, WM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(sbar_->IsExpandPending());
  EXPECT_EQ(sbar_->GetMoveSkip(), 0);
  AdvanceMs(1000);
  EXPECT_FALSE(SShown(L"hlayout_main"));
  desktop::injectMouseMove({over.x + 1, over.y});
  Pump();
  EXPECT_TRUE(sbar_->IsExpandPending());
  AdvanceMs(999, 333);
  EXPECT_FALSE(SShown(L"hlayout_main"));
  AdvanceMs(1);
  EXPECT_TRUE(SShown(L"hlayout_main"));
  EXPECT_EQ(S(L"vlayout_share_toolbar")->GetBkColor(), body);

  // Never while a drop-down menu is open.
  SClick(L"btn_audio_more");
  ASSERT_NE(sbar_->GetMenu(), nullptr);
  ASSERT_TRUE(::IsWindowVisible(sbar_->GetMenu()->GetHWND()));
  AdvanceMs(8000);
  EXPECT_TRUE(SShown(L"hlayout_main"));
  ::ShowWindow(sbar_->GetMenu()->GetHWND(), SW_HIDE);
  AdvanceMs(1000);
  EXPECT_FALSE(SShown(L"hlayout_main"));

  // The more menu's activity expands at once.
  Send(132251);
  EXPECT_TRUE(SShown(L"hlayout_main"));
}

TEST_F(ShareToolbarTest, CompactAndFullLayoutsKeepTheirDesignSizeAtEveryScale) {
  struct Case {
    UINT dpi;
    int compactW, fullW, h;
  } cases[] = {{96, 406, 826, 104}, {144, 609, 1239, 156}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    desktop::Monitor m;
    m.primary = true;
    m.dpi = c.dpi;
    desktop::setMonitors({m});
    qev::frame::ResetDpiScale();
    Start(0, ShareTest::Monitor(10, 10));
    const RECT before = WindowRect();
    bar_->SetShareToolbarCompact(true);
    RECT r = WindowRect();
    EXPECT_EQ(r.right - r.left, c.compactW);
    EXPECT_EQ(r.bottom - r.top, c.h);
    EXPECT_EQ(r.top, before.top);
    EXPECT_LE(std::abs((r.left + r.right) - (before.left + before.right)), 1);
    for (const wchar_t* n : {L"btn_audio", L"btn_sound_more", L"container_button_chat", L"container_button_more"})
      EXPECT_FALSE(SShown(n)) << Utf8(n);
    EXPECT_TRUE(SShown(L"btn_stop"));
    // The controls it keeps lie within it: the empty groups of the hidden buttons give up their room.
    sbar_->GetPaintManager().UpdateLayout();
    RECT client{};
    ::GetClientRect(sbar_->GetHWND(), &client);
    for (const wchar_t* n : {L"btn_participant", L"btn_pause_share", L"btn_new_share", L"btn_stop"}) {
      const RECT pos = S(n)->GetPos();
      EXPECT_GT(pos.right, pos.left) << Utf8(n);
      EXPECT_LE(pos.right, client.right) << Utf8(n);
    }
    bar_->SetShareToolbarCompact(false);
    r = WindowRect();
    EXPECT_EQ(r.right - r.left, c.fullW);
    EXPECT_EQ(r.bottom - r.top, c.h);
    EXPECT_TRUE(SShown(L"btn_audio"));
    // With the record group shown (the host, a member of type 0 for the main window), the full
    // width leaves it out.
    HandHost(true);
    sbar_->ShowFullLayout();
    ASSERT_TRUE(SShown(L"container_button_record"));
    r = WindowRect();
    EXPECT_EQ(r.right - r.left, c.fullW - S(L"container_button_record")->GetFixedWidth());
    HandHost(false);
    End();
  }
  // In projection mode it opens compact.
  desktop::setMonitors(desktop::defaultMonitors());
  qev::frame::ResetDpiScale();
  CommonInfo::GetInstance()->SetShareTipFlag(1);
  Start(0, ShareTest::Monitor(10, 10));
  EXPECT_EQ(WindowRect().right - WindowRect().left, 406);
  EXPECT_FALSE(SShown(L"btn_audio"));
}

TEST_F(ShareToolbarTest, ItStaysOnTopAndAltF4DoesNotCloseIt) {
  Start(0, ShareTest::Monitor(10, 10));
  HWND h = sbar_->GetHWND();
  ::SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ASSERT_EQ(::GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  LogCapture log;
  ::SendMessageW(h, WM_ACTIVATEAPP, 0, 0);
  EXPECT_TRUE(log.Has("Received WM_ACTIVATEAPP uMsg, wParam: 0 , lParam: 0 , self thread id: "));
  AdvanceMs(4000);
  EXPECT_EQ(::GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  AdvanceMs(1000);
  EXPECT_NE(::GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_TRUE(log.Has("SetWindowPos HWNDTOPMOST SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE"));

  EXPECT_EQ(::SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
  Pump();
  EXPECT_TRUE(::IsWindow(h));
  EXPECT_TRUE(Alive());
}

TEST_F(ShareToolbarTest, TheBorderIsHandedToTheCaptureOnlyForNonScreenSharesWhenTheFilterIsOff) {
  struct Case {
    int kind;
    const char* config;
    bool registered;
  } cases[] = {
      {0, "enableFilterGreenRect = 0;\n", false}, {1, "enableFilterGreenRect = 0;\n", true},
      {2, "enableFilterGreenRect = 0;\n", true},  {2, "enableFilterGreenRect = 1;\n", false},
      {2, "", false},                             {3, "enableFilterGreenRect = 0;\n", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.config);
    WriteConfig(c.config);
    orvortc::sim::clearCalls();
    auto ci = CommonInfo::GetInstance();
    ci->SetShareUserId(kSelf);
    ShareSourceInfo source;
    source.kind = c.kind;
    source.handle = c.kind == 0 ? ShareTest::Monitor(10, 10) : 0;
    Send(132107, &source);
    Pump();
    sbar_ = dynamic_cast<qevShareUIToolbar*>(bar_->GetShareToolbar());
    ASSERT_NE(sbar_, nullptr);
    ASSERT_NE(sbar_->GetHighlightBorder(), nullptr);
    HWND border = sbar_->GetHighlightBorder()->GetHWND();
    EXPECT_FALSE(::IsWindowVisible(border));
    std::vector<std::string> added;
    for (auto& call : orvortc::sim::calls())
      if (call.op == "screen.addWindow") added.push_back(call.args);
    if (c.registered)
      EXPECT_EQ(added, std::vector<std::string>{std::to_string(reinterpret_cast<intptr_t>(border))});
    else
      EXPECT_TRUE(added.empty());
    End();
  }
}

TEST_F(ShareToolbarTest, ClicksSendTheirMessagesAndOpenTheirMenus) {
  Start(0, ShareTest::Monitor(10, 10));
  EXPECT_FALSE(SShown(L"btn_new_share_more"));  // the share drop-down is the host's
  HandHost(true);  // the main window tells the main toolbar, which tells the sharer's toolbar
  EXPECT_TRUE(SShown(L"btn_new_share_more"));
  // The main window knows the local user as a member of type 0: the host's record group shows.
  ASSERT_TRUE(SShown(L"container_button_record"));
  EXPECT_EQ(WindowRect().right - WindowRect().left, 826 - S(L"container_button_record")->GetFixedWidth());
  MsgRecorder rec({132101, 132102, 132103, 132109, 132138, 132143, 132252});
  static constexpr wchar_t kEarlierMenu[] = L"qev.test.earlier_menu";
  struct Case {
    const wchar_t* control;
    int message;  // 0: none
    bool queued;
    int menuKind;  // -1: none
    const wchar_t* menuName;
  } cases[] = {
      {L"btn_audio", 132101, false, -1, L""},
      {L"btn_sound", 132102, false, -1, L""},
      {L"btn_video", 132103, false, -1, L""},
      {L"btn_participant", 132138, false, -1, L""},
      {L"btn_chat", 132252, false, -1, L""},
      {L"btn_new_share", 132109, true, -1, L""},
      {L"btn_audio_more", 0, false, 0, L"audio menu"},
      {L"btn_sound_more", 0, false, 1, L"sound menu"},
      {L"btn_video_more", 0, false, 2, L"camera menu"},
      {L"btn_moreMenu", 0, false, 3, L"toolbar menu"},
      {L"btn_new_share_more", 0, false, 4, L"sound menu"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(Utf8(c.control));
    rec.got.clear();
    // The menu shown before carries a mark of ours: a new menu has none, whatever its address.
    if (qevMoreMenuWidget* before = sbar_->GetMenu()) {
      ASSERT_TRUE(::SetPropW(before->GetHWND(), kEarlierMenu, HANDLE(1)));
    }
    SClick(c.control);
    if (c.message) {
      EXPECT_EQ(rec.Count(c.message), c.queued ? 0 : 1);
      if (c.queued) {
        AdvanceMs(10, 10);
        ASSERT_EQ(rec.Count(c.message), 1);
        EXPECT_EQ(rec.payloads.back(), reinterpret_cast<intptr_t>(sbar_->GetHWND()));
      }
    }
    if (c.menuKind >= 0) {
      qevMoreMenuWidget* menu = sbar_->GetMenu();
      ASSERT_NE(menu, nullptr);
      EXPECT_EQ(::GetPropW(menu->GetHWND(), kEarlierMenu), nullptr);  // the previous one is replaced
      EXPECT_EQ(menu->GetKind(), c.menuKind);
      wchar_t name[64] = {};
      ::GetWindowTextW(menu->GetHWND(), name, 63);
      EXPECT_EQ(std::wstring(name), c.menuName);
      EXPECT_EQ(::GetParent(menu->GetHWND()), sbar_->GetHWND());
      ::ShowWindow(menu->GetHWND(), SW_HIDE);
    }
  }
  // A screen share keeps its annotation group hidden; shown anyway, the button only says so.
  S(L"annotaion_layout")->SetVisible(true);
  S(L"btn_annotation")->SetVisible(true);
  MsgRecorder annotation({132143});
  SClick(L"btn_annotation");
  ASSERT_EQ(desktop::messageBoxes().size(), 1u);
  EXPECT_EQ(desktop::messageBoxes()[0].text, L"功能暂未实现（SDK未开放）");
  EXPECT_EQ(desktop::messageBoxes()[0].owner, sbar_->GetHWND());
  EXPECT_EQ(desktop::messageBoxes()[0].type, UINT(MB_OK));
  EXPECT_EQ(annotation.Count(132143), 0);
  // The device buttons show what the main toolbar made of the click.
  const bool micOpen = CommonInfo::GetInstance()->IsSelfMicOpen();
  EXPECT_NE(std::wstring(static_cast<DuiLib::CButtonUI*>(S(L"btn_audio"))->GetForeImage())
                .find(micOpen ? L"toolbar_btn_micro_on.png" : L"toolbar_btn_micro_off.png"),
            std::wstring::npos);
}

TEST_F(ShareToolbarTest, AWhiteboardShareSwitchesAnnotationAndSetsItsOptions) {
  Start(3);
  MsgRecorder rec({132143});
  SClick(L"btn_annotation");
  EXPECT_EQ(rec.Count(132143), 1);
  EXPECT_TRUE(desktop::messageBoxes().empty());

  Send(132193, nullptr);  // viewers may not annotate
  ASSERT_TRUE(Until([&] { return !Sent("mc_setShareAnnotationConfig").empty(); }));
  EXPECT_FALSE(sbar_->IsAllowAnnotation());
  EXPECT_TRUE(sbar_->IsShowAnnotationName());
  Send(132160, nullptr);  // nor see the annotators' names
  Drain();
  EXPECT_EQ(Sent("mc_setShareAnnotationConfig"), (std::vector<std::string>{"false, true", "false, false"}));

  SClick(L"btn_annotation_more");
  qevViewShareMenu* menu = sbar_->GetViewShareMenu();
  ASSERT_NE(menu, nullptr);
  wchar_t name[64] = {};
  ::GetWindowTextW(menu->GetHWND(), name, 63);
  EXPECT_EQ(std::wstring(name), L"qevViewShareMenu");
  EXPECT_EQ(menu->GetMode(), 1);
  auto* allow = dynamic_cast<DuiLib::COptionUI*>(menu->GetPaintManager().FindControl(L"btn_allow_other_annotation"));
  auto* names = dynamic_cast<DuiLib::COptionUI*>(menu->GetPaintManager().FindControl(L"btn_show_annotation_name"));
  ASSERT_NE(allow, nullptr);
  ASSERT_NE(names, nullptr);
  EXPECT_FALSE(allow->IsSelected());
  EXPECT_FALSE(names->IsSelected());
  // A second opening replaces the menu.
  HWND first = menu->GetHWND();
  SClick(L"btn_annotation_more");
  ASSERT_NE(sbar_->GetViewShareMenu(), nullptr);
  EXPECT_FALSE(::IsWindow(first));
  EXPECT_TRUE(::IsWindowVisible(sbar_->GetViewShareMenu()->GetHWND()));
}

TEST_F(ShareToolbarTest, PauseAndResumeReachTheEngineTheSoundCardAndTheStateRow) {
  for (bool sound : {false, true}) {
    SCOPED_TRACE(sound);
    Start(2, 0, sound);
    MsgRecorder rec({132113, 132256});
    SClick(L"btn_pause_share");
    std::vector<std::string> paused = {"pauseShare"};
    if (sound) paused.push_back("stopSoundCardShare");
    EXPECT_EQ(EngineOps(), paused);
    EXPECT_EQ(CommonInfo::GetInstance()->GetShareState(), 1);
    EXPECT_EQ(rec.Count(132113), 0);
    AdvanceMs(10, 10);
    EXPECT_EQ(rec.Count(132113), 1);
    EXPECT_EQ(SText(L"btn_pause_share"), L"T342");
    EXPECT_EQ(sbar_->GetShareStateText(), L"T359");
    EXPECT_EQ(S(L"hlayout_minstate_2")->GetBkColor(), 0xFFFA8F00u);
    EXPECT_NE(SText(L"lbl_share_state").find(L"T359"), std::wstring::npos);

    SClick(L"btn_pause_share");
    std::vector<std::string> resumed = {"resumeShare"};
    if (sound) resumed.push_back("startSoundCardShare");
    EXPECT_EQ(EngineOps(), resumed);
    EXPECT_EQ(CommonInfo::GetInstance()->GetShareState(), 2);
    AdvanceMs(10, 10);
    EXPECT_EQ(rec.Count(132113), 2);
    EXPECT_EQ(rec.Count(132256), 0);  // not a presentation
    EXPECT_EQ(SText(L"btn_pause_share"), L"T355");
    EXPECT_EQ(sbar_->GetShareStateText(), L"T20152");
    EXPECT_EQ(S(L"hlayout_minstate_2")->GetBkColor(), 0xFF0AC300u);
    End();
  }
}

TEST_F(ShareToolbarTest, TheStopButtonStopsTheShareAndTheMainToolbarDeletesTheToolbarOnItsLastStep) {
  HWND shared = Program(L"Shared", ProgramPid(5301), "shared.exe");
  Start(2, reinterpret_cast<intptr_t>(shared), true);
  HWND h = sbar_->GetHWND();
  HWND border = sbar_->GetHighlightBorder()->GetHWND();
  ::ShowWindow(border, SW_SHOWNOACTIVATE);
  orvortc::sim::setNextResult("stopShare", 0);
  StopWitness witness(bar_);
  SClick(L"btn_stop");
  EXPECT_TRUE(Alive());  // the stop request is queued
  AdvanceMs(10, 10);
  EXPECT_FALSE(Alive());
  EXPECT_FALSE(::IsWindow(h));
  EXPECT_FALSE(::IsWindow(border));
  EXPECT_EQ(witness.got, (std::vector<std::string>{
                             "132113 state 4 user 0 source " + std::to_string(reinterpret_cast<intptr_t>(shared)) +
                                 " toolbar 1",
                             "132108 state 4 user 0 source 0 flags 00 toolbar 0"}));
  EXPECT_EQ(EngineOps(), (std::vector<std::string>{"screen.removeWindow", "stopSoundCardShare"}));
}

// The stop's last step: the main toolbar deletes the toolbar inside 132108 and the main window,
// hidden for the share (or minimised since), comes back with the notice the flags choose.
TEST_F(ShareToolbarTest, AfterTheStopTheMainWindowComesBackWithTheNoticeOfTheFlags) {
  struct Case {
    bool flag2, flag3;
    bool minimised;
    const wchar_t* notice;
  } cases[] = {
      {false, false, false, L"T30011"},
      {true, false, false, L"T30012"},
      {true, true, true, L"T30115"},
  };
  HWND main = main_->GetHWND();
  for (auto& c : cases) {
    SCOPED_TRACE(Utf8(c.notice));
    Start(0, ShareTest::Monitor(10, 10));
    HWND h = sbar_->GetHWND();
    ASSERT_FALSE(::IsWindowVisible(main));
    if (c.minimised) ::ShowWindow(main, SW_MINIMIZE);
    ClearToasts();
    orvortc::sim::setNextResult("stopShare", 0);
    MsgRecorder rec({132113});
    sbar_->DoStopShareDeskTop(true, c.flag2, c.flag3);
    sbar_ = nullptr;  // deleted by the main toolbar inside 132108
    EXPECT_FALSE(Alive());
    EXPECT_FALSE(::IsWindow(h));
    EXPECT_TRUE(::IsWindowVisible(main));
    EXPECT_FALSE(::IsIconic(main));
    EXPECT_EQ(main_->GetShareToolbarHwnd(), nullptr);
    EXPECT_TRUE(Toasted(c.notice));
    // The toolbar's 132113 at once, the main window's queued one after.
    EXPECT_EQ(rec.Count(132113), 1);
    AdvanceMs(10, 10);
    EXPECT_EQ(rec.Count(132113), 2);
  }
}

TEST_F(ShareToolbarTest, AFailingEngineStopLeavesTheShareAndTheToolbarAsTheyWere) {
  Start(2, 0);
  HWND border = sbar_->GetHighlightBorder()->GetHWND();
  ::ShowWindow(border, SW_SHOWNOACTIVATE);
  CommonInfo::GetInstance()->SetShareState(2);
  orvortc::sim::setNextResult("stopShare", -3);
  LogCapture log;
  MsgRecorder rec({132113, 132108});
  bar_->StopShare();  // the main toolbar's stop: closeToolbar, no flags
  EXPECT_TRUE(log.Has(" stop share fialed!!"));
  EXPECT_TRUE(Alive());
  EXPECT_TRUE(::IsWindowVisible(border));
  EXPECT_EQ(CommonInfo::GetInstance()->GetShareState(), 2);
  EXPECT_EQ(CommonInfo::GetInstance()->GetShareUserId(), kSelf);
  EXPECT_TRUE(rec.got.empty());
  // The elapsed time still runs.
  const std::wstring before = SText(L"lbl_share_state");
  AdvanceMs(1000);
  EXPECT_NE(SText(L"lbl_share_state"), before);
  Pump();
  EXPECT_TRUE(::IsWindow(sbar_->GetHWND()));
  // Trying again stops it; the main toolbar deletes the toolbar inside its own call.
  orvortc::sim::setNextResult("stopShare", 0);
  bar_->StopShare();
  EXPECT_FALSE(Alive());
  EXPECT_EQ(rec.Count(132113), 1);
  EXPECT_EQ(rec.Count(132108), 1);
  EXPECT_FALSE(::IsWindow(border));
}

TEST_F(ShareToolbarTest, AVanishedSourceStopsWithBothFlagsAndAnotherSharersStopIsIgnored) {
  Start(0, ShareTest::Monitor(10, 10));
  auto ci = CommonInfo::GetInstance();
  ci->SetShareUserId(2002);  // somebody else's share: not this toolbar's to stop
  Send(132127, reinterpret_cast<void*>(1), 1);
  EXPECT_TRUE(Alive());
  ci->SetShareUserId(kSelf);
  orvortc::sim::setNextResult("stopShare", 0);
  StopWitness witness(bar_);
  qevUIMsgCenter::GetInstance().SendMsg(132127, reinterpret_cast<void*>(1), 1, false, 10);
  AdvanceMs(10, 10);
  EXPECT_FALSE(Alive());
  ASSERT_EQ(witness.got.size(), 2u);
  EXPECT_NE(witness.got[1].find("flags 11"), std::string::npos) << witness.got[1];
}

// The engine ends a local share by itself when its capture host dies: the share record goes as
// after the stop button (the engine's stop answers "not found"), so the next grant starts a share.
TEST_F(ShareToolbarTest, ACaptureTheEngineEndedEndsTheShareAsTheStopButtonDoes) {
  struct Case {
    const char* name;
    int state, reason;
    uint64_t sharer;
    bool ends;
  } cases[] = {
      {"host died", 0, orvortc::sim::kRtcCaptureHostDied, kSelf, true},
      {"stopped from here", 0, 0, kSelf, false},
      {"capture started", 1, 0, kSelf, false},
      {"another member shares", 0, orvortc::sim::kRtcCaptureHostDied, 2002, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(0, ShareTest::Monitor(10, 10));
    auto ci = CommonInfo::GetInstance();
    ci->SetShareUserId(c.sharer);
    ClearToasts();
    orvortc::sim::setNextResult("stopShare", orvortc::kRtcNotFound);
    std::atomic<bool> delivered{false};
    orvortc::sim::post(orvortc::sim::lastEngineId(), [&](orvortc::IRtcEngineEventHandler& h) {
      h.onSharingCaptureStateChanged(c.state, c.reason);
      delivered = true;
    });
    ASSERT_TRUE(Until([&] { return delivered.load(); }));
    AdvanceMs(20, 10);  // the view's task, then the queued stop
    EXPECT_EQ(!Alive(), c.ends);
    EXPECT_EQ(ci->GetShareState() == 4, c.ends);
    EXPECT_EQ(Toasted(L"T30011"), c.ends);
    if (c.ends) {
      EXPECT_EQ(ci->GetShareUserId(), 0u);
      EXPECT_TRUE(::IsWindowVisible(main_->GetHWND()));
    }
    ci->SetShareUserId(kSelf);
    orvortc::sim::setNextResult("stopShare", 0);
    End();
  }
}

TEST_F(ShareToolbarTest, TheStateRowShowsElapsedTimeStateTextAndSignal) {
  Start(0, ShareTest::Monitor(10, 10));
  struct Elapsed {
    uint64_t seconds;
    std::wstring text;
  } elapsed[] = {{((24 + 2) * 60 + 3) * 60 + 4, L"1天02:03:04  "}, {(23 * 60 + 59) * 60 + 59, L"23:59:59  "}};
  for (auto& e : elapsed) {
    const uint64_t now = ::GetTickCount64();
    CommonInfo::GetInstance()->ModifyMeetingInfo([&](JoinMeetingInfo& m) { m.joinTick = now; });
    qev::win32::clock::advanceMs(e.seconds * 1000);
    sbar_->UpdateElapsedTime();
    EXPECT_EQ(SText(L"lbl_share_state"), e.text + L"T20152");
  }
  // The box fits the text.
  sbar_->FitStateLayoutWidth();
  EXPECT_EQ(S(L"hlayout_minstate_2")->GetFixedWidth(),
            S(L"lbl_share_state")->GetFixedWidth() + S(L"hlayout_minstate_2")->GetMinWidth());

  struct Content {
    int type;
    std::wstring text;
  } contents[] = {{0, L"T20152"}, {1, L"T20153"}, {2, L"T20170"}, {3, L"T20171"}, {9, L"T20171"}};
  for (auto& c : contents) {
    CommonInfo::GetInstance()->SetShareContentType(c.type);
    sbar_->UpdateShareStateText(false);
    EXPECT_EQ(sbar_->GetShareStateText(), c.text) << c.type;
  }

  struct Signal {
    int quality;
    const wchar_t* image;
  } signals[] = {
      {0, L"autopng='true' file='skin/images/capacity_0_icon.png' dest='0,1,18,19'"},
      {1, L"autopng='true' file='skin/images/sig_1.png' dest='0,1,18,18'"},
      {2, L"autopng='true' file='skin/images/sig_1.png' dest='0,1,18,18'"},
      {3, L"autopng='true' file='skin/images/sig_2.png' dest='0,1,18,18'"},
      {4, L"autopng='true' file='skin/images/sig_3.png' dest='0,1,18,18'"},
      {5, L"autopng='true' file='skin/images/sig_4.png' dest='0,1,18,18'"},
      {7, L"autopng='true' file='skin/images/sig_4.png' dest='0,1,18,18'"},
      {-1, L"autopng='true' file='skin/images/sig_4.png' dest='0,1,18,18'"},
  };
  for (auto& s : signals) {
    Send(132180, reinterpret_cast<void*>(intptr_t(s.quality)));
    EXPECT_EQ(std::wstring(S(L"netinfo")->GetBkImage()), s.image) << s.quality;
  }
}

TEST_F(ShareToolbarTest, MicrophoneLevelsAndTheMemberCountComeThroughTheMainToolbar) {
  Start(0, ShareTest::Monitor(10, 10));
  struct Level {
    int level;
    int art;
  } levels[] = {{0, 2}, {3000, 2}, {3001, 3}, {15000, 6}, {15001, 7}};
  for (auto& l : levels) {
    sbar_->UpdateMicLevel(l.level);
    EXPECT_EQ(std::wstring(static_cast<DuiLib::CButtonUI*>(S(L"btn_audio"))->GetForeImage()),
              L"autopng='true' file='skin/images/btn_micopen_level" + std::to_wstring(l.art) +
                  L".png' dest='9,1,35,27'")
        << l.level;
  }
  bar_->UpdateParticipantCount(100);
  EXPECT_EQ(SText(L"btn_participant"), L"T243[99+]");
  bar_->UpdateParticipantCount(99);
  EXPECT_EQ(SText(L"btn_participant"), L"T243[99]");
  HandHost(true);
  bar_->UpdateParticipantCount(7);
  EXPECT_EQ(SText(L"btn_participant"), L"T242[7]");
  // A pattern with more conversions than arguments is shown as it stands, not run as a format.
  lang_.reset();
  lang_ = std::make_unique<LanguageFixture>(std::vector<std::pair<int, std::wstring>>{{242, L"%s %s%n %d"}});
  bar_->UpdateParticipantCount(120);
  EXPECT_EQ(SText(L"btn_participant"), L"99+ %s%n %d");
}

// The shipped packages hold a text for every id of the toolbar, and the member-count patterns take
// the one text they are filled with.
TEST(ShareToolbarLanguageTest, EveryIdHasATextInEveryPackage) {
  std::vector<int> ids = {342, 345, 346, 347, 348, 349, 359, 20152, 20153, 20154, 20170, 20171};
  for (int id = 350; id <= 358; ++id) ids.push_back(id);
  for (const char* code : {"zh-CN", "zh-HK", "en-US"}) {
    SCOPED_TRACE(code);
    qevLanguageManager lang(QEV_SKIN_DIR);
    lang.SetLanguage(code, true);
    for (int id : ids) EXPECT_FALSE(lang.GetText(id).empty()) << id;
    for (int id : {242, 243}) EXPECT_EQ(qev::CountConversions(lang.GetText(id)), 1) << id;
  }
}

}  // namespace
}  // namespace sharetest
