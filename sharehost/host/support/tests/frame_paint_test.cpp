#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "jix/frame_debug.h"
#include "win32/gdi_test.h"

namespace {

// A BGRA frame with a given row order and padded rows; pixel (x, y) with row 0 on top.
struct Bgra {
  Bgra(int32_t w, int32_t h, bool topDown, uint32_t fillValue) : topDown(topDown) {
    format.init(4, w, h, w * 4 + 12);
    bytes.assign(static_cast<std::size_t>(format.stride[0]) * h, 0xEE);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) set(x, y, fillValue);
  }
  uint8_t* px(int32_t x, int32_t y) {
    const int32_t row = topDown ? y : format.height - 1 - y;
    return bytes.data() + static_cast<std::size_t>(row) * format.stride[0] + x * 4;
  }
  uint32_t at(int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, px(x, y), 4);
    return v;
  }
  void set(int32_t x, int32_t y, uint32_t v) { std::memcpy(px(x, y), &v, 4); }
  jix::FrameFormat format;
  bool topDown;
  std::vector<uint8_t> bytes;
};

bool hatchLine(int32_t x, int32_t y) { return x % 8 == y % 8 || x % 8 + y % 8 == 7; }

TEST(PaintRegionOnFrameTest, HatchesTheRegionInBothRowOrders) {
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    Bgra f(20, 12, topDown, 0x11223344);
    HRGN rgn = CreateRectRgn(3, 2, 11, 7);
    ASSERT_TRUE(jix::paintRegionOnFrame(f.format, f.bytes.data(), rgn, 0x00AA5501, topDown));
    DeleteObject(rgn);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 20; ++x) {
        const bool inside = x >= 3 && x < 11 && y >= 2 && y < 7;
        const uint32_t want = !inside ? 0x11223344u : hatchLine(x, y) ? 0x00AA5501u : 0x00FFFFFFu;
        ASSERT_EQ(f.at(x, y), want) << x << "," << y;
      }
    // Row padding is not touched.
    EXPECT_EQ(f.bytes[20 * 4], 0xEE);
  }
}

TEST(PaintRegionOnFrameTest, NullRegionPaintsTheWholeFrameAndOtherTypesAreRefused) {
  Bgra f(8, 8, true, 0);
  ASSERT_TRUE(jix::paintRegionOnFrame(f.format, f.bytes.data(), nullptr, 0x000000FF, true));
  EXPECT_EQ(f.at(0, 0), 0x000000FFu);
  EXPECT_EQ(f.at(1, 0), 0x00FFFFFFu);
  EXPECT_EQ(f.at(7, 7), 0x000000FFu);
  EXPECT_TRUE(jix::paintRegionOnFrame(f.format, nullptr, nullptr, 0, false));
  jix::FrameFormat rgb;
  rgb.init(1, 4, 4);
  std::vector<uint8_t> bytes(48, 9);
  EXPECT_FALSE(jix::paintRegionOnFrame(rgb, bytes.data(), nullptr, 0, false));
  EXPECT_EQ(bytes, std::vector<uint8_t>(48, 9));
}

class DrawCursorTest : public ::testing::Test {
 protected:
  const qev::win32::gdi::CursorImage& img = qev::win32::gdi::cursorImage();
};

TEST_F(DrawCursorTest, DrawsTheCursorAtItsPlaceInBothRowOrders) {
  SetCursorPos(105, 54);  // screen rectangle from (100, 50): frame position (5, 4)
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    Bgra f(40, 30, topDown, 0x00808080);
    ASSERT_TRUE(jix::drawCursorOnFrame(f.format, f.bytes.data(), jix::Rect{100, 50, 140, 80}, 1.0f, 96, topDown));
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) {
        const bool inside = x >= 5 && x < 5 + img.width && y >= 4 && y < 4 + img.height;
        const uint32_t c = inside ? img.at(x - 5, y - 4) : 0;
        ASSERT_EQ(f.at(x, y), c != 0 ? c : 0x00808080u) << x << "," << y;
      }
  }
}

TEST_F(DrawCursorTest, ScalesToTheFrameAndClipsAtItsEdge) {
  SetCursorPos(36, 20);  // half-size frame: position (18, 10), cursor 6 x 9
  Bgra f(20, 15, false, 0x00808080);
  ASSERT_TRUE(jix::drawCursorOnFrame(f.format, f.bytes.data(), jix::Rect{0, 0, 40, 30}, 1.0f, 96, false));
  EXPECT_EQ(f.at(18, 10), 0xFF000000u);  // the arrow's tip
  EXPECT_EQ(f.at(17, 10), 0x00808080u);
  int changed = 0;
  for (int32_t y = 0; y < 15; ++y)
    for (int32_t x = 0; x < 20; ++x) changed += f.at(x, y) != 0x00808080u;
  EXPECT_GT(changed, 0);
  for (int32_t y = 0; y < 10; ++y) EXPECT_EQ(f.at(19, y), 0x00808080u);
}

TEST_F(DrawCursorTest, CursorOutsideLeavesTheFrameAndOtherTypesAreRefused) {
  SetCursorPos(50, 60);
  Bgra f(16, 16, false, 0x00808080);
  const auto before = f.bytes;
  EXPECT_TRUE(jix::drawCursorOnFrame(f.format, f.bytes.data(), jix::Rect{60, 0, 76, 16}, 1.0f, 96, false));
  EXPECT_TRUE(jix::drawCursorOnFrame(f.format, f.bytes.data(), jix::Rect{0, 0, 16, 16}, 1.0f, 96, false));
  EXPECT_EQ(f.bytes, before);
  EXPECT_TRUE(jix::drawCursorOnFrame(f.format, f.bytes.data(), jix::Rect{0, 0, 0, 16}, 1.0f, 96, false));
  jix::FrameFormat rgb;
  rgb.init(2, 16, 16);
  std::vector<uint8_t> bytes(16 * 16 * 3, 1);
  EXPECT_FALSE(jix::drawCursorOnFrame(rgb, bytes.data(), jix::Rect{0, 0, 16, 16}, 1.0f, 96, false));
  EXPECT_EQ(bytes, std::vector<uint8_t>(16 * 16 * 3, 1));
}

TEST_F(DrawCursorTest, DrawsIntoI420) {
  SetCursorPos(4, 2);
  jix::FrameFormat f;
  f.init(8, 33, 31);  // odd size
  std::vector<uint8_t> bytes(static_cast<std::size_t>(f.dataSize()), 0);
  std::memset(bytes.data(), 128, static_cast<std::size_t>(f.stride[0]) * 31);  // grey luma
  std::memset(bytes.data() + f.offset[1], 128, bytes.size() - f.offset[1]);
  ASSERT_TRUE(jix::drawCursorOnFrame(f, bytes.data(), jix::Rect{0, 0, 33, 31}, 1.0f, 96, true));
  // A black outline pixel and a white inner pixel of the arrow.
  EXPECT_LT(bytes[2 * f.stride[0] + 4], 40);
  EXPECT_GT(bytes[(2 + 5) * f.stride[0] + 4 + 2], 200);
  EXPECT_NEAR(bytes[20 * f.stride[0] + 30], 128, 2);
}

}  // namespace
