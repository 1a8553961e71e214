#include <nlohmann/json.hpp>

#include "ControllerFixture.h"

namespace quira::test {
namespace {

constexpr int kBase = 20;  // ms: the scaled-down base time-out

std::string imageDraw(const std::string& page, const std::string& url, int seq) {
  return R"({"cmd":"draw","version":2,"userId":"5","nodeId":"7","objSeq":)" + std::to_string(seq) +
         R"(,"pageId":")" + page + R"(","ntpTime":"t","timestamp":1,"object":{"shape":"image","image":{"url":")" +
         url + R"(","width":4,"height":4}}})";
}

std::string docResource(const std::string& id, const std::vector<std::string>& pages, const std::string& cur) {
  nlohmann::json msg{{"cmd", "resource"}, {"userId", "8"}, {"resourceType", "doc"}, {"resourceId", id},
                     {"resource", {{"pagelist", pages}, {"curpage", cur}, {"ver", 1}}}};
  return msg.dump();
}

class DownloadTest : public ControllerTest {
protected:
  void SetUp() override {
    setQuiraDownloadTimeout(kBase);
    ControllerTest::SetUp();
  }
  void TearDown() override {
    ControllerTest::TearDown();
    setQuiraDownloadTimeout(10000);
  }
  // Runs posted completions until `done` holds (the limit only bounds a hang).
  bool pumpUntil(const std::function<bool()>& done) {
    return waitUntil([&] {
      executor.runAll();
      return done();
    });
  }
  std::vector<int> states(const std::string& url) {
    std::vector<int> out;
    for (const auto& d : cb.downloadStates())
      if (d.url == url) out.push_back(d.state);
    return out;
  }
  FakeDownloadQueue queue;
};

TEST_F(DownloadTest, PictureRetriesWithGrowingTimeoutsThenFails) {
  queue.script("p.png", {FakeDownloadQueue::stall(), FakeDownloadQueue::stall(), FakeDownloadQueue::stall(),
                         FakeDownloadQueue::stall()});
  LogCapture log;
  ASSERT_EQ(ctl->onRecvMsg(imageDraw(firstPage(), "p.png", 1)), 0);
  ASSERT_TRUE(pumpUntil([&] { return states("p.png").size() == 5; }));
  std::vector<int> timeouts;
  for (const auto& s : queue.served()) timeouts.push_back(s.timeoutMs);
  EXPECT_EQ(timeouts, (std::vector<int>{kBase, 2 * kBase, 3 * kBase, 4 * kBase}));
  EXPECT_EQ(states("p.png"), (std::vector<int>{0, 0, 0, 0, 2}));
  EXPECT_EQ(cb.downloadStates().back().error, "Timeout");
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(log.contains("fail. count = " + std::to_string(n) + ", err = Timeout"));
  EXPECT_EQ(canvasOf(firstPage())->drawCalls, 0);
}

TEST_F(DownloadTest, UndecodablePictureIsReportedOnceAndNotRetried) {
  queue.script("bad.png", {FakeDownloadQueue::bytes({'n', 'o', 'p', 'e'})});
  ASSERT_EQ(ctl->onRecvMsg(imageDraw(firstPage(), "bad.png", 1)), 0);
  ASSERT_TRUE(pumpUntil([&] { return states("bad.png").size() == 2; }));
  EXPECT_EQ(states("bad.png"), (std::vector<int>{0, 2}));
  EXPECT_EQ(cb.downloadStates().back().error, "invalid image data");
  EXPECT_EQ(queue.served().size(), 1u);
}

TEST_F(DownloadTest, PrioritiesFollowTheCurrentPage) {
  const std::vector<std::string> pages{"9 1", "9 2", "9 3", "9 4", "9 5"};
  ASSERT_EQ(ctl->onRecvMsg(docResource("d", pages, "9 3")), 0);
  ASSERT_EQ(ctl->activateDoc("d"), 0);
  ASSERT_EQ(ctl->currentCanvas()->getPageId(), "9 3");
  queue.pause(true);
  ASSERT_EQ(ctl->onRecvMsg(imageDraw("9 5", "p5", 1)), 0);
  ASSERT_EQ(ctl->onRecvMsg(imageDraw("9 2", "p2", 2)), 0);
  ASSERT_EQ(ctl->onRecvMsg(imageDraw("9 3", "p3", 3)), 0);
  ASSERT_EQ(ctl->onRecvMsg(imageDraw("0 65536", "other", 4)), 0);  // a page of another document
  ASSERT_EQ(queue.pushed(), 4u);
  queue.pause(false);
  ASSERT_TRUE(waitUntil([&] { return queue.served().size() == 4; }));
  std::vector<std::pair<std::string, int>> order;
  for (const auto& s : queue.served()) order.emplace_back(s.url, s.priority);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, int>>{{"p3", 2000}, {"p5", 998}, {"p2", 998}, {"other", 1}}));
}

