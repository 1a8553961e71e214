// The pen stroke and the eraser: smoothing, whole versus live strokes, closed loops, refit, hits.
#include <gtest/gtest.h>

#include "quira/QzShapePath.h"

namespace quira {
namespace {

QzPoint mid(QzPoint a, QzPoint b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

class PenTest : public ::testing::Test {
protected:
  void SetUp() override {
    pen.setViewInfo(&view);
    QzShapeStyle s;
    s.lineWidth = 4;
    s.fillType = 3;  // forced to 1
    pen.setStyle(s);
  }
  QzViewInfo view;
  CQzShapePath pen{{1, 1}, "p", 1};
};

TEST_F(PenTest, SmoothingCommandsByPointCount) {
  const QzPoint P[] = {{0, 0}, {10, 0}, {20, 10}, {30, 0}, {40, 10}, {50, 0}};
  auto* d = pen.pathDrawer();
  EXPECT_EQ(d->fillType(), 1u);
  pen.beginDraw(P[0]);
  EXPECT_FALSE(pen.isVisible());
  struct Step {
    std::vector<std::int32_t> kinds;
    QzPoint end;
  } steps[] = {
      {{0, 1}, P[1]},
      {{0, 2}, P[2]},
      {{0, 3}, mid(P[2], P[3])},
      {{0, 3}, mid(P[2], P[3])},
      {{0, 3, 3}, mid(P[4], P[5])},
  };
  for (int i = 1; i <= 5; ++i) {
    pen.addPoint(P[i]);
    const Step& s = steps[i - 1];
    std::vector<std::int32_t> kinds;
    for (const auto& c : d->commands()) kinds.push_back(c.kind);
    EXPECT_EQ(kinds, s.kinds) << i + 1 << " points";
    const auto& flat = d->flatPoints();
    ASSERT_FALSE(flat.empty());
    EXPECT_NEAR(flat.back().x, s.end.x, 1e-4f) << i + 1 << " points";
    EXPECT_NEAR(flat.back().y, s.end.y, 1e-4f) << i + 1 << " points";
  }
  EXPECT_TRUE(pen.isVisible());
  // The quadratic of three points is controlled by the second.
  CQzShapePath three({1, 2}, "p", 1);
  three.setPoints({0, 0, 10, 0, 20, 10});
  EXPECT_EQ(three.pathDrawer()->commands().back().p[1], P[1]);
}

TEST_F(PenTest, LiveStrokeFlattensLikeTheWholeStroke) {
  std::vector<float> list;
  pen.beginDraw({0, 0});
  for (int i = 1; i < 12; ++i) {
    const QzPoint p{i * 7.f, (i % 3) * 9.f};
    pen.addPoint(p);
    list.push_back(p.x);
    list.push_back(p.y);
  }
  list.insert(list.begin(), {0.f, 0.f});
  CQzShapePath whole({1, 2}, "p", 1);
  whole.setViewInfo(&view);
  whole.setPoints(list);
  const auto& a = pen.pathDrawer()->flatPoints();
  const auto& b = whole.pathDrawer()->flatPoints();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_FLOAT_EQ(a[i].x, b[i].x) << i;
    EXPECT_FLOAT_EQ(a[i].y, b[i].y) << i;
    EXPECT_FLOAT_EQ(a[i].dmx, b[i].dmx) << i;
    EXPECT_FLOAT_EQ(a[i].dmy, b[i].dmy) << i;
    if (i > 0) {
      EXPECT_EQ(a[i].flags, b[i].flags) << i;  // an open stroke's first point has a cap
    }
  }
}

TEST_F(PenTest, WorkPerPointDoesNotGrowWithTheStroke) {
  auto* d = pen.pathDrawer();
  int next = 1;
  // Joins computed while `count` more points come in.
  auto joinsFor = [&](int count) {
    const std::size_t before = d->joinsComputed();
    for (int end = next + count; next < end; ++next) pen.addPoint({next * 3.f, (next % 5) * 4.f});
    return d->joinsComputed() - before;
  };
  pen.beginDraw({0, 0});
  const std::size_t first = joinsFor(500);
  joinsFor(15000);
  const std::size_t late = joinsFor(500);
  EXPECT_LE(late, 2 * first) << "the first 500 points " << first << ", 500 points after 15,500 " << late;
  // Fitting the stroke to a new region flattens it once more, at the same cost per point.
  const std::size_t flat = d->flatPoints().size();
  const std::size_t before = d->joinsComputed();
  pen.setRegion({0, 0, 500, 500});
  EXPECT_LE(d->joinsComputed() - before, 4 * flat);
}

// A pen held still sends the same point again and again, and a stroke fitted to a region of no size
// has all its points in one place: such curves are flat at once, not split to the last depth.
TEST_F(PenTest, CurvesOfNoLengthFlattenToAPointEach) {
  auto* d = pen.pathDrawer();
  pen.beginDraw({40, 40});
  std::size_t before = d->curvePiecesComputed();
  for (int i = 0; i < 200; ++i) pen.addPoint({40, 40});
  EXPECT_LE(d->curvePiecesComputed() - before, 4u * 200) << "a still pen";
  pen.addPoint({80, 60});
  before = d->curvePiecesComputed();
  pen.setRegion({10, 10, 10, 10});
  EXPECT_LE(d->curvePiecesComputed() - before, 4u * 202) << "fitted to a region of no size";
}

TEST_F(PenTest, ClosedLoopGivenWholeIsDrawn) {
  // Ending where it began must not restart the stroke at its first point.
  pen.setPoints({0, 0, 40, 0, 40, 40, 0, 40, 0, 0});
  auto* d = pen.pathDrawer();
  EXPECT_GT(d->flatPoints().size(), 3u);
  EXPECT_TRUE(d->buildGeometry());
  EXPECT_GT(d->vertexCount(), 8u);
}

TEST_F(PenTest, RefitAndHits) {
  pen.setPoints({5, 0, 5, 10, 5, 20});
  pen.setRegion({10, 10, 30, 50});
  for (const QzPoint& p : pen.points()) EXPECT_FLOAT_EQ(p.x, 10.f);
  EXPECT_FLOAT_EQ(pen.points().back().y, 50.f);
  EXPECT_EQ(pen.region(), (QzRect{10, 10, 30, 50}));

  CQzShapePath dot({1, 3}, "p", 1);
  dot.setViewInfo(&view);
  dot.setPoints({5, 5});
  EXPECT_TRUE(dot.hitTest({5.7f, 5.7f}));
  EXPECT_FALSE(dot.hitTest({5.8f, 5.8f}));
  EXPECT_FALSE(dot.pathDrawer()->buildGeometry());

  CQzShapePath line({1, 4}, "p", 1);
  line.setViewInfo(&view);
  QzShapeStyle s;
  s.lineWidth = 4;
  line.setStyle(s);
  line.setPoints({0, 0, 100, 0});
  EXPECT_TRUE(line.hitTest({50, 7}));
  EXPECT_FALSE(line.hitTest({50, 8}));

  CQzShapeEraser eraser({1, 5}, "p", 1);
  eraser.setViewInfo(&view);
  eraser.setStyle(s);
  eraser.setPoints({0, 0, 100, 0});
  EXPECT_EQ(eraser.getType(), 9u);
  EXPECT_FALSE(eraser.hitTest({50, 0}));
  EXPECT_FALSE(eraser.hitTestRegion({50, 0}));
  EXPECT_FALSE(eraser.isInRect({-10, -10, 200, 200}));
}

}  // namespace
}  // namespace quira
