#include "jix/frame_checks.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "jix/capture_options.h"
#include "jix/capture_result.h"
#include "log_capture.h"

namespace {

namespace clk = qev::win32::clock;

// A 32-bit frame of one colour with a stride of width*4 + 8 (padding at each row's end).
struct Frame {
  Frame(int32_t w, int32_t h, uint32_t colour) : width(w), height(h), stride(w * 4 + 8) {
    bytes.resize(static_cast<std::size_t>(stride) * h, 0xAB);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) set(x, y, colour);
  }
  void set(int32_t x, int32_t y, uint32_t v) { std::memcpy(&bytes[y * stride + x * 4], &v, 4); }
  int32_t width, height, stride;
  std::vector<uint8_t> bytes;
};

TEST(IsBlankFrameTest, SamplesAndCentreDecide) {
  jix::testing::LogCapture log;
  struct Case {
    const char* name;
    Frame frame;
    bool blank;
    bool black;         // expected isBlack when blank
    const char* line;   // a log line that must appear
  };
  // 100x50: samples at i = 0, 105, 210, ... ((5,1), (10,2), ...); centre (50, 25).
  Frame topLeftBlack(100, 50, 0x00FFFFFF);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 100; ++x) topLeftBlack.set(x, y, 0);
  Frame offGrid(100, 50, 0);
  offGrid.set(1, 0, 0x00123456);
  Frame whiteCentre(100, 50, 0);
  whiteCentre.set(50, 25, 0x00FFFFFF);
  std::vector<Case> cases;
  cases.push_back({"black then white", std::move(topLeftBlack), false, false, "IsBlankFrame, 2 non-blank pixel"});
  cases.push_back({"grey", Frame(100, 50, 0x00808080), false, false, "IsBlankFrame, non-blank pixel 8421504 in (0,0)"});
  cases.push_back({"coloured pixel off the grid", std::move(offGrid), true, true, "IsBlankFrame, black pixel: 0"});
  cases.push_back({"white centre", std::move(whiteCentre), false, false, "IsBlankFrame, pixel in center: 16777215"});
  cases.push_back({"black with alpha", Frame(100, 50, 0xFF000000), true, true, "IsBlankFrame, black pixel: 4278190080"});
  cases.push_back({"white", Frame(64, 64, 0xFFFFFFFF), true, false, "IsBlankFrame, white pixel: 4294967295"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.take();
    bool black = !c.black;
    EXPECT_EQ(jix::IsBlankFrame(c.frame.bytes.data(), c.frame.width, c.frame.height, c.frame.stride, &black), c.blank);
    if (c.blank) {
      EXPECT_EQ(black, c.black);
    }
    EXPECT_EQ(log.count(c.line), 1);
  }
}

TEST(IsBlankFrameTest, BlackAfterWhiteIsNotBlank) {
  jix::testing::LogCapture log;
  Frame f(105, 4, 0x00FFFFFF);  // samples: (0,0), (0,1), (0,2), (0,3)
  f.set(0, 2, 0);
  bool black = false;
  EXPECT_FALSE(jix::IsBlankFrame(f.bytes.data(), f.width, f.height, f.stride, &black));
  EXPECT_EQ(log.takeStarting("IsBlankFrame, 3 non-blank pixel 0 in (0,2)").size(), 1u);
}

class BlankFrameCheckerTest : public ::testing::Test {
 protected:
  clk::ManualScope manual_;
  Frame black_{32, 32, 0};
  Frame image_{32, 32, 0x00336699};
  int check(jix::BlankFrameChecker& c, Frame& f) { return c.CheckFrame(f.bytes.data(), f.width, f.height, f.stride); }
};

TEST_F(BlankFrameCheckerTest, BlankFramesTimeOutFromTheNinthAfterTheTimeOut) {
  jix::testing::LogCapture log;
  jix::BlankFrameChecker c;
  ASSERT_EQ(c.timeoutMs, 5000u);
  for (int i = 0; i < 12; ++i) {  // twelve within 3 s
    EXPECT_EQ(check(c, black_), -1) << i;
    clk::advanceMs(250);
  }
  clk::advanceMs(2100);  // 5100 ms after the first
  EXPECT_EQ(check(c, black_), -2);
  EXPECT_EQ(check(c, black_), -2);
  EXPECT_EQ(log.takeStarting("CheckFrame, timeout, failcnt=14").size(), 1u);
}

