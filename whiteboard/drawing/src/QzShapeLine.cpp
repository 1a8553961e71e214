#include "quira/QzShapeLine.h"

#include <cmath>

namespace quira {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}

// Line drawer.

void CQzShapeDrawLine::setStyle(const QzShapeStyle& style) {
  Lock lock(mutex_);
  const std::uint32_t width = style.lineWidth == 0 ? 1 : style.lineWidth;
  const bool keep = uploaded_ && width == lineWidth_;
  CQzShapeDrawBase::setStyle(style);
  fillType_ = 1;
  uploaded_ = keep;  // colours are uniforms: only a new width needs new vertices
}

void CQzShapeDrawLine::setCorners(QzPoint a, QzPoint b) {
  Lock lock(mutex_);
  startPoint_ = a;
  endPoint_ = b;
  moveTo(a);
  lineTo(b);
  flattenPath();
  uploaded_ = false;
}

void CQzShapeDrawLine::setPoints(const std::vector<QzPoint>* points) {
  if (points && points->size() == 2) setCorners((*points)[0], (*points)[1]);
}

void CQzShapeDrawLine::draw(QzGLShader* shader) {
  Lock lock(mutex_);
  CQzShapeDrawBase::draw(shader);
  drawStrokeAndFill("CQzShapeDrawLine");
}

// Rectangle drawer.

void CQzShapeDrawRect::setStyle(const QzShapeStyle& style) {
  Lock lock(mutex_);
  const std::uint32_t width = style.lineWidth == 0 ? 1 : style.lineWidth;
  const bool keep = uploaded_ && width == lineWidth_ && style.fillType == fillType_;
  CQzShapeDrawBase::setStyle(style);
  uploaded_ = keep;
}

void CQzShapeDrawRect::setCorners(QzPoint a, QzPoint b) {
  Lock lock(mutex_);
  startPoint_ = a;
  endPoint_ = b;
  moveTo(a);
  lineTo({a.x, b.y});
  lineTo(b);
  lineTo({b.x, a.y});
  closePath();
  flattenPath();
  uploaded_ = false;
}

void CQzShapeDrawRect::draw(QzGLShader* shader) {
  Lock lock(mutex_);
  CQzShapeDrawBase::draw(shader);
  drawStrokeAndFill("CQzShapeDrawRect");
}

// Ellipse drawer.

void CQzShapeDrawEllipse::setStyle(const QzShapeStyle& style) {
  Lock lock(mutex_);
  const std::uint32_t width = style.lineWidth == 0 ? 1 : style.lineWidth;
  const bool keep = uploaded_ && width == lineWidth_ && style.fillType == fillType_;
  CQzShapeDrawBase::setStyle(style);
  uploaded_ = keep;
}

void CQzShapeDrawEllipse::setCorners(QzPoint a, QzPoint b) {
  Lock lock(mutex_);
  const float cx = a.x + (b.x - a.x) * 0.5f, cy = a.y + (b.y - a.y) * 0.5f;
  const float rx = std::fabs((b.x - a.x) * 0.5f), ry = std::fabs((b.y - a.y) * 0.5f);
  center_ = {cx, cy};
  radiusX_ = rx;
  radiusY_ = ry;
  const float k = 0.5522848f;
  moveTo({cx - rx, cy});
  bezierTo({cx, cy + ry}, {cx - rx, cy + ry * k}, {cx - rx * k, cy + ry});
  bezierTo({cx + rx, cy}, {cx + rx * k, cy + ry}, {cx + rx, cy + ry * k});
  bezierTo({cx, cy - ry}, {cx + rx, cy - ry * k}, {cx + rx * k, cy - ry});
  bezierTo({cx - rx, cy}, {cx - rx * k, cy - ry}, {cx - rx, cy - ry * k});
  closePath();
  flattenPath();
  uploaded_ = false;
}

void CQzShapeDrawEllipse::draw(QzGLShader* shader) {
  Lock lock(mutex_);
  CQzShapeDrawBase::draw(shader);
  drawStrokeAndFill("CQzShapeDrawEllipse");
}

// Two-point shapes.

CQzShapeTwoPoint::CQzShapeTwoPoint(const shapeId& id, const std::string& pageId, std::uint64_t owner,
                                   CQzShapeDrawBase* drawer)
    : CQzShapeBase(id, pageId, owner) {
  points_.resize(2);
  drawer_ = drawer;
  drawer_->setNotifier(this);
}

void CQzShapeTwoPoint::getShapeInfo(QzShapeInfo& info) {
  info.type = static_cast<std::int32_t>(getType());
  CQzShapeBase::getShapeInfo(info);
}

