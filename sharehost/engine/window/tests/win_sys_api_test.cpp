// Windows release, version tests, composition and the late-bound system functions.
#include "jix/win_sys_api.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "win32/system_test.h"

namespace jix {
namespace {

namespace os = qev::win32::os;

os::Profile Profile(DWORD platform, DWORD major, DWORD minor, DWORD build, bool composition = true) {
  os::Profile p;
  p.platformId = platform;
  p.major = major;
  p.minor = minor;
  p.build = build;
  p.composition = composition;
  return p;
}

class WinSysApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::resetWindowsVersionCache();
    uninitWinSysApi();
  }
  void TearDown() override {
    uninitWinSysApi();
    os::reset();
    testing::resetWindowsVersionCache();
  }
  testing::LogCapture log_;
};

struct VersionCase {
  DWORD platform, major, minor, build;
  WindowsVersion want;
};

TEST_F(WinSysApiTest, VersionMap) {
  const VersionCase cases[] = {
      {2, 10, 0, 19045, WIN_10}, {2, 10, 0, 22000, WIN_11}, {2, 10, 0, 21999, WIN_10}, {2, 6, 1, 7601, WIN_7},
      {2, 6, 3, 9600, WIN_8_1},  {2, 5, 2, 3790, WIN_SERVER_2003}, {2, 4, 0, 1381, WIN_NT4},
      {1, 4, 10, 0, WIN_98},     {1, 4, 0, 0, WIN_95},      {1, 4, 90, 0, WIN_ME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.build));
    os::setProfile(Profile(c.platform, c.major, c.minor, c.build));
    testing::resetWindowsVersionCache();
    EXPECT_EQ(getWindowsVersion(), c.want);
    // Cached: a later profile change is not seen.
    os::setProfile(Profile(2, 6, 1, 7601));
    EXPECT_EQ(getWindowsVersion(), c.want);
  }
  auto lines = log_.takeStarting("getWindowsVersion, ");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "getWindowsVersion, major=10, minor=0, build=19045, platform=2");
  EXPECT_EQ(lines.size(), std::size(cases)) << "one line per system query, none from the cache";
}

TEST_F(WinSysApiTest, UnknownReleasesAreNotCachedAndAskedAgain) {
  for (auto p : {Profile(2, 6, 4, 0), Profile(2, 10, 1, 0), Profile(1, 5, 0, 0), Profile(3, 10, 0, 19045)}) {
    os::setProfile(p);
    testing::resetWindowsVersionCache();
    log_.take();
    EXPECT_EQ(getWindowsVersion(), WIN_UNKNOWN);
    EXPECT_EQ(getWindowsVersion(), WIN_UNKNOWN);
    EXPECT_EQ(log_.takeStarting("getWindowsVersion, ").size(), 2u);
  }
  os::Profile failing;
  failing.rtlGetVersionFails = true;
  os::setProfile(failing);
  EXPECT_EQ(getWindowsVersion(), WIN_UNKNOWN);
  EXPECT_TRUE(log_.takeStarting("getWindowsVersion").empty()) << "a failed call logs nothing";
  os::setProfile(os::Profile{});
  EXPECT_EQ(getWindowsVersion(), WIN_10) << "and is asked again";
}

TEST_F(WinSysApiTest, AeroOnSevenAsksDwmAndOnEightDoesNot) {
  os::setProfile(Profile(2, 6, 1, 7601, /*composition=*/false));
  initWinSysApi();
  EXPECT_FALSE(isWindowsVersionOrGreater(2));
  EXPECT_TRUE(isWindowsVersionOrGreater(0));
  EXPECT_FALSE(isAeroEnabled());
  os::setProfile(Profile(2, 6, 1, 7601, true));
  EXPECT_TRUE(isAeroEnabled());
  uninitWinSysApi();
  EXPECT_FALSE(isAeroEnabled()) << "no entry: composition counts as off";
  os::setProfile(Profile(2, 6, 2, 9200, /*composition=*/false));
  EXPECT_TRUE(isAeroEnabled()) << "Windows 8 does not ask DWM";
}

TEST_F(WinSysApiTest, InitOnSevenLeavesLaterFunctionsNullAndLogsEachOnce) {
  os::setProfile(Profile(2, 6, 1, 7601));
  log_.take();
  EXPECT_TRUE(initWinSysApi());
  const WinSysApi& a = winSysApi();
  EXPECT_EQ(a.shcore, nullptr);
  EXPECT_EQ(a.GetProcessDpiAwareness, nullptr);
  EXPECT_EQ(a.GetDpiForMonitor, nullptr);
  EXPECT_EQ(a.GetDpiForSystem, nullptr);
  EXPECT_NE(a.IsProcessDPIAware, nullptr);
  EXPECT_NE(a.DwmIsCompositionEnabled, nullptr);
  EXPECT_NE(a.DwmGetWindowAttribute, nullptr);
  EXPECT_NE(a.SHGetPropertyStoreForWindow, nullptr);
  EXPECT_EQ(a.GetApplicationUserModelId, nullptr);
  EXPECT_EQ(log_.takeStarting("initWinSysApi"),
            (std::vector<std::string>{"initWinSysApi, GetProcAddress failed on GetDpiForSystem",
                                      "initWinSysApi, GetProcAddress failed on GetDpiForWindow",
                                      "initWinSysApi, GetProcAddress failed on GetSystemDpiForProcess",
                                      "initWinSysApi, GetProcAddress failed on GetApplicationUserModelId"}));
  // A second call loads nothing: the held libraries keep what the first call found.
  os::setProfile(os::Profile{});
  EXPECT_TRUE(initWinSysApi());
  EXPECT_EQ(winSysApi().GetDpiForSystem, nullptr);
  EXPECT_NE(winSysApi().shcore, nullptr) << "SHCORE was not held, so it loads now";
  EXPECT_NE(winSysApi().GetProcessDpiAwareness, nullptr);
  EXPECT_TRUE(log_.takeStarting("initWinSysApi").empty());
  uninitWinSysApi();
  const WinSysApi& z = winSysApi();
  EXPECT_EQ(z.user32, nullptr);
  EXPECT_EQ(z.IsProcessDPIAware, nullptr);
  EXPECT_EQ(z.GetProcessDpiAwareness, nullptr);
  EXPECT_EQ(z.DwmGetWindowAttribute, nullptr);
  EXPECT_EQ(z.SHGetPropertyStoreForWindow, nullptr);
}

TEST_F(WinSysApiTest, TenHasEveryEntry) {
  initWinSysApi();
  const WinSysApi& a = winSysApi();
  for (const void* p : {reinterpret_cast<const void*>(a.GetProcessDpiAwareness), reinterpret_cast<const void*>(a.GetDpiForMonitor),
                        reinterpret_cast<const void*>(a.GetDpiForSystem), reinterpret_cast<const void*>(a.GetDpiForWindow),
                        reinterpret_cast<const void*>(a.GetSystemDpiForProcess), reinterpret_cast<const void*>(a.IsProcessDPIAware),
                        reinterpret_cast<const void*>(a.DwmIsCompositionEnabled), reinterpret_cast<const void*>(a.DwmGetWindowAttribute),
                        reinterpret_cast<const void*>(a.SHGetPropertyStoreForWindow),
                        reinterpret_cast<const void*>(a.GetApplicationUserModelId)})
    EXPECT_NE(p, nullptr);
  EXPECT_TRUE(log_.takeStarting("initWinSysApi").empty());
}

}  // namespace
}  // namespace jix
