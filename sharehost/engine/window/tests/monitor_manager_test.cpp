// Regions, DPI helpers and the monitor manager over the stand-in's monitor set.
#include "jix/monitor_manager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "jix/host_helpers.h"
#include "jix/region.h"
#include "jix/win_sys_api.h"
#include "log_capture.h"
#include "win32/clock.h"
#include "win32/system_test.h"
#include "win32/user_test.h"

namespace jix {
namespace {

namespace os = qev::win32::os;
namespace desktop = qev::win32::desktop;
namespace clk = qev::win32::clock;

bool Eq(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
#define EXPECT_RECT(r, l, t, rr, b) EXPECT_TRUE(Eq(r, RECT{l, t, rr, b})) << rectToString(toRect(r))

// ---- regions --------------------------------------------------------------------------------

TEST(RegionTest, MovesLeaveTheSourceEmptyAndSelfMoveKeepsTheRegion) {
  Region a(RECT{0, 0, 10, 10});
  Region b = std::move(a);
  EXPECT_TRUE(a.isEmpty());
  EXPECT_NE(a.handle(), nullptr);
  EXPECT_RECT(b.getBox(), 0, 0, 10, 10);
  Region& alias = b;
  b = std::move(alias);
  EXPECT_RECT(b.getBox(), 0, 0, 10, 10);
  a = std::move(b);
  EXPECT_RECT(a.getBox(), 0, 0, 10, 10);
  EXPECT_TRUE(b.isEmpty());
}

TEST(RegionTest, EmptinessOrderScaleAndText) {
  EXPECT_TRUE(Region().isEmpty());
  EXPECT_TRUE(Region(RECT{5, 5, 5, 9}).isEmpty());
  EXPECT_TRUE(isRectEmpty(RECT{5, 5, 5, 9}));
  EXPECT_FALSE(isRectEmpty(RECT{10, 0, 5, 9})) << "right < left is not empty";
  EXPECT_TRUE(isRectEmpty(RECT{0, 3, 9, 3}));

  Region r(RECT{20, 0, 30, 10});
  r.unite(RECT{0, 0, 10, 10});
  r.unite(RECT{0, 20, 5, 25});
  const auto rects = r.getRects();
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_RECT(rects[0], 0, 0, 10, 10);
  EXPECT_RECT(rects[1], 20, 0, 30, 10);
  EXPECT_RECT(rects[2], 0, 20, 5, 25);
  EXPECT_EQ(regionToString(r),
            "count=3, {LT(0,0) RB(10,10) [10 x 10]} {LT(20,0) RB(30,10) [10 x 10]} {LT(0,20) RB(5,25) [5 x 5]}");
  EXPECT_EQ(regionToString(Region()), "count=0, ");

  struct Case {
    float factor;
    RECT want;
  } cases[] = {{1.5f, {0, 0, 15, 15}}, {1.25f, {0, 0, 13, 13}}, {1.0f, {0, 0, 10, 10}}};
  for (const auto& c : cases) {
    Region s(RECT{10, 10, 20, 20});
    s.scale(POINT{10, 10}, c.factor);
    EXPECT_TRUE(Eq(s.getBox(), c.want)) << c.factor << " " << regionToString(s);
  }
  // Many rectangles: the data no longer fits the stack buffer.
  Region many;
  for (int i = 0; i < 100; ++i) many.unite(RECT{i * 4, i * 3, i * 4 + 2, i * 3 + 2});
  EXPECT_EQ(many.getRects().size(), 100u);
}

// ---- DPI helpers and the monitor manager ----------------------------------------------------

desktop::Monitor Mon(RECT r, bool primary, const wchar_t* device, UINT dpi = 96) {
  desktop::Monitor m;
  m.rcMonitor = r;
  m.rcWork = r;
  m.primary = primary;
  m.device = device;
  m.dpi = dpi;
  return m;
}

std::vector<uint8_t> Edid(const std::string& name, std::size_t size = 128) {
  std::vector<uint8_t> e(size, 0);
  uint8_t* d = e.data() + 54 + 18;  // the second descriptor
  d[3] = 0xFC;
  for (std::size_t i = 0; i < 13; ++i) d[5 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : ' ';
  return e;
}

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::reset();
    os::reset();
    testing::resetMonitorManager();
    testing::resetDpiAwarenessCache();
    testing::resetWindowsVersionCache();
    uninitWinSysApi();
    initWinSysApi();
  }
  void TearDown() override {
    desktop::reset();
    os::reset();
    SetProcessDpiAwareness(PROCESS_DPI_UNAWARE);
    testing::resetMonitorManager();
    testing::resetDpiAwarenessCache();
    testing::resetWindowsVersionCache();
  }
  MonitorManager& mgr() { return MonitorManager::instance(); }
  // The enumerations since the manager was last reset (at the case's start).
  int enums() { return static_cast<MonitorManagerWin&>(mgr()).enumerations(); }
  clk::ManualScope clock_;
  testing::LogCapture log_;
};

TEST_F(MonitorTest, DpiHelpersAcrossProfilesAndMissingEntries) {
  desktop::setMonitors({Mon({0, 0, 1920, 1080}, true, L"\\\\.\\DISPLAY1", 144),
                        Mon({1920, 0, 3840, 1080}, false, L"\\\\.\\DISPLAY2", 120)});
  SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
  EXPECT_EQ(getProcessDpiAwareness(), 2);
  SetProcessDpiAwareness(PROCESS_DPI_UNAWARE);
  EXPECT_EQ(getProcessDpiAwareness(), 2) << "cached";
  EXPECT_EQ(getSystemDpi(), 144);
  HMONITOR second = MonitorFromPoint(POINT{2000, 10}, MONITOR_DEFAULTTONULL);
  EXPECT_EQ(getMonitorDpi(second), 120);

  // Windows 7: no SHCORE, no GetDpiForSystem: IsProcessDPIAware and the screen DC answer.
  os::Profile seven;
  seven.major = 6;
  seven.minor = 1;
  os::setProfile(seven);
  uninitWinSysApi();
  testing::resetWindowsVersionCache();
  initWinSysApi();
  testing::resetDpiAwarenessCache();
  SetProcessDpiAwareness(PROCESS_SYSTEM_DPI_AWARE);
  EXPECT_EQ(getProcessDpiAwareness(), 1);
  testing::resetDpiAwarenessCache();
  SetProcessDpiAwareness(PROCESS_DPI_UNAWARE);
  EXPECT_EQ(getProcessDpiAwareness(), 0);
  EXPECT_EQ(getSystemDpi(), 144) << "LOGPIXELSY of the screen DC";
  EXPECT_EQ(getMonitorDpi(second), 144) << "without GetDpiForMonitor the screen DC answers";

  // Nothing looked up at all: still answers.
  uninitWinSysApi();
  testing::resetDpiAwarenessCache();
  SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
  EXPECT_EQ(getProcessDpiAwareness(), 0);
  HWND w = CreateWindowExW(0, L"Static", L"", WS_POPUP, 2000, 10, 100, 100, nullptr, nullptr, nullptr, nullptr);
  if (w != nullptr) {
    EXPECT_EQ(getWindowDpi(w), 144);
    DestroyWindow(w);
  }
}

TEST_F(MonitorTest, ThrottleAndForcedUpdates) {
  mgr().update();
  EXPECT_EQ(enums(), 1);
  EXPECT_EQ(mgr().getMonitorCount(), 1);
  clk::advanceMs(20);
  mgr().update();
  EXPECT_EQ(enums(), 1) << "within 35 ms nothing is done";
  clk::advanceMs(20);
  mgr().update();
  EXPECT_EQ(enums(), 1) << "40 ms later, unchanged metrics: no enumeration";
  mgr().forceUpdate = true;
  mgr().update();
  EXPECT_EQ(enums(), 2);
  EXPECT_FALSE(mgr().forceUpdate);
  testing::resetMonitorManager();
  EXPECT_EQ(enums(), 0) << "a reset manager has enumerated nothing";
  mgr().update();
  EXPECT_EQ(enums(), 1);
}

TEST_F(MonitorTest, HotPlugIsSeenAfterTheThrottle) {
  mgr().update();
  const int base = enums();
  desktop::setMonitors({Mon({0, 0, 1920, 1080}, true, L"\\\\.\\DISPLAY1"),
                        Mon({1920, 0, 3840, 1080}, false, L"\\\\.\\DISPLAY2")});
  clk::advanceMs(10);
  mgr().update();
  EXPECT_EQ(mgr().getMonitorCount(), 1) << "throttled";
  clk::advanceMs(30);
  mgr().update();
  EXPECT_EQ(mgr().getMonitorCount(), 2);
  desktop::setMonitors({Mon({0, 0, 2560, 1440}, true, L"\\\\.\\DISPLAY1")});
  clk::advanceMs(40);
  mgr().update();
  ASSERT_EQ(mgr().getMonitorCount(), 1);
  EXPECT_RECT(mgr().getPrimaryMonitor().rect, 0, 0, 2560, 1440);
  desktop::setMonitors({Mon({0, 0, 2560, 1440}, true, L"\\\\.\\DISPLAY1"),
                        Mon({2560, 0, 4480, 1200}, false, L"\\\\.\\DISPLAY2")});
  clk::advanceMs(40);
  mgr().update();
  desktop::setMonitors({Mon({0, 0, 2560, 1440}, true, L"\\\\.\\DISPLAY1"),
                        Mon({2560, 0, 4480, 1600}, false, L"\\\\.\\DISPLAY2")});
  clk::advanceMs(40);
  mgr().update();
  EXPECT_EQ(enums(), base + 4) << "a change of the virtual height alone re-enumerates";
  EXPECT_RECT(mgr().getMonitors()[1].rect, 2560, 0, 4480, 1600);
}

TEST_F(MonitorTest, PrimaryFirstNamesCarryTheEnumerationCount) {
  auto a = Mon({-1920, 0, 0, 1080}, false, L"\\\\.\\DISPLAY1");
  a.enumOrder = 0;
  a.friendlyName = L"Left";
  auto p = Mon({0, 0, 1920, 1080}, true, L"\\\\.\\DISPLAY2");
  p.enumOrder = 1;
  p.friendlyName = L"Main";
  auto c = Mon({1920, 0, 3840, 1080}, false, L"\\\\.\\DISPLAY3");
  c.enumOrder = 2;
  c.friendlyName = L"Right";
  desktop::setMonitors({a, p, c});
  mgr().update();
  auto list = mgr().getMonitors();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "2.Main");
  EXPECT_EQ(list[1].name, "1.Left");
  EXPECT_EQ(list[2].name, "3.Right");
  EXPECT_EQ(list[0].device, "\\\\.\\DISPLAY2");
  EXPECT_EQ(mgr().getPrimaryMonitor().displayId, list[0].displayId);
  EXPECT_EQ(list[0].deviceId.rfind("\\\\?\\DISPLAY#", 0), 0u) << list[0].deviceId;
  EXPECT_EQ(mgr().getMonitorByDeviceId(list[2].deviceId).displayId, list[2].displayId);
  EXPECT_EQ(mgr().getMonitorByDeviceId(list[2].deviceId + "x").displayId, -1);
  // The log names each monitor in enumeration order.
  auto lines = log_.takeStarting("MonitorManagerWin::enumMonitors, displayId=");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "MonitorManagerWin::enumMonitors, displayId=" + hexId(static_cast<uintptr_t>(list[1].displayId)) +
                          ", device=\\\\.\\DISPLAY1, name=1.Left, scale=1, rect={LT(-1920,0) RB(0,1080) [1920 x 1080]}"
                          ", phys={LT(-1920,0) RB(0,1080) [1920 x 1080]}");
}

