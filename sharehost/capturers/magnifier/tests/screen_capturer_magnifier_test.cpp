// The magnifier capturer of the capturer interface: its bindings, the message-thread template that
// captures on request, and the base's capture steps (in-memory desktop, manual clock).
#include "jix/screen_capturer_magnifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "d3d/d3d_test.h"
#include "gdi_fixture.h"
#include "jix/capture_module.h"
#include "jix/present_hooks.h"
#include "jix/velt_window_capturer.h"
#include "jix/window_manager_win.h"
#include "kept_options.h"

namespace jix::testing {
namespace {

// ---- the message-thread template with a recording worker ----

struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = true;
  void close() {
    std::lock_guard l(mu);
    open = false;
  }
  void release() {
    {
      std::lock_guard l(mu);
      open = true;
    }
    cv.notify_all();
  }
  void pass() {
    std::unique_lock l(mu);
    cv.wait(l, [this] { return open; });
  }
};

struct RecWorker {
  std::thread::id madeOn = std::this_thread::get_id();
};

class RecBase {
 public:
  using Worker = RecWorker;
  using Frame = ScreenFrameMeta;
  virtual ~RecBase() = default;
  bool init(std::shared_ptr<ScreenContext>, bool, bool) { return true; }
  bool BeforeCapture(Worker*) { return true; }
  int capture2(Worker* w, ScreenFrame* frame, CaptureInfo*) {
    if (w->madeOn != std::this_thread::get_id()) ++foreign;
    gate.pass();
    frame->allocate(4, 2, 2);
    grabs.fetch_add(1);
    return 0;
  }
  WindowManager* getWindowManager() { return nullptr; }
  Worker* createCaptureWorker() {
    made.fetch_add(1);
    return failWorker ? nullptr : new RecWorker;
  }
  void destroyCaptureWorker(Worker* w) {
    if (w == nullptr) return;
    if (w->madeOn != std::this_thread::get_id()) ++foreign;
    destroyed.fetch_add(1);
    delete w;
  }
  void onWorkerCaptured(Worker*, int) {}
  void stopWork() {}
  void pauseWork() {}
  void resumeWork() {}
  virtual int captureInto(ScreenFrame* frame, CaptureInfo* info) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void stop() = 0;

  Gate gate;
  std::atomic<int> grabs{0}, made{0}, destroyed{0}, foreign{0};
  bool failWorker = false;
};

using UIBinding = ScreenCapturerMTType<ScreenCapturerMT_UI, RecBase>;

// Waits (bounded against a hang) until the predicate holds.
template <typename F>
bool eventually(F&& f) {
  for (int i = 0; i < 20000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(MagMessageThreads, FirstCaptureAtStartThenOnePerRequest) {
  UIBinding b;
  ASSERT_TRUE(b.init(nullptr, false, false));
  ASSERT_TRUE(eventually([&] { return b.frames.readyCount() == 1; })) << "captured before any request";
  EXPECT_EQ(b.capreqs.load(), 0);
  ScreenFrame f;
  ASSERT_EQ(b.captureInto(&f, nullptr), KM_OK);  // takes it and asks for the next
  ASSERT_TRUE(eventually([&] { return b.grabs.load() == 2 && b.capreqs.load() == 0; }));
  // Both pooled frames waiting: no request is made.
  ASSERT_TRUE(eventually([&] { return b.frames.readyCount() == 1; }));
  b.requestCapture();
  ASSERT_TRUE(eventually([&] { return b.frames.readyCount() == 2; }));
  const int before = b.grabs.load();
  b.requestCapture();
  EXPECT_EQ(b.capreqs.load(), 0) << "no free frame, no request";
  EXPECT_EQ(b.grabs.load(), before);

  b.pause();
  EXPECT_EQ(b.captureInto(&f, nullptr), KM_ERR_PAUSED);
  EXPECT_EQ(b.frames.readyCount(), 0u) << "flushed";
  b.resume();
  // Reads ask for frames again; one arrives (a read may find -15 before its request is served).
  ASSERT_TRUE(eventually([&] { return b.captureInto(&f, nullptr) == KM_OK; })) << "frames again after resume";
  b.stop();
  EXPECT_EQ(b.destroyed.load(), 1);
  EXPECT_EQ(b.foreign.load(), 0) << "the worker lives and dies on its thread";
}

// Callers racing for request slots never leave more than two requests outstanding.
TEST(MagMessageThreads, AtMostTwoRequestsOutstanding) {
  UIBinding b;
  b.gate.close();  // the first capture holds the thread before its message loop
  ASSERT_TRUE(b.init(nullptr, false, false));
  std::vector<std::thread> callers;
  std::atomic<bool> go{false};
  for (int t = 0; t < 8; ++t)
    callers.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 2000; ++i) b.requestCapture();
    });
  go = true;
  for (auto& c : callers) c.join();
  EXPECT_EQ(b.capreqs.load(), 2);
  b.gate.release();
  ASSERT_TRUE(eventually([&] { return b.capreqs.load() == 0; }));
  EXPECT_LE(b.grabs.load(), 3) << "the first capture and at most two requested ones";
  b.stop();
}

