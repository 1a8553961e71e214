// Scenarios of the window-picture computation and the blocked test, each a small table of
// stand-in windows (bottom of the z-order first).
#include "jix/window_manager_win.h"

#include <gtest/gtest.h>

#include <thread>

#include "jix/capture_options.h"
#include "jix/host_helpers.h"
#include "jix/win_hooks.h"
#include "log_capture.h"
#include "window_fixture.h"

namespace jix {
namespace {

namespace os = qev::win32::os;
namespace clk = qev::win32::clock;

constexpr DWORD kApp = 4101;     // the shared application
constexpr DWORD kOther = 4102;   // another program
constexpr DWORD kHidden = 4103;  // an application kept out

struct W {
  const wchar_t* cls;
  RECT rect;
  DWORD pid;
  DWORD exStyle = 0;
};

bool Contains(const std::vector<HWND>& v, HWND w) { return std::find(v.begin(), v.end(), w) != v.end(); }

class RegionComputationTest : public testing::WindowModelTest {
 protected:
  void SetUp() override {
    testing::WindowModelTest::SetUp();
    MonitorManager::instance().update();
    primary_ = MonitorManager::instance().getPrimaryMonitor().displayId;
    GlobalCaptureOptions& o = GlobalCaptureOptions::instance();
    saved_ = {o.filterWindows.load(), o.paintUnsharedForeground.load(), o.windowUpdate.load(),
              o.maxExcludeWindowCount.load(), o.screenWda.load(), o.tempPauseCapturing.load(),
              o.singleWindowMode.load()};
    o.filterWindows = true;
    o.paintUnsharedForeground = true;
    o.windowUpdate = true;
    o.maxExcludeWindowCount = 18;
    o.screenWda = false;
    o.tempPauseCapturing = true;
    o.singleWindowMode = false;
    m_ = std::make_shared<WindowManagerWin>();
  }
  void TearDown() override {
    GlobalCaptureOptions& o = GlobalCaptureOptions::instance();
    o.filterWindows = saved_.filter;
    o.paintUnsharedForeground = saved_.paint;
    o.windowUpdate = saved_.windowUpdate;
    o.maxExcludeWindowCount = saved_.maxExclude;
    o.screenWda = saved_.screenWda;
    o.tempPauseCapturing = saved_.tempPause;
    o.singleWindowMode = saved_.singleWindow;
    WinHookMgr& h = WinHookMgr::instance();
    h.UninstallHooks();
    h.moving = false;
    h.movingWindow = nullptr;
    h.minimizeMarker = false;
    m_.reset();
    testing::WindowModelTest::TearDown();
  }
  HWND Win(const W& w) {
    testing::WinSpec s;
    s.cls = w.cls;
    s.rect = w.rect;
    s.pid = w.pid;
    s.exStyle = w.exStyle;
    return windows_.make(s);
  }
  void ShareScreen() { m_->updateSharedDisplay(primary_); }
  void ShareApp() { m_->addSharedApp(static_cast<int32_t>(kApp)); }

