// The WGC capturer on a real display: window selection, display capture and its failure rules.
#include "jix/screen_capturer_wgc.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "jix/capturer_factory.h"
#include "jix/velt_window_capturer.h"
#include "jix/window_capturer.h"
#include "jix/window_manager_win.h"
#include "wgc_fixture.h"
#include "win32/system_test.h"
#include "x_painter.h"

namespace jix::testing {
namespace {

constexpr uint32_t kHatch = 0x6FDE6F;  // the mask's hatch colour

class ScreenCapturerWgcTest : public WgcDisplayTest {
 protected:
  void SetUp() override {
    WgcDisplayTest::SetUp();
    if (HasFatalFailure()) return;
    wm_ = std::make_shared<WindowManagerWin>();
    ctx_ = std::make_shared<ScreenContext>(wm_);
    auto& o = GlobalCaptureOptions::instance();
    o.screenWda = false;
    o.wdaFallback = false;
    o.filterWindows = true;
    o.captureCursor = true;
    o.wgcCaptureCursor = true;
  }
  void TearDown() override {
    capturer_.reset();
    wm_.reset();
    ctx_.reset();
    auto& o = GlobalCaptureOptions::instance();
    o.screenWda = false;
    o.wdaFallback = false;
    o.captureCursor = true;
    qev::win32::os::setDisplayAffinityRefused(nullptr, false);
    WgcDisplayTest::TearDown();
  }
  void shareWindows(std::vector<HWND> windows) {
    SourceConfig config;
    config.sharedWindows = std::move(windows);
    ASSERT_EQ(wm_->updateSourceConfig(config, true), 0);
    wm_->sharedDisplayId = ids_[0];
    wm_->windowsDirty = true;  // no window-event hooks run here
    wm_->update();
  }
  void shareDisplay(std::vector<HWND> unshared = {}) {
    SourceConfig config;
    config.displayId = ids_[0];
    config.unsharedWindows = std::move(unshared);
    ASSERT_EQ(wm_->updateSourceConfig(config, true), 0);
    wm_->update();
  }
  ScreenCapturerWgc& capturer() {
    if (!capturer_) capturer_ = std::make_unique<ScreenCapturerWgc>(ctx_);
    return *capturer_;
  }
  std::string startWindow(HWND w) { return "startWindow " + handleText(w) + "\n"; }

