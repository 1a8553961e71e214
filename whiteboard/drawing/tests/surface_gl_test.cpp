// The drawing surface on a real context: matrices, letterbox scissor, offscreen set-up and restore.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>

#include "GlTestContext.h"
#include "quira/QzGLDraw.h"
#include "quira/QzGLShader.h"
#include "quira/QzViewInfo.h"

namespace quira {
namespace {

// Applies a column-major matrix to (x, y, 0, 1).
std::array<float, 2> apply(const float* m, float x, float y) {
  return {m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13]};
}

TEST(SurfaceTest, ViewMatrixMatchesThePageMapping) {
  QzViewInfo v;
  v.viewSize = {200, 100};
  v.seenPos = {10, 20};
  v.scale = 2;
  v.boardSize = {300, 0};
  for (bool flip : {false, true}) {
    v.hFlip = flip;
    QzGLDraw d;
    d.setMirrored(flip);
    d.setupView(200, 100, 10, 20, 2, 300);
    const QzPoint page{40, 45};
    const QzPoint view = v.pageToView(page);
    const auto got = apply(d.viewTrans(), page.x, -page.y);  // drawers store y negated
    EXPECT_FLOAT_EQ(got[0], view.x);
    EXPECT_FLOAT_EQ(-got[1], view.y);
    const auto clip = apply(d.transform(), page.x, -page.y);
    EXPECT_FLOAT_EQ(clip[0], view.x / 100.f - 1.f);
    EXPECT_FLOAT_EQ(clip[1], 1.f - view.y / 50.f);
  }
}

class SurfaceGlTest : public ::testing::Test {
protected:
  void SetUp() override {
    QZ_REQUIRE_GL(gl);
    shader.reset(QzGLShaderManager::getInstance()->createShader());
    ASSERT_TRUE(shader);
  }
  test::GlTestContext gl{64, 64};
  std::unique_ptr<QzGLShader> shader;
};

TEST_F(SurfaceGlTest, LetterboxScissor) {
  struct Case {
    float w, h;
    GLint box[4];
  } cases[] = {{1920, 1080, {0, 0, 1920, 1080}}, {1000, 1000, {0, 219, 1000, 562}}, {1000, 100, {411, 0, 177, 100}}};
  for (const Case& c : cases) {
    QzGLDraw d;
    d.setLetterbox(true, 16, 9);
    d.setupView(c.w, c.h, 0, 0, 1, 0);
    d.beginFrame(shader.get());
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(box[i], c.box[i]) << c.w << "x" << c.h << " #" << i;
  }
}

TEST_F(SurfaceGlTest, OffscreenRestoresTheBoundFramebufferAndFollowsTheVersion) {
  for (int major : {3, 2}) {
    QzGLShaderManager::getInstance()->setVersion(major, 0);
    QzGLDraw d;
    d.setLetterbox(true, 16, 9);
    d.setupView(64, 64, 0, 0, 1, 0);
    d.beginFrame(shader.get());
    EXPECT_EQ(d.msaa(), major >= 3);
    d.setupOsr(20, 10, 0, 0, 1, 0);
    EXPECT_FALSE(d.letterbox());
    GLint samples = -1, bound = 0, vp[4] = {};
    glGetIntegerv(GL_SAMPLES, &samples);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(samples, major >= 3 ? 4 : 0);
    EXPECT_NE(bound, static_cast<GLint>(gl.framebuffer()));
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 20);
    d.endOsr();
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(gl.framebuffer()));
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 64);
    EXPECT_TRUE(d.letterbox());
  }
  QzGLShaderManager::getInstance()->setVersion(3, 0);
}

TEST_F(SurfaceGlTest, SnapshotBeyondTheCapReadsNothing) {
  QzGLDraw d;
  const std::string path = ::testing::TempDir() + "/qz_surface_cap.png";
  std::remove(path.c_str());
  EXPECT_EQ(d.snapshotInBg(path, 9000, 10), -3);
  EXPECT_EQ(d.snapshotInBg(path, 10, 0xFFFFFFFFu), -3);
  FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_EQ(f, nullptr);
  if (f) std::fclose(f);
  EXPECT_LE(QzGLDraw::maxSnapshotSide(), 8192u);
}

}  // namespace
}  // namespace quira