  struct Saved {
    bool filter, paint, windowUpdate;
    int32_t maxExclude;
    bool screenWda, tempPause, singleWindow;
  } saved_{};
  clk::ManualScope clock_;
  int32_t primary_ = -1;
  std::shared_ptr<WindowManagerWin> m_;
  testing::LogCapture log_;
};

TEST_F(RegionComputationTest, HalfCoveredSharedWindowThenASharedWindowAbove) {
  ShareApp();
  HWND s = Win({L"AppMain", {0, 0, 400, 400}, kApp});
  HWND u = Win({L"Editor", {200, 0, 600, 400}, kOther});
  m_->update();
  EXPECT_EQ(m_->getSharedWindows(), std::vector<HWND>{s});
  EXPECT_EQ(m_->getExcludedWindows(), std::vector<HWND>{u});
  EXPECT_TRUE(testing::rectEq(m_->getSharedRegion().getBox(), {0, 0, 200, 400}));
  EXPECT_TRUE(testing::rectEq(m_->getMaskRegion().getBox(), {200, 0, 400, 400}));
  auto records = m_->getWindowRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (WindowRecord{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s)), 0, 0, 400, 400}));
  EXPECT_EQ(m_->sharedDisplayId.load(), primary_) << "the display of the shared windows";
  EXPECT_EQ(log_.takeStarting("WindowManagerWin::update, top unshared window, hwnd=").back(),
            "WindowManagerWin::update, top unshared window, hwnd=" + hexId(u) + ", class=Editor");

  HWND s2 = Win({L"AppTool", {300, 0, 500, 400}, kApp});
  m_->update();
  EXPECT_EQ(m_->getSharedWindows(), (std::vector<HWND>{s, s2}));
  EXPECT_TRUE(testing::rectEq(m_->getMaskRegion().getBox(), {200, 0, 300, 400}));
  const auto shared = m_->getSharedRegion().getRects();
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_TRUE(testing::rectEq(shared[1], {300, 0, 500, 400}));
  EXPECT_EQ(m_->getExcludedWindows(), std::vector<HWND>{u}) << "its record keeps what stays visible";
  EXPECT_TRUE(m_->sharedRegionChanged);
}

TEST_F(RegionComputationTest, ScreenSharingFilteringOnAndOff) {
  ShareScreen();
  m_->addUnsharedApp(static_cast<int32_t>(kHidden));
  HWND bg = Win({L"Desktop", {0, 0, 1920, 1080}, kOther});
  HWND sys = Win({L"SysPanel", {0, 0, 100, 100}, qev::win32::kSystemProcessId});
  HWND mag = Win({L"JIX_MagHostWindow", {500, 500, 600, 600}, kHidden});
  HWND hidden = Win({L"Secret", {800, 0, 900, 100}, kHidden});
  m_->update();
  EXPECT_EQ(m_->getSharedWindows(), std::vector<HWND>{bg});
  EXPECT_EQ(m_->getExcludedWindows(), (std::vector<HWND>{sys, hidden})) << "a System window is not shared";
  EXPECT_FALSE(Contains(m_->getExcludedWindows(), mag));
  Region mask = m_->getMaskRegion();
  EXPECT_EQ(mask.getRects().size(), 2u) << regionToString(mask);

  GlobalCaptureOptions::instance().filterWindows = false;
  m_->update();
  EXPECT_EQ(m_->getSharedWindows(), (std::vector<HWND>{bg, sys, mag, hidden})) << "every window is shared";
  EXPECT_TRUE(m_->getExcludedWindows().empty());
  EXPECT_TRUE(m_->getMaskRegion().isEmpty());
  EXPECT_TRUE(testing::rectEq(m_->getSharedRegion().getBox(), {0, 0, 1920, 1080}));
}

TEST_F(RegionComputationTest, UwpFrameOfASharedApplication) {
  testing::NamedProcess host("ApplicationFrameHost.exe");
  ShareApp();
  testing::WinSpec frame;
  frame.cls = L"ApplicationFrameWindow";
  frame.rect = {100, 100, 500, 500};
  frame.pid = static_cast<DWORD>(host.pid());
  HWND f = windows_.make(frame);
  testing::WinSpec core;
  core.cls = L"Windows.UI.Core.CoreWindow";
  core.parent = f;
  core.rect = {0, 0, 400, 400};
  core.pid = kApp;
  windows_.make(core);
  m_->update();
  EXPECT_EQ(m_->getSharedWindows(), std::vector<HWND>{f});
  EXPECT_TRUE(testing::rectEq(m_->getSharedRegion().getBox(), {100, 100, 500, 500}));
}

