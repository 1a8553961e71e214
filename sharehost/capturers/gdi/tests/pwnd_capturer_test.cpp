#include "jix/pwnd_capturer.h"

#include <libyuv/convert.h>

#include <cstring>
#include <vector>

#include "gdi_fixture.h"

namespace jix::testing {
namespace {

class PwndCapturerTest : public GdiDesktopTest {
 protected:
  uint8_t yAt(int x, int y) const { return frame_.pixels()[static_cast<std::size_t>(y) * frame_.format().stride[0] + x]; }
  ScreenFrame frame_;
};

// Grey levels that name their row and column: red = row, green = column (mod 256), blue fixed.
uint32_t gradient(int x, int y) {
  return (static_cast<uint32_t>(y & 0xFF) << 16) | (static_cast<uint32_t>(x & 0xFF) << 8) | 0x40u;
}

TEST_F(PwndCapturerTest, OddImageBecomesEvenI420WithoutItsTopRowAndRightColumn) {
  HWND w = window({0, 0, 1001, 701}, 0);
  gdi::setWindowPainter(w, gradient);
  PwndCapturer c;
  c.setCaptureWindow(w);
  ASSERT_TRUE(c.prepare());
  ASSERT_EQ(c.captureScreen(frame_), 0);
  ASSERT_EQ(frame_.format().type, kFrameI420);
  ASSERT_EQ(frame_.width(), 1000);
  ASSERT_EQ(frame_.height(), 700);
  EXPECT_EQ(frame_.data.buffer.length(), static_cast<std::size_t>(frame_.format().dataSize()));
  // The frame's first row is the image's second; its last column the image's 999th.
  for (int x : {0, 1, 500, 999}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(yAt(x, 0), lumaOf(gradient(x, 1)));
    EXPECT_EQ(yAt(x, 699), lumaOf(gradient(x, 700)));
  }
}

// A large picture is converted in bands by several threads: every plane byte is what one pass over
// the whole picture gives, band edges and the chroma rows between them included.
TEST(PwndConversionTest, ABandedConversionIsThePictureConvertedInOnePass) {
  struct Size2 {
    int width, height;
  } const sizes[] = {{1280, 720}, {1001, 701}, {1920, 1080}, {64, 63}};
  for (const Size2& s : sizes) {
    SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height);
    const int stride = s.width * 4, ew = s.width & ~1, eh = s.height & ~1;
    std::vector<uint8_t> bits(static_cast<std::size_t>(stride) * s.height);
    uint32_t x = 12345;
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    ScreenFrame frame;
    ASSERT_TRUE(bottomUpBgraToI420(bits.data(), s.width, s.height, stride, frame));
    const FrameFormat& f = frame.format();
    ASSERT_EQ(f.type, kFrameI420);
    ASSERT_EQ(frame.width(), ew);
    ASSERT_EQ(frame.height(), eh);
    const int cw = ew / 2, ch = eh / 2;
    std::vector<uint8_t> y(static_cast<std::size_t>(ew) * eh), u(static_cast<std::size_t>(cw) * ch), v(u.size());
    libyuv::ARGBToI420(bits.data(), stride, y.data(), ew, u.data(), cw, v.data(), cw, ew, -eh);
    const uint8_t* out = frame.pixels();
    const struct Plane {
      const char* name;
      const std::vector<uint8_t>& want;
      int width, height, offset, stride;
    } planes[] = {{"Y", y, ew, eh, f.offset[0], f.stride[0]},
                  {"U", u, cw, ch, f.offset[1], f.stride[1]},
                  {"V", v, cw, ch, f.offset[2], f.stride[2]}};
    for (const Plane& p : planes)
      for (int row = 0; row < p.height; ++row)
        ASSERT_EQ(std::memcmp(out + p.offset + static_cast<std::ptrdiff_t>(row) * p.stride,
                              p.want.data() + static_cast<std::size_t>(row) * p.width, static_cast<std::size_t>(p.width)),
                  0)
            << p.name << " row " << row;
  }
}

TEST_F(PwndCapturerTest, DownScalingGivesBgraOfTheCaptureSizeOrElseI420) {
  HWND w = window({0, 0, 1920, 1080}, kRed);
  struct Case {
    const char* name;
    bool downScaling;
    Size maxSize;
    int32_t type;
    Size want;
  };
  const std::vector<Case> cases = {
      {"fitted with WIC", true, {1280, 720}, kFrameBgra, {1280, 720}},
      {"option off: I420 at full size", false, {1280, 720}, kFrameI420, {1920, 1080}},
      {"(0, 720) is no limit", true, {0, 720}, kFrameI420, {1920, 1080}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    GlobalCaptureOptions::instance().pwndDownScaling = k.downScaling;
    PwndCapturer c;
    c.maxSize = k.maxSize;
    c.setCaptureWindow(w);
    ASSERT_TRUE(c.prepare());
    ASSERT_EQ(c.captureScreen(frame_), 0);
    EXPECT_EQ(frame_.format().type, k.type);
    EXPECT_EQ(frame_.width(), k.want.width);
    EXPECT_EQ(frame_.height(), k.want.height);
    if (k.type == kFrameBgra) EXPECT_TRUE(nearColor(bgraAt(frame_, 640, 360), kRed));
    else EXPECT_EQ(yAt(960, 540), lumaOf(kRed));
  }
}

TEST_F(PwndCapturerTest, SlowPrintWindowIsLoggedAndStillSucceeds) {
  HWND w = window({0, 0, 64, 64}, kGreen);
  gdi::setPrintWindowDelayMs(1500);
  PwndCapturer c;
  c.setCaptureWindow(w);
  ASSERT_TRUE(c.prepare());
  EXPECT_EQ(c.captureScreen(frame_), 0);
  EXPECT_EQ(log_.count("PwndCapturer::captureScreen, diff=1500"), 1);
  gdi::setPrintWindowDelayMs(999);
  EXPECT_EQ(c.captureScreen(frame_), 0);
  EXPECT_EQ(log_.count("PwndCapturer::captureScreen, diff="), 1);
}

TEST_F(PwndCapturerTest, FailedPrintWindowAndBlankImagesLeaveTheFrameAlone) {
  HWND w = window({0, 0, 64, 64}, 0x000000);  // black: blank to the checker
  PwndCapturer c;
  c.setCaptureWindow(w);
  ASSERT_TRUE(c.prepare());
  frame_.allocate(kFrameBgra, 2, 2);
  frame_.captureTimeMs = 77;
  EXPECT_EQ(c.captureScreen(frame_), -1);  // the checker's blank result
  EXPECT_EQ(frame_.width(), 2);
  EXPECT_EQ(frame_.captureTimeMs, 77);

  gdi::setWindowColor(w, colorRef(kBlue));
  gdi::failPrintWindow({PW_RENDERFULLCONTENT});
  EXPECT_EQ(c.captureScreen(frame_), -1);
  EXPECT_EQ(log_.count("PwndCapturer::captureScreen, failed, err=5"), 1);
  EXPECT_EQ(frame_.width(), 2);
  gdi::failPrintWindow({});
  EXPECT_EQ(c.captureScreen(frame_), 0);
  EXPECT_EQ(frame_.width(), 64);
}

TEST_F(PwndCapturerTest, InvertedColoursAreInvertedBack) {
  HWND w = window({0, 0, 64, 64}, 0x204060);
  PwndCapturer c;
  c.setCaptureWindow(w);
  c.invertColors = true;
  ASSERT_TRUE(c.prepare());
  ASSERT_EQ(c.captureScreen(frame_), 0);
  EXPECT_EQ(yAt(10, 10), 255 - lumaOf(0x204060));
}

TEST_F(PwndCapturerTest, SurfaceOfAnotherSizeIsPrintedAtThatSizeAndLeftToTheDc) {
  HWND w = window({0, 0, 800, 600}, kGreen);
  gdi::setWindowSurfaceSize(w, 1000, 750);
  PwndCapturer c;
  c.setCaptureWindow(w);
  const int refused = gdi::refusedDeletes();
  ASSERT_TRUE(c.prepare());
  EXPECT_EQ(log_.count("PwndCapturer::adjustCaptureSize, srcSize=800x600, dcSize=1000x750"), 1);
  EXPECT_EQ(log_.count("PwndCapturer::adjustCaptureSize, srcSize=1000x750, capSize=1000x750, maxSize=0x0"), 1);
  ASSERT_EQ(c.captureScreen(frame_), 0);
  EXPECT_EQ(frame_.width(), 1000);
  EXPECT_EQ(gdi::refusedDeletes(), refused);

  // A prepare with nothing changed rebuilds nothing; a new size does.
  ASSERT_TRUE(c.prepare());
  EXPECT_EQ(log_.count("PwndCapturer::adjustCaptureSize, srcSize=1000x750, capSize"), 1);
  MoveWindow(w, 0, 0, 900, 600, FALSE);
  gdi::setWindowSurfaceSize(w, 0, 0);
  ASSERT_TRUE(c.prepare());
  ASSERT_EQ(c.captureScreen(frame_), 0);
  EXPECT_EQ(frame_.width(), 900);

  DestroyWindow(w);
  windows_.clear();
  EXPECT_FALSE(c.prepare());
}

}  // namespace
}  // namespace jix::testing
