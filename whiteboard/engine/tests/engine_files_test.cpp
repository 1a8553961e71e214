// Whiteboard files: address tests, dispatch, role checks, the web-page watch, snapshot pairing.
#include <filesystem>
#include <fstream>

#include "EngineFixture.h"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include "win32/clock.h"

namespace quira::test {
namespace {

namespace wclock = qev::win32::clock;
const HWND kView = reinterpret_cast<HWND>(0x10);

QuiraWbFilePtr doc(const std::string& id) {
  auto d = std::make_shared<QuiraWbFile>();
  d->fileId = id;
  return d;
}

TEST(EngineAddressTest, H5AndPdfTable) {
  struct Row {
    std::vector<std::string> urls;
    bool h5, pdf;
  } rows[] = {
      {{"http://h/x.html"}, true, false},
      {{"http://h/x.HTML"}, false, false},
      {{"http://h/x.htm"}, false, false},
      {{"http://h/a.pdf?x=1"}, false, true},
      {{"http://h/x.html", "http://h/x.zip"}, true, false},
      {{"a.html", "b.html", "c.html"}, false, false},
      {{"a.pdf", "b.pdf", "c.pdf"}, false, false},
      {{".html"}, true, false},
      {{".pdf"}, false, true},
      {{}, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.urls.empty() ? std::string("(none)") : r.urls[0]);
    EXPECT_EQ(isH5File(r.urls), r.h5);
    EXPECT_EQ(isPdfFile(r.urls), r.pdf);
  }
}

TEST_F(EngineTest, AddWhiteboardFileDispatchTable) {
  struct Row {
    const char* id;
    std::uint32_t type;
    std::vector<std::string> urls;
    int result;
    int kind;  // the document kind the controller made
  } rows[] = {
      {"ext-h5", 4, {"http://h/x.html"}, 0, 4},
      {"pdf", 3, {"http://h/a.pdf"}, 0, 3},
      {"video", 2, {"http://h/v.mp4"}, 0, 2},
      {"external", 5, {}, 0, 5},
      {"pdf-by-url", 0, {"http://h/a.pdf?x"}, 0, 3},
      {"h5-by-url", 0, {"http://h/x.html"}, 0, 1},
      {"htm-images", 0, {"http://h/x.htm"}, 0, 0},
      {"three-images", 0, {"a.html", "b.html", "c.html"}, 0, 0},
      {"empty", 0, {}, -4, -1},
      {"empty-h5", 4, {}, -4, -1},
  };
  ASSERT_NE(make(), nullptr);
  workerOff();
  setRole(0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    sink.clear();
    QuiraWbFileInfo info;
    info.type = r.type;
    info.urls = r.urls;
    info.pageCount = 2;
    info.width = 800;
    info.height = 600;
    EXPECT_EQ(engine->addWhiteboardFile(r.id, r.id, info), r.result);
    if (r.result == 0) {
      EXPECT_EQ(engine->getWhiteboardFileInfo(r.id).type, r.kind);
      ASSERT_EQ(sink.count("onWhiteboardFileAdded"), 1);
      EXPECT_EQ(sink.named("onWhiteboardFileAdded").back().args, std::string("0,") + r.id);
    } else {
      EXPECT_EQ(engine->getWhiteboardFileInfo(r.id).id, "");
    }
  }
  setRole(2);
  QuiraWbFileInfo info;
  info.urls = {"a.png"};
  EXPECT_EQ(engine->addWhiteboardFile("x", "x", info), -121);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::addWhiteboardFile view only, this = "), 1);
}

TEST_F(EngineTest, SetUpdateRemoveSwitchSave) {
  ASSERT_NE(make(), nullptr);
  workerOff();
  setRole(1);
  EXPECT_EQ(engine->setWhiteboardFile({}), -5);
  EXPECT_EQ(engine->setWhiteboardFile({"http://h/a.pdf"}), -7);
  EXPECT_EQ(sink.count("onWhiteboardH5Set") + sink.count("onWhiteboardImagesSet"), 0);
  EXPECT_EQ(engine->setWhiteboardFile({"http://h/x.html"}), 0);
  EXPECT_EQ(sink.named("onWhiteboardH5Set").at(0).args, "0,default");
  EXPECT_EQ(engine->getWhiteboardFileInfo(engine->getActiveFileId()).type, 1);
  EXPECT_EQ(engine->setWhiteboardFile({"a.html", "b.html", "c.html"}), 0);
  ASSERT_EQ(sink.count("onWhiteboardImagesSet"), 1);
  EXPECT_EQ(engine->getWhiteboardFileInfo(engine->getActiveFileId()).pageCount, 3);

  QuiraWbFileInfo info;
  info.urls = {"http://h/pics.png"};
  ASSERT_EQ(engine->addWhiteboardFile("pics", "pics", info), 0);
  EXPECT_EQ(engine->updateWhiteboardFile("pics", info), -2);  // not an H5 page
  EXPECT_EQ(engine->updateWhiteboardFile("pics", QuiraWbFileInfo{}), -4);  // no address
  info.urls = {"http://h/y.html"};
  EXPECT_EQ(engine->updateWhiteboardFile("pics", info), 0);
  sink.clear();
  EXPECT_EQ(engine->switchWhiteboardFile("nope"), -5);
  EXPECT_EQ(sink.named("onWhiteboardFileSwitched").at(0).args, "-5,nope,0");
  EXPECT_EQ(engine->switchWhiteboardFile("pics"), 0);
  EXPECT_EQ(engine->getActiveFileId(), "pics");
  EXPECT_EQ(engine->saveWhiteboardFile("nope", "/tmp/x"), -5);
  EXPECT_EQ(sink.named("onWhiteboardFileSaved").at(0).args, "-5,nope,/tmp/x");
  // "default" is refused after the role check.
  EXPECT_EQ(engine->removeWhiteboardFile("default"), -2);
  EXPECT_EQ(log.count("removeWhiteboardFile cannot remove default whiteboard"), 1);
  EXPECT_EQ(engine->removeWhiteboardFile("pics"), 0);
  EXPECT_EQ(sink.named("onWhiteboardFileRemoved").back().args, "0,pics");
  setRole(2);
  EXPECT_EQ(engine->removeWhiteboardFile("default"), -121);
  EXPECT_EQ(engine->switchWhiteboardFile("default"), -121);
  EXPECT_EQ(engine->saveWhiteboardFile("nope", "/tmp/x"), -5);  // saving has no role check
  CQuiraWbEngineImpl bare;
  EXPECT_EQ(bare.setWhiteboardFile({"a.png"}), -5);
  EXPECT_EQ(bare.removeWhiteboardFile("x"), -5);
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::removeWhiteboardFile controller invalid"), 1);
  EXPECT_EQ(bare.getActiveFileId(), "");
}

TEST_F(EngineTest, WebPageWatchOnTheManualClock) {
  wclock::ManualScope manual;
  ASSERT_NE(make(), nullptr);
  workerOff();
  setRole(0);
  // Two H5 documents whose pages were never made (no courseware): they count as not loaded.
  for (const char* id : {"h1", "h2"}) {
    QuiraWbFileInfo info;
    info.urls = {std::string("http://h/") + id + ".html"};
    ASSERT_EQ(engine->addWhiteboardFile(id, id, info), 0);
  }
  ASSERT_EQ(engine->addWhiteBoardView(kView), 0);
  auto advance = [&](int ms) {
    flushWorker(engine);
    wclock::advanceMs(ms);
    flushWorker(engine);
  };
  cb()->onH5PageOpened(doc("h1"), "http://h/h1.html");
  EXPECT_EQ(sink.named("onWhiteboardWebPageState").back().args, "h1,http://h/h1.html,0");
  advance(10000);
  cb()->onH5PageOpened(doc("h2"), "http://h/h2.html");  // reported, not watched
  EXPECT_EQ(sink.named("onWhiteboardWebPageState").back().args, "h2,http://h/h2.html,0");
  advance(19999);
  EXPECT_EQ(sink.count("onWhiteboardWebPageReload"), 0);
  advance(1);
  ASSERT_EQ(sink.count("onWhiteboardWebPageReload"), 1);
  EXPECT_EQ(sink.named("onWhiteboardWebPageReload")[0].args, "http://h/h1.html");
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::onWebPageAdd first load timeout and reload"), 1);
  advance(30000);
  EXPECT_EQ(sink.count("onWhiteboardWebPageReload"), 1);  // h2 was never watched
  // The check has run: the next page is watched again.
  cb()->onH5PageOpened(doc("h2"), "http://h/h2.html");
  advance(30000);
  ASSERT_EQ(sink.count("onWhiteboardWebPageReload"), 2);
  EXPECT_EQ(sink.named("onWhiteboardWebPageReload")[1].args, "http://h/h2.html");
  // Without a view nothing is reloaded; removing the view cancels a pending check.
  cb()->onH5PageOpened(doc("h1"), "http://h/h1.html");
  ASSERT_EQ(engine->removeWhiteBoardView(kView), 0);
  cb()->onH5PageOpened(doc("h2"), "http://h/h2.html");  // watched anew, no view when it fires
  advance(30000);
  EXPECT_EQ(sink.count("onWhiteboardWebPageReload"), 2);
}

class SnapshotTest : public EngineTest {
protected:
  std::string writePng(const std::string& name, int w, int h, std::uint32_t rgba) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h, rgba);
    const std::string path = (tmp.path() / name).string();
    EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4), 0);
    return path;
  }
};

