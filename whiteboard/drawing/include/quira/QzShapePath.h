// The pen stroke (type 2): the shape keeps every input point; its drawer smooths them into a
// chain of Bezier curves that grows one segment per second point and extends its stroke geometry
// instead of rebuilding it while the user draws.
#pragma once

#include "quira/QzShapeBase.h"

namespace quira {

class CQzShapeDrawPath : public CQzShapeDrawBase {
public:
  void draw(QzGLShader* shader) override;
  void setStyle(const QzShapeStyle& style) override;
  void setCorners(QzPoint a, QzPoint b) override;
  void addPoint(QzPoint p) override;
  void setPoints(const std::vector<QzPoint>* points) override;
  // A stroke given whole: flattened in full even when its last point is its first.
  void finishWhole(QzPoint first, QzPoint last);

  bool needsRebuild() const { return needsRebuild_; }
  bool uploaded() const { return uploaded_; }
  std::uint32_t pendingCount() const { return pendingCount_; }

protected:
  // The draw of a pen drawer; `cls` names it in the log lines.
  void drawPath(QzGLShader* shader, const char* cls);

  QzPoint pending_[3]{};
  std::uint32_t pendingCount_ = 0;
  bool needsRebuild_ = false;
};

class CQzShapePath : public CQzShapeBase {
public:
  CQzShapePath(const shapeId& id, const std::string& pageId, std::uint64_t owner);
  ~CQzShapePath() override = default;

  using CQzShapeBase::getType;
  std::uint32_t getType() const override { return 2; }
  void getShapeInfo(QzShapeInfo& info) override;
  void beginDraw(const QzPoint& view) override;
  void addPoint(const QzPoint& view) override;
  void setPoints(const std::vector<float>& list) override;
  void setRegion(const QzRect& view) override;
  bool hitTest(const QzPoint& view) override;

  CQzShapeDrawPath* pathDrawer() const { return static_cast<CQzShapeDrawPath*>(drawer_); }

protected:
  CQzShapePath(const shapeId& id, const std::string& pageId, std::uint64_t owner, CQzShapeDrawPath* drawer);
};

}  // namespace quira

namespace quira {

// The eraser (type 9): a pen stroke that only ever marks the stencil; never picked or selected.
class CQzShapeEraser : public CQzShapePath {
public:
  using CQzShapePath::CQzShapePath;
  using CQzShapePath::getType;
  std::uint32_t getType() const override { return 9; }
  bool hitTest(const QzPoint&) override { return false; }
  bool isInRect(const QzRect&) override { return false; }
  bool hitTestRegion(const QzPoint&) override { return false; }
};

}  // namespace quira
