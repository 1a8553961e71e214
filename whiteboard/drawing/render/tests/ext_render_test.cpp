// The external render end to end: the real controller on real page canvases, pulled through the
// WGL stand-in on Mesa's surfaceless platform.
#include <gtest/gtest.h>

#include <thread>

#include "DrawingObjectFactory.h"
#include "GoldenScenes.h"
#include "ShapeDoubles.h"
#include "LogCapture.h"
#include "WbTestDoubles.h"
#include "quira/CQuiraWbGLExtRenderWin.h"
#include "quira/IQuiraWbController.h"

namespace quira {
namespace {

const float kRed[4] = {1, 0, 0, 1};

std::shared_ptr<IQuiraWbController> makeController(QuiraImageMgr* images) {
  QuiraWbControllerParam param;
  IQuiraWbController* c = createQuiraWbController(param, images, nullptr, nullptr);
  return std::shared_ptr<IQuiraWbController>(c);
}

class ExtRenderTest : public ::testing::Test {
protected:
  void SetUp() override {
    ctl = makeController(&images);
    ASSERT_TRUE(ctl);
    render.reset(static_cast<CQuiraWbGLExtRenderWin*>(createQuiraWbExternalRender(nullptr)));
    ASSERT_TRUE(render);
    render->setController(ctl);
    render->setWhiteboardViewSize(1280, 720);
    frame.assign(1280 * 720 * 4, 0);
    std::size_t len = frame.size();
    const int first = render->onPullRenderData({4, 1280, 720, 5120}, frame.data(), &len);
    ASSERT_NE(first, -2) << "no surfaceless GL context for the render (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
    ASSERT_EQ(first, 0);
  }
  void TearDown() override {
    render.reset();
    ctl.reset();
  }
  void drawRect(std::uint32_t seq, float l, float t, float r, float b) {
    QzShapeInfo info = test::rectRecord(4, l, t, r, b, kRed);
    info.pageId = ctl->getCurPageId();
    ASSERT_EQ(ctl->drawShapeObj({1, seq}, info), 0);
    ctl->requestRedraw();  // what the message layer does after applying a record
  }
  int pull(int w, int h, int stride, std::size_t& len, int format = 4) {
    frame.assign(std::max<std::size_t>(len, 1), 0);
    return render->onPullRenderData({format, w, h, stride}, frame.data(), &len);
  }
  std::array<int, 4> px(int x, int y, int stride = 5120) {
    const std::size_t at = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
    return {frame[at], frame[at + 1], frame[at + 2], frame[at + 3]};
  }

