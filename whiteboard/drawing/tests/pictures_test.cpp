// Picture shapes over the real image manager: orientation of image and laser quads, stamp layout,
// pictures that arrive late, refused non-RGBA pictures and background rules.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>

#include "GlTestContext.h"
#include "GoldenScenes.h"
#include "LogCapture.h"
#include "qev/testsupport/temp_folder.h"
#include "quira/QuiraImageMgr.h"
#include "quira/QuiraWbCanvas.h"
#include "quira/QzGLShader.h"
#include "quira/QzShapeFactory.h"
#include "quira/QzShapeImg.h"

namespace quira {
namespace {

using Px = std::array<int, 4>;
const Px kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kYellow{255, 255, 0, 255};

// A w x h picture whose quadrants are red (top left), green (top right), blue, yellow.
std::vector<std::uint8_t> quadrants(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Px& c = y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kYellow);
      for (int k = 0; k < 4; ++k) px[(static_cast<std::size_t>(y) * w + x) * 4 + k] = static_cast<std::uint8_t>(c[k]);
    }
  }
  return px;
}

class PictureFixture : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp / "cache");
    mgr.setLocalTempPath((tmp / "cache").c_str());
    view.imageMgr = &mgr;
  }
  void addPicture(const std::string& key, int w, int h) {
    const std::string path = (tmp / (key + ".png")).string();
    ASSERT_TRUE(test::writePng(path, quadrants(w, h), w, h));
    ASSERT_TRUE(mgr.addImageFromFile(key, path));
  }
  static QzImageInfo image(const std::string& url) {
    QzImageInfo i;
    i.url = url;
    return i;
  }

  qev::testsupport::TempFolder tmp{"qev-wb-pictures-"};
  QuiraImageMgr mgr;
  QzViewInfo view;
};

// A picture that records its holders and says what format it has.
class FakePicture : public IQuiraImage {
public:
  FakePicture(int format, int w, int h) : info_{format, w, h, w * format}, pixels_(w * h * 4, 0x7F) {}
  QuiraImageInfo* getImageInfo() override { return &info_; }
  std::string& getFilePath() override { return path_; }
  std::uint8_t** lockData(const void*) override {
    ++locks;
    data_ = pixels_.data();
    return &data_;
  }
  void unlockData(const void*) override { ++unlocks; }
  int saveToCache() override { return 0; }
  int locks = 0, unlocks = 0;

private:
  QuiraImageInfo info_;
  std::string path_;
  std::vector<std::uint8_t> pixels_;
  std::uint8_t* data_ = nullptr;
};

TEST_F(PictureFixture, StampLayoutFixedAndResizable) {
  addPicture("stamp", 31, 20);
  CQzShapeStamp stamp({1, 1}, "p", 1);
  stamp.setViewInfo(&view);
  stamp.setPoints({100, 100, 100, 100});
  stamp.setImageInfo(image("stamp"));
  const QzRect r = stamp.region();
  EXPECT_EQ((std::array<float, 4>{r.left, r.top, r.right, r.bottom}), (std::array<float, 4>{85, 90, 115, 110}));

  struct Row {
    bool resizable;
    QzRect quad;
  };
  for (const Row& row : {Row{false, {35, 40, 65, 60}}, Row{true, {0, 0, 50, 50}}}) {
    CQzShapeStamp s({1, 2}, "p", 1);
    s.setViewInfo(&view);
    s.setImageInfo(image("stamp"));
    if (row.resizable) s.setResizable(true);
    s.beginDraw({0, 0});
    s.dragTo({50, 50});
    const QzRect q = static_cast<CQzShapeDrawImg*>(s.drawer())->quad();
    EXPECT_EQ((std::array<float, 4>{q.left, q.top, q.right, q.bottom}),
              (std::array<float, 4>{row.quad.left, row.quad.top, row.quad.right, row.quad.bottom}))
        << "resizable " << row.resizable;
  }
  // Stretched at once between its two points.
  stamp.setPoints({0, 0, 40, 30});
  stamp.setResizable(true);
  const QzRect q = static_cast<CQzShapeDrawImg*>(stamp.drawer())->quad();
  EXPECT_EQ((std::array<float, 4>{q.left, q.top, q.right, q.bottom}), (std::array<float, 4>{0, 0, 40, 30}));
}

