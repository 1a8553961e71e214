// The main meeting window's structure and lifecycle: size from the settings and the primary
// monitor, its UI-message registrations, its children made through the registered creators,
// keep-awake, and destruction in order without touching what it does not own.
#include "qevtestbed/main_testbed.h"

using namespace maintest;

namespace {

struct SizeCase {
  const char* name;
  std::string ini;
  UINT dpi;
  int monitorWidth;
  int width, height;  // outer size expected
  int minWidth, minHeight;
  bool clamped;
};

TEST_F(MainWidgetTest, DefaultAndMinimumSizeFollowSettingsScaleAndPrimaryMonitor) {
  const SizeCase cases[] = {
      {"defaults", "", 96, 1920, 968, 648, 968, 648, false},
      {"too small", "[ui]\nMainDefaultWidth=100\n", 96, 1920, 608, 648, 968, 648, false},
      {"too small at 1.5", "[ui]\nMainDefaultWidth=100\n", 144, 1920, 908, 968, 1448, 968, false},
      {"too large: monitor", "[ui]\nMainDefaultWidth=20000\n", 96, 1920, 1928, 648, 968, 648, true},
      {"narrow monitor", "", 96, 800, 808, 648, 968, 648, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    UiConfigText(c.ini);
    auto m = desktop::defaultMonitors();
    m[0].rcMonitor.right = c.monitorWidth;
    m[0].rcWork.right = c.monitorWidth;
    m[0].dpi = c.dpi;
    desktop::setMonitors(m);
    DuiLib::CDPI::SetDefaultScale(0);
    qev::frame::ResetDpiScale();
    Pump();
    Make();
    EXPECT_EQ(main->GetDefaultWidth(), c.width);
    EXPECT_EQ(main->GetDefaultHeight(), c.height);
    RECT rc = WindowRect(main->GetHWND());
    EXPECT_EQ(rc.right - rc.left, std::max(c.width, c.minWidth));  // never below the minimum track size
    if (c.width > c.monitorWidth && c.width >= c.minWidth) { EXPECT_EQ(rc.left, -4); }  // the size box outside
    EXPECT_EQ(main->m_pm.GetMinInfo().cx, c.minWidth);
    EXPECT_EQ(main->m_pm.GetMinInfo().cy, c.minHeight);
    EXPECT_EQ(main->IsRestoreRectClamped(), c.clamped);
    if (c.clamped) { EXPECT_EQ(main->GetRestoreRect().left, 0); }
    DestroyAndDeleteWindow(main);
    main = nullptr;
  }
}

TEST_F(MainWidgetTest, AnswersItsQuestionsAndHearsEveryRegisteredMessage) {
  Make();
  ASSERT_EQ(qevMeetingMainWidget::UIMessageIds().size(), 58u);
  IQevMainWindow* asked = qev::frame::AskMainWindow();
  EXPECT_EQ(asked, static_cast<IQevMainWindow*>(main));
  for (int id : qevMeetingMainWidget::UIMessageIds()) {
    if (id == 132097 || id == 132213) continue;
    EXPECT_EQ(qevUIMsgCenter::GetInstance().SendMsg(id, nullptr, 0, true, 0), 1) << id;
  }
  main->GetMemberListInfo()->AddOrUpdateUser(MemberInfo{7, "seven"});
  EXPECT_NE(qev::frame::AskMember(7), nullptr);
  EXPECT_EQ(main->GetUserName(7), "seven");
  EXPECT_EQ(main->FormatUserIdAndName(7), " id = 7 name = seven");
  EXPECT_EQ(main->FormatUserIdAndName(8), "id = 8");
}

TEST_F(MainWidgetTest, ChildrenAreCreatedInOrderWithTheirParentsAndDestroyedInOrder) {
  RegisterDoubles();
  JoinMeetingInfo info = CommonInfo::GetInstance()->GetMeetingInfo();
  info.meetingName = "Weekly";
  CommonInfo::GetInstance()->SetMeetingInfo(info);
  Make();
  // Styles: WS_CHILD 40000000, WS_POPUP 80000000, WS_VISIBLE 10000000, clip 6000000; extended:
  // WS_EX_NOPARENTNOTIFY 4, WS_EX_TOOLWINDOW 80, WS_EX_TOPMOST 8.
  EXPECT_EQ(g_calls, (std::vector<std::string>{
                         "create menu main 'TooqevMenuUIToolbarlBar' 40000000 4",
                         "create video main 'qevVideoViewFrame' 40000000 4",
                         "create shader main 'video shader widget' 90000000 80",
                         "video takes shader",
                         "create toolbar video 'qevMeetingUIToolbar' 80000000 84", "toolbar more menu",
                         "create speakerTips video 'speaker tips' 80000000 88",
                         "create panel video 'T20051' 80000000 80",
                         "create panel2 flags 01 video 'T20051' 86000000 80",
                         "panel chat page",
                         "create document video 'T20051' 80000000 80"}));
  ASSERT_NE(main->GetTitleBar(), nullptr);
  HWND title = main->GetTitleBar()->GetHWND();
  EXPECT_EQ(::GetParent(title), main->GetHWND());
  wchar_t name[64] = {};
  ::GetWindowTextW(title, name, 64);
  EXPECT_EQ(std::wstring(name), L"qevTitleUIToolbar");
  EXPECT_EQ(Text(main->GetTitleBar()->PaintManager(), L"meeting_info"), L"Weekly");
  EXPECT_EQ(::GetParent(main->GetVideoViewHwnd()), main->GetHWND());

  auto model = main->GetMemberListInfo();
  model->AddOrUpdateUser(MemberInfo{7, "seven"});
  FakeWhiteboardWindow whiteboard;  // a receiver that outlives the meeting
  main->ShowEndMeetingWidget(true);
  HWND dialog = main->GetEndMeetingWidget()->GetHWND();
  g_calls.clear();
  HWND hwnd = main->GetHWND();
  DestroyAndDeleteWindow(main);
  main = nullptr;
  EXPECT_EQ(g_calls, (std::vector<std::string>{"video drops shader", "delete shader", "delete video",
                                               "delete panel", "delete panel2", "delete toolbar", "delete menu",
                                               "delete speakerTips", "delete document"}));
  EXPECT_EQ(model->GetUserCount(), 0);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_FALSE(::IsWindow(title));
  EXPECT_FALSE(::IsWindow(dialog));
  HWND wb = nullptr;
  qevUIMsgCenter::GetInstance().SendMsg(132269, &wb, 0, true, 0);
  EXPECT_EQ(wb, whiteboard.hwnd);
  EXPECT_EQ(qev::frame::AskMainWindow(), nullptr);
}

TEST_F(MainWidgetTest, ChildWithoutItsWindowIsLeftOut) {
  // A menu bar whose native window cannot be made (its creation answers null).
  class Broken : public MenuDouble {
   public:
    using MenuDouble::MenuDouble;
    HWND CreateNative(HWND, const wchar_t*, DWORD, DWORD) override { return nullptr; }
  };
  Register<Broken>(ChildKind::kMenuBar);
  Make();
  EXPECT_EQ(main->GetMenuBar(), nullptr);
  EXPECT_TRUE(log_.Has("has no window", qevlog::error));
  EXPECT_EQ(g_calls.back(), "delete menu");
}

TEST_F(MainWidgetTest, KeepAwakeAndTheScreenSaver) {
  for (bool saverOn : {true, false}) {
    SCOPED_TRACE(saverOn);
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, saverOn, nullptr, 0);
    Make();
    BOOL active = TRUE;
    SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    EXPECT_FALSE(active);
    EXPECT_EQ(desktop::executionState(), ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
    DestroyAndDeleteWindow(main);
    main = nullptr;
    SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    EXPECT_EQ(bool(active), saverOn);
    EXPECT_EQ(desktop::executionState(), ES_CONTINUOUS);
  }
}

TEST_F(MainWidgetTest, GettersAtScaleOneAndAHalf) {
  SetDpi(144);
  RegisterDoubles();
  Make();
  RECT client{}, video = main->GetVideoRegionRect(true);
  main->GetClientRect(client, true);
  EXPECT_EQ(video.top - client.top, 96);
  EXPECT_EQ(main->GetDeviceName("x", 3), "");
  EXPECT_EQ(main->GetShareToolbarHwnd(), nullptr);
  RECT vr = main->GetVideoViewRect();
  EXPECT_EQ(vr.left, 1);
  // An open docked panel takes its width from the client region.
  auto* panel = static_cast<PanelDouble*>(main->GetParticipateList());
  panel->open = true;
  RECT narrowed{};
  main->GetClientRect(narrowed, true);
  EXPECT_EQ(client.right - narrowed.right, 100);
  main->UpdateMinTrackWidth(false, 300);
  EXPECT_EQ(main->m_pm.GetMinInfo().cx, 8 + 300 + 1440);
  main->UpdateMinTrackWidth(true, 300);
  EXPECT_EQ(main->m_pm.GetMinInfo().cx, 8 + 1440);
  g_calls.clear();
  main->RefreshParticipateLists();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"panel refresh", "panel2 refresh"}));
}

