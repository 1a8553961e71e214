#include "quira/QzShapeDrawBase.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "quira/QuiraLogWriter.h"
#include "quira/QzGLShader.h"

namespace quira {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;

struct V2 {
  float x, y;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }

V2 pos(const QzFlatPoint& p) { return {p.x, p.y}; }
// Left normal of the segment leaving p.
V2 leftNormal(const QzFlatPoint& p) { return {p.dy, -p.dx}; }
V2 joinVec(const QzFlatPoint& p) { return {p.dmx, p.dmy}; }
}  // namespace

CQzShapeDrawBase::~CQzShapeDrawBase() {
  Lock lock(mutex_);
  positions_.clear();
  texCoords_.clear();
  flatPoints_.clear();
  commands_.clear();
}

void CQzShapeDrawBase::draw(QzGLShader* shader) {
  shader_ = shader;
  if (shader) program_ = shader->getProgram();
}

void CQzShapeDrawBase::releaseGL() {
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (buffers_[0] || buffers_[1]) glDeleteBuffers(2, buffers_);
  vao_ = 0;
  buffers_[0] = buffers_[1] = 0;
  Lock lock(mutex_);
  positions_.clear();
  texCoords_.clear();
  uploaded_ = false;
}

void CQzShapeDrawBase::setStyle(const QzShapeStyle& style) {
  Lock lock(mutex_);
  const float line[4] = {style.lineColor.r, style.lineColor.g, style.lineColor.b, style.lineColor.a};
  const float fill[4] = {style.fillColor.r, style.fillColor.g, style.fillColor.b, style.fillColor.a};
  std::copy(line, line + 4, lineColor_);
  std::copy(fill, fill + 4, fillColor_);
  lineWidth_ = style.lineWidth == 0 ? 1 : style.lineWidth;
  fillType_ = style.fillType;
  std::copy(lineColor_, lineColor_ + 4, lineColorUniform_);
  std::copy(fillColor_, fillColor_ + 4, fillColorUniform_);
}

void CQzShapeDrawBase::getStyle(QzShapeStyle& style) {
  Lock lock(mutex_);
  style.lineColor = {lineColor_[0], lineColor_[1], lineColor_[2], lineColor_[3]};
  style.fillColor = {fillColor_[0], fillColor_[1], fillColor_[2], fillColor_[3]};
  style.lineWidth = lineWidth_;
  style.fillType = fillType_;
}

void CQzShapeDrawBase::setViewInfo(QzViewInfo* view) {
  Lock lock(mutex_);
  view_ = view;
  fringe_ = view && view->aaFringe ? 1.f : 0.f;
  uploaded_ = false;
}

void CQzShapeDrawBase::setRotation(std::uint32_t degrees, bool flag1, bool flag2) {
  Lock lock(mutex_);
  rotationRadians_ = static_cast<float>(degrees) * 3.1415927f / 180.f;
  rotationFlag1_ = flag1;
  rotationFlag2_ = flag2;
  uploaded_ = false;
}

bool CQzShapeDrawBase::isClosed() {
  Lock lock(mutex_);
  return closed_;
}

void CQzShapeDrawBase::moveTo(QzPoint p) {
  commands_.clear();
  commands_.push_back({QzPathCommand::kMove, {p}});
}
void CQzShapeDrawBase::lineTo(QzPoint p) { commands_.push_back({QzPathCommand::kLine, {p}}); }
void CQzShapeDrawBase::quadTo(QzPoint end, QzPoint control) {
  commands_.push_back({QzPathCommand::kQuad, {end, control}});
}
void CQzShapeDrawBase::bezierTo(QzPoint end, QzPoint c1, QzPoint c2) {
  commands_.push_back({QzPathCommand::kCubic, {end, c1, c2}});
}
void CQzShapeDrawBase::closePath() { commands_.push_back({QzPathCommand::kClose, {}}); }

float CQzShapeDrawBase::renderScale() const {
  return view_ && view_->renderScale > 0 ? static_cast<float>(view_->renderScale) : 2.f;
}

float CQzShapeDrawBase::sameTolerance() const { return 0.01f / renderScale(); }