TEST_F(SnapshotTest, HalvesAreMergedAndTheBackgroundDeleted) {
  ASSERT_NE(make(), nullptr);
  workerOff();
  const std::string bg = writePng("bg.png", 8, 4, 0xff0000ffu);       // opaque red
  const std::string drawing = writePng("draw.png", 8, 4, 0x00000000u);  // fully transparent
  cb()->onSnapshotEx(0, 1, true, bg);
  EXPECT_EQ(sink.count("onWhiteboardSnapshotResult"), 0);
  cb()->onSnapshotEx(0, 0, true, drawing);
  ASSERT_EQ(sink.count("onWhiteboardSnapshotResult"), 1);
  EXPECT_EQ(sink.named("onWhiteboardSnapshotResult")[0].args, "0," + drawing + ",0");
  EXPECT_FALSE(std::filesystem::exists(bg));
  int w = 0, h = 0, c = 0;
  std::uint8_t* merged = stbi_load(drawing.c_str(), &w, &h, &c, 4);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(merged[0], 0xff);  // the red background shows through
  EXPECT_EQ(merged[2], 0x00);
  stbi_image_free(merged);
}

TEST_F(SnapshotTest, AFailedMergeKeepsTheBackground) {
  ASSERT_NE(make(), nullptr);
  workerOff();
  const std::string bg = (tmp.path() / "bg.png").string();
  std::ofstream(bg) << "not a picture";
  const std::string drawing = writePng("draw.png", 8, 4, 0);
  cb()->onSnapshotEx(0, 0, true, drawing);
  cb()->onSnapshotEx(0, 1, true, bg);
  ASSERT_EQ(sink.count("onWhiteboardSnapshotResult"), 1);
  EXPECT_EQ(sink.named("onWhiteboardSnapshotResult")[0].args, "-2," + drawing + ",0");
  EXPECT_TRUE(std::filesystem::exists(bg));
}