TEST(MagMessageThreads, NoWorkerEndsTheThreadAndReadsFindNoFrame) {
  UIBinding b;
  b.failWorker = true;
  ASSERT_TRUE(b.init(nullptr, false, false));
  ASSERT_TRUE(eventually([&] { return b.made.load() == 1; }));
  ScreenFrame f;
  EXPECT_EQ(b.captureInto(&f, nullptr), KM_ERR_NO_FRAME);
  EXPECT_EQ(b.grabs.load(), 0);
  b.stop();
  // Its class went with it: the class is named after the thread id, which a later thread of the
  // process may be given.
  ASSERT_NE(b.threads[0].thread, nullptr);
  const std::wstring name = b.threads[0].thread->className();
  ASSERT_FALSE(name.empty());
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  EXPECT_FALSE(GetClassInfoExW(nullptr, name.c_str(), &wc)) << "the thread's class is still registered";
}

TEST(MagMessageThreads, StopWithACaptureInFlightReturns) {
  for (int round = 0; round < 5; ++round) {
    auto b = std::make_unique<UIBinding>();
    ASSERT_TRUE(b->init(nullptr, false, false));
    ScreenFrame f;
    b->captureInto(&f, nullptr);  // a request in flight
    b.reset();                    // stops: each worker freed on its own thread
  }
}

// ---- the capturer over the in-memory desktop ----

struct Events : ScreenCapturer::Callback {
  void onSharedDisplayRemoved(int32_t) override {}
  void onCaptureDisplayChanged(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void onCaptureWindowsChanged(std::vector<WindowRecord>) override {}
  void onCapturePositionChanged(int32_t l, int32_t t, int32_t r, int32_t b) override { moves.push_back({l, t, r, b}); }
  void onCaptureEvent(int32_t type, int32_t param, int32_t value) override { events.push_back({type, param, value}); }
  void onCaptureError(int32_t) override {}
  void onCaptureStateChanged(int32_t, int32_t) override {}
  void onHostCrashReport(std::string) override {}
  void onCaptureFpsChanged(int32_t fps) override { rates.push_back(fps); }
  void onCompatibilityCheckNeeded() override {}
  std::vector<std::vector<int32_t>> moves, events;
  std::vector<int32_t> rates;
};

class MagScreenTest : public GdiDesktopTest {
 protected:
  void SetUp() override {
    GdiDesktopTest::SetUp();
    auto& o = GlobalCaptureOptions::instance();
    o.magThreadMode = 2;
    o.magFpsAdapter = false;
    o.magPreferredMode = 0;
    o.isCaptureHost = true;
    o.magCaptureOnHost = false;
    // Off, the worker's notices are the mode's pair alone (on, the colour effect's 998 comes first).
    o.magProcessImage = false;
    o.magModeSwitch = false;
    o.magForceWgc = false;
    qev::magnification::setFailures({});
    useRelease(6, 1);  // mode 0
    wm_ = std::make_shared<WindowManagerWin>();
    ctx_ = std::make_shared<ScreenContext>(wm_);
  }
  void TearDown() override {
    GlobalCaptureOptions::instance().magThreadMode = 0;
    wm_.reset();
    ctx_.reset();
    profile_.reset();
    GdiDesktopTest::TearDown();
  }
  void useRelease(DWORD major, DWORD minor) {
    qev::win32::os::Profile p;
    p.major = major;
    p.minor = minor;
    p.build = minor == 1 ? 7601 : 9600;
    profile_.reset();
    profile_.emplace(p);
    resetWindowsVersionCache();
  }
  void shareDisplay() {
    SourceConfig config;
    config.displayId = ids_[0];
    ASSERT_EQ(wm_->updateSourceConfig(config, true), 0);
    wm_->update();
  }