void CQzShapeDrawBase::addFlatPoint(float x, float y, std::uint8_t flags) {
  if (!flatPoints_.empty()) {
    QzFlatPoint& last = flatPoints_.back();
    const float dx = x - last.x, dy = y - last.y, tol = sameTolerance();
    if (dx * dx + dy * dy <= tol * tol) {
      last.flags |= QzFlatPoint::kCorner;
      return;
    }
  }
  QzFlatPoint p;
  p.x = x;
  p.y = y;
  p.flags = flags;
  flatPoints_.push_back(p);
}

// At depth 10 the end point is taken even when the piece is not flat, so a curve far larger than
// the page keeps its end instead of breaking apart.
// A piece whose points all lie within the tolerance of its start is flat too: the bend test alone
// never passes for a piece of no length (a pen held still), which split into 1,024 pieces.
namespace {
bool withinTolerance(QzPoint s, QzPoint p, float tol) {
  const float dx = p.x - s.x, dy = p.y - s.y;
  return dx * dx + dy * dy <= tol;
}
}  // namespace

void CQzShapeDrawBase::quadStep(QzPoint s, QzPoint c1, QzPoint e, int depth, std::uint8_t flag) {
  const float tol = 0.25f / renderScale();
  for (;;) {
    ++curvePiecesComputed_;
    const float ex = e.x - s.x, ey = e.y - s.y;
    const float cross = (c1.x - e.x) * ey - (c1.y - e.y) * ex;
    const bool between = (c1.x - s.x) * (c1.x - e.x) <= 0 && (c1.y - s.y) * (c1.y - e.y) <= 0;
    const bool tiny = withinTolerance(s, c1, tol) && withinTolerance(s, e, tol);
    if ((tol * (ex * ex + ey * ey) > cross * cross && between) || tiny || depth >= 10) {
      addFlatPoint(e.x, e.y, flag);
      return;
    }
    const QzPoint m01{(s.x + c1.x) / 2, (s.y + c1.y) / 2};
    const QzPoint m12{(c1.x + e.x) / 2, (c1.y + e.y) / 2};
    const QzPoint mid{(m01.x + m12.x) / 2, (m01.y + m12.y) / 2};
    ++depth;
    quadStep(s, m01, mid, depth, 0);
    s = mid;
    c1 = m12;
  }
}

void CQzShapeDrawBase::cubicStep(QzPoint s, QzPoint c1, QzPoint c2, QzPoint e, int depth, std::uint8_t flag) {
  const float tol = 0.25f / renderScale();
  for (;;) {
    ++curvePiecesComputed_;
    const float ex = e.x - s.x, ey = e.y - s.y;
    const float d2 = std::fabs((c2.x - e.x) * ey - (c2.y - e.y) * ex);
    const float d1 = std::fabs((c1.x - e.x) * ey - (c1.y - e.y) * ex);
    const bool tiny = withinTolerance(s, c1, tol) && withinTolerance(s, c2, tol) && withinTolerance(s, e, tol);
    if (tol * (ex * ex + ey * ey) > (d1 + d2) * (d1 + d2) || tiny || depth >= 10) {
      addFlatPoint(e.x, e.y, flag);
      return;
    }
    const QzPoint m01{(s.x + c1.x) / 2, (s.y + c1.y) / 2};
    const QzPoint m12{(c1.x + c2.x) / 2, (c1.y + c2.y) / 2};
    const QzPoint m23{(c2.x + e.x) / 2, (c2.y + e.y) / 2};
    const QzPoint m012{(m01.x + m12.x) / 2, (m01.y + m12.y) / 2};
    const QzPoint m123{(m12.x + m23.x) / 2, (m12.y + m23.y) / 2};
    const QzPoint mid{(m012.x + m123.x) / 2, (m012.y + m123.y) / 2};
    ++depth;
    cubicStep(s, m01, m012, mid, depth, 0);
    s = mid;
    c1 = m123;
    c2 = m23;
  }
}

