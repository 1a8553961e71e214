// Two-corner shapes: the straight line (type 3), whose drawer the later two-point drawers derive
// from, the rectangle (type 4) and the ellipse (type 5).
#pragma once

#include "quira/QzShapeBase.h"

namespace quira {

class CQzShapeDrawLine : public CQzShapeDrawBase {
public:
  void draw(QzGLShader* shader) override;
  void setStyle(const QzShapeStyle& style) override;
  void setCorners(QzPoint a, QzPoint b) override;
  void setPoints(const std::vector<QzPoint>* points) override;
  QzPoint startPoint() const { return startPoint_; }
  QzPoint endPoint() const { return endPoint_; }
  bool uploaded() const { return uploaded_; }

protected:
  QzPoint startPoint_{};
  QzPoint endPoint_{};
};

class CQzShapeDrawRect : public CQzShapeDrawLine {
public:
  CQzShapeDrawRect() { lineJoin_ = 0; }
  void draw(QzGLShader* shader) override;
  void setStyle(const QzShapeStyle& style) override;
  void setCorners(QzPoint a, QzPoint b) override;
};

class CQzShapeDrawEllipse : public CQzShapeDrawBase {
public:
  void draw(QzGLShader* shader) override;
  void setStyle(const QzShapeStyle& style) override;
  void setCorners(QzPoint a, QzPoint b) override;
  QzPoint center() const { return center_; }
  float radiusX() const { return radiusX_; }
  float radiusY() const { return radiusY_; }
  bool uploaded() const { return uploaded_; }

private:
  QzPoint center_{};
  float radiusX_ = 0.f;
  float radiusY_ = 0.f;
};

// Shared live drawing and record handling of the shapes given by two points.
class CQzShapeTwoPoint : public CQzShapeBase {
public:
  void getShapeInfo(QzShapeInfo& info) override;
  void beginDraw(const QzPoint& view) override;
  void dragTo(const QzPoint& view) override;
  void setPoints(const std::vector<float>& list) override;

protected:
  CQzShapeTwoPoint(const shapeId& id, const std::string& pageId, std::uint64_t owner, CQzShapeDrawBase* drawer);
};

class CQzShapeLine : public CQzShapeTwoPoint {
public:
  CQzShapeLine(const shapeId& id, const std::string& pageId, std::uint64_t owner);
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return 3; }
  void setRegion(const QzRect& view) override;
  void getRegion(QzRect& view) override;
  bool hitTest(const QzPoint& view) override;
  bool hitTestRegion(const QzPoint&) override { return false; }

protected:
  CQzShapeLine(const shapeId& id, const std::string& pageId, std::uint64_t owner, CQzShapeDrawBase* drawer);
};

class CQzShapeRect : public CQzShapeTwoPoint {
public:
  CQzShapeRect(const shapeId& id, const std::string& pageId, std::uint64_t owner);
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return 4; }
  void setRegion(const QzRect& view) override;
  bool hitTest(const QzPoint& view) override;
};

class CQzShapeEllipse : public CQzShapeTwoPoint {
public:
  CQzShapeEllipse(const shapeId& id, const std::string& pageId, std::uint64_t owner);
  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return 5; }
  void setRegion(const QzRect& view) override;
  bool hitTest(const QzPoint& view) override;
};

}  // namespace quira