TEST_F(MonitorTest, FriendlyNameFallsThroughItsSources) {
  auto m = Mon({0, 0, 1920, 1080}, true, L"\\\\.\\DISPLAY1");
  m.friendlyName = L"Config Name";
  m.edid = Edid("Edid Name");
  m.deviceString = L"Device String";
  desktop::setMonitors({m});
  auto nameNow = [&] {
    mgr().forceUpdate = true;
    mgr().update();
    return mgr().getPrimaryMonitor().name;
  };
  EXPECT_EQ(nameNow(), "1.Config Name");
  os::DisplayFailures f;
  f.displayConfig = true;
  os::setDisplayFailures(f);
  EXPECT_EQ(nameNow(), "1.Edid Name");
  f.edidValue = true;
  os::setDisplayFailures(f);
  EXPECT_EQ(nameNow(), "1.Device String");
  f.edidValue = false;
  f.setupDi = true;
  os::setDisplayFailures(f);
  EXPECT_EQ(nameNow(), "1.Device String");
  f.deviceInterface = true;
  os::setDisplayFailures(f);
  EXPECT_EQ(nameNow(), "1.");
  EXPECT_EQ(mgr().getPrimaryMonitor().deviceId, "\\\\.\\DISPLAY1") << "no interface path: the device name";
}

