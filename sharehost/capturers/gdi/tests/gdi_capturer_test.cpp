#include "jix/gdi_capturer.h"

#include "gdi_fixture.h"

namespace jix::testing {
namespace {

class GdiCapturerTest : public GdiDesktopTest {
 protected:
  void displayOne(GdiCapturer& c) { c.setCaptureDisplay(ids_[0], "\\\\.\\DISPLAY1", Rect{0, 0, 1920, 1080}); }
  ScreenFrame frame_;
};

TEST_F(GdiCapturerTest, DisplayGivesTheScreensPixelsBottomUpWithTheFrameRectangle) {
  window({100, 100, 300, 200}, kRed);
  GdiCapturer c;
  displayOne(c);
  ASSERT_EQ(c.captureScreen(frame_, Rect{0, 0, 400, 300}), 0);
  ASSERT_EQ(frame_.format().type, kFrameBgra);
  ASSERT_EQ(frame_.width(), 400);
  ASSERT_EQ(frame_.height(), 300);
  EXPECT_EQ(frame_.rect, (Rect{0, 0, 400, 300}));
  EXPECT_EQ(bgraAt(frame_, 150, 150), kRed);
  EXPECT_EQ(bgraAt(frame_, 99, 150), kDesktop);
  EXPECT_EQ(bgraAt(frame_, 150, 200), kDesktop);
  // Memory row 0 is the lowest screen row of the rectangle.
  const uint8_t* first = frame_.pixels() + 150 * 4;
  EXPECT_EQ(first[2], 0x00);
  EXPECT_EQ(first[1], 0x40);
  EXPECT_EQ(frame_.data.buffer.length(), static_cast<std::size_t>(400 * 300 * 4));
  EXPECT_TRUE(c.blitUsed);
  EXPECT_TRUE(gdi::printWindowCalls().empty());

  // Another rectangle of the same display: the frame follows it.
  ASSERT_EQ(c.captureScreen(frame_, Rect{200, 150, 400, 300}), 0);
  EXPECT_EQ(frame_.rect, (Rect{200, 150, 400, 300}));
  EXPECT_EQ(bgraAt(frame_, 0, 0), kRed);      // screen (200, 150)
  EXPECT_EQ(bgraAt(frame_, 0, 50), kDesktop);  // screen (200, 200)
}

TEST_F(GdiCapturerTest, FitsIntoTheLargestCaptureSize) {
  window({0, 0, 960, 1080}, kRed);  // the left half
  struct Case {
    const char* name;
    Size maxSize;
    bool captureLayered;
    int32_t scaleMode;
    Size want;
  };
  const std::vector<Case> cases = {
      {"StretchBlt", {1280, 720}, false, 1, {1280, 720}},
      {"captureLayered: WIC", {1280, 720}, true, 1, {1280, 720}},
      {"scale mode 2: WIC", {1280, 720}, false, 2, {1280, 720}},
      {"(0, 720) is no limit", {0, 720}, false, 1, {1920, 1080}},
      {"(1280, 0) is no limit", {1280, 0}, false, 1, {1920, 1080}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    GdiCapturer c;
    displayOne(c);
    c.maxSize = k.maxSize;
    c.captureLayered = k.captureLayered;
    c.scaleMode = k.scaleMode;
    ASSERT_EQ(c.captureScreen(frame_, Rect{0, 0, 1920, 1080}), 0);
    EXPECT_EQ(c.capSize, k.want);
    ASSERT_EQ(frame_.width(), k.want.width);
    ASSERT_EQ(frame_.height(), k.want.height);
    EXPECT_EQ(frame_.format().type, kFrameBgra);
    EXPECT_EQ(frame_.rect, (Rect{0, 0, 1920, 1080}));
    const int half = k.want.width / 2;
    EXPECT_TRUE(nearColor(bgraAt(frame_, half / 2, k.want.height / 2), kRed));
    EXPECT_TRUE(nearColor(bgraAt(frame_, half + half / 2, k.want.height / 2), kDesktop));
    EXPECT_TRUE(nearColor(bgraAt(frame_, half + half / 2, 0), kDesktop));
  }
}

TEST_F(GdiCapturerTest, LayeredWindowsShowOnlyWithCaptureBlt) {
  window({0, 0, 100, 100}, kGreen, WS_EX_LAYERED);
  for (bool layered : {false, true}) {
    GdiCapturer c;
    displayOne(c);
    c.captureLayered = layered;
    ASSERT_EQ(c.captureScreen(frame_, Rect{0, 0, 200, 200}), 0);
    EXPECT_EQ(bgraAt(frame_, 50, 50), layered ? kGreen : kDesktop);
  }
}

TEST_F(GdiCapturerTest, WithoutAnImagingFactoryTheFrameKeepsTheSourceSize) {
  qev::win32::com::failCreateInstance(E_FAIL);
  GdiCapturer c;
  displayOne(c);
  c.maxSize = Size{1280, 720};
  c.captureLayered = true;  // the blit goes to the source-size bitmap
  ASSERT_EQ(c.captureScreen(frame_, Rect{0, 0, 1920, 1080}), 0);
  EXPECT_EQ(frame_.width(), 1920);
  EXPECT_EQ(frame_.height(), 1080);
  EXPECT_EQ(c.scaler, nullptr);
}

TEST_F(GdiCapturerTest, DpiAwareProcessScalesTheFrameRectangle) {
  setMonitors({monitor({0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", true, {0, 0, 2880, 1620})});
  ASSERT_FLOAT_EQ(MonitorManager::instance().getScale(ids_[0]), 1.5f);
  SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
  jix::testing::resetDpiAwarenessCache();
  GdiCapturer c;
  displayOne(c);
  ASSERT_EQ(c.captureScreen(frame_, Rect{100, 100, 500, 400}), 0);
  EXPECT_EQ(c.frameRect, (Rect{150, 150, 750, 600}));
  EXPECT_EQ(frame_.rect, (Rect{150, 150, 750, 600}));
  EXPECT_EQ(c.srcSize, (Size{400, 300}));

  // Unaware: the rectangle stays, the source size grows by the scale.
  SetProcessDpiAwareness(PROCESS_DPI_UNAWARE);
  jix::testing::resetDpiAwarenessCache();
  GdiCapturer u;
  displayOne(u);
  ASSERT_EQ(u.captureScreen(frame_, Rect{100, 100, 500, 400}), 0);
  EXPECT_EQ(u.frameRect, (Rect{100, 100, 500, 400}));
  EXPECT_EQ(u.srcSize, (Size{600, 450}));
}

TEST_F(GdiCapturerTest, WindowOfOddSizeIsCapturedEvenThroughPrintWindow) {
  HWND w = window({100, 100, 901, 601}, kRed);
  window({500, 100, 1100, 700}, kBlue);  // covers the right half
  GdiCapturer c;
  displayOne(c);
  c.setCaptureWindow(w);
  ASSERT_EQ(c.captureScreen(frame_, Rect{}), 0);
  EXPECT_EQ(frame_.width(), 800);
  EXPECT_EQ(frame_.height(), 500);
  EXPECT_EQ(frame_.rect, (Rect{100, 100, 900, 600}));
  EXPECT_EQ(bgraAt(frame_, 700, 250), kRed);  // the window's own content, covered or not
  EXPECT_FALSE(c.blitUsed);
  EXPECT_EQ(gdi::printWindowCalls(), std::vector<UINT>{PW_RENDERFULLCONTENT});

  // PrintWindow failing: the blit shows what the screen shows.
  gdi::failPrintWindow({PW_RENDERFULLCONTENT});
  ASSERT_EQ(c.captureScreen(frame_, Rect{}), 0);
  EXPECT_TRUE(c.blitUsed);
  EXPECT_EQ(bgraAt(frame_, 100, 250), kRed);
  EXPECT_EQ(bgraAt(frame_, 700, 250), kBlue);
  EXPECT_EQ(log_.count("GdiCapturer::captureScreen, PrintWindow failed, err=5"), 1);
}

TEST_F(GdiCapturerTest, WindowDcBitmapOfAnotherSizeIsCapturedAtThatSizeAndLeftAlone) {
  HWND w = window({0, 0, 800, 500}, kGreen);
  gdi::setWindowSurfaceSize(w, 1000, 600);
  GdiCapturer c;
  displayOne(c);
  c.setCaptureWindow(w);
  const int refusedBefore = gdi::refusedDeletes();
  ASSERT_EQ(c.captureScreen(frame_, Rect{}), 0);
  EXPECT_EQ(log_.count("GdiCapturer::adjustCaptureSize, srcSize=800x500, dcSize=1000x600"), 1);
  EXPECT_EQ(frame_.width(), 1000);
  EXPECT_EQ(frame_.height(), 600);
  EXPECT_EQ(bgraAt(frame_, 999, 599), kGreen);
  // The DC's own bitmap was measured, never deleted.
  EXPECT_EQ(gdi::refusedDeletes(), refusedBefore);
  HDC dc = GetWindowDC(w);
  BITMAP bm{};
  EXPECT_NE(GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm), 0);
  ReleaseDC(w, dc);
}

TEST_F(GdiCapturerTest, VanishedWindowOrUnknownDeviceFailsThePreparation) {
  HWND w = window({0, 0, 200, 200}, kGreen);
  GdiCapturer c;
  displayOne(c);
  c.setCaptureWindow(w);
  ASSERT_EQ(c.captureScreen(frame_, Rect{}), 0);
  DestroyWindow(w);
  windows_.clear();
  EXPECT_EQ(c.captureScreen(frame_, Rect{}), -2);

  GdiCapturer d;
  d.setCaptureDisplay(7, "\\\\.\\NOWHERE", Rect{0, 0, 100, 100});
  EXPECT_EQ(d.captureScreen(frame_, Rect{0, 0, 100, 100}), -2);
  EXPECT_EQ(d.sourceDc, nullptr);
}

TEST_F(GdiCapturerTest, SettersReleaseAndLogOnlyOnChange) {
  GdiCapturer c;
  displayOne(c);
  ASSERT_EQ(c.captureScreen(frame_, Rect{0, 0, 100, 100}), 0);
  ASSERT_NE(c.sourceDc, nullptr);
  displayOne(c);  // the same display: nothing happens
  EXPECT_NE(c.sourceDc, nullptr);
  EXPECT_EQ(log_.count("GdiCapturer::setCaptureDisplay, displayId="), 1);
  c.setCaptureDisplay(ids_[0], "\\\\.\\DISPLAY1", Rect{0, 0, 1280, 720});
  EXPECT_EQ(c.sourceDc, nullptr);
  EXPECT_TRUE(c.dirty);
  EXPECT_EQ(log_.count("GdiCapturer::setCaptureDisplay, displayId="), 2);
}

class GdiWindowCapturerTest : public GdiDesktopTest {
 protected:
  ScreenFrame frame_;
};

TEST_F(GdiWindowCapturerTest, PrintWindowGivesTheWindowsOwnColoursAndTheBlitTheCover) {
  HWND w = window({100, 100, 500, 400}, kRed);
  gdi::setWindowPainter(w, [](int x, int) { return x < 200 ? kRed : kGreen; });
  window({300, 0, 700, 800}, kBlue);  // covers the right half
  qev::win32::os::setWindowFrameBounds(w, RECT{108, 100, 492, 392});
  GdiWindowCapturer c;
  c.setCaptureWindow(w);
  ASSERT_EQ(c.captureScreen(frame_), 0);
  ASSERT_EQ(frame_.width(), 384);
  ASSERT_EQ(frame_.height(), 292);
  EXPECT_EQ(frame_.rect, (Rect{108, 100, 492, 392}));
  EXPECT_EQ(bgraAt(frame_, 0, 0), kRed);        // window (8, 0)
  EXPECT_EQ(bgraAt(frame_, 300, 291), kGreen);  // window (308, 291), under the cover
  EXPECT_EQ(c.lastWindowSize, (Size{400, 300}));

  gdi::failPrintWindow({0, PW_RENDERFULLCONTENT});
  ASSERT_EQ(c.captureScreen(frame_), 0);
  EXPECT_EQ(bgraAt(frame_, 0, 0), kRed);
  EXPECT_EQ(bgraAt(frame_, 300, 100), kBlue);  // screen (408, 200)
  // The size did not change: no second attempt with flags 0.
  EXPECT_EQ(gdi::printWindowCalls(), (std::vector<UINT>{PW_RENDERFULLCONTENT, PW_RENDERFULLCONTENT}));
  EXPECT_FALSE(c.blitUsed);
}

TEST_F(GdiWindowCapturerTest, FailuresAnswerMinusOne) {
  GdiWindowCapturer c;
  EXPECT_EQ(c.captureScreen(frame_), -1);
  EXPECT_EQ(log_.count("GdiWindowCapturer::captureScreen, Window hasn't been selected"), 1);

  HWND empty = window({50, 50, 50, 200}, kRed);
  c.setCaptureWindow(empty);
  log_.take();
  EXPECT_EQ(c.captureScreen(frame_), -1);
  EXPECT_TRUE(log_.takeStarting("GdiWindowCapturer::captureScreen").empty());

  const int objects = gdi::liveObjects();
  HWND gone = window({0, 0, 100, 100}, kRed);
  c.setCaptureWindow(gone);
  DestroyWindow(gone);
  EXPECT_EQ(c.captureScreen(frame_), -1);
  EXPECT_EQ(log_.count("GdiWindowCapturer::captureScreen, target window has been closed"), 1);
  EXPECT_EQ(gdi::liveObjects(), objects);
}

}  // namespace
}  // namespace jix::testing
