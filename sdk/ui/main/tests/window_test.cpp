// The main window's behaviour: placement passes, window messages, maximise and restore, the
// toolbar's auto-hide, the keyboard hook, the leave/end dialog, the title bar and the leave road.
#include "qevtestbed/main_testbed.h"

#include <win32/commctrl.h>
#include <win32/power.h>

#include <cwchar>
#include <filesystem>

#include "qevframe/message_widget.h"

using namespace maintest;

namespace {

// Records, for each UI message of the given ids, whether the main window was maximised then.
class ZoomRecorder : public qevUICallBack {
 public:
  ZoomRecorder(HWND main, int id) : main_(main) { RegisterMsg(id); }
  void OnMsg(int, void*, intptr_t value) override { got.push_back({value, bool(::IsZoomed(main_))}); }
  std::vector<std::pair<intptr_t, bool>> got;

 private:
  HWND main_;
};

class WindowTest : public MainWidgetTest {
 protected:
  void MakeShown() {
    RegisterDoubles();
    Make();
    ::ShowWindow(main->GetHWND(), SW_SHOW);
    Pump();
  }
  ToolbarDouble* Toolbar() { return static_cast<ToolbarDouble*>(main->GetMeetingToolbar()); }
  PanelDouble* Panel() { return static_cast<PanelDouble*>(main->GetParticipateList()); }
  int ToastCount(int id) {
    int n = 0;
    for (auto& t : qevNotifyMessageManager::GetInstance()->GetShownToasts()) n += t.toastId == id;
    return n;
  }
};

TEST_F(WindowTest, PlacementWaitsForTheMeetingAndSkipsARepeatedRectangle) {
  RegisterDoubles();
  Make();
  g_calls.clear();
  RECT rc = WindowRect(main->GetHWND());
  main->onSize(rc);
  EXPECT_TRUE(g_calls.empty());
  MsgRecorder rec({132182, 132279});
  owner.calls.clear();
  main->SetInMeeting(true);
  main->onSize(rc);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"menu place", "video place", "shader place", "video follow",
                                               "toolbar place", "panel place"}));
  EXPECT_TRUE(::GetWindowLongW(main->GetTitleBar()->GetHWND(), GWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(rec.Count(132182), 1);
  AdvanceMs(20, 10);
  EXPECT_EQ(rec.Count(132279), 1);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"RequestHostPage(15)"}));  // hidden: no 14
  g_calls.clear();
  main->onSize(rc);
  EXPECT_TRUE(g_calls.empty());
  // A move re-places the children, and the video frame's pop-ups follow.
  ::SetWindowPos(main->GetHWND(), nullptr, rc.left + 40, rc.top + 30, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  Pump();
  EXPECT_EQ(std::vector<std::string>(g_calls.begin(), g_calls.begin() + std::min<size_t>(g_calls.size(), 3)),
            (std::vector<std::string>{"video place", "shader place", "video follow"}));
}

TEST_F(WindowTest, MaximiseFloatsAnOpenPanelFirstAndHintsOncePerProcess) {
  qevMeetingMainWidget::ResetFirstMaximiseHint();
  MakeShown();
  Panel()->open = true;
  ZoomRecorder dock(main->GetHWND(), 132247);
  main->maxorrestorWindow();
  Pump();
  EXPECT_TRUE(::IsZoomed(main->GetHWND()));
  ASSERT_EQ(dock.got.size(), 1u);
  EXPECT_EQ(dock.got[0], (std::pair<intptr_t, bool>{2, false}));  // sent before maximising
  EXPECT_EQ(ToastCount(30001), 1);
  main->maxorrestorWindow();  // restoring sends nothing
  Pump();
  EXPECT_FALSE(::IsZoomed(main->GetHWND()));
  EXPECT_EQ(dock.got.size(), 1u);
  AdvanceMs(4000);
  EXPECT_EQ(ToastCount(30001), 0);
  main->maxorrestorWindow();
  Pump();
  EXPECT_TRUE(::IsZoomed(main->GetHWND()));
  EXPECT_EQ(ToastCount(30001), 0);
}