  KeptMagOptions kept_;  // before the set-up, back after the tear-down
  std::optional<qev::win32::os::ProfileScope> profile_;
  std::shared_ptr<WindowManagerWin> wm_;
  std::shared_ptr<ScreenContext> ctx_;
  ScreenFrame frame_;
  Events events_;
};

TEST_F(MagScreenTest, BindingPerThreadMode) {
  setMonitors({monitor({0, 0, 640, 360}, L"\\\\.\\DISPLAY1", true)});  // captures of any size will do
  shareDisplay();
  struct Case {
    int32_t threadMode;
    int kind;  // 0 message threads, 1 paced thread, 2 single thread
  } cases[] = {{0, 0}, {7, 0}, {1, 1}, {2, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.threadMode);
    GlobalCaptureOptions::instance().magThreadMode = k.threadMode;
    ScreenCapturerMagnifier c(ctx_);
    EXPECT_TRUE(c.canCropWindows());
    EXPECT_EQ(c.setCaptureFps(25), KM_ERR_INVALID_STATE) << "no binding yet";
    ASSERT_TRUE(c.initCapturer());
    EXPECT_EQ(dynamic_cast<MagBindingUI*>(c.binding.get()) != nullptr, k.kind == 0);
    EXPECT_EQ(dynamic_cast<MagBindingMT*>(c.binding.get()) != nullptr, k.kind == 1);
    EXPECT_EQ(dynamic_cast<MagBindingST*>(c.binding.get()) != nullptr, k.kind == 2);
    EXPECT_EQ(c.setCaptureFps(25), KM_OK);
    EXPECT_EQ(c.setCaptureFps(0), k.kind == 2 ? KM_OK : KM_ERR_INVALID_PARAM);
    if (auto* b = dynamic_cast<MagBindingUI*>(c.binding.get())) { EXPECT_EQ(b->intervalMs.load(), 39); }
    if (auto* b = dynamic_cast<MagBindingMT*>(c.binding.get())) { EXPECT_EQ(b->intervalMs.load(), 39); }
    c.stop();
    EXPECT_EQ(c.binding, nullptr);
    c.doCapture(frame_, nullptr);
    EXPECT_NE(c.binding, nullptr) << "a new binding after stop";
  }
}

TEST_F(MagScreenTest, SingleThreadCaptureFillsTheFrameAndItsInfo) {
  setMonitors({monitor({0, 0, 640, 360}, L"\\\\.\\DISPLAY1", true)});  // the size is not what is checked
  window({100, 100, 300, 200}, kRed);
  shareDisplay();
  ScreenCapturerMagnifier c(ctx_);
  c.setCallback(&events_);
  CaptureInfo info;
  ASSERT_EQ(c.doCapture(frame_, &info), KM_OK);
  ASSERT_EQ(frame_.width(), 640);
  EXPECT_EQ(bgraAt(frame_, 150, 150), kRed);
  EXPECT_EQ(frame_.rect, (Rect{0, 0, 640, 360}));
  EXPECT_FALSE(info.topDown);
  EXPECT_EQ(info.displayId, ids_[0]);
  EXPECT_EQ(info.rect, (Rect{0, 0, 640, 360}));
  EXPECT_TRUE(info.uncoveredRegion.isEmpty()) << "screen sharing";
  EXPECT_FLOAT_EQ(c.binding->getScale(), 1.0f);
  EXPECT_EQ(log_.count("ScreenCapturerMagnifier::initCapturer, cursor=0, scaling=0, this="), 1);
}

TEST_F(MagScreenTest, OversizedFramesAreScaledToTheLimit) {
  setMonitors({monitor({0, 0, 960, 540}, L"\\\\.\\DISPLAY1", true)});
  window({0, 0, 480, 540}, kRed);
  shareDisplay();
  ctx_->maxWidth = 480;
  ctx_->maxHeight = 270;
  ScreenCapturerMagnifier c(ctx_);
  ASSERT_EQ(c.doCapture(frame_, nullptr), KM_OK);
  EXPECT_EQ(frame_.width(), 480);
  EXPECT_EQ(frame_.height(), 270);
  EXPECT_FLOAT_EQ(c.binding->getScale(), 0.5f);
  EXPECT_TRUE(nearColor(bgraAt(frame_, 100, 100), kRed));
}

// A window model that keeps what the test commits.
class FixedManager : public WindowManager {
 public:
  void update() override {}
  bool isBlocked() override { return false; }
};

TEST_F(MagScreenTest, EmptyRectangles) {
  HWND shared = window({100, 100, 300, 200}, kRed);
  auto wm = std::make_shared<FixedManager>();
  auto ctx = std::make_shared<ScreenContext>(wm);
  wm->shareType = kShareWindow;
  wm->sharedDisplayId = ids_[0];
  wm->cropping = true;
  const auto publish = [&](std::vector<HWND> windows) {
    WindowUpdate u;  // every shared window minimised: nothing to crop to
    u.sharedWindows = std::move(windows);
    u.cropRegion.setRect(RECT{0, 0, 0, 0});
    wm->commitUpdate(u);
  };
  publish({shared});
  ScreenCapturerMagnifier c(ctx);
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_EMPTY_WINDOW_RECT);
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_EMPTY_WINDOW_RECT);
  publish({});
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_EMPTY_CAPTURE_RECT);
  EXPECT_EQ(log_.count("MagCapturerBase::capture, capture rect is empty"), 1) << "one line for the spell";
}