void CQzShapeDrawBase::runCommand(const QzPathCommand& c) {
  Lock lock(mutex_);
  switch (c.kind) {
    case QzPathCommand::kMove:
      flatPoints_.clear();
      closed_ = false;
      addFlatPoint(c.p[0].x, c.p[0].y, QzFlatPoint::kCorner);
      break;
    case QzPathCommand::kLine:
      addFlatPoint(c.p[0].x, c.p[0].y, QzFlatPoint::kCorner);
      break;
    case QzPathCommand::kQuad:
      if (flatPoints_.empty()) break;
      quadStep({flatPoints_.back().x, flatPoints_.back().y}, c.p[1], c.p[0], 0, QzFlatPoint::kCorner);
      break;
    case QzPathCommand::kCubic:
      if (flatPoints_.empty()) break;
      cubicStep({flatPoints_.back().x, flatPoints_.back().y}, c.p[1], c.p[2], c.p[0], 0, QzFlatPoint::kCorner);
      break;
    case QzPathCommand::kClose:
      closed_ = true;
      break;
    default:
      break;
  }
}

void CQzShapeDrawBase::computeDirection(std::size_t i) {
  QzFlatPoint& p = flatPoints_[i];
  const QzFlatPoint& n = flatPoints_[(i + 1) % flatPoints_.size()];
  p.dx = n.x - p.x;
  p.dy = n.y - p.y;
  p.len = std::sqrt(p.dx * p.dx + p.dy * p.dy);
  if (p.len > 0.000001f) {
    p.dx /= p.len;
    p.dy /= p.len;
  }
}

void CQzShapeDrawBase::flattenPath() {
  Lock lock(mutex_);
  for (const QzPathCommand& c : commands_) runCommand(c);
  if (flatPoints_.size() >= 2) {
    const QzFlatPoint& a = flatPoints_.front();
    const QzFlatPoint& b = flatPoints_.back();
    const float dx = a.x - b.x, dy = a.y - b.y, tol = sameTolerance();
    if (dx * dx + dy * dy <= tol * tol) {
      flatPoints_.pop_back();
      closed_ = true;
    }
  }
  for (std::size_t i = 0; i < flatPoints_.size(); ++i) computeDirection(i);
  computeJoins(fillType_ == 2 ? 2.4f : 10.f);
}

void CQzShapeDrawBase::flattenCommand(const QzPathCommand& c) {
  Lock lock(mutex_);
  const std::size_t n = flatPoints_.size();
  runCommand(c);
  if (flatPoints_.size() >= 2) {
    const QzFlatPoint& a = flatPoints_.front();
    const QzFlatPoint& b = flatPoints_.back();
    const float dx = a.x - b.x, dy = a.y - b.y, tol = sameTolerance();
    if (dx * dx + dy * dy <= tol * tol) flatPoints_.pop_back();
  }
  if (flatPoints_.empty()) return;
  const std::size_t last = flatPoints_.size() - 1;
  // A move starts the points afresh; otherwise only the old last point and the new ones changed
  // direction, so only their joins and the closing pair's (point 0, after the last) change.
  const std::size_t from = c.kind == QzPathCommand::kMove || n == 0 ? 0 : std::min(n - 1, last);
  for (std::size_t i = from; i < flatPoints_.size(); ++i) computeDirection(i);
  computeDirection(last);
  computeJoins(fillType_ == 2 ? 2.4f : 10.f, from);
}

void CQzShapeDrawBase::computeJoins(float miterLimit, std::size_t from) {
  Lock lock(mutex_);
  const std::size_t n = flatPoints_.size();
  if (n == 0) return;
  if (from > 0) computeJoin(0, miterLimit);
  for (std::size_t i = std::min(from, n); i < n; ++i) computeJoin(i, miterLimit);
}

