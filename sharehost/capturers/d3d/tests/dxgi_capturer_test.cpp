// The desktop-duplication capturer on a private Xvfb: its state machine on the manual clock, the
// pictures it makes and the capturer interface around it.
#include "dxgi_fixture.h"

namespace jix::testing {
namespace {

using DxgiCapturerTest = DxgiDisplayTest;

TEST_F(DxgiCapturerTest, FirstCaptureFindsThePrimaryDisplayAndDeliversAFrame) {
  DxgiCapturer c;
  ASSERT_EQ(c.capture(frame_, nullptr), 0) << c.failureReason;
  EXPECT_EQ(c.displayId, idOf(monitorAt(0, 0)));
  EXPECT_TRUE(c.failureReason.empty());
  ASSERT_EQ(frame_.width(), 1920);
  ASSERT_EQ(frame_.height(), 1080);
  EXPECT_EQ(frame_.rect, (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(frame_.captureTimeMs, nowMs());
  EXPECT_TRUE(nearColor(bgraAt(frame_, 250, 250), kRed));
  EXPECT_TRUE(nearColor(bgraAt(frame_, 1350, 700), kGreen));
  EXPECT_TRUE(nearColor(bgraAt(frame_, 1100, 150), kBlue));
  EXPECT_TRUE(nearColor(bgraAt(frame_, 700, 900), 0));
  EXPECT_EQ(log_.count("DxgiCapturer::initDirectX, success"), 1);
}

}  // namespace
}  // namespace jix::testing