// A DPI-unaware process on a display at scale 1.5 (system DPI 96): edges move about the display's
// origin by the scale; the frame keeps the rectangle the share asked for.
TEST_F(MagScreenTest, UnawareProcessMapsTheRectangleByTheDisplayScale) {
  setMonitors({monitor({0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", true, RECT{0, 0, 2880, 1620})});
  GlobalCaptureOptions::instance().realSystemDpi = 96;
  shareDisplay();
  ctx_->sourceRect = Rect{100, 0, 500, 300};
  ScreenCapturerMagnifier c(ctx_);
  ASSERT_EQ(c.doCapture(frame_, nullptr), KM_OK);
  EXPECT_FLOAT_EQ(c.binding->dpiScale, 1.5f);
  auto* b = dynamic_cast<MagBindingST*>(c.binding.get());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->worker->lib->hostRect.left, 150);
  EXPECT_EQ(b->worker->lib->hostRect.right, 750);
  EXPECT_EQ(b->worker->lib->hostRect.bottom, 450);
  EXPECT_EQ(frame_.rect, (Rect{100, 0, 500, 300}));
  EXPECT_EQ(log_.count("MagCapturerBase::beforeCapture, update display, displayId="), 1);
}

// Mode 3 (present hooks): the uncovered parts become the hooks' cover rectangles, and a change of
// the monitor set restarts the magnifier.
TEST_F(MagScreenTest, PresentHookModeCoversAndRestarts) {
  setMonitors({monitor({0, 0, 640, 360}, L"\\\\.\\DISPLAY1", true),
               monitor({640, 0, 1280, 360}, L"\\\\.\\DISPLAY2", false)});
  hdxEnabled = true;
  GlobalCaptureOptions::instance().magPreferredMode = 2;
  HWND shared = window({100, 100, 300, 200}, kRed);
  SourceConfig config;
  config.sharedWindows = {shared};
  ASSERT_EQ(wm_->updateSourceConfig(config, true), 0);
  wm_->sharedDisplayId = ids_[0];
  ScreenCapturerMagnifier c(ctx_);
  // The covers are in place from the first capture on, before the magnifier's first present.
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_NO_FRAME);  // no texture published yet
  auto* b = dynamic_cast<MagBindingST*>(c.binding.get());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->worker->lib->mode, MAG_MODE_PRESENT_HOOK);
  const auto covers = hdxCoverRects();
  ASSERT_FALSE(covers->empty());
  const Rect capture = ctx_->getCaptureRect();
  auto covered = [&](LONG x, LONG y) {
    for (const RECT& r : *covers)
      if (x - capture.left >= r.left && x - capture.left < r.right && y - capture.top >= r.top &&
          y - capture.top < r.bottom)
        return true;
    return false;
  };
  EXPECT_FALSE(covered(150, 150)) << "the shared window shows";
  EXPECT_EQ(capture, (Rect{0, 0, 640, 360}));
  EXPECT_TRUE(covered(10, 10)) << "what lies outside the shared window is covered";
  EXPECT_TRUE(covered(630, 350));

  EXPECT_EQ(log_.count("MagnifierLib::initialize, mode=3"), 1);
  setMonitors({monitor({0, 0, 640, 360}, L"\\\\.\\DISPLAY1", true),
               monitor({640, 0, 1280, 360}, L"\\\\.\\DISPLAY2", false),
               monitor({1280, 0, 1920, 360}, L"\\\\.\\DISPLAY3", false)});
  c.doCapture(frame_, nullptr);
  EXPECT_EQ(log_.count("MagCapturerBase::beforeCapture, restart capturer"), 1);
  EXPECT_EQ(log_.count("MagnifierLib::initialize, mode=3"), 2) << "initialised again at the next capture";
  hdxEnabled = false;
  hdxTargetWindow = nullptr;
  setHdxCoverRects({});
}

// Present-hook mode with the hooks in the process, as a host in HDX mode runs it, the texture read
// here: every frame, the first one included, has the parts outside the shared window painted over.
class MagScreenHdxTest : public MagScreenTest {
 protected:
  static constexpr uint32_t kCover = 0x10E070;  // the background colour the hooks paint with

  void SetUp() override {
    MagScreenTest::SetUp();
    ASSERT_TRUE(qev::d3d::eglAvailable())
        << "no EGL context can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
    auto& o = GlobalCaptureOptions::instance();
    o.isCaptureHost = false;
    o.magPreferredMode = 2;
    o.backgroundColor = static_cast<int32_t>(kCover);
    hdxEnabled = true;
    setHookFrameRate(30);
    stopRequested.store(false);  // what the host does while a share runs
    installWindowCapture();
    static const bool hooked = initPresentHooks() && installPresentHooks();  // once per process
    ASSERT_TRUE(hooked);
  }
  void TearDown() override {
    stopRequested.store(true);
    hdxEnabled = false;
    hdxTargetWindow = nullptr;
    setHdxCoverRects({});
    auto& o = GlobalCaptureOptions::instance();
    o.backgroundColor = 0;
    o.magPreferredMode = 0;
    setWindowCapturerFactory(nullptr);
    setSharedTextureFactory(nullptr);
    setWgcSessionFactory(nullptr);
    MagScreenTest::TearDown();
  }
  // The colour at (x, y) of the frame, whichever layout the texture came in.
  ::testing::AssertionResult shows(int x, int y, uint32_t rgb) const {
    if (frame_.format().type == 8) {
      const int luma = frame_.pixels()[static_cast<std::size_t>(y) * frame_.format().stride[0] + x];
      if (luma - lumaOf(rgb) <= 3 && lumaOf(rgb) - luma <= 3) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "luma " << luma << " at " << x << "," << y;
    }
    return nearColor(bgraAt(frame_, x, y, frame_.format().type != 4), rgb) << " at " << x << "," << y;
  }
};

TEST_F(MagScreenHdxTest, EveryFrameFromTheFirstShowsOnlyTheSharedWindow) {
  // Two monitors: the magnifier keeps present-hook mode for a capture made in this process.
  setMonitors({monitor({0, 0, 640, 360}, L"\\\\.\\DISPLAY1", true),
               monitor({640, 0, 1280, 360}, L"\\\\.\\DISPLAY2", false)});
  HWND shared = window({100, 100, 300, 200}, kRed);
  window({400, 50, 600, 300}, kBlue);  // another window, not shared
  SourceConfig config;
  config.sharedWindows = {shared};
  ASSERT_EQ(wm_->updateSourceConfig(config, true), 0);
  wm_->sharedDisplayId = ids_[0];
  ScreenCapturerMagnifier c(ctx_);
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    clk::advanceMs(100);  // two of the hooks' frame intervals: the present is due a copy
    ASSERT_EQ(c.doCapture(frame_, nullptr), KM_OK);
    auto* b = dynamic_cast<MagBindingST*>(c.binding.get());
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->worker->lib->mode, MAG_MODE_PRESENT_HOOK);
    ASSERT_EQ(frame_.width(), 640);
    ASSERT_EQ(frame_.height(), 360);
    EXPECT_TRUE(shows(150, 150, kRed)) << "the shared window";
    EXPECT_TRUE(shows(10, 10, kCover)) << "the desktop";
    EXPECT_TRUE(shows(500, 100, kCover)) << "the window that is not shared";
    EXPECT_TRUE(shows(630, 350, kCover));
  }
}

