// Command observer, editing actions, styles, undo and redo, pages and steps: every local action
// checked as the message the other participant receives.
#include "ExternalFixture.h"

namespace quira::test {
namespace {

class EditingTest : public ExternalTest {
protected:
  void SetUp() override {
    ExternalTest::SetUp();
    bus.join(a.ctl.get(), a.events);
    bus.join(b.ctl.get(), b.events);
    page = a.ctl->getCurPageId();
  }
  // A rectangle drawn from p to q; left listed and marked.
  IQzShapeObjPtr rect(QzPoint p, QzPoint q) {
    IQzShapeObjPtr s = ext->beginShape(4, p);
    work.on([&] { return ext->continueShape(q, false); });
    work.on([&] { return ext->endShape(q); });
    return s;
  }
  IQzShapeObjPtr onB(const shapeId& id) {
    auto canvas = b.ctl->findCanvas(page);
    return canvas ? canvas->getShapeObj(id) : nullptr;
  }
  IQzShapeObjPtr onA(const shapeId& id) { return a.ctl->findCanvas(page)->getShapeObj(id); }
  std::pair<bool, bool> undoRedo() {
    bool u = false, r = false;
    ext->getUndoRedoState(u, r);
    return {u, r};
  }

  Board b{2, 22, &images};
  EchoBus bus;
  std::string page;
};

TEST_F(EditingTest, MoveRectangleIsOneUndoEntryThatThePeerFollows) {
  EXPECT_EQ(undoRedo(), std::make_pair(false, false));
  IQzShapeObjPtr r = rect({100, 100}, {200, 150});
  EXPECT_EQ(undoRedo(), std::make_pair(true, false));
  bus.pump();
  ASSERT_TRUE(onB(r->getShapeId()));
  QzRect start;
  onB(r->getShapeId())->getRegion(start);

  a.events.clearSent();
  work.on([&] { return ext->beginAction(3); });
  for (int i = 1; i <= 100; ++i) {
    if (i > 1) advance(10);
    const float dx = static_cast<float>(i);
    work.on([&] { return ext->updateShapeGeometry({100 + dx, 100, 200 + dx, 150}, r, nullptr); });
  }
  EXPECT_EQ(a.events.count("draw"), 10u) << "one per 101 ms over one second of moves";
  work.on([&] { return ext->endAction(4); });
  EXPECT_EQ(a.events.count("draw"), 11u) << "and the final state once";
  EXPECT_EQ(a.events.codes, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  bus.pump();
  QzRect moved;
  onB(r->getShapeId())->getRegion(moved);
  EXPECT_NEAR(moved.left, start.left + 100.f, 0.5f);

  work.on([&] { return ext->undo(); });
  EXPECT_EQ(undoRedo(), std::make_pair(true, true)) << "the drawing itself is still undoable";
  bus.pump();
  QzRect back;
  onB(r->getShapeId())->getRegion(back);
  EXPECT_NEAR(back.left, start.left, 0.5f);
  EXPECT_NEAR(back.right, start.right, 0.5f);
}

TEST_F(EditingTest, TwoDeletionsInOneAction) {
  IQzShapeObjPtr r1 = rect({10, 10}, {60, 60});
  IQzShapeObjPtr r2 = rect({100, 10}, {160, 60});
  bus.pump();
  a.events.clearSent();
  work.on([&] { return ext->beginAction(5); });
  work.on([&] { return ext->removeShape(r1); });
  work.on([&] { return ext->removeShape(r2); });
  work.on([&] { return ext->endAction(6); });
  EXPECT_EQ(a.events.count("clear"), 2u);
  bus.pump();
  EXPECT_FALSE(onA(r1->getShapeId()));
  EXPECT_FALSE(onB(r2->getShapeId()));
  work.on([&] { return ext->undo(); });
  bus.pump();
  EXPECT_TRUE(onA(r1->getShapeId()));
  EXPECT_TRUE(onA(r2->getShapeId()));
  EXPECT_TRUE(onB(r1->getShapeId()));
  EXPECT_TRUE(onB(r2->getShapeId()));
}

// B removes a shape while A is editing it: A's edits that follow send nothing and make nothing
// again, on either board, whichever edit it is.
TEST_F(EditingTest, EditsOfAShapeAnotherMemberRemovedAreDropped) {
  struct Edit {
    const char* name;
    std::function<int(const IQzShapeObjPtr&)> run;
  };
  const Edit edits[] = {
      {"move", [&](const IQzShapeObjPtr& s) { return ext->updateShapeGeometry({40, 40, 90, 90}, s, nullptr); }},
      {"order", [&](const IQzShapeObjPtr& s) { return ext->setShapeOrder(9, s); }},
      {"text", [&](const IQzShapeObjPtr& s) {
         return ext->updateTextShape(QuiraTextStyle{}, "abc", 3, QuiraViewRect{40, 40, 50, 50}, s);
       }},
      {"line colour of the selection", [&](const IQzShapeObjPtr&) { return ext->setLineColor({255, 0, 0, 255}); }},
      {"none: the move begun before the removal ends", [&](const IQzShapeObjPtr&) { return 0; }},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    IQzShapeObjPtr r = rect({100, 100}, {200, 150});
    const shapeId id = r->getShapeId();
    bus.pump();
    ASSERT_TRUE(onB(id));
    work.on([&] { return ext->beginAction(3); });
    work.on([&] { return ext->updateShapeGeometry({110, 100, 210, 150}, r, nullptr); });
    bus.pump();
    // B's delete reaches both boards.
    b.ctl->clearShapeObj(id, 0, 0);
    b.ctl->sendClearObjInfo(0, 22, {{page, 1}}, {id});
    bus.pump();
    ASSERT_FALSE(onA(id));
    ASSERT_FALSE(onB(id));
    a.events.clearSent();
    work.on([&] { return e.run(r); });
    work.on([&] { return ext->endAction(4); });
    EXPECT_EQ(a.events.count("draw"), 0u);
    bus.pump();
    EXPECT_FALSE(onA(id));
    EXPECT_FALSE(onB(id));
  }
}

TEST_F(EditingTest, ClampsAndNormalisation) {
  struct Width {
    std::uint32_t given, stored;
  };
  for (const Width w : {Width{0, 1}, Width{7, 7}, Width{50, 20}}) {
    work.on([&] { return ext->setLineWidth(w.given); });
    EXPECT_EQ(ext->getLineWidth(), w.stored) << w.given;
  }
  for (const Width s : {Width{4, 10}, Width{30, 30}, Width{200, 96}}) {
    work.on([&] { return ext->setFontSize(s.given); });
    EXPECT_EQ(ext->getTextStyle().fontSize, s.stored) << s.given;
  }
  work.on([&] { return ext->setLineColor({255, 0, 0, 255}); });
  work.on([&] { return ext->setFillColor({0, 0.5f, 0, 1}); });
  IQzShapeObjPtr s = rect({0, 0}, {10, 10});
  QzShapeInfo info;
  info.mask = kMaskStyle;
  s->getShapeInfo(info);
  EXPECT_EQ(info.lineColor, (QzColor{1, 0, 0, 1}));
  EXPECT_EQ(info.fillColor, (QzColor{0, 0.5f, 0, 1}));
  EXPECT_EQ(info.lineWidth, 20u);

  // Restyling the listed rectangle: sent, counted, and undone as one action.
  a.events.clearSent();
  const auto before = ext->getModifyCount();
  work.on([&] { return ext->beginAction(3); });
  work.on([&] { return ext->setLineWidth(3); });
  work.on([&] { return ext->endAction(4); });
  EXPECT_EQ(a.events.count("draw"), 1u) << "a restyle is sent at once; the action moved nothing";
  EXPECT_EQ(ext->getModifyCount(), before + 1);
  work.on([&] { return ext->undo(); });
  s->getShapeInfo(info);
  EXPECT_EQ(info.lineWidth, 20u);
}

TEST_F(EditingTest, TextColourAndFontNotices) {
  QuiraTextStyle style;
  work.on([&] { return ext->addTextShapeAt(style, "a", 1, {10, 10}); });
  EXPECT_EQ(work.on([&] { return ext->setTextColor({0, 0, 0, 1}); }), 0);
  EXPECT_TRUE(notices.textColors.empty()) << "the current colour changes nothing";
  auto list = work.on([&] { return ext->getShapesInRect({0, 0, 1280, 720}); });
  ASSERT_EQ(list.size(), 1u);
  a.events.clearSent();
  const auto count = ext->getModifyCount();
  work.on([&] { return ext->setTextColor({0, 0, 255, 255}); });
  EXPECT_EQ(a.events.count("draw"), 1u);
  EXPECT_EQ(ext->getModifyCount(), count) << "a text colour is not counted";
  ASSERT_EQ(notices.textColors.size(), 1u);
  EXPECT_EQ(ext->getTextStyle().color, (QzColor{0, 0, 1, 1}));
  work.on([&] { return ext->setFontStyle(0x2000); });
  work.on([&] { return ext->setFontStyle(0x2000); });
  EXPECT_EQ(notices.fontStyles, std::vector<std::int32_t>{0x2000});
  work.on([&] { return ext->setFontSize(40); });
  EXPECT_EQ(notices.fontSizes, std::vector<std::int32_t>{40});
  QzTextInfo t;
  list[0]->getTextStyle(t);
  EXPECT_EQ(t.size, 40);
  EXPECT_EQ(t.format, 0x2000);
}

// With the view zoomed, each size crosses between view and page once: the tools keep view sizes,
// shapes get page sizes, and the getters and the font-size notice answer the view size given.
TEST_F(EditingTest, ZoomedViewScalesEachSizeOnce) {
  ASSERT_EQ(work.on([&] { return a.ctl->setWhiteboardViewZoomRatio(2.f); }), 0);
  QzPoint offset;
  QzSize size;
  float scale = 0.f;
  a.ctl->getWhiteboardViewInfo(offset, size, scale);
  ASSERT_FLOAT_EQ(scale, 2.f);

  work.on([&] { return ext->setLineWidth(6); });
  EXPECT_EQ(ext->getLineWidth(), 6u);
  IQzShapeObjPtr r = rect({100, 100}, {300, 200});
  QzShapeInfo info;
  info.mask = kMaskStyle;
  r->getShapeInfo(info);
  EXPECT_EQ(info.lineWidth, 3u) << "page units at zoom 2";

  QuiraTextStyle style;
  style.fontSize = 30;
  work.on([&] { return ext->addTextShapeAt(style, "a", 1, {400, 400}); });
  auto list = work.on([&] { return ext->getShapesInRect({0, 0, 1280, 720}); });
  IQzShapeObjPtr text;
  for (const auto& s : list) {
    if (s->getType() == 7) text = s;
  }
  ASSERT_TRUE(text);
  work.on([&] { return ext->setFontSize(40); });
  EXPECT_EQ(notices.fontSizes, std::vector<std::int32_t>{40});
  EXPECT_EQ(ext->getTextStyle().fontSize, 40u);
  QzShapeInfo t;
  t.mask = kMaskText;
  text->getShapeInfo(t);
  EXPECT_EQ(t.text.size, 20) << "page units at zoom 2";
  QzTextInfo view;
  text->getTextStyle(view);
  EXPECT_EQ(view.size, 40) << "the shape's own view size";
}

TEST_F(EditingTest, ReorderAndTextUpdateHaveTheirOwnEntries) {
  IQzShapeObjPtr r = rect({10, 10}, {60, 60});
  work.on([&] { return ext->beginAction(3); });
  work.on([&] { return ext->setShapeOrder(9, r); });
  work.on([&] { return ext->endAction(4); });
  QzShapeInfo info;
  info.mask = kMaskOrder;
  r->getShapeInfo(info);
  EXPECT_EQ(info.order, 9);
  work.on([&] { return ext->undo(); });
  r->getShapeInfo(info);
  EXPECT_NE(info.order, 9);
}

TEST_F(EditingTest, CancelledActionRevertsAndSelectionFinders) {
  IQzShapeObjPtr r = rect({10, 10}, {60, 60});
  bus.pump();
  EXPECT_EQ(ext->hitTestShape({10, 30}), r);
  EXPECT_EQ(ext->getShapeAtPoint({500, 500}), nullptr);
  EXPECT_TRUE(ext->listedShapes().empty()) << "a miss leaves nothing selected";
  QzRect start;
  r->getRegion(start);
  work.on([&] { return ext->beginAction(3); });
  work.on([&] { return ext->updateShapeGeometry({300, 300, 350, 350}, r, nullptr); });
  work.on([&] { return ext->cancelAction(); });
  QzRect now;
  r->getRegion(now);
  EXPECT_NEAR(now.left, start.left, 0.5f);
  EXPECT_EQ(undoRedo(), std::make_pair(true, false));
}

TEST_F(EditingTest, PerPageHistoriesAndClearedPages) {
  rect({10, 10}, {60, 60});
  ext->onPageSwitched("B");
  EXPECT_EQ(notices.cancelTracking, 1);
  EXPECT_EQ(undoRedo(), std::make_pair(false, false)) << "page B has its own history";
  work.on([&] { return ext->undo(); });
  ext->onPageSwitched(page);
  EXPECT_EQ(undoRedo(), std::make_pair(true, false)) << "page A's history is kept";
  ext->onPageAction(3, 1, 2, page, "x");
  EXPECT_EQ(undoRedo(), std::make_pair(true, false)) << "page commands are not recorded";
  ext->onPagesCleared({"unknown", page});
  EXPECT_EQ(undoRedo(), std::make_pair(false, false));
}

TEST_F(EditingTest, LoadedInsertions) {
  struct Case {
    const char* name;
    std::int32_t order;
    bool autoSelect;
    bool recorded, selected;
  };
  for (const Case c : {Case{"picture", 2, true, true, true}, Case{"background", 0, true, false, false},
                       Case{"no auto-select", 3, false, true, false}}) {
    ext->onPagesCleared({page});
    notices.selected.clear();
    work.on([&] { return ext->clearShapeSelection(); });
    work.on([&] { return ext->setAutoSelectInserted(c.autoSelect); });
    IQzShapeObjPtr img = a.ctl->createShapeObj(6, 0);
    ASSERT_TRUE(img) << c.name;
    img->setOrder(static_cast<std::uint32_t>(c.order), quiraOrderTimeNow());
    QzShapeInfo info;
    info.mask = kMaskAllButRegion;
    img->getShapeInfo(info);
    info.image.url = "http://127.0.0.1:1/p.png";
    a.events.clearSent();
    ext->onShapeChanged(img, info);
    EXPECT_EQ(a.events.count("draw"), 1u) << c.name;
    EXPECT_EQ(undoRedo().first, c.recorded) << c.name;
    EXPECT_EQ(notices.selected.size(), c.selected ? 1u : 0u) << c.name;
  }
  ext->onShapeChanged(nullptr, {});
}

TEST_F(EditingTest, RoleTwoCommitsTheOpenShape) {
  IQzShapeObjPtr pen = ext->beginShape(4, {0, 0});
  work.on([&] { return ext->continueShape({40, 40}, false); });
  a.events.clearSent();
  ext->onUserRoleChanged(2);
  EXPECT_EQ(a.events.count("draw"), 1u) << "committed before the role took effect";
  EXPECT_EQ(undoRedo(), std::make_pair(true, false));
  EXPECT_EQ(notices.roles, std::vector<std::int32_t>{2});
  EXPECT_TRUE(ext->listedShapes().empty());
}

TEST_F(EditingTest, PageCommandWords) {
  ASSERT_EQ(ext->addPage(1, true), 0);
  work.barrier();
  bus.pump();
  ASSERT_EQ(a.ctl->getTotalPageNum(), 2);
  ASSERT_EQ(ext->addPage(1, false), 0);
  work.barrier();
  bus.pump();
  advance(400);
  ASSERT_EQ(ext->selectPage(1), 0);
  work.barrier();
  ASSERT_EQ(ext->deletePage(2, true), 0);
  work.barrier();
  const auto ctrl = a.events.sentWith("\"cmd\":\"wbctrl\"");
  ASSERT_EQ(ctrl.size(), 4u);
  struct Want {
    const char* action;
    bool autoSwitch;
  };
  const Want want[] = {{"addpage", true}, {"addpage", false}, {"selpage", false}, {"delpage", true}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NE(ctrl[i].text.find(std::string("\"") + want[i].action + "\""), std::string::npos) << ctrl[i].text;
    EXPECT_NE(ctrl[i].text.find("\"recAct\":true"), std::string::npos) << ctrl[i].text;
    EXPECT_EQ(ctrl[i].text.find("\"autoSwitch\":true") != std::string::npos, want[i].autoSwitch) << ctrl[i].text;
  }
}

TEST_F(EditingTest, TurnsShareOneThrottleAndOtherDocuments) {
  ASSERT_EQ(ext->addPage(1, false), 0);
  work.barrier();
  bus.pump();
  advance(300);
  a.events.clearSent();
  EXPECT_EQ(ext->nextPage(), 0);
  EXPECT_EQ(ext->nextPage(), 1);
  advance(100);
  EXPECT_EQ(ext->nextStep(), 1) << "a page turn blocks a step turn too";
  advance(200);
  EXPECT_EQ(ext->prevStep(), 0);
  work.barrier();
  EXPECT_EQ(a.events.count("wbctrl"), 1u);

  // A PDF page changes locally only; pages of other documents cannot be added or deleted.
  a.events.clearSent();
  a.ctl->currentFile()->kind = 3;
  EXPECT_EQ(ext->selectPage(1), 0);
  work.barrier();
  EXPECT_TRUE(a.events.sent().empty());
  EXPECT_EQ(ext->addPage(1, true), -7);
  a.ctl->currentFile()->kind = 4;
  EXPECT_EQ(ext->deletePage(1, true), -7);
  a.ctl->currentFile()->kind = 0;
}

TEST_F(EditingTest, StampsAndBackground) {
  EXPECT_EQ(work.on([&] { return ext->setCurrentStamp("unknown"); }), 0) << "the controller's -4 is not passed on";
  EXPECT_EQ(work.on([&] { return ext->setBackgroundColor({0.2f, 0.3f, 0.4f, 1}); }), 0);
  EXPECT_EQ(ext->getBackgroundColor(), (QzColor{0.2f, 0.3f, 0.4f, 1}));
}

// A jump reaches the controller as the pending jump of H5 and PDF documents only, its target
// without trailing slashes, and asks for a redraw; from another thread it hops to the loop.
TEST_F(EditingTest, JumpTargetsBecomeTheDocumentsPendingJump) {
  CQuiraWbExternalControllerImpl idle;
  EXPECT_EQ(idle.jumpTo(1, "x"), -8);
  int redraws = 0;
  a.ctl->setRenderCallback([&redraws] { ++redraws; });
  struct Case {
    int kind;
    std::uint32_t number;
    const char* target;
    bool kept;
    const char* want;
  };
  const Case cases[] = {
      {0, 1, "board", false, ""},        {2, 2, "video", false, ""},   {1, 3, "slides/4//", true, "slides/4"},
      {3, 4, "12", true, "12"},          {4, 5, "ext/#p2/", true, "ext/#p2"}, {1, 6, "///", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    a.ctl->currentFile()->kind = c.kind;
    const auto before = a.ctl->pendingJump();
    const int redrawsBefore = work.on([&] { return redraws; });
    EXPECT_EQ(ext->jumpTo(c.number, c.target), 0);  // from the test's thread: hops
    work.barrier();
    const auto got = a.ctl->pendingJump();
    if (c.kept) {
      EXPECT_TRUE(got.set);
      EXPECT_EQ(got.number, c.number);
      EXPECT_EQ(got.target, c.want);
      EXPECT_EQ(work.on([&] { return redraws; }), redrawsBefore + 1);
    } else {
      EXPECT_EQ(got.number, before.number) << "other documents keep no jump";
      EXPECT_EQ(got.target, before.target);
      EXPECT_EQ(work.on([&] { return redraws; }), redrawsBefore);
    }
  }
  a.ctl->currentFile()->kind = 1;
  EXPECT_EQ(work.on([&] { return ext->jumpTo(7, "on/the/loop/"); }), 0);
  EXPECT_EQ(a.ctl->pendingJump().target, "on/the/loop");
  a.ctl->currentFile()->kind = 0;
  a.ctl->setRenderCallback(nullptr);
}

}  // namespace
}  // namespace quira::test
