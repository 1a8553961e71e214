// Line, rectangle and ellipse: live drawing, end points, outlines and the hit tables.
#include <gtest/gtest.h>

#include "quira/QzShapeLine.h"

namespace quira {
namespace {

QzShapeStyle style(std::uint32_t width, std::uint32_t fill) {
  QzShapeStyle s;
  s.lineWidth = width;
  s.fillType = fill;
  s.lineColor = {1, 0, 0, 1};
  return s;
}

TEST(LineShapeTest, LiveDrawingEndPointsAndHits) {
  QzViewInfo view;
  CQzShapeLine line({1, 1}, "p", 1);
  line.setViewInfo(&view);
  line.setStyle(style(4, 2));
  auto* d = static_cast<CQzShapeDrawLine*>(line.drawer());
  EXPECT_EQ(d->fillType(), 1u);
  line.beginDraw({10, 10});
  EXPECT_FALSE(line.isVisible());
  EXPECT_FALSE(d->buildGeometry());
  line.dragTo({50, 10});
  EXPECT_TRUE(line.isVisible());
  line.dragTo({10, 10});
  EXPECT_TRUE(line.isVisible());
  EXPECT_FALSE(d->buildGeometry());

  line.setRegion({100, 50, 20, 10});
  EXPECT_EQ(d->startPoint(), (QzPoint{100, 50}));
  EXPECT_EQ(d->endPoint(), (QzPoint{20, 10}));
  EXPECT_EQ(line.region(), (QzRect{20, 10, 100, 50}));
  QzRect r;
  line.getRegion(r);
  EXPECT_EQ(r, (QzRect{100, 50, 20, 10}));

  line.setPoints({1, 2});
  EXPECT_EQ(line.points()[0], (QzPoint{100, 50}));
  line.setPoints({0, 0, 100, 0, 7, 7});
  EXPECT_EQ(line.points()[1], (QzPoint{100, 0}));
  ASSERT_TRUE(d->buildGeometry());
  EXPECT_EQ(d->vertexCount(), 8u);
  std::vector<QzPoint> three{{0, 0}, {1, 1}, {2, 2}};
  d->setPoints(&three);
  EXPECT_EQ(d->endPoint(), (QzPoint{100, 0}));

  EXPECT_TRUE(line.hitTest({50, 7}));
  EXPECT_FALSE(line.hitTest({50, 8}));
  EXPECT_FALSE(line.hitTestRegion({50, 0}));
}

TEST(RectShapeTest, OutlineCornersAndHitTable) {
  QzViewInfo view;
  struct Case {
    std::uint32_t fill;
    QzPoint p;
    bool hit;
  } cases[] = {
      {1, {7, 50}, true}, {1, {-7, 50}, true}, {1, {8, 50}, false}, {1, {50, 50}, false},
      {2, {50, 50}, true}, {3, {50, 50}, true}, {0, {50, 50}, true}, {2, {101, 50}, false},
  };
  for (const Case& c : cases) {
    CQzShapeRect rect({1, 1}, "p", 1);
    rect.setViewInfo(&view);
    rect.setStyle(style(4, c.fill));
    rect.setPoints({0, 0, 100, 100});
    EXPECT_EQ(rect.hitTest(c.p), c.hit) << c.fill << " " << c.p.x << "," << c.p.y;
  }
  CQzShapeRect rect({1, 1}, "p", 1);
  rect.setViewInfo(&view);
  rect.setStyle(style(2, 2));
  rect.setPoints({0, 0, 10, 20});
  auto* d = static_cast<CQzShapeDrawRect*>(rect.drawer());
  EXPECT_EQ(d->lineJoin(), 4);  // the fill made it miter for good
  ASSERT_EQ(d->flatPoints().size(), 4u);
  EXPECT_EQ(d->flatPoints()[1].y, 20.f);  // down the left side first
  ASSERT_TRUE(d->buildGeometry());
  EXPECT_EQ(d->fanVertexCount(), 4u);
  view.aaFringe = 0;
  rect.setViewInfo(&view);
  ASSERT_TRUE(d->buildGeometry());
  EXPECT_EQ(d->vertexCount(), 4u);  // no fringe strip without anti-aliasing
  rect.setStyle(style(2, 0));
  EXPECT_FALSE(d->buildGeometry());
}

TEST(EllipseShapeTest, RadiiAndHitRing) {
  QzViewInfo view;
  CQzShapeEllipse a({1, 1}, "p", 1), b({1, 2}, "p", 1);
  a.setViewInfo(&view);
  b.setViewInfo(&view);
  a.beginDraw({0, 0});
  a.dragTo({100, 60});
  b.beginDraw({100, 60});
  b.dragTo({0, 0});
  auto* da = static_cast<CQzShapeDrawEllipse*>(a.drawer());
  auto* db = static_cast<CQzShapeDrawEllipse*>(b.drawer());
  EXPECT_EQ(da->center(), db->center());
  EXPECT_EQ(da->radiusX(), 50.f);
  EXPECT_EQ(db->radiusY(), 30.f);
  EXPECT_TRUE(da->isClosed());

  struct Case {
    std::uint32_t width, fill;
    float x;
    bool hit;
  } cases[] = {
      {1, 1, 47, true},  {1, 1, 53, true},  {20, 1, 47, true}, {20, 1, 53, true}, {1, 1, 46, false},
      {1, 1, 54, false}, {1, 2, 10, true},  {1, 3, 49, true},  {1, 0, 10, false}, {1, 2, 51, false},
  };
  for (const Case& c : cases) {
    CQzShapeEllipse e({1, 3}, "p", 1);
    e.setViewInfo(&view);
    e.setStyle(style(c.width, c.fill));
    e.setPoints({0, 0, 100, 100});
    EXPECT_EQ(e.hitTest({50 + c.x, 50}), c.hit) << c.width << "/" << c.fill << " at " << c.x;
  }
  CQzShapeEllipse dot({1, 4}, "p", 1);
  dot.setViewInfo(&view);
  dot.setStyle(style(2, 1));
  dot.setPoints({5, 5, 5, 5});
  EXPECT_FALSE(static_cast<CQzShapeDrawEllipse*>(dot.drawer())->buildGeometry());
}

}  // namespace
}  // namespace quira