TEST_F(BlankFrameCheckerTest, FewerThanNineBlankFramesNeverTimeOut) {
  jix::BlankFrameChecker c;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(check(c, black_), -1);
    clk::advanceMs(1000);
  }
  clk::advanceMs(1);
  EXPECT_EQ(check(c, black_), -2);  // the ninth, 8001 ms after the first
}

TEST_F(BlankFrameCheckerTest, TimeOutZeroNeverReportsTimeOut) {
  jix::BlankFrameChecker c;
  c.timeoutMs = 0;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(check(c, black_), -1);
    clk::advanceMs(1000);
  }
}

TEST_F(BlankFrameCheckerTest, AnImageSwitchesCheckingOffUntilArmed) {
  jix::BlankFrameChecker c;
  EXPECT_EQ(check(c, black_), -1);
  EXPECT_EQ(check(c, image_), 0);
  EXPECT_FALSE(c.enabled);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(check(c, black_), 0);
  c.arm();
  EXPECT_EQ(c.failCount, 0);
  EXPECT_EQ(check(c, black_), -1);
}

TEST(CaptureStatsTest, ReportsOncePerWindowAndStartsAgain) {
  clk::ManualScope manual;
  jix::testing::LogCapture log;
  jix::CaptureStats s("ScreenCapturer");
  s.update(1000, 1010, 0);  // opens the window
  s.update(2000, 2030, 0);
  s.update(3000, 3001, -21);
  s.update(4000, 4005, -1);
  EXPECT_TRUE(log.takeStarting("ScreenCapturer stats").empty());
  s.update(16000, 16002, 0);  // 15002 ms after the window opened
  EXPECT_EQ(log.takeStarting("ScreenCapturer stats"),
            std::vector<std::string>{"ScreenCapturer stats, max=30, min=1, avg=10, fps=0.27, count=4, total=5"});
  EXPECT_EQ(s.windowStartMs, 16002);
  EXPECT_EQ(s.callCount, 0u);
  // A window without a success.
  s.update(17000, 17001, -2);
  s.update(31002, 31003, -2);
  EXPECT_EQ(log.takeStarting("ScreenCapturer stats"),
            std::vector<std::string>{"ScreenCapturer stats, max=0, min=2147483647, avg=0, fps=0.00, count=0, total=2"});
}

TEST(CaptureInfoTest, DefaultsMoveAndSelfMove) {
  jix::CaptureInfo a;
  EXPECT_FALSE(a.cursorInFrame || a.paintMask || a.topDown);
  EXPECT_EQ(a.displayId, -1);
  EXPECT_EQ(a.scale, 1.0f);
  EXPECT_EQ(a.rect, jix::Rect{});
  for (const jix::Region* r : {&a.sharedRegion, &a.maskRegion, &a.uncoveredRegion}) {
    ASSERT_NE(r->handle(), nullptr);
    EXPECT_TRUE(r->isEmpty());
  }
  a.paintMask = true;
  a.displayId = 7;
  a.maskRegion.setRect(RECT{1, 2, 30, 40});
  HRGN mask = a.maskRegion.handle();
  jix::CaptureInfo& self = a;
  a = std::move(self);
  EXPECT_EQ(a.maskRegion.handle(), mask);
  EXPECT_EQ(a.displayId, 7);

  jix::CaptureInfo b;
  b = std::move(a);
  EXPECT_EQ(b.maskRegion.handle(), mask);
  EXPECT_TRUE(b.paintMask);
  EXPECT_NE(a.maskRegion.handle(), nullptr);
  EXPECT_NE(a.maskRegion.handle(), mask);
  EXPECT_TRUE(a.maskRegion.isEmpty());

  jix::CaptureInfo c;
  c.topDown = true;
  swap(b, c);
  EXPECT_TRUE(b.topDown);
  EXPECT_EQ(c.maskRegion.handle(), mask);
  EXPECT_EQ(c.displayId, 7);
}

}  // namespace
