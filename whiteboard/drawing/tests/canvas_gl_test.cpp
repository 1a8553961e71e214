// The canvas's frame and snapshots on a real surfaceless context, with rectangle doubles.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <memory>

#include "GlTestContext.h"
#include "ShapeDoubles.h"
#include "qev/testsupport/temp_folder.h"
#include "quira/QuiraWbCanvas.h"
#include "quira/QzGLShader.h"

namespace quira {
namespace {

const float kRed[4] = {1, 0, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};
const float kGreen[4] = {0, 1, 0, 1};

struct RecordingCb : IQuiraWbCanvas::CanvasCb {
  void onBgSnapshotDone(int result, const std::string& path) override {
    snapshots.emplace_back(result, path);
  }
  void onCanvasViewChanged(float a, float b, float c, float d, float e, float f) override {
    ++views;
    last = {a, b, c, d, e, f};
  }
  std::vector<std::pair<int, std::string>> snapshots;
  int views = 0;
  std::array<float, 6> last{};
};

class CanvasGlTest : public ::testing::Test {
protected:
  void SetUp() override {
    QZ_REQUIRE_GL(gl);
    QzGLShaderManager::getInstance()->setVersion(3, 0);
    shader.reset(QzGLShaderManager::getInstance()->createShader());
    ASSERT_TRUE(shader);
    glEnable(GL_BLEND);
    canvas.initialize(0, &info, &cb);
    canvas.setWhiteboardViewSize({64, 64});
  }
  void TearDown() override {
    if (gl.ok()) canvas.releaseGLResources();
  }
  std::array<int, 4> pixel(const std::vector<std::uint8_t>& px, int x, int y, int w = 64) {
    const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
    return {px[at], px[at + 1], px[at + 2], px[at + 3]};
  }
  // In the case's own folder, removed with it.
  std::string tempPng(const char* name) { return (tmp / name).string(); }

  qev::testsupport::TempFolder tmp;
  test::GlTestContext gl{64, 64};
  std::unique_ptr<QzGLShader> shader;
  test::DoubleFactory factory;
  QuiraWbCanvasInitInfo info;
  RecordingCb cb;
  CQuiraWbCanvasImpl canvas{"page-1", "doc-1", &factory, nullptr};
};

TEST_F(CanvasGlTest, EraserCutsEarlierShapesOnly) {
  for (bool hidden : {false, true}) {
    canvas.clearAllShapeObj(1);
    canvas.drawShapeObj({1, 1}, 1, test::rectRecord(4, 0, 0, 40, 20, kRed, 2, "2026-01-01T00:00:01.000Z"));
    QzShapeInfo e = test::rectRecord(9, 10, 0, 30, 64, kGreen, 2, "2026-01-01T00:00:02.000Z");
    e.visible = !hidden;
    canvas.drawShapeObj({1, 2}, 1, e);
    canvas.drawShapeObj({1, 3}, 1, test::rectRecord(4, 0, 30, 40, 50, kBlue, 2, "2026-01-01T00:00:03.000Z"));
    canvas.draw(shader.get(), true);
    const auto px = gl.readTopDown();
    EXPECT_EQ(pixel(px, 5, 10), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(px, 20, 10), hidden ? (std::array<int, 4>{255, 0, 0, 255}) : (std::array<int, 4>{255, 255, 255, 0}))
        << "hidden " << hidden;
    EXPECT_EQ(pixel(px, 20, 40), (std::array<int, 4>{0, 0, 255, 255}));
    for (std::size_t i = 0; i < px.size(); i += 4) ASSERT_FALSE(px[i + 1] > 200 && px[i] < 50) << "eraser showed";
    std::int32_t local = 0, drawn = 0;
    std::uint32_t total = 0;
    canvas.getStatistics(local, total, drawn);
    EXPECT_EQ(drawn, 2);
  }
}

TEST_F(CanvasGlTest, ScrollReportOnlyOnChange) {
  canvas.draw(shader.get(), true);
  canvas.draw(shader.get(), true);
  EXPECT_EQ(cb.views, 1);
  EXPECT_EQ(cb.last, (std::array<float, 6>{0, 0, 64, 64, 64, 64}));
  canvas.setWhiteboardSeenArea({10, 0}, 2);
  canvas.draw(shader.get(), true);
  EXPECT_EQ(cb.views, 2);
  EXPECT_EQ(cb.last[0], 20.f);
  EXPECT_EQ(cb.last[4], 84.f);  // the page left of the view counts in the extent
}

TEST_F(CanvasGlTest, WholeSnapshotOfAnEmptyPageAndOfAShape) {
  const std::string empty = tempPng("empty.png");
  canvas.drawOsr(shader.get(), 1, empty);
  ASSERT_EQ(cb.snapshots.size(), 1u);
  EXPECT_EQ(cb.snapshots[0], (std::pair<int, std::string>{0, empty}));
  int w = 0, h = 0, n = 0;
  stbi_uc* img = stbi_load(empty.c_str(), &w, &h, &n, 4);
  ASSERT_TRUE(img);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 20);
  stbi_image_free(img);
  EXPECT_TRUE(canvas.isDirty());
  GLint bound = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, static_cast<GLint>(gl.framebuffer()));
  canvas.draw(shader.get(), true);
  EXPECT_FALSE(canvas.isDirty());

  // A strip along the page top: origin (-10, -10), so it lands in rows 10-11, upright.
  canvas.drawShapeObj({1, 1}, 1, test::rectRecord(4, 0, 0, 10, 2, kRed));
  const std::string strip = tempPng("strip.png");
  canvas.drawOsr(shader.get(), 1, strip);
  img = stbi_load(strip.c_str(), &w, &h, &n, 4);
  ASSERT_TRUE(img);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 22);
  EXPECT_EQ(img[(10 * w + 15) * 4], 255);
  EXPECT_EQ(img[(10 * w + 15) * 4 + 1], 0);
  EXPECT_EQ(img[(18 * w + 15) * 4 + 3], 0);
  stbi_image_free(img);
}

TEST_F(CanvasGlTest, HugeContentGivesNoMemoryAndNoFile) {
  canvas.drawShapeObj({1, 1}, 1, test::rectRecord(4, 0, 0, 1e7f, 10, kRed));
  const std::string path = tempPng("huge.png");
  canvas.drawOsr(shader.get(), 1, path);
  ASSERT_EQ(cb.snapshots.size(), 1u);
  EXPECT_EQ(cb.snapshots[0].first, -3);
  FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_EQ(f, nullptr);
  if (f) std::fclose(f);
  // The view snapshot of the same page still works.
  canvas.drawOsr(shader.get(), 0, path);
  EXPECT_EQ(cb.snapshots.back().first, 0);
}

}  // namespace
}  // namespace quira