void CQzShapeTwoPoint::beginDraw(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  resetRegion(p);
  points_[0] = points_[1] = p;
  visible_ = false;
  drawer_->setCorners(p, p);
}

void CQzShapeTwoPoint::dragTo(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  CQzShapeBase::dragTo(p);
  points_[1] = p;
  if (p.x != points_[0].x || p.y != points_[0].y) visible_ = true;
  drawer_->setCorners(points_[0], points_[1]);
}

void CQzShapeTwoPoint::setPoints(const std::vector<float>& list) {
  if (list.size() < 4) return;
  CQzShapeBase::setPoints(list);
  drawer_->setCorners(points_[0], points_[1]);
}

// Line.

CQzShapeLine::CQzShapeLine(const shapeId& id, const std::string& pageId, std::uint64_t owner)
    : CQzShapeTwoPoint(id, pageId, owner, new CQzShapeDrawLine()) {}

CQzShapeLine::CQzShapeLine(const shapeId& id, const std::string& pageId, std::uint64_t owner,
                           CQzShapeDrawBase* drawer)
    : CQzShapeTwoPoint(id, pageId, owner, drawer) {}

void CQzShapeLine::setRegion(const QzRect& view) {
  QzPoint a{view.left, view.top}, b{view.right, view.bottom};
  viewToPage(a);
  viewToPage(b);
  points_[0] = a;
  points_[1] = b;
  resetRegion(a);
  growRegion(b);
  drawer_->setCorners(a, b);
  reportRegion();
}

void CQzShapeLine::getRegion(QzRect& view) {
  QzPoint a = points_[0], b = points_[1];
  pageToView(a);
  pageToView(b);
  view = {a.x, a.y, b.x, b.y};
}

bool CQzShapeLine::hitTest(const QzPoint& view) {
  QzPoint a = points_[0], b = points_[1];
  pageToView(a);
  pageToView(b);
  return isNearSegment(view, a, b);
}

// Rectangle.

CQzShapeRect::CQzShapeRect(const shapeId& id, const std::string& pageId, std::uint64_t owner)
    : CQzShapeTwoPoint(id, pageId, owner, new CQzShapeDrawRect()) {}

void CQzShapeRect::setRegion(const QzRect& view) {
  QzPoint a{view.left, view.top}, b{view.right, view.bottom};
  viewToPage(a);
  viewToPage(b);
  points_[0] = a;
  points_[1] = b;
  drawer_->setCorners(a, b);
  CQzShapeBase::setRegion({a.x, a.y, b.x, b.y});
}

bool CQzShapeRect::hitTest(const QzPoint& view) {
  if (fillType_ != 1) return CQzShapeBase::hitTest(view);
  QzPoint p = view;
  viewToPage(p);
  const QzRect& r = region_;
  const QzPoint lt{r.left, r.top}, lb{r.left, r.bottom}, rb{r.right, r.bottom}, rt{r.right, r.top};
  return isNearSegment(p, lt, lb) || isNearSegment(p, lb, rb) || isNearSegment(p, rb, rt) || isNearSegment(p, rt, lt);
}

// Ellipse.

CQzShapeEllipse::CQzShapeEllipse(const shapeId& id, const std::string& pageId, std::uint64_t owner)
    : CQzShapeTwoPoint(id, pageId, owner, new CQzShapeDrawEllipse()) {}

void CQzShapeEllipse::setRegion(const QzRect& view) {
  QzPoint a{view.left, view.top}, b{view.right, view.bottom};
  viewToPage(a);
  viewToPage(b);
  points_[0] = a;
  points_[1] = b;
  drawer_->setCorners(a, b);
  CQzShapeBase::setRegion({a.x, a.y, b.x, b.y});
}

bool CQzShapeEllipse::hitTest(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  const float rx = (region_.right - region_.left) * 0.5f, ry = (region_.bottom - region_.top) * 0.5f;
  const float dx = p.x - (region_.left + rx), dy = p.y - (region_.top + ry);
  if (fillType_ == 1) {
    const float outer = dx * dx / ((rx + 3) * (rx + 3)) + dy * dy / ((ry + 3) * (ry + 3));
    const float inner = dx * dx / ((rx - 3) * (rx - 3)) + dy * dy / ((ry - 3) * (ry - 3));
    return outer <= 1.f && inner >= 1.f;
  }
  if (fillType_ == 2 || fillType_ == 3) return dx * dx / (rx * rx) + dy * dy / (ry * ry) <= 1.f;
  return false;
}

}  // namespace quira
