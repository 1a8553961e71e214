#include "wgl/wgl.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

struct HGLRC__ {
  EGLContext egl = EGL_NO_CONTEXT;
  struct WindowFb {
    GLuint fbo = 0;
    GLuint rb[2] = {0, 0};
    int width = 0, height = 0;
  };
  std::map<HWND, WindowFb> windows;  // touched only with this context current
};

namespace {

std::mutex g_mutex;
wgl::Options g_options;
std::vector<int> g_lastAttribs;
std::set<HDC> g_formatSet;
std::atomic<int> g_created{0};
std::atomic<int> g_makeCurrent{0};
thread_local HGLRC t_context = nullptr;
thread_local HDC t_dc = nullptr;

EGLDisplay display() {
  static EGLDisplay d = [] {
    auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay dpy = get ? get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    if (dpy != EGL_NO_DISPLAY && !eglInitialize(dpy, &major, &minor)) dpy = EGL_NO_DISPLAY;
    return dpy;
  }();
  return d;
}

EGLConfig config(EGLDisplay d) {
  const EGLint want[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig c = nullptr;
  EGLint n = 0;
  if (!eglChooseConfig(d, want, &c, 1, &n) || n < 1) return nullptr;
  return c;
}

HGLRC makeContext(HDC hdc, const EGLint* attribs) {
  if (!hdc || !WindowFromDC(hdc)) {
    SetLastError(6);  // ERROR_INVALID_HANDLE
    return nullptr;
  }
  EGLDisplay d = display();
  if (d == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) {
    SetLastError(2000);  // ERROR_INVALID_PIXEL_FORMAT
    return nullptr;
  }
  EGLContext c = eglCreateContext(d, config(d), EGL_NO_CONTEXT, attribs);
  if (c == EGL_NO_CONTEXT) {
    SetLastError(2000);
    return nullptr;
  }
  auto* rc = new HGLRC__();
  rc->egl = c;
  ++g_created;
  return rc;
}

// Binds the window's framebuffer in the current context, sized to the client area.
void bindWindowFb(HGLRC rc, HWND hwnd) {
  RECT r{};
  if (!hwnd || !GetClientRect(hwnd, &r)) return;
  const int w = r.right - r.left > 0 ? r.right - r.left : 1;
  const int h = r.bottom - r.top > 0 ? r.bottom - r.top : 1;
  auto& fb = rc->windows[hwnd];
  if (!fb.fbo) {
    glGenFramebuffers(1, &fb.fbo);
    glGenRenderbuffers(2, fb.rb);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fb.fbo);
  if (fb.width != w || fb.height != h) {
    glBindRenderbuffer(GL_RENDERBUFFER, fb.rb[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, fb.rb[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, fb.rb[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, fb.rb[1]);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    fb.width = w;
    fb.height = h;
    glViewport(0, 0, w, h);
  }
}

}  // namespace

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd) {
  return hdc && ppfd && WindowFromDC(hdc) ? 1 : 0;
}

BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR*) {
  if (!hdc || format != 1 || !WindowFromDC(hdc)) return FALSE;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_formatSet.insert(hdc);
  return TRUE;
}

HGLRC wglCreateContext(HDC hdc) {
  const EGLint none[] = {EGL_NONE};
  return makeContext(hdc, none);
}

HGLRC wglCreateContextAttribsARB(HDC hdc, HGLRC, const int* attribList) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_options.failAttribContext) {
      SetLastError(2000);
      return nullptr;
    }
  }
  EGLint major = 1, minor = 0;
  for (const int* a = attribList; a && a[0]; a += 2) {
    if (a[0] == WGL_CONTEXT_MAJOR_VERSION_ARB) major = a[1];
    if (a[0] == WGL_CONTEXT_MINOR_VERSION_ARB) minor = a[1];
  }
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_CONTEXT_MINOR_VERSION, minor, EGL_NONE};
  return makeContext(hdc, attribs);
}

BOOL wglMakeCurrent(HDC hdc, HGLRC hglrc) {
  ++g_makeCurrent;
  EGLDisplay d = display();
  if (!hglrc) {
    if (d != EGL_NO_DISPLAY) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    t_context = nullptr;
    t_dc = nullptr;
    return TRUE;
  }
  if (!hdc || !WindowFromDC(hdc) || !eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, hglrc->egl)) {
    SetLastError(2000);
    return FALSE;
  }
  t_context = hglrc;
  t_dc = hdc;
  bindWindowFb(hglrc, WindowFromDC(hdc));
  return TRUE;
}

BOOL wglDeleteContext(HGLRC hglrc) {
  if (!hglrc) return FALSE;
  if (t_context == hglrc) {
    eglMakeCurrent(display(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    t_context = nullptr;
    t_dc = nullptr;
  }
  eglDestroyContext(display(), hglrc->egl);  // takes its framebuffers with it
  delete hglrc;
  return TRUE;
}

HGLRC wglGetCurrentContext() { return t_context; }
HDC wglGetCurrentDC() { return t_dc; }

BOOL SwapBuffers(HDC hdc) { return hdc && WindowFromDC(hdc) ? TRUE : FALSE; }

const char* wglGetExtensionsStringARB(HDC) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_options.noCreateContextArb ? "WGL_ARB_extensions_string WGL_ARB_pixel_format"
                                      : "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_create_context";
}

BOOL wglChoosePixelFormatARB(HDC hdc, const int* piAttribIList, const float*, UINT nMaxFormats, int* piFormats,
                             UINT* nNumFormats) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lastAttribs.clear();
    for (const int* a = piAttribIList; a && a[0]; a += 2) {
      g_lastAttribs.push_back(a[0]);
      g_lastAttribs.push_back(a[1]);
    }
  }
  if (nNumFormats) *nNumFormats = 0;
  if (!hdc || !WindowFromDC(hdc) || nMaxFormats < 1 || !piFormats) return FALSE;
  piFormats[0] = 1;
  if (nNumFormats) *nNumFormats = 1;
  return TRUE;
}

namespace wgl {

void setOptions(const Options& options) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_options = options;
}

Options options() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_options;
}

std::vector<int> lastPixelFormatAttribs() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lastAttribs;
}

int contextsCreated() { return g_created; }
int makeCurrentCalls() { return g_makeCurrent; }

bool readWindow(HWND hwnd, std::vector<std::uint8_t>& rgba, int& width, int& height) {
  if (!t_context) return false;
  auto it = t_context->windows.find(hwnd);
  if (it == t_context->windows.end()) return false;
  width = it->second.width;
  height = it->second.height;
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(width) * height * 4);
  GLint oldRead = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &oldRead);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, it->second.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(oldRead));
  rgba.resize(raw.size());
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    std::memcpy(rgba.data() + static_cast<std::size_t>(height - 1 - y) * row, raw.data() + y * row, row);
  }
  return true;
}

}  // namespace wgl
