#include <gtest/gtest.h>

#include <vector>

#include "quira/OverlayImages.h"
#include "quira/ToolCursor.h"
#include "win32/gdi_draw_test.h"

namespace {

qev::win32::gdi::IconImage imageOf(const ToolCursor& c) {
  qev::win32::gdi::IconImage img;
  EXPECT_TRUE(qev::win32::gdi::iconImage(c.handle(), img));
  return img;
}

uint32_t alpha(uint32_t px) { return px >> 24; }

}  // namespace

TEST(ToolCursorTest, ImagesGiveCursorsOfTheirSizeAndHotspot) {
  struct Case {
    const char* name;
    quira::images::PngImage png;
    int mode;
    int size;
    POINT hotspot;
  };
  const Case cases[] = {
      {"laser", quira::images::laserDot(), ToolCursor::HotspotCentre, 30, {15, 15}},
      {"arrow", quira::images::arrowCursor(), ToolCursor::HotspotTopLeft, 16, {0, 0}},
      {"pen", quira::images::penCursor(), ToolCursor::HotspotBottomLeft, 16, {0, 16}},
      {"shape", quira::images::shapeCursor(), ToolCursor::HotspotCentre, 16, {8, 8}},
      {"eraser", quira::images::eraserCursor(), ToolCursor::HotspotBottomLeft, 16, {0, 16}},
      {"text", quira::images::textCursor(), ToolCursor::HotspotTopLeft, 16, {0, 0}},
  };
  const int before = qev::win32::gdi::liveIcons();
  for (const Case& c : cases) {
    ToolCursor cursor;
    ASSERT_TRUE(cursor.buildFromImage(c.png.bytes, c.png.length, c.mode)) << c.name;
    const auto img = imageOf(cursor);
    EXPECT_FALSE(img.icon) << c.name;
    EXPECT_EQ(img.width, c.size) << c.name;
    EXPECT_EQ(img.height, c.size) << c.name;
    EXPECT_EQ(img.hotspot.x, c.hotspot.x) << c.name;
    EXPECT_EQ(img.hotspot.y, c.hotspot.y) << c.name;
  }
  EXPECT_EQ(qev::win32::gdi::liveIcons(), before);  // each destroyed with its owner
}

TEST(ToolCursorTest, PixelsKeepTheirAlphaInBitmapByteOrder) {
  ToolCursor laser;
  const auto dot = quira::images::laserDot();
  ASSERT_TRUE(laser.buildFromImage(dot.bytes, dot.length, ToolCursor::HotspotCentre));
  const auto l = imageOf(laser);
  const uint32_t red = l.colourAt(20, 14);  // inside the red disc
  EXPECT_EQ(alpha(red), 255u);
  EXPECT_GT((red >> 16) & 0xFF, 200u);  // red in the third byte, as 32-bit bitmaps hold it
  EXPECT_LT(red & 0xFF, 64u);
  EXPECT_EQ(alpha(l.colourAt(0, 0)), 0u);  // the corner is clear
  EXPECT_GT(alpha(l.colourAt(14, 24)), 0u);  // the glow fades out
  EXPECT_LT(alpha(l.colourAt(14, 24)), 255u);

  ToolCursor cross;
  const auto shape = quira::images::shapeCursor();
  ASSERT_TRUE(cross.buildFromImage(shape.bytes, shape.length, ToolCursor::HotspotCentre));
  const auto s = imageOf(cross);
  EXPECT_EQ(s.colourAt(7, 0), 0x80000000u);
  EXPECT_EQ(s.colourAt(0, 8), 0x80000000u);
  EXPECT_EQ(s.colourAt(3, 3), 0u);
}

TEST(ToolCursorTest, AnUndecodableImageLeavesNoCursorAndShowDoesNothing) {
  ToolCursor c;
  const std::vector<uint8_t> junk{0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(c.buildFromImage(junk.data(), static_cast<int>(junk.size()), 0));
  EXPECT_EQ(c.handle(), nullptr);
  HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  SetCursor(arrow);
  c.show(true);
  EXPECT_EQ(GetCursor(), arrow);

  ToolCursor pen;
  const auto png = quira::images::penCursor();
  ASSERT_TRUE(pen.buildFromImage(png.bytes, png.length, ToolCursor::HotspotBottomLeft));
  pen.show(false);
  EXPECT_EQ(GetCursor(), arrow);
  pen.show(true);
  EXPECT_EQ(GetCursor(), pen.handle());
}

TEST(ToolCursorTest, TheEraserSquareIsTransparentWhereTheBitmapStayedBlack) {
  EraserCursor big;
  EXPECT_TRUE(big.setEraserSize(40));
  const auto b = imageOf(big);
  ASSERT_EQ(b.width, 32);
  EXPECT_EQ(b.hotspot.x, 0);
  EXPECT_EQ(b.hotspot.y, 0);
  // The 2-pixel pen centred on the lines of a 32 x 32 square: columns 0, 30, 31 and the same rows.
  for (int x : {0, 30, 31}) {
    EXPECT_EQ(b.colourAt(x, 10) & 0xFFFFFF, 0xE1E1E1u) << x;
    EXPECT_EQ(b.maskAt(x, 10), 0u) << x;
  }
  EXPECT_EQ(b.colourAt(10, 31) & 0xFFFFFF, 0xE1E1E1u);
  EXPECT_EQ(b.colourAt(1, 10) & 0xFFFFFF, 0u);
  EXPECT_EQ(b.maskAt(1, 10), 0xFFFFFFu);
  EXPECT_EQ(b.maskAt(16, 16), 0xFFFFFFu);

  EraserCursor tiny;
  EXPECT_TRUE(tiny.setEraserSize(1));
  const auto t = imageOf(tiny);
  int shown = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) shown += t.maskAt(x, y) == 0 ? 1 : 0;
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(t.maskAt(0, 0), 0u);

  // The same size again keeps the cursor.
  const HCURSOR kept = tiny.handle();
  const int live = qev::win32::gdi::liveIcons();
  EXPECT_FALSE(tiny.setEraserSize(1));
  EXPECT_EQ(tiny.handle(), kept);
  EXPECT_EQ(qev::win32::gdi::liveIcons(), live);
  EXPECT_TRUE(tiny.setEraserSize(12));
  EXPECT_NE(tiny.handle(), nullptr);
  EXPECT_EQ(qev::win32::gdi::liveIcons(), live);  // the old one went
}

TEST(ToolCursorTest, DrawTypesPickTheirCursor) {
  struct Case {
    int type;
    ToolCursorKind kind;
  };
  const Case cases[] = {{2, ToolCursorKind::Pen},    {3, ToolCursorKind::Shape},   {4, ToolCursorKind::Shape},
                        {5, ToolCursorKind::Shape},  {10, ToolCursorKind::Shape},  {11, ToolCursorKind::Shape},
                        {12, ToolCursorKind::Shape}, {13, ToolCursorKind::Shape},  {14, ToolCursorKind::Shape},
                        {18, ToolCursorKind::Shape}, {7, ToolCursorKind::Text},    {8, ToolCursorKind::Eraser},
                        {9, ToolCursorKind::Eraser}, {15, ToolCursorKind::Laser},  {1, ToolCursorKind::None},
                        {6, ToolCursorKind::None},   {16, ToolCursorKind::None},   {17, ToolCursorKind::None},
                        {0, ToolCursorKind::None},   {99, ToolCursorKind::None}};
  for (const Case& c : cases) EXPECT_EQ(toolCursorForDrawType(c.type), c.kind) << c.type;
}