TEST_F(WindowTest, AMinimisedWindowReopensAsItWas) {
  MakeShown();
  for (bool maximised : {true, false}) {
    SCOPED_TRACE(maximised);
    ::ShowWindow(main->GetHWND(), maximised ? SW_SHOWMAXIMIZED : SW_RESTORE);
    Pump();
    ::ShowWindow(main->GetHWND(), SW_MINIMIZE);
    Pump();
    ASSERT_TRUE(::IsIconic(main->GetHWND()));
    ::SendMessageW(main->GetHWND(), WM_QUERYOPEN, 0, 0);
    Pump();
    EXPECT_FALSE(::IsIconic(main->GetHWND()));
    EXPECT_EQ(bool(::IsZoomed(main->GetHWND())), maximised);
  }
}

TEST_F(WindowTest, MonitorCountChangesBecomeUIMessages) {
  MakeShown();
  MsgRecorder rec({132305, 132306});
  auto two = desktop::defaultMonitors();
  auto second = two[0];
  second.primary = false;
  second.rcMonitor = {1920, 0, 3840, 1080};
  second.rcWork = {1920, 0, 3840, 1040};
  second.device = L"\\\\.\\DISPLAY2";
  two.push_back(second);
  desktop::setMonitors(two);
  AdvanceMs(20, 10);
  desktop::setMonitors(desktop::defaultMonitors());
  AdvanceMs(20, 10);
  ASSERT_EQ(rec.got.size(), 2u);
  EXPECT_EQ(rec.got[0].id, 132305);
  EXPECT_EQ(rec.got[1].id, 132306);
  // An unchanged count never reaches the base (nothing is sent either).
  EXPECT_EQ(::SendMessageW(main->GetHWND(), WM_DEVICECHANGE, 7, 0), 0);
  AdvanceMs(20, 10);
  EXPECT_EQ(rec.got.size(), 2u);
}

TEST_F(WindowTest, ToolbarAutoHideTicks) {
  MakeShown();
  RECT rc = WindowRect(main->GetHWND());
  POINT band{rc.left + 100, rc.bottom - 10}, body{rc.left + 100, rc.top + 200}, outside{rc.right + 50, rc.top};
  auto tick = [&] { main->OnTimer(10010, 0); };
  auto move = [&](POINT p) {
    desktop::injectMouseMove(p);
    Pump();
  };
  auto ticksUntilHidden = [&](int limit) {
    for (int i = 1; i <= limit; ++i) {
      tick();
      if (!Toolbar()->visible) return i;
    }
    return -1;
  };
  // Resting in the band: shown at the first tick, hidden 10 ticks later.
  move(band);
  tick();
  EXPECT_TRUE(Toolbar()->visible);
  EXPECT_EQ(ticksUntilHidden(20), 10);
  // A move in the band restarts the count.
  tick();
  move({band.x + 5, band.y});
  tick();
  EXPECT_TRUE(Toolbar()->visible);
  EXPECT_EQ(ticksUntilHidden(20), 10);
  // Elsewhere in the window: 5 ticks after the last move.
  move(body);
  tick();
  EXPECT_TRUE(Toolbar()->visible);
  EXPECT_EQ(ticksUntilHidden(20), 5);
  // Outside the window: hidden at once.
  move(body);
  move({body.x + 1, body.y});
  tick();
  EXPECT_TRUE(Toolbar()->visible);
  move(outside);
  tick();
  EXPECT_FALSE(Toolbar()->visible);
  // With a screen code the toolbar is left as it is inside the window.
  CommonInfo::GetInstance()->SetHasScreenCode(true);
  move(band);
  for (int i = 0; i < 12; ++i) tick();
  EXPECT_FALSE(Toolbar()->visible);
  CommonInfo::GetInstance()->SetHasScreenCode(false);
}