TEST_F(MonitorTest, EdidNames) {
  struct Case {
    const char* what;
    std::vector<uint8_t> edid;
    std::string want;
  } cases[] = {
      {"trailing blanks and a line feed", Edid("Panel 27\n"), "Panel 27"},
      {"with an extension block", Edid("Panel 27", 256), ""},
      {"a single character", Edid("X"), ""},
      {"two characters", Edid("XY"), "XY"},
      {"no name descriptor", std::vector<uint8_t>(128, 0), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(edidMonitorName(c.edid), c.want) << c.what;
  // Through the device set, matched by the instance id of the interface path.
  auto m = Mon({0, 0, 1920, 1080}, true, L"\\\\.\\DISPLAY1");
  m.interfacePath = L"\\\\?\\DISPLAY#abc1234#5&2b&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
  m.edid = Edid("Panel 27");
  desktop::setMonitors({m});
  EXPECT_EQ(deviceInstanceIdOfPath(toUtf8(m.interfacePath)), "DISPLAY\\ABC1234\\5&2B&0&UID4352");
  EXPECT_EQ(edidMonitorNameOf(MonitorFromPoint(POINT{1, 1}, MONITOR_DEFAULTTONULL)), "Panel 27");
  EXPECT_EQ(deviceInstanceIdOfPath("\\\\?\\DISPLAY_abc1234_5&2b"), "");
  m.interfacePath = L"no-hash-path";
  desktop::setMonitors({m});
  EXPECT_EQ(edidMonitorNameOf(MonitorFromPoint(POINT{1, 1}, MONITOR_DEFAULTTONULL)), "")
      << "a path without '#' finds no device";
}

TEST_F(MonitorTest, UnreadableModeKeepsScaleOneAndForcesTheNextEnumeration) {
  auto m = Mon({0, 0, 1280, 720}, true, L"\\\\.\\DISPLAY1");
  m.physical = RECT{0, 0, 1920, 1080};
  desktop::setMonitors({m});
  mgr().update();
  EXPECT_FLOAT_EQ(mgr().getPrimaryMonitor().scale, 1.5f);
  m.modeReadable = false;
  desktop::setMonitors({m});
  mgr().forceUpdate = true;
  mgr().update();
  const MonitorInfo info = mgr().getPrimaryMonitor();
  EXPECT_RECT(info.phys, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(info.scale, 1.0f) << "not 0: users divide by it";
  EXPECT_FLOAT_EQ(mgr().getScale(info.displayId), 1.0f);
  const int before = enums();
  clk::advanceMs(40);
  mgr().update();
  EXPECT_EQ(enums(), before + 1) << "incomplete forces the next enumeration";
  m.modeReadable = true;
  desktop::setMonitors({m});
  clk::advanceMs(40);
  mgr().update();
  clk::advanceMs(40);
  mgr().update();
  EXPECT_EQ(enums(), before + 2) << "complete again: unchanged metrics stop";
}

TEST_F(MonitorTest, UnknownIdsGiveEmptyAnswers) {
  mgr().update();
  const MonitorInfo none = mgr().getMonitor(12345);
  EXPECT_EQ(none.displayId, -1);
  EXPECT_TRUE(none.name.empty());
  EXPECT_FLOAT_EQ(none.scale, 1.0f);
  EXPECT_RECT(mgr().getRect(12345), 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(mgr().getScale(12345), 1.0f);
}

}  // namespace
}  // namespace jix
