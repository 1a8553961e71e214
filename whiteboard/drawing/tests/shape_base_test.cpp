// The shape base: points, region, conversions, hit distance, record masks and the draw gate.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "quira/QzShapeBase.h"

namespace quira {
namespace {

struct CountingSink : IQzShapeObjSink {
  void requestRedraw() override { ++plain; }
  void requestRedraw(const float* r) override {
    ++calls;
    last = {r[0], r[1], r[2], r[3]};
  }
  int calls = 0, plain = 0;
  std::array<float, 4> last{};
};

// A two-point shape of a chosen type whose drawer counts draws.
class TwoPointShape : public CQzShapeBase {
public:
  struct Drawer : CQzShapeDrawBase {
    void draw(QzGLShader* s) override {
      CQzShapeDrawBase::draw(s);
      ++draws;
    }
    int draws = 0;
  };
  explicit TwoPointShape(std::uint32_t type = 3) : CQzShapeBase({7, 9}, "p1", 42), type_(type) {
    points_.resize(2);
    drawer_ = new Drawer();
    drawer_->setNotifier(this);
  }
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return type_; }
  void getShapeInfo(QzShapeInfo& info) override {
    info.type = static_cast<std::int32_t>(type_);
    CQzShapeBase::getShapeInfo(info);
  }
  int draws() const { return static_cast<Drawer*>(drawer_)->draws; }

private:
  std::uint32_t type_;
};

TEST(ShapeBaseTest, StartValuesAndPointsTable) {
  TwoPointShape s;
  EXPECT_TRUE(s.isVisible());
  EXPECT_FALSE(s.isFinished());
  EXPECT_TRUE(s.isResizable());
  EXPECT_EQ(s.fillTypeOf(), 1u);
  std::uint32_t rot = 9;
  s.getRotation(rot);
  EXPECT_EQ(rot, 0u);
  EXPECT_EQ(CQzShapeBase({1, 1}, "", 0).getType(), 1u);

  s.setPoints({1, 2, 3, 4, 5});
  EXPECT_EQ(s.points()[0], (QzPoint{1, 2}));
  EXPECT_EQ(s.points()[1], (QzPoint{3, 4}));
  EXPECT_EQ(s.region(), (QzRect{1, 2, 3, 4}));
  s.setPoints({8, 9});
  EXPECT_EQ(s.points()[1], (QzPoint{3, 4}));
  EXPECT_EQ(s.region(), (QzRect{8, 9, 8, 9}));
  s.setPoints({5});
  EXPECT_EQ(s.points()[0], (QzPoint{8, 9}));
  std::uint32_t n = 0;
  EXPECT_EQ(s.getPointValueCount(n), 4u);
}

TEST(ShapeBaseTest, RegionSwapMirrorAndRepaints) {
  QzViewInfo view;
  CountingSink sink;
  view.sink = &sink;
  TwoPointShape s;
  s.setViewInfo(&view);
  s.setRegion({10, 9, 2, 1});
  EXPECT_EQ(s.region(), (QzRect{2, 9, 10, 1}));
  EXPECT_EQ(sink.calls, 1);

  view.hFlip = 1;
  view.boardSize = {100, 100};
  s.setRegion({10, 0, 30, 5});
  QzRect r;
  s.getRegion(r);
  EXPECT_EQ(r, (QzRect{70, 0, 90, 5}));

  s.setVisible(false);
  EXPECT_EQ(sink.calls, 3);
  EXPECT_EQ(sink.last, (std::array<float, 4>{10, 0, 20, 5}));
  QzShapeInfo only;
  only.type = 3;
  only.mask = kMaskVisible;
  only.visible = true;
  s.setShapeInfo(only);
  EXPECT_TRUE(s.isVisible());
  EXPECT_EQ(sink.calls, 3);
}

TEST(ShapeBaseTest, HitDistanceFollowsLineWidth) {
  TwoPointShape s;
  QzShapeStyle st;
  st.lineWidth = 4;
  s.setStyle(st);
  EXPECT_FLOAT_EQ(s.hitTolerance(), 7.f);
  struct Case {
    QzPoint p;
    bool near;
  } cases[] = {{{50, 7}, true}, {{50, 8}, false}, {{-7, 0}, true}, {{-8, 0}, false}, {{50, -7}, true}};
  for (const Case& c : cases) EXPECT_EQ(s.isNearSegment(c.p, {0, 0}, {100, 0}), c.near) << c.p.x << "," << c.p.y;
}

TEST(ShapeBaseTest, RecordMasksNarrowByKind) {
  QzShapeInfo in;
  in.type = 3;
  in.mask = kMaskPoints | kMaskStyle | kMaskOrder | kMaskVisible;
  in.points = {1, 2, 3, 4};
  in.lineWidth = 6;
  in.fillType = 1;
  in.lineColor = {1, 0, 0, 1};
  in.order = 2;
  in.orderTime = "2026-01-01T00:00:00.000Z";
  in.rotation = 90;
  in.visible = false;
  struct Case {
    std::uint32_t type;
    std::uint16_t askedMask, keptMask;
    bool styleFilled;
  } cases[] = {
      {3, 0x1FF, 0x1FB, true},
      {7, 0x1FF, 0x1BD, false},
  };
  for (const Case& c : cases) {
    TwoPointShape s(c.type);
    s.setShapeInfo(in);
    QzShapeInfo out;
    out.mask = c.askedMask;
    s.getShapeInfo(out);
    EXPECT_EQ(out.mask, c.keptMask) << c.type;
    EXPECT_EQ(out.pageId, "p1");
    EXPECT_EQ(out.userId, 42u);
    EXPECT_EQ(out.points, in.points);
    EXPECT_EQ(out.rotation, 90u);
    EXPECT_EQ(out.lineWidth, c.styleFilled ? 6u : 0u) << c.type;
    EXPECT_EQ(out.order, 2);
    EXPECT_EQ(out.orderTime, in.orderTime);
    EXPECT_FALSE(out.visible);
  }
}

TEST(ShapeBaseTest, HiddenShapeDrawsNothingAndLogsOnlyAtFive) {
  TwoPointShape s;
  {
    test::LogCapture log(3);
    s.draw(nullptr);
    EXPECT_EQ(log.count("CQzShapeBase::draw"), 0);
  }
  EXPECT_EQ(s.draws(), 1);
  s.setVisible(false);
  test::LogCapture log(5);
  s.draw(nullptr);
  EXPECT_EQ(s.draws(), 1);
  EXPECT_EQ(log.count("CQzShapeBase::draw 7,9,visible=0,rgn:"), 1);
}

TEST(ShapeBaseTest, LiveDrawingAndRectTests) {
  QzViewInfo view;
  view.scale = 2;
  TwoPointShape s;
  s.setViewInfo(&view);
  s.beginDraw({10, 10});
  s.dragTo({4, 20});
  EXPECT_EQ(s.region(), (QzRect{4, 10, 10, 20}));
  s.addPoint({12, 2});
  EXPECT_EQ(s.region(), (QzRect{4, 2, 12, 20}));
  EXPECT_TRUE(s.hitTest({8, 4}));     // page (4, 2)
  EXPECT_FALSE(s.hitTest({7, 4}));    // page (3.5, 2)
  EXPECT_TRUE(s.isInRect({8, 4, 24, 40}));
  EXPECT_FALSE(s.isInRect({10, 4, 24, 40}));
  QzPoint p{8, 11};
  s.remapPoint(p, {0, 0, 16, 36});
  EXPECT_EQ(p, (QzPoint{8, 18}));
}

}  // namespace
}  // namespace quira