// A thread binding makes its first capture as its thread starts, and in the capture host's
// delegated mode that capture is the one notice naming the window the parent is to capture: the
// engine must get it from every binding. The engine's thread is held once the binding has started,
// until the binding's thread has made that capture.
TEST_F(MagScreenTest, FirstNoticeOfEveryBindingReachesTheEngine) {
  useRelease(6, 3);  // mode 1
  setMonitors({monitor({0, 0, 320, 180}, L"\\\\.\\DISPLAY1", true),
               monitor({320, 0, 640, 180}, L"\\\\.\\DISPLAY2", false)});
  shareDisplay();
  for (const int32_t threadMode : {0, 1, 2}) {
    SCOPED_TRACE(threadMode);
    GlobalCaptureOptions::instance().magThreadMode = threadMode;
    Events events;
    ScreenCapturerMagnifier c(ctx_);
    c.setCallback(&events);
    c.bindingStartedForTesting = [&] {
      const auto firstCaptureMade = [&]() -> bool {
        if (auto* b = dynamic_cast<MagBindingUI*>(c.binding.get())) return b->lastCaptureResult.load() != 0;
        if (auto* b = dynamic_cast<MagBindingMT*>(c.binding.get())) return b->lastCaptureResult.load() != 0;
        return true;  // the single-thread binding captures in doCapture, on this thread
      };
      EXPECT_TRUE(eventually(firstCaptureMade)) << "the binding's thread made no capture";
    };
    c.doCapture(frame_, nullptr);
    // The thread bindings' notice came before the hold ended, the single thread's in doCapture;
    // later captures name nothing new.
    std::vector<std::pair<int32_t, int32_t>> notices;  // type, mode
    for (const auto& e : events.events) notices.emplace_back(e[0], e[1]);
    const std::vector<std::pair<int32_t, int32_t>> want{{101, MAG_MODE_HOST_WINDOW}, {100, MAG_MODE_HOST_WINDOW}};
    EXPECT_EQ(notices, want) << "the notice was lost";
    c.stop();
  }
}