  std::shared_ptr<WindowManagerWin> wm_;
  std::shared_ptr<ScreenContext> ctx_;
  std::unique_ptr<ScreenCapturerWgc> capturer_;
};

// Only the lines of the calls that select a source.
std::string starts(const std::string& calls) {
  std::string out;
  size_t at = 0;
  while (at < calls.size()) {
    const size_t end = calls.find('\n', at);
    const std::string line = calls.substr(at, end - at);
    if (line.rfind("start", 0) == 0 || line == "create" || line == "release") out += line + "\n";
    at = end + 1;
  }
  return out;
}

TEST_F(ScreenCapturerWgcTest, WalksTheSharedWindowsFromTheLastAndKeepsOneThatStillCaptures) {
  ASSERT_TRUE(setVeltSwitch("deny", reinterpret_cast<intptr_t>(a_)));
  ASSERT_TRUE(setVeltSwitch("deny", reinterpret_cast<intptr_t>(c_)));
  shareWindows({a_, b_, c_});
  CaptureInfo info;
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  EXPECT_EQ(starts(takeVeltCalls()), "create\n" + startWindow(b_));
  ASSERT_EQ(frame_.width(), 400);
  EXPECT_EQ(bgraAt(frame_, 390, 290), kGreen);
  EXPECT_EQ(capturer().currentWindow, b_);
  EXPECT_TRUE(info.cursorInFrame);
  EXPECT_FALSE(info.paintMask);
  EXPECT_FALSE(info.topDown);

  // The same list goes straight to capture.
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  EXPECT_EQ(starts(takeVeltCalls()), "");

  // The list runs from the bottom window up. [B] -> [A, B] while B still captures: B is kept.
  ASSERT_TRUE(setVeltSwitch("reset", 1));
  shareWindows({b_});
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  ASSERT_TRUE(fixture_.command("raise b"));
  qev::win32::x11::sync();
  shareWindows({a_, b_});
  ASSERT_EQ(wm_->getSharedWindows(), (std::vector<HWND>{a_, b_}));
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  EXPECT_EQ(starts(takeVeltCalls()), "");
  // [B, A] with A capturable: the walk meets A first.
  ASSERT_TRUE(fixture_.command("raise a"));
  qev::win32::x11::sync();
  shareWindows({a_, b_});
  ASSERT_EQ(wm_->getSharedWindows(), (std::vector<HWND>{b_, a_}));
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  EXPECT_EQ(starts(takeVeltCalls()), startWindow(a_));
  EXPECT_EQ(bgraAt(frame_, 10, 10), kRed);
  EXPECT_EQ(frame_.width(), 200);
}

TEST_F(ScreenCapturerWgcTest, WindowSharingFailuresAndTheCursorSetting) {
  // No shared window.
  ASSERT_EQ(wm_->shareType.load(), kShareNone);
  EXPECT_EQ(capturer().doCapture(frame_, nullptr), KM_ERR_EMPTY_CAPTURE_RECT);

  // None capturable.
  for (HWND w : {a_, b_, c_}) ASSERT_TRUE(setVeltSwitch("deny", reinterpret_cast<intptr_t>(w)));
  shareWindows({a_, b_, c_});
  EXPECT_EQ(capturer().doCapture(frame_, nullptr), KM_ERR_NOT_INITIALIZED);
  EXPECT_EQ(log_.count("ScreenCapturerWgc::doCapture, no capturable window, sz=3"), 1);
  // The same list again is not walked again: it captures with the previous selection (none).
  EXPECT_EQ(capturer().doCapture(frame_, nullptr), KM_ERR_PAUSED);

  // The window cursor off: the library is told, and a refusal keeps the cursor in the picture.
  GlobalCaptureOptions::instance().wgcCaptureCursor = false;
  ASSERT_TRUE(setVeltSwitch("reset", 1));
  shareWindows({c_});
  CaptureInfo info;
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  EXPECT_FALSE(info.cursorInFrame);
  EXPECT_EQ(log_.count("ScreenCapturerWgc::doCapture, disable wgc cursor"), 1);
  ASSERT_TRUE(setVeltSwitch("fail_setCursorEnabled", 1));
  shareWindows({b_});
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  EXPECT_TRUE(info.cursorInFrame);
  EXPECT_EQ(log_.count("ScreenCapturerWgc::doCapture, could not disable wgc cursor"), 1);
  GlobalCaptureOptions::instance().wgcCaptureCursor = true;

  // A start that fails forgets the current window and the walk goes on to the next one.
  shareWindows({c_});
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  ASSERT_TRUE(setVeltSwitch("fail_startWindow", 1));
  takeVeltCalls();
  shareWindows({a_, b_});
  const std::vector<HWND> list = wm_->getSharedWindows();
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  EXPECT_EQ(starts(takeVeltCalls()), startWindow(list[1]) + startWindow(list[0]));
  EXPECT_EQ(capturer().currentWindow, list[0]);
}

TEST_F(ScreenCapturerWgcTest, DisplayCaptureGivesTheScreenAndFollowsTheCursorOption) {
  shareDisplay();
  CaptureInfo info;
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  EXPECT_EQ(starts(takeVeltCalls()), "create\nstartMonitor " + std::to_string(ids_[0]) + "\n");
  ASSERT_EQ(frame_.width(), 1920);
  ASSERT_EQ(frame_.height(), 1080);
  EXPECT_EQ(frame_.rect, (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(bgraAt(frame_, 100, 75), kRed);
  EXPECT_EQ(bgraAt(frame_, 450, 150), kGreen);
  EXPECT_EQ(bgraAt(frame_, 650, 150), kYellow);  // the cover in front
  EXPECT_EQ(bgraAt(frame_, 1100, 575), kBlue);
  EXPECT_TRUE(info.cursorInFrame);
  EXPECT_EQ(info.displayId, ids_[0]);
  EXPECT_EQ(info.rect, (Rect{0, 0, 1920, 1080}));

  // The largest size and the source rectangle reach the library.
  ctx_->maxWidth = 960;
  ctx_->maxHeight = 540;
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  EXPECT_EQ(frame_.width(), 960);
  EXPECT_TRUE(nearColor(bgraAt(frame_, 50, 37), kRed));
  ctx_->sourceRect = Rect{0, 0, 400, 300};
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  EXPECT_EQ(frame_.width(), 400);
  EXPECT_EQ(frame_.height(), 300);
  EXPECT_EQ(bgraAt(frame_, 350, 10), kGreen);
  ctx_->sourceRect = Rect{};
  takeVeltCalls();

  // The cursor option switched off during the capture: one call.
  GlobalCaptureOptions::instance().captureCursor = false;
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  const std::string calls = takeVeltCalls();
  EXPECT_EQ(calls.find("setCursorEnabled 0"), calls.rfind("setCursorEnabled 0"));
  EXPECT_NE(calls.find("setCursorEnabled 0"), std::string::npos);
  EXPECT_FALSE(info.cursorInFrame);
  EXPECT_EQ(log_.count("ScreenCapturerWgc::doCapture, cursor=0"), 1);

  // No display: -12.
  wm_->sharedDisplayId = -1;
  EXPECT_EQ(capturer().doCapture(frame_, &info), KM_ERR_EMPTY_CAPTURE_RECT);
}

// Between frames the library reads again only what the damage names (the screen's, or the
// window's own picture's) and the rows it drew the pointer over: every frame must still be the
// screen, and every frame of a window the window, covered or not.
TEST_F(ScreenCapturerWgcTest, EveryFrameIsTheScreenOrTheWindowAfterEachChange) {
  Painter painter(xvfb_.display());
  ASSERT_TRUE(painter.ok());
  const Window pad = painter.window(200, 600, 300, 200, 0x102030);
  const Window mover = painter.window(600, 500, 120, 80, 0xCC3311);
  const auto xidOf = [](HWND w) { return static_cast<Window>(reinterpret_cast<uintptr_t>(w) >> 1); };
  shareDisplay();
  const Rect screen{100, 0, 1000, 820};  // a part of the display, where the changes are
  ctx_->sourceRect = screen;
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"the first frame", [] {}},
      {"nothing changed", [] {}},
      {"a few characters typed", [&] { painter.fill(pad, 10, 10, 24, 16, 0xF0E0D0); }},
      {"two changes far apart", [&] {
         painter.fill(pad, 280, 180, 20, 20, 0x00FF80);
         painter.fill(pad, 0, 0, 8, 8, 0x8000FF);
       }},
      {"a window moved", [&] { painter.move(mover, 608, 508); }},
      {"the pointer moved", [&] {
         painter.pointTo(300, 650);
         painter.pointTo(700, 520);
       }},
      {"another process's window moved", [&] { ASSERT_TRUE(fixture_.command("move c 900 300")); }},
  };
  for (const auto& [name, change] : steps) {
    SCOPED_TRACE(name);
    change();
    ASSERT_EQ(capturer().doCapture(frame_, nullptr), 0);
    const auto [px, py] = painter.pointer();
    EXPECT_TRUE(painter.shows(frame_, screen, {Rect{px - 64, py - 64, px + 64, py + 64}}));  // the pointer drawn
  }

  ::WindowCapturer w;
  ASSERT_TRUE(w.init(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b_)), 2));
  const std::vector<std::pair<const char*, std::function<void()>>> windowSteps = {
      {"the first frame", [] {}},
      {"nothing changed", [] {}},
      {"drawn where it shows", [&] { painter.fill(xidOf(b_), 10, 10, 30, 20, 0x123456); }},
      {"drawn under the cover", [&] { painter.fill(xidOf(b_), 300, 200, 40, 30, 0x654321); }},
      {"the window moved", [&] { ASSERT_TRUE(fixture_.command("move b 320 40")); }},
      {"the cover moved away", [&] { ASSERT_TRUE(fixture_.command("move cover 1400 700")); }},
  };
  for (const auto& [name, change] : windowSteps) {
    SCOPED_TRACE(std::string("window: ") + name);
    change();
    ASSERT_EQ(w.capture(frame_), 0);
    EXPECT_TRUE(painter.showsWindow(frame_, xidOf(b_)));
  }
}

