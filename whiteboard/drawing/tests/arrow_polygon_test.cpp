// Arrow vertices, and the polyline and polygon chains: snapping, reopening, even-odd hits, refit.
#include <gtest/gtest.h>

#include <cmath>

#include "quira/QzShapeArrow.h"
#include "quira/QzShapePolyline.h"

namespace quira {
namespace {

QzShapeStyle style(std::uint32_t width, std::uint32_t fill) {
  QzShapeStyle s;
  s.lineWidth = width;
  s.fillType = fill;
  return s;
}

TEST(ArrowTest, HeadAndBodyVertices) {
  QzViewInfo view;
  struct Case {
    float endX;
    std::uint32_t width;
    float cornerX, cornerY;
    bool body;
  } cases[] = {
      {100, 2, 94.80385f, 3.f, true},
      {4, 2, 0.f, 2.309401f, false},
  };
  for (const Case& c : cases) {
    CQzShapeArrow arrow({1, 1}, "p", 1);
    arrow.setViewInfo(&view);
    arrow.setStyle(style(c.width, 1));
    arrow.setPoints({0, 0, c.endX, 0});
    EXPECT_EQ(arrow.getType(), 10u);
    auto* d = static_cast<CQzShapeDrawArrow*>(arrow.drawer());
    ASSERT_TRUE(d->buildArrow());
    const auto& p = d->positions();
    EXPECT_FLOAT_EQ(p[0], c.endX);
    EXPECT_NEAR(p[3], c.cornerX, 1e-3f);
    EXPECT_NEAR(std::fabs(p[4]), c.cornerY, 1e-3f);
    EXPECT_NEAR(p[7], -p[4], 1e-5f);
    EXPECT_EQ(d->vertexCount() > 3, c.body);
    if (c.body) {
      // The body's end cap sits at the head's base.
      EXPECT_NEAR(d->flatPoints().back().x, 94.80385f, 1e-3f);
    }
    EXPECT_FALSE(arrow.hitTestRegion({c.endX / 2, 0}));
  }
  CQzShapeArrow thin({1, 2}, "p", 1);
  thin.setViewInfo(&view);
  thin.setStyle(style(0, 1));
  thin.setPoints({0, 0, 100, 0});
  auto* d = static_cast<CQzShapeDrawArrow*>(thin.drawer());
  ASSERT_TRUE(d->buildArrow());
  EXPECT_NEAR(d->positions()[3], 100 - 1.5f * 1.7320508f, 1e-3f);
  CQzShapeArrow none({1, 3}, "p", 1);
  none.setViewInfo(&view);
  none.setPoints({5, 5, 5, 5});
  EXPECT_FALSE(static_cast<CQzShapeDrawArrow*>(none.drawer())->buildArrow());
}

TEST(PolygonTest, SnapCloseReopenAndEvenOdd) {
  QzViewInfo view;
  CQzShapePolygon poly({1, 1}, "p", 1);
  poly.setViewInfo(&view);
  poly.setStyle(style(2, 2));
  poly.setPoints({0, 0, 100, 0, 100, 100});
  poly.addPoint({2, 2});
  EXPECT_EQ(poly.points().back(), (QzPoint{0, 0}));
  EXPECT_TRUE(poly.drawer()->isClosed());
  EXPECT_TRUE(poly.hitTest({90, 10}));
  EXPECT_FALSE(poly.hitTest({10, 90}));
  auto* d = static_cast<CQzShapeDrawPolygon*>(poly.drawer());
  ASSERT_TRUE(d->buildPolygon());
  EXPECT_EQ(d->vertexCount(), 4u);  // the loop back to the first point

  poly.addPoint({0, 50});  // reopens from the first vertex
  EXPECT_FALSE(poly.drawer()->isClosed());
  EXPECT_EQ(d->commands().back().kind, QzPathCommand::kLine);

  CQzShapePolygon far({1, 2}, "p", 1);
  far.setViewInfo(&view);
  far.setPoints({0, 0, 100, 0, 100, 100});
  far.addPoint({3.1f, 0});
  EXPECT_EQ(far.points().back(), (QzPoint{3.1f, 0}));
  EXPECT_FALSE(far.drawer()->isClosed());

  // Outline only: the closing edge counts only once a vertex snapped onto the first.
  CQzShapePolygon outline({1, 3}, "p", 1);
  outline.setViewInfo(&view);
  outline.setStyle(style(2, 1));
  outline.setPoints({0, 0, 100, 0, 100, 100});
  EXPECT_TRUE(outline.hitTest({100, 50}));
  EXPECT_FALSE(outline.hitTest({50, 50}));
  EXPECT_FALSE(outline.hitTest({90, 10}));
}

TEST(PolylineTest, OnePointRefitAndCommittedRegion) {
  QzViewInfo view;
  CQzShapePolyline line({1, 1}, "p", 1);
  line.setViewInfo(&view);
  line.setStyle(style(2, 1));
  line.setPoints({5, 5});
  EXPECT_EQ(line.points().size(), 1u);
  EXPECT_EQ(line.committedRegion(), (QzRect{5, 5, 5, 5}));
  EXPECT_FALSE(line.chainDrawer()->buildGeometry());

  line.setPoints({5, 0, 5, 10, 5, 30});
  EXPECT_EQ(line.committedRegion(), (QzRect{5, 0, 5, 10}));
  line.setRegion({20, 0, 60, 60});
  for (const QzPoint& p : line.points()) EXPECT_FLOAT_EQ(p.x, 20.f);
  EXPECT_EQ(line.getType(), 11u);

  CQzShapePolyline live({1, 2}, "p", 1);
  live.setViewInfo(&view);
  live.beginDraw({0, 0});
  live.addPoint({10, 0});
  live.dragTo({10, 20});
  EXPECT_EQ(live.points().size(), 3u);
  EXPECT_EQ(live.region(), (QzRect{0, 0, 10, 20}));
  live.dragTo({5, 5});
  EXPECT_EQ(live.region(), (QzRect{0, 0, 5, 5}));  // the floating vertex left the committed box
}

}  // namespace
}  // namespace quira