// Outside mode 0 the rate of captures is measured and a change of more than 1 reported.
TEST_F(MagScreenTest, RateAdapterReportsTheMeasuredRate) {
  useRelease(6, 3);
  // Small displays: 89 captures are made, their size is not what is checked.
  setMonitors({monitor({0, 0, 320, 180}, L"\\\\.\\DISPLAY1", true),
               monitor({320, 0, 640, 180}, L"\\\\.\\DISPLAY2", false)});
  GlobalCaptureOptions::instance().magFpsAdapter = true;
  shareDisplay();
  ScreenCapturerMagnifier c(ctx_);
  c.setCallback(&events_);
  // 45 captures, the last one 3000 ms after the first: 15 a second.
  for (int i = 0; i < 44; ++i) {
    EXPECT_EQ(c.doCapture(frame_, nullptr), KM_FRAME_DELIVERED_ELSEWHERE);
    clk::advanceMs(50);
  }
  clk::advanceMs(800);
  EXPECT_TRUE(events_.rates.empty());
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_FRAME_DELIVERED_ELSEWHERE);
  ASSERT_EQ(events_.rates.size(), 1u);
  EXPECT_EQ(events_.rates[0], 15);
  // The same rate again is no news.
  for (int i = 0; i < 44; ++i) {
    clk::advanceMs(i == 0 ? 68 : 67);
    c.doCapture(frame_, nullptr);
  }
  EXPECT_EQ(events_.rates.size(), 1u);
  // The worker's notices went to the engine: 101 with the host, then 100 with the target.
  ASSERT_GE(events_.events.size(), 2u);
  EXPECT_EQ(events_.events[0][0], 101);
  EXPECT_EQ(events_.events[1][0], 100);
  EXPECT_EQ(events_.events[1][1], 1);
  EXPECT_EQ(events_.moves.size(), 1u);
}

}  // namespace
}  // namespace jix::testing