void CQzShapeDrawBase::computeJoin(std::size_t i, float miterLimit) {
  ++joinsComputed_;
  const std::size_t n = flatPoints_.size();
  const float w = static_cast<float>(lineWidth_) * 0.5f;
  float iw = w > 0 ? 1.f / w : 0.f;
  if (fillType_ == 2) {
    iw = 2.f;
    lineJoin_ = 4;
  }
  QzFlatPoint& p = flatPoints_[i];
  const QzFlatPoint& p0 = flatPoints_[i == 0 ? n - 1 : i - 1];
  const V2 dl0 = leftNormal(p0), dl1 = leftNormal(p);
  V2 dm = (dl0 + dl1) * 0.5f;
  const float q = dm.x * dm.x + dm.y * dm.y;
  if (q > 0.000001f) dm = dm * std::min(1.f / q, 600.f);
  p.dmx = dm.x;
  p.dmy = dm.y;
  p.flags &= QzFlatPoint::kCorner;
  if (p.dx * p0.dy - p0.dx * p.dy > 0) p.flags |= QzFlatPoint::kLeft;
  const float limit = std::max(1.01f, std::min(p0.len, p.len) * iw);
  if (q * limit * limit < 1.f) p.flags |= QzFlatPoint::kInnerBevel;
  if ((p.flags & QzFlatPoint::kCorner) && (q * miterLimit * miterLimit < 1.f || lineJoin_ == 3)) {
    p.flags |= QzFlatPoint::kBevel;
  }
}

void CQzShapeDrawBase::addVertex(float x, float y, float u, float v) {
  positions_.insert(positions_.end(), {x, -y, 0.f});
  texCoords_.insert(texCoords_.end(), {u, v});
}

void CQzShapeDrawBase::addPosition(float x, float y) { positions_.insert(positions_.end(), {x, -y, 0.f}); }

void CQzShapeDrawBase::emitJoin(const QzFlatPoint& p, const QzFlatPoint& p0, float lw, float rw, float lu, float ru) {
  const V2 P = pos(p), dm = joinVec(p), dl0 = leftNormal(p0), dl1 = leftNormal(p);
  auto vtx = [this](V2 a, float u) { addVertex(a.x, a.y, u, 1.f); };
  if (!(p.flags & (QzFlatPoint::kBevel | QzFlatPoint::kInnerBevel))) {
    vtx(P + dm * lw, lu);
    vtx(P - dm * rw, ru);
    return;
  }
  const V2 L0 = P + dl0 * lw, L1 = P + dl1 * lw, LM = P + dm * lw;
  const V2 R0 = P - dl0 * rw, R1 = P - dl1 * rw, RM = P - dm * rw;
  const bool left = p.flags & QzFlatPoint::kLeft;
  const bool inner = p.flags & QzFlatPoint::kInnerBevel;
  const bool bevel = p.flags & QzFlatPoint::kBevel;
  if (left) {
    const V2 a0 = inner ? L0 : LM, a1 = inner ? L1 : LM;
    if (bevel) {
      vtx(a0, lu), vtx(R0, ru), vtx(a0, lu), vtx(R0, ru), vtx(a1, lu), vtx(R1, ru), vtx(a1, lu), vtx(R1, ru);
    } else {
      vtx(a0, lu), vtx(R0, ru), vtx(P, 0.5f), vtx(R0, ru), vtx(RM, ru), vtx(RM, ru), vtx(P, 0.5f), vtx(R1, ru);
      vtx(a1, lu), vtx(R1, ru);
    }
  } else {
    const V2 a0 = inner ? R0 : RM, a1 = inner ? R1 : RM;
    if (bevel) {
      vtx(L0, lu), vtx(a0, ru), vtx(L0, lu), vtx(a0, ru), vtx(L1, lu), vtx(a1, ru), vtx(L1, lu), vtx(a1, ru);
    } else {
      vtx(L0, lu), vtx(a0, ru), vtx(L0, lu), vtx(P, 0.5f), vtx(LM, lu), vtx(LM, lu), vtx(L1, lu), vtx(P, 0.5f);
      vtx(L1, lu), vtx(a1, ru);
    }
  }
}

