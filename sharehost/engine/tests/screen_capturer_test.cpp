#include "jix/screen_capturer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "jix/capture_options.h"
#include "jix/host_helpers.h"
#include "jix/monitor_manager.h"
#include "jix/win_sys_api.h"
#include "jix/window_manager_win.h"
#include "log_capture.h"
#include "win32/clock.h"
#include "win32/gdi_test.h"
#include "win32/system_test.h"
#include "win32/user_test.h"

namespace {

namespace desktop = qev::win32::desktop;
namespace gdi = qev::win32::gdi;
namespace clk = qev::win32::clock;
using jix::Rect;

TEST(CaptureRectTest, ByShareTypeCroppingAndSourceRectangle) {
  struct Case {
    const char* name;
    int32_t shareType;
    bool cropping;
    Rect source;
    Rect want;
  };
  const std::vector<Case> cases = {
      {"screen, no source rectangle", jix::kShareScreen, false, {}, {1920, 0, 3840, 1080}},
      {"screen, source inside", jix::kShareScreen, true, {2000, 100, 2500, 600}, {2000, 100, 2500, 600}},
      {"screen, source across the edge", jix::kShareScreen, false, {3000, -50, 4000, 500}, {3000, 0, 3840, 500}},
      {"screen, source outside the display", jix::kShareScreen, false, {0, 0, 500, 500}, {}},
      {"screen, source touching the display", jix::kShareScreen, false, {1000, 0, 1920, 500}, {1920, 0, 1920, 500}},
      {"window, cropping, source set", jix::kShareWindow, true, {5, 6, 7, 8}, {5, 6, 7, 8}},
      {"window, cropping, no source", jix::kShareWindow, true, {0, 0, 0, 30}, {10, 20, 300, 400}},
      {"app, cropping off", jix::kShareApp, false, {}, {1920, 0, 3840, 1080}},
  };
  auto wm = std::make_shared<jix::WindowManagerWin>();
  wm->sourceRect = RECT{1920, 0, 3840, 1080};
  jix::WindowUpdate u;
  u.cropRegion.setRect(RECT{10, 20, 300, 400});
  wm->commitUpdate(u);
  jix::ScreenContext ctx(wm);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wm->shareType = c.shareType;
    wm->cropping = c.cropping;
    ctx.sourceRect = c.source;
    EXPECT_EQ(ctx.getCaptureRect(), c.want);
  }
}

// Counts the window model's refreshes.
class CountingManager : public jix::WindowManagerWin {
 public:
  void update() override {
    ++updates;
    WindowManagerWin::update();
  }
  int updates = 0;
};

// A capturer whose grab is a script: it fills a frame and says what it knows.
class ScriptedCapturer : public jix::ScreenCapturerWin {
 public:
  using ScreenCapturerWin::ScreenCapturerWin;
  int doCapture(jix::ScreenFrame& frame, jix::CaptureInfo* info) override {
    ++grabs;
    return script ? script(frame, *info) : 0;
  }
  bool canCropWindows() override { return true; }
  std::function<int(jix::ScreenFrame&, jix::CaptureInfo&)> script;
  int grabs = 0;
};

struct Recorder : jix::ScreenCapturer::Callback {
  void onSharedDisplayRemoved(int32_t id) override { removed.push_back(id); }
  void onCaptureDisplayChanged(int32_t id, int32_t l, int32_t t, int32_t r, int32_t b) override {
    displays.push_back({id, Rect{l, t, r, b}});
  }
  void onCaptureWindowsChanged(std::vector<jix::WindowRecord>) override {}
  void onCapturePositionChanged(int32_t, int32_t, int32_t, int32_t) override {}
  void onCaptureEvent(int32_t, int32_t, int32_t) override {}
  void onCaptureError(int32_t) override {}
  void onCaptureStateChanged(int32_t, int32_t) override {}
  void onHostCrashReport(std::string) override {}
  void onCaptureFpsChanged(int32_t) override {}
  void onCompatibilityCheckNeeded() override {}
  std::vector<int32_t> removed;
  std::vector<std::pair<int32_t, Rect>> displays;
};

