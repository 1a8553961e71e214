// The whiteboard program on a real surfaceless Mesa context: both source sets and the fall-back
// road, and the anti-aliasing alpha of mode 1.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <memory>

#include "GlTestContext.h"
#include "LogCapture.h"
#include "quira/QzGLShader.h"

namespace quira {
namespace {

// Draws a full-target quad whose texture coordinate is (u, v) everywhere; returns the centre pixel.
std::array<std::uint8_t, 4> paintQuad(test::GlTestContext& gl, QzGLShader& shader, int type, float u, float v,
                                      float strokeMult) {
  const float pos[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
  const float tex[] = {u, v, u, v, u, v, u, v};
  const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GLuint vao = 0, vbo[2] = {};
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(2, vbo);
  const GLuint prog = shader.getProgram();
  glBindBuffer(GL_ARRAY_BUFFER, vbo[0]);
  glBufferData(GL_ARRAY_BUFFER, sizeof pos, pos, GL_STATIC_DRAW);
  glVertexAttribPointer(glGetAttribLocation(prog, "aPos"), 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  glEnableVertexAttribArray(glGetAttribLocation(prog, "aPos"));
  glBindBuffer(GL_ARRAY_BUFFER, vbo[1]);
  glBufferData(GL_ARRAY_BUFFER, sizeof tex, tex, GL_STATIC_DRAW);
  glVertexAttribPointer(glGetAttribLocation(prog, "aTexCoord"), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  glEnableVertexAttribArray(glGetAttribLocation(prog, "aTexCoord"));
  glDisable(GL_BLEND);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  shader.useProgram();
  const float color[4] = {1, 1, 1, 1};
  glUniform1i(glGetUniformLocation(prog, "type"), type);
  glUniformMatrix4fv(glGetUniformLocation(prog, "rotMat"), 1, GL_FALSE, id);
  glUniform4fv(glGetUniformLocation(prog, "innerColor"), 1, color);
  glUniform4fv(glGetUniformLocation(prog, "outerColor"), 1, color);
  glUniform1f(glGetUniformLocation(prog, "strokeMult"), strokeMult);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
  glDeleteBuffers(2, vbo);
  glDeleteVertexArrays(1, &vao);
  const auto px = gl.readTopDown();
  const std::size_t at = (static_cast<std::size_t>(gl.height() / 2) * gl.width() + gl.width() / 2) * 4;
  return {px[at], px[at + 1], px[at + 2], px[at + 3]};
}

TEST(ShaderGlTest, BothSourceSetsCompileAndModeOneFadesByU) {
  test::GlTestContext gl(64, 64);
  QZ_REQUIRE_GL(gl);
  auto* mgr = QzGLShaderManager::getInstance();
  mgr->setVersion(3, 0);
  test::LogCapture log(3);
  std::unique_ptr<QzGLShader> shader(mgr->createShader());
  ASSERT_TRUE(shader);
  EXPECT_EQ(log.count("rollback"), 0);
  EXPECT_FALSE(mgr->isVersionBelow3());

  QzGLShader legacy;
  const QzShaderSources s100 = QzGLShaderManager::sources100();
  EXPECT_NE(legacy.LoadShader(s100.vertex, s100.fragment), 0u);

  struct Case {
    float u, strokeMult;
    int alpha;
  } cases[] = {{0.5f, 1, 255}, {0.f, 1, 0}, {1.f, 1, 0}, {1.f / 6, 3, 255}, {1.f / 6, 1, 85}};
  for (QzGLShader* s : {shader.get(), &legacy}) {
    for (const Case& c : cases) {
      const auto px = paintQuad(gl, *s, 1, c.u, 1.f, c.strokeMult);
      EXPECT_NEAR(px[3], c.alpha, 2) << "u " << c.u << " mult " << c.strokeMult;
    }
    // Flat colour mode.
    EXPECT_EQ(paintQuad(gl, *s, 4, 0.f, 0.f, 1)[3], 255);
  }
}

TEST(ShaderGlTest, RejectedFirstSetRollsBackToVersion100) {
  test::GlTestContext gl(64, 64, false);
  QZ_REQUIRE_GL(gl);
  auto* mgr = QzGLShaderManager::getInstance();
  mgr->setVersion(3, 0);
  test::LogCapture log(3);
  // This Mesa accepts "300 es" under every version override, so the first set is made to fail here.
  const QzShaderSources first = QzGLShaderManager::sources300es();
  const std::string broken = std::string(first.fragment) + "this does not compile;\n";
  std::unique_ptr<QzGLShader> shader(
      mgr->createShaderFrom({first.vertex, broken.c_str()}, QzGLShaderManager::sources100()));
  ASSERT_TRUE(shader);
  EXPECT_EQ(log.count("QzGLShader::LoadShader compile fragment shader error"), 1);
  EXPECT_EQ(log.count("QzGLShaderManager::createShader rollback to 2.0 version"), 1);
  EXPECT_EQ(log.count("QzGLShaderManager::createShader 2.0 version success"), 1);
  EXPECT_TRUE(mgr->isVersionBelow3());
  EXPECT_EQ(paintQuad(gl, *shader, 1, 0.5f, 1.f, 1)[3], 255);

  // Both failing: null and the failure line.
  std::unique_ptr<QzGLShader> none(mgr->createShaderFrom({first.vertex, broken.c_str()}, {first.vertex, broken.c_str()}));
  EXPECT_FALSE(none);
  EXPECT_EQ(log.count("2.0 version failed"), 1);
  mgr->setVersion(3, 0);
}

}  // namespace
}  // namespace quira