// The commands a toolbar double's window hears from its buttons.
std::vector<WPARAM> g_toolbarCommands;

LRESULT CALLBACK ToolbarCommandProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) g_toolbarCommands.push_back(w);
  return DefWindowProcW(h, m, w, l);
}

// The meeting window with its toolbar, chat panel and video overlay shown over it, as a person
// sees them: a click on the meeting window leaves them over it, so the chat edit keeps the keys
// typed into it when the overlay check ticks, and a toolbar button takes its click.
TEST_F(WindowTest, OwnedWindowsStayClickableAndKeepTheKeyboardAfterAClickOnTheMeetingWindow) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
  ASSERT_TRUE(::InitCommonControlsEx(&icc));
  MakeShown();
  HWND h = main->GetHWND();
  ::SetWindowPos(h, nullptr, 0, 0, 1000, 700, SWP_NOZORDER | SWP_NOACTIVATE);
  Panel()->SwitchPage(1);
  HWND panel = Panel()->GetHWND(), toolbar = Toolbar()->GetHWND(), shader = main->GetVideoShader()->GetHWND();
  const UINT place = SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW;
  ::SetWindowPos(panel, nullptr, 700, 100, 280, 500, place);
  ::SetWindowPos(toolbar, nullptr, 100, 620, 500, 60, place);
  ::SetWindowPos(shader, nullptr, 100, 100, 200, 100, place);
  HWND edit = ::CreateWindowExW(0, WC_EDITW, L"", WS_CHILD | WS_VISIBLE, 10, 440, 260, 40, panel, nullptr, nullptr,
                                nullptr);
  HWND button = ::CreateWindowExW(0, WC_BUTTONW, L"mute", WS_CHILD | WS_VISIBLE, 10, 10, 80, 40, toolbar,
                                  reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ::SetWindowLongPtrW(toolbar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ToolbarCommandProc));
  g_toolbarCommands.clear();
  const POINT meeting{400, 400}, inEdit{750, 560}, onButton{140, 650};
  auto click = [](POINT p) {
    desktop::injectClick(desktop::MouseButton::Left, p);
    Pump();
  };

  click(meeting);
  EXPECT_EQ(::GetActiveWindow(), h);
  click(inEdit);
  EXPECT_EQ(::GetFocus(), edit);
  main->OnTimer(10020, 0);  // the overlay check
  Pump();
  desktop::injectText(L"hi");
  Pump();
  wchar_t typed[16] = {};
  ::GetWindowTextW(edit, typed, 16);
  EXPECT_EQ(std::wstring(typed), L"hi");
  EXPECT_EQ(::GetFocus(), edit);

  click(meeting);
  click(onButton);
  EXPECT_EQ(g_toolbarCommands, (std::vector<WPARAM>{MAKEWPARAM(7, BN_CLICKED)}));
  ::DestroyWindow(button);
  ::DestroyWindow(edit);
}

TEST_F(WindowTest, CloseOpensTheLeaveEndDialogAndLidStatesAreLogged) {
  MakeShown();
  ::SendMessageW(main->GetHWND(), WM_CLOSE, 0, 0);
  Pump();
  EXPECT_TRUE(::IsWindow(main->GetHWND()));
  ASSERT_NE(main->GetEndMeetingWidget(), nullptr);
  EXPECT_TRUE(::IsWindowVisible(main->GetEndMeetingWidget()->GetHWND()));
  const std::pair<DWORD, const char*> lid[] = {
      {0, "WM_POWERBROADCAST close lid"}, {1, "WM_POWERBROADCAST open lid"}, {7, "WM_POWERBROADCAST guess close lid"}};
  for (auto& [data, line] : lid) {
    log_.Clear();
    EXPECT_EQ(qev::win32::power::sendLidSwitchState(data), 1);
    EXPECT_TRUE(log_.Has(line)) << line;
  }
}

