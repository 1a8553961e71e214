// Off-screen OpenGL ES context of the beauty-effect worker: an EGL display, a config, a 1 x 1
// pbuffer and a version 3 context (2 when 3 cannot be had). EGL is reached only through the
// foundation's entry-point table. Progress and failures are printed to standard output.
//
// Threading: created, used and destroyed on one thread.
#pragma once

#include <EGL/egl.h>

#include <memory>

struct GLContextState {
  bool initialised = false;
  int clientVersion = 2;
  EGLConfig config = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  EGLDisplay display = EGL_NO_DISPLAY;
  void* nativeWindow = nullptr;  // never set: the surface is always a pbuffer
  int pbufferWidth = 1;
  int pbufferHeight = 1;
};

// Values of the fallback platform display. Mesa's surfaceless platform display takes none of
// them (they describe another renderer's platform); they are kept for that renderer.
struct PlatformDisplayParams {
  EGLint rendererType = 0x3206;
  EGLint majorVersion = -1;
  EGLint minorVersion = -1;
  EGLint deviceType = 0x320A;
  EGLint unused[5] = {-1, -1, -1, -1, -1};
};

class GLContext {
 public:
  GLContext();
  ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  bool initGLContext();
  bool makeCurrent();
  bool releaseCurrent();
  bool releaseGLContext();

  const GLContextState& state() const { return *state_; }

 private:
  bool chooseConfigAndCreate(int version);
  // Forgets a display that is of no use any more, terminating it.
  void dropDisplay();

  std::unique_ptr<GLContextState> state_;
};