TEST_F(ScreenCapturerWgcTest, SixteenFailedDisplayStartsGiveUpWithTheirReason) {
  shareDisplay();
  ASSERT_TRUE(setVeltSwitch("fail_startMonitor", 16));
  for (int i = 1; i <= 15; ++i) ASSERT_EQ(capturer().doCapture(frame_, nullptr), -1) << i;
  EXPECT_EQ(capturer().getFailureReason(), "");
  EXPECT_EQ(capturer().doCapture(frame_, nullptr), KM_ERR_NOT_INITIALIZED);
  EXPECT_EQ(capturer().getFailureReason(), "wgc: too many failures");
  // The next start succeeds and clears the count.
  EXPECT_EQ(capturer().doCapture(frame_, nullptr), 0);
  EXPECT_EQ(capturer().failCount, 0);
}

TEST_F(ScreenCapturerWgcTest, DisplayAffinityAndTheMaskOfUnsharedWindows) {
  // WDA off, filtering on: the unshared cover shows in the display picture, so it is hatched.
  shareDisplay({cover_});
  CaptureInfo info;
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  EXPECT_TRUE(info.paintMask);
  ASSERT_EQ(capturer().capture(frame_), 0);
  EXPECT_EQ(bgraAt(frame_, 450, 150), kGreen);
  EXPECT_EQ(bgraAt(frame_, 500, 107), kHatch);  // 500 % 8 + 107 % 8 == 7
  EXPECT_EQ(bgraAt(frame_, 501, 107), 0xFFFFFFu);

  // WDA on and applied: the affinity hides the cover, no mask is painted.
  auto& o = GlobalCaptureOptions::instance();
  o.screenWda = true;
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  EXPECT_FALSE(info.paintMask);
  // The library leaves the excluded cover out: what lies under it shows instead.
  ASSERT_EQ(capturer().capture(frame_), 0);
  EXPECT_EQ(bgraAt(frame_, 650, 150), kGreen);
  EXPECT_EQ(bgraAt(frame_, 800, 150), 0u);        // the root beside B
  EXPECT_EQ(bgraAt(frame_, 1100, 575), kBlue);    // the rest as it is

  // WDA refused with the fallback on: -2 and its reason.
  capturer().stop();
  o.wdaFallback = true;
  qev::win32::os::setDisplayAffinityRefused(nullptr, true);
  EXPECT_EQ(capturer().doCapture(frame_, &info), KM_ERR_NOT_INITIALIZED);
  EXPECT_EQ(capturer().getFailureReason(), "wgc: wda failed");
  // Without the fallback the capture goes on, with the mask.
  o.wdaFallback = false;
  capturer().stop();
  ASSERT_EQ(capturer().doCapture(frame_, &info), 0);
  EXPECT_TRUE(info.paintMask);
}

