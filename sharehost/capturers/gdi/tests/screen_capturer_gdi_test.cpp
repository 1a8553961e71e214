#include "jix/screen_capturer_gdi.h"

#include "gdi_fixture.h"
#include "jix/window_manager_win.h"

namespace jix::testing {
namespace {

using ScreenBinding = ScreenCapturerSTType<GdiCapturerBase<ScreenFrame>>;
using WindowBinding = ScreenCapturerSTType<GdiWindowCapturerBase<ScreenFrame>>;

constexpr uint32_t kHatch = 0x6FDE6F;  // the mask's hatch colour

class GdiCapturersTest : public GdiDesktopTest {
 protected:
  void SetUp() override {
    GdiDesktopTest::SetUp();
    wm_ = std::make_shared<WindowManagerWin>();
    ctx_ = std::make_shared<ScreenContext>(wm_);
  }
  void TearDown() override {
    wm_.reset();
    ctx_.reset();
    GdiDesktopTest::TearDown();
  }
  void shareDisplay(std::vector<HWND> unshared = {}) {
    SourceConfig config;
    config.displayId = ids_[0];
    config.unsharedWindows = std::move(unshared);
    ASSERT_EQ(wm_->updateSourceConfig(config, true), 0);
    ASSERT_EQ(wm_->shareType.load(), kShareScreen);
    wm_->update();
  }
  void shareWindows(std::vector<HWND> windows) {
    SourceConfig config;
    config.sharedWindows = std::move(windows);
    ASSERT_EQ(wm_->updateSourceConfig(config, true), 0);
    wm_->sharedDisplayId = ids_[0];
    wm_->update();
  }
  static GdiCapturer* worker(ScreenCapturerGdi& c) {
    auto* b = dynamic_cast<ScreenBinding*>(c.binding.get());
    return b != nullptr ? b->worker : nullptr;
  }

  std::shared_ptr<WindowManagerWin> wm_;
  std::shared_ptr<ScreenContext> ctx_;
  ScreenFrame frame_;
};

TEST_F(GdiCapturersTest, ScreenSharingCapturesTheDisplayAndTellsWhatItKnows) {
  window({100, 100, 300, 200}, kRed);
  shareDisplay();
  ScreenCapturerGdi c(ctx_);
  EXPECT_EQ(log_.count("ScreenCapturerGdi::ScreenCapturerGdi, this="), 1);
  EXPECT_TRUE(c.canCropWindows());
  CaptureInfo info;
  ASSERT_EQ(c.doCapture(frame_, &info), 0);
  EXPECT_EQ(log_.count("ScreenCapturerGdi::initCapturer, mtc=0, mts=0, this="), 1);
  EXPECT_EQ(log_.count("GdiCapturerBase::init, scaleMode=1, this="), 1);
  ASSERT_EQ(frame_.width(), 1920);
  ASSERT_EQ(frame_.height(), 1080);
  EXPECT_EQ(bgraAt(frame_, 150, 150), kRed);
  EXPECT_TRUE(info.paintMask);
  EXPECT_FALSE(info.topDown);
  EXPECT_FALSE(info.cursorInFrame);
  EXPECT_TRUE(info.uncoveredRegion.isEmpty());
  EXPECT_EQ(info.displayId, ids_[0]);
  EXPECT_FLOAT_EQ(info.scale, 1.0f);
  EXPECT_EQ(info.rect, (Rect{0, 0, 1920, 1080}));

  // The largest capture size and the content type reach the worker.
  ctx_->maxWidth = 1280;
  ctx_->maxHeight = 720;
  ctx_->contentType = 1;
  ASSERT_EQ(c.doCapture(frame_, &info), 0);
  EXPECT_EQ(frame_.width(), 1280);
  EXPECT_EQ(frame_.height(), 720);
  EXPECT_EQ(worker(c)->quality, 0);

  EXPECT_EQ(c.setCaptureFps(15), KM_ERR_INVALID_STATE);
}

TEST_F(GdiCapturersTest, StopDropsTheBindingAndTheNextCaptureBuildsANewOne) {
  shareDisplay();
  ScreenCapturerGdi c(ctx_);
  ASSERT_EQ(c.doCapture(frame_, nullptr), 0);
  GdiCapturer* first = worker(c);
  ASSERT_NE(first, nullptr);
  c.stop();
  EXPECT_EQ(c.binding, nullptr);
  EXPECT_EQ(log_.count("GdiCapturerBase::stop, this="), 1);
  ASSERT_EQ(c.doCapture(frame_, nullptr), 0);
  EXPECT_NE(c.binding, nullptr);
  EXPECT_EQ(log_.count("ScreenCapturerGdi::initCapturer"), 2);
}

TEST_F(GdiCapturersTest, PauseHoldsBeforeTheFirstCaptureAndAcrossStop) {
  shareDisplay();
  ScreenCapturerGdi c(ctx_);
  c.pause();  // no binding yet
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_PAUSED);
  c.resume();
  EXPECT_EQ(c.doCapture(frame_, nullptr), 0);
  c.stop();
  c.pause();
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_PAUSED);
  c.resume();
  EXPECT_EQ(c.doCapture(frame_, nullptr), 0);
  c.pause();
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_PAUSED);
}

