// The window manager's configuration, share types, declared lists, getters, publication, the
// display choice of application and window sharing, and reset.
#include "jix/window_manager.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "window_fixture.h"

namespace jix {
namespace {

namespace desktop = qev::win32::desktop;

HWND H(uintptr_t v) { return reinterpret_cast<HWND>(v); }

// The computation belongs to the Windows implementation; these tests drive the base alone.
struct Manager : WindowManager {
  void update() override {}
  bool isBlocked() override { return false; }
  WindowUpdate& pending() { return pendingUpdate_; }
};

TEST(SourceConfigTest, ListOperations) {
  SourceConfig c;
  EXPECT_EQ(c.addSharedWindow(nullptr), -3);
  EXPECT_EQ(c.addSharedApp(INT32_MIN), -3);
  EXPECT_EQ(c.addUnsharedApp(INT32_MIN), -3);
  EXPECT_EQ(c.addSharedWindow(H(1)), 0);
  EXPECT_EQ(c.addSharedWindow(H(2)), 0);
  EXPECT_EQ(c.addSharedWindow(H(3)), 0);
  EXPECT_EQ(c.addSharedWindow(H(2)), -10);
  EXPECT_EQ(c.removeSharedWindow(H(9)), -9);
  EXPECT_EQ(c.addUnsharedWindow(H(2)), 0) << "moves it to the partner list";
  EXPECT_EQ(c.sharedWindows, (std::vector<HWND>{H(1), H(3)})) << "order of the rest kept";
  EXPECT_EQ(c.unsharedWindows, (std::vector<HWND>{H(2)}));
  EXPECT_EQ(c.addSharedApp(7), 0);
  EXPECT_EQ(c.addUnsharedApp(7), 0);
  EXPECT_TRUE(c.sharedApps.empty());
  EXPECT_EQ(c.addSharedApp(0), 0) << "0 is a process id like any other";
  EXPECT_EQ(c.removeUnsharedApp(7), 0);
  EXPECT_EQ(c.removeUnsharedApp(7), -9);
  c.displayId = 5;
  SourceConfig moved = std::move(c);
  EXPECT_EQ(moved.displayId, 5);
  EXPECT_EQ(moved.sharedWindows.size(), 2u);
  EXPECT_EQ(c.displayId, -1);
  EXPECT_TRUE(c.sharedWindows.empty() && c.unsharedWindows.empty() && c.sharedApps.empty() && c.unsharedApps.empty());
}

class WindowManagerTest : public testing::WindowModelTest {
 protected:
  Manager m_;
  testing::LogCapture log_;
};

TEST_F(WindowManagerTest, ShareTypeTransitions) {
  EXPECT_EQ(m_.addSharedWindow(H(0x10)), 0);
  EXPECT_EQ(m_.shareType.load(), kShareWindow);
  EXPECT_EQ(m_.addSharedApp(42), 0);
  EXPECT_EQ(m_.shareType.load(), kShareApp);
  EXPECT_EQ(m_.addSharedWindow(H(0x11)), 0);
  EXPECT_EQ(m_.shareType.load(), kShareApp);
  EXPECT_EQ(m_.updateSharedDisplay(-1), -3);
  EXPECT_EQ(m_.updateSharedDisplay(0x30011), 0);
  EXPECT_EQ(m_.shareType.load(), kShareScreen);
  EXPECT_EQ(m_.addSharedWindow(H(0x12)), 0);
  EXPECT_EQ(m_.shareType.load(), kShareScreen);
  EXPECT_EQ(m_.addSharedWindow(H(0x12)), -10);
  auto lines = log_.takeStarting("WindowManager::");
  EXPECT_EQ(lines[0], "WindowManager::addSharedWindow, wid=00000010");
  EXPECT_EQ(lines[1], "WindowManager::setScreenShareType, type=3");
  EXPECT_EQ(lines[2], "WindowManager::addSharedApp, pid=42");
  // The same display again: no log, no type change, but dirty and changed.
  m_.displayDirty = false;
  m_.displayChanged = false;
  m_.setScreenShareType(kShareApp);
  log_.take();
  EXPECT_EQ(m_.updateSharedDisplay(0x30011), 0);
  EXPECT_TRUE(log_.take().empty());
  EXPECT_EQ(m_.shareType.load(), kShareApp);
  EXPECT_TRUE(m_.displayDirty.load());
  EXPECT_TRUE(m_.displayChanged);
}

TEST_F(WindowManagerTest, DeclaredLists) {
  EXPECT_EQ(m_.addTransparentWindow(nullptr), -3);
  EXPECT_EQ(m_.removeTransparentWindow(nullptr), -3);
  m_.windowsDirty = false;
  EXPECT_EQ(m_.addTransparentWindow(H(5)), 0);
  EXPECT_TRUE(m_.windowsDirty.load());
  EXPECT_EQ(m_.addTransparentWindow(H(5)), -10);
  EXPECT_EQ(m_.removeTransparentWindow(H(6)), -9);
  EXPECT_EQ(m_.addTranslucentWindow(H(7)), 0);
  EXPECT_EQ(m_.addTranslucentWindow(H(8)), 0);
  EXPECT_EQ(m_.removeTranslucentWindow(H(7)), 0);
  EXPECT_EQ(m_.getTransparentWindows(), std::vector<HWND>{H(5)});
  EXPECT_EQ(m_.getTranslucentWindows(), std::vector<HWND>{H(8)});
  EXPECT_EQ(log_.takeStarting("WindowManager::addTranslucentWindow").front(),
            "WindowManager::addTranslucentWindow, wid=00000007");
}

TEST_F(WindowManagerTest, UpdateSourceConfigResetRules) {
  SourceConfig none;
  none.sharedWindows = {H(1)};
  none.sharedWindows.clear();
  EXPECT_EQ(m_.updateSourceConfig(none, true), -3);
  EXPECT_EQ(log_.takeStarting("WindowManager::updateSourceConfig, no shared screen source").size(), 1u);
  EXPECT_EQ(m_.shareType.load(), kShareNone);
  SourceConfig both;
  both.sharedApps = {9};
  both.sharedWindows = {H(3)};
  both.unsharedWindows = {H(4)};
  EXPECT_EQ(m_.updateSourceConfig(both, true), 0);
  EXPECT_EQ(m_.shareType.load(), kShareApp) << "applications win over windows";
  EXPECT_EQ(m_.getConfigUnsharedWindows(), std::vector<HWND>{H(4)});
  // Without reset, the type stays; a display applies only in screen sharing.
  SourceConfig display;
  display.displayId = 0x30011;
  EXPECT_EQ(m_.updateSourceConfig(display, false), 0);
  EXPECT_EQ(m_.shareType.load(), kShareApp);
  EXPECT_EQ(m_.sharedDisplayId.load(), -1);
  EXPECT_TRUE(m_.getConfigSharedApps().empty()) << "the lists are replaced";
  EXPECT_EQ(m_.updateSourceConfig(display, true), 0);
  EXPECT_EQ(m_.shareType.load(), kShareScreen);
  EXPECT_EQ(m_.sharedDisplayId.load(), 0x30011);
}

TEST_F(WindowManagerTest, MaskAndUncoveredRegionsAndPublication) {
  m_.sourceRegion.setRect({0, 0, 100, 100});
  WindowUpdate& u = m_.pending();
  u.sharedRegion.setRect({0, 0, 50, 100});
  u.maskRegion.setRect({50, 0, 60, 10});
  u.windowRecords = {{1, 0, 0, 50, 100}};
  u.sharedWindows = {H(1)};
  m_.commitUpdate(u);
  EXPECT_FALSE(m_.sharedRegionChanged) << "no change flag on the first update";
  EXPECT_TRUE(m_.windowRecordsChanged);
  EXPECT_TRUE(u.sharedRegion.isEmpty()) << "the record keeps new empty regions";
  EXPECT_TRUE(testing::rectEq(m_.getMaskRegion().getBox(), {50, 0, 60, 10}));
  EXPECT_TRUE(testing::rectEq(m_.getUncoveredRegion().getBox(), {50, 0, 100, 100}));
  EXPECT_EQ(m_.getUncoveredRegion().getRects().size(), 2u);
  m_.firstUpdate = false;
  m_.windowRecordsChanged = false;

  // The same records and region: nothing changed.
  u.sharedRegion.setRect({0, 0, 50, 100});
  u.windowRecords = {{1, 0, 0, 50, 100}};
  u.secondaryMaskRegion.setRect({70, 70, 80, 75});
  m_.commitUpdate(u);
  EXPECT_FALSE(m_.sharedRegionChanged);
  EXPECT_FALSE(m_.windowRecordsChanged);
  EXPECT_TRUE(testing::rectEq(m_.getMaskRegion().getBox(), {70, 70, 80, 75})) << "the secondary mask once not empty";
  EXPECT_TRUE(testing::rectEq(m_.getUncoveredRegion().getBox(), {50, 0, 100, 100})) << "only the primary mask";
  // One field differs.
  u.sharedRegion.setRect({0, 0, 51, 100});
  u.windowRecords = {{1, 0, 0, 50, 101}};
  m_.commitUpdate(u);
  EXPECT_TRUE(m_.sharedRegionChanged);
  EXPECT_TRUE(m_.windowRecordsChanged);
}

TEST_F(WindowManagerTest, IsWindowSharedByShareType) {
  const DWORD app = 3131;
  testing::WinSpec s;
  s.pid = app;
  HWND w = windows_.make(s);
  s.pid = qev::win32::kSystemProcessId;
  HWND sys = windows_.make(s);
  HWND mine = windows_.make({});
  m_.updateSharedDisplay(0x30011);
  EXPECT_TRUE(m_.isWindowShared(w));
  EXPECT_FALSE(m_.isWindowShared(sys)) << "the System process is not shared";
  m_.addUnsharedApp(static_cast<int32_t>(app));
  EXPECT_FALSE(m_.isWindowShared(w));
  m_.addSharedWindow(w);
  EXPECT_TRUE(m_.isWindowShared(w)) << "a listed window wins over its process";
  m_.addUnsharedWindow(w);
  EXPECT_FALSE(m_.isWindowShared(w));
  m_.reset();
  m_.addSharedApp(static_cast<int32_t>(app));
  EXPECT_TRUE(m_.isWindowShared(w));
  EXPECT_FALSE(m_.isWindowShared(mine));
}

TEST_F(WindowManagerTest, AppsDisplayTieKeepsTheEarlierAndForegroundOverrides) {
  desktop::Monitor a, b;
  a.primary = true;
  a.rcMonitor = a.rcWork = {0, 0, 1000, 1000};
  b.rcMonitor = b.rcWork = {1000, 0, 2000, 1000};
  desktop::setMonitors({a, b});
  MonitorManager::instance().update();
  const auto mons = MonitorManager::instance().getMonitors();
  m_.addSharedWindow(H(1));
  WindowUpdate& u = m_.pending();
  u.appWindowsRegion.setRect({900, 0, 1100, 100});  // 100 x 100 on each
  m_.updateAppsDisplay(u);
  EXPECT_EQ(m_.sharedDisplayId.load(), mons[0].displayId);
  EXPECT_TRUE(u.displayChanged);
  EXPECT_TRUE(testing::rectEq(m_.sourceRect, mons[0].rect));
  EXPECT_EQ(log_.takeStarting("WindowManager::updateAppsDisplay 2, old=FFFFFFFF").size(), 1u);
  u.displayChanged = false;
  m_.foregroundSharedWindow = H(2);
  m_.foregroundSharedRect = {1500, 500, 1600, 600};
  m_.updateAppsDisplay(u);
  EXPECT_EQ(m_.sharedDisplayId.load(), mons[1].displayId);
  EXPECT_TRUE(u.displayChanged);
  EXPECT_EQ(log_.takeStarting("WindowManager::updateAppsDisplay 1").size(), 1u);
  // Nothing on any monitor: logged, the display stays.
  u.appWindowsRegion.clear();
  u.sharedWindows = {H(1), H(2)};
  m_.updateAppsDisplay(u);
  EXPECT_EQ(m_.sharedDisplayId.load(), mons[1].displayId);
  EXPECT_EQ(log_.takeStarting("WindowManager::updateAppsDisplay, no app display found, shared windows: 2").size(), 1u);
}

TEST_F(WindowManagerTest, ResetEmptiesTheSourceButKeepsDisplayAndRegions) {
  m_.updateSharedDisplay(0x30011);
  m_.addUnsharedWindow(H(3));
  m_.addTransparentWindow(H(4));
  WindowUpdate& u = m_.pending();
  u.sharedRegion.setRect({0, 0, 10, 10});
  u.sharedWindows = {H(5)};
  u.excludedWindows = {H(3)};
  u.windowRecords = {{5, 0, 0, 10, 10}};
  m_.commitUpdate(u);
  m_.firstUpdate = false;
  m_.reset();
  EXPECT_EQ(m_.shareType.load(), kShareNone);
  EXPECT_TRUE(m_.firstUpdate);
  EXPECT_TRUE(m_.getConfigUnsharedWindows().empty());
  EXPECT_TRUE(m_.getTransparentWindows().empty());
  EXPECT_TRUE(m_.getSharedWindows().empty());
  EXPECT_TRUE(m_.getExcludedWindows().empty());
  EXPECT_TRUE(m_.getWindowRecords().empty());
  EXPECT_EQ(m_.sharedDisplayId.load(), 0x30011);
  EXPECT_FALSE(m_.getSharedRegion().isEmpty());
}

}  // namespace
}  // namespace jix
