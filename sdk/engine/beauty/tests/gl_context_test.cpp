#include "qevbeauty/gl_context.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "gl_test_env.h"
#include "qevsdk/gl_api.h"

namespace {

using Attributes = std::vector<EGLint>;

// Spies placed in the EGL table: they count, record and, when told to, fail; otherwise they call
// the real entry point.
struct Script {
  qev::gl::EglTable real;
  std::map<std::string, int> calls;
  std::set<int> refusedVersions;  // eglCreateContext fails for these client versions
  EGLint surfaceError = 0;        // eglCreatePbufferSurface fails with this error
  bool noMatchingConfig = false;  // eglChooseConfig succeeds with a count of 0
  EGLint pendingError = 0;
  std::vector<Attributes> configAttributes, contextAttributes;
};
Script* g = nullptr;

Attributes copyList(const EGLint* a) {
  Attributes out;
  for (; a && *a != EGL_NONE; a += 2) {
    out.push_back(a[0]);
    out.push_back(a[1]);
  }
  out.push_back(EGL_NONE);
  return out;
}

EGLDisplay EGLAPIENTRY spyGetDisplay(EGLNativeDisplayType d) {
  ++g->calls["eglGetDisplay"];
  return g->real.eglGetDisplay(d);
}
EGLBoolean EGLAPIENTRY spyInitialize(EGLDisplay d, EGLint* ma, EGLint* mi) {
  ++g->calls["eglInitialize"];
  return g->real.eglInitialize(d, ma, mi);
}
EGLBoolean EGLAPIENTRY spyTerminate(EGLDisplay d) {
  ++g->calls["eglTerminate"];
  return g->real.eglTerminate(d);
}
EGLBoolean EGLAPIENTRY spyChooseConfig(EGLDisplay d, const EGLint* a, EGLConfig* c, EGLint n,
                                       EGLint* count) {
  ++g->calls["eglChooseConfig"];
  g->configAttributes.push_back(copyList(a));
  EGLBoolean r = g->real.eglChooseConfig(d, a, c, n, count);
  if (g->noMatchingConfig) *count = 0;
  return r;
}
EGLSurface EGLAPIENTRY spyCreatePbuffer(EGLDisplay d, EGLConfig c, const EGLint* a) {
  ++g->calls["eglCreatePbufferSurface"];
  if (g->surfaceError) {
    g->pendingError = g->surfaceError;
    return EGL_NO_SURFACE;
  }
  return g->real.eglCreatePbufferSurface(d, c, a);
}
EGLBoolean EGLAPIENTRY spyDestroySurface(EGLDisplay d, EGLSurface s) {
  ++g->calls["eglDestroySurface"];
  return g->real.eglDestroySurface(d, s);
}
EGLContext EGLAPIENTRY spyCreateContext(EGLDisplay d, EGLConfig c, EGLContext share,
                                        const EGLint* a) {
  ++g->calls["eglCreateContext"];
  g->contextAttributes.push_back(copyList(a));
  if (a && g->refusedVersions.count(a[1])) {
    g->pendingError = EGL_BAD_CONFIG;
    return EGL_NO_CONTEXT;
  }
  return g->real.eglCreateContext(d, c, share, a);
}
EGLBoolean EGLAPIENTRY spyMakeCurrent(EGLDisplay d, EGLSurface r, EGLSurface w, EGLContext c) {
  ++g->calls["eglMakeCurrent"];
  return g->real.eglMakeCurrent(d, r, w, c);
}
EGLint EGLAPIENTRY spyGetError() {
  ++g->calls["eglGetError"];
  if (g->pendingError) {
    EGLint e = g->pendingError;
    g->pendingError = 0;
    return e;
  }
  return g->real.eglGetError();
}

class GLContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(beauty_test::loadGraphics() && qev::gl::EglComplete()) << "no EGL library " MESA_PACKAGES;
    script_.real = qev::gl::egl;
    g = &script_;
    auto& e = qev::gl::egl;
    e.eglGetDisplay = spyGetDisplay;
    e.eglInitialize = spyInitialize;
    e.eglTerminate = spyTerminate;
    e.eglChooseConfig = spyChooseConfig;
    e.eglCreatePbufferSurface = spyCreatePbuffer;
    e.eglDestroySurface = spyDestroySurface;
    e.eglCreateContext = spyCreateContext;
    e.eglMakeCurrent = spyMakeCurrent;
    e.eglGetError = spyGetError;
  }
  void TearDown() override {
    if (g) qev::gl::egl = script_.real;
    g = nullptr;
  }
  // Runs `f` and returns what it printed.
  template <typename F>
  std::string printed(F f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
  }
  int eglCalls() const {
    int n = 0;
    for (auto& [name, count] : script_.calls) n += count;
    return n;
  }
  Script script_;
};

