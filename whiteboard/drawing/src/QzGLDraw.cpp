#include "quira/QzGLDraw.h"

#include <GL/glew.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "quira/QuiraLogWriter.h"
#include "quira/QzGLShader.h"

namespace quira {

void matIdentity(float* m) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.f;
}

void matMultiply(float* m, const float* n) {
  float r[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += n[i * 4 + k] * m[k * 4 + j];
      r[i * 4 + j] = s;
    }
  }
  std::memcpy(m, r, sizeof r);
}

void matScale(float* m, float sx, float sy, float sz) {
  float s[16];
  matIdentity(s);
  s[0] = sx;
  s[5] = sy;
  s[10] = sz;
  matMultiply(m, s);
}

void matTranslate(float* m, float x, float y, float z) {
  float t[16];
  matIdentity(t);
  t[3] = x;
  t[7] = y;
  t[11] = z;
  matMultiply(m, t);
}

void matTranspose(float* m) {
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) std::swap(m[i * 4 + j], m[j * 4 + i]);
  }
}

QzGLDraw::QzGLDraw() {
  std::memset(transform_, 0, sizeof transform_);
  std::memset(viewTrans_, 0, sizeof viewTrans_);
  std::memset(savedTransform_, 0, sizeof savedTransform_);
  std::memset(savedViewTrans_, 0, sizeof savedViewTrans_);
}

void QzGLDraw::setClearColor(float r, float g, float b, float a) {
  clearColor_[0] = r;
  clearColor_[1] = g;
  clearColor_[2] = b;
  clearColor_[3] = a;
}

void QzGLDraw::setLetterbox(bool on, float width, float height) {
  letterbox_ = on;
  letterboxWidth_ = width;
  letterboxHeight_ = height;
}

void QzGLDraw::buildMatrices(float w, float h, float ox, float oy, float z, float a, float* view,
                             float* transform) const {
  matIdentity(view);
  if (mirrored_) {
    matScale(view, -1.f, 1.f, 1.f);
    matTranslate(view, a, 0.f, 0.f);
  }
  matTranslate(view, -ox, oy, 0.f);
  matScale(view, z, z, 1.f);
  std::memcpy(transform, view, 16 * sizeof(float));
  matTranslate(transform, -w / 2.f, h / 2.f, 0.f);
  matScale(transform, 2.f / w, 2.f / h, 1.f);
  matTranspose(view);
  matTranspose(transform);
}

void QzGLDraw::setupView(float w, float h, float ox, float oy, float z, float a) {
  buildMatrices(w, h, ox, oy, z, a, viewTrans_, transform_);
  viewWidth_ = w;
  viewHeight_ = h;
}

void QzGLDraw::beginFrame(QzGLShader* shader) {
  shader_ = shader;
  float s = 1.f;
  if (shader) {
    shader->setMatrices(transform_, viewTrans_);
    std::int32_t major = 0, minor = 0;
    QzGLShaderManager::getInstance()->getVersion(major, minor);
    msaa_ = major >= 3;
    s = QzGLShaderManager::getInstance()->getScale();
  }
  glDisable(GL_SCISSOR_TEST);
  glClearColor(clearColor_[0], clearColor_[1], clearColor_[2], clearColor_[3]);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_STENCIL_TEST);
  if (letterbox_) {
    glEnable(GL_SCISSOR_TEST);
    const float W = viewWidth_, H = viewHeight_, lw = letterboxWidth_, lh = letterboxHeight_;
    float x = 0, y = 0, width = 0, height = 0;
    if (W * lh > H * lw) {
      height = H * s;
      width = static_cast<float>(static_cast<int>(H * s / lh * lw));
      x = static_cast<float>(static_cast<int>((W * s - width) * 0.5f));
    } else {
      width = W * s;
      height = static_cast<float>(static_cast<int>(W * s / lw * lh));
      y = static_cast<float>(static_cast<int>((H * s - height) * 0.5f));
    }
    glScissor(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  }
  if (shader) shader->useProgram();
}

void QzGLDraw::setStencilMode(bool mark, bool increment, std::int32_t mask) {
  const auto m = static_cast<GLuint>(mask);
  if (mark) {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilMask(m);
    glStencilFunc(GL_ALWAYS, 0, m);
    const GLenum op = increment ? GL_INCR : GL_DECR;
    glStencilOp(op, op, op);
  } else {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_EQUAL, 0, m);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  }
}

std::size_t QzGLDraw::maxSnapshotSide() {
  GLint limit = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
  return std::min<std::size_t>(limit > 0 ? static_cast<std::size_t>(limit) : 0, 8192);
}

