// GL start-up through the WGL stand-in: GLEW once, the ARB road, the legacy fall-back, the
// pixel-format attributes and makeCurrent.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include "LogCapture.h"
#include "quira/QuiraGLContextWin.h"

namespace quira {
namespace {

LRESULT CALLBACK testProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

class GlContextTest : public ::testing::Test {
protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = testProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"qz_gl_context_test";
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, L"qz_gl_context_test", L"", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(hwnd);
    dc = GetDC(hwnd);
    wgl::setOptions({});
  }
  void TearDown() override {
    wgl::setOptions({});
    ctx.clear();
    if (hwnd) {
      ReleaseDC(hwnd, dc);
      DestroyWindow(hwnd);
    }
    UnregisterClassW(L"qz_gl_context_test", GetModuleHandleW(nullptr));
  }
  // False when Mesa's surfaceless platform cannot give a context here.
  bool initGl(int samples, int expected = 1) {
    const int r = ctx.init(dc, samples);
    if (r == -2) return false;
    EXPECT_EQ(r, expected);
    return true;
  }
  HWND hwnd = nullptr;
  HDC dc = nullptr;
  QuiraGLContextWin ctx;
};

TEST_F(GlContextTest, ArbContextWithSamplesAndGlewOnce) {
  test::LogCapture log(3);
  for (int samples : {0, 4}) {
    ASSERT_TRUE(initGl(samples)) << "no surfaceless GL context (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
    const auto attribs = wgl::lastPixelFormatAttribs();
    ASSERT_EQ(attribs.size(), 24u);
    EXPECT_EQ(attribs[20], WGL_SAMPLE_BUFFERS_ARB);
    EXPECT_EQ(attribs[21], samples > 0 ? 1 : 0);
    EXPECT_EQ(attribs[23], samples);
    EXPECT_EQ(wglGetCurrentContext(), ctx.context());
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    EXPECT_GE(major, 3);
    ctx.clear();
  }
  // GLEW starts once for both; Mesa answers 3.3 or above.
  EXPECT_LE(log.count("QuiraGlew::initGlew gl version"), 1);
  EXPECT_EQ(log.count("QuiraGLContextWin::init OpenGL version 4.") + log.count("QuiraGLContextWin::init OpenGL version 3.3"), 2);
  // Started: a further start makes no window and no context.
  const int made = wgl::contextsCreated();
  PIXELFORMATDESCRIPTOR pfd{};
  EXPECT_TRUE(QuiraGlew::instance().initGlew(pfd));
  EXPECT_EQ(wgl::contextsCreated(), made);
}

TEST_F(GlContextTest, WithoutTheArbExtensionNoContext) {
  PIXELFORMATDESCRIPTOR pfd{};
  ASSERT_TRUE(QuiraGlew::instance().initGlew(pfd)) << "no surfaceless GL context (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  wgl::setOptions({true, false});
  test::LogCapture log(3);
  const int made = wgl::contextsCreated();  // GLEW's throw-away context is behind us
  const int r = ctx.init(dc, 0);
  ASSERT_NE(r, -2) << "no surfaceless GL context (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  EXPECT_EQ(r, 0);
  EXPECT_EQ(log.count("QuiraGLContextWin::init not support WGL_ARB, cannot use gl shader"), 1);
  EXPECT_EQ(wgl::contextsCreated(), made);
  EXPECT_EQ(ctx.makeCurrent(dc), 0);
}

TEST_F(GlContextTest, FailingAttributeContextFallsBackToLegacy) {
  wgl::setOptions({false, true});
  test::LogCapture log(3);
  ASSERT_TRUE(initGl(0)) << "no surfaceless GL context (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  EXPECT_EQ(log.count("QuiraGLContext::init wglCreateContextAttribsARB failed 2000"), 1);
  EXPECT_EQ(log.count("QuiraGLContext::init wglCreateContext "), 1);
  EXPECT_TRUE(ctx.valid());
}

TEST_F(GlContextTest, MakeCurrentOnlyWhenNeeded) {
  ASSERT_TRUE(initGl(0)) << "no surfaceless GL context (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  const int calls = wgl::makeCurrentCalls();
  EXPECT_EQ(ctx.makeCurrent(dc), 1);
  EXPECT_EQ(wgl::makeCurrentCalls(), calls);
  wglMakeCurrent(nullptr, nullptr);
  EXPECT_EQ(ctx.makeCurrent(dc), 1);
  EXPECT_EQ(wgl::makeCurrentCalls(), calls + 2);
  EXPECT_EQ(ctx.clear(), 1);
  EXPECT_EQ(ctx.makeCurrent(dc), 0);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

}  // namespace
}  // namespace quira