TEST_F(GdiCapturersTest, EmptyCaptureRectangleAnswersByTheWindowListAndLogsOncePerSpell) {
  HWND w = window({100, 100, 300, 300}, kRed);
  shareWindows({w});
  wm_->cropping = true;
  ScreenCapturerGdi c(ctx_);
  const auto publish = [&](std::vector<HWND> shared, RECT crop) {
    WindowUpdate u;
    u.sharedWindows = std::move(shared);
    u.cropRegion.setRect(crop);
    wm_->commitUpdate(u);
  };
  const char* line = "GdiCapturerBase::capture2, capture rect is empty";
  publish({w}, RECT{0, 0, 0, 0});
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_EMPTY_WINDOW_RECT);
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_EMPTY_WINDOW_RECT);
  publish({}, RECT{0, 0, 0, 0});
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_EMPTY_CAPTURE_RECT);
  EXPECT_EQ(log_.count(line), 1);
  publish({w}, RECT{100, 100, 300, 300});
  ASSERT_EQ(c.doCapture(frame_, nullptr), 0);
  EXPECT_EQ(frame_.rect, (Rect{100, 100, 300, 300}));
  publish({w}, RECT{0, 0, 0, 0});
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_EMPTY_WINDOW_RECT);
  EXPECT_EQ(log_.count(line), 2);
}

TEST_F(GdiCapturersTest, SingleWindowModeFollowsTheFirstSharedWindowAndKeepsItWhenTheListEmpties) {
  GlobalCaptureOptions::instance().singleWindowMode = true;
  HWND w = window({100, 100, 500, 400}, kGreen);
  window({300, 100, 700, 400}, kBlue);  // covers the right half
  shareWindows({w});
  ScreenCapturerGdi c(ctx_);
  CaptureInfo info;
  ASSERT_EQ(c.doCapture(frame_, &info), 0);
  EXPECT_EQ(worker(c)->window, w);
  EXPECT_EQ(bgraAt(frame_, 350, 150), kGreen);  // the window's own content
  EXPECT_FALSE(info.paintMask);                  // PrintWindow: nothing in front shows
  EXPECT_EQ(worker(c)->quality, 2);

  WindowUpdate empty;
  wm_->commitUpdate(empty);
  ctx_->contentType = 1;
  ctx_->sourceRect = Rect{100, 100, 500, 400};
  ASSERT_EQ(c.doCapture(frame_, &info), 0);
  EXPECT_EQ(worker(c)->window, w);
  EXPECT_EQ(worker(c)->quality, 2);
}

TEST_F(GdiCapturersTest, UnknownDisplayIsLoggedAtEveryCaptureAndTheWorkerKeepsItsDisplay) {
  shareDisplay();
  ScreenCapturerGdi c(ctx_);
  ASSERT_EQ(c.doCapture(frame_, nullptr), 0);
  wm_->sharedDisplayId = 999;
  CaptureInfo info;
  ASSERT_EQ(c.doCapture(frame_, &info), 0);
  ASSERT_EQ(c.doCapture(frame_, &info), 0);
  EXPECT_EQ(log_.count("GdiCapturerBase::BeforeCapture, cannot find display! displayId=999, this="), 2);
  EXPECT_EQ(worker(c)->displayId, ids_[0]);
  EXPECT_EQ(info.displayId, 999);
  EXPECT_FLOAT_EQ(info.scale, 1.0f);
  EXPECT_EQ(info.rect, Rect{});
}

TEST_F(GdiCapturersTest, UnsharedWindowOverASharedOneIsMaskedAndPainted) {
  window({100, 100, 500, 500}, kRed);
  HWND unshared = window({300, 100, 700, 500}, kBlue);  // over the right half
  shareDisplay({unshared});
  ScreenCapturerGdi c(ctx_);
  CaptureInfo info;
  ASSERT_EQ(c.doCapture(frame_, &info), 0);
  EXPECT_TRUE(info.paintMask);
  RECT box{};
  GetRgnBox(info.maskRegion.handle(), &box);
  EXPECT_EQ(box.left, 300);
  EXPECT_EQ(box.top, 100);
  EXPECT_EQ(box.right, 700);
  EXPECT_EQ(box.bottom, 500);

  // Through the capture step, the mask is painted over the unshared window.
  ASSERT_EQ(c.capture(frame_), 0);
  EXPECT_EQ(bgraAt(frame_, 200, 200), kRed);
  EXPECT_EQ(bgraAt(frame_, 300, 107), kHatch);     // 300 % 8 + 107 % 8 == 7
  EXPECT_EQ(bgraAt(frame_, 301, 107), 0xFFFFFFu);  // a gap
  EXPECT_EQ(bgraAt(frame_, 800, 200), kDesktop);
}

TEST_F(GdiCapturersTest, WindowCapturerGivesTheVisibleFrameAndTheUncoveredRegion) {
  GlobalCaptureOptions::instance().singleWindowMode = true;
  HWND w = window({100, 100, 500, 400}, kGreen);
  shareWindows({w});
  WindowCapturerGdi c(ctx_);
  EXPECT_EQ(c.setCaptureFps(10), KM_ERR_INVALID_STATE);
  c.pause();
  EXPECT_EQ(c.doCapture(frame_, nullptr), KM_ERR_PAUSED);
  c.resume();
  CaptureInfo info;
  ASSERT_EQ(c.doCapture(frame_, &info), 0);
  EXPECT_EQ(log_.count("WindowCapturerGdi::initCapturer, mtc=0, this="), 1);
  EXPECT_EQ(log_.count("GdiWindowCapturerBase::init, scaleMode=1"), 1);
  EXPECT_EQ(frame_.width(), 400);
  EXPECT_EQ(frame_.height(), 300);
  EXPECT_EQ(bgraAt(frame_, 10, 10), kGreen);
  EXPECT_FALSE(info.paintMask);
  EXPECT_FALSE(info.uncoveredRegion.isEmpty());
  ASSERT_NE(dynamic_cast<WindowBinding*>(c.binding.get()), nullptr);
  c.stop();
  EXPECT_EQ(log_.count("GdiWindowCapturerBase::stop, this="), 1);
  EXPECT_EQ(c.binding, nullptr);
}

}  // namespace
}  // namespace jix::testing
