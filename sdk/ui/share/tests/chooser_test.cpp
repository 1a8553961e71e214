// The share-source chooser that the main meeting window opens, on the in-memory desktop: its tiles,
// filters and selection, the thumbnail refresh schedule and release, closing (in a stand-alone
// share, leaving the meeting), the warning strip, the quality pop-up and the toast.
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "share_testbed.h"
#include "win32/x11.h"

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
  HWND shown = Program(L"Editor", ProgramPid(4101), "editor.exe");
  HWND blank = Program(L"Blank", ProgramPid(4102), "blank.exe", {0, 0, 5, 5}, WS_POPUP | WS_VISIBLE);
  // Maximised, with nothing to restore to.
  HWND empty = Program(L"Empty", ProgramPid(4103), "empty.exe");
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
    for (int i = 0; i < c.windows; ++i) ws.push_back(Program(L"W" + std::to_wstring(i), ProgramPid(4200 + i), "w.exe"));
    Report({}, ws);
    ASSERT_NE(OpenChooser(), nullptr);
    EXPECT_EQ(int(Tiles(L"share_applist").size()), c.windows);
    EXPECT_EQ(Shown(L"apps_right_space"), c.rightSpace);
    EXPECT_EQ(Shown(L"selectapp_title2"), c.heading);
    CloseChooser();
  }
}