TEST_F(RegionComputationTest, TwentyUnsharedWindowsWithTheMagnifierAndWithGdi) {
  ShareScreen();
  m_->addUnsharedApp(static_cast<int32_t>(kHidden));
  Win({L"Desktop", {0, 0, 1920, 1080}, kOther});
  std::vector<HWND> hidden;
  for (int i = 0; i < 20; ++i) {  // growing sizes: the first two are the smallest
    const int x = (i % 5) * 380, y = (i / 5) * 260;
    hidden.push_back(Win({L"Secret", {x, y, x + 100 + i * 10, y + 100 + i * 5}, kHidden}));
  }
  m_->capturerKind = kCapturerMagnifier;
  m_->update();
  auto excluded = m_->getExcludedWindows();
  ASSERT_EQ(excluded.size(), 18u);
  EXPECT_EQ(excluded.front(), hidden[19]) << "largest first";
  EXPECT_FALSE(Contains(excluded, hidden[0]));
  EXPECT_FALSE(Contains(excluded, hidden[1]));
  EXPECT_TRUE(m_->excludedListCut);
  EXPECT_TRUE(testing::rectEq(m_->getMaskRegion().getBox(), {0, 0, 490, 105})) << "the secondary mask";
  EXPECT_EQ(m_->getMaskRegion().getRects().size(), 3u);

  m_->capturerKind = kCapturerGdi;
  m_->configDirty = true;
  m_->update();
  EXPECT_EQ(m_->getExcludedWindows(), hidden) << "every one, in walk order";
  EXPECT_FALSE(m_->excludedListCut);
}

TEST_F(RegionComputationTest, BorderWindowsJustBelowTheForegroundWindow) {
  ShareScreen();
  m_->addUnsharedApp(static_cast<int32_t>(kHidden));
  Win({L"Desktop", {0, 0, 1920, 1080}, kOther});
  HWND stray = Win({L"MSO_BORDEREFFECT_WINDOW_CLASS", {0, 900, 100, 1000}, kHidden});
  Win({L"Plain", {1500, 900, 1600, 1000}, kOther});
  std::vector<HWND> borders;
  for (int i = 0; i < 3; ++i)
    borders.push_back(Win({L"MSO_BORDEREFFECT_WINDOW_CLASS", {100 + i * 10, 100, 700 + i * 10, 500}, kHidden}));
  HWND fg = Win({L"Document", {110, 110, 690, 490}, kHidden});
  SetForegroundWindow(fg);
  m_->update();
  const auto excluded = m_->getExcludedWindows();
  EXPECT_EQ(excluded.front(), fg);
  for (HWND b : borders) EXPECT_TRUE(Contains(excluded, b));
  EXPECT_FALSE(Contains(excluded, stray)) << "below another window: dropped";
  EXPECT_EQ(excluded.size(), 4u);
  // The limit counts the border windows: no room, none added.
  GlobalCaptureOptions::instance().maxExcludeWindowCount = 3;
  m_->configDirty = true;
  m_->update();
  EXPECT_EQ(m_->getExcludedWindows(), std::vector<HWND>{fg});
}

TEST_F(RegionComputationTest, ClassNamesMatchWholeSoShortNamesAreNotTakenForKnownClasses) {
  // Unshared windows whose class is a leading part of an ignored, border or shadow class are
  // ordinary windows: excluded and masked over the shared content.
  for (const wchar_t* cls : {L"S", L"SoPY", L"MSO", L"Dui", L"Visual", L"Qt5"}) {
    SCOPED_TRACE(toUtf8(cls));
    ShareApp();
    Win({L"AppMain", {0, 0, 400, 400}, kApp});
    HWND u = Win({cls, {100, 100, 200, 200}, kOther});
    m_->update();
    EXPECT_EQ(m_->getExcludedWindows(), std::vector<HWND>{u});
    EXPECT_TRUE(testing::rectEq(m_->getMaskRegion().getBox(), {100, 100, 200, 200}));
    windows_.destroyAll();
    m_->reset();
  }
  // The two ignored classes the deployment names.
  setExtraIgnoredWindowClasses({L"Qev.Watermark"});
  ShareApp();
  Win({L"AppMain", {0, 0, 400, 400}, kApp});
  Win({L"Qev.Watermark", {100, 100, 200, 200}, kOther});
  m_->update();
  EXPECT_TRUE(m_->getExcludedWindows().empty());
  setExtraIgnoredWindowClasses({});
  windows_.destroyAll();
  m_->reset();
  // The full names keep their meaning.
  ShareApp();
  Win({L"AppMain", {0, 0, 400, 400}, kApp});
  HWND ignored = Win({L"SoPY_Status", {100, 100, 200, 200}, kOther});
  HWND magHost = Win({L"JIX_MagHostWindow", {0, 0, 50, 50}, kApp});
  m_->update();
  EXPECT_TRUE(m_->getExcludedWindows().empty());
  EXPECT_FALSE(Contains(m_->getSharedWindows(), magHost));
  EXPECT_FALSE(Contains(m_->getExcludedWindows(), ignored));
  EXPECT_TRUE(m_->getMaskRegion().isEmpty());
}

