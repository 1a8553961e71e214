#include "GlTestContext.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace quira::test {

GlTestContext::GlTestContext(int width, int height, bool versioned) : width_(width), height_(height) {
  auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getDisplay) {
    why_ = "eglGetPlatformDisplayEXT missing";
    return;
  }
  EGLDisplay d = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
    why_ = "no surfaceless EGL display";
    return;
  }
  display_ = d;
  eglBindAPI(EGL_OPENGL_API);
  const EGLint want[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(d, want, &config, 1, &count) || count < 1) {
    why_ = "no desktop GL config";
    return;
  }
  const EGLint v33[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3, EGL_NONE};
  const EGLint none[] = {EGL_NONE};
  EGLContext c = eglCreateContext(d, config, EGL_NO_CONTEXT, versioned ? v33 : none);
  if (c == EGL_NO_CONTEXT) {
    why_ = "eglCreateContext failed";
    return;
  }
  context_ = c;
  if (!eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) {
    why_ = "eglMakeCurrent failed";
    return;
  }
  glewExperimental = GL_TRUE;
  const GLenum g = glewInit();
  // Under EGL the GLX half reports no display after the core entry points are loaded.
  if (g != GLEW_OK && g != GLEW_ERROR_NO_GLX_DISPLAY) {
    why_ = "glewInit failed";
    return;
  }
  glGetError();
  if (width > 0 && height > 0) {
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glGenRenderbuffers(2, rb_);
    glBindRenderbuffer(GL_RENDERBUFFER, rb_[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, rb_[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb_[1]);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      why_ = "framebuffer incomplete";
      return;
    }
    glViewport(0, 0, width, height);
  }
  ok_ = true;
}

GlTestContext::~GlTestContext() {
  if (context_) {
    if (fbo_) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDeleteFramebuffers(1, &fbo_);
      glDeleteRenderbuffers(2, rb_);
    }
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
}

std::vector<std::uint8_t> GlTestContext::readTopDown() const {
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(width_) * height_ * 4), out(raw.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  const std::size_t row = static_cast<std::size_t>(width_) * 4;
  for (int y = 0; y < height_; ++y) {
    std::copy(raw.begin() + static_cast<std::ptrdiff_t>(y * row), raw.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
              out.begin() + static_cast<std::ptrdiff_t>((height_ - 1 - y) * row));
  }
  return out;
}

}  // namespace quira::test