TEST_F(WindowTest, EscapeReleasedInAnyWindowIsReported) {
  MakeShown();
  MsgRecorder rec({132179, 132184, 132185});
  HWND other = main->GetEndMeetingWidget() ? main->GetEndMeetingWidget()->GetHWND() : main->GetVideoViewHwnd();
  ::PostMessageW(other, WM_KEYUP, VK_ESCAPE, 0);
  ::PostMessageW(other, WM_KEYDOWN, VK_SPACE, 0);
  ::PostMessageW(other, WM_KEYUP, VK_SPACE, 0);
  Pump();
  AdvanceMs(20, 10);
  ASSERT_EQ(rec.got.size(), 3u);
  EXPECT_EQ(rec.got[0].id, 132179);
  EXPECT_EQ(rec.got[0].payload, other);
  EXPECT_EQ(rec.got[1].id, 132184);
  EXPECT_EQ(rec.got[2].id, 132185);
}

struct LeaveCase {
  bool host;
  bool tickEnd;
  const char* expected;
};

TEST_F(WindowTest, LeaveEndDialogChoosesBetweenLeavingAndEnding) {
  MakeShown();
  const LeaveCase cases[] = {{true, true, "OnUIExitWithSdkLeaveReason(1,1)"},
                             {true, false, "OnUIExitWithSdkLeaveReason(0,2)"},
                             {false, true, "OnUIExitWithSdkLeaveReason(0,2)"},  // ending needs the host
                             {false, false, "OnUIExitWithSdkLeaveReason(0,2)"}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.host) + std::to_string(c.tickEnd));
    SetSelf(5);
    CommonInfo::GetInstance()->SetHostId(c.host ? 5 : 6);
    main->ShowEndMeetingWidget(true);
    Pump();
    auto* dlg = main->GetEndMeetingWidget();
    auto& pm = dlg->PaintManager();
    EXPECT_EQ(Visible(pm, L"container_end_meeting_tips"), c.host);
    EXPECT_EQ(Visible(pm, L"container_leave_meeting_tips"), !c.host);
    auto* end = static_cast<DuiLib::CCheckBoxUI*>(pm.FindControl(L"checkbox_end_meeting"));
    auto* leave = static_cast<DuiLib::CCheckBoxUI*>(pm.FindControl(L"checkbox_leave_meeting"));
    if (c.tickEnd) {
      end->Selected(true);
      Pump();
      EXPECT_FALSE(leave->IsSelected());
    }
    // Clicking the selected box keeps it selected.
    auto* selected = c.tickEnd ? end : leave;
    selected->Selected(false);
    Pump();
    EXPECT_TRUE(selected->IsSelected());
    owner.calls.clear();
    pm.SendNotify(pm.FindControl(L"btn_end_meeting"), L"click");
    Pump();
    EXPECT_EQ(owner.calls, (std::vector<std::string>{c.expected}));
  }
}

TEST_F(WindowTest, LeaveEndDialogSwapsPartsWhenTheHostChangesAndCancelCloses) {
  MakeShown();
  SetSelf(5);
  CommonInfo::GetInstance()->SetHostId(6);
  main->ShowEndMeetingWidget(true);
  Pump();
  auto& pm = main->GetEndMeetingWidget()->PaintManager();
  EXPECT_FALSE(Visible(pm, L"container_end_title"));
  CommonInfo::GetInstance()->SetHostId(5);
  qevUIMsgCenter::GetInstance().SendMsg(132114, nullptr, 0, true, 0);
  EXPECT_TRUE(Visible(pm, L"container_end_title"));
  EXPECT_FALSE(Visible(pm, L"container_leave_title"));
  // The dialog follows its owner's size changes, centred over it.
  main->SetInMeeting(true);
  ::SetWindowPos(main->GetHWND(), nullptr, 100, 50, 1200, 800, SWP_NOZORDER);
  Pump();
  RECT owner_ = WindowRect(main->GetHWND()), dlgRc = WindowRect(main->GetEndMeetingWidget()->GetHWND());
  EXPECT_EQ((dlgRc.left + dlgRc.right) / 2, (owner_.left + owner_.right) / 2);
  EXPECT_EQ(main->GetEndMeetingWidget()->GetPlacementFlags(), 5);
  MsgRecorder rec({197641});
  owner.calls.clear();
  HWND dlg = main->GetEndMeetingWidget()->GetHWND();
  pm.SendNotify(pm.FindControl(L"btn_cancel"), L"click");
  Pump();
  EXPECT_EQ(rec.Count(197641), 1);
  EXPECT_FALSE(::IsWindowVisible(dlg) && ::IsWindow(dlg));
  EXPECT_TRUE(owner.calls.empty());
}

