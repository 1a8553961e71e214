#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "ControllerFixture.h"

namespace quira::test {
namespace {

namespace clk = qev::win32::clock;

// A controller with courseware and a render window, on the manual project clock.
class PagesTest : public ::testing::Test {
protected:
  void SetUp() override {
    helper.setExecutor(executor.executor());
    QuiraWbControllerParam p;
    p.path = "wb";
    ctl.reset(static_cast<CQuiraWbControllerImpl*>(createQuiraWbController(p, &images, &courseware, &cb)));
    ASSERT_TRUE(ctl);
    ctl->setHelper(&helper);
    ctl->setRenderContainer(&window);
  }
  void TearDown() override {
    ctl->setHelper(nullptr);
    ctl->setCallback(nullptr);
    helper.setExecutor(nullptr);
  }
  // An H5 package is cached as its unpacked folder, anything else as a file.
  void cache(const std::string& url, const std::string& ext) {
    if (ext == ".zip") {
      std::filesystem::create_directories(images.cachePath(url, ""));
      std::ofstream(images.cachePath(url, "") / "index.html", std::ios::binary) << "x";
    } else {
      std::ofstream(images.cachePath(url, ext), std::ios::binary) << "x";
    }
  }
  std::shared_ptr<FakeWebPage> openH5(const std::string& id) {
    EXPECT_EQ(ctl->addH5File(id, "http://h/" + id, "", {}, id, {}), 0);
    EXPECT_EQ(ctl->activateDoc(id), 0);
    auto page = courseware.pages[id];
    EXPECT_TRUE(page);
    return page;
  }
  std::vector<std::string> sentTypes() {
    std::vector<std::string> out;
    for (const auto& m : cb.sent()) {
      const auto j = nlohmann::json::parse(m.text);
      out.push_back(j.contains("resourceType") ? j["resourceType"].get<std::string>() : j["cmd"].get<std::string>());
    }
    return out;
  }