TEST_F(RegionComputationTest, DragRingAndTheBlockedTest) {
  ShareScreen();
  m_->addUnsharedApp(static_cast<int32_t>(kHidden));
  HWND s = Win({L"AppMain", {100, 100, 900, 700}, kOther});
  HWND u = Win({L"Secret", {1500, 800, 1700, 900}, kHidden});
  SetForegroundWindow(s);
  WinHookMgr& h = WinHookMgr::instance();
  h.moving = true;
  h.movingWindow = s;
  m_->update();
  EXPECT_TRUE(m_->dragInfo.found);
  EXPECT_TRUE(m_->dragInfo.ringClear) << "no mask near the dragged window's edges";
  EXPECT_FALSE(m_->isBlocked());
  MoveWindow(u, 850, 300, 200, 100, FALSE);  // over the right edge
  m_->update();
  EXPECT_FALSE(m_->dragInfo.ringClear);
  EXPECT_TRUE(m_->isBlocked());
  h.moving = false;
  h.movingWindow = nullptr;
  EXPECT_FALSE(m_->isBlocked());
}

TEST_F(RegionComputationTest, ScreenSharingStopsEarlyWhenNothingMatters) {
  ShareScreen();
  GlobalCaptureOptions& o = GlobalCaptureOptions::instance();
  o.windowUpdate = false;
  o.filterWindows = false;
  Win({L"Desktop", {0, 0, 1920, 1080}, kOther});
  m_->update();
  EXPECT_EQ(m_->computations, 1);
  m_->update();
  EXPECT_EQ(m_->computations, 1);
  m_->capturerKind = kCapturerMagnifier;
  m_->update();
  EXPECT_EQ(m_->computations, 2) << "the magnifier always recomputes";
}

TEST_F(RegionComputationTest, FiveHundredMillisecondRuleWithHooksInstalled) {
  WinHookMgr& h = WinHookMgr::instance();
  ASSERT_TRUE(h.InstallHooks());
  ShareApp();
  Win({L"AppMain", {0, 0, 400, 400}, kApp});
  HWND other = Win({L"Editor", {600, 0, 800, 200}, kOther});
  testing::syncHookThread();
  m_->update();
  EXPECT_EQ(m_->computations, 1);
  m_->update();
  EXPECT_EQ(m_->computations, 2) << "within 500 ms of the last change";
  clk::advanceMs(600);
  m_->sharedRegionChanged = true;
  m_->update();
  EXPECT_EQ(m_->computations, 2) << "quiet for 500 ms: the last picture stays";
  EXPECT_FALSE(m_->sharedRegionChanged);
  MoveWindow(other, 610, 0, 200, 200, FALSE);
  testing::syncHookThread();
  m_->update();
  EXPECT_EQ(m_->computations, 3) << "a window event";
  EXPECT_FALSE(h.windowChanged.load()) << "cleared by the computation";
}

