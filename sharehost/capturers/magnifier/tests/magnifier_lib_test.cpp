#include "jix/magnifier_lib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jix/capture_options.h"
#include "jix/monitor_manager.h"
#include "jix/present_hooks.h"
#include "jix/win_sys_api.h"
#include "kept_options.h"
#include "log_capture.h"
#include "win32/gdi_draw.h"
#include "win32/layered.h"
#include "win32/system_test.h"
#include "win32/user_test.h"

namespace jix::testing {
namespace {

void setMonitorCount(int n) {
  std::vector<qev::win32::desktop::Monitor> set(n);
  for (int i = 0; i < n; ++i) set[i].rcMonitor = RECT{1920 * i, 0, 1920 * (i + 1), 1080};
  set[0].primary = true;
  qev::win32::desktop::setMonitors(set);
  MonitorManager::instance().forceUpdate = true;
  MonitorManager::instance().update();
}

class MagnifierLibTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    reset();
    qev::win32::desktop::setMonitors(qev::win32::desktop::defaultMonitors());
    resetMonitorManager();
  }
  static void reset() {
    auto& o = GlobalCaptureOptions::instance();
    o.magPreferredMode = 0;
    o.magCaptureOnHost = false;
    o.isCaptureHost = true;
    o.magProcessImage = false;
    hdxEnabled = false;
    hdxTargetWindow = nullptr;
    qev::magnification::setFailures({});
    resetWindowsVersionCache();
  }
  // What uninit will do: the windows, the class and the runtime.
  static void teardown(MagnifierLib& lib) {
    for (HWND w : {lib.hostWindow, lib.ownerWindow})
      if (w != nullptr) DestroyWindow(w);
    UnregisterClassW(kMagHostWindowClass, lib.instance);
    if (lib.initialized) lib.MagUninitialize();
  }

  KeptMagOptions kept_;  // before the set-up, back after the tear-down
};

TEST_F(MagnifierLibTest, ModeChoice) {
  struct Case {
    const char* name;
    DWORD major, minor, build;
    bool hdx;
    int preferred;
    bool captureHost, onHost;
    int monitors;
    int want;
    bool forceLine;
  } cases[] = {
      {"8.1, host, two monitors", 6, 3, 9600, false, 0, true, false, 2, 1, false},
      {"Windows 7", 6, 1, 7601, false, 0, true, false, 2, 0, false},
      {"hdx with preferred 2", 6, 1, 7601, true, 2, true, false, 2, 3, false},
      {"hdx without preferred 2", 6, 3, 9600, true, 1, true, false, 2, 1, false},
      {"preferred 1, one monitor", 6, 3, 9600, false, 1, true, false, 1, 0, false},
      {"host with one monitor keeps its mode", 6, 3, 9600, false, 0, true, false, 1, 1, false},
      {"not the host, one monitor", 6, 3, 9600, false, 0, false, false, 1, 0, true},
      {"capture on host, one monitor", 6, 3, 9600, false, 0, true, true, 1, 0, true},
      {"hdx mode forced too", 6, 1, 7601, true, 2, false, false, 1, 0, true},
      {"not the host, two monitors", 6, 3, 9600, false, 0, false, false, 2, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    qev::win32::os::Profile p;
    p.major = k.major;
    p.minor = k.minor;
    p.build = k.build;
    qev::win32::os::ProfileScope profile(p);
    resetWindowsVersionCache();
    setMonitorCount(k.monitors);
    auto& o = GlobalCaptureOptions::instance();
    o.magPreferredMode = k.preferred;
    o.isCaptureHost = k.captureHost;
    o.magCaptureOnHost = k.onHost;
    hdxEnabled = k.hdx;
    LogCapture log;
    MagnifierLib lib;
    ASSERT_TRUE(lib.initialize(false, false));
    EXPECT_EQ(lib.mode, k.want);
    EXPECT_EQ(log.count("MagnifierLib::initialize, force mode callback, mode="), k.forceLine ? 1 : 0);
    EXPECT_EQ(log.count("MagnifierLib::initialize, mode=" + std::to_string(k.want) + ", d1="), 1);
    EXPECT_EQ(hdxTargetWindow.load(), k.want == 3 ? lib.magWindow : nullptr);
    teardown(lib);
    hdxTargetWindow = nullptr;
  }
}

// Styles, layered alpha and owners read back from the window model, per mode.
TEST_F(MagnifierLibTest, WindowsPerMode) {
  struct Case {
    int preferred;
    DWORD major, minor, build;
    bool hdx;
    int mode;
    LONG_PTR hostStyle, hostEx;
    bool alpha0, owned, visible;
  } cases[] = {
      // Top-level windows always get WS_CLIPSIBLINGS from the system.
      {0, 6, 1, 7601, false, 0, WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_LAYERED, false, false, false},
      {0, 6, 3, 9600, false, 1, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_LAYERED | WS_EX_TOOLWINDOW,
       true, true, true},
      {2, 6, 1, 7601, true, 3, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_LAYERED, true, false, false},
  };
  setMonitorCount(2);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    qev::win32::os::Profile p;
    p.major = k.major;
    p.minor = k.minor;
    p.build = k.build;
    qev::win32::os::ProfileScope profile(p);
    resetWindowsVersionCache();
    GlobalCaptureOptions::instance().magPreferredMode = k.preferred;
    hdxEnabled = k.hdx;
    MagnifierLib lib;
    ASSERT_TRUE(lib.initialize(true, false));
    ASSERT_EQ(lib.mode, k.mode);
    const LONG_PTR style = GetWindowLongPtrW(lib.hostWindow, GWL_STYLE);
    EXPECT_EQ(style & (WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CHILD), k.hostStyle);
    EXPECT_EQ(GetWindowLongPtrW(lib.hostWindow, GWL_EXSTYLE) & (WS_EX_LAYERED | WS_EX_TOOLWINDOW), k.hostEx);
    BYTE alpha = 255;
    DWORD flags = 0;
    EXPECT_EQ(GetLayeredWindowAttributes(lib.hostWindow, nullptr, &alpha, &flags) && (flags & LWA_ALPHA) && alpha == 0,
              k.alpha0);
    EXPECT_EQ(lib.ownerWindow != nullptr, k.owned);
    EXPECT_EQ(GetWindow(lib.hostWindow, GW_OWNER), lib.ownerWindow);
    if (k.owned) {
      EXPECT_FALSE(IsWindowVisible(lib.ownerWindow));
    }
    EXPECT_EQ(IsWindowVisible(lib.hostWindow) != FALSE, k.visible);
    EXPECT_EQ(GetParent(lib.magWindow), lib.hostWindow);
    EXPECT_EQ(GetWindowLongPtrW(lib.magWindow, GWL_STYLE) & (WS_CHILD | MS_SHOWMAGNIFIEDCURSOR),
              WS_CHILD | MS_SHOWMAGNIFIEDCURSOR);
    wchar_t title[64] = {};
    GetWindowTextW(lib.magWindow, title, 64);
    EXPECT_STREQ(title, L"JIX Magnifier Control");
    teardown(lib);
    hdxTargetWindow = nullptr;
  }
}

