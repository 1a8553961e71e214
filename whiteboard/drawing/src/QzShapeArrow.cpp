#include "quira/QzShapeArrow.h"

#include <GL/glew.h>

#include <cmath>

#include "quira/QuiraLogWriter.h"

namespace quira {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
const float kSqrt3 = 1.7320508f;
}  // namespace

void CQzShapeDrawArrow::setCorners(QzPoint a, QzPoint b) {
  Lock lock(mutex_);
  startPoint_ = a;
  endPoint_ = b;
  const float hw = static_cast<float>(lineWidth_) * 0.5f;
  const float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
  if (len > sameTolerance()) {
    const float H = kSqrt3 * 3.f * hw;
    if (H <= len) {
      moveTo(a);
      lineTo({b.x - H * dx / len, b.y - H * dy / len});
      flattenPath();
    }
  }
  uploaded_ = false;
}

bool CQzShapeDrawArrow::buildArrow() {
  Lock lock(mutex_);
  positions_.clear();
  texCoords_.clear();
  const float hw = static_cast<float>(lineWidth_) * 0.5f;
  const float dx = endPoint_.x - startPoint_.x, dy = endPoint_.y - startPoint_.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  // Coinciding ends: no direction, nothing to see.
  if (!(len > 0.f)) return false;
  const QzPoint dir{dx / len, dy / len}, n{dir.y, -dir.x};
  const float H = kSqrt3 * 3.f * hw;
  addVertex(endPoint_.x, endPoint_.y, 0.5f, 1.f);
  if (H > len) {
    const float s = kSqrt3 * len / 3.f;
    addVertex(startPoint_.x + s * n.x, startPoint_.y + s * n.y, 0.5f, 1.f);
    addVertex(startPoint_.x - s * n.x, startPoint_.y - s * n.y, 0.5f, 1.f);
    return true;
  }
  const QzPoint c{endPoint_.x - H * dir.x, endPoint_.y - H * dir.y};
  addVertex(c.x + 3.f * hw * n.x, c.y + 3.f * hw * n.y, 0.5f, 1.f);
  addVertex(c.x - 3.f * hw * n.x, c.y - 3.f * hw * n.y, 0.5f, 1.f);
  expandStroke(fringe_);
  return true;
}

bool CQzShapeDrawArrow::prepareDraw(bool force) {
  if (!force && uploaded_) return true;
  createGLObjects();
  if (!buildArrow()) return false;
  uploadVertices();
  uploaded_ = true;
  return true;
}

void CQzShapeDrawArrow::draw(QzGLShader* shader) {
  Lock lock(mutex_);
  CQzShapeDrawBase::draw(shader);
  if (!prepareDraw(false)) return;
  if (GLenum e = glGetError()) QUIRA_LOG(1, "CQzShapeDrawArrow::draw prepareDraw gl error " << e << ", this = " << this);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (GLenum e = glGetError()) QUIRA_LOG(1, "CQzShapeDrawArrow::draw useProgram gl error " << e << ", this = " << this);
  glBindVertexArray(vao_);
  glUniform1i(glGetUniformLocation(program_, "type"), 1);
  setColorUniforms(lineColorUniform_, (static_cast<float>(lineWidth_) * 0.5f + 0.25f) * 2.f);
  glUniformMatrix4fv(glGetUniformLocation(program_, "rotMat"), 1, GL_FALSE, rotMat_);
  const auto n = static_cast<GLsizei>(positions_.size() / 3);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  if (n > 3) glDrawArrays(GL_TRIANGLE_STRIP, 3, n - 3);
  if (GLenum e = glGetError()) QUIRA_LOG(1, "CQzShapeDrawArrow::draw glDrawArrays gl error " << e << ", this = " << this);
  glBindVertexArray(0);
  QUIRA_LOG(5, "CQzShapeDrawArrow::draw end" << ", this = " << this);
}

CQzShapeArrow::CQzShapeArrow(const shapeId& id, const std::string& pageId, std::uint64_t owner)
    : CQzShapeLine(id, pageId, owner, new CQzShapeDrawArrow()) {}

}  // namespace quira