TEST_F(RegionComputationTest, BlockedTestHoldsAndLatches) {
  ShareApp();
  HWND s = Win({L"AppMain", {0, 0, 800, 800}, kApp});
  HWND u = Win({L"Editor", {1000, 0, 1200, 200}, kOther});  // raising it changes no region
  SetForegroundWindow(s);
  m_->update();
  WinHookMgr& h = WinHookMgr::instance();
  auto mark = [&] {
    std::lock_guard lock(h.markerLock);
    h.minimizeMarker = true;
    h.minimizeMarkerMs = nowMs();
  };
  // The first second after creation: no marker, foreground, window or region hold.
  mark();
  h.windowChanged = true;
  m_->sharedRegionChanged = true;
  SetForegroundWindow(u);
  EXPECT_FALSE(m_->isBlocked());
  clk::advanceMs(500);
  EXPECT_FALSE(m_->isBlocked());
  h.windowChanged = false;
  m_->sharedRegionChanged = false;
  SetForegroundWindow(s);
  clk::advanceMs(600);
  mark();
  EXPECT_TRUE(m_->isBlocked()) << "latched: a minimise within 1000 ms";
  clk::advanceMs(999);
  EXPECT_TRUE(m_->isBlocked());
  clk::advanceMs(1);
  EXPECT_FALSE(m_->isBlocked());
  EXPECT_FALSE(h.minimizeMarker.load()) << "cleared once old";

  // A new foreground window that is not shared: held while it lasts and 1000 ms after.
  SetForegroundWindow(u);
  EXPECT_TRUE(m_->isBlocked());
  m_->update();  // the computation sees the new foreground window
  EXPECT_TRUE(m_->isBlocked());
  clk::advanceMs(999);
  EXPECT_TRUE(m_->isBlocked());
  clk::advanceMs(1);
  EXPECT_FALSE(m_->isBlocked());
  m_->animationOff = true;
  SetForegroundWindow(s);
  EXPECT_FALSE(m_->isBlocked()) << "a shared foreground window showing no mask does not count";
  m_->update();
  SetForegroundWindow(u);
  EXPECT_TRUE(m_->isBlocked());
  m_->update();
  EXPECT_FALSE(m_->isBlocked()) << "animation off: only while it lasts";
  m_->animationOff = false;

  // Region hold.
  m_->sharedRegionChanged = true;
  EXPECT_TRUE(m_->isBlocked());
  m_->sharedRegionChanged = false;
  EXPECT_TRUE(m_->isBlocked());
  clk::advanceMs(1000);
  EXPECT_FALSE(m_->isBlocked());
  h.windowChanged = true;
  EXPECT_TRUE(m_->isBlocked());
  h.windowChanged = false;

  // Another input desktop blocks; its name is only read.
  os::setInputDesktopName("Winlogon");
  EXPECT_TRUE(m_->isBlocked());
  HDESK d = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  char name[32] = {};
  GetUserObjectInformationA(d, UOI_NAME, name, sizeof name, nullptr);
  CloseDesktop(d);
  EXPECT_STREQ(name, "Winlogon") << "nothing switched";
  os::setInputDesktopName("Default");
  EXPECT_FALSE(m_->isBlocked());

  // The start latch begins again after reset.
  m_->reset();
  EXPECT_FALSE(m_->startLatched);
}

TEST_F(RegionComputationTest, LivePreviewOfTheDesktopWindowManagerBlocksAndHolds) {
  ShareApp();
  m_->update();
  testing::NamedProcess dwm("dwm.exe");
  testing::WinSpec spec;
  spec.cls = L"LivePreview";
  spec.pid = 31337;  // not the desktop window manager
  HWND impostor = windows_.make(spec);
  EXPECT_FALSE(m_->isBlocked());
  DestroyWindow(impostor);
  spec.pid = static_cast<DWORD>(dwm.pid());
  HWND preview = windows_.make(spec);
  EXPECT_TRUE(m_->isBlocked());
  DestroyWindow(preview);
  EXPECT_TRUE(m_->isBlocked()) << "gone now: held";
  clk::advanceMs(999);
  EXPECT_TRUE(m_->isBlocked());
  clk::advanceMs(1);
  EXPECT_FALSE(m_->isBlocked());
}

}  // namespace
}  // namespace jix