// Records WM_NCLBUTTONDOWN reaching the main window.
std::vector<WPARAM> g_ncDown;
WNDPROC g_mainProc = nullptr;
LRESULT CALLBACK SpyProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCLBUTTONDOWN) {
    g_ncDown.push_back(w);
    return 0;
  }
  return ::CallWindowProcW(g_mainProc, h, m, w, l);
}

TEST_F(WindowTest, TitleBarDragsMaximisesAndKeepsItsIconInStep) {
  MakeShown();
  main->SetInMeeting(true);
  main->onSize(WindowRect(main->GetHWND()));
  Pump();
  auto* bar = main->GetTitleBar();
  auto& pm = bar->PaintManager();
  g_ncDown.clear();
  g_mainProc = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(main->GetHWND(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SpyProc)));
  auto centre = [&](const wchar_t* name) {
    RECT r = pm.FindControl(name)->GetPos();
    return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  ::SendMessageW(bar->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, centre(L"meeting_info"));
  ::SendMessageW(bar->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, centre(L"btn_close"));
  ASSERT_EQ(g_ncDown.size(), 1u);
  EXPECT_EQ(g_ncDown[0], WPARAM(HTCAPTION));
  ::SetWindowLongPtrW(main->GetHWND(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_mainProc));

  auto* max = static_cast<DuiLib::CButtonUI*>(pm.FindControl(L"btn_max"));
  ::SendMessageW(bar->GetHWND(), WM_LBUTTONDBLCLK, 0, centre(L"btn_min"));
  Pump();
  EXPECT_FALSE(::IsZoomed(main->GetHWND()));
  ::SendMessageW(bar->GetHWND(), WM_LBUTTONDBLCLK, 0, centre(L"meeting_info"));
  Pump();
  EXPECT_TRUE(::IsZoomed(main->GetHWND()));
  bar->UpdateMaxButton();
  EXPECT_NE(std::wstring(max->GetNormalImage()).find(L"restore_icon.png"), std::wstring::npos);
  qevUIMsgCenter::GetInstance().SendMsg(9216, nullptr, 0, true, 0);
  Pump();
  EXPECT_FALSE(::IsZoomed(main->GetHWND()));
  bar->UpdateMaxButton();
  EXPECT_NE(std::wstring(max->GetNormalImage()).find(L"max_icon.png"), std::wstring::npos);
  EXPECT_EQ(std::wstring(max->GetHotImage()), std::wstring(max->GetNormalImage()));
}

struct ExitCase {
  int reason;
  std::vector<std::string> calls;
};

TEST_F(WindowTest, ExitReasonsReachTheApiObject) {
  MakeShown();
  const ExitCase cases[] = {
      {0, {"OnUIExitWithSdkLeaveReason(1,1)"}},  {1, {"OnUIExitWithSdkLeaveReason(0,2)"}},
      {4, {"OnUIExitWithSdkLeaveReason(0,2)"}},  {6, {"OnUIExitWithSdkLeaveReason(0,2)"}},
      {8, {"OnUIExitWithSdkLeaveReason(0,99)"}}, {2, {"OnUIExit(0)"}},
      {3, {"OnUIExit(0)"}},                      {5, {"OnUIExit(0)"}},
      {7, {"OnUIExit(0)"}},                      {9, {"OnUIExit(0)"}},
      {10, {}}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.reason);
    owner.calls.clear();
    g_calls.clear();
    main->ExitMeeting(c.reason);
    EXPECT_EQ(owner.calls, c.calls);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"video reset for leave"}));
  }
}

