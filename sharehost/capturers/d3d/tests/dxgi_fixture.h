// The desktop-duplication capturer's tests: the manual clock, the log, a private Xvfb of
// 1920 x 1080 with the fixture windows that the Win32 and graphics stand-ins read, the monitor
// manager following its RandR monitors, and a window manager whose blocked test a case can script.
// The Xvfb and the fixture program serve every case of a suite (one process); each case starts
// from the same windows, one monitor and the pointer in the middle.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "d3d/d3d_test.h"
#include "gdi_fixture.h"
#include "jix/screen_capturer_dxgi.h"
#include "jix/window_manager_win.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "win32/x11.h"

// Last (and include this header last): the X headers define names (None, Status) used above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

namespace jix::testing {

inline const bool kSurfacelessEgl = [] {
  setenv("EGL_PLATFORM", "surfaceless", 1);
  return true;
}();

// Blocked at the calls a case names (1 = the first call of the next capture).
class ScriptedWindowManager : public WindowManagerWin {
 public:
  bool isBlocked() override {
    ++calls;
    for (int c : blockedCalls)
      if (c == calls) return true;
    return false;
  }
  std::vector<int> blockedCalls;
  int calls = 0;
};

constexpr uint32_t kYellow = 0xFFFF00;

class DxgiDisplayTest : public GdiDesktopTest {
 protected:
  void SetUp() override {
    GdiDesktopTest::SetUp();
    qev::d3d::resetOutputs();
    auto& o = GlobalCaptureOptions::instance();
    o.captureCursor = false;
    o.dxgiDuplicationSupported = true;
    o.screenWda = false;
    o.filterWindows = true;
    o.d2dProcessing = true;
    ASSERT_TRUE(qev::d3d::eglAvailable())
        << "no EGL context can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
    if (!shared().running) {
      QEV_START_XVFB(xvfb_, 1920, 1080);
      ASSERT_TRUE(fixture_.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                                 {"name=red,class=QevRed,rect=100,100,400,300,color=ff0000",
                                  "name=green,class=QevGreen,rect=1200,600,300,200,color=00ff00",
                                  "name=blue,class=QevBlue,rect=1000,100,200,100,color=0000ff"}))
          << fixture_.why();
      shared().running = true;
    } else {
      restoreDisplay();
    }
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
    refreshMonitors();
    wm_ = std::make_shared<ScriptedWindowManager>();
    ctx_ = std::make_shared<ScreenContext>(wm_);
  }
  static void TearDownTestSuite() {
    shared().fixture.stop();
    shared().xvfb.stop();
    shared().running = false;
  }
  void TearDown() override {
    ctx_.reset();
    wm_.reset();
    qev::win32::x11::closeDisplay();
    qev::d3d::resetOutputs();
    qev::win32::os::setModuleHidden("D3D11", false);
    qev::win32::os::setModuleHidden("D2D1", false);
    auto& o = GlobalCaptureOptions::instance();
    o.captureCursor = true;
    o.dxgiDuplicationSupported = true;
    o.screenWda = false;
    GdiDesktopTest::TearDown();
  }
  void refreshMonitors() {
    auto& mm = MonitorManager::instance();
    clk::advanceMs(100);
    mm.forceUpdate = true;
    mm.update();
    ids_.clear();
    for (const auto& m : mm.getMonitors()) ids_.push_back(m.displayId);
  }
  HMONITOR monitorAt(int x, int y) { return MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL); }
  static int32_t idOf(HMONITOR m) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(m)); }

  // Splits the screen into two RandR monitors, 960 wide each (the left one primary).
  void splitScreen() {
    Display* d = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(d, nullptr);
    XRRMonitorInfo left{};
    left.name = XInternAtom(d, "QEV-LEFT", False);
    left.primary = True;
    left.width = 960;
    left.height = 1080;
    left.mwidth = 250;
    left.mheight = 280;
    XRRMonitorInfo right = left;
    right.name = XInternAtom(d, "QEV-RIGHT", False);
    right.primary = False;
    right.x = 960;
    XRRSetMonitor(d, DefaultRootWindow(d), &left);
    XRRSetMonitor(d, DefaultRootWindow(d), &right);
    XSync(d, False);
    XCloseDisplay(d);
    qev::win32::x11::sync();
    refreshMonitors();
  }
  void movePointer(int x, int y) {
    Display* d = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(d, nullptr);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
  }
  void shareDisplay(int32_t id) {
    SourceConfig config;
    config.displayId = id;
    ASSERT_EQ(wm_->updateSourceConfig(config, true), 0);
    wm_->update();
  }

  // What a case may have changed, put back: the windows' places, their being shown and their order
  // (each above the one before, as they were made), the monitors, the pointer.
  void restoreDisplay() {
    for (const char* line : {"move red 100 100", "move green 1200 600", "move blue 1000 100", "map red", "map green",
                             "map blue", "raise red", "raise green", "raise blue"})
      ASSERT_TRUE(fixture_.command(line)) << line;
    Display* d = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(d, nullptr);
    int n = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), False, &n);
    for (int i = 0; i < n; ++i) {
      char* name = XGetAtomName(d, monitors[i].name);
      if (name != nullptr && std::string(name).rfind("QEV-", 0) == 0)
        XRRDeleteMonitor(d, DefaultRootWindow(d), monitors[i].name);
      if (name != nullptr) XFree(name);
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    XTestFakeMotionEvent(d, -1, 960, 540, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
  }

  struct SharedDisplay {
    qev::testsupport::Xvfb xvfb;
    qev::testsupport::XFixture fixture;
    bool running = false;
  };
  static SharedDisplay& shared() {
    static SharedDisplay* display = new SharedDisplay();  // stopped at the end of each suite
    return *display;
  }

  qev::testsupport::Xvfb& xvfb_ = shared().xvfb;
  qev::testsupport::XFixture& fixture_ = shared().fixture;
  std::shared_ptr<ScriptedWindowManager> wm_;
  std::shared_ptr<ScreenContext> ctx_;
  ScreenFrame frame_;
};

}  // namespace jix::testing
