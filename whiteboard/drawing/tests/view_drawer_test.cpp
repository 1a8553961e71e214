// The page view mappings and the drawer's flattening and vertex lists, without GL.
#include <gtest/gtest.h>

#include <cmath>

#include "quira/QzShapeDrawBase.h"
#include "quira/QzViewInfo.h"

namespace quira {
namespace {

TEST(QzViewInfoTest, MapsBothWaysWithAndWithoutMirror) {
  struct Case {
    float scale, seenX, seenY, boardW;
    bool flip;
    QzPoint page, view;
  } cases[] = {
      {1, 0, 0, 1000, true, {100, 50}, {900, 50}},
      {2, 10, 20, 0, false, {10, 20}, {0, 0}},
      {2, 10, 20, 0, false, {15, 25}, {10, 10}},
      {0.5f, -4, 6, 200, true, {50, 10}, {77, 2}},
  };
  for (const Case& c : cases) {
    QzViewInfo v;
    v.scale = c.scale;
    v.seenPos = {c.seenX, c.seenY};
    v.boardSize = {c.boardW, 0};
    v.hFlip = c.flip;
    const QzPoint view = v.pageToView(c.page);
    EXPECT_FLOAT_EQ(view.x, c.view.x);
    EXPECT_FLOAT_EQ(view.y, c.view.y);
    const QzPoint back = v.viewToPage(c.view);
    EXPECT_FLOAT_EQ(back.x, c.page.x);
    EXPECT_FLOAT_EQ(back.y, c.page.y);
  }
}

class DrawerTest : public ::testing::Test {
protected:
  void style(std::uint32_t width, std::uint32_t fill) {
    QzShapeStyle s;
    s.lineWidth = width;
    s.fillType = fill;
    s.lineColor = {1, 0, 0, 1};
    s.fillColor = {0, 0, 1, 1};
    d.setStyle(s);
  }
  void path(std::initializer_list<QzPoint> pts, bool close = false) {
    auto it = pts.begin();
    d.moveTo(*it);
    for (++it; it != pts.end(); ++it) d.lineTo(*it);
    if (close) d.closePath();
    d.flattenPath();
  }
  std::vector<float> u() const {
    std::vector<float> out;
    for (std::size_t i = 0; i < d.texCoords().size(); i += 2) out.push_back(d.texCoords()[i]);
    return out;
  }
  QzViewInfo view;
  CQzShapeDrawBase d;
};

TEST_F(DrawerTest, StraightLineGivesTwoCapsAndFringeDrivesU) {
  for (int fringe : {1, 0}) {
    view.aaFringe = static_cast<std::uint8_t>(fringe);
    d.setViewInfo(&view);
    style(4, 1);
    path({{0, 0}, {10, 0}});
    ASSERT_TRUE(d.buildGeometry());
    ASSERT_EQ(d.vertexCount(), 8u) << "fringe " << fringe;
    // Positions are stored with y turned upward.
    EXPECT_FLOAT_EQ(d.positions()[1], fringe ? 2.5f : 2.f);
    for (float value : u()) {
      if (fringe == 0) EXPECT_FLOAT_EQ(value, 0.5f);
      else EXPECT_TRUE(value == 0.f || value == 1.f);
    }
  }
}

TEST_F(DrawerTest, ClosedSquareFillIsFanOfFourThenClosedRing) {
  d.setViewInfo(&view);
  style(2, 2);
  path({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
  EXPECT_TRUE(d.isClosed());
  ASSERT_TRUE(d.buildGeometry());
  EXPECT_EQ(d.fanVertexCount(), 4u);
  ASSERT_EQ(d.vertexCount(), 4u + 8u + 2u);
  const auto& p = d.positions();
  const std::size_t n = d.vertexCount();
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(p[(n - 2) * 3 + k], p[4 * 3 + k]);
    EXPECT_FLOAT_EQ(p[(n - 1) * 3 + k], p[5 * 3 + k]);
  }
  // Fill type 3: fill without fringe, stroke after it.
  style(2, 3);
  d.flattenPath();
  ASSERT_TRUE(d.buildGeometry());
  EXPECT_EQ(d.fanVertexCount(), 4u);
  EXPECT_GT(d.vertexCount(), 4u);
}

TEST_F(DrawerTest, EqualPointsCollapseAndNearClosingPathsClose) {
  d.setViewInfo(&view);  // renderScale 2: same within 0.005
  style(2, 1);
  d.moveTo({0, 0});
  d.lineTo({5, 5});
  d.quadTo({5, 5}, {5, 5});
  d.flattenPath();
  ASSERT_EQ(d.flatPoints().size(), 2u);
  EXPECT_TRUE(d.flatPoints()[1].flags & QzFlatPoint::kCorner);

  struct Case {
    float endX;
    bool closed;
    std::size_t points;
  } cases[] = {{0.004f, true, 3}, {0.006f, false, 4}};
  for (const Case& c : cases) {
    path({{0, 0}, {10, 0}, {10, 10}, {c.endX, 0}});
    EXPECT_EQ(d.isClosed(), c.closed) << c.endX;
    EXPECT_EQ(d.flatPoints().size(), c.points) << c.endX;
  }
  // One command at a time: the duplicate goes, closed stays as it was.
  path({{0, 0}, {10, 0}, {10, 10}});
  d.flattenCommand({QzPathCommand::kLine, {{0.001f, 0}}});
  EXPECT_EQ(d.flatPoints().size(), 3u);
  EXPECT_FALSE(d.isClosed());
}

TEST_F(DrawerTest, MiterStripCornerAndSpikes) {
  d.setViewInfo(&view);
  struct Case {
    QzPoint a, b, c;
    std::size_t vertices;
  } cases[] = {
      {{0, 0}, {10, 0}, {10, 10}, 2 + 2 + 2},
      // 5 degrees between the segments: a spike cut on the outer side.
      {{0, 0}, {10, 0}, {10 - 10 * std::cos(0.0872665f), 10 * std::sin(0.0872665f)}, 2 + 4 + 2},
      {{0, 0}, {10, 0}, {10 - 10 * std::cos(0.0872665f), -10 * std::sin(0.0872665f)}, 2 + 5 + 2},
  };
  for (const Case& c : cases) {
    style(2, 1);
    path({c.a, c.b, c.c});
    d.buildMiterStrip();
    EXPECT_EQ(d.vertexCount(), c.vertices) << c.c.y;
    EXPECT_TRUE(d.texCoords().empty());
    d.releaseGL();  // empties the lists; no GL names exist yet
  }
}

TEST_F(DrawerTest, StyleAndJoinKindRules) {
  style(0, 1);
  EXPECT_EQ(d.lineWidth(), 1u);
  EXPECT_EQ(d.lineJoin(), 3);
  style(2, 2);
  path({{0, 0}, {10, 0}, {10, 10}}, true);
  EXPECT_EQ(d.lineJoin(), 4);
  style(2, 1);
  path({{0, 0}, {10, 0}, {10, 10}});
  EXPECT_EQ(d.lineJoin(), 4);
  // Miter joins now: the right-angle corner is no bevel.
  EXPECT_FALSE(d.flatPoints()[1].flags & QzFlatPoint::kBevel);
}

TEST_F(DrawerTest, DeepSubdivisionKeepsTheEndPoint) {
  d.setViewInfo(&view);
  style(2, 1);
  d.moveTo({0, 0});
  d.quadTo({1e7f, 0}, {5e6f, 1e7f});
  d.bezierTo({2e7f, 0}, {1.2e7f, -1e7f}, {1.8e7f, 1e7f});
  d.flattenPath();
  const auto& pts = d.flatPoints();
  ASSERT_GT(pts.size(), 2u);
  bool sawMid = false;
  for (const auto& p : pts) sawMid |= p.x == 1e7f && p.y == 0.f;
  EXPECT_TRUE(sawMid) << "quadratic end point lost";
  EXPECT_FLOAT_EQ(pts.back().x, 2e7f);
  EXPECT_FLOAT_EQ(pts.back().y, 0.f);
  // Only the final end of each curve carries the corner flag.
  EXPECT_TRUE(pts.back().flags & QzFlatPoint::kCorner);
}

TEST_F(DrawerTest, LiveStrokeGrowsLikeAWholeBuild) {
  d.setViewInfo(&view);
  style(4, 1);
  CQzShapeDrawBase whole;
  whole.setViewInfo(&view);
  QzShapeStyle s;
  s.lineWidth = 4;
  s.fillType = 1;
  whole.setStyle(s);
  const QzPoint pts[] = {{0, 0}, {10, 0}, {20, 5}, {25, 15}, {20, 30}};
  whole.moveTo(pts[0]);
  for (int i = 1; i < 5; ++i) whole.lineTo(pts[i]);
  whole.flattenPath();
  ASSERT_TRUE(whole.buildGeometry());

  d.moveTo(pts[0]);
  d.lineTo(pts[1]);
  d.lineTo(pts[2]);
  d.flattenPath();
  ASSERT_TRUE(d.buildGeometry());
  for (int i = 3; i < 5; ++i) {
    d.flattenCommand({QzPathCommand::kLine, {pts[i]}});
    d.extendStroke(d.fringe());
  }
  ASSERT_EQ(d.vertexCount(), whole.vertexCount());
  for (std::size_t i = 0; i < d.positions().size(); ++i) {
    EXPECT_NEAR(d.positions()[i], whole.positions()[i], 1e-4f) << i;
  }
}

}  // namespace
}  // namespace quira
