// Arc (type 13, quadratic through three points) and curve (type 14, cubic through four points):
// strokes that pass exactly through the user's inner points.
#pragma once

#include "quira/QzShapeLine.h"

namespace quira {

class CQzShapeDrawArc : public CQzShapeDrawLine {
public:
  void setPoints(const std::vector<QzPoint>* points) override;
};

class CQzShapeDrawCurve : public CQzShapeDrawArc {
public:
  void setPoints(const std::vector<QzPoint>* points) override;
};

class CQzShapeArc : public CQzShapeBase {
public:
  CQzShapeArc(const shapeId& id, const std::string& pageId, std::uint64_t owner);
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return 13; }
  void getShapeInfo(QzShapeInfo& info) override;
  void beginDraw(const QzPoint& view) override;
  void dragTo(const QzPoint& view) override;
  void getControlPoints(std::vector<QzPoint>& view) override;
  void setControlPoints(const std::vector<QzPoint>& view) override;
  void setPoints(const std::vector<float>& list) override;
  void setRegion(const QzRect& view) override;
  void getRegion(QzRect& view) override;
  bool hitTest(const QzPoint& view) override;

protected:
  CQzShapeArc(const shapeId& id, const std::string& pageId, std::uint64_t owner, std::size_t count,
              CQzShapeDrawArc* drawer);
  virtual void placeInner();
  void feedDrawer() { drawer_->setPoints(&points_); }
};

class CQzShapeCurve : public CQzShapeArc {
public:
  CQzShapeCurve(const shapeId& id, const std::string& pageId, std::uint64_t owner);
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return 14; }

protected:
  void placeInner() override;
};

}  // namespace quira
