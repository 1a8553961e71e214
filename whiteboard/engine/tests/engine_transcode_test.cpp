// End to end as the transcoder drives the engine: the real controller, the engine's canvases, the
// real offscreen render and image manager; recorded blocks in, RGBA frames out.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>

#include "EngineDoubles.h"
#include "GoldenScenes.h"
#include "LogCapture.h"
#include "WbTestDoubles.h"

namespace quira::test {
namespace {

struct Block {
  bool vision;
  std::string text;
};

std::vector<Block> readRecording(const std::string& path) {
  std::vector<Block> blocks;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 2) blocks.push_back({line[0] == 'V', line.substr(2)});
  }
  return blocks;
}

std::array<int, 4> px(const std::vector<std::uint8_t>& f, int w, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
  return {f[at], f[at + 1], f[at + 2], f[at + 3]};
}

const std::string kPictureUrl = "http://127.0.0.1/board/quadrants.png";

class TranscodeTest : public ::testing::Test {
protected:
  void SetUp() override { setQuiraWbObjectFactory(nullptr); }  // the engine installs the drawing's
  void TearDown() override { setQuiraWbObjectFactory(nullptr); }
  LogCapture log{3};
  TempDir tmp;
  TestImageMgr images{tmp.path() / "cache"};
};

TEST_F(TranscodeTest, RecordedBlocksPullAsTheGoldenFrame) {
  TranscoderLikeHost host(&images);
  ASSERT_TRUE(host.ok());
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::initialize end"), 1);  // engine lines reach the host's sink
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::setOption kOptionWorkerThread 0"), 1);
  std::vector<std::uint8_t> frame;
  const int first = host.pull(1280, 720, frame);
  ASSERT_NE(first, -2) << "no surfaceless GL context for the offscreen render (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  ASSERT_EQ(first, 0);

  // The recorded image's picture is in the cache already: drawn at once, no download.
  ASSERT_TRUE(writePng(images.cachePath(kPictureUrl, ".png").string(), quadrantPixels(64, 32), 64, 32));
  const auto blocks = readRecording(std::string(QEV_TEST_DATA) + "/recording.txt");
  ASSERT_EQ(blocks.size(), 6u);
  for (const Block& b : blocks) {
    if (b.vision) {
      EXPECT_EQ(host.vision(b.text), 0);
    } else {
      EXPECT_EQ(host.feed(b.text), 0);
    }
  }
  EXPECT_EQ(host.engine()->getActiveFileId(), "d1");
  ASSERT_EQ(host.pull(1280, 720, frame), 0);
  // Independent checks before the golden: the rectangle (page 700..1000 x 150..450) seen through the
  // recorded vision (from 100, 50) is red at view (750, 250) and not at (1050, 250); the page is clear.
  const auto inRect = px(frame, 1280, 750, 250);
  EXPECT_GT(inRect[0], 200);
  EXPECT_LT(inRect[1], 60);
  EXPECT_EQ(px(frame, 1280, 930, 250)[3], 0);
  EXPECT_EQ(px(frame, 1280, 10, 700)[3], 0);
  // The image (page 300..556 x 400..528, view 200..456 x 350..478) shows the picture's quadrants
  // upright and opaque, each at its quadrant's centre; nothing just left of it.
  const std::array<std::array<int, 4>, 4> quadrants{{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                                                     {255, 255, 0, 255}}};
  const int centres[4][2] = {{264, 382}, {392, 382}, {264, 446}, {392, 446}};
  for (int q = 0; q < 4; ++q) {
    const auto got = px(frame, 1280, centres[q][0], centres[q][1]);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], quadrants[q][c], 8) << "quadrant " << q << " channel " << c;
  }
  EXPECT_EQ(px(frame, 1280, 190, 414)[3], 0);
  const std::string golden = std::string(QEV_TEST_DATA) + "/golden/transcode_1280x720.png";
  if (std::getenv("QEV_WRITE_ENGINE_GOLDEN")) {
    ASSERT_FALSE(HasFailure()) << "a frame that fails the checks above is not written as the golden";
    ASSERT_TRUE(writePng(golden, frame, 1280, 720));
  }
  std::vector<std::uint8_t> expected;
  int w = 0, h = 0;
  ASSERT_TRUE(readPng(golden, expected, w, h));
  ASSERT_EQ(w, 1280);
  ASSERT_EQ(h, 720);
  EXPECT_TRUE(withinGoldenTolerance(compareImages(expected, frame)));

  EXPECT_EQ(host.pull(1280, 720, frame), 1);  // nothing new

  ASSERT_EQ(host.engine()->setWhiteboardViewSize({640, 360}), 0);
  std::vector<std::uint8_t> small;
  ASSERT_EQ(host.pull(640, 360, small), 0);
  const auto inSmallRect = px(small, 640, 375, 125);  // the same spot at half the size
  EXPECT_GT(inSmallRect[0], 200);
  EXPECT_LT(inSmallRect[1], 60);
  host.destroy();
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::~CQuiraWbEngineImpl end"), 1);
}

// The engine's canvases and the controller's own shapes come from the drawing's factory, with the
// picture shapes and the text; the laser pointer gets its shape.
TEST_F(TranscodeTest, ShapesComeFromTheDrawingFactory) {
  TranscoderLikeHost host(&images);
  ASSERT_NE(host.engine(), nullptr);
  IQuiraWbObjectFactory* objects = getQuiraWbObjectFactory();
  ASSERT_EQ(objects, quiraWbEngineObjectFactory());
  for (std::uint32_t type : {6u, 7u, 15u, 18u}) {
    IQzShapeObjPtr shape = objects->createShape({7, 1}, "p", 5, type);
    ASSERT_NE(shape, nullptr) << type;
    EXPECT_EQ(shape->getType(), type);
  }
  EXPECT_EQ(objects->createShape({7, 1}, "p", 5, 8), nullptr);
  IQzShapeObjPtr laser = host.impl()->controller()->getLaserShapeObj(9);
  ASSERT_NE(laser, nullptr);
  EXPECT_EQ(laser->getType(), 15u);
  EXPECT_EQ(log.count("getLaserShapeObj create failed"), 0);
}