TEST_F(MagnifierLibTest, RuntimeFailures) {
  {
    LogCapture log;
    qev::win32::os::setExportHidden("Magnification", "MagGetColorEffect", true);
    MagnifierLib lib;
    qev::win32::os::setExportHidden("Magnification", "MagGetColorEffect", false);
    const auto lines = log.takeStarting("MagnifierLib, GetProcAddress failed on ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("MagnifierLib, GetProcAddress failed on MagGetColorEffect, err=127", 0), 0u);
    EXPECT_FALSE(lib.initialize(false, false)) << "refused without every entry point";
    EXPECT_FALSE(lib.isReady());
  }
  {
    qev::magnification::setFailures({.initialize = true});
    MagnifierLib lib;
    EXPECT_FALSE(lib.initialize(false, false));
    EXPECT_FALSE(lib.isReady());
  }
  // A failed control must not leave the host window and the class behind, or no later initialize
  // in the process could register the class again.
  LogCapture log;
  qev::magnification::setFailures({.createControl = true});
  MagnifierLib failing;
  EXPECT_FALSE(failing.initialize(false, false));
  EXPECT_EQ(log.count("createMagHostWindows failed to create mag window, err="), 1);
  EXPECT_EQ(failing.hostWindow, nullptr);
  EXPECT_EQ(qev::magnification::initializeCount(), 0) << "runtime released";
  qev::magnification::setFailures({});
  MagnifierLib lib;
  ASSERT_TRUE(lib.initialize(false, false));
  EXPECT_TRUE(lib.isReady());
  EXPECT_TRUE(lib.initialize(false, false)) << "once per life cycle";
  EXPECT_EQ(qev::magnification::initializeCount(), 1);
  teardown(lib);
}

TEST_F(MagnifierLibTest, PlacingTheHost) {
  setMonitorCount(2);
  MagnifierLib lib;
  ASSERT_TRUE(lib.initialize(false, false));
  LogCapture log;
  const RECT r{100, 50, 740, 530};
  EXPECT_TRUE(lib.updateMagHostWindow(r));
  RECT got{};
  GetWindowRect(lib.hostWindow, &got);
  EXPECT_TRUE(EqualRect(&got, &r));
  GetClientRect(lib.magWindow, &got);
  EXPECT_EQ(got.right, 640);
  EXPECT_EQ(got.bottom, 480);
  SetWindowPos(lib.hostWindow, nullptr, 0, 0, 10, 10, SWP_NOZORDER);
  EXPECT_FALSE(lib.updateMagHostWindow(r)) << "same rectangle";
  GetWindowRect(lib.hostWindow, &got);
  EXPECT_EQ(got.right, 10) << "nothing moved";
  EXPECT_EQ(log.count("MagnifierLib::updateMagHostWindow, w=640, h=480"), 1);

  lib.updateMagHostWindow(300, 200);
  GetWindowRect(lib.hostWindow, &got);
  const RECT origin{0, 0, 300, 200};
  EXPECT_TRUE(EqualRect(&got, &origin));
  EXPECT_EQ(log.count("MagnifierLib::updateMagHostWindow, nw=300, nh=200, ow=0, oh=0"), 1);
  lib.updateMagHostWindow(300, 200);
  EXPECT_EQ(log.count("MagnifierLib::updateMagHostWindow, nw="), 1);

  lib.windowCapturer = std::make_unique<WindowCapturer>();
  lib.setDestSize(1280, 720);
  EXPECT_EQ(lib.windowCapturer->maxWidth, 1280);
  EXPECT_EQ(lib.windowCapturer->maxHeight, 720);
  EXPECT_EQ(lib.updateDestWindow(r), 0) << "no destination window";

  ASSERT_TRUE(lib.setWindowSource(RECT{1, 2, 3, 4}));
  RECT src{};
  ASSERT_TRUE(lib.MagGetWindowSource(lib.magWindow, &src));
  EXPECT_EQ(src.bottom, 4);
  teardown(lib);
}

}  // namespace
}  // namespace jix::testing
