#include "ControllerFixture.h"

namespace quira::test {
namespace {

// Two controllers with their own node ids joined through an echo bus.
class TwoControllers : public ::testing::Test {
protected:
  void SetUp() override {
    a = makeController(QuiraWbControllerParam{}, nullptr, &cbA);
    b = makeController(QuiraWbControllerParam{}, nullptr, &cbB);
    ASSERT_TRUE(a && b);
    a->setNID(1);
    a->setUserInfo(11, "a");
    b->setNID(2);
    b->setUserInfo(22, "b");
    a->setCmdObserver(&obsA);
    b->setCmdObserver(&obsB);
    // Both boards start from the same default page list, as a join would leave them.
    bus.join(a.get(), cbA);
    bus.join(b.get(), cbB);
    a->resendContent("");
    bus.pump();
  }
  void TearDown() override {
    a->setCmdObserver(nullptr);
    b->setCmdObserver(nullptr);
  }
  std::string addPageOnA(std::uint32_t after, std::uint32_t word) {
    std::string id;
    std::uint32_t n = after;
    a->getPageId(id, 3, n, false);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(a->sendWhiteBoardCtrlInfo(word, id, after), 0);
    return id;
  }

  FakeObjectFactory factory;
  RecordingCallback cbA, cbB;
  RecordingObserver obsA, obsB;
  EchoBus bus;
  ControllerPtr a, b;
};

TEST_F(TwoControllers, PageActionsApplyOnBothOnlyOnArrival) {
  auto defA = a->files().getDocFileInfo("default");
  auto defB = b->files().getDocFileInfo("default");
  ASSERT_EQ(defA->pageIds, defB->pageIds);
  const std::uint32_t verBefore = a->pageMsgCount();
  const std::string p = addPageOnA(1, 3 | 0x10000 | 0x20000);
  EXPECT_EQ(defA->pageCount, 1u);  // not applied when sent
  EXPECT_EQ(defB->pageCount, 1u);
  bus.pump();
  EXPECT_EQ(defA->pageIds, (std::vector<std::string>{"0 65536", p}));
  EXPECT_EQ(defB->pageIds, defA->pageIds);
  EXPECT_EQ(a->currentCanvas()->getPageId(), p);
  EXPECT_EQ(b->currentCanvas()->getPageId(), p);
  ASSERT_EQ(obsA.actions.size(), 1u);  // only the sender's observer, and only with recAct
  EXPECT_EQ(obsA.actions[0].action, 3);
  EXPECT_EQ(obsA.actions[0].after, 2);
  EXPECT_TRUE(obsB.actions.empty());
  EXPECT_EQ(a->pageMsgCount(), verBefore + 1);
  // The sender re-sent "doc" and "setting" with the next "ver".
  const auto settings = cbA.sentWith("\"cmd\":\"setting\"");
  ASSERT_FALSE(settings.empty());
  EXPECT_NE(settings.back().text.find("\"ver\":" + std::to_string(verBefore + 1)), std::string::npos);
  EXPECT_EQ(b->pageMsgCount(), verBefore);

  // Without recAct the observer hears nothing.
  a->sendWhiteBoardCtrlInfo(5, "0 65536", 1);
  bus.pump();
  EXPECT_EQ(obsA.actions.size(), 1u);
  EXPECT_EQ(b->currentCanvas()->getPageId(), "0 65536");

  // Delete the first page on both.
  a->sendWhiteBoardCtrlInfo(4 | 0x10000, "0 65536", 1);
  bus.pump();
  EXPECT_EQ(defA->pageIds, std::vector<std::string>{p});
  EXPECT_EQ(defB->pageIds, std::vector<std::string>{p});
  ASSERT_EQ(obsA.actions.size(), 2u);
  EXPECT_EQ(obsA.actions[1].action, 4);
}

TEST_F(TwoControllers, RepeatedAddPageLeavesOneEntryAndResendsThePage) {
  const std::string p = addPageOnA(1, 3 | 0x20000);
  bus.pump();
  QzShapeInfo pen;
  pen.type = 2;
  pen.userId = 11;
  pen.pageId = p;
  pen.points = {1, 2};
  pen.mask = kMaskPoints;
  a->sendDrawObjInfo({1, 1}, pen);
  bus.pump();
  cbA.clearSent();
  // The same "addpage" once more, as any participant could send it.
  a->sendWhiteBoardCtrlInfo(3 | 0x20000, p, 1);
  bus.pump();
  for (auto* c : {a.get(), b.get()}) {
    auto def = c->files().getDocFileInfo("default");
    EXPECT_EQ(std::count(def->pageIds.begin(), def->pageIds.end(), p), 1);
    EXPECT_EQ(def->pageCount, 2u);
  }
  EXPECT_FALSE(cbA.sentWith("\"cmd\":\"draw\"").empty());  // the known page's objects were re-sent
}

TEST_F(TwoControllers, DocumentAddedOnOneAppearsOnTheOtherAndActivationSwitchesBoth) {
  ASSERT_EQ(a->addBgImageFiles("imgs", {}, {"t1"}, "pics", {}), 0);
  bus.pump();
  auto onB = b->files().getDocFileInfo("imgs");
  ASSERT_TRUE(onB);
  EXPECT_EQ(onB->name, "pics");
  EXPECT_EQ(onB->creator, 11u);
  EXPECT_EQ(cbB.docsAdded, std::vector<std::string>{"imgs"});
  ASSERT_EQ(a->activateDoc("imgs"), 0);
  EXPECT_EQ(a->currentFile()->fileId, "imgs");
  bus.pump();
  EXPECT_EQ(b->currentFile()->fileId, "imgs");
  EXPECT_EQ(b->getCurDocId(), "imgs");
  EXPECT_EQ(a->activateDoc("missing"), -5);
}

class PageTables : public ControllerTest {
protected:
  // The default document with pages P1..P5 (P1 is the first page) on canvases.
  void fivePages() {
    auto def = ctl->files().getDocFileInfo("default");
    std::vector<std::string> ids{firstPage()};
    for (int i = 0; i < 4; ++i) {
      std::string id;
      std::uint32_t n = 1;
      ctl->getPageId(id, 3, n, false);
      ids.push_back(id);
    }
    std::string prev, next;
    for (std::size_t i = 1; i < ids.size(); ++i) ctl->addPage(def, static_cast<int>(i), ids[i], prev, next, false);
    pages = ids;
  }
  std::vector<std::string> pages;
};

TEST_F(PageTables, AddPageTable) {
  auto def = ctl->files().getDocFileInfo("default");
  struct Row {
    int pageNum;
    std::size_t index;
  };
  for (const Row& r : {Row{0, 0}, Row{1, 1}, Row{-1, 3}, Row{99, 4}}) {
    std::string id, prev, next;
    std::uint32_t n = 1;
    ctl->getPageId(id, 3, n, false);
    LogCapture log;
    ASSERT_EQ(ctl->addPage(def, r.pageNum, id, prev, next, false), 0);
    EXPECT_EQ(def->pageIds.at(r.index), id) << r.pageNum;
    EXPECT_EQ(log.contains("addPage invalid pageNum"), r.pageNum < 0 || r.pageNum == 99) << r.pageNum;
  }
  EXPECT_EQ(def->pageCount, 5u);
}

TEST_F(PageTables, AddPageWithSwitchOnAnotherDocument) {
  ASSERT_EQ(ctl->addBgImageFiles("d2", {}, {}, "d2", {}), 0);
  auto d2 = ctl->files().getDocFileInfo("d2");
  const auto current = ctl->currentCanvas();
  std::string prev, next;
  ASSERT_EQ(ctl->addPage(d2, 1, "x 1", prev, next, true), 0);
  EXPECT_EQ(d2->curPageId, "x 1");
  EXPECT_EQ(ctl->currentCanvas(), current);
}

TEST_F(PageTables, DelPageTable) {
  struct Row {
    bool autoSwitch;
    const char* newCurrent;
  };
  // Deleting page 3 of 5 while page 1 is current.
  for (const Row& r : {Row{false, "p2"}, Row{true, "p4"}}) {
    TearDown();
    SetUp();
    fivePages();
    auto def = ctl->files().getDocFileInfo("default");
    std::string prev, next;
    ASSERT_EQ(ctl->selectPage(def, pages[0], prev, next), 0);
    const std::string deleted = pages[2];
    ASSERT_EQ(ctl->delPage(def, deleted, prev, next, r.autoSwitch), 0);
    const std::string expect = std::string(r.newCurrent) == "p2" ? pages[1] : pages[3];
    EXPECT_EQ(def->curPageId, expect) << r.autoSwitch;
    EXPECT_EQ(ctl->currentCanvas()->getPageId(), expect);
    EXPECT_EQ(ctl->findCanvas(deleted), nullptr);
    EXPECT_EQ(def->pageCount, 4u);
  }
}

TEST_F(PageTables, DelPageRefusals) {
  auto def = ctl->files().getDocFileInfo("default");
  std::string prev, next;
  EXPECT_EQ(ctl->delPage(def, firstPage(), prev, next, false), -2);  // the last page stays
  fivePages();
  EXPECT_EQ(ctl->delPage(def, "no canvas", prev, next, false), -4);
  // A page of another document keeps its canvas.
  ASSERT_EQ(ctl->addBgImageFiles("other", {}, {}, "o", {}), 0);
  ASSERT_EQ(ctl->onRecvMsg(R"({"cmd":"resource","resourceType":"doc","resourceId":"other",)"
                           R"("resource":{"pagelist":["o1","o2"],"curpage":"o1","ver":9}})"),
            0);
  LogCapture log;
  EXPECT_EQ(ctl->delPage(def, "o1", prev, next, false), -4);
  EXPECT_TRUE(log.contains("CQuiraWbControllerImpl::delPage page not found o1"));
  EXPECT_NE(ctl->findCanvas("o1"), nullptr);
  EXPECT_EQ(def->pageCount, 5u);
  EXPECT_EQ(ctl->selectPage(def, "o1", prev, next), -4);
}

TEST_F(ControllerTest, DocumentsAddAndRemove) {
  EXPECT_EQ(ctl->addPdfFile("p", "", "", {}, "n", {}), -4);
  EXPECT_EQ(ctl->addH5File("h", "", "", {}, "n", {}), -4);
  ASSERT_EQ(ctl->addH5File("ext", "http://x", "", {}, "n", QuiraWbFileInfo{"orvo-external-html", "", ""}), 0);
  auto ext = ctl->files().getDocFileInfo("ext");
  EXPECT_EQ(ext->kind, 4);
  EXPECT_EQ(ext->fileKey, "ext");
  ASSERT_EQ(ctl->addExternalFile("none", 0, 10, 10, "n"), 0);
  EXPECT_EQ(ctl->files().getDocFileInfo("none")->pageIds, std::vector<std::string>{""});
  EXPECT_EQ(ctl->saveDocPages("ext", "/tmp"), -7);
  EXPECT_EQ(ctl->saveDocPages("missing", "/tmp"), -5);
  EXPECT_EQ(ctl->saveDocPages("default", "/tmp"), 0);
  EXPECT_EQ(ctl->saveDocPages("default", "/tmp"), -2);  // one save at a time
  cb.clearSent();
  ASSERT_EQ(ctl->removeWhiteboardFile("ext"), 0);
  const auto clears = cb.sentWith("\"cmd\":\"clear\"");
  ASSERT_EQ(clears.size(), 2u);
  EXPECT_NE(clears[0].text.find(R"("id":["ext"])"), std::string::npos);
  EXPECT_NE(clears[1].text.find(R"("id":["ext-external-h5"],"objType":"resource","resourceType":"external-h5")"),
            std::string::npos);
  EXPECT_EQ(ctl->getCurDocId(), "default");
  EXPECT_EQ(ctl->removeWhiteboardFile("ext"), -5);
  // Re-adding a document id keeps one document and gives it new first pages.
  ASSERT_EQ(ctl->addBgImageFiles("imgs", {"u1"}, {}, "i", {}), 0);
  const std::string first = ctl->files().getDocFileInfo("imgs")->pageIds[0];
  ASSERT_EQ(ctl->addBgImageFiles("imgs", {"u1"}, {}, "i", {}), 0);
  EXPECT_NE(ctl->files().getDocFileInfo("imgs")->pageIds[0], first);
  EXPECT_EQ(ctl->files().getDocFileInfo("imgs")->pageCount, 1u);
}

TEST_F(ControllerTest, ActivateDocPausesTheMediaOfTheDocumentLeft) {
  ASSERT_EQ(ctl->addH5File("h5", "http://h/a", "", {}, "n", {}), 0);
  ASSERT_EQ(ctl->addBgImageFiles("pics", {}, {}, "p", {}), 0);
  ASSERT_EQ(ctl->activateDoc("h5"), 0);
  auto h5 = ctl->files().getDocFileInfo("h5");
  auto page = std::make_shared<FakeWebPage>();
  h5->webPage = page;
  h5->medias["m1"] = QuiraWbMediaState{true, 1.5, 0};
  h5->medias["m2"] = QuiraWbMediaState{true, 2.5, 0};
  cb.clearSent();
  ASSERT_EQ(ctl->activateDoc("pics"), 0);
  EXPECT_EQ(page->calls, (std::vector<std::string>{"setMediaState m1,0,1.500000", "setMediaState m2,0,2.500000", "hide"}));
  EXPECT_FALSE(h5->medias["m1"].play);
  const auto sent = cb.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].text.find("\"resourceType\":\"h5\""), std::string::npos);
  EXPECT_TRUE(sent[0].flag);
  EXPECT_NE(sent[1].text.find(R"("list":["pics"])"), std::string::npos);
  EXPECT_TRUE(sent[1].flag);
  EXPECT_EQ(ctl->getCurDocId(), "pics");
  EXPECT_EQ(ctl->activateDoc("missing"), -5);
}