void CQzShapeDrawBase::expandFill(float f) {
  Lock lock(mutex_);
  const std::size_t n = flatPoints_.size();
  if (n == 0) return;
  if (f > 0) {
    const float woff = 0.5f * f;
    for (std::size_t i = 0; i < n; ++i) {
      const QzFlatPoint& p = flatPoints_[i];
      const QzFlatPoint& p0 = flatPoints_[i == 0 ? n - 1 : i - 1];
      if ((p.flags & QzFlatPoint::kBevel) && !(p.flags & QzFlatPoint::kLeft)) {
        addVertex(p.x + p0.dy * woff, p.y - p0.dx * woff, 0.5f, 1.f);
        addVertex(p.x + p.dy * woff, p.y - p.dx * woff, 0.5f, 1.f);
      } else {
        addVertex(p.x + p.dmx * woff, p.y + p.dmy * woff, 0.5f, 1.f);
      }
    }
    fanVertexCount_ = positions_.size() / 3;
    for (std::size_t i = 0; i < n; ++i) {
      emitJoin(flatPoints_[i], flatPoints_[i == 0 ? n - 1 : i - 1], woff, f - woff, 0.5f, 1.f);
    }
    const std::size_t k = fanVertexCount_ * 3;
    addVertex(positions_[k], -positions_[k + 1], 0.5f, 1.f);
    addVertex(positions_[k + 3], -positions_[k + 4], 1.f, 1.f);
  } else {
    for (const QzFlatPoint& p : flatPoints_) addVertex(p.x, p.y, 0.5f, 1.f);
    fanVertexCount_ = n;
  }
}

void CQzShapeDrawBase::startCap(const QzFlatPoint& p, float hw, float f, float u0, float u1) {
  const V2 d{p.dx, p.dy}, nrm{d.y, -d.x};
  const V2 c = pos(p) + d * (f * 0.5f);
  const V2 a = c + nrm * hw - d * f, b = c - nrm * hw - d * f, e = c + nrm * hw, g = c - nrm * hw;
  addVertex(a.x, a.y, u0, 0.f);
  addVertex(b.x, b.y, u1, 0.f);
  addVertex(e.x, e.y, u0, 1.f);
  addVertex(g.x, g.y, u1, 1.f);
}

void CQzShapeDrawBase::endCap(const QzFlatPoint& p, const QzFlatPoint& prev, float hw, float f, float u0, float u1) {
  const V2 d{prev.dx, prev.dy}, nrm{d.y, -d.x};
  const V2 c = pos(p) - d * (f * 0.5f);
  const V2 a = c + nrm * hw, b = c - nrm * hw, e = c + nrm * hw + d * f, g = c - nrm * hw + d * f;
  addVertex(a.x, a.y, u0, 1.f);
  addVertex(b.x, b.y, u1, 1.f);
  addVertex(e.x, e.y, u0, 0.f);
  addVertex(g.x, g.y, u1, 0.f);
}

void CQzShapeDrawBase::expandStroke(float f) {
  Lock lock(mutex_);
  const std::size_t n = flatPoints_.size();
  if (n < 2) return;
  const float hw = static_cast<float>(lineWidth_) * 0.5f + f * 0.5f;
  const float u0 = f != 0 ? 0.f : 0.5f, u1 = f != 0 ? 1.f : 0.5f;
  if (closed_) {
    for (std::size_t i = 0; i < n; ++i) {
      emitJoin(flatPoints_[i], flatPoints_[i == 0 ? n - 1 : i - 1], hw, hw, u0, u1);
    }
    const std::size_t k = fanVertexCount_ * 3;
    addVertex(positions_[k], -positions_[k + 1], u0, 1.f);
    addVertex(positions_[k + 3], -positions_[k + 4], u1, 1.f);
  } else {
    startCap(flatPoints_[0], hw, f, u0, u1);
    for (std::size_t i = 1; i + 1 < n; ++i) emitJoin(flatPoints_[i], flatPoints_[i - 1], hw, hw, u0, u1);
    endCap(flatPoints_[n - 1], flatPoints_[n - 2], hw, f, u0, u1);
  }
  strokedCount_ = n;
}

void CQzShapeDrawBase::extendStroke(float f) {
  Lock lock(mutex_);
  const std::size_t n = flatPoints_.size();
  if (n < 2 || strokedCount_ >= n || strokedCount_ == 0) return;
  const std::size_t drop = std::min<std::size_t>(4, positions_.size() / 3);
  positions_.resize(positions_.size() - drop * 3);
  texCoords_.resize(texCoords_.size() >= drop * 2 ? texCoords_.size() - drop * 2 : 0);
  const float hw = static_cast<float>(lineWidth_) * 0.5f + f * 0.5f;
  const float u0 = f != 0 ? 0.f : 0.5f, u1 = f != 0 ? 1.f : 0.5f;
  for (std::size_t i = std::max<std::size_t>(strokedCount_ - 1, 1); i + 1 < n; ++i) {
    emitJoin(flatPoints_[i], flatPoints_[i - 1], hw, hw, u0, u1);
  }
  if (closed_) {
    emitJoin(flatPoints_[n - 1], flatPoints_[n - 2], hw, hw, u0, u1);
    addVertex(positions_[0], -positions_[1], u0, 1.f);
    addVertex(positions_[3], -positions_[4], u1, 1.f);
  } else {
    endCap(flatPoints_[n - 1], flatPoints_[n - 2], hw, f, u0, u1);
  }
  strokedCount_ = n;
}

