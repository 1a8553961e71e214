#include "jix/monitor_checker.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "jix/host_helpers.h"
#include "jix/monitor_manager.h"
#include "log_capture.h"
#include "win32/clock.h"
#include "win32/user_test.h"

namespace {

namespace desktop = qev::win32::desktop;
namespace clk = qev::win32::clock;

desktop::Monitor Mon(RECT r, const wchar_t* device, const wchar_t* path, bool primary = false) {
  desktop::Monitor m;
  m.rcMonitor = m.rcWork = r;
  m.primary = primary;
  m.device = device;
  m.interfacePath = path;
  return m;
}

const wchar_t* const kPathA = L"\\\\?\\DISPLAY#QEV0001#1&0&UID1#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
const wchar_t* const kPathB = L"\\\\?\\DISPLAY#QEV0002#1&0&UID2#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
const wchar_t* const kPathC = L"\\\\?\\DISPLAY#QEV0003#1&0&UID3#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

class MonitorCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::reset();
    jix::testing::resetMonitorManager();
    layout({Mon({0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", kPathA, true),
            Mon({1920, 0, 3840, 1080}, L"\\\\.\\DISPLAY2", kPathB)});
    checker_.displayId = idOf(kPathB);
    ASSERT_NE(checker_.displayId, -1);
    ASSERT_EQ(checker_.doCheck(false), 0);  // remembers the monitor
    ASSERT_TRUE(checker_.hasRemembered());
    log_.take();
  }
  void TearDown() override {
    desktop::reset();
    jix::testing::resetMonitorManager();
  }
  // A new monitor set, seen by the monitor manager after its 35 ms throttle.
  void layout(std::vector<desktop::Monitor> set) {
    desktop::setMonitors(std::move(set));
    clk::advanceMs(100);
  }
  int32_t idOf(const wchar_t* path) {
    auto& mm = jix::MonitorManager::instance();
    mm.forceUpdate = true;
    mm.update();
    const std::string want = jix::toUtf8(path);
    for (const auto& m : mm.getMonitors())
      if (m.deviceId == want) return m.displayId;
    return -1;
  }
  clk::ManualScope clock_;
  jix::testing::LogCapture log_;
  jix::MonitorChecker checker_;
};

TEST_F(MonitorCheckerTest, RenumberedDisplayIsFollowedByItsDeviceId) {
  const int32_t old = checker_.displayId;
  // A monitor plugged in takes the name DISPLAY2; the watched one becomes DISPLAY3.
  layout({Mon({0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", kPathA, true),
          Mon({3840, 0, 5760, 1080}, L"\\\\.\\DISPLAY2", kPathC),
          Mon({1920, 0, 3840, 1080}, L"\\\\.\\DISPLAY3", kPathB)});
  const int32_t now = idOf(kPathB);
  ASSERT_NE(now, old);
  EXPECT_EQ(checker_.doCheck(false), 2);
  EXPECT_EQ(checker_.displayId, now);
  EXPECT_EQ(log_.takeStarting("[MonitorChecker::doCheck]>> display ID changed"),
            std::vector<std::string>{"[MonitorChecker::doCheck]>> display ID changed, old=" + std::to_string(old) +
                                     ", new=" + std::to_string(now)});
  EXPECT_EQ(checker_.doCheck(false), 0);
}

TEST_F(MonitorCheckerTest, UnpluggedThenBackByItsDeviceId) {
  const int32_t id = checker_.displayId;
  layout({Mon({0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", kPathA, true)});
  EXPECT_EQ(checker_.doCheck(false), 3);
  EXPECT_EQ(log_.takeStarting("[MonitorChecker::doCheck]>> Monitor Removed"),
            std::vector<std::string>{"[MonitorChecker::doCheck]>> Monitor Removed, displayId=" + std::to_string(id) +
                                     ", deviceId=" + jix::toUtf8(kPathB) + ", count=1"});
  EXPECT_EQ(checker_.doCheck(false), 0);  // the memory is kept; the layout did not change again
  layout({Mon({0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", kPathA, true),
          Mon({1920, 0, 3840, 1080}, L"\\\\.\\DISPLAY7", kPathB)});
  const int32_t back = idOf(kPathB);
  EXPECT_EQ(checker_.doCheck(false), back == id ? 0 : 2);
  EXPECT_EQ(checker_.displayId, back);
}

TEST_F(MonitorCheckerTest, ResolutionChangeIsReportedOnce) {
  layout({Mon({0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", kPathA, true),
          Mon({1920, 0, 4480, 1440}, L"\\\\.\\DISPLAY2", kPathB)});
  EXPECT_EQ(checker_.doCheck(false), 1);
  EXPECT_EQ(log_.count("[MonitorChecker::doCheck]>> monitor resolution changed"), 1);
  EXPECT_EQ(checker_.rect.right, 4480);
  EXPECT_EQ(checker_.doCheck(false), 0);
}

TEST_F(MonitorCheckerTest, ChangedDeviceIdIsOnlyLoggedAndReplaced) {
  const int32_t id = checker_.displayId;
  // Same layout, so only a forced check looks.
  layout({Mon({0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", kPathA, true),
          Mon({1920, 0, 3840, 1080}, L"\\\\.\\DISPLAY2", kPathC)});
  EXPECT_EQ(checker_.doCheck(false), 0);
  EXPECT_TRUE(log_.takeStarting("[MonitorChecker::doCheck]>> device ID changed").empty());
  EXPECT_EQ(checker_.doCheck(true), 0);
  EXPECT_EQ(log_.takeStarting("[MonitorChecker::doCheck]>> device ID changed"),
            std::vector<std::string>{"[MonitorChecker::doCheck]>> device ID changed, displayId=" + std::to_string(id) +
                                     ", old=" + jix::toUtf8(kPathB) + ", new=" + jix::toUtf8(kPathC)});
  EXPECT_EQ(checker_.deviceId, jix::toUtf8(kPathC));
  EXPECT_EQ(checker_.displayId, id);
  EXPECT_EQ(checker_.doCheck(true), 0);  // forced, nothing changed
}

TEST_F(MonitorCheckerTest, DisplayNeverFoundIsLoggedAsRemovedOncePerLayout) {
  jix::MonitorChecker c;
  EXPECT_EQ(c.doCheck(true), 0);
  EXPECT_EQ(c.monitorCount, 0);
  const auto removed = [&] { return log_.takeStarting("[MonitorChecker::doCheck]>> Monitor Removed").size(); };
  for (const int32_t invalid : {0, 12345}) {  // the owner writes an id that is no monitor
    c.displayId = invalid;
    for (const bool force : {false, false, true, false}) EXPECT_EQ(c.doCheck(force), 3) << invalid;
    EXPECT_EQ(removed(), 1u) << invalid;
  }
  // A new layout looks again, and says so once more.
  layout({Mon({0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", kPathA, true)});
  EXPECT_EQ(c.doCheck(false), 3);
  EXPECT_EQ(c.doCheck(false), 3);
  EXPECT_EQ(removed(), 1u);
  // The display the owner then asks for is found and watched.
  c.displayId = idOf(kPathA);
  EXPECT_EQ(c.doCheck(false), 0);
  EXPECT_TRUE(c.hasRemembered());
  EXPECT_EQ(removed(), 0u);
  jix::deleteSharedDisplay(new jix::MonitorChecker);
}

}  // namespace
