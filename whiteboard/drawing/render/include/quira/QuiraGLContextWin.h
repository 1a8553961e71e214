// GL start-up for the renders: GLEW loaded once per process through a throw-away window and legacy
// context, and one WGL context record per render window (3.3 through WGL_ARB_create_context,
// legacy when that call fails).
#pragma once

#include <mutex>

#include "wgl/wgl.h"

namespace quira {

class QuiraGlew {
public:
  QuiraGlew() = default;
  virtual ~QuiraGlew() = default;
  static QuiraGlew& instance();
  // True when GLEW is (now or already) started.
  bool initGlew(const PIXELFORMATDESCRIPTOR& pfd);
  bool initialised() const { return initialised_; }

private:
  std::mutex lock_;
  bool initialised_ = false;
};

class QuiraGLContextWin {
public:
  // 1 success (left current on the calling thread), 0 failure, -2 GLEW could not start.
  int init(HDC dc, int samples);
  // 0 without a valid context, 1 when it already is current here, else wglMakeCurrent's result.
  int makeCurrent(HDC dc);
  int clear();
  HGLRC context() const { return context_; }
  bool valid() const { return valid_; }

private:
  HGLRC context_ = nullptr;
  bool valid_ = false;
};

}  // namespace quira