TEST_F(MainWidgetTest, AudioLevelsNeedEveryChildAndPendingTasksRunOnce) {
  Make();
  SetSelf(5);
  qevAudioLevelRecord levels[] = {{4, 10, 0}, {5, 70, 0}};
  MsgRecorder rec({132263});
  main->UpdateUserAudioLevels(levels, 2);
  EXPECT_EQ(rec.Count(132263), 0);  // no children: nothing happens
  int runs = 0;
  main->AddPendingUserTask(9, [&] { ++runs; });
  main->RunPendingUserTasks(9);
  main->RunPendingUserTasks(9);
  EXPECT_EQ(runs, 1);
}

TEST_F(MainWidgetTest, AudioLevelsReachToolbarFramesAndListeners) {
  RegisterDoubles();
  Make();
  SetSelf(5);
  qevAudioLevelRecord levels[] = {{4, 10, 0}, {5, 70, 0}};
  MsgRecorder rec({132263});
  g_calls.clear();
  main->UpdateUserAudioLevels(levels, 2);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"toolbar mic level 70"}));
  ASSERT_EQ(rec.Count(132263), 1);
  EXPECT_EQ(rec.got[0].value, 2);
}

}  // namespace

namespace {

TEST_F(MainWidgetTest, TheKitTakesItsTextsFromTheLanguageFile) {
  std::filesystem::create_directories(dir_ / "skin/lang/kit");
  std::ofstream(dir_ / "skin/lang/kit/zh-CN.lng") << "[lang]\nbtn_leave.text=离开会议\n";
  CLangParser::GetInstance().SetRoot(dir_.string());
  Make();
  EXPECT_EQ(std::wstring(DuiLib::CTextTableUI::Global().GetText(L"btn_leave.text").GetData()), L"离开会议");
  EXPECT_EQ(std::wstring(DuiLib::CTextTableUI::Global().GetText(L"unknown.text").GetData()), L"");
  CLangParser::GetInstance().SetRoot("");
}

TEST_F(MainWidgetTest, PanelsDockAndFloatTheirOpenPage) {
  RegisterDoubles();
  Make();
  auto* docked = static_cast<PanelDouble*>(main->GetParticipateList());
  auto* floating = static_cast<PanelDouble*>(main->GetSecondParticipateList());
  HWND video = main->GetVideoViewHwnd();
  // The docked panel's member page floats: the docked one shows chat, the floating one opens.
  docked->open = true;
  docked->page = 0;
  g_calls.clear();
  main->DockOrFloatPanel(docked, true);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"panel chat page", "panel2 switch page 0", "panel2 float 10"}));
  EXPECT_EQ(main->GetVideoViewHwnd(), floating->GetHWND());
  EXPECT_TRUE(::IsWindowVisible(floating->GetHWND()));
  // Docking the floating chat page back.
  floating->page = 1;
  g_calls.clear();
  main->DockOrFloatPanel(floating, false);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"panel2 member page", "panel switch page 1", "panel float 01"}));
  EXPECT_EQ(main->GetVideoViewHwnd(), video);
  // The docked panel docks: restored first when maximised.
  ::ShowWindow(main->GetHWND(), SW_SHOWMAXIMIZED);
  g_calls.clear();
  main->DockOrFloatPanel(docked, false);
  EXPECT_FALSE(::IsZoomed(main->GetHWND()));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"toolbar show", "panel float 01"}));  // the restore shows the toolbar
  // Any other panel: nothing.
  g_calls.clear();
  main->DockOrFloatPanel(nullptr, false);
  EXPECT_TRUE(g_calls.empty());
}

}  // namespace