TEST_F(ScreenCapturerWgcTest, StopReleasesAndTheNextCaptureStartsAfresh) {
  shareDisplay();
  ASSERT_EQ(capturer().doCapture(frame_, nullptr), 0);
  capturer().stop();
  EXPECT_EQ(capturer().wgc, nullptr);
  EXPECT_EQ(capturer().currentDisplay, -1);
  ASSERT_EQ(capturer().doCapture(frame_, nullptr), 0);
  EXPECT_EQ(starts(takeVeltCalls()),
            "create\nstartMonitor " + std::to_string(ids_[0]) + "\nrelease\ncreate\nstartMonitor " +
                std::to_string(ids_[0]) + "\n");
  capturer_.reset();
  EXPECT_EQ(starts(takeVeltCalls()), "release\n");
}

}  // namespace
}  // namespace jix::testing

namespace jix::testing {
namespace {

// What the release and the library say about WGC, and the magnifier mode that follows.
TEST(WgcSupportTest, ReleaseAndLibraryDecideSupportAndTheMagnifierMode) {
  struct Case {
    const char* name;
    DWORD major, minor, build;
    int supported, border;
    bool forceWgc;
    bool wantSupported, wantBorder;
    int wantMagMode;
  };
  const std::vector<Case> cases = {
      {"Windows 10", 10, 0, 19045, 1, 1, false, true, true, 2},
      {"Windows 10, border stays", 10, 0, 19045, 1, 0, false, true, false, 1},
      {"Windows 10, border stays, WGC forced", 10, 0, 19045, 1, 0, true, true, false, 2},
      {"Windows 10, library says no", 10, 0, 19045, 0, 1, false, false, false, 1},
      {"Windows 8.1", 6, 3, 9600, 1, 1, false, false, false, 1},
      {"Windows 7", 6, 1, 7601, 1, 1, false, false, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    qev::win32::os::Profile p;
    p.major = k.major;
    p.minor = k.minor;
    p.build = k.build;
    qev::win32::os::ProfileScope profile(p);
    jix::testing::resetWindowsVersionCache();
    ASSERT_TRUE(setVeltSwitch("supported", k.supported));
    ASSERT_TRUE(setVeltSwitch("border", k.border));
    GlobalCaptureOptions::instance().magForceWgc = k.forceWgc;
    EXPECT_EQ(isWgcSupported(), k.wantSupported);
    EXPECT_EQ(isWgcBorderRemovable(), k.wantBorder);
    EXPECT_EQ(getDefaultMagnifierMode(), k.wantMagMode);
  }
  GlobalCaptureOptions::instance().magForceWgc = false;
  setVeltSwitch("reset", 1);
  jix::testing::resetWindowsVersionCache();
}

}  // namespace
}  // namespace jix::testing