TEST_F(PictureFixture, BackgroundIsNeverHitAndTakesTheOwner) {
  addPicture("bg", 4, 2);
  for (std::uint32_t order : {0u, 2u}) {
    CQzShapeImg img({1, 1}, "p", 7);
    img.setViewInfo(&view);
    img.setOrder(order, "t");
    img.setPoints({0, 0, 100, 100});
    img.setRegion({0, 0, 100, 100});
    img.setOwner(9);
    EXPECT_EQ(img.getOwner(), order == 0 ? 9u : 7u);
    EXPECT_EQ(img.hitTest({50, 50}), order != 0);
    EXPECT_EQ(img.isInRect({-1, -1, 101, 101}), order != 0);
  }
}

TEST_F(PictureFixture, ImageTakesItsSizeFromThePictureAndIgnoresTheSameUrl) {
  addPicture("a", 4, 2);
  CQzShapeImg img({1, 1}, "p", 1);
  img.setViewInfo(&view);
  QzImageInfo rec = image("missing");
  img.setImageInfo(rec);  // not downloaded yet: nothing changes
  QzImageInfo out;
  img.getImageInfo(out);
  EXPECT_EQ(out.url, "");
  rec = image("a");
  rec.width = 99;
  rec.host = "h";
  img.setImageInfo(rec);
  img.getImageInfo(out);
  EXPECT_EQ(out.url, "a");
  EXPECT_EQ(out.width, 4);
  EXPECT_EQ(out.height, 2);
  EXPECT_EQ(out.host, "h");
  rec.host = "other";
  img.setImageInfo(rec);  // same url: ignored
  img.getImageInfo(out);
  EXPECT_EQ(out.host, "h");
}

TEST(PictureDrawer, NonRgbaPictureIsRefusedAndNeverHeld) {
  test::LogCapture log(1);
  CQzShapeDrawImg drawer;
  auto rgb = std::make_shared<FakePicture>(3, 4, 4);
  drawer.setImgData(rgb);
  EXPECT_FALSE(drawer.hasImage());
  EXPECT_EQ(log.count("CQzShapeDrawImg::setImgData only support RGBA now 3"), 1);
  EXPECT_EQ(rgb.use_count(), 1);
  // A held RGBA picture is given back when a refused one comes.
  auto rgba = std::make_shared<FakePicture>(4, 4, 4);
  drawer.setImgData(rgba);
  EXPECT_TRUE(drawer.hasImage());
  drawer.setImgData(rgb);
  EXPECT_FALSE(drawer.hasImage());
  EXPECT_EQ(rgba.use_count(), 1);
}

class PictureGl : public PictureFixture {
protected:
  void SetUp() override {
    PictureFixture::SetUp();
    QZ_REQUIRE_GL(gl);
    QzGLShaderManager::getInstance()->setVersion(3, 0);
    shader.reset(QzGLShaderManager::getInstance()->createShader());
    ASSERT_TRUE(shader);
    glEnable(GL_BLEND);
    QuiraWbCanvasInitInfo info;
    info.imageMgr = &mgr;
    info.sink = &sink;
    canvas.initialize(0, &info, nullptr);
    canvas.setWhiteboardViewSize({256, 256});
  }
  void TearDown() override {
    if (gl.ok()) canvas.releaseGLResources();
  }
  QzShapeInfo record(std::int32_t type, std::vector<float> pts, const std::string& url) {
    QzShapeInfo info;
    info.type = type;
    info.points = std::move(pts);
    info.image.url = url;
    info.order = 2;
    info.orderTime = "2026-01-01T00:00:01.000Z";
    info.visible = true;
    info.mask = kMaskPoints | kMaskOrder | kMaskVisible | kMaskImage;
    return info;
  }
  std::vector<std::uint8_t> frame() {
    canvas.draw(shader.get(), true);
    return gl.readTopDown();
  }
  static Px at(const std::vector<std::uint8_t>& px, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 256 + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
  }

