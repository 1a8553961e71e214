// The window model on real windows of another process: a private Xvfb with the fixture windows.
#include <gtest/gtest.h>

#include "jix/capture_options.h"
#include "jix/monitor_manager.h"
#include "jix/region.h"
#include "jix/win_hooks.h"
#include "jix/window_manager_win.h"
#include "log_capture.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "window_fixture.h"
#include "win32/x11.h"
// Last: it brings the X headers.
#include "suite_xvfb.h"

namespace jix {
namespace {

namespace os = qev::win32::os;
namespace clk = qev::win32::clock;

BOOL CALLBACK collect(HWND w, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

HWND foreign(const wchar_t* cls) {
  std::vector<HWND> all;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
  for (HWND w : all) {
    wchar_t buf[64] = {};
    GetClassNameW(w, buf, 64);
    if (std::wstring(buf) == cls) return w;
  }
  return nullptr;
}

class X11WindowModelTest : public testing::WindowModelTest {
 protected:
  static void TearDownTestSuite() { testing::SuiteXvfb::instance().stop(); }
  void SetUp() override {
    testing::WindowModelTest::SetUp();
    JIX_SUITE_XVFB(1920, 1080);
    // Two programs: the shared application (a, c) and another one (b, over half of a).
    ASSERT_TRUE(fixture_.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                               {"name=a,class=QevA,rect=100,100,400,300,color=ff0000",
                                "name=c,class=QevC,rect=900,100,200,200,color=00ff00,unmapped=1"}))
        << fixture_.why();
    ASSERT_TRUE(other_.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                             {"name=b,class=QevB,rect=300,100,400,300,color=0000ff"}))
        << other_.why();
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
    a_ = foreign(L"QevA");
    b_ = foreign(L"QevB");
    c_ = foreign(L"QevC");
    ASSERT_TRUE(a_ != nullptr && b_ != nullptr && c_ != nullptr);
  }
  void TearDown() override {
    WinHookMgr::instance().UninstallHooks();
    qev::win32::x11::closeDisplay();
    fixture_.stop();
    other_.stop();
    testing::WindowModelTest::TearDown();
  }
  // The server's change is in the window list and the hook thread has seen its events.
  bool changedAfter(const std::string& command) {
    EXPECT_TRUE(command.empty() || fixture_.command(command)) << command;
    qev::win32::x11::sync();
    testing::syncHookThread();
    return WinHookMgr::instance().windowChanged.exchange(false);
  }

  qev::testsupport::Xvfb& xvfb_ = testing::SuiteXvfb::instance().server();
  qev::testsupport::XFixture fixture_;
  qev::testsupport::XFixture other_;
  HWND a_ = nullptr, b_ = nullptr, c_ = nullptr;
};

TEST_F(X11WindowModelTest, HookFlagsFollowTheServersWindowEvents) {
  WinHookMgr& m = WinHookMgr::instance();
  ASSERT_TRUE(m.InstallHooks());
  changedAfter("");
  EXPECT_TRUE(changedAfter("map c"));
  EXPECT_TRUE(changedAfter("move c 920 100"));
  EXPECT_TRUE(changedAfter("unmap c"));
  EXPECT_FALSE(changedAfter("")) << "nothing happened since";

  // The dragged window's own moves are ignored.
  os::raiseWinEvent(EVENT_SYSTEM_MOVESIZESTART, a_);
  testing::syncHookThread();
  EXPECT_EQ(m.movingWindow.load(), a_);
  EXPECT_FALSE(changedAfter("move a 120 100"));
  os::raiseWinEvent(EVENT_SYSTEM_MOVESIZEEND, a_);
  testing::syncHookThread();
  EXPECT_EQ(m.movingWindow.load(), nullptr);
  EXPECT_TRUE(changedAfter("move a 100 100"));
}

// The window model's first region scenario (a shared application's window half covered by another
// program's window) on real windows, and on the model's own windows standing in for them.
TEST_F(X11WindowModelTest, HalfCoveredSharedWindowGivesTheSameRegionsAsModelWindows) {
  clk::ManualScope clock;
  MonitorManager::instance().update();
  auto& o = GlobalCaptureOptions::instance();
  const bool filter = o.filterWindows.load();
  o.filterWindows = true;
  struct Regions {
    std::vector<HWND> shared, excluded;
    std::string sharedRegion, maskRegion;
  };
  const auto compute = [](DWORD app) {
    WindowManagerWin wm;
    wm.addSharedApp(static_cast<int32_t>(app));
    wm.update();
    return Regions{wm.getSharedWindows(), wm.getExcludedWindows(), regionToString(wm.getSharedRegion()),
                   regionToString(wm.getMaskRegion())};
  };
  const DWORD app = static_cast<DWORD>(fixture_.pid()), other = static_cast<DWORD>(other_.pid());
  const Regions real = compute(app);
  EXPECT_EQ(real.shared, std::vector<HWND>{a_});
  EXPECT_EQ(real.excluded, std::vector<HWND>{b_});
  EXPECT_EQ(real.sharedRegion, regionToString(Region(RECT{100, 100, 300, 400})));
  EXPECT_EQ(real.maskRegion, regionToString(Region(RECT{300, 100, 500, 400})));

  qev::win32::x11::closeDisplay();
  testing::WinSpec spec;
  spec.pid = app;
  spec.rect = {100, 100, 500, 400};
  windows_.make(spec);
  spec.pid = other;
  spec.rect = {300, 100, 700, 400};
  windows_.make(spec);  // on top
  const Regions model = compute(app);
  EXPECT_EQ(model.sharedRegion, real.sharedRegion);
  EXPECT_EQ(model.maskRegion, real.maskRegion);
  o.filterWindows = filter;
}

}  // namespace
}  // namespace jix
