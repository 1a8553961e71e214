#include "quira/QzShapePolyline.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "quira/QuiraLogWriter.h"

namespace quira {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}

// Polyline drawer.

void CQzShapeDrawPolyline::beginPath(QzPoint p) {
  Lock lock(mutex_);
  moveTo(p);
  lineTo(p);
  flattenPath();
  uploaded_ = false;
}

void CQzShapeDrawPolyline::addPoint(QzPoint p) {
  Lock lock(mutex_);
  lineTo(p);
}

void CQzShapeDrawPolyline::moveLastPoint(QzPoint p) {
  Lock lock(mutex_);
  if (!commands_.empty()) commands_.pop_back();
  lineTo(p);
  flattenPath();
  uploaded_ = false;
}

// Polygon drawer.

bool CQzShapeDrawPolygon::closesBack() const {
  if (commands_.size() < 2) return false;
  const QzPoint a = commands_.front().p[0], b = commands_.back().p[0];
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy <= 1e-20f;
}

void CQzShapeDrawPolygon::beginPath(QzPoint p) {
  Lock lock(mutex_);
  positions_.clear();
  texCoords_.clear();
  moveTo(p);
  lineTo(p);
  flattenPath();
  closed_ = false;
  uploaded_ = false;
}

void CQzShapeDrawPolygon::addPoint(QzPoint p) {
  Lock lock(mutex_);
  if (!commands_.empty() && commands_.back().kind == QzPathCommand::kClose) {
    commands_.pop_back();
    lineTo(commands_.front().p[0]);
    closed_ = false;
  }
  lineTo(p);
  if (closesBack()) {
    commands_.pop_back();
    closePath();
  }
}

void CQzShapeDrawPolygon::moveLastPoint(QzPoint p) {
  Lock lock(mutex_);
  if (!commands_.empty()) commands_.pop_back();
  lineTo(p);
  if (closesBack()) {
    commands_.pop_back();
    closePath();
  }
  flattenPath();
  uploaded_ = false;
}

void CQzShapeDrawPolygon::setStyle(const QzShapeStyle& style) {
  Lock lock(mutex_);
  const std::uint32_t width = style.lineWidth == 0 ? 1 : style.lineWidth;
  const bool keep = uploaded_ && width == lineWidth_ && style.fillType == fillType_;
  CQzShapeDrawBase::setStyle(style);
  uploaded_ = keep;
}

bool CQzShapeDrawPolygon::buildPolygon() {
  Lock lock(mutex_);
  partVertexCount_ = 0;
  positions_.clear();
  texCoords_.clear();
  if (fillType_ == 1 || !closed_) {
    buildMiterStrip();
  } else if (fillType_ == 2) {
    buildOutlineLoop();
  } else if (fillType_ == 3) {
    buildMiterStrip();
    partVertexCount_ = positions_.size() / 3;
    buildOutlineLoop();
  }
  return !positions_.empty();
}

void CQzShapeDrawPolygon::draw(QzGLShader* shader) {
  Lock lock(mutex_);
  CQzShapeDrawBase::draw(shader);
  if (!uploaded_) {
    createGLObjects();
    if (!buildPolygon()) return;
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions_.size() * sizeof(float)), positions_.data(),
                 GL_DYNAMIC_DRAW);
    const GLint aPos = glGetAttribLocation(program_, "aPos");
    if (aPos >= 0) {
      glVertexAttribPointer(static_cast<GLuint>(aPos), 3, GL_FLOAT, GL_FALSE, 12, nullptr);
      glEnableVertexAttribArray(static_cast<GLuint>(aPos));
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    uploaded_ = true;
  }
  if (GLenum e = glGetError()) QUIRA_LOG(1, "CQzShapeDrawLine::draw prepareDraw gl error " << e << ", this = " << this);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (GLenum e = glGetError()) QUIRA_LOG(1, "CQzShapeDrawLine::draw useProgram gl error " << e << ", this = " << this);
  glBindVertexArray(vao_);
  glUniform1i(glGetUniformLocation(program_, "type"), 4);
  glUniformMatrix4fv(glGetUniformLocation(program_, "rotMat"), 1, GL_FALSE, rotMat_);
  const GLint color = glGetUniformLocation(program_, "innerColor");
  const auto total = static_cast<GLsizei>(positions_.size() / 3);
  const auto part = static_cast<GLsizei>(partVertexCount_);
  auto fill = [&](GLint first, GLsizei count) {
    glUniform4fv(color, 1, fillColorUniform_);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilMask(0x80);
    glStencilFunc(GL_EQUAL, 0, 0x7F);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    glDrawArrays(GL_TRIANGLE_FAN, first, count);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0x80);
    glStencilFunc(GL_EQUAL, 0x80, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
    glDrawArrays(GL_TRIANGLE_FAN, first, count);
    glStencilMask(0x7F);
    glStencilFunc(GL_EQUAL, 0, 0x7F);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  };
  if (fillType_ == 1 || !closed_) {
    glUniform4fv(color, 1, lineColorUniform_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, total);
  } else if (fillType_ == 2) {
    fill(0, total);
  } else if (fillType_ == 3) {
    fill(part, total - part);
    glUniform4fv(color, 1, lineColorUniform_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, part);
  }
  if (GLenum e = glGetError()) QUIRA_LOG(1, "CQzShapeDrawLine::draw glDrawArrays gl error " << e << ", this = " << this);
  glBindVertexArray(0);
  QUIRA_LOG(5, "CQzShapeDrawLine::draw end" << ", this = " << this);
}