  // The render pass's lock: a repaint asked for while it is held would deadlock a sink that takes it.
  struct Sink : IQzShapeObjSink {
    void requestRedraw() override {
      std::unique_lock<std::mutex> l(renderLock, std::try_to_lock);
      if (!l.owns_lock()) ++underRenderLock;
      ++calls;
    }
    std::mutex renderLock;
    int underRenderLock = 0, calls = 0;
  } sink;
  test::GlTestContext gl{256, 256};
  std::unique_ptr<QzGLShader> shader;
  CQzShapeFactory factory;
  CQuiraWbCanvasImpl canvas{"p", "d", &factory, nullptr};
};

TEST_F(PictureGl, ImageIsUprightFromEitherDragDirectionAndLaserIsReversed) {
  addPicture("four", 4, 2);
  for (bool reversed : {false, true}) {
    canvas.clearAllShapeObj(1);
    canvas.drawShapeObj({1, 1}, 1, record(6, reversed ? std::vector<float>{100, 60, 20, 20}
                                                       : std::vector<float>{20, 20, 100, 60}, "four"));
    const auto px = frame();
    EXPECT_EQ(at(px, 25, 25), kRed) << reversed;
    EXPECT_EQ(at(px, 95, 25), kGreen) << reversed;
    EXPECT_EQ(at(px, 25, 55), kBlue) << reversed;
    EXPECT_EQ(at(px, 95, 55), kYellow) << reversed;
    EXPECT_EQ(at(px, 110, 40)[3], 0);
  }
  addPicture("laser", 40, 20);
  canvas.clearAllShapeObj(1);
  canvas.drawShapeObj({1, 2}, 1, record(15, {128, 128}, "laser"));
  auto px = frame();
  EXPECT_EQ(at(px, 111, 121), kBlue);
  EXPECT_EQ(at(px, 145, 121), kYellow);
  EXPECT_EQ(at(px, 111, 135), kRed);
  EXPECT_EQ(at(px, 145, 135), kGreen);
  EXPECT_EQ(at(px, 150, 128)[3], 0);
  // At scale 2 the laser keeps its pixel size: half the page units.
  canvas.setWhiteboardSeenArea({64, 64}, 2.f);
  px = frame();
  EXPECT_EQ(at(px, 111, 121), kBlue);
  EXPECT_EQ(at(px, 145, 135), kGreen);
  EXPECT_EQ(at(px, 150, 128)[3], 0);
}

TEST_F(PictureGl, StampBeforeItsPictureShowsAtTheNextDrawWithoutARecord) {
  canvas.drawShapeObj({1, 1}, 1, record(18, {128, 128, 128, 128}, "late"));
  auto px = frame();
  EXPECT_EQ(at(px, 120, 125)[3], 0);
  addPicture("late", 31, 20);
  const int before = sink.calls;
  {
    std::lock_guard<std::mutex> renderPass(sink.renderLock);
    px = frame();
  }
  EXPECT_EQ(sink.underRenderLock, 0);
  EXPECT_EQ(sink.calls, before);
  EXPECT_EQ(at(px, 120, 124), kRed);
  EXPECT_EQ(at(px, 136, 132), kYellow);
  const QzRect r = canvas.getShapeObj({1, 1})->getRect();
  EXPECT_EQ((std::array<float, 4>{r.left, r.top, r.right, r.bottom}), (std::array<float, 4>{113, 118, 143, 138}));
}

TEST_F(PictureGl, ReleaseThenDrawUploadsAgain) {
  addPicture("four", 4, 2);
  canvas.drawShapeObj({1, 1}, 1, record(6, {20, 20, 100, 60}, "four"));
  frame();
  auto* d = static_cast<CQzShapeDrawImg*>(static_cast<CQzShapeBase*>(canvas.getShapeObj({1, 1}).get())->drawer());
  EXPECT_NE(d->texture(), 0u);
  canvas.releaseGLResources();
  EXPECT_EQ(d->texture(), 0u);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  const auto px = frame();
  EXPECT_NE(d->texture(), 0u);
  EXPECT_EQ(at(px, 25, 25), kRed);
}

TEST_F(PictureGl, RefusedPictureIsNeverUploaded) {
  auto rgb = std::make_shared<FakePicture>(3, 4, 2);
  CQzShapeImg img({1, 1}, "p", 1);
  img.setPoints({20, 20, 100, 60});
  static_cast<CQzShapeDrawImg*>(img.drawer())->setImgData(rgb);
  img.draw(shader.get());
  EXPECT_EQ(rgb->locks, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace quira
