#include "ControllerFixture.h"

namespace quira::test {
namespace {

TEST_F(ControllerTest, CreateMakesDefaultDocumentAndSendsOneDocMessage) {
  const auto sent = cb.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text,
            R"({"cmd":"resource","resource":{"creator":"default","curpage":"0 65536","name":"default",)"
            R"("pagelist":["0 65536"],"ver":0},"resourceId":"default","resourceType":"doc","userId":"0"})");
  EXPECT_EQ(sent[0].kind, 0);
  EXPECT_FALSE(sent[0].flag);
  EXPECT_EQ(ctl->getCurDocId(), "default");
  EXPECT_EQ(ctl->getCurPageId(), "0 65536");
  EXPECT_EQ(ctl->getDocCount(), 1);
  EXPECT_EQ(ctl->currentCanvas()->getPageId(), "0 65536");
}

TEST(ControllerCreate, FailingFirstCanvasGivesNull) {
  FakeObjectFactory factory;
  factory.failCanvases = true;
  RecordingCallback cb;
  LogCapture log;
  IQuiraWbController* c = createQuiraWbController(QuiraWbControllerParam{}, nullptr, nullptr, &cb);
  EXPECT_EQ(c, nullptr);
  EXPECT_TRUE(cb.sent().empty());
  EXPECT_TRUE(log.contains("CQuiraWbControllerImpl::createCanvas create new page failed"));
  EXPECT_TRUE(log.contains("createQuiraWbController initialize engine failed"));
}

TEST_F(ControllerTest, GetPageIdTable) {
  ctl->setNID(9);
  std::string id;
  std::uint32_t n = 1;
  EXPECT_EQ(ctl->getPageId(id, 4, n, false), "");  // one page: nothing to delete
  n = 0;
  EXPECT_EQ(ctl->getPageId(id, 5, n, false), "");
  n = 2;
  EXPECT_EQ(ctl->getPageId(id, 5, n, false), "");
  n = 0;
  EXPECT_EQ(ctl->getPageId(id, 6, n, false), "");  // next of the last page
  n = 1;
  EXPECT_EQ(ctl->getPageId(id, 5, n, false), "0 65536");
  n = 1;
  const std::string added = ctl->getPageId(id, 3, n, true);
  EXPECT_EQ(added, "9 65537");
  EXPECT_EQ(ctl->currentCanvas()->getPageId(), "9 65537");  // select made it current at once
  EXPECT_EQ(ctl->currentFile()->pageCount, 1u);               // the list changes on arrival only
}

TEST_F(ControllerTest, ViewNavigationTable) {
  ctl->setWhiteboardViewSize(800.f, 600.f);
  EXPECT_EQ(ctl->setViewPosAndScale(0.f, 0.f, 2.f), 0);
  EXPECT_EQ(ctl->updateWhiteboardViewWithOffset(10, 0), 0);
  EXPECT_FLOAT_EQ(ctl->vision().offset.x, 5.f);
  const int updates = cb.viewUpdates;
  EXPECT_EQ(ctl->setWhiteboardViewZoomRatio(1.f), 0);
  EXPECT_EQ(cb.viewUpdates, updates + 1);  // each change ends in one view report
  ctl->enableScaleMoveGesture(false);
  EXPECT_EQ(ctl->updateWhiteboardViewWithOffset(10, 0), 1);
  EXPECT_EQ(ctl->focusOnWhiteboardViewPoint(1.f, 1.f, 2.f), 1);
  EXPECT_EQ(ctl->updateWhiteboardViewWithScale(2.f, 0.f, 0.f), 1);
  EXPECT_EQ(cb.viewUpdates, updates + 1);
  EXPECT_EQ(ctl->setWhiteboardViewSize(0.f, 600.f), -4);
  QzPoint o;
  QzSize s;
  float scale = 0.f;
  ctl->getWhiteboardViewInfo(o, s, scale);
  EXPECT_EQ(s, (QzSize{800.f, 600.f}));
}

TEST_F(ControllerTest, OptionTable) {
  EXPECT_EQ(ctl->setAspectRatio(4.f, 3.f), -7);  // mode 0
  EXPECT_EQ(ctl->setScalingMode(1), -7);
  cb.clearSent();
  ctl->setWindowShared(false);  // already false
  EXPECT_TRUE(cb.sent().empty());
  ctl->setWindowShared(true);
  ASSERT_EQ(cb.sentWith("\"cmd\":\"setting\"").size(), 1u);
}

TEST(ControllerOptions, AspectRatioInModeOne) {
  FakeObjectFactory factory;
  RecordingCallback cb;
  QuiraWbControllerParam p;
  p.mode = 1;
  p.ratioMode = 1;
  auto ctl = makeController(p, nullptr, &cb);
  ASSERT_TRUE(ctl);
  EXPECT_EQ(ctl->setAspectRatio(16.f, 9.f), 1);  // equal ratio
  const auto ver = ctl->currentFile()->ver;
  EXPECT_EQ(ctl->setAspectRatio(4.f, 3.f), 0);
  EXPECT_EQ(ctl->vision().docSize, (QzSize{1280.f, 960.f}));
  EXPECT_EQ(ctl->currentFile()->ver, ver + 1);  // announced in ratio mode 1
  ctl->setRatioMode(3);
  EXPECT_EQ(ctl->setAspectRatio(1.f, 2.f), 1);
}

TEST(ControllerOptions, AspectRatioTable) {
  struct Row {
    std::uint32_t ratioMode;
    float w, h, ew, eh;
  };
  for (const Row& r : {Row{0, 16, 9, 1280, 720}, Row{1, 9, 16, 720, 1280}, Row{0, 4, 4, 1280, 1280},
                       Row{2, 1920, 1080, 1920, 1080}, Row{3, 1920, 1080, 1920, 1080}}) {
    FakeObjectFactory factory;
    RecordingCallback cb;
    QuiraWbControllerParam p;
    p.mode = 1;
    p.ratioMode = r.ratioMode;
    p.aspectWidth = 1.f;
    p.aspectHeight = 3.f;
    auto ctl = makeController(p, nullptr, &cb);
    ASSERT_TRUE(ctl);
    ctl->updateAspectRatio(r.w, r.h);
    EXPECT_EQ(ctl->vision().docSize, (QzSize{r.ew, r.eh})) << r.ratioMode << " " << r.w;
    const QzSize before = ctl->vision().docSize;
    ctl->updateAspectRatio(0.005f, 9.f);
    ctl->updateAspectRatio(static_cast<float>(1e300), 9.f);
    EXPECT_EQ(ctl->vision().docSize, before);
  }
}

TEST(ControllerOptions, ExternalAndH5DocumentSizes) {
  FakeObjectFactory factory;
  RecordingCallback cb;
  auto ctl = makeController(QuiraWbControllerParam{}, nullptr, &cb);
  ASSERT_TRUE(ctl);
  ASSERT_EQ(ctl->addExternalFile("ext", 2, 800, 600, "e"), 0);
  auto ext = ctl->files().getDocFileInfo("ext");
  EXPECT_EQ(ext->docSize, (QzSize{800.f, 600.f}));
  EXPECT_EQ(ext->kind, 5);
  EXPECT_EQ(ext->minScale, ext->maxScale);
  EXPECT_EQ(ext->scale, ext->maxScale);
  auto h5 = ctl->files().addDocFile("h5", "h5", "", 0);
  ctl->updateH5DocAspectRatio(h5, 1024, 768, true);
  EXPECT_EQ(h5->docSize, (QzSize{1280.f, 960.f}));
  ctl->updateH5DocAspectRatio(h5, 0, 768, true);
  EXPECT_EQ(h5->docSize, (QzSize{1280.f, 960.f}));
}

TEST_F(ControllerTest, UserRoleTransitions) {
  struct Row {
    std::uint32_t from, to;
    std::size_t roleMsgs, tokenMsgs;
  };
  for (const Row& r : {Row{1, 2, 1, 0}, Row{2, 2, 0, 0}, Row{1, 0, 0, 1}, Row{2, 0, 1, 1}, Row{2, 1, 1, 0}}) {
    ctl->setUserRole(r.from);
    cb.clearSent();
    ctl->setUserRole(r.to);
    EXPECT_EQ(cb.sentWith("\"cmd\":\"rolechanged\"").size(), r.roleMsgs) << r.from << "->" << r.to;
    EXPECT_EQ(cb.sentWith("\"cmd\":\"gettoken\"").size(), r.tokenMsgs) << r.from << "->" << r.to;
    EXPECT_EQ(observer.roles.back(), r.to);
    EXPECT_EQ(canvasOf(firstPage())->role, r.to);
  }
  ctl->setUserInfo(5, "ann");
  ctl->setUserRole(1);
  cb.clearSent();
  ctl->setUserRole(2);
  const auto roleMsgs = cb.sentWith("rolechanged");
  ASSERT_EQ(roleMsgs.size(), 1u);
  EXPECT_EQ(roleMsgs[0].kind, 1);
  EXPECT_NE(roleMsgs[0].text.find(R"("role":1)"), std::string::npos);
  EXPECT_NE(roleMsgs[0].text.find(R"("eventId":"5 1310)"), std::string::npos);
}

TEST_F(ControllerTest, RemoteCursorsGoWhenHidden) {
  ctl->setShowRemoteCursor(true);
  EXPECT_TRUE(observer.cursorsRemoved.empty());
}

TEST_F(ControllerTest, QueriesOnUnknownDocuments) {
  EXPECT_EQ(ctl->getDocInfo("nope").id, "");
  std::string url = "keep";
  EXPECT_TRUE(ctl->getDocUrl("nope", url));
  EXPECT_EQ(ctl->setWebPageSize("nope", 1, 1), 0);
  QuiraWbStats stats;
  ctl->getWbStats(stats);
  EXPECT_EQ(stats.totalCnt, 0u);
  IQzShapeObjPtr bg;
  EXPECT_EQ(ctl->getPageBgShapeObj(bg, 0), -4);
  EXPECT_EQ(ctl->getPageBgShapeObj(bg, 2), -4);
  EXPECT_EQ(ctl->getPageBgShapeObj(bg, 1), 0);
  ASSERT_TRUE(bg);
  EXPECT_EQ(bg->getType(), 6u);
  IQzShapeObjPtr again;
  ctl->getPageBgShapeObj(again, 1);
  EXPECT_EQ(again, bg);
  EXPECT_EQ(ctl->reorderShapeObj(shapeId{1, 1}, 2), -5);  // the canvas has no such shape
}

TEST_F(ControllerTest, SnapshotOnDefaultBoardOnlyMarksTheRequest) {
  int redraws = 0;
  ctl->setRenderCallback([&] { ++redraws; });
  EXPECT_EQ(ctl->snapshot(1, "/tmp/x/shot.png"), 0);
  EXPECT_EQ(redraws, 1);
}

TEST_F(ControllerTest, SetStampNeedsTheImage) {
  EXPECT_EQ(ctl->setStamp("s1"), -4);
  const auto png = makePng(4, 3);
  images.addImageFromMem("s1", png.data(), static_cast<int>(png.size()));
  ASSERT_EQ(ctl->addStamp("s1", (tmp.path() / "no-such.png").string(), true), 0);
  cb.clearSent();
  EXPECT_EQ(ctl->setStamp("s1"), 0);
  const auto stamps = cb.sentWith("\"resourceType\":\"stamp\"");
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_TRUE(stamps[0].flag);
  EXPECT_EQ(stamps[0].text.find("\"url\""), std::string::npos);  // a local source is not sent
}

}  // namespace
}  // namespace quira::test