  test::DrawingObjectFactory objects;
  test::TempDir tmp;
  test::TestImageMgr images{tmp.path() / "cache"};
  std::shared_ptr<IQuiraWbController> ctl;
  std::unique_ptr<CQuiraWbGLExtRenderWin> render;
  std::vector<std::uint8_t> frame;
};

TEST_F(ExtRenderTest, PullResultsAndLengths) {
  std::size_t len = 3686400;
  EXPECT_EQ(pull(1280, 720, 5120, len), 1);  // nothing changed since the set-up pull

  drawRect(1, 0, 0, 10, 10);
  test::LogCapture log(1);
  len = 3686399;
  EXPECT_EQ(pull(1280, 720, 5120, len), -4);
  EXPECT_EQ(len, 3686400u);
  EXPECT_EQ(log.count("onPullRenderData buffer length should larger than 3686400, input length = 3686399"), 1);
  len = 3686400;
  EXPECT_EQ(pull(1280, 720, 5120, len, 3), -4);
  EXPECT_EQ(len, 3686400u);
  EXPECT_EQ(pull(1280, 720, 5120, len), 0);
  EXPECT_EQ(pull(1280, 720, 5120, len, 3), 1);

  struct Case {
    int stride;
    std::size_t len;
    int result;
  } cases[] = {{5200, 719u * 5200 + 5120, 0}, {5200, 719u * 5200 + 5119, -4}, {5116, 5116u * 720, -4}};
  for (const Case& c : cases) {
    drawRect(2, 0, 0, 10, 10);
    std::size_t l = c.len;
    EXPECT_EQ(pull(1280, 720, c.stride, l), c.result) << c.stride << " " << c.len;
  }
  drawRect(3, 0, 0, 10, 10);
  len = 16;
  EXPECT_EQ(pull(0, 720, 0, len), -4);
}

TEST_F(ExtRenderTest, TopOfThePageIsTheFirstRowAndSizesChange) {
  drawRect(1, 100, 0, 300, 20);
  std::size_t len = 3686400;
  ASSERT_EQ(pull(1280, 720, 5120, len), 0);
  EXPECT_EQ(px(200, 5), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_NE(px(200, 700)[0] == 255 && px(200, 700)[1] == 0, true);

  const std::uint32_t fbo = render->framebuffer();
  drawRect(2, 100, 0, 300, 20);
  len = 1920u * 1080 * 4;
  ASSERT_EQ(pull(1920, 1080, 7680, len), 0);
  EXPECT_EQ(render->framebuffer(), fbo);
  EXPECT_EQ(render->width(), 1920);
}

TEST_F(ExtRenderTest, ReplacingTheControllerDetachesTheOldOne) {
  auto other = makeController(&images);
  render->setController(other);
  std::size_t len = 3686400;
  drawRect(1, 0, 0, 10, 10);  // the old one's request goes nowhere
  EXPECT_FALSE(render->dirty());
  EXPECT_EQ(pull(1280, 720, 5120, len), 1);
  other->requestRedraw();
  EXPECT_EQ(pull(1280, 720, 5120, len), 0);
  render->setController(nullptr);
  other->requestRedraw();
  EXPECT_FALSE(render->dirty());
}

TEST_F(ExtRenderTest, SnapshotThenPullGivesThePage) {
  drawRect(1, 100, 0, 300, 20);
  ASSERT_EQ(ctl->snapshot(0, (tmp.path() / "snap.png").string()), 0);
  std::size_t len = 3686400;
  ASSERT_EQ(pull(1280, 720, 5120, len), 0);  // takes the snapshot and asks again
  ASSERT_TRUE(render->dirty());
  ASSERT_EQ(pull(1280, 720, 5120, len), 0);
  EXPECT_EQ(px(200, 5), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(600, 400)[3], 0);
}

TEST_F(ExtRenderTest, PullsFromTwoThreadsInTurn) {
  for (int i = 0; i < 2; ++i) {
    drawRect(static_cast<std::uint32_t>(i + 1), 100, 0, 300, 20);
    int result = -9;
    std::thread t([&] {
      std::size_t len = 3686400;
      result = pull(1280, 720, 5120, len);
    });
    t.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(px(200, 5)[0], 255);
  }
}

TEST_F(ExtRenderTest, PulledSceneMatchesItsGolden) {
  const test::GoldenScene* scene = test::findGoldenScene("scene");
  ASSERT_TRUE(scene);
  render->setWhiteboardViewSize(scene->width, scene->height);
  for (auto [id, info] : scene->records) {
    info.pageId = ctl->getCurPageId();
    ASSERT_EQ(ctl->drawShapeObj(id, info), 0);
  }
  ctl->requestRedraw();
  std::size_t len = static_cast<std::size_t>(scene->width) * scene->height * 4;
  ASSERT_EQ(pull(scene->width, scene->height, scene->width * 4, len), 0);
  std::vector<std::uint8_t> golden;
  int w = 0, h = 0;
  ASSERT_TRUE(test::readPng(std::string(QEV_WB_GOLDEN_DIR) + "/scene.png", golden, w, h));
  const auto d = test::compareImages(frame, golden);
  EXPECT_TRUE(test::withinGoldenTolerance(d)) << d.over8 << " px over 8, " << d.over64 << " over 64";
}

TEST(ExtRenderAloneTest, NoControllerGivesAnEmptyFrameAndNoContextKeepsAsking) {
  {
    std::unique_ptr<IQuiraWbExternalRender> render(createQuiraWbExternalRender(nullptr));
    ASSERT_TRUE(render);
    std::vector<std::uint8_t> frame(64 * 32 * 4, 7);
    std::size_t len = frame.size();
    const int r = render->onPullRenderData({4, 64, 32, 256}, frame.data(), &len);
    ASSERT_NE(r, -2) << "no surfaceless GL context for the render (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
    EXPECT_EQ(r, 0);
    EXPECT_EQ(frame[0], 255);
    EXPECT_EQ(frame[3], 0);
  }
  // A render whose context could not be made: every pull fails and keeps the page to draw.
  wgl::setOptions({true, false});
  std::unique_ptr<IQuiraWbExternalRender> render(createQuiraWbExternalRender(nullptr));
  wgl::setOptions({});
  ASSERT_TRUE(render);
  std::vector<std::uint8_t> frame(64 * 32 * 4);
  for (int i = 0; i < 2; ++i) {
    std::size_t len = frame.size();
    EXPECT_EQ(render->onPullRenderData({4, 64, 32, 256}, frame.data(), &len), -2);
  }
}

}  // namespace
}  // namespace quira