  clk::ManualScope clock;
  FakeObjectFactory factory;
  FakeCourseWare courseware;
  TempDir tmp;
  TestImageMgr images{tmp.path() / "cache"};
  RecordingCallback cb;
  ManualExecutor executor;
  QuiraWbControllerHelper helper;
  int window = 0;
  ControllerPtr ctl;
};

TEST_F(PagesTest, WebPageAddresses) {
  cache("http://h/cached", ".zip");
  struct Row {
    const char* id;
    const char* url;
    const char* fileKey;
    std::string expect;
  };
  const std::vector<Row> rows{
      {"c", "http://h/cached", "", "wb-c file://" + (images.cachePath("http://h/cached", "") / "index.html").string()},
      {"e1", "http://h/ext", "orvo-external-html", "wb-e1 http://h/ext?native=true"},
      {"e2", "http://h/ext?lang=de", "orvo-external-html", "wb-e2 http://h/ext?lang=de&native=true"},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(ctl->addH5File(r.id, r.url, "http://h/pkg.zip", {}, r.id, QuiraWbFileInfo{r.fileKey, "", ""}), 0);
    ASSERT_EQ(ctl->activateDoc(r.id), 0);
    ASSERT_FALSE(courseware.opened.empty()) << r.id;
    EXPECT_EQ(courseware.opened.back(), r.expect);
    EXPECT_EQ(cb.h5Opened.back(), std::string(r.id) + " " + r.url);
  }
  EXPECT_EQ(ctl->refreshH5Page("c"), 1);  // not current: nothing reloaded
  EXPECT_EQ(ctl->refreshH5Page("e2"), 0);
  EXPECT_EQ(courseware.pages["e2"]->calls.back(), "refresh");
}

TEST_F(PagesTest, LoadReportMakesMissingPagesOnly) {
  auto page = openH5("h");
  auto doc = ctl->files().getDocFileInfo("h");
  const std::size_t canvases = ctl->canvasCount();
  page->fireInited(5, 1024, 768);
  EXPECT_EQ(doc->pageCount, 1u);  // nothing done on the page's thread
  executor.runAll();
  EXPECT_TRUE(doc->pageLoaded);
  EXPECT_EQ(doc->pageCount, 5u);
  EXPECT_EQ(ctl->canvasCount(), canvases + 4);
  for (const auto& pid : doc->pageIds) EXPECT_TRUE(ctl->findCanvas(pid)) << pid;
  EXPECT_EQ(cb.pageChanges.back(), (std::pair<std::uint32_t, std::uint32_t>{1, 5}));
  EXPECT_NE(std::find(page->calls.begin(), page->calls.end(), "jumpTo 1,0"), page->calls.end());
  EXPECT_FLOAT_EQ(doc->docSize.height, 960.f);  // 1024 x 768 taken to the longer side 1280
  page->fireInited(3, 1024, 768);
  executor.runAll();
  EXPECT_EQ(doc->pageCount, 5u);
  EXPECT_EQ(ctl->canvasCount(), canvases + 4);
}

// The engine's first-load watch reloads a page whose document answers "not loaded": an opened page
// counts as loaded only once it has reported its load.
TEST_F(PagesTest, DocUrlAnswersWhetherThePageHasLoaded) {
  auto page = openH5("h");
  std::string url;
  EXPECT_FALSE(ctl->getDocUrl("h", url)) << "opened, not loaded";
  EXPECT_EQ(url, "http://h/h");
  page->fireInited(1, 1280, 720);
  executor.runAll();
  EXPECT_TRUE(ctl->getDocUrl("h", url));
}

TEST_F(PagesTest, ProgressRightAfterAJumpIsItsEcho) {
  auto page = openH5("h");
  page->fireInited(3, 1280, 720);
  executor.runAll();
  cb.clearSent();
  clk::advanceMs(300);
  page->fireProgress(2, 1);
  executor.runAll();
  EXPECT_TRUE(cb.sent().empty());
  clk::advanceMs(300);
  page->fireProgress(2, 1);
  executor.runAll();
  EXPECT_EQ(sentTypes(), (std::vector<std::string>{"h5", "wbctrl"}));
  const auto h5 = nlohmann::json::parse(cb.sent()[0].text);
  EXPECT_EQ(h5["resource"]["pageNum"], 2);
  EXPECT_EQ(h5["resource"]["curstep"], 1);
  const auto ctrl = nlohmann::json::parse(cb.sent()[1].text);
  EXPECT_EQ(ctrl["wbctrl"]["action"], "selpage");
  EXPECT_EQ(ctrl["wbctrl"]["pageId"], ctl->files().getDocFileInfo("h")->pageIds[1]);
  // The same state again, or an invalid page, sends nothing.
  cb.clearSent();
  page->fireProgress(2, 1);
  page->fireProgress(9, 0);
  executor.runAll();
  EXPECT_TRUE(cb.sent().empty());
}

// A page's events name their document; the engine's thread looks it up when it runs them, so a
// document removed after the event and before its turn is left alone.
TEST_F(PagesTest, PageEventsFindTheirDocumentWhenTheyRun) {
  auto page = openH5("h");
  page->fireInited(3, 1280, 720);
  executor.runAll();
  clk::advanceMs(1000);
  cb.clearSent();
  page->fireProgress(2, 1);
  ASSERT_EQ(ctl->files().clearDocFile("h"), 0);
  executor.runAll();
  EXPECT_TRUE(cb.sent().empty());
  // A document that is there when the event runs gets it.
  auto again = openH5("g");
  again->fireInited(3, 1280, 720);
  executor.runAll();
  clk::advanceMs(1000);
  cb.clearSent();
  again->fireProgress(2, 1);
  executor.runAll();
  EXPECT_EQ(sentTypes(), (std::vector<std::string>{"h5", "wbctrl"}));
}

TEST_F(PagesTest, MediaBouncesArePutBackAndRestoredAfterALoad) {
  auto page = openH5("h");
  cb.clearSent();
  page->fireMedia("m1", true, 1.0);
  executor.runAll();
  EXPECT_EQ(sentTypes(), std::vector<std::string>{"h5"});  // new media, and we synchronise
  clk::advanceMs(50);
  page->calls.clear();
  page->fireMedia("m1", false, 1.0);  // a flip 50 ms later: the page is put back
  executor.runAll();
  EXPECT_EQ(page->calls, std::vector<std::string>{"setMediaState m1,1,1.000000"});
  EXPECT_TRUE(ctl->files().getDocFileInfo("h")->medias["m1"].play);
  clk::advanceMs(200);
  cb.clearSent();
  page->fireMedia("m1", true, 1.0);  // the same state: only the time moves
  executor.runAll();
  EXPECT_TRUE(cb.sent().empty());

  // A load with media states waits 500 ms on the engine's thread before restoring them.
  page->calls.clear();
  page->fireInited(1, 1280, 720);
  std::atomic<bool> done{false};
  std::thread engine([&] {
    executor.runAll();
    done = true;
  });
  const bool finished = waitUntil([&] {
    if (!done) clk::advanceMs(100);
    return done.load();
  });
  engine.join();
  ASSERT_TRUE(finished);
  const auto jump = std::find(page->calls.begin(), page->calls.end(), "jumpTo 1,0");
  ASSERT_NE(jump, page->calls.end());
  EXPECT_EQ(*(jump + 1), "setMediaState m1,1,1.000000");
}

TEST_F(PagesTest, PdfLoadPageChangeAndPageImages) {
  cache("http://h/d1.pdf", ".pdf");
  ASSERT_EQ(ctl->addPdfFile("d1", "http://h/d1.pdf", "http://h/dl", {}, "d1", {}), 0);
  ASSERT_EQ(ctl->activateDoc("d1"), 0);
  ASSERT_EQ(factory.pdfs.size(), 1u);
  auto pdf = factory.pdfs[0];
  EXPECT_EQ(pdf->key, "wb-d1");
  EXPECT_EQ(pdf->path, images.cachePath("http://h/d1.pdf", ".pdf").string());
  EXPECT_TRUE(cb.pdfOpened.empty());  // opened while not current; switching shows it
  const std::size_t shown = cb.pdfLoaded.size();
  pdf->fireLoaded();
  EXPECT_EQ(cb.pdfLoaded.size(), shown);
  executor.runAll();
  EXPECT_EQ(cb.pdfLoaded.size(), shown + 1);
  EXPECT_EQ(ctl->getTotalPageNum(), 3);
  EXPECT_EQ(cb.pageChanges.back(), (std::pair<std::uint32_t, std::uint32_t>{1, 3}));
  pdf->firePageChanged(2, 0.f);
  executor.runAll();
  EXPECT_EQ(ctl->getCurrentPageNum(), 2);
  EXPECT_EQ(cb.pageChanges.back(), (std::pair<std::uint32_t, std::uint32_t>{2, 3}));
  // The PDF view follows local view changes.
  ASSERT_EQ(factory.views.size(), 1u);
  ASSERT_EQ(ctl->updateWhiteboardViewWithOffset(10, 0), 0);
  EXPECT_FALSE(factory.views[0]->moves.empty());
  ASSERT_FALSE(factory.views[0]->offsets.empty());
  EXPECT_EQ(factory.views[0]->offsets.back(), (QzPoint{0.f, 0.f}));

  // Export: one page per frame; the engine has each page image written and reported.
  ASSERT_EQ(ctl->saveDocPages("d1", tmp.path().string()), 0);
  for (int i = 0; i < 3; ++i) ctl->drawFrame(nullptr);
  executor.runAll();
  ASSERT_EQ(cb.pdfExports.size(), 3u);
  EXPECT_EQ(cb.pdfExports[2].page, 3);
  EXPECT_EQ(cb.pdfExports[2].count, 3);
  EXPECT_EQ(cb.pdfExports[2].target, tmp.path().string() + "/whiteboard_d1_3.png");
  EXPECT_EQ(cb.pdfExports[2].produced, tmp.path().string() + "/whiteboard_bg_d1_3.bmp");
  // Pages outside the export, and page 0, have no name; other files are plain snapshots.
  for (const char* name : {"/x/whiteboard_bg_d1_9.bmp", "/x/whiteboard_bg_snapshot_0.bmp"}) pdf->fireSaved(name);
  pdf->fireSaved("/x/other.bmp");
  executor.runAll();
  ASSERT_EQ(cb.pdfExports.size(), 5u);
  EXPECT_EQ(cb.pdfExports[3].page, 9);
  EXPECT_EQ(cb.pdfExports[3].target, "");
  EXPECT_EQ(cb.pdfExports[4].page, 0);
  EXPECT_EQ(cb.pdfExports[4].target, "");
  ASSERT_FALSE(cb.snapshotsEx.empty());
  EXPECT_EQ(cb.snapshotsEx.back().path, "/x/other.bmp");
  EXPECT_FALSE(cb.snapshotsEx.back().web);
}

// Signed links carry their signature in the query: lines that name documents' addresses, and
// lines that carry whole messages, keep every address without its query and fragment.
TEST_F(PagesTest, LogLinesLeaveOutTheQueriesOfAddresses) {
  const std::string secret = "X-Amz-Signature=5ecret";
  const std::string query = "?X-Amz-Credential=AK%2F1&" + secret + "#f";
  auto bare = [](const std::string& name) { return "https://store.test/b/" + name; };
  auto link = [&](const std::string& name) { return bare(name) + query; };
  // A message whose text carries `address`, and the line that logs it.
  auto h5 = [](const std::string& id, const std::string& address, const std::string& medias) {
    return R"({"cmd":"resource","userId":"8","resourceType":"h5","resourceId":")" + id +
           R"(","resource":{"url":")" + address + R"(","pageNum":1,"curstep":0)" + medias + "}}";
  };
  auto other = [](const std::string& cmd, const std::string& address) {
    return R"({"cmd":")" + cmd + R"(","userId":"8","note":")" + address + R"("})";
  };
  LogCapture log;
  struct Row {
    const char* name;
    std::function<void()> act;
    std::string line;
  };
  const std::vector<Row> rows{
      {"added H5 document",
       [&] {
         ASSERT_EQ(ctl->addH5File("h", link("h.html"), link("h.zip"), {}, "h", {}), 0);
         ASSERT_EQ(ctl->activateDoc("h"), 0);
       },
       "addH5File fileId=h,url=" + bare("h.html") + ",download=" + bare("h.zip") + ","},
      {"added PDF document", [&] { ASSERT_EQ(ctl->addPdfFile("p", link("p.pdf"), link("dl.pdf"), {}, "p", {}), 0); },
       "addPdfFile fileId=p,url=" + bare("p.pdf") + ",download=" + bare("dl.pdf") + ","},
      {"updated H5 document", [&] { ASSERT_EQ(ctl->updateH5File("h", link("h2.html"), link("h2.zip"), {}), 0); },
       "updateH5File fileId=h,url=" + bare("h2.html") + ",download=" + bare("h2.zip") + ","},
      {"H5 resource: its message", [&] { ASSERT_EQ(ctl->onRecvMsg(h5("h", link("h3.html"), "")), 0); },
       "onRecvMsg str = " + h5("h", bare("h3.html"), "") + ", this = "},
      {"H5 resource: the page's new address", [] {},
       "onHandleH5Resource url change " + bare("h3.html") + ",page=1"},
      {"resource body that does not read",
       [&] { ASSERT_EQ(ctl->onRecvMsg(h5("h9", link("h9.html"), R"(,"medias":"x")")), -1); },
       R"(parseResourceMsg str = {"curstep":0,"medias":"x","pageNum":1,"url":")" + bare("h9.html") +
           R"("}, exception)"},
      {"resource with a wrong key type",
       [&] {
         ASSERT_EQ(ctl->onRecvMsg(R"({"cmd":"resource","userId":"8","resourceType":"doc","resourceId":"d",)"
                                  R"("resource":{"pagelist":")" +
                                  link("d.png") + R"("}})"),
                   -1);
       },
       R"(parseResourceMsg str = {"pagelist":")" + bare("d.png") + R"("}, exception)"},
      {"setting", [&] { ctl->onRecvMsg(other("setting", link("s.png"))); },
       "onRecvMsg str = " + other("setting", bare("s.png"))},
      {"page control", [&] { ctl->onRecvMsg(other("wbctrl", link("c.png"))); },
       "onRecvMsg str = " + other("wbctrl", bare("c.png"))},
      {"notification", [&] { ctl->onRecvMsg(other("notification", link("n.png"))); },
       "onRecvMsg str = " + other("notification", bare("n.png"))},
      {"message that does not read",
       [&] {
         ASSERT_EQ(ctl->onRecvMsg(R"({"cmd":"resource","resourceType":"doc","url":")" + link("x.png") + R"("})"), -1);
       },
       R"(onRecvMsg str = {"cmd":"resource","resourceType":"doc","url":")" + bare("x.png") + R"("}, exception)"},
      {"drawing that does not read",
       [&] {
         ASSERT_EQ(ctl->onRecvMsg(R"({"cmd":"draw","version":2,"userId":"5","nodeId":"7","objSeq":1,)"
                                  R"("pageId":"0 65536","ntpTime":"t","timestamp":1,"object":{"shape":"image",)"
                                  R"("image":{"url":")" +
                                  link("i.png") + R"(","width":"wide","height":4}}})"),
                   -1);
       },
       R"(parseDrawMsg str = {"cmd":"draw","nodeId":"7","ntpTime":"t","objSeq":1,"object":{"image":{"height":4,)"
       R"("url":")" + bare("i.png") + R"(","width":"wide"},"shape":"image"},"pageId")"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    r.act();
    EXPECT_TRUE(log.contains(r.line)) << r.line;
  }
  std::lock_guard<std::mutex> lock(log.mutex);
  for (const auto& l : log.lines) EXPECT_EQ(l.find(secret), std::string::npos) << l;
}

}  // namespace
}  // namespace quira::test
