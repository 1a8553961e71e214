// The built shapes drawn by a real canvas: pens cut by an eraser, and what a style change rebuilds.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <memory>

#include "quira/QzShapeFactory.h"
#include "GlTestContext.h"
#include "GoldenScenes.h"
#include "quira/QuiraWbCanvas.h"
#include "quira/QzGLShader.h"
#include "quira/QzShapeLine.h"

namespace quira {
namespace {

QzShapeInfo stroke(std::int32_t type, std::vector<float> pts, QzColor color, std::uint32_t width, const char* time,
                   bool visible = true) {
  QzShapeInfo info;
  info.type = type;
  info.points = std::move(pts);
  info.lineColor = color;
  info.lineWidth = width;
  info.fillType = 1;
  info.order = 2;
  info.orderTime = time;
  info.visible = visible;
  info.mask = kMaskPoints | kMaskStyle | kMaskOrder | kMaskVisible;
  return info;
}

class ShapesGlTest : public ::testing::Test {
protected:
  void SetUp() override {
    QZ_REQUIRE_GL(gl);
    QzGLShaderManager::getInstance()->setVersion(3, 0);
    shader.reset(QzGLShaderManager::getInstance()->createShader());
    ASSERT_TRUE(shader);
    glEnable(GL_BLEND);
    QuiraWbCanvasInitInfo info;
    canvas.initialize(0, &info, nullptr);
    canvas.setWhiteboardViewSize({256, 256});
  }
  void TearDown() override {
    if (gl.ok()) canvas.releaseGLResources();
  }
  std::array<int, 4> at(const std::vector<std::uint8_t>& px, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 256 + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }
  test::GlTestContext gl{256, 256};
  std::unique_ptr<QzGLShader> shader;
  CQzShapeFactory factory;
  CQuiraWbCanvasImpl canvas{"p", "d", &factory, nullptr};
};

TEST_F(ShapesGlTest, PenEraserPen) {
  const QzColor red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1};
  for (bool hidden : {false, true}) {
    canvas.clearAllShapeObj(1);
    // A across the page at y 60, E down the middle, B across at y 180 (after E).
    canvas.drawShapeObj({1, 1}, 1, stroke(2, {10, 60, 128, 61, 246, 60}, red, 12, "2026-01-01T00:00:01.000Z"));
    canvas.drawShapeObj({1, 2}, 1,
                        stroke(9, {128, 10, 129, 128, 128, 246}, green, 40, "2026-01-01T00:00:02.000Z", !hidden));
    canvas.drawShapeObj({1, 3}, 1, stroke(2, {10, 180, 128, 181, 246, 180}, blue, 12, "2026-01-01T00:00:03.000Z"));
    canvas.draw(shader.get(), true);
    const auto px = gl.readTopDown();
    EXPECT_EQ(at(px, 40, 60), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(at(px, 128, 60)[0], hidden ? 255 : 255);  // cleared to white or red
    EXPECT_EQ(at(px, 128, 60)[1], hidden ? 0 : 255) << "hidden " << hidden;
    EXPECT_EQ(at(px, 128, 180), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(at(px, 128, 120)[3], 0);  // the eraser itself never shows
  }
}

TEST_F(ShapesGlTest, StarPolygonLeavesItsCentreUnfilledAndArrowHasAHead) {
  // A pentagram around (128, 128): the pentagon in the middle is covered twice.
  std::vector<float> star;
  for (int i = 0; i < 5; ++i) {
    const double a = -1.5707963 + i * 2.5132741;  // every second corner of a pentagon (144 degrees)
    star.push_back(static_cast<float>(128 + 100 * std::cos(a)));
    star.push_back(static_cast<float>(128 + 100 * std::sin(a)));
  }
  QzShapeInfo poly = stroke(12, star, {0, 0, 0, 1}, 2, "2026-01-01T00:00:01.000Z");
  poly.fillType = 2;
  poly.fillColor = {0, 0, 1, 1};
  canvas.drawShapeObj({1, 1}, 1, poly);
  auto shape = canvas.getShapeObj({1, 1});
  shape->addPoint({star[0] + 1, star[1] + 1});  // snaps shut on the first vertex
  ASSERT_TRUE(shape->isClosed());
  canvas.drawShapeObj({1, 2}, 1, stroke(10, {20, 240, 200, 240}, {1, 0, 0, 1}, 4, "2026-01-01T00:00:02.000Z"));
  canvas.draw(shader.get(), true);
  const auto px = gl.readTopDown();
  EXPECT_EQ(at(px, 128, 128)[3], 0);                               // centre: covered twice
  EXPECT_EQ(at(px, 128, 40), (std::array<int, 4>{0, 0, 255, 255}));  // the top spike
  EXPECT_EQ(at(px, 196, 240), (std::array<int, 4>{255, 0, 0, 255}));  // the head, wider than the body
  EXPECT_EQ(at(px, 196, 246)[0], 255);
  EXPECT_EQ(at(px, 100, 246)[3], 0);
}

TEST_F(ShapesGlTest, OnlyAWidthChangeRebuildsALine) {
  canvas.drawShapeObj({1, 1}, 1, stroke(3, {10, 10, 200, 10}, {1, 0, 0, 1}, 4, "t"));
  canvas.draw(shader.get(), true);
  auto* d = static_cast<CQzShapeDrawLine*>(static_cast<CQzShapeBase*>(canvas.getShapeObj({1, 1}).get())->drawer());
  ASSERT_TRUE(d->uploaded());
  QzShapeStyle s;
  s.lineWidth = 4;
  s.lineColor = {0, 1, 0, 1};
  d->setStyle(s);
  EXPECT_TRUE(d->uploaded());
  s.lineWidth = 6;
  d->setStyle(s);
  EXPECT_FALSE(d->uploaded());
}

}  // namespace
}  // namespace quira

namespace quira {
namespace {

// Every shape type, and a scene of several, against its golden picture.
TEST(GoldenTest, ScenesMatchTheirGoldens) {
  test::GlTestContext gl(256, 256);
  QZ_REQUIRE_GL(gl);
  QzGLShaderManager::getInstance()->setVersion(3, 0);
  for (const auto& scene : test::goldenScenes()) {
    std::vector<std::uint8_t> golden;
    int w = 0, h = 0;
    ASSERT_TRUE(test::readPng(std::string(QEV_WB_GOLDEN_DIR) + "/" + scene.name + ".png", golden, w, h))
        << scene.name << ": no golden; run wb_golden --write " << scene.name;
    ASSERT_EQ(w, scene.width);
    ASSERT_EQ(h, scene.height);
    const auto d = test::compareImages(test::renderWithCanvas(scene, gl), golden);
    EXPECT_TRUE(test::withinGoldenTolerance(d))
        << scene.name << ": " << d.over8 << " px over 8, " << d.over64 << " over 64, max " << d.maxDiff;
  }
}

}  // namespace
}  // namespace quira