TEST_F(ChooserTest, ATileChoosesItsSourceByTag) {
  HWND a = Program(L"A", ProgramPid(4301), "a.exe"), b = Program(L"B", ProgramPid(4302), "b.exe");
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
  HWND a = Program(L"A", ProgramPid(4401), "a.exe"), b = Program(L"B", ProgramPid(4402), "b.exe");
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
  HWND a = Program(L"A", ProgramPid(4501), "a.exe");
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
  // The window's picture, as its thumbnail shows it in the host.
  EXPECT_EQ(image->pixels[size_t(image->nY / 2) * image->nX + image->nX / 2], 0xFFFF0000u);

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
  HWND a = Program(L"A", ProgramPid(4601), "a.exe"), b = Program(L"B", ProgramPid(4602), "b.exe");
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

// However the chooser ends, its host windows, their classes and its thumbnail registrations go. (A
// started share closes it as its close button does.)
TEST_F(ChooserTest, EveryWayTheChooserEndsReleasesItsHostsAndThumbnails) {
  HWND a = Program(L"A", ProgramPid(4611), "a.exe"), b = Program(L"B", ProgramPid(4612), "b.exe");
  struct Case {
    const char* name;
    std::function<void(ShareTest&)> end;
  } cases[] = {
      {"closed", [](ShareTest& t) { t.Click(L"btn_closeButton"); }},
      {"destroyed while open", [](ShareTest& t) { t.api_->MainWidget()->DestroyShareSelectWidget(); }},
      {"made again", [](ShareTest& t) { t.api_->MainWidget()->RecreateShareSelectWidget(); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Report({}, {a, b});
    ASSERT_NE(OpenChooser(), nullptr);
    std::vector<std::pair<HWND, std::wstring>> hosts;
    for (auto& [h, t] : chooser_->ThumbnailHosts()) {
      wchar_t cls[256] = {};
      ::GetClassNameW(h, cls, 256);
      hosts.push_back({h, cls});
    }
    ASSERT_EQ(hosts.size(), 2u);
    ASSERT_EQ(sysinfo_test::thumbnails().size(), 2u);
    c.end(*this);
    Pump();
    // A chooser made again lists the windows anew: only its own hosts remain.
    auto* again = TakeChooser();
    const size_t kept = again ? again->ThumbnailHosts().size() : 0;
    EXPECT_EQ(sysinfo_test::thumbnails().size(), kept);
    for (auto& [h, cls] : hosts) {
      EXPECT_FALSE(::IsWindow(h));
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      // (the new chooser's hosts take the same names)
      if (!kept) {
        EXPECT_FALSE(::GetClassInfoExW(::GetModuleHandleW(nullptr), cls.c_str(), &wc)) << Utf8(cls);
      }
    }
    CloseChooser();
    EXPECT_TRUE(sysinfo_test::thumbnails().empty());
  }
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
  POINT bc = qevtestbed::ScreenCentre(def, chooser_->GetHWND());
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
  const POINT over = qevtestbed::ScreenCentre(label, chooser_->GetHWND());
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

namespace sharetest {
namespace {

// The chooser on an X display with windows of another process: its thumbnails are the windows'
// pixels. Writes pictures of the chooser (its tiles with their thumbnails composited) and of its
// quality pop-up, with their control trees, beside the other windows' previews.
struct Fixture {
  const char* name;
  const wchar_t* title;
  int x, y, w, h;
  uint32_t rgb;
};
constexpr Fixture kFixtures[] = {
    {"red", L"Red Fixture", 40, 60, 480, 320, 0xE02020},
    {"green", L"Green Fixture", 600, 80, 400, 300, 0x20C040},
    {"blue", L"Blue Fixture", 200, 520, 520, 360, 0x3040E0},
};

bool Near(uint32_t a, uint32_t b, int tolerance = 24) {
  for (int s : {0, 8, 16})
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
  return true;
}

// The window's painted picture: the kit's raster of its controls, with the images its controls
// draw (the paint manager's table, the skin's files) scaled into their places over it.
std::vector<uint32_t> Composite(DuiLib::CPaintManagerUI& pm, HWND hwnd, int& width, int& height) {
  RECT rc{};
  ::GetClientRect(hwnd, &rc);
  width = std::max<int>(1, rc.right - rc.left);
  height = std::max<int>(1, rc.bottom - rc.top);
  pm.UpdateLayout();
  DuiLib::CRecordingCanvas canvas;
  pm.Paint(canvas);
  std::vector<uint32_t> pixels(size_t(width) * height, 0xFFFFFFFF);
  canvas.Rasterize(pixels, width, height, POINT{0, 0}, RECT{0, 0, width, height});
  for (const auto& op : canvas.OpsOf(DuiLib::PaintOpKind::Image)) {
    const DuiLib::TImageInfo* image = pm.GetImage(op.text.GetData());
    if (!image || image->nX <= 0 || image->nY <= 0) continue;
    RECT src = op.source;
    if (src.right <= src.left || src.bottom <= src.top) src = RECT{0, 0, image->nX, image->nY};
    const int dw = op.rc.right - op.rc.left, dh = op.rc.bottom - op.rc.top;
    for (int y = std::max<int>(0, op.rc.top); y < std::min<int>(height, op.rc.bottom); ++y)
      for (int x = std::max<int>(0, op.rc.left); x < std::min<int>(width, op.rc.right); ++x) {
        const int sx = src.left + (x - op.rc.left) * (src.right - src.left) / std::max(1, dw);
        const int sy = src.top + (y - op.rc.top) * (src.bottom - src.top) / std::max(1, dh);
        if (sx < 0 || sy < 0 || sx >= image->nX || sy >= image->nY) continue;
        const uint32_t p = image->pixels[size_t(sy) * image->nX + sx];
        if ((p >> 24) != 0 || !image->bAlpha) pixels[size_t(y) * width + x] = p | 0xFF000000u;
      }
  }
  return pixels;
}

void Tree(std::ostream& os, DuiLib::CControlUI* c, int depth) {
  if (!c) return;
  RECT rc = c->GetPos();
  os << std::string(size_t(depth) * 2, ' ') << Utf8(c->GetClass()) << " \"" << Utf8(c->GetName().GetData()) << "\" ["
     << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom << "]" << (c->IsVisible() ? "" : " hidden");
  if (!c->GetText().IsEmpty()) os << " text=\"" << Utf8(c->GetText().GetData()) << "\"";
  if (c->GetBkImage() && *c->GetBkImage()) os << " bkimage=\"" << Utf8(c->GetBkImage()) << "\"";
  os << "\n";
  if (auto* box = static_cast<DuiLib::IContainerUI*>(c->GetInterface(L"IContainer")))
    for (int i = 0; i < box->GetCount(); ++i) Tree(os, box->GetItemAt(i), depth + 1);
}

// Writes <name>.png and <name>.txt (the control tree) into the previews' folder; returns the picture.
std::vector<uint32_t> WritePreview(const std::string& name, DuiLib::CPaintManagerUI& pm, HWND hwnd, int& w, int& h) {
  auto pixels = Composite(pm, hwnd, w, h);
  fs::create_directories(QEV_PREVIEW_DIR);
  EXPECT_TRUE(DuiLib::WriteArgbPng((fs::path(QEV_PREVIEW_DIR) / (name + ".png")).string(), w, h, pixels));
  std::ofstream txt(fs::path(QEV_PREVIEW_DIR) / (name + ".txt"));
  txt << name << " " << w << "x" << h << "\n";
  Tree(txt, pm.GetRoot(), 0);
  return pixels;
}

std::string ProgramFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  const std::string p(buf, size_t(n));
  return p.substr(0, p.rfind('/'));
}

class ChooserDisplayTest : public ShareTest {
 protected:
  void SetUp() override {
    ShareTest::SetUp();
    if (HasFatalFailure()) return;
    QEV_START_XVFB(xvfb_, 1920, 1080);
    std::vector<std::string> specs;
    for (const auto& f : kFixtures) {
      char spec[200];
      std::snprintf(spec, sizeof spec, "name=%s,title=%s,rect=%d,%d,%d,%d,color=%06X", f.name, Utf8(f.title).c_str(), f.x,
                    f.y, f.w, f.h, f.rgb);
      specs.push_back(spec);
    }
    ASSERT_TRUE(fixture_.start(ProgramFolder() + "/qev_xfixture", xvfb_.display(), specs)) << fixture_.why();
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
    onDisplay_ = true;
    ASSERT_TRUE(Until([] {
      qev::win32::x11::sync();
      return std::all_of(std::begin(kFixtures), std::end(kFixtures), [](const Fixture& f) { return Titled(f.title); });
    }));
    Join();
  }
  void TearDown() override {
    ShareTest::TearDown();
    if (onDisplay_) qev::win32::x11::closeDisplay();
    fixture_.stop();
    xvfb_.stop();
  }
  static HWND Titled(const wchar_t* title) {
    for (HWND w = ::GetTopWindow(nullptr); w; w = ::GetWindow(w, GW_HWNDNEXT)) {
      wchar_t t[128] = {};
      ::GetWindowTextW(w, t, 128);
      if (std::wstring(t) == title) return w;
    }
    return nullptr;
  }

  qev::testsupport::Xvfb xvfb_;
  qev::testsupport::XFixture fixture_;
  bool onDisplay_ = false;
};

TEST_F(ChooserDisplayTest, ThumbnailsShowTheWindowsAndThePicturesAreWritten) {
  std::vector<HWND> windows;
  for (const auto& f : kFixtures) windows.push_back(Titled(f.title));
  Report({{Monitor(10, 10), "\\\\.\\DISPLAY1"}}, windows);
  ASSERT_NE(OpenChooser(), nullptr);
  AdvanceMs(100, 10);  // the first refresh
  ASSERT_EQ(chooser_->RefreshCount(), 1);

  auto tiles = Tiles(L"share_applist");
  ASSERT_EQ(tiles.size(), std::size(kFixtures));
  int w = 0, h = 0;
  const auto pixels = WritePreview("share_select_frame_live", chooser_->GetPaintManager(), chooser_->GetHWND(), w, h);
  // Each window's tile shows its colour where the thumbnail goes (10,10 - 140,82 in the tile).
  for (auto* tile : tiles) {
    const Fixture* f = nullptr;
    for (size_t i = 0; i < std::size(kFixtures); ++i)
      if (UserData(tile) == std::to_wstring(reinterpret_cast<intptr_t>(windows[i]))) f = &kFixtures[i];
    ASSERT_NE(f, nullptr) << Utf8(UserData(tile));
    EXPECT_EQ(Label(tile), f->title);
    const RECT r = tile->GetPos();
    int good = 0;
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) {
        const int x = r.left + 10 + 130 * i / 4, y = r.top + 10 + 72 * j / 4;
        good += x < w && y < h && Near(pixels[size_t(y) * w + x], f->rgb);
      }
    EXPECT_EQ(good, 9) << f->name;
  }
  // The screen's snapshot: the desktop (black) with the fixture windows on it, at their places.
  auto desk = Tiles(L"share_desklist");
  ASSERT_FALSE(desk.empty());
  const RECT d = desk[0]->GetPos();
  const Fixture& red = kFixtures[0];
  const int sx = d.left + 10 + 1 + (red.x + red.w / 2) * 128 / 1920, sy = d.top + 10 + (red.y + red.h / 2) * 72 / 1080;
  EXPECT_TRUE(Near(pixels[size_t(sy) * w + sx], red.rgb)) << std::hex << pixels[size_t(sy) * w + sx];

  // The quality pop-up over it, as its button opens it.
  chooser_->GetPaintManager().SendNotify(C(L"btn_definition"), L"click");
  Pump();
  auto* opt = chooser_->OptWnd();
  ASSERT_NE(opt, nullptr);
  ASSERT_TRUE(::IsWindowVisible(opt->GetHWND()));
  int ow = 0, oh = 0;
  WritePreview("share_opt_more_live", opt->GetPaintManager(), opt->GetHWND(), ow, oh);
  EXPECT_GT(ow, 0);
  std::ifstream tree(fs::path(QEV_PREVIEW_DIR) / "share_opt_more_live.txt");
  std::string all((std::istreambuf_iterator<char>(tree)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("\"btn_keephd\""), std::string::npos);
  EXPECT_NE(all.find("\"btn_keepfluency\""), std::string::npos);
}

}  // namespace
}  // namespace sharetest
