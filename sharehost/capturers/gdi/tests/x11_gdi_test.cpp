// The GDI screen capture on a real X display: a private Xvfb with the fixture windows.
#include "gdi_fixture.h"
#include "jix/gdi_capturer.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "win32/x11.h"

namespace jix::testing {
namespace {

uint32_t gradient(int x, int y) { return (static_cast<uint32_t>(y & 0xFF) << 16) | (static_cast<uint32_t>(x & 0xFF) << 8) | 0x40u; }

class X11GdiCapturerTest : public GdiDesktopTest {
 protected:
  void SetUp() override {
    GdiDesktopTest::SetUp();
    QEV_START_XVFB_OR_SKIP(xvfb_, 1920, 1080);
    ASSERT_TRUE(fixture_.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb_.display(),
                               {"name=left,rect=0,0,960,1080,color=ff0000", "name=grad,rect=1000,100,300,200,gradient=1",
                                "name=cover,rect=1150,100,300,200,color=0000ff"}))
        << fixture_.why();
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
  }
  void TearDown() override {
    qev::win32::x11::closeDisplay();
    fixture_.stop();
    GdiDesktopTest::TearDown();
  }
  void displayOne(GdiCapturer& c) { c.setCaptureDisplay(ids_[0], "\\\\.\\DISPLAY1", Rect{0, 0, 1920, 1080}); }

  qev::testsupport::Xvfb xvfb_;
  qev::testsupport::XFixture fixture_;
  ScreenFrame frame_;
};

TEST_F(X11GdiCapturerTest, DisplayCaptureGivesTheScreensPixelsBottomUp) {
  GdiCapturer c;
  displayOne(c);
  ASSERT_EQ(c.captureScreen(frame_, Rect{900, 50, 1500, 350}), 0);
  ASSERT_EQ(frame_.width(), 600);
  ASSERT_EQ(frame_.height(), 300);
  EXPECT_EQ(frame_.rect, (Rect{900, 50, 1500, 350}));
  EXPECT_EQ(bgraAt(frame_, 59, 0), kRed);    // screen (959, 50)
  EXPECT_EQ(bgraAt(frame_, 60, 0), 0u);      // the black root
  for (int x : {0, 100, 149})
    for (int y : {0, 101, 199}) EXPECT_EQ(bgraAt(frame_, 100 + x, 50 + y), gradient(x, y)) << x << "," << y;
  EXPECT_EQ(bgraAt(frame_, 250, 100), kBlue);  // the cover over the gradient's right half
  // Memory row 0 holds the lowest screen row: (959, 349) is red.
  const uint8_t* lowest = frame_.pixels() + 59 * 4;
  EXPECT_EQ(lowest[2], 0xFF);
  EXPECT_TRUE(qev::win32::x11::usingShm());

  ASSERT_TRUE(fixture_.command("raise grad"));
  ASSERT_EQ(c.captureScreen(frame_, Rect{900, 50, 1500, 350}), 0);
  EXPECT_EQ(bgraAt(frame_, 250, 100), gradient(150, 50));
}

TEST_F(X11GdiCapturerTest, FitsTheScreenIntoTheLargestCaptureSize) {
  struct Case {
    const char* name;
    Size maxSize;
    bool captureLayered;
    Size want;
  };
  const std::vector<Case> cases = {
      {"StretchBlt", {1280, 720}, false, {1280, 720}},
      {"captureLayered: WIC", {1280, 720}, true, {1280, 720}},
      {"(0, 720) is no limit", {0, 720}, false, {1920, 1080}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    GdiCapturer c;
    displayOne(c);
    c.maxSize = k.maxSize;
    c.captureLayered = k.captureLayered;
    ASSERT_EQ(c.captureScreen(frame_, Rect{0, 0, 1920, 1080}), 0);
    ASSERT_EQ(frame_.width(), k.want.width);
    ASSERT_EQ(frame_.height(), k.want.height);
    const double s = k.want.width / 1920.0;
    EXPECT_TRUE(nearColor(bgraAt(frame_, static_cast<int>(400 * s), static_cast<int>(500 * s)), kRed));
    EXPECT_TRUE(nearColor(bgraAt(frame_, static_cast<int>(1400 * s), static_cast<int>(250 * s)), kBlue));
    EXPECT_TRUE(nearColor(bgraAt(frame_, static_cast<int>(1700 * s), static_cast<int>(800 * s)), 0));
  }
}

}  // namespace
}  // namespace jix::testing