// The texts appear in this order, each on its own line.
void expectLines(const std::string& out, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (auto& l : lines) {
    size_t found = out.find(l + "\n", at);
    ASSERT_NE(found, std::string::npos) << "missing \"" << l << "\" in:\n" << out;
    at = found + l.size();
  }
}

TEST_F(GLContextTest, MakesAnES3ContextOnTheDefaultDisplay) {
  GLContext ctx;
  bool ok = false;
  std::string out = printed([&] { ok = ctx.initGLContext(); });
  ASSERT_TRUE(ok) << out;
  expectLines(out, {"EGL init with version 1.5", "all configs is OK", "Create ES3 Context Success",
                    "initialize success!"});
  EXPECT_EQ(out.find("eglGetPlatformDisplay"), std::string::npos);
  EXPECT_EQ(ctx.state().clientVersion, 3);
  ASSERT_EQ(script_.contextAttributes.size(), 1u);
  // No program-cache extension on Mesa: exactly the version and the end.
  EXPECT_EQ(script_.contextAttributes[0], (Attributes{EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE}));
  EXPECT_EQ(script_.configAttributes[0],
            (Attributes{EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                        EGL_DEPTH_SIZE, 8, EGL_STENCIL_SIZE, 8, EGL_NONE}));
  // Left not current; the caller makes it current.
  EXPECT_EQ(script_.real.eglGetCurrentContext(), EGL_NO_CONTEXT);
  ASSERT_TRUE(ctx.makeCurrent());
  EXPECT_EQ(script_.real.eglGetCurrentContext(), ctx.state().context);
  ASSERT_TRUE(ctx.releaseCurrent());
  EXPECT_EQ(script_.real.eglGetCurrentContext(), EGL_NO_CONTEXT);

  int before = eglCalls();
  out = printed([&] { ok = ctx.initGLContext(); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "u already have glContext, u need releaseGLContext before initGLContext\n");
  EXPECT_EQ(eglCalls(), before);

  EXPECT_TRUE(ctx.releaseGLContext());
  EXPECT_FALSE(ctx.state().initialised);
  EXPECT_EQ(ctx.state().display, EGL_NO_DISPLAY);
}

TEST_F(GLContextTest, CallsBeforeInitPrintTheirTextAndTouchNoEGL) {
  GLContext ctx;
  bool a = true, b = true, c = true;
  std::string out = printed([&] {
    a = ctx.makeCurrent();
    b = ctx.releaseCurrent();
    c = ctx.releaseGLContext();
  });
  EXPECT_FALSE(a);
  EXPECT_FALSE(b);
  EXPECT_FALSE(c);
  EXPECT_EQ(out, "MakeCurrent failed\nMakeCurrent failed\nu need initGLContext before releaseGLContext\n");
  EXPECT_EQ(eglCalls(), 0);
}

struct FailureCase {
  const char* name;
  std::set<int> refusedVersions;
  EGLint surfaceError;
  bool noMatchingConfig;
  bool ok;
  int clientVersion;
  std::vector<std::string> lines;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class GLContextFailureTest : public GLContextTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GLContextFailureTest, ScriptedThroughTheTable) {
  const FailureCase& c = GetParam();
  script_.refusedVersions = c.refusedVersions;
  script_.surfaceError = c.surfaceError;
  script_.noMatchingConfig = c.noMatchingConfig;
  GLContext ctx;
  bool ok = !c.ok;
  std::string out = printed([&] { ok = ctx.initGLContext(); });
  EXPECT_EQ(ok, c.ok) << out;
  expectLines(out, c.lines);
  EXPECT_EQ(ctx.state().clientVersion, c.clientVersion);
  EXPECT_EQ(ctx.state().initialised, c.ok);
  if (!c.ok) {
    // A failed attempt leaves nothing behind: no surface, no context, the display terminated.
    EXPECT_EQ(ctx.state().surface, EGL_NO_SURFACE);
    EXPECT_EQ(ctx.state().context, EGL_NO_CONTEXT);
    EXPECT_EQ(ctx.state().display, EGL_NO_DISPLAY);
    EXPECT_EQ(script_.calls["eglTerminate"], 1);
    // Without a config there is nothing to make a surface for.
    if (c.noMatchingConfig) {
      EXPECT_EQ(script_.calls["eglCreatePbufferSurface"], 0);
    }
  }
  if (c.refusedVersions.count(3)) {
    // The refused version-3 surface is destroyed before version 2 is tried with its own bits.
    ASSERT_EQ(script_.configAttributes.size(), 2u);
    EXPECT_EQ(script_.configAttributes[1][1], EGL_OPENGL_ES2_BIT);
    ASSERT_EQ(script_.contextAttributes.size(), 2u);
    EXPECT_EQ(script_.contextAttributes[1], (Attributes{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE}));
    EXPECT_GE(script_.calls["eglDestroySurface"], 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, GLContextFailureTest,
    ::testing::Values(
        FailureCase{"ES3Refused", {3}, 0, false, true, 2,
                    {"EGL_BAD_CONFIG", "Create ES2 Context Success", "initialize success!"}},
        FailureCase{"BothRefused", {3, 2}, 0, false, false, 2,
                    {"EGL_BAD_CONFIG", "EGL_BAD_CONFIG", "Create ESX Context Failed"}},
        FailureCase{"BadAlloc", {}, EGL_BAD_ALLOC, false, false, 2,
                    {"Not enough resources available", "create surface failed",
                     "Create ESX Context Failed"}},
        FailureCase{"BadConfig", {}, EGL_BAD_CONFIG, false, false, 2,
                    {"provided EGLConfig is invalid", "create surface failed"}},
        FailureCase{"BadMatch", {}, EGL_BAD_MATCH, false, false, 2,
                    {"Check window and EGLConfig attributes", "create surface failed"}},
        FailureCase{"BadParameter", {}, EGL_BAD_PARAMETER, false, false, 2,
                    {"provided EGL_WIDTH and EGL_HEIGHT is invalid", "create surface failed"}},
        FailureCase{"OtherSurfaceError", {}, EGL_BAD_DISPLAY, false, false, 2,
                    {"all configs is OK", "create surface failed"}},
        FailureCase{"NoMatchingConfig", {}, 0, true, false, 2,
                    {"some config is wrong", "some config is wrong", "Create ESX Context Failed"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Run only as a child process without EGL_PLATFORM (Mesa reads it once per process).
TEST(GLContextRoad, DISABLED_ChildInitialisesAndReleases) {
  ASSERT_TRUE(beauty_test::loadGraphics());
  GLContext ctx;
  ASSERT_TRUE(ctx.initGLContext());
  ASSERT_TRUE(ctx.makeCurrent());
  ASSERT_TRUE(ctx.releaseCurrent());
  ASSERT_TRUE(ctx.releaseGLContext());
}

TEST(GLContextRoad, WithoutAPlatformTheSurfacelessPlatformDisplayIsTheFallback) {
  ASSERT_TRUE(beauty_test::loadGraphics()) << "no EGL library " MESA_PACKAGES;
  std::string out;
  int status = beauty_test::runSelf("GLContextRoad.DISABLED_ChildInitialisesAndReleases",
                                    {"QEV_TEST_DEFAULT_EGL=1"}, &out);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  expectLines(out, {"Unable to initialize EGL through eglGetDisplay", "eglGetPlatformDisplay begin",
                    "eglGetPlatformDisplay end", "eglGetPlatformDisplay eglInitialize begin",
                    "eglGetPlatformDisplay eglInitialize end", "EGL init with version 1.5",
                    "Create ES3 Context Success", "initialize success!"});
}

}  // namespace
