#include "quira/QzShapeArc.h"

#include <cmath>

namespace quira {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}

void CQzShapeDrawArc::setPoints(const std::vector<QzPoint>* points) {
  if (!points || points->size() != 3) return;
  Lock lock(mutex_);
  const QzPoint p0 = (*points)[0], p1 = (*points)[1], p2 = (*points)[2];
  positions_.clear();
  texCoords_.clear();
  moveTo(p0);
  // The control point that puts P1 at the curve's midpoint.
  quadTo(p2, {2 * p1.x - 0.5f * p0.x - 0.5f * p2.x, 2 * p1.y - 0.5f * p0.y - 0.5f * p2.y});
  flattenPath();
  uploaded_ = false;
}

void CQzShapeDrawCurve::setPoints(const std::vector<QzPoint>* points) {
  if (!points || points->size() != 4) return;
  Lock lock(mutex_);
  const QzPoint p0 = (*points)[0], p1 = (*points)[1], p2 = (*points)[2], p3 = (*points)[3];
  const float a = 0.8333333f, b = 0.33333334f;
  // Control points that put P1 at t = 1/3 and P2 at t = 2/3.
  const QzPoint c1{3 * p1.x - a * p0.x - 1.5f * p2.x + b * p3.x, 3 * p1.y - a * p0.y - 1.5f * p2.y + b * p3.y};
  const QzPoint c2{b * p0.x - 1.5f * p1.x + 3 * p2.x - a * p3.x, b * p0.y - 1.5f * p1.y + 3 * p2.y - a * p3.y};
  moveTo(p0);
  bezierTo(p3, c1, c2);
  flattenPath();
  uploaded_ = false;
}

CQzShapeArc::CQzShapeArc(const shapeId& id, const std::string& pageId, std::uint64_t owner)
    : CQzShapeArc(id, pageId, owner, 3, new CQzShapeDrawArc()) {}

CQzShapeArc::CQzShapeArc(const shapeId& id, const std::string& pageId, std::uint64_t owner, std::size_t count,
                         CQzShapeDrawArc* drawer)
    : CQzShapeBase(id, pageId, owner) {
  points_.resize(count);
  drawer_ = drawer;
  drawer_->setNotifier(this);
}

void CQzShapeArc::getShapeInfo(QzShapeInfo& info) {
  info.type = static_cast<std::int32_t>(getType());
  CQzShapeBase::getShapeInfo(info);
}

void CQzShapeArc::beginDraw(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  resetRegion(p);
  for (QzPoint& q : points_) q = p;
  visible_ = false;
  feedDrawer();
}

void CQzShapeArc::placeInner() {
  const QzPoint p0 = points_[0], e = points_[2];
  points_[1] = {0.75f * e.x + 0.25f * p0.x, 0.75f * p0.y + 0.25f * e.y};
}

void CQzShapeCurve::placeInner() {
  const QzPoint p0 = points_[0], e = points_[3];
  points_[1] = {(2 * p0.x) / 3 + e.x / 3, p0.y / 3 + (2 * e.y) / 3};
  points_[2] = {p0.x / 3 + (2 * e.x) / 3, (2 * p0.y) / 3 + e.y / 3};
}

void CQzShapeArc::dragTo(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  CQzShapeBase::dragTo(p);
  points_.back() = p;
  if (!(p.x == points_[0].x) || !(p.y == points_[0].y)) visible_ = true;
  placeInner();
  feedDrawer();
}

void CQzShapeArc::getControlPoints(std::vector<QzPoint>& view) {
  view.assign(points_.begin() + 1, points_.end() - 1);
  for (QzPoint& p : view) pageToView(p);
}

void CQzShapeArc::setControlPoints(const std::vector<QzPoint>& view) {
  if (view.size() != points_.size() - 2) return;
  for (std::size_t i = 0; i < view.size(); ++i) {
    QzPoint p = view[i];
    viewToPage(p);
    points_[i + 1] = p;
  }
  feedDrawer();
}

void CQzShapeArc::setPoints(const std::vector<float>& list) {
  if (list.size() != points_.size() * 2) return;
  for (std::size_t i = 0; i < points_.size(); ++i) points_[i] = {list[2 * i], list[2 * i + 1]};
  resetRegion(points_[0]);
  growRegion(points_.back());
  feedDrawer();
}

void CQzShapeArc::setRegion(const QzRect& view) {
  QzPoint a{view.left, view.top}, b{view.right, view.bottom};
  viewToPage(a);
  viewToPage(b);
  resetRegion(a);
  growRegion(b);
  points_[0] = a;
  points_.back() = b;
  feedDrawer();
  reportRegion();
}

void CQzShapeArc::getRegion(QzRect& view) {
  QzPoint a = points_[0], b = points_.back();
  pageToView(a);
  pageToView(b);
  view = {a.x, a.y, b.x, b.y};
}

bool CQzShapeArc::hitTest(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  const float scale = view_ && view_->scale != 0 ? view_->scale : 1.f;
  const float t = hitTolerance_ / scale;
  std::lock_guard<std::recursive_mutex> lock(drawer_->mutex());
  const auto& pts = drawer_->flatPoints();
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const QzFlatPoint &a = pts[i - 1], &b = pts[i];
    if (p.x < std::min(a.x, b.x) - t || p.x > std::max(a.x, b.x) + t || p.y < std::min(a.y, b.y) - t ||
        p.y > std::max(a.y, b.y) + t) {
      continue;
    }
    const float cross = (p.x - a.x) * (b.y - a.y) - (p.y - a.y) * (b.x - a.x);
    if (std::fabs(cross) <= t * std::hypot(b.x - a.x, b.y - a.y)) return true;
  }
  return false;
}

CQzShapeCurve::CQzShapeCurve(const shapeId& id, const std::string& pageId, std::uint64_t owner)
    : CQzShapeArc(id, pageId, owner, 4, new CQzShapeDrawCurve()) {}

}  // namespace quira
