#include "qevbeauty/gl_context.h"

#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

#include "qevsdk/gl_api.h"

namespace {
void say(const char* text) {
  std::printf("%s", text);
  std::printf("\n");
  std::fflush(stdout);
}
}  // namespace

GLContext::GLContext() : state_(std::make_unique<GLContextState>()) {}

GLContext::~GLContext() {
  if (state_->initialised) releaseGLContext();
}

void GLContext::dropDisplay() {
  if (state_->display != EGL_NO_DISPLAY) qev::gl::egl.eglTerminate(state_->display);
  state_->display = EGL_NO_DISPLAY;
}

bool GLContext::initGLContext() {
  auto& egl = qev::gl::egl;
  GLContextState& s = *state_;
  if (s.initialised) {
    say("u already have glContext, u need releaseGLContext before initGLContext");
    return false;
  }
  if (!qev::gl::EglComplete()) {
    say("EGL entry points missing");
    return false;
  }
  s.display = egl.eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (s.display == EGL_NO_DISPLAY) {
    say("Unable to open connection to local windowing system");
    return false;
  }
  EGLint major = 0, minor = 0;
  if (!egl.eglInitialize(s.display, &major, &minor)) {
    say("Unable to initialize EGL through eglGetDisplay");
    dropDisplay();
    // Without a display server the default display does not initialise; Mesa's surfaceless
    // platform display needs none.
    const EGLAttrib attributes[] = {EGL_NONE};
    say("eglGetPlatformDisplay begin");
    s.display = egl.eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                          attributes);
    say("eglGetPlatformDisplay end");
    say("eglGetPlatformDisplay eglInitialize begin");
    if (!egl.eglInitialize(s.display, &major, &minor)) {
      say("Unable to initialize EGL through eglGetPlatformDisplay");
      dropDisplay();
      return false;
    }
    say("eglGetPlatformDisplay eglInitialize end");
  }
  qev::gl::PinDriver();
  std::printf("EGL init with version %d.%d", major, minor);
  say("");
  if (chooseConfigAndCreate(3)) {
    say("Create ES3 Context Success");
  } else if (chooseConfigAndCreate(2)) {
    say("Create ES2 Context Success");
  } else {
    dropDisplay();
    say("Create ESX Context Failed");
    return false;
  }
  auto undo = [&] {
    egl.eglDestroyContext(s.display, s.context);
    egl.eglDestroySurface(s.display, s.surface);
    s.context = EGL_NO_CONTEXT;
    s.surface = EGL_NO_SURFACE;
    s.display = EGL_NO_DISPLAY;
  };
  if (!egl.eglMakeCurrent(s.display, s.surface, s.surface, s.context)) {
    say("MakeCurrent failed");
    undo();
    return false;
  }
  if (!egl.eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT)) {
    say("MakeCurrent EGL_NO_CONTEXT failed");
    undo();
    return false;
  }
  s.initialised = true;
  say("initialize success!");
  return true;
}

bool GLContext::chooseConfigAndCreate(int version) {
  auto& egl = qev::gl::egl;
  GLContextState& s = *state_;
  EGLint renderable = version >= 3 ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_ES2_BIT;
  s.clientVersion = version >= 3 ? 3 : 2;
  const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, renderable, EGL_SURFACE_TYPE,
                                     EGL_PBUFFER_BIT,     EGL_RED_SIZE, 8,
                                     EGL_GREEN_SIZE,      8,            EGL_BLUE_SIZE,
                                     8,                   EGL_ALPHA_SIZE, 8,
                                     EGL_DEPTH_SIZE,      8,            EGL_STENCIL_SIZE,
                                     8,                   EGL_NONE};
  EGLint count = 0;
  // No matching config is as much a failure as a refused call: the config would be unset.
  if (!egl.eglChooseConfig(s.display, configAttributes, &s.config, 1, &count) || count < 1) {
    say("some config is wrong");
    return false;
  }
  say("all configs is OK");
  const EGLint surfaceAttributes[] = {EGL_WIDTH, s.pbufferWidth, EGL_HEIGHT, s.pbufferHeight,
                                      EGL_NONE};
  s.surface = egl.eglCreatePbufferSurface(s.display, s.config, surfaceAttributes);
  if (s.surface == EGL_NO_SURFACE) {
    switch (egl.eglGetError()) {
      case EGL_BAD_ALLOC: say("Not enough resources available"); break;
      case EGL_BAD_CONFIG: say("provided EGLConfig is invalid"); break;
      case EGL_BAD_MATCH: say("Check window and EGLConfig attributes"); break;
      case EGL_BAD_PARAMETER: say("provided EGL_WIDTH and EGL_HEIGHT is invalid"); break;
      default: break;
    }
    say("create surface failed");
    return false;
  }
  EGLint contextAttributes[5] = {EGL_CONTEXT_CLIENT_VERSION, s.clientVersion, EGL_NONE};
  const char* extensions = egl.eglQueryString(s.display, EGL_EXTENSIONS);
  if (extensions && std::strstr(extensions, "EGL_ANGLE_program_cache_control") &&
      egl.eglProgramCacheResizeANGLE) {
    egl.eglProgramCacheResizeANGLE(s.display, 10485760, 0x3457);
    contextAttributes[2] = 0x3459;  // EGL_CONTEXT_PROGRAM_BINARY_CACHE_ENABLED_ANGLE
    contextAttributes[3] = EGL_TRUE;
    contextAttributes[4] = EGL_NONE;
  }
  s.context = egl.eglCreateContext(s.display, s.config, EGL_NO_CONTEXT, contextAttributes);
  if (s.context == EGL_NO_CONTEXT) {
    if (egl.eglGetError() == EGL_BAD_CONFIG) say("EGL_BAD_CONFIG");
    egl.eglDestroySurface(s.display, s.surface);
    s.surface = EGL_NO_SURFACE;
    return false;
  }
  return true;
}

bool GLContext::makeCurrent() {
  GLContextState& s = *state_;
  if (!s.initialised) {
    say("MakeCurrent failed");
    return false;
  }
  return qev::gl::egl.eglMakeCurrent(s.display, s.surface, s.surface, s.context) == EGL_TRUE;
}

bool GLContext::releaseCurrent() {
  GLContextState& s = *state_;
  if (!s.initialised) {
    say("MakeCurrent failed");
    return false;
  }
  return qev::gl::egl.eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) ==
         EGL_TRUE;
}

bool GLContext::releaseGLContext() {
  GLContextState& s = *state_;
  if (!s.initialised) {
    say("u need initGLContext before releaseGLContext");
    return false;
  }
  auto& egl = qev::gl::egl;
  egl.eglDestroyContext(s.display, s.context);
  egl.eglDestroySurface(s.display, s.surface);
  egl.eglTerminate(s.display);
  s.context = EGL_NO_CONTEXT;
  s.surface = EGL_NO_SURFACE;
  s.display = EGL_NO_DISPLAY;
  s.initialised = false;
  return true;
}