void QzGLDraw::setupOsr(std::uint32_t width, std::uint32_t height, float ox, float oy, float z, float a) {
  glGetIntegerv(GL_VIEWPORT, savedViewport_);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &savedFramebuffer_);
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  float view[16], transform[16];
  buildMatrices(static_cast<float>(width), static_cast<float>(height), ox, oy, z, a, view, transform);
  std::memcpy(savedTransform_, transform_, sizeof transform_);
  std::memcpy(savedViewTrans_, viewTrans_, sizeof viewTrans_);
  std::memcpy(transform_, transform, sizeof transform_);
  std::memcpy(viewTrans_, view, sizeof viewTrans_);
  std::swap(letterbox_, savedLetterbox_);

  auto build = [&](GLuint& fbo, GLuint* rbs, bool multi, const char* what) {
    if (!fbo) glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (!rbs[0]) glGenRenderbuffers(2, rbs);
    const GLenum formats[2] = {GL_RGBA8, GL_DEPTH24_STENCIL8};
    const GLenum points[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_STENCIL_ATTACHMENT};
    for (int i = 0; i < 2; ++i) {
      glBindRenderbuffer(GL_RENDERBUFFER, rbs[i]);
      if (multi) {
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, formats[i], static_cast<GLsizei>(width),
                                         static_cast<GLsizei>(height));
      } else {
        glRenderbufferStorage(GL_RENDERBUFFER, formats[i], static_cast<GLsizei>(width), static_cast<GLsizei>(height));
      }
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, points[i], GL_RENDERBUFFER, rbs[i]);
      glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      QUIRA_LOG(1, "QzGLDraw::setupOsr glCheckFramebufferStatus" << what << " " << glGetError());
    }
  };
  build(resolveFbo_, resolveRenderbuffers_, false, "");
  if (msaa_) build(msaaFbo_, msaaRenderbuffers_, true, "(MSAA)");
}

std::int32_t QzGLDraw::writePng(const std::string& path, const unsigned char* bottomUp, std::size_t width,
                                std::size_t height, const char* who) {
  const std::size_t row = width * 4;
  std::vector<unsigned char> upright;
  try {
    upright.resize(row * height);
  } catch (const std::bad_alloc&) {
    return -2;
  }
  for (std::size_t y = 0; y < height; ++y) {
    std::memcpy(upright.data() + y * row, bottomUp + (height - 1 - y) * row, row);
  }
  const int ok = stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 4, upright.data(),
                                static_cast<int>(row));
  QUIRA_LOG(3, "QzGLDraw::" << who << " saving snapeshot as " << path << ", result = " << (ok ? 1 : 0)
                            << ", this = " << this);
  return ok ? 0 : -2;
}

std::int32_t QzGLDraw::snapshotInBg(const std::string& path, std::uint32_t width, std::uint32_t height) {
  glGetError();
  const std::size_t cap = maxSnapshotSide();
  if (width > cap || height > cap) return -3;
  std::vector<unsigned char> pixels;
  try {
    pixels.resize(static_cast<std::size_t>(width) * height * 4);
  } catch (const std::bad_alloc&) {
    return -3;
  }
  const auto w = static_cast<GLint>(width), h = static_cast<GLint>(height);
  if (msaa_ && msaaFbo_) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaaFbo_);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo_);
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  if (GLenum e = glGetError()) {
    QUIRA_LOG(1, "QzGLDraw::snapshotInBg gl error " << e << ", this = " << this);
    return -2;
  }
  return writePng(path, pixels.data(), width, height, "snapshotInBg");
}

std::int32_t QzGLDraw::snapshotInView(const std::string& path) {
  glGetError();
  GLint vp[4] = {};
  glGetIntegerv(GL_VIEWPORT, vp);
  if (vp[2] <= 0 || vp[3] <= 0) {
    QUIRA_LOG(1, "QzGLDraw::snapshotInView Invalid resolution. Failed to snapeshot." << ", this = " << this);
    return -2;
  }
  std::vector<unsigned char> pixels;
  try {
    pixels.resize(static_cast<std::size_t>(vp[2]) * static_cast<std::size_t>(vp[3]) * 4);
  } catch (const std::bad_alloc&) {
    return -3;
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(vp[0], vp[1], vp[2], vp[3], GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  if (GLenum e = glGetError()) {
    QUIRA_LOG(1, "QzGLDraw::snapshotInView gl error " << e << ", this = " << this);
    return -2;
  }
  return writePng(path, pixels.data(), static_cast<std::size_t>(vp[2]), static_cast<std::size_t>(vp[3]),
                  "snapshotInView");
}

void QzGLDraw::endOsr() {
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer_));
  if (resolveRenderbuffers_[0]) glDeleteRenderbuffers(2, resolveRenderbuffers_);
  resolveRenderbuffers_[0] = resolveRenderbuffers_[1] = 0;
  if (resolveFbo_) glDeleteFramebuffers(1, &resolveFbo_);
  resolveFbo_ = 0;
  if (msaaRenderbuffers_[0]) glDeleteRenderbuffers(2, msaaRenderbuffers_);
  msaaRenderbuffers_[0] = msaaRenderbuffers_[1] = 0;
  if (msaaFbo_) glDeleteFramebuffers(1, &msaaFbo_);
  msaaFbo_ = 0;
  glViewport(savedViewport_[0], savedViewport_[1], savedViewport_[2], savedViewport_[3]);
  std::swap(transform_, savedTransform_);
  std::swap(viewTrans_, savedViewTrans_);
  std::swap(letterbox_, savedLetterbox_);
}

}  // namespace quira