TEST_F(DownloadTest, RemovedPageStillStoresThePictureAndReportsDone) {
  ASSERT_EQ(ctl->onRecvMsg(docResource("d", {"9 1"}, "9 1")), 0);
  std::weak_ptr<IQuiraWbCanvas> page = ctl->findCanvas("9 1");
  queue.pause(true);
  queue.script("p.png", {FakeDownloadQueue::bytes(makePng(4, 4))});
  ASSERT_EQ(ctl->onRecvMsg(imageDraw("9 1", "p.png", 1)), 0);
  ASSERT_EQ(ctl->onRecvMsg(R"({"cmd":"clear","userId":"8","objType":"resource","resourceType":"doc",)"
                           R"("clearType":0,"id":["d"]})"), 0);
  EXPECT_TRUE(page.expired());
  queue.pause(false);
  ASSERT_TRUE(pumpUntil([&] { return states("p.png").size() == 2; }));
  EXPECT_EQ(states("p.png"), (std::vector<int>{0, 1}));
  EXPECT_TRUE(images.findImage("p.png"));
  EXPECT_EQ(cb.contentChanges, 0);
}

TEST_F(DownloadTest, BackgroundPicturesGoOnePerPage) {
  ASSERT_EQ(ctl->onRecvMsg(docResource("d", {"9 1", "9 2", "9 3"}, "9 1")), 0);
  ASSERT_EQ(ctl->activateDoc("d"), 0);
  queue.pause(true);
  // Two pictures for three pages: the third page keeps its background.
  ASSERT_EQ(ctl->setBgImageFiles({"u1", "u2"}), 0);
  ASSERT_EQ(queue.pushed(), 2u);
  EXPECT_FALSE(canvasOf("9 3")->bg());
  queue.script("u1", {FakeDownloadQueue::bytes(makePng(8, 6))});
  queue.script("u2", {FakeDownloadQueue::bytes(makePng(8, 6))});
  queue.pause(false);
  ASSERT_TRUE(pumpUntil([&] { return states("u2").size() == 2 && states("u1").size() == 2; }));
  std::vector<std::uint32_t> pagesReported;
  for (const auto& d : cb.downloadStates())
    if (d.state == 1) pagesReported.push_back(d.page);
  std::sort(pagesReported.begin(), pagesReported.end());
  EXPECT_EQ(pagesReported, (std::vector<std::uint32_t>{1, 2}));
  auto bg = canvasOf("9 1")->bg();
  ASSERT_TRUE(bg);
  EXPECT_GT(bg->rectCalls, 0);  // placed once its picture arrived
  ASSERT_EQ(observer.shapesChanged.size(), 2u);
  std::map<IQzShapeObjPtr, std::string> urls;
  for (std::size_t i = 0; i < 2; ++i) urls[observer.shapesChanged[i]] = observer.infosChanged[i].image.url;
  EXPECT_EQ(urls[bg], "u1");
  EXPECT_EQ(urls[canvasOf("9 2")->bg()], "u2");
}

TEST_F(DownloadTest, HelperGoneOrExecutorMissing) {
  // A helper destroyed while its download runs: nothing is called.
  auto other = std::make_unique<QuiraWbControllerHelper>();
  ManualExecutor otherExec;
  other->setExecutor(otherExec.executor());
  ctl->setHelper(other.get());
  queue.pause(true);
  queue.script("a.png", {FakeDownloadQueue::bytes(makePng(4, 4))});
  ASSERT_EQ(ctl->onRecvMsg(imageDraw(firstPage(), "a.png", 1)), 0);
  ctl->setHelper(&helper);
  other.reset();
  queue.pause(false);
  ASSERT_TRUE(waitUntil([&] { return queue.finished() == 1; }));
  EXPECT_EQ(otherExec.pending(), 0u);
  EXPECT_EQ(states("a.png"), std::vector<int>{0});
  EXPECT_FALSE(images.findImage("a.png"));

  // No executor: the bytes are dropped, the domain reporter still hears of the result.
  std::vector<bool> reported;
  std::mutex m;
  helper.setDomainReporter([&](const std::string&, const std::string&, const std::string&, bool ok) {
    std::lock_guard<std::mutex> lock(m);
    reported.push_back(ok);
  });
  helper.setExecutor(nullptr);
  queue.script("b.png", {FakeDownloadQueue::bytes(makePng(4, 4))});
  ASSERT_EQ(ctl->onRecvMsg(imageDraw(firstPage(), "b.png", 2)), 0);
  ASSERT_TRUE(waitUntil([&] { return queue.finished() == 2; }));
  EXPECT_EQ(executor.pending(), 0u);
  EXPECT_FALSE(images.findImage("b.png"));
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(reported, std::vector<bool>{true});
}