TEST_F(WindowTest, DelayedExitsRunOnceWithTheFirstReason) {
  MakeShown();
  main->EntryMeeting();
  owner.calls.clear();
  main->_DelayExitMeeting(2, 2000);
  main->_DelayExitMeeting(3, 2000);
  EXPECT_TRUE(log_.Has("had add exit meeting task, new reason is:3"));
  AdvanceMs(1900, 100);
  EXPECT_TRUE(owner.calls.empty());
  AdvanceMs(200, 100);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"OnUIExit(0)"}));
  AdvanceMs(3000);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"OnUIExit(0)"}));
}

TEST_F(WindowTest, EnteringResetsWhiteboardToolsAndMeetingEndShowsOnce) {
  MakeShown();
  auto ci = CommonInfo::GetInstance();
  ci->SetWhiteboardToolValue(0x123);
  ci->SetWbEraserWidth(17);
  EXPECT_EQ(main->PopupMeetingWidget(), 2);
  main->EntryMeeting();
  EXPECT_TRUE(main->IsInMeeting());
  EXPECT_EQ(ci->GetWhiteboardToolValue(), 0xFE0078FFu);
  EXPECT_EQ(ci->GetWbEraserWidth(), 17);
  EXPECT_EQ(main->PopupMeetingWidget(), 0);
  EXPECT_FALSE(main->MeetingEnd());
  EXPECT_TRUE(main->MeetingEnd());
  EXPECT_NE(::FindWindowW(nullptr, L"MeetingCountDown"), nullptr);
}

