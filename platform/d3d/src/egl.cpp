// The EGL display and the GL helpers every part of the stand-in uses.
#include "internal.h"

#include <EGL/eglext.h>

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace qev::d3d {

namespace {
std::atomic<bool> g_eglDisabled{false};
}

EGLDisplay display() {
  static EGLDisplay d = [] {
    auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay dpy = get ? get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    if (dpy != EGL_NO_DISPLAY && !eglInitialize(dpy, &major, &minor)) dpy = EGL_NO_DISPLAY;
    if (dpy != EGL_NO_DISPLAY && !eglBindAPI(EGL_OPENGL_ES_API)) dpy = EGL_NO_DISPLAY;
    // Once a display is up this library stays loaded: the display is never terminated, and a
    // FreeLibrary of the last DLL must not unload the code its objects and Mesa's hooks run.
    Dl_info info{};
    if (dpy != EGL_NO_DISPLAY && dladdr(reinterpret_cast<void*>(&display), &info) && info.dli_fname)
      dlopen(info.dli_fname, RTLD_NOW | RTLD_NODELETE | RTLD_NOLOAD);
    return dpy;
  }();
  return g_eglDisabled ? EGL_NO_DISPLAY : d;
}

EGLConfig eglConfig() {
  static EGLConfig config = [] {
    EGLDisplay d = display();
    const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig c = nullptr;
    EGLint n = 0;
    if (d == EGL_NO_DISPLAY || !eglChooseConfig(d, want, &c, 1, &n) || n < 1) return EGLConfig(nullptr);
    return c;
  }();
  return config;
}

bool eglAvailable() {
  if (display() == EGL_NO_DISPLAY) return false;
  static const bool ok = [] {
    EGLDisplay d = display();
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext c = eglCreateContext(d, eglConfig(), EGL_NO_CONTEXT, attribs);
    if (c == EGL_NO_CONTEXT) return false;
    eglDestroyContext(d, c);
    return true;
  }();
  return ok;
}

void disableEgl(bool disabled) { g_eglDisabled = disabled; }

std::string glRenderer() {
  static const std::string name = [] {
    if (!eglAvailable()) return std::string();
    EGLDisplay d = display();
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext c = eglCreateContext(d, eglConfig(), EGL_NO_CONTEXT, attribs);
    if (c == EGL_NO_CONTEXT) return std::string();
    EGLContext previous = eglGetCurrentContext();
    std::string r;
    if (eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) {
      const auto* s = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
      r = s ? s : "";
    }
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, previous);
    eglDestroyContext(d, c);
    return r;
  }();
  return g_eglDisabled ? std::string() : name;
}

GLuint compileShader(GLenum kind, const std::string& source, std::string* log) {
  GLuint s = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    if (log) {
      char buf[1024] = {};
      glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
      *log = buf;
    }
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint linkProgram(GLuint vs, GLuint fs) {
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

}  // namespace qev::d3d
