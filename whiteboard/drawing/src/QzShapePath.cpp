#include "quira/QzShapePath.h"

#include <GL/glew.h>

#include <algorithm>

#include "quira/QuiraLogWriter.h"
#include "quira/QzGLShader.h"

namespace quira {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}

void CQzShapeDrawPath::setStyle(const QzShapeStyle& style) {
  Lock lock(mutex_);
  const std::uint32_t width = style.lineWidth == 0 ? 1 : style.lineWidth;
  if (width != lineWidth_ || fillType_ != 1) {
    needsRebuild_ = true;
    uploaded_ = false;
  }
  CQzShapeDrawBase::setStyle(style);
  fillType_ = 1;
}

void CQzShapeDrawPath::setCorners(QzPoint a, QzPoint b) {
  Lock lock(mutex_);
  if (a.x == b.x && a.y == b.y) {
    moveTo(a);
    pending_[0] = a;
    pendingCount_ = 1;
    flattenCommand(commands_.back());
  } else {
    flattenPath();
  }
  needsRebuild_ = true;
  uploaded_ = false;
}

void CQzShapeDrawPath::finishWhole(QzPoint first, QzPoint last) {
  Lock lock(mutex_);
  if (first.x == last.x && first.y == last.y) {
    // A closed loop given whole: flatten it instead of beginning a new stroke at its first point.
    flattenPath();
    needsRebuild_ = true;
    uploaded_ = false;
    return;
  }
  setCorners(first, last);
}

void CQzShapeDrawPath::addPoint(QzPoint p) {
  Lock lock(mutex_);
  const std::uint32_t k = pendingCount_;
  if (k < 3) {
    pending_[k] = p;
    ++pendingCount_;
    const std::int32_t last = commands_.empty() ? -1 : commands_.back().kind;
    if (last == QzPathCommand::kMove) {
      lineTo(p);
      flattenPath();
      needsRebuild_ = true;
    } else if (last == QzPathCommand::kLine) {
      commands_.pop_back();
      quadTo(p, pending_[1]);
      flattenPath();
      needsRebuild_ = true;
    }
  } else {
    if (!commands_.empty() && commands_.back().kind == QzPathCommand::kQuad) {
      commands_.pop_back();
      if (!flatPoints_.empty()) flatPoints_.resize(1);
      needsRebuild_ = true;
    }
    const QzPoint m{(p.x + pending_[2].x) * 0.5f, (p.y + pending_[2].y) * 0.5f};
    bezierTo(m, pending_[1], pending_[2]);
    pending_[0] = m;
    pending_[1] = p;
    pendingCount_ = 2;
    flattenCommand(commands_.back());
  }
  uploaded_ = false;
}

void CQzShapeDrawPath::setPoints(const std::vector<QzPoint>* points) {
  Lock lock(mutex_);
  if (!points || points->empty()) return;
  moveTo((*points)[0]);
  pending_[0] = (*points)[0];
  pendingCount_ = 1;
  flattenCommand(commands_.back());
  for (std::size_t i = 1; i < points->size(); ++i) addPoint((*points)[i]);
  flattenPath();
  needsRebuild_ = true;
  uploaded_ = false;
}

void CQzShapeDrawPath::draw(QzGLShader* shader) { drawPath(shader, "CQzShapeDrawPath"); }

void CQzShapeDrawPath::drawPath(QzGLShader* shader, const char* cls) {
  Lock lock(mutex_);
  CQzShapeDrawBase::draw(shader);
  if (!uploaded_) {
    createGLObjects();
    if (positions_.empty() || needsRebuild_) buildGeometry();
    else extendStroke(fringe_);
    if (positions_.empty()) return;
    uploadVertices();
    needsRebuild_ = false;
    uploaded_ = true;
  }
  if (GLenum e = glGetError()) QUIRA_LOG(1, cls << "::draw prepareDraw gl error " << e << ", this = " << this);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (GLenum e = glGetError()) QUIRA_LOG(1, cls << "::draw useProgram gl error " << e << ", this = " << this);
  glBindVertexArray(vao_);
  glUniform1i(glGetUniformLocation(program_, "type"), 1);
  setColorUniforms(lineColorUniform_, (static_cast<float>(lineWidth_) * 0.5f + 0.25f) * 2.f);
  glUniformMatrix4fv(glGetUniformLocation(program_, "rotMat"), 1, GL_FALSE, rotMat_);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(positions_.size() / 3));
  if (GLenum e = glGetError()) QUIRA_LOG(1, cls << "::draw glDrawArrays gl error " << e << ", this = " << this);
  glBindVertexArray(0);
  QUIRA_LOG(5, cls << "::draw end" << ", this = " << this);
}

CQzShapePath::CQzShapePath(const shapeId& id, const std::string& pageId, std::uint64_t owner)
    : CQzShapePath(id, pageId, owner, new CQzShapeDrawPath()) {}

CQzShapePath::CQzShapePath(const shapeId& id, const std::string& pageId, std::uint64_t owner,
                           CQzShapeDrawPath* drawer)
    : CQzShapeBase(id, pageId, owner) {
  drawer_ = drawer;
  drawer_->setNotifier(this);
}

void CQzShapePath::getShapeInfo(QzShapeInfo& info) {
  info.type = static_cast<std::int32_t>(getType());
  CQzShapeBase::getShapeInfo(info);
}

void CQzShapePath::beginDraw(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  resetRegion(p);
  points_.assign(1, p);
  visible_ = false;
  drawer_->setCorners(p, p);
}

void CQzShapePath::addPoint(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  growRegion(p);
  points_.push_back(p);
  visible_ = true;
  if (points_.size() == 1) drawer_->setCorners(p, p);
  else drawer_->addPoint(p);
}

void CQzShapePath::setPoints(const std::vector<float>& list) {
  const std::size_t n = list.size() / 2;
  if (n == 0) return;
  points_.resize(n);
  CQzShapeBase::setPoints(list);
  visible_ = true;
  auto* d = pathDrawer();
  d->setCorners(points_[0], points_[0]);
  for (std::size_t i = 1; i < n; ++i) d->addPoint(points_[i]);
  d->finishWhole(points_[0], points_[n - 1]);
}

void CQzShapePath::setRegion(const QzRect& view) {
  if (points_.empty()) return;
  QzPoint a{view.left, view.top}, b{view.right, view.bottom};
  viewToPage(a);
  viewToPage(b);
  const QzRect r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  for (QzPoint& p : points_) remapPoint(p, r);
  drawer_->setPoints(&points_);
  CQzShapeBase::setRegion(r);
}

bool CQzShapePath::hitTest(const QzPoint& view) {
  if (points_.empty()) return false;
  QzPoint prev = points_[0];
  pageToView(prev);
  if (points_.size() == 1) {
    const float dx = view.x - prev.x, dy = view.y - prev.y;
    return dx * dx + dy * dy <= 1.f;
  }
  for (std::size_t i = 1; i < points_.size(); ++i) {
    QzPoint cur = points_[i];
    pageToView(cur);
    if (isNearSegment(view, prev, cur)) return true;
    prev = cur;
  }
  return false;
}

}  // namespace quira