TEST_F(SnapshotTest, AMissingHalfTimesOutAndClearsThePaths) {
  wclock::ManualScope manual;
  ASSERT_NE(make(), nullptr);
  workerOff();
  const std::string bg = writePng("bg.png", 8, 4, 0xff0000ffu);
  const std::string drawing = writePng("draw.png", 8, 4, 0);
  cb()->onSnapshotEx(0, 1, true, bg);
  flushWorker(engine);
  wclock::advanceMs(4999);
  flushWorker(engine);
  EXPECT_EQ(sink.count("onWhiteboardSnapshotResult"), 0);
  wclock::advanceMs(1001);  // the drawing half is 6 s late
  flushWorker(engine);
  ASSERT_EQ(sink.count("onWhiteboardSnapshotResult"), 1);
  EXPECT_EQ(sink.named("onWhiteboardSnapshotResult")[0].args, "-2,,0");
  EXPECT_EQ(log.count("CQuiraWbEngineImpl::onSnapshot_i timeout " + bg + ", , this = "), 1);
  cb()->onSnapshotEx(0, 0, true, drawing);  // waits for a new background half
  EXPECT_EQ(sink.count("onWhiteboardSnapshotResult"), 1);
  EXPECT_TRUE(std::filesystem::exists(bg));
}

TEST_F(EngineTest, PdfPageExportMergesTheLayerAndReportsTheFolder) {
  ASSERT_NE(make(), nullptr);
  workerOff();
  const std::string image = (tmp.path() / "page_2.png").string();
  const std::string layer = (tmp.path() / "whiteboard_bg_doc_2.png").string();
  std::vector<std::uint32_t> px(16, 0xff00ff00u);
  ASSERT_NE(stbi_write_png(image.c_str(), 4, 4, 4, px.data(), 16), 0);
  ASSERT_NE(stbi_write_png(layer.c_str(), 4, 4, 4, px.data(), 16), 0);
  cb()->onPdfPageExported(doc("d"), image, layer, 2, 2);
  EXPECT_FALSE(std::filesystem::exists(layer));
  EXPECT_EQ(sink.named("onWhiteboardPageSaved").at(0).args, "d,2,2");
  EXPECT_EQ(sink.named("onWhiteboardFileSaved").at(0).args, "0,d," + tmp.path().string());
}

TEST_F(EngineTest, DomainSwitchReachesTheSink) {
  ASSERT_NE(make(), nullptr);
  impl()->domainSwitchFunc("http://a/x.png", "a", "b", true);
  EXPECT_EQ(sink.named("onWhiteboardDomainSwitched").at(0).args, "http://a/x.png,a,b,1");
  EXPECT_EQ(log.count("CQuiraWbEngineImpl domainSwitchFunc url=http://a/x.png,host=a,backHost=b,success=1"), 1);
}

}  // namespace
}  // namespace quira::test
