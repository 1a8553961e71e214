// Geometry of the main video frame: the strip and main area, gallery grids of 1..25 with their
// last-row rules, strip tiles, bands and the gallery arrows' placement.
#include <gtest/gtest.h>

#include <string>

#include "qevgallery/video_geometry.h"

namespace {

using namespace qev::gallery;

std::string Str(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

TEST(VideoGeometryTest, StripAndMainAreaOfTheClientRectangle) {
  struct Case {
    RECT client;
    double s;
    RECT strip;
    LONG mainTop;
  } cases[] = {
      {{0, 0, 1600, 900}, 1.0, {26, 4, 1574, 146}, 150},
      // s = 1.5: g 3, m 6, arrows 30; W 1528, w 254; top 6, bottom 6 + 248 * 9 / 16.
      {{0, 0, 1600, 900}, 1.5, {38, 6, 1562, 145}, 151},
      {{100, 50, 1300, 750}, 1.0, {124, 54, 1276, 159}, 163},
  };
  for (const auto& c : cases) {
    auto r = ComputeVideoFrameRects(c.client, c.s);
    EXPECT_EQ(Str(r.strip), Str(c.strip)) << c.s;
    EXPECT_EQ(r.main.top, c.mainTop);
    EXPECT_EQ(Str({r.main.left, 0, r.main.right, r.main.bottom}), Str({c.client.left, 0, c.client.right, c.client.bottom}));
    EXPECT_EQ(Str(r.video), Str(c.client));
  }
}

TEST(VideoGeometryTest, GalleryGridsFromOneToTwentyFive) {
  const RECT A{0, 0, 1600, 900};
  const int g = 2;
  // columns x rows for n = 1..25
  const int columns[26] = {0, 1, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  for (uint32_t n = 1; n <= 25; ++n) {
    SCOPED_TRACE(n);
    std::vector<RECT> out{{1, 1, 2, 2}};
    LayoutGridRects(A, n, out, g);
    ASSERT_EQ(out.size(), n);
    const int c = columns[n];
    const int r = (int(n) + c - 1) / c;
    int rows = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const RECT& rc = out[i];
      EXPECT_GE(rc.left, A.left);
      EXPECT_LE(rc.right, A.right);
      EXPECT_GE(rc.top, A.top);
      EXPECT_LE(rc.bottom, A.bottom);
      if (i == 0 || rc.top != out[i - 1].top) ++rows;
      if (i > 0 && rc.top == out[i - 1].top) {
        EXPECT_GE(rc.left, out[i - 1].right) << i;  // no overlap
      }
    }
    EXPECT_EQ(rows, r);
    // Tiles of a row share the row's width; the first row is full.
    EXPECT_EQ(out[size_t(c) - 1].top, out[0].top);
    const uint32_t lastRow = n - uint32_t(c * (r - 1));
    if (r > 1 && lastRow < uint32_t(c)) {
      const RECT& first = out[n - lastRow];
      const bool leftAligned = n > 10 && n != 14 && n != 21;
      if (leftAligned) {
        EXPECT_EQ(first.left, out[0].left);
      } else {
        const int rowWidth = out[n - 1].right - first.left;
        const int fullWidth = out[size_t(c) - 1].right - out[0].left;
        EXPECT_NEAR(first.left - out[0].left, (fullWidth - rowWidth) / 2, 3);
      }
    }
  }
  // One tile: the 16:9 fit, no gap. Four: the grid's arithmetic to the pixel.
  std::vector<RECT> out;
  LayoutGridRects({0, 0, 1000, 1000}, 1, out, g);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Str(out[0]), "0,219,1000,781");
  LayoutGridRects(A, 4, out, g);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(Str(out[0]), "5,2,797,448");
  EXPECT_EQ(Str(out[1]), "801,2,1593,448");
  EXPECT_EQ(Str(out[3]), "801,452,1593,898");
  // Nothing for 0 or more than 25.
  LayoutGridRects(A, 0, out, g);
  EXPECT_TRUE(out.empty());
  LayoutGridRects(A, 26, out, g);
  EXPECT_TRUE(out.empty());
}

TEST(VideoGeometryTest, StripTilesAndBands) {
  std::vector<RECT> out;
  LayoutStripRects({26, 4, 1574, 146}, 6, out, 2);  // p = 142 * 16 / 9 + 4 = 256
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(Str(out[0]), "34,4,286,146");
  EXPECT_EQ(Str(out[5]), "1314,4,1566,146");
  LayoutStripRects({0, 0, 100, 10}, 0, out, 2);
  EXPECT_TRUE(out.empty());
  struct Band {
    RECT band;
    bool horizontal;
    uint32_t k, w, h;
    std::vector<std::string> rects;
  } bands[] = {
      {{0, 0, 400, 100}, true, 2, 200, 100, {"101,1,199,99", "201,1,299,99"}},
      {{0, 0, 100, 400}, false, 2, 100, 200, {"1,101,99,199", "1,201,99,299"}},
      {{0, 0, 400, 100}, true, 0, 200, 100, {}},
      {{0, 0, 400, 100}, true, 2, 0, 100, {}},
  };
  for (const auto& b : bands) {
    std::vector<RECT> got;
    LayoutBandRects(b.band, b.horizontal, b.k, b.w, b.h, got, 1);
    std::vector<std::string> s;
    for (auto& r : got) s.push_back(Str(r));
    EXPECT_EQ(s, b.rects);
  }
}

TEST(VideoGeometryTest, GalleryArrowsBesideOrOverTheGrid) {
  const RECT F{100, 50, 1700, 950};
  struct Case {
    int galleryLeft, galleryRight;
    double s;
    int autoPos;
    LONG leftX, rightX;
  } cases[] = {
      {200, 1400, 1.0, 1, 100 + 200 - 48, 100 + 1400},           // room beside the grid
      {47, 1553, 1.0, 1, 100 + 47 + 34, 100 + 1553 - 48 - 34},  // under 48 px: over the grid
      {200, 1400, 1.0, 0, 100 + 200 + 34, 100 + 1400 - 48 - 34},
      {200, 1400, 1.5, 1, 100 + 200 - 72, 100 + 1400},
  };
  for (const auto& c : cases) {
    auto a = PlaceGalleryArrows(F, c.galleryLeft, c.galleryRight, c.s, c.autoPos);
    EXPECT_EQ(a.left.left, c.leftX) << c.galleryLeft << " " << c.autoPos;
    EXPECT_EQ(a.right.left, c.rightX);
    const int h = c.s == 1.0 ? 105 : 158;
    EXPECT_EQ(a.left.bottom - a.left.top, h);
    EXPECT_EQ(a.left.top, 50 + (900 - h) / 2);
  }
}

}  // namespace