TEST(ControllerWebPages, NullContainerClosesEveryWebPage) {
  FakeObjectFactory factory;
  FakeCourseWare courseware;
  RecordingCallback cb;
  QuiraWbControllerParam p;
  p.path = "wb1";
  ControllerPtr ctl(static_cast<CQuiraWbControllerImpl*>(createQuiraWbController(p, nullptr, &courseware, &cb)));
  ASSERT_TRUE(ctl);
  for (const char* id : {"h1", "h2"}) {
    ASSERT_EQ(ctl->addH5File(id, "http://h/x", "", {}, id, {}), 0);
    ctl->files().getDocFileInfo(id)->webPage = std::make_shared<FakeWebPage>();
  }
  ctl->setRenderContainer(nullptr);
  EXPECT_EQ(courseware.closed, (std::vector<std::string>{"wb1-h1", "wb1-h2"}));
  EXPECT_FALSE(ctl->files().getDocFileInfo("h1")->webPage);
}

TEST_F(ControllerTest, RemovingAPlainDocumentSendsOneClearAndActivatesTheFirst) {
  ASSERT_EQ(ctl->addBgImageFiles("a", {}, {}, "a", {}), 0);
  ASSERT_EQ(ctl->addBgImageFiles("b", {}, {}, "b", {}), 0);
  ASSERT_EQ(ctl->activateDoc("a"), 0);
  cb.clearSent();
  ASSERT_EQ(ctl->removeWhiteboardFile("b"), 0);
  EXPECT_EQ(cb.sentWith("\"cmd\":\"clear\"").size(), 1u);
  EXPECT_EQ(ctl->getCurDocId(), "default");  // the first document, as every peer does it
  EXPECT_EQ(ctl->currentFile()->fileId, "default");
}

}  // namespace
}  // namespace quira::test