void CQzShapeDrawBase::miterCorner(const QzFlatPoint& p, const QzFlatPoint& p0, const QzFlatPoint& p1, float hw) {
  const V2 P = pos(p), dm = joinVec(p), dl0 = leftNormal(p0), dl1 = leftNormal(p);
  const float m = std::sqrt(dot(dm, dm));
  if (m <= 10.1f) {
    const V2 a = P + dm * hw, b = P - dm * hw;
    addPosition(a.x, a.y);
    addPosition(b.x, b.y);
    return;
  }
  const bool left = p.dx * p0.dy - p.dy * p0.dx > 0;
  const V2 u = dm * (1.f / m);
  const V2 cut = P + u * ((left ? -1.f : 1.f) * 10.f * hw);
  // Where the line a -> b meets the cut line (perpendicular to dm through `cut`).
  auto meet = [&](V2 a, V2 b) {
    const float den = dot(b - a, u);
    if (std::fabs(den) < 1e-12f) return a;
    return a + (b - a) * (dot(cut - a, u) / den);
  };
  if (!left) {
    const V2 x0 = meet(pos(p0) + dl0 * hw, P + dl0 * hw);
    const V2 x1 = meet(P + dl1 * hw, pos(p1) + dl1 * hw);
    const V2 r0 = P - dl0 * hw, r1 = P - dl1 * hw;
    addPosition(x0.x, x0.y), addPosition(r0.x, r0.y), addPosition(x1.x, x1.y), addPosition(r1.x, r1.y);
  } else {
    const V2 x0 = meet(pos(p0) - dl0 * hw, P - dl0 * hw);
    const V2 x1 = meet(P - dl1 * hw, pos(p1) - dl1 * hw);
    const V2 l0 = P + dl0 * hw, l1 = P + dl1 * hw;
    addPosition(l0.x, l0.y), addPosition(x0.x, x0.y), addPosition(x1.x, x1.y), addPosition(l1.x, l1.y);
    addPosition(x1.x, x1.y);
  }
}

void CQzShapeDrawBase::buildMiterStrip() {
  Lock lock(mutex_);
  const std::size_t n = flatPoints_.size();
  if (n < 2) return;
  const float hw = static_cast<float>(lineWidth_) * 0.5f;
  if (closed_) {
    miterCorner(flatPoints_[0], flatPoints_[n - 1], flatPoints_[1], hw);
  } else {
    const QzFlatPoint& p = flatPoints_[0];
    addPosition(p.x + p.dy * hw, p.y - p.dx * hw);
    addPosition(p.x - p.dy * hw, p.y + p.dx * hw);
  }
  for (std::size_t i = 1; i + 1 < n; ++i) miterCorner(flatPoints_[i], flatPoints_[i - 1], flatPoints_[i + 1], hw);
  if (closed_) {
    miterCorner(flatPoints_[n - 1], flatPoints_[n - 2], flatPoints_[0], hw);
    const float x0 = positions_[0], y0 = -positions_[1], x1 = positions_[3], y1 = -positions_[4];
    addPosition(x0, y0);
    addPosition(x1, y1);
  } else {
    const QzFlatPoint& p = flatPoints_[n - 1];
    const QzFlatPoint& p0 = flatPoints_[n - 2];
    addPosition(p.x + p0.dy * hw, p.y - p0.dx * hw);
    addPosition(p.x - p0.dy * hw, p.y + p0.dx * hw);
  }
  strokedCount_ = n;
}

