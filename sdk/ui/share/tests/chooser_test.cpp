// The share-source chooser that the main meeting window opens, on the in-memory desktop: its tiles,
// filters and selection, the thumbnail refresh schedule and release, closing (in a stand-alone
// share, leaving the meeting), the warning strip, the quality pop-up and the toast.
#include "share_testbed.h"

namespace sharetest {
namespace {

class ChooserTest : public ShareTest {
 protected:
  void SetUp() override {
    ShareTest::SetUp();
    if (HasFatalFailure()) return;
    Join();
  }
  // Two monitors; the engine reports the first twice under one name and the second under another.
  void TwoScreens() {
    auto ms = desktop::defaultMonitors();
    desktop::Monitor second;
    second.rcMonitor = {1920, 0, 3840, 1080};
    second.rcWork = {1920, 0, 3840, 1040};
    ms.push_back(second);
    desktop::setMonitors(ms);
  }
};

TEST_F(ChooserTest, ListsOneTilePerDisplayNameTheWhiteboardAndOnlyShareableWindows) {
  TwoScreens();
  const intptr_t m1 = Monitor(10, 10), m2 = Monitor(2000, 10);
  HWND shown = Program(L"Editor", 4101, "editor.exe");
  HWND blank = Program(L"Blank", 4102, "blank.exe", {0, 0, 5, 5}, WS_POPUP | WS_VISIBLE);
  // Maximised, with nothing to restore to.
  HWND empty = Program(L"Empty", 4103, "empty.exe");
  ::ShowWindow(empty, SW_MAXIMIZE);
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  wp.showCmd = SW_SHOWMAXIMIZED;
  wp.rcNormalPosition = {300, 300, 300, 300};
  ::SetWindowPlacement(empty, &wp);
  HWND own = main_->GetHWND();  // the meeting window: this process's own
  Report({{m1, "\\\\.\\DISPLAY1"}, {m2, "\\\\.\\DISPLAY1"}, {m2, "\\\\.\\DISPLAY2"}}, {shown, blank, empty, own});
  ASSERT_NE(OpenChooser(), nullptr);

  auto desk = Tiles(L"share_desklist");
  ASSERT_EQ(desk.size(), 3u);
  EXPECT_EQ(Label(desk[0]), L"桌面1");
  EXPECT_EQ(UserData(desk[0]), std::to_wstring(m1));  // the first of one name stays
  EXPECT_EQ(Label(desk[1]), L"桌面2");
  EXPECT_EQ(UserData(desk[1]), std::to_wstring(m2));
  EXPECT_EQ(Label(desk[2]), L"T449");
  EXPECT_EQ(desk[2]->GetTag(), 1u);
  EXPECT_EQ(chooser_->SelectedItem(), desk[0]);
  EXPECT_EQ(chooser_->CurrentSource().kind, 0);
  EXPECT_EQ(chooser_->CurrentSource().handle, m1);

  auto apps = Tiles(L"share_applist");
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(Label(apps[0]), L"Editor");
  EXPECT_EQ(UserData(apps[0]), std::to_wstring(reinterpret_cast<intptr_t>(shown)));
  EXPECT_TRUE(log_.Has("restore wnd size is 0:" + std::to_string(reinterpret_cast<intptr_t>(empty)) + ",Empty",
                      qevlog::warning));
  EXPECT_TRUE(Shown(L"apps_right_space"));  // one tile, four columns
  EXPECT_TRUE(Shown(L"selectapp_title2"));
  ASSERT_EQ(sysinfo_test::thumbnails().size(), 1u);
  EXPECT_EQ(sysinfo_test::thumbnails()[0].source, shown);
}

TEST_F(ChooserTest, WindowCountsDecideTheRightSpaceAndTheWindowHeading) {
  struct Case {
    int windows;
    bool rightSpace, heading;
  } cases[] = {{0, true, false}, {4, true, true}, {5, false, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.windows);
    std::vector<HWND> ws;
    for (int i = 0; i < c.windows; ++i) ws.push_back(Program(L"W" + std::to_wstring(i), 4200 + i, "w.exe"));
    Report({}, ws);
    ASSERT_NE(OpenChooser(), nullptr);
    EXPECT_EQ(int(Tiles(L"share_applist").size()), c.windows);
    EXPECT_EQ(Shown(L"apps_right_space"), c.rightSpace);
    EXPECT_EQ(Shown(L"selectapp_title2"), c.heading);
    CloseChooser();
  }
}

TEST_F(ChooserTest, ATileChoosesItsSourceByTag) {
  HWND a = Program(L"A", 4301, "a.exe"), b = Program(L"B", 4302, "b.exe");
  const intptr_t m1 = Monitor(10, 10);
  Report({{m1, "D1"}}, {a, b});
  ASSERT_NE(OpenChooser(), nullptr);
  auto desk = Tiles(L"share_desklist");
  auto apps = Tiles(L"share_applist");
  ASSERT_EQ(desk.size(), 2u);
  ASSERT_EQ(apps.size(), 2u);
  struct Case {
    DuiLib::CListContainerElementUI* tile;
    int kind;
    intptr_t id;
  } cases[] = {{apps[1], 2, reinterpret_cast<intptr_t>(b)},
               {desk[1], 3, reinterpret_cast<intptr_t>(b)},  // the whiteboard keeps the id
               {desk[0], 0, m1},
               {apps[0], 2, reinterpret_cast<intptr_t>(a)}};
  DuiLib::CListContainerElementUI* previous = desk[0];
  for (auto& c : cases) {
    Click(c.tile);
    EXPECT_EQ(chooser_->SelectedItem(), c.tile);
    EXPECT_EQ(chooser_->CurrentSource().kind, c.kind);
    EXPECT_EQ(chooser_->CurrentSource().handle, c.id);
    EXPECT_EQ(c.tile->GetBkColor(), 0xFF0784FFu);
    if (previous != c.tile) {
      EXPECT_EQ(previous->GetBkColor(), 0xFFFFFFFFu);
    }
    previous = c.tile;
  }
}

TEST_F(ChooserTest, WithoutScreensTheFirstWindowIsTheChosenSource) {
  HWND a = Program(L"A", 4401, "a.exe"), b = Program(L"B", 4402, "b.exe");
  Report({}, {a, b});
  ASSERT_NE(OpenChooser(), nullptr);
  auto apps = Tiles(L"share_applist");
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(chooser_->SelectedItem(), apps[0]);
  EXPECT_EQ(apps[0]->GetBkColor(), 0xFFFFFFFFu);  // not marked
  EXPECT_EQ(chooser_->CurrentSource().kind, 2);
  EXPECT_EQ(chooser_->CurrentSource().handle, std::min(reinterpret_cast<intptr_t>(a), reinterpret_cast<intptr_t>(b)));

  CloseChooser();
  Report({}, {});
  ASSERT_NE(OpenChooser(), nullptr);
  EXPECT_EQ(chooser_->SelectedItem(), nullptr);
}

TEST_F(ChooserTest, ThumbnailsRefreshFourTimesQuicklyThenEverySecondButNotWhileAButtonIsDown) {
  HWND a = Program(L"A", 4501, "a.exe");
  Bitmap32 red{600, 400, std::vector<uint32_t>(600 * 400, 0xFFFF0000)};
  sysinfo_test::SetWindowPixels(a, red);
  Report({}, {a});
  ASSERT_NE(OpenChooser(), nullptr);
  EXPECT_EQ(chooser_->RefreshCount(), 0);
  struct Step {
    uint64_t ms;
    int count;
  } steps[] = {{90, 0}, {100, 1}, {200, 2}, {300, 3}, {400, 4}, {1300, 4}, {1400, 5}, {2400, 6}};
  uint64_t now = 10;  // the timer started at 0; opening the chooser took 10 ms
  for (auto& s : steps) {
    AdvanceMs(s.ms - now, 10);
    now = s.ms;
    EXPECT_EQ(chooser_->RefreshCount(), s.count) << s.ms;
  }
  const DuiLib::TImageInfo* image = chooser_->GetPaintManager().GetImage(L"application_1.bmp");
  ASSERT_NE(image, nullptr);

  RECT r{};
  ::GetWindowRect(chooser_->GetHWND(), &r);
  desktop::injectMouseButton(desktop::MouseButton::Left, true, POINT{r.left + 5, r.bottom - 5});
  AdvanceMs(3000, 100);
  EXPECT_EQ(chooser_->RefreshCount(), 6);
  desktop::injectMouseButton(desktop::MouseButton::Left, false, POINT{r.left + 5, r.bottom - 5});
  AdvanceMs(1000, 100);
  EXPECT_EQ(chooser_->RefreshCount(), 7);
}

TEST_F(ChooserTest, CloseReleasesThumbnailsAndHostsAndTheSystemCloseIsIgnored) {
  HWND a = Program(L"A", 4601, "a.exe"), b = Program(L"B", 4602, "b.exe");
  Report({}, {a, b});
  ASSERT_NE(OpenChooser(), nullptr);
  std::vector<HWND> hosts;
  for (auto& [h, t] : chooser_->ThumbnailHosts()) hosts.push_back(h);
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(chooser_->ThumbnailIds().size(), 2u);

  ::SendMessageW(chooser_->GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
  Pump();
  EXPECT_TRUE(::IsWindowVisible(chooser_->GetHWND()));
  EXPECT_EQ(sysinfo_test::thumbnails().size(), 2u);

  MsgRecorder rec({132248});
  Click(L"btn_closeButton");
  EXPECT_FALSE(::IsWindow(chooser_->GetHWND()));
  EXPECT_EQ(rec.Count(132248), 0);  // not stand-alone
  EXPECT_TRUE(chooser_->ThumbnailHosts().empty());
  EXPECT_TRUE(chooser_->ThumbnailIds().empty());
  EXPECT_TRUE(sysinfo_test::thumbnails().empty());
  for (HWND h : hosts) EXPECT_FALSE(::IsWindow(h));
}

// A stand-alone share: the meeting was joined with a screen code, and the main window opened the
// chooser by itself. Closing it while the local user shares keeps the meeting; closing it otherwise
// leaves the meeting.
class StandaloneChooserTest : public ShareTest {
 protected:
  void SetUp() override {
    ShareTest::SetUp();
    if (HasFatalFailure()) return;
    Join(true);
  }
};

TEST_F(StandaloneChooserTest, CloseLeavesTheMeetingUnlessSharing) {
  auto ci = CommonInfo::GetInstance();
  ASSERT_NE(TakeChooser(), nullptr);  // opened at the join
  EXPECT_TRUE(::IsWindowVisible(chooser_->GetHWND()));
  EXPECT_FALSE(::IsWindowVisible(main_->GetHWND()));
  EXPECT_TRUE(ci->HasScreenCode());

  // Sharing: the chooser closes, the meeting stays.
  ci->SetShareUserId(kSelf);
  ci->SetShareState(0);
  {
    MsgRecorder rec({132248});
    Click(L"btn_closeButton");
    EXPECT_EQ(rec.Count(132248), 0);
    EXPECT_FALSE(ChooserOpen());
    EXPECT_FALSE(ci->HasScreenCode());
    AdvanceMs(100, 10);
    EXPECT_FALSE(sink_.left);
    EXPECT_EQ(api_->GetStatus(), 2);  // in the meeting
  }

  // Not sharing: the main window opens another stand-alone chooser; its close leaves the meeting.
  ci->SetShareUserId(0);
  ci->SetShareState(4);
  ci->SetHasScreenCode(true);
  ASSERT_NE(OpenChooser(), nullptr);
  MsgRecorder rec({132248});
  Click(L"btn_closeButton");
  EXPECT_EQ(rec.Count(132248), 1);
  EXPECT_FALSE(ci->HasScreenCode());
  EXPECT_TRUE(LeftTheRoom()) << ::testing::PrintToString(sink_.got);
  EXPECT_EQ(api_->MainWidget(), nullptr);  // the meeting's windows are gone
  chooser_ = nullptr;
  main_ = nullptr;
}

TEST_F(ChooserTest, TheClosedWarningStripStaysClosedInLaterChoosers) {
  ASSERT_NE(OpenChooser(), nullptr);
  EXPECT_TRUE(Shown(L"share_warning_container"));
  EXPECT_EQ(Text(L"lbl_share_warning"), L"T336");
  Click(L"btn_close_warning");
  EXPECT_FALSE(Shown(L"share_warning_container"));
  EXPECT_EQ(AntiFraudConfig::GetInstance().GetInt("NotShowShareSelectWarning", 0), 1);
  ASSERT_NE(OpenChooser(), nullptr);
  EXPECT_FALSE(Shown(L"share_warning_container"));
}

TEST_F(ChooserTest, QualityPopUpChoiceOutlivesTheChooserAndAClickOutsideHidesIt) {
  ASSERT_NE(OpenChooser(), nullptr);
  EXPECT_EQ(Text(L"btn_definition"), L"T330");
  Click(L"btn_definition");
  auto* opt = chooser_->OptWnd();
  ASSERT_NE(opt, nullptr);
  EXPECT_TRUE(::IsWindowVisible(opt->GetHWND()));
  auto* def = static_cast<DuiLib::CButtonUI*>(C(L"btn_definition"));
  EXPECT_NE(std::wstring(def->GetNormalImage()).find(L"quality_arrow_down.png"), std::wstring::npos);
  // Above the button, centred on it.
  RECT pr{}, cr{};
  ::GetWindowRect(opt->GetHWND(), &pr);
  POINT bc = Centre(chooser_->GetHWND(), def);
  EXPECT_LE(std::abs((pr.left + pr.right) / 2 - bc.x), 1);
  EXPECT_LT(pr.bottom, bc.y);

  // A click on the pop-up's own background keeps it.
  opt->GetPaintManager().UpdateLayout();
  auto* hd = opt->GetPaintManager().FindControl(L"btn_keephd");
  ASSERT_NE(hd, nullptr);
  EXPECT_TRUE(static_cast<DuiLib::CListContainerElementUI*>(hd)->IsSelected());
  desktop::injectClick(desktop::MouseButton::Left, POINT{pr.left + 1, pr.top + 1});
  Pump();
  EXPECT_TRUE(::IsWindowVisible(opt->GetHWND()));

  // Keep fluency.
  Click(opt->GetPaintManager().FindControl(L"btn_keepfluency"), opt->GetHWND());
  AdvanceMs(20, 10);
  EXPECT_FALSE(::IsWindowVisible(opt->GetHWND()));
  EXPECT_EQ(Text(L"btn_definition"), L"T331");
  EXPECT_FALSE(qevShareSelectWidget::s_bKeepHD);

  ASSERT_NE(OpenChooser(), nullptr);
  EXPECT_EQ(Text(L"btn_definition"), L"T331");
  Click(L"btn_definition");
  opt = chooser_->OptWnd();
  EXPECT_TRUE(static_cast<DuiLib::CListContainerElementUI*>(opt->GetPaintManager().FindControl(L"btn_keepfluency"))
                  ->IsSelected());
  // A click elsewhere in the chooser takes the focus: the pop-up hides and the arrow comes back.
  ::GetWindowRect(chooser_->GetHWND(), &cr);
  desktop::injectClick(desktop::MouseButton::Left, POINT{cr.left + 20, cr.bottom - 60});
  Pump();
  AdvanceMs(20, 10);
  EXPECT_FALSE(::IsWindowVisible(opt->GetHWND()));
  def = static_cast<DuiLib::CButtonUI*>(C(L"btn_definition"));
  EXPECT_NE(std::wstring(def->GetNormalImage()).find(L"quality_arrow_up.png"), std::wstring::npos);
}

TEST_F(ChooserTest, TheToastShowsOnlyWhileTheChooserIsVisibleAndForItsTime) {
  ASSERT_NE(OpenChooser(), nullptr);
  chooser_->ShowToast(std::string("已复制"), 3000);
  EXPECT_TRUE(Shown(L"toast"));
  EXPECT_EQ(Text(L"toast"), L"已复制");
  AdvanceMs(2900, 100);
  EXPECT_TRUE(Shown(L"toast"));
  AdvanceMs(200, 100);
  EXPECT_FALSE(Shown(L"toast"));
  ::ShowWindow(chooser_->GetHWND(), SW_HIDE);
  chooser_->ShowToast(std::string("x"), 3000);
  EXPECT_FALSE(Shown(L"toast"));
}


TEST_F(ChooserTest, TheSoundTooltipShowsOverItsLabelAndHidesWhenTheCursorLeaves) {
  ASSERT_NE(OpenChooser(), nullptr);
  chooser_->GetPaintManager().UpdateLayout();
  auto* label = C(L"label_audio_tips");
  ASSERT_NE(label, nullptr);
  const POINT over = Centre(chooser_->GetHWND(), label);
  desktop::injectMouseMove(POINT{over.x - 40, over.y});
  Pump();
  desktop::injectMouseMove(over);
  Pump();
  auto* tip = chooser_->AudioTooltip();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->Current().text, L"T20151");
  EXPECT_TRUE(::IsWindowVisible(tip->GetHWND()));
  RECT t{};
  ::GetWindowRect(tip->GetHWND(), &t);
  RECT l = label->GetPos();
  POINT top{l.left, l.top};
  ::ClientToScreen(chooser_->GetHWND(), &top);
  EXPECT_EQ(t.bottom, top.y);  // its bottom on the label's top
  AdvanceMs(200, 50);
  EXPECT_TRUE(::IsWindowVisible(tip->GetHWND()));  // the cursor stays over the label
  desktop::injectMouseMove(POINT{over.x - 200, over.y});
  Pump();
  AdvanceMs(100, 50);
  EXPECT_FALSE(::IsWindowVisible(tip->GetHWND()));
}

}  // namespace
}  // namespace sharetest