TEST_F(TranscodeTest, MessagesBeforeAnyJoinAndAnnotationOptions) {
  TranscoderLikeHost host(&images, /*mode=*/1);
  ASSERT_TRUE(host.ok());
  const float ratio[2] = {4.f, 3.f};
  EXPECT_EQ(host.engine()->setOption(kOptionAspectRatio, ratio, 8), 0);
  const std::uint8_t flip = 1;
  EXPECT_EQ(host.engine()->setOption(kOptionWbHFlip, &flip, 1), 0);
  const auto blocks = readRecording(std::string(QEV_TEST_DATA) + "/recording.txt");
  for (const Block& b : blocks) {
    if (!b.vision) {
      EXPECT_EQ(host.feed(b.text), 0);
    }
  }
  EXPECT_EQ(host.engine()->getWhiteboardFileCount(), 2);
}

// A text shape's glyphs reach the pulled frame: the engine's canvases get the controller's glyph
// source. Ink inside the text's box, none beside it.
TEST_F(TranscodeTest, TextShapesAreDrawnIntoThePulledFrame) {
  TranscoderLikeHost host(&images);
  ASSERT_TRUE(host.ok());
  std::vector<std::uint8_t> frame;
  ASSERT_NE(host.pull(1280, 720, frame), -2) << "no surfaceless GL context for the offscreen render (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  const auto blocks = readRecording(std::string(QEV_TEST_DATA) + "/recording.txt");
  ASSERT_EQ(host.feed(blocks[0].text), 0);
  ASSERT_EQ(host.feed(blocks[1].text), 0);
  const std::string text =
      R"({"cmd":"draw","name":"ann","nodeId":"7","ntpTime":"2026-12-13T20:35:42.079Z","objSeq":4,"object":{"data":[150.0,550.0,700.0,620.0],"font":{"color":255,"data":"","format":"normal","size":48},"order":"normal","orderTime":"2026-01-01T00:00:00.000Z","shape":"text","text":"sample board","visible":true},"pageId":"7 100","timestamp":1,"userId":"5","version":2})";
  ASSERT_EQ(host.feed(text), 0);
  ASSERT_EQ(host.pull(1280, 720, frame), 0);
  int inBox = 0, outside = 0;
  for (int y = 0; y < 720; ++y) {
    for (int x = 0; x < 1280; ++x) {
      if (px(frame, 1280, x, y)[3] <= 128) continue;
      (x >= 148 && x <= 702 && y >= 548 && y <= 640 ? inBox : outside)++;
    }
  }
  EXPECT_GT(inBox, 1000) << "eleven letters of 48 points";
  EXPECT_EQ(outside, 0);
}

// The three fill types of a rectangle by their wire names: "none" is the outline alone, "color"
// the fill without an outline, "color_border" the fill with the outline over its edge.
TEST_F(TranscodeTest, RectangleFillTypesByTheirWireNames) {
  TranscoderLikeHost host(&images);
  ASSERT_TRUE(host.ok());
  std::vector<std::uint8_t> frame;
  ASSERT_NE(host.pull(1280, 720, frame), -2) << "no surfaceless GL context for the offscreen render (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  const auto blocks = readRecording(std::string(QEV_TEST_DATA) + "/recording.txt");
  ASSERT_EQ(host.feed(blocks[0].text), 0);
  ASSERT_EQ(host.feed(blocks[1].text), 0);
  struct Case {
    const char* fill;
    int left;
    std::array<int, 4> edge, centre;  // RGBA; green outline, red fill
  };
  const Case cases[] = {{"none", 100, {0, 255, 0, 255}, {0, 0, 0, 0}},
                        {"color", 400, {255, 0, 0, 255}, {255, 0, 0, 255}},
                        {"color_border", 700, {0, 255, 0, 255}, {255, 0, 0, 255}}};
  int seq = 10;
  for (const Case& c : cases) {
    const std::string data = std::to_string(c.left) + ".0,100.0," + std::to_string(c.left + 200) + ".0,300.0";
    ASSERT_EQ(host.feed(R"({"cmd":"draw","name":"ann","nodeId":"7","ntpTime":"2026-12-13T20:35:42.079Z","objSeq":)" +
                        std::to_string(seq++) + R"(,"object":{"data":[)" + data +
                        R"(],"order":"normal","orderTime":"2026-01-01T00:00:00.000Z","shape":"rect","style":{"fillcolor":4278190335,"filltype":")" +
                        c.fill + R"(","linecolor":16711935,"linewidth":10},"visible":true},"pageId":"7 100","timestamp":1,"userId":"5","version":2})"),
              0);
  }
  ASSERT_EQ(host.pull(1280, 720, frame), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill);
    const auto edge = px(frame, 1280, c.left + 1, 200), centre = px(frame, 1280, c.left + 100, 200);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(edge[k], c.edge[k], 16) << "edge channel " << k;
      // Where nothing is drawn only the alpha says so.
      if (c.centre[3] != 0 || k == 3) {
        EXPECT_NEAR(centre[k], c.centre[k], 16) << "centre channel " << k;
      }
    }
  }
}

}  // namespace
}  // namespace quira::test