void CQzShapeDrawBase::buildOutlineLoop() {
  Lock lock(mutex_);
  for (const QzFlatPoint& p : flatPoints_) addPosition(p.x, p.y);
  if (positions_.size() >= 6) addPosition(positions_[0], -positions_[1]);
}

bool CQzShapeDrawBase::buildGeometry() {
  Lock lock(mutex_);
  partVertexCount_ = 0;
  positions_.clear();
  texCoords_.clear();
  switch (fillType_) {
    case 1:
      fanVertexCount_ = 0;
      expandStroke(fringe_);
      break;
    case 2:
      expandFill(fringe_);
      break;
    case 3:
      expandFill(0.f);
      fanVertexCount_ = positions_.size() / 3;
      expandStroke(fringe_);
      break;
    default:
      break;
  }
  return !positions_.empty();
}

void CQzShapeDrawBase::createGLObjects() {
  if (!vao_) glGenVertexArrays(1, &vao_);
  if (!buffers_[0]) glGenBuffers(2, buffers_);
}

// Uploads positions (xyz) and texture coordinates (uv) into the drawer's vertex array.
void CQzShapeDrawBase::uploadVertices() {
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, buffers_[0]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions_.size() * sizeof(float)), positions_.data(),
               GL_DYNAMIC_DRAW);
  const GLint aPos = glGetAttribLocation(program_, "aPos");
  if (aPos >= 0) {
    glVertexAttribPointer(static_cast<GLuint>(aPos), 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(aPos));
  }
  glBindBuffer(GL_ARRAY_BUFFER, buffers_[1]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(texCoords_.size() * sizeof(float)), texCoords_.data(),
               GL_DYNAMIC_DRAW);
  const GLint aTex = glGetAttribLocation(program_, "aTexCoord");
  if (aTex >= 0) {
    glVertexAttribPointer(static_cast<GLuint>(aTex), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(aTex));
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);
}

bool CQzShapeDrawBase::prepareDraw(const char* cls) {
  if (!uploaded_) {
    createGLObjects();
    if (!buildVertices()) return false;
    uploadVertices();
    uploaded_ = true;
  }
  if (GLenum e = glGetError()) QUIRA_LOG(1, cls << "::draw prepareDraw gl error " << e << ", this = " << this);
  return true;
}

void CQzShapeDrawBase::setColorUniforms(const float* color, float strokeMult) {
  glUniform4fv(glGetUniformLocation(program_, "innerColor"), 1, color);
  glUniform4fv(glGetUniformLocation(program_, "outerColor"), 1, color);
  glUniform1f(glGetUniformLocation(program_, "strokeMult"), strokeMult);
}

void CQzShapeDrawBase::drawStrokeAndFill(const char* cls) {
  if (!prepareDraw(cls)) return;
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (GLenum e = glGetError()) QUIRA_LOG(1, cls << "::draw useProgram gl error " << e << ", this = " << this);
  glBindVertexArray(vao_);
  glUniform1i(glGetUniformLocation(program_, "type"), 1);
  glUniformMatrix4fv(glGetUniformLocation(program_, "rotMat"), 1, GL_FALSE, rotMat_);
  const auto total = static_cast<GLsizei>(positions_.size() / 3);
  const auto fan = static_cast<GLsizei>(std::min<std::size_t>(fanVertexCount_, positions_.size() / 3));
  const float lineMult = (static_cast<float>(lineWidth_) * 0.5f + 0.25f) * 2.f;
  if (fillType_ == 1) {
    setColorUniforms(lineColorUniform_, lineMult);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, total);
  } else if (fillType_ == 2 || fillType_ == 3) {
    setColorUniforms(fillColorUniform_, 1.f);
    glDrawArrays(GL_TRIANGLE_FAN, 0, fan);
    if (fillType_ == 3) setColorUniforms(lineColorUniform_, lineMult);
    if (total > fan) glDrawArrays(GL_TRIANGLE_STRIP, fan, total - fan);
  }
  if (GLenum e = glGetError()) QUIRA_LOG(1, cls << "::draw glDrawArrays gl error " << e << ", this = " << this);
  glBindVertexArray(0);
  QUIRA_LOG(5, cls << "::draw end" << ", this = " << this);
}

}  // namespace quira