// A signed link's query carries its signature: the failure lines name the address without it.
TEST_F(DownloadTest, FailureLinesLeaveOutTheQuery) {
  const std::string secret = "X-Amz-Signature=5ecret";
  auto signedLink = [&](const std::string& name) {
    return "https://store.test/b/" + name + "?X-Amz-Credential=AK%2F1&" + secret + "#f";
  };
  LogCapture log;
  ASSERT_EQ(ctl->addStamp("st2", signedLink("st2.png"), false), 0);
  struct Row {
    const char* name;
    std::function<void()> start;
    std::string line;  // the last attempt's failure line
  };
  const std::vector<Row> rows{
      {"picture on a page", [&] { ASSERT_EQ(ctl->onRecvMsg(imageDraw(firstPage(), signedLink("p.png"), 1)), 0); },
       "downloadImage(canvas) download url https://store.test/b/p.png fail. count = 4, err = 404"},
      {"picture of an object",
       [&] {
         auto shape = std::make_shared<FakeShape>(shapeId{1, 9}, firstPage(), 1, 6);
         ASSERT_EQ(ctl->drawShapeObjWithUrl(shape, QuiraWbMediaRef{"", signedLink("o.png"), "", ""}, 1), 0);
       },
       "downloadImage(shape) download url https://store.test/b/o.png fail. err = 404"},
      {"stamp by its key", [&] { ASSERT_EQ(ctl->addStamp("st1", signedLink("st1.png"), false), 0); },
       "downloadStamp stampId st1, download url https://store.test/b/st1.png fail. count = 4, err = 404"},
      {"stamp on a page",
       [&] {
         ASSERT_EQ(ctl->onRecvMsg(R"({"cmd":"draw","version":2,"userId":"5","nodeId":"7","objSeq":2,"pageId":")" +
                                  firstPage() +
                                  R"(","ntpTime":"t","timestamp":1,"object":{"shape":"stamp","image":{"url":"st2",)"
                                  R"("width":4,"height":4}}})"),
                   0);
       },
       "downloadStamp(canvas) download url https://store.test/b/st2.png fail. count = 4, err = 404"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    r.start();
    EXPECT_TRUE(pumpUntil([&] { return log.contains(r.line); })) << r.line;
  }
  std::lock_guard<std::mutex> lock(log.mutex);
  for (const auto& l : log.lines) EXPECT_EQ(l.find(secret), std::string::npos) << l;
}

// H5 and PDF documents whose files cannot be fetched.
TEST(ControllerBgFile, FourFailuresFallBackToTheWebAddress) {
  setQuiraDownloadTimeout(kBase);
  FakeObjectFactory factory;
  FakeCourseWare courseware;
  RecordingCallback cb;
  TempDir tmp;
  TestImageMgr images{tmp.path()};
  FakeDownloadQueue queue;
  ManualExecutor executor;
  QuiraWbControllerHelper helper;
  helper.setExecutor(executor.executor());
  QuiraWbControllerParam p;
  p.path = "wb";
  ControllerPtr ctl(static_cast<CQuiraWbControllerImpl*>(createQuiraWbController(p, &images, &courseware, &cb)));
  ASSERT_TRUE(ctl);
  ctl->setHelper(&helper);
  int window = 0;
  ctl->setRenderContainer(&window);
  ASSERT_EQ(ctl->addH5File("h", "http://h/page", "http://h/pkg.zip", {}, "h", {}), 0);
  ASSERT_EQ(ctl->addPdfFile("p", "http://h/doc.pdf", "http://h/dl.pdf", {}, "p", {}), 0);
  auto h = ctl->files().getDocFileInfo("h");
  auto pdf = ctl->files().getDocFileInfo("p");
  EXPECT_EQ(h->bgState, 1);
  ASSERT_EQ(ctl->activateDoc("h"), 0);
  ASSERT_TRUE(waitUntil([&] {
    executor.runAll();
    return h->bgState == 3 && pdf->bgState == 3 && queue.finished() == 8;
  }));
  for (const auto& s : queue.served()) EXPECT_EQ(s.timeoutMs, 3 * kBase) << s.url;
  EXPECT_EQ(queue.served()[0].priority, 10);  // neither was current when it started
  // The H5 page shows from its web address; the PDF stays closed.
  ASSERT_EQ(courseware.opened.size(), 1u);
  EXPECT_EQ(courseware.opened[0], "wb-h http://h/page");
  EXPECT_TRUE(factory.pdfs.empty());
  EXPECT_TRUE(cb.pdfOpened.empty());
  // A failed document is not fetched again.
  ASSERT_EQ(ctl->updateH5File("h", "http://h/page2", "http://h/pkg2.zip", {}), 0);
  executor.runAll();
  EXPECT_EQ(queue.pushed(), 8u);
  ctl->setHelper(nullptr);
  setQuiraDownloadTimeout(10000);
}

}  // namespace
}  // namespace quira::test