// Polyline.

CQzShapePolyline::CQzShapePolyline(const shapeId& id, const std::string& pageId, std::uint64_t owner)
    : CQzShapePolyline(id, pageId, owner, new CQzShapeDrawPolyline()) {}

CQzShapePolyline::CQzShapePolyline(const shapeId& id, const std::string& pageId, std::uint64_t owner,
                                   CQzShapeDrawPolyline* drawer)
    : CQzShapeBase(id, pageId, owner) {
  drawer_ = drawer;
  drawer_->setNotifier(this);
}

void CQzShapePolyline::extend(QzRect& r, const QzPoint& p) {
  r.left = std::min(r.left, p.x);
  r.top = std::min(r.top, p.y);
  r.right = std::max(r.right, p.x);
  r.bottom = std::max(r.bottom, p.y);
}

void CQzShapePolyline::getShapeInfo(QzShapeInfo& info) {
  info.type = static_cast<std::int32_t>(getType());
  CQzShapeBase::getShapeInfo(info);
}

void CQzShapePolyline::beginDraw(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  points_.assign({p, p});
  resetRegion(p);
  committedRegion_ = region_;
  chainDrawer()->beginPath(p);
}

void CQzShapePolyline::addPoint(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  snap(p);
  points_.push_back(p);
  committedRegion_ = region_;
  extend(region_, p);
  chainDrawer()->addPoint(p);
  chainDrawer()->moveLastPoint(p);
}

void CQzShapePolyline::dragTo(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  snap(p);
  if (points_.empty()) points_.push_back(p);
  points_.back() = p;
  region_ = committedRegion_;
  extend(region_, p);
  chainDrawer()->moveLastPoint(p);
}

void CQzShapePolyline::setPoints(const std::vector<float>& list) {
  if (list.size() < 2) return;
  const std::size_t n = list.size() / 2;
  points_.assign(1, {list[0], list[1]});
  resetRegion(points_[0]);
  committedRegion_ = region_;
  for (std::size_t i = 1; i < n; ++i) {
    const QzPoint p{list[2 * i], list[2 * i + 1]};
    points_.push_back(p);
    extend(region_, p);
    if (i + 1 < n) extend(committedRegion_, p);
  }
  auto* d = chainDrawer();
  d->beginPath(points_[0]);
  for (std::size_t i = 1; i < n; ++i) d->addPoint(points_[i]);
  d->moveLastPoint(points_.back());
}

void CQzShapePolyline::setRegion(const QzRect& view) {
  if (points_.empty()) return;
  QzPoint a{view.left, view.top}, b{view.right, view.bottom};
  viewToPage(a);
  viewToPage(b);
  QzRect r{a.x, a.y, b.x, b.y};
  if (r.left > r.right) std::swap(r.left, r.right);
  for (QzPoint& p : points_) remapPoint(p, r);
  auto* d = chainDrawer();
  d->beginPath(points_[0]);
  for (std::size_t i = 1; i < points_.size(); ++i) d->addPoint(points_[i]);
  d->moveLastPoint(points_.back());
  CQzShapeBase::setRegion(r);
}

bool CQzShapePolyline::nearChain(const QzPoint& p) const {
  for (std::size_t i = 1; i < points_.size(); ++i) {
    if (isNearSegment(p, points_[i - 1], points_[i])) return true;
  }
  return false;
}

bool CQzShapePolyline::hitTest(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  return nearChain(p);
}

// Polygon.

CQzShapePolygon::CQzShapePolygon(const shapeId& id, const std::string& pageId, std::uint64_t owner)
    : CQzShapePolyline(id, pageId, owner, new CQzShapeDrawPolygon()) {}

void CQzShapePolygon::snap(QzPoint& p) const {
  if (points_.empty()) return;
  const float dx = p.x - points_[0].x, dy = p.y - points_[0].y;
  if (dx * dx + dy * dy <= 9.f) p = points_[0];
}

bool CQzShapePolygon::hitTest(const QzPoint& view) {
  QzPoint p = view;
  viewToPage(p);
  if (fillType_ == 1 || !drawer_->isClosed()) return nearChain(p);
  // Even-odd: a ray from p through p - (1, 1).
  int crossings = 0;
  const std::size_t n = points_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const QzPoint a = points_[i], b = points_[(i + 1) % n];
    const double ex = b.x - a.x, ey = b.y - a.y;
    const double rx = -1.0, ry = -1.0;  // ray direction
    const double det = ex * ry - ey * rx;
    if (std::fabs(det) < 1e-10) continue;
    // a + t e = p + s r
    const double t = ((p.x - a.x) * ry - (p.y - a.y) * rx) / det;
    const double X = a.x + t * ex, Y = a.y + t * ey;
    if ((X - a.x) * (X - b.x) <= 0 && (Y - a.y) * (Y - b.y) <= 0 && X <= p.x && Y <= p.y) ++crossings;
  }
  return crossings % 2 == 1;
}

}  // namespace quira