TEST_F(WindowTest, AMeetingEndDialogThatCannotBeMadeStillEndsTheMeeting) {
  MakeShown();
  main->EntryMeeting();
  MsgRecorder rec({132338});
  // Its layout is not found: the dialog's window is refused.
  const std::filesystem::path empty = std::filesystem::temp_directory_path() /
                                      ("qev-no-layouts-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  const DuiLib::CDuiString resources = DuiLib::CPaintManagerUI::GetResourcePath();
  DuiLib::CPaintManagerUI::SetResourcePath(empty.wstring().c_str());
  const bool shownBefore = main->MeetingEnd();
  DuiLib::CPaintManagerUI::SetResourcePath(resources.GetData());
  std::filesystem::remove_all(empty);
  EXPECT_FALSE(shownBefore);
  EXPECT_TRUE(log_.Has("meeting-end dialog has no window", qevlog::error));
  EXPECT_EQ(::FindWindowW(nullptr, L"MeetingCountDown"), nullptr);
  // The dialog's closing message, queued: the caller has marked the end under way first.
  EXPECT_EQ(rec.Count(132338), 0);
  AdvanceMs(100, 10);
  EXPECT_EQ(rec.Count(132338), 1);
  // Once only.
  EXPECT_TRUE(main->MeetingEnd());
  AdvanceMs(100, 10);
  EXPECT_EQ(rec.Count(132338), 1);
}

TEST_F(WindowTest, AClosedSidePanelNarrowsTheWindow) {
  MakeShown();
  HWND panel = main->GetParticipateList()->GetHWND();  // hidden, 100 wide
  ::SetWindowPos(main->GetHWND(), nullptr, 0, 0, 1300, 800, SWP_NOZORDER | SWP_NOMOVE);  // above the minimum
  int before = WindowRect(main->GetHWND()).right - WindowRect(main->GetHWND()).left;
  ::ShowWindow(panel, SW_SHOW);
  main->ShrinkForClosedPanel(panel);
  EXPECT_EQ(WindowRect(main->GetHWND()).right - WindowRect(main->GetHWND()).left, before);
  ::ShowWindow(panel, SW_HIDE);
  main->ShrinkForClosedPanel(panel);
  EXPECT_EQ(WindowRect(main->GetHWND()).right - WindowRect(main->GetHWND()).left, before - 100);
}

TEST_F(WindowTest, ASharerLeavingStopsTheShareFirst) {
  MakeShown();
  SetSelf(5);
  auto ci = CommonInfo::GetInstance();
  ci->SetShareUserId(5);
  ci->SetShareState(1);
  g_calls.clear();
  main->ExitMeeting(1);
  ASSERT_FALSE(g_calls.empty());
  EXPECT_EQ(g_calls.front(), "toolbar stop share");
  ci->SetShareUserId(0);
}

TEST_F(WindowTest, MinimiseShowsTheCompactWindowAndRestoreHidesIt) {
  MakeShown();
  MemberInfo me;
  me.Id = 1;
  me.Name = "Me";
  main->GetMemberListInfo()->AddOrUpdateUser(me);
  g_calls.clear();
  ::ShowWindow(main->GetHWND(), SW_MINIMIZE);
  Pump();
  ASSERT_NE(main->GetMinVideo(), nullptr);
  HWND min = main->GetMinVideo()->GetHWND();
  EXPECT_TRUE(::IsWindowVisible(min));
  EXPECT_EQ(std::vector<std::string>(g_calls.begin(), g_calls.begin() + 3),
            (std::vector<std::string>{"create minVideo other 'qevMinVideoFrame' 80000000 8c", "minVideo style 0",
                                      "minVideo top right"}));
  ::ShowWindow(main->GetHWND(), SW_RESTORE);
  Pump();
  EXPECT_FALSE(::IsWindowVisible(min));
  // Minimised again: the same compact window.
  ::ShowWindow(main->GetHWND(), SW_MINIMIZE);
  Pump();
  EXPECT_EQ(main->GetMinVideo()->GetHWND(), min);
  EXPECT_TRUE(::IsWindowVisible(min));
}

TEST_F(WindowTest, ShowingAndHidingTheWindowTakesItsFloatingListsAlong) {
  MakeShown();
  main->CreateSpeakerManList();
  main->CreateLaunchVoteList();
  main->CreatePublishVoteList();
  AdvanceMs(50, 10);  // the first showing's notice
  MsgRecorder rec({132183});
  ::ShowWindow(main->GetHWND(), SW_HIDE);
  for (HWND h : {main->GetVideoShader()->GetHWND(), main->GetSpeakerManList()->GetHWND(),
                 main->GetLaunchVoteList()->GetHWND(), main->GetPublishVoteList()->GetHWND()})
    EXPECT_FALSE(::IsWindowVisible(h));
  ::ShowWindow(main->GetHWND(), SW_SHOW);
  for (HWND h : {main->GetVideoShader()->GetHWND(), main->GetSpeakerManList()->GetHWND(),
                 main->GetLaunchVoteList()->GetHWND(), main->GetPublishVoteList()->GetHWND()})
    EXPECT_TRUE(::IsWindowVisible(h));
  AdvanceMs(50, 10);
  EXPECT_EQ(rec.Count(132183), 2);
}

TEST_F(WindowTest, PopupBringsTheRightWindowForward) {
  MakeShown();
  auto ci = CommonInfo::GetInstance();
  SetSelf(1);
  main->SetInMeeting(true);
  // Without a compact window: the main window.
  EXPECT_EQ(main->PopupMeetingWidget(), 0);
  EXPECT_EQ(::GetForegroundWindow(), main->GetHWND());
  // Minimised and not sharing: restored first.
  ::ShowWindow(main->GetHWND(), SW_MINIMIZE);
  Pump();
  EXPECT_EQ(main->PopupMeetingWidget(), 0);
  EXPECT_FALSE(::IsIconic(main->GetHWND()));
  // Sharing the screen: the share's video strip; sharing a whiteboard: the whiteboard window.
  ci->SetShareUserId(1);
  ci->SetShareState(1);
  main->CreateSharingLstVideo();
  ASSERT_NE(main->GetSharingLstVideo(), nullptr);
  EXPECT_EQ(main->PopupMeetingWidget(), 0);
  EXPECT_EQ(::GetForegroundWindow(), main->GetSharingLstVideo()->GetHWND());
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"WhiteboardStandIn";
  ::RegisterClassExW(&wc);
  HWND wb = ::CreateWindowExW(0, L"WhiteboardStandIn", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
  SetWhiteboardWindowGetter([wb] { return wb; });
  ci->SetWhiteboardShare(true);
  EXPECT_EQ(main->PopupMeetingWidget(), 0);
  EXPECT_EQ(::GetForegroundWindow(), wb);
  SetWhiteboardWindowGetter(nullptr);
  ::DestroyWindow(wb);
  ci->SetShareUserId(0);
  ci->SetShareState(4);
}

TEST_F(WindowTest, DeviceSleepKeepsOnePrompt) {
  MakeShown();
  auto ci = CommonInfo::GetInstance();
  main->DeviceSleep();
  auto* first = static_cast<qevMeetingMessageWidget*>(ci->GetDeviceSleepValue());
  ASSERT_NE(first, nullptr);
  HWND firstHwnd = first->GetHWND();
  wchar_t name[32] = {};
  ::GetWindowTextW(firstHwnd, name, 32);
  EXPECT_EQ(std::wstring(name), L"设备睡眠");
  main->DeviceSleep();
  EXPECT_FALSE(::IsWindow(firstHwnd));
  auto* second = static_cast<qevMeetingMessageWidget*>(ci->GetDeviceSleepValue());
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(::IsWindow(second->GetHWND()));
  DestroyAndDeleteWindow(second);
  ci->SetDeviceSleepValue(nullptr);
}

// The device-sleep prompt stays up after the meeting window that opened it goes (CommonInfo keeps
// it); its later placing and clicks must not reach the gone window (ASan sees any read of it).
TEST_F(WindowTest, DeviceSleepPromptOutlivesItsWindow) {
  auto ci = CommonInfo::GetInstance();
  MsgRecorder rec({132109, 132231});
  for (const wchar_t* button : {L"btn_aware_careful_info_leak_limit", L"btn_aware_record_transcript_minute_launched"}) {
    SCOPED_TRACE(std::string(button, button + std::wcslen(button)));
    rec.got.clear();
    MakeShown();
    main->DeviceSleep();
    auto* prompt = static_cast<qevMeetingMessageWidget*>(ci->GetDeviceSleepValue());
    ASSERT_NE(prompt, nullptr);
    DestroyAndDeleteWindow(main);
    main = nullptr;
    Pump();
    ASSERT_TRUE(::IsWindow(prompt->GetHWND()));
    auto* part = prompt->m_pm.FindControl(L"endmeeting_sleep_layout");
    ASSERT_NE(part, nullptr);
    EXPECT_TRUE(part->IsVisible());
    prompt->Reposition();
    EXPECT_TRUE(::IsWindow(prompt->GetHWND()));
    prompt->m_pm.SendNotify(prompt->m_pm.FindControl(button), L"click");
    AdvanceMs(20, 10);
    EXPECT_FALSE(::IsWindow(prompt->GetHWND()));
    ASSERT_EQ(rec.got.size(), 1u);
    EXPECT_EQ(rec.got[0].payload, nullptr);  // no window left to name
  }
}

TEST_F(WindowTest, ADestroyedWindowRunsNoWorkerTaskAfterwards) {
  // The entry audio check runs on the worker; the window goes at once (ASan would see a task
  // touching the freed window or its toasts).
  for (int i = 0; i < 5; ++i) {
    MakeShown();
    main->EntryMeeting();
    DestroyAndDeleteWindow(main);
    main = nullptr;
  }
  Pump();
  SUCCEED();
}

}  // namespace
