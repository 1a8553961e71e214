#include "quira/QuiraGLContextWin.h"

#include <GL/glew.h>

#include <cstring>

#include "quira/QuiraLogWriter.h"

namespace quira {

namespace {
LRESULT CALLBACK glewInitProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }
const wchar_t kGlewClass[] = L"GLEWInit";
}  // namespace

QuiraGlew& QuiraGlew::instance() {
  static QuiraGlew glew;
  return glew;
}

bool QuiraGlew::initGlew(const PIXELFORMATDESCRIPTOR& pfd) {
  std::lock_guard<std::mutex> lock(lock_);
  if (initialised_) return true;
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = glewInitProc;
  wc.hInstance = inst;
  wc.lpszClassName = kGlewClass;
  if (!RegisterClassW(&wc)) return false;
  HWND hwnd = CreateWindowExW(0, kGlewClass, L"", WS_POPUP | WS_DISABLED, CW_USEDEFAULT, CW_USEDEFAULT, 10, 10, nullptr,
                              nullptr, inst, nullptr);
  if (!hwnd) {
    QUIRA_LOG(1, "QuiraGlew::initGlew CreateWindow failed" << ", this = " << this);
    UnregisterClassW(kGlewClass, inst);
    return false;
  }
  HDC dc = GetDC(hwnd);
  bool ok = false;
  const int format = ChoosePixelFormat(dc, &pfd);
  if (!format || !SetPixelFormat(dc, format, &pfd)) {
    QUIRA_LOG(1, "QuiraGlew::initGlew SetPixelFormat failed" << ", this = " << this);
  } else if (HGLRC rc = wglCreateContext(dc); !rc) {
    QUIRA_LOG(1, "QuiraGlew::initGlew wglCreateContext failed" << ", this = " << this);
  } else if (!wglMakeCurrent(dc, rc)) {
    QUIRA_LOG(1, "QuiraGlew::initGlew wglMakeCurrent failed" << ", this = " << this);
    wglDeleteContext(rc);
  } else {
    QUIRA_LOG(3, "QuiraGlew::initGlew gl version " << reinterpret_cast<const char*>(glGetString(GL_VERSION))
                                                   << ", this = " << this);
    glewExperimental = GL_TRUE;
    const GLenum r = glewInit();
    // Under EGL GLEW's GLX half finds no display once the core entry points are loaded: that one
    // code means the GL entry points are there.
    ok = r == GLEW_OK || r == GLEW_ERROR_NO_GLX_DISPLAY;
    if (!ok) QUIRA_LOG(1, "QuiraGlew::initGlew glewInit failed" << ", this = " << this);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(rc);
  }
  ReleaseDC(hwnd, dc);
  DestroyWindow(hwnd);
  UnregisterClassW(kGlewClass, inst);
  initialised_ = ok;
  return ok;
}

int QuiraGLContextWin::init(HDC dc, int samples) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = 40;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  pfd.cDepthBits = 32;
  pfd.cStencilBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  if (!QuiraGlew::instance().initGlew(pfd)) return -2;
  const char* ext = wglGetExtensionsStringARB(dc);
  bool arb = false;
  for (const char* p = ext ? std::strstr(ext, "WGL_ARB_create_context") : nullptr; p;
       p = std::strstr(p + 1, "WGL_ARB_create_context")) {
    const char end = p[std::strlen("WGL_ARB_create_context")];
    if ((p == ext || p[-1] == ' ') && (end == 0 || end == ' ')) arb = true;
  }
  if (!arb) {
    QUIRA_LOG(1, "QuiraGLContextWin::init not support WGL_ARB, cannot use gl shader");
    return 0;
  }
  QUIRA_LOG(3, "QuiraGLContextWin::init support WGL_ARB" << ", this = " << this);
  const int attribs[] = {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_SUPPORT_OPENGL_ARB, 1, WGL_DOUBLE_BUFFER_ARB, 1,
                         WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB, WGL_TRANSPARENT_ARB, 1, WGL_ACCELERATION_ARB,
                         WGL_FULL_ACCELERATION_ARB, WGL_COLOR_BITS_ARB, 32, WGL_ALPHA_BITS_ARB, 8, WGL_DEPTH_BITS_ARB, 24,
                         WGL_STENCIL_BITS_ARB, 8, WGL_SAMPLE_BUFFERS_ARB, samples > 0 ? 1 : 0, WGL_SAMPLES_ARB, samples,
                         0};
  int format = 0;
  UINT count = 0;
  if (!wglChoosePixelFormatARB(dc, attribs, nullptr, 1, &format, &count) || count == 0) {
    QUIRA_LOG(1, "QuiraGLContextWin::init ChoosePixelFormat failed");
    return 0;
  }
  PIXELFORMATDESCRIPTOR chosen = pfd;
  SetPixelFormat(dc, format, &chosen);
  const int ctxAttribs[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3, WGL_CONTEXT_FLAGS_ARB, 0, 0};
  if (HGLRC rc = wglCreateContextAttribsARB(dc, nullptr, ctxAttribs)) {
    wglMakeCurrent(dc, rc);
    context_ = rc;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    QUIRA_LOG(3, "QuiraGLContextWin::init OpenGL version " << major << "." << minor);
  } else {
    QUIRA_LOG(1, "QuiraGLContext::init wglCreateContextAttribsARB failed " << GetLastError());
    HGLRC legacy = wglCreateContext(dc);
    if (!legacy) {
      QUIRA_LOG(1, "QuiraGLContext::init wglCreateContext failed " << GetLastError());
      return 0;
    }
    wglMakeCurrent(dc, legacy);
    context_ = legacy;
    QUIRA_LOG(3, "QuiraGLContext::init wglCreateContext " << reinterpret_cast<const char*>(glGetString(GL_VERSION)));
  }
  valid_ = true;
  return 1;
}

int QuiraGLContextWin::makeCurrent(HDC dc) {
  if (!valid_ || !context_) return 0;
  if (wglGetCurrentContext() == context_) return 1;
  return wglMakeCurrent(dc, context_);
}

int QuiraGLContextWin::clear() {
  QUIRA_LOG(3, "QuiraGLContextWin::clear");
  wglMakeCurrent(nullptr, nullptr);
  if (context_) wglDeleteContext(context_);
  context_ = nullptr;
  valid_ = false;
  return 1;
}

}  // namespace quira