desktop::Monitor Mon(RECT r, const wchar_t* device, bool primary = false) {
  desktop::Monitor m;
  m.rcMonitor = m.rcWork = r;
  m.primary = primary;
  m.device = device;
  return m;
}

class CapturerBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::reset();
    gdi::reset();
    qev::win32::os::reset();
    jix::testing::resetMonitorManager();
    jix::testing::resetDpiAwarenessCache();
    jix::uninitWinSysApi();
    jix::initWinSysApi();
    desktop::setMonitors({Mon({0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", true), Mon({1920, 0, 3840, 1080}, L"\\\\.\\DISPLAY2")});
    clk::advanceMs(100);
    auto& mm = jix::MonitorManager::instance();
    mm.forceUpdate = true;
    mm.update();
    for (const auto& m : mm.getMonitors()) ids_.push_back(m.displayId);
    ASSERT_EQ(ids_.size(), 2u);
    wm_ = std::make_shared<CountingManager>();
    ctx_ = std::make_shared<jix::ScreenContext>(wm_);
  }
  void TearDown() override {
    auto& o = jix::GlobalCaptureOptions::instance();
    o.isCaptureHost = false;
    o.captureCursor = true;
    desktop::reset();
    gdi::reset();
    jix::testing::resetMonitorManager();
    jix::testing::resetDpiAwarenessCache();
  }
  // Screen sharing of the second display.
  std::unique_ptr<ScriptedCapturer> screenCapturer() {
    jix::SourceConfig config;
    config.displayId = ids_[1];
    EXPECT_EQ(wm_->updateSourceConfig(config, true), 0);
    auto c = std::make_unique<ScriptedCapturer>(ctx_);
    c->setCallback(&rec_);
    EXPECT_TRUE(c->initCapturer());
    return c;
  }
  clk::ManualScope clock_;
  jix::testing::LogCapture log_;
  std::vector<int32_t> ids_;
  std::shared_ptr<CountingManager> wm_;
  std::shared_ptr<jix::ScreenContext> ctx_;
  Recorder rec_;
  jix::ScreenFrame frame_;
};

TEST_F(CapturerBaseTest, RemovedDisplayIsReportedAndEndsCaptureBeforeTheGrab) {
  auto c = screenCapturer();
  ASSERT_EQ(c->capture(frame_), 0);
  ASSERT_EQ(c->grabs, 1);
  desktop::setMonitors({Mon({0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", true)});
  clk::advanceMs(100);
  EXPECT_EQ(c->capture(frame_), jix::KM_ERR_DISPLAY_REMOVED);
  EXPECT_EQ(rec_.removed, std::vector<int32_t>{ids_[1]});
  EXPECT_EQ(c->grabs, 1);
}

TEST_F(CapturerBaseTest, DisplayIsReportedFirstThenOnlyWhenChanged) {
  auto c = screenCapturer();
  ASSERT_EQ(c->capture(frame_), 0);
  ASSERT_EQ(rec_.displays.size(), 1u);
  EXPECT_EQ(rec_.displays[0].first, ids_[1]);
  EXPECT_EQ(rec_.displays[0].second, (Rect{1920, 0, 3840, 1080}));
  c->script = [](jix::ScreenFrame&, jix::CaptureInfo&) { return -1; };
  EXPECT_EQ(c->capture(frame_), -1);
  EXPECT_EQ(c->capture(frame_), -1);
  EXPECT_EQ(rec_.displays.size(), 1u);
  {
    std::lock_guard lock(wm_->mutex());
    wm_->displayChanged = true;
  }
  EXPECT_EQ(c->capture(frame_), -1);  // failures report too
  EXPECT_EQ(rec_.displays.size(), 2u);
  EXPECT_FALSE(wm_->displayChanged);
  EXPECT_EQ(c->stats.callCount, 4u);
}

TEST_F(CapturerBaseTest, MagnifierKindSkipsTheModelRefreshAndTheStatistics) {
  auto c = screenCapturer();
  wm_->capturerKind = jix::kCapturerMagnifier;
  const int before = wm_->updates;
  ASSERT_EQ(c->capture(frame_), 0);  // refreshPending: the first one refreshes
  EXPECT_EQ(wm_->updates, before + 1);
  ASSERT_EQ(c->capture(frame_), 0);
  EXPECT_EQ(wm_->updates, before + 1);
  EXPECT_EQ(c->stats.callCount, 0u);
  wm_->capturerKind = jix::kCapturerGdi;
  ASSERT_EQ(c->capture(frame_), 0);
  EXPECT_EQ(wm_->updates, before + 2);
  EXPECT_EQ(c->stats.callCount, 1u);
}

uint32_t pixel(const jix::ScreenFrame& f, int32_t x, int32_t y, bool topDown) {
  const int32_t row = topDown ? y : f.height() - 1 - y;
  uint32_t v;
  std::memcpy(&v, f.pixels() + static_cast<std::size_t>(row) * f.format().stride[0] + x * 4, 4);
  return v;
}

TEST_F(CapturerBaseTest, MaskBackgroundAndCursorArePaintedInBothRowOrders) {
  wm_->addSharedWindow(reinterpret_cast<HWND>(0x1234));  // window sharing
  wm_->shareType = jix::kShareWindow;
  const auto& cursor = gdi::cursorImage();
  SetCursorPos(150, 55);  // frame (50, 5)
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    ScriptedCapturer c(ctx_);
    c.script = [&](jix::ScreenFrame& f, jix::CaptureInfo& info) {
      f.allocate(4, 64, 48);
      std::vector<uint8_t> grey(64 * 48 * 4, 0x80);
      f.appendData(grey.data(), grey.size());
      f.rect = Rect{100, 50, 164, 98};
      info.topDown = topDown;
      info.paintMask = true;
      info.maskRegion.setRect(RECT{110, 60, 120, 70});        // frame (10, 10)-(20, 20)
      info.uncoveredRegion.setRect(RECT{140, 80, 200, 200});  // cut at the frame: (40, 30)-(64, 48)
      info.displayId = ids_[0];
      return 0;
    };
    ASSERT_EQ(c.capture(frame_), 0);
    EXPECT_TRUE(c.isCursorInFrame());
    const uint32_t fg = 0x006FDE6F, grey = 0x80808080;
    EXPECT_EQ(pixel(frame_, 10, 10, topDown), fg);           // on the hatch
    EXPECT_EQ(pixel(frame_, 11, 10, topDown), 0x00FFFFFFu);  // a gap
    EXPECT_EQ(pixel(frame_, 13, 10, topDown), fg);           // 13 % 8 + 10 % 8 == 7
    EXPECT_EQ(pixel(frame_, 20, 10, topDown), grey);
    EXPECT_EQ(pixel(frame_, 9, 12, topDown), grey);
    EXPECT_EQ(pixel(frame_, 46, 30, topDown), 0x00000000u);  // background colour on the hatch
    EXPECT_EQ(pixel(frame_, 40, 30, topDown), 0x00FFFFFFu);
    EXPECT_EQ(pixel(frame_, 39, 30, topDown), grey);
    EXPECT_EQ(pixel(frame_, 50, 5, topDown), cursor.at(0, 0));
    EXPECT_EQ(pixel(frame_, 51, 7, topDown), cursor.at(1, 2));
    EXPECT_EQ(pixel(frame_, 49, 5, topDown), grey);
  }
}

TEST_F(CapturerBaseTest, NothingIsPaintedOverAFrameThatHasItAll) {
  auto c = screenCapturer();
  SetCursorPos(1925, 5);
  c->script = [&](jix::ScreenFrame& f, jix::CaptureInfo& info) {
    f.allocate(4, 16, 16);
    std::vector<uint8_t> grey(16 * 16 * 4, 0x80);
    f.appendData(grey.data(), grey.size());
    f.rect = Rect{1920, 0, 1936, 16};
    info.cursorInFrame = true;
    info.paintMask = false;
    info.maskRegion.setRect(RECT{1920, 0, 1930, 10});
    info.uncoveredRegion.setRect(RECT{1920, 0, 1930, 10});  // screen sharing: no background
    return 0;
  };
  ASSERT_EQ(c->capture(frame_), 0);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(pixel(frame_, x, y, false), 0x80808080u);
  EXPECT_TRUE(c->isCursorInFrame());
}

TEST_F(CapturerBaseTest, AnimationIsSavedAndRestoredExactlyOnce) {
  struct Case {
    const char* name;
    int initial;
    bool failGet, failSet;
    int writesAfterInit, writesAfterDestroy;
    bool animationOff;
  };
  const std::vector<Case> cases = {
      {"on", 1, false, false, 1, 2, true},
      {"already off", 0, false, false, 0, 0, true},
      {"set fails", 1, false, true, 0, 0, false},
      {"get fails", 1, true, false, 0, 0, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    gdi::reset();
    gdi::setAnimation(k.initial);
    gdi::failAnimation(k.failGet, k.failSet);
    wm_->animationOff = false;
    {
      auto c = screenCapturer();
      EXPECT_EQ(gdi::animationWrites(), k.writesAfterInit);
      EXPECT_EQ(wm_->animationOff.load(), k.animationOff);
      if (k.writesAfterInit == 1) {
        EXPECT_EQ(gdi::animation(), 0);
      }
      EXPECT_EQ(c->savedAnimation != nullptr, k.writesAfterInit == 1);
      gdi::failAnimation(false, false);
    }
    EXPECT_EQ(gdi::animationWrites(), k.writesAfterDestroy);
    EXPECT_EQ(gdi::animation(), k.initial);
    EXPECT_FALSE(wm_->animationOff.load());
  }
  gdi::reset();
  gdi::failAnimation(false, true);
  log_.take();
  { auto c = screenCapturer(); }
  EXPECT_EQ(log_.takeStarting("ScreenCapturerWin::disableSystemAnimation, failed, err=5").size(), 1u);
}

TEST_F(CapturerBaseTest, AnotherDisplayInAnUnawareCaptureHostNeedsANewCapturer) {
  jix::GlobalCaptureOptions::instance().isCaptureHost = true;
  for (auto awareness : {PROCESS_PER_MONITOR_DPI_AWARE, PROCESS_DPI_UNAWARE}) {
    SetProcessDpiAwareness(awareness);
    jix::testing::resetDpiAwarenessCache();
    auto c = screenCapturer();
    ASSERT_EQ(c->capture(frame_), 0);
    EXPECT_EQ(c->selectSharedDisplay(ids_[1]), 0);  // the same display
    ASSERT_EQ(c->capture(frame_), 0);
    EXPECT_EQ(c->selectSharedDisplay(ids_[0]), 0);
    EXPECT_EQ(c->sharedDisplay->displayId, ids_[0]);
    const int expect = awareness == PROCESS_DPI_UNAWARE ? jix::KM_ERR_NOT_INITIALIZED : 0;
    const int grabs = c->grabs;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c->capture(frame_), expect);
    EXPECT_EQ(c->grabs, grabs + (expect == 0 ? 3 : 0));
  }
  EXPECT_EQ(log_.count("ScreenCapturerWin::selectSharedDisplay, fallback IPC capturer"), 1);
}

TEST_F(CapturerBaseTest, SourceConfigurationKeepsTheCheckerOnlyForScreens) {
  auto c = screenCapturer();
  ASSERT_NE(c->sharedDisplay, nullptr);
  jix::SourceConfig windows;
  windows.sharedWindows.push_back(reinterpret_cast<HWND>(0x4444));  // no such window
  ASSERT_EQ(wm_->updateSourceConfig(windows, true), 0);
  EXPECT_EQ(c->updateSourceConfig(windows), 0);
  EXPECT_EQ(c->sharedDisplay, nullptr);
  EXPECT_EQ(log_.count("ScreenCapturerWin, bringWindowToTop 00004444"), 1);
}

}  // namespace
