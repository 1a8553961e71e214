// Arc and curve through their inner points, and the media shapes' rectangle and player state.
#include <gtest/gtest.h>

#include <cmath>

#include "quira/QzShapeArc.h"
#include "quira/QzShapeMedia.h"

namespace quira {
namespace {

// Nearest distance from p to the flattened stroke (flattening keeps within a quarter unit).
float distanceToStroke(const CQzShapeDrawBase& d, QzPoint p) {
  float best = 1e30f;
  const auto& pts = d.flatPoints();
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const float ax = pts[i - 1].x, ay = pts[i - 1].y, bx = pts[i].x, by = pts[i].y;
    const float len2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    float t = len2 > 0 ? ((p.x - ax) * (bx - ax) + (p.y - ay) * (by - ay)) / len2 : 0.f;
    t = std::clamp(t, 0.f, 1.f);
    best = std::min(best, std::hypot(p.x - (ax + t * (bx - ax)), p.y - (ay + t * (by - ay))));
  }
  return best;
}

TEST(ArcCurveTest, DraggedInnerPointsLieOnTheStroke) {
  QzViewInfo view;
  CQzShapeArc arc({1, 1}, "p", 1);
  arc.setViewInfo(&view);
  arc.beginDraw({0, 0});
  EXPECT_FALSE(arc.isVisible());
  arc.dragTo({100, 40});
  EXPECT_EQ(arc.points()[1], (QzPoint{75, 10}));
  EXPECT_EQ(arc.drawer()->commands().back().p[1], (QzPoint{100, 0}));
  EXPECT_LT(distanceToStroke(*arc.drawer(), {75, 10}), 0.25f);
  arc.dragTo({0, 0});
  EXPECT_TRUE(arc.isVisible());

  CQzShapeCurve curve({1, 2}, "p", 1);
  curve.setViewInfo(&view);
  curve.beginDraw({0, 0});
  curve.dragTo({90, 30});
  EXPECT_EQ(curve.points()[1], (QzPoint{30, 20}));
  EXPECT_EQ(curve.points()[2], (QzPoint{60, 10}));
  EXPECT_LT(distanceToStroke(*curve.drawer(), {30, 20}), 0.25f);
  EXPECT_LT(distanceToStroke(*curve.drawer(), {60, 10}), 0.25f);
}

TEST(ArcCurveTest, ControlPointsPointListsAndRegion) {
  QzViewInfo view;
  CQzShapeCurve curve({1, 2}, "p", 1);
  curve.setViewInfo(&view);
  curve.setPoints({0, 0, 10, 10, 20, 20, 30, 0});
  curve.setPoints({1, 1, 1, 1, 1, 1, 1});
  EXPECT_EQ(curve.points()[3], (QzPoint{30, 0}));
  curve.setControlPoints({{5, 5}});
  EXPECT_EQ(curve.points()[1], (QzPoint{10, 10}));
  curve.setControlPoints({{5, 5}, {6, 6}});
  std::vector<QzPoint> inner;
  curve.getControlPoints(inner);
  EXPECT_EQ(inner, (std::vector<QzPoint>{{5, 5}, {6, 6}}));

  CQzShapeArc arc({1, 1}, "p", 1);
  arc.setViewInfo(&view);
  arc.setPoints({0, 0, 50, 50, 90, 0});
  arc.setControlPoints({{1, 1}, {2, 2}});
  EXPECT_EQ(arc.points()[1], (QzPoint{50, 50}));
  arc.setRegion({100, 50, 20, 10});
  EXPECT_EQ(arc.points()[0], (QzPoint{100, 50}));
  EXPECT_EQ(arc.points()[2], (QzPoint{20, 10}));
  EXPECT_EQ(arc.points()[1], (QzPoint{50, 50}));
  EXPECT_EQ(arc.region(), (QzRect{20, 10, 100, 50}));
  QzRect r;
  arc.getRegion(r);
  EXPECT_EQ(r, (QzRect{100, 50, 20, 10}));
}

TEST(ArcCurveTest, HitToleranceFollowsTheScale) {
  QzViewInfo view;
  view.scale = 2;
  CQzShapeArc arc({1, 1}, "p", 1);
  arc.setViewInfo(&view);
  QzShapeStyle s;
  s.lineWidth = 4;
  arc.setStyle(s);
  arc.setPoints({0, 0, 50, 0, 100, 0});  // a straight stroke along y = 0
  EXPECT_TRUE(arc.hitTest({100, 2 * 3.4f}));
  EXPECT_FALSE(arc.hitTest({100, 2 * 3.6f}));
}

TEST(MediaShapeTest, RectangleUrlAndState) {
  QzViewInfo view;
  CQzShapeVideo video({1, 1}, "p", 1);
  video.setViewInfo(&view);
  EXPECT_EQ(video.getType(), 16u);
  video.setRegion({100, 80, 20, 10});
  EXPECT_EQ(video.points()[0], (QzPoint{20, 10}));
  EXPECT_EQ(video.points()[1], (QzPoint{100, 80}));
  QzRect r;
  video.getRegion(r);
  EXPECT_EQ(r, (QzRect{20, 10, 100, 80}));
  video.setPoints({1, 2, 3});
  EXPECT_EQ(video.points()[0], (QzPoint{20, 10}));

  CQzShapeAudio audio({1, 2}, "p", 1);
  audio.setViewInfo(&view);
  QzShapeInfo rec;
  rec.type = 17;
  rec.media = {"http://x/a.mp3", "/cache/a.mp3"};
  rec.isPlaying = true;
  rec.playTime = 12.5f;
  rec.repeatPlay = true;
  rec.points = {0, 0, 10, 10};
  rec.mask = kMaskMedia | kMaskPlay | kMaskPoints;
  audio.setShapeInfo(rec);
  QzShapeInfo out;
  out.mask = kMaskMedia | kMaskPlay;
  audio.getShapeInfo(out);
  EXPECT_TRUE(out.media.url.empty());  // no image manager on this page
  EXPECT_TRUE(out.isPlaying);
  EXPECT_FLOAT_EQ(out.playTime, 12.5f);
  EXPECT_TRUE(out.repeatPlay);
  EXPECT_EQ(out.type, 17);
  EXPECT_TRUE(audio.hitTest({10, 10}));
  EXPECT_TRUE(audio.hitTest({0, 5}));
  EXPECT_FALSE(audio.hitTest({10.5f, 5}));
  EXPECT_EQ(audio.drawer(), nullptr);
}

}  // namespace
}  // namespace quira
