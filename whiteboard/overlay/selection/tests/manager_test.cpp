// The selection manager: presses by tool and role, rubber bands, the area eraser, cursors, the
// controller's notices as posted messages, labels and detaching.
#include <thread>

#include "SelectionFixture.h"
#include "quira/SelectedTextObject.h"
#include "win32/richedit_test.h"

namespace quira::test {
namespace {

class ManagerTest : public SelectionTest {
 protected:
  // Messages for the window now waiting, with their parameters (removed).
  std::vector<MSG> taken() {
    std::vector<MSG> out;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_PAINT) {
        DispatchMessageW(&m);
        continue;
      }
      out.push_back(m);
    }
    return out;
  }
  // Runs f on another thread (the controller's side), to its end.
  template <class F>
  void fromControllerThread(F f) {
    std::thread t(f);
    t.join();
  }
};

TEST_F(ManagerTest, InRoleTwoPressesDoNothingButMovesStillFollowTheTool) {
  manager->setUserRole(2);
  setTool(4);
  drag({{200, 200}});
  up(200, 200);
  press(100, 100);
  EXPECT_TRUE(shapes().empty());
  EXPECT_TRUE(manager->selection().empty());
  manager->onLButtonDblClk(window, 100, 100);
  manager->onLButtonUp(window, 100, 100);
  bool handled = false;
  manager->onSetCursor(window, HTCLIENT, WM_MOUSEMOVE, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(GetCursor(), manager->toolCursor(ToolCursorKind::Shape).handle());
}

TEST_F(ManagerTest, TheRoleChangeReachesTheWindowThread) {
  fromControllerThread([&] { manager->onUserRoleChanged(2); });
  EXPECT_EQ(manager->userRole(), 1) << "not from the controller's thread";
  settle();
  EXPECT_EQ(manager->userRole(), 2);
}

TEST_F(ManagerTest, ARubberBandSelectsWhatItEnclosesOrClears) {
  IQzShapeObjPtr a = drawRect(100, 100, 200, 150);
  press(700, 700);
  IQzShapeObjPtr b = drawRect(300, 100, 400, 150);
  press(700, 700);
  IQzShapeObjPtr c = drawRect(100, 400, 200, 450);
  press(700, 700);
  setTool(1);
  drag({{300, 200}, {450, 200}});
  up(450, 200);
  press(50, 50);
  ASSERT_EQ(manager->selection().size(), 2u);
  EXPECT_EQ(manager->selection()[0]->shape(), a);
  EXPECT_EQ(manager->selection()[1]->shape(), b);

  // Dragging one of them moves both.
  drag({{160, 130}, {170, 150}});
  up(170, 150);
  press(150, 125);
  EXPECT_NEAR(regionOf(a).left, 120.f, 0.5f);
  EXPECT_NEAR(regionOf(b).left, 320.f, 0.5f);
  EXPECT_NEAR(regionOf(b).top, 125.f, 0.5f);
  EXPECT_NEAR(regionOf(c).left, 100.f, 0.5f);

  press(900, 650);  // clears
  EXPECT_TRUE(manager->selection().empty());
  drag({{1000, 700}});
  up(1000, 700);
  press(900, 600);  // a band over nothing
  EXPECT_TRUE(manager->selection().empty());
}

TEST_F(ManagerTest, TheAreaEraserRemovesWhatThePointerCrossesInOneAction) {
  IQzShapeObjPtr a = drawRect(100, 100, 200, 150);
  press(700, 700);
  IQzShapeObjPtr b = drawRect(300, 100, 400, 150);
  press(700, 700);
  IQzShapeObjPtr c = drawRect(100, 400, 200, 450);
  press(700, 700);
  setTool(8);
  board.events.taken();
  drag({{150, 120}, {200, 125}, {300, 125}, {350, 100}});
  up(350, 100);
  press(100, 120);
  const auto left = shapes();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0], c);
  const auto log = board.events.taken();
  EXPECT_EQ(std::count(log.begin(), log.end(), "ui:5"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "ui:6"), 1);
  EXPECT_LT(std::find(log.begin(), log.end(), "ui:5"), std::find(log.begin(), log.end(), "clear"));
  EXPECT_LT(std::find(log.begin(), log.end(), "clear"), std::find(log.begin(), log.end(), "ui:6"));
  work.on([&] { return ext->undo(); });
  EXPECT_EQ(shapes().size(), 3u) << "one undo brings both back";
}

TEST_F(ManagerTest, ToolsPickTheirCursors) {
  struct Case {
    std::uint32_t tool;
    ToolCursorKind kind;
  };
  const Case cases[] = {{2, ToolCursorKind::Pen},   {4, ToolCursorKind::Shape}, {7, ToolCursorKind::Text},
                        {8, ToolCursorKind::Eraser}, {15, ToolCursorKind::Laser}, {1, ToolCursorKind::None},
                        {6, ToolCursorKind::None}};
  for (const Case& c : cases) {
    setTool(c.tool);
    SetCursor(nullptr);
    bool handled = false;
    manager->onSetCursor(window, HTCLIENT, WM_MOUSEMOVE, handled);
    EXPECT_EQ(handled, c.kind != ToolCursorKind::None) << c.tool;
    EXPECT_EQ(GetCursor(), c.kind == ToolCursorKind::None ? nullptr : manager->toolCursor(c.kind).handle()) << c.tool;
    EXPECT_NE(manager->toolCursor(c.kind).handle(), nullptr);
  }
  // The eraser's square takes the line width from the press on.
  ext->setLineWidth(20);
  setTool(9);
  up(100, 100);
  press(100, 100);
  EXPECT_EQ(manager->eraserCursor().eraserSize(), static_cast<int>(ext->getLineWidth()));
  EXPECT_NE(manager->eraserCursor().handle(), nullptr);
}

TEST_F(ManagerTest, NoticesArrivePostedWithTheirCodes) {
  fromControllerThread([&] {
    manager->onShapeDrawTypeChanged(5);
    manager->onTextStyleChanged();
    manager->onFontStyleChanged(0x2000);
    manager->onFontSizeChanged(30);
    manager->onTextColorChanged({});
    manager->onSelectionCleared();
    manager->onPolygonClosed(nullptr, true);
    manager->onCancelTracking();
  });
  const auto got = taken();
  struct Want {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
  };
  const std::vector<Want> want{{QUIRA_WB_MSG_SELECT_MANAGER, 2, 5}, {QUIRA_WB_MSG_SELECT_MANAGER, 3, 0},
                               {QUIRA_WB_MSG_SELECT_MANAGER, 4, 0}, {QUIRA_WB_MSG_SELECT_MANAGER, 5, 0},
                               {QUIRA_WB_MSG_SELECT_MANAGER, 6, 0}, {QUIRA_WB_MSG_SELECT_MANAGER, 7, 0},
                               {QUIRA_WB_MSG_POLYGON_CLOSED, 1, 0}, {QUIRA_WB_MSG_CANCEL_TRACKING, 0, 0}};
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].message, want[i].msg) << i;
    EXPECT_EQ(got[i].wParam, want[i].wp) << i;
    EXPECT_EQ(got[i].lParam, want[i].lp) << i;
  }
  // Code 2 clears the selection and takes the new tool on the window thread.
  drawRect(100, 100, 200, 150);
  ASSERT_EQ(manager->selection().size(), 1u);
  manager->onSelectManagerMessage(window, 2, 12);
  EXPECT_TRUE(manager->selection().empty());
  EXPECT_EQ(manager->drawType(), 12);
}

TEST_F(ManagerTest, ShapesSelectedByTheControllerAreFramedOnTheWindowThread) {
  IQzShapeObjPtr a = drawRect(100, 100, 200, 150);
  press(700, 700);
  fromControllerThread([&] { manager->onShapesSelected({a}); });
  EXPECT_TRUE(manager->selection().empty()) << "not from the controller's thread";
  settle();
  ASSERT_EQ(manager->selection().size(), 1u);
  EXPECT_EQ(manager->selection()[0]->shape(), a);
}

TEST_F(ManagerTest, LabelsAreKeptAndAnnouncedByTheirIdHalves) {
  const std::uint64_t id = 0x0000000500000007ull;
  RemoteCursor l;
  l.userId = id;
  l.name = "Ann";
  l.x = 10.f;
  l.type = 1;
  fromControllerThread([&] {
    manager->onLabelAdded(l);
    RemoteCursor moved = l;
    moved.name = "ignored";
    moved.x = 50.f;
    moved.type = 3;
    manager->onLabelUpdated(moved);
    manager->onLabelRemoved(99);  // unknown: still announced
  });
  const auto got = taken();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, QUIRA_WB_MSG_LABEL_SHOW);
  EXPECT_EQ(got[0].wParam, 5u);
  EXPECT_EQ(got[0].lParam, 7);
  EXPECT_EQ(got[1].message, QUIRA_WB_MSG_LABEL_UPDATE);
  EXPECT_EQ(got[2].message, QUIRA_WB_MSG_LABEL_CLOSE);
  EXPECT_EQ(got[2].lParam, 99);
  RemoteCursor out;
  ASSERT_TRUE(manager->getLabel(id, out));
  EXPECT_EQ(out.name, "Ann");
  EXPECT_EQ(out.x, 50.f);
  EXPECT_EQ(out.type, 3);
  manager->onLabelRemoved(id);
  EXPECT_FALSE(manager->getLabel(id, out));
  // Without a window nothing is posted, but the list still changes.
  manager->detachWindow();
  taken();
  manager->onLabelAdded(l);
  EXPECT_TRUE(taken().empty());
  EXPECT_EQ(manager->labels().size(), 1u);
}

TEST_F(ManagerTest, DetachingDropsTheSelectionWithoutCommitting) {
  setTool(7);
  up(300, 200);
  press(300, 200);
  auto* t = dynamic_cast<SelectedTextObject*>(manager->editingObject().get());
  ASSERT_NE(t, nullptr);
  qev::win32::richedit::typeText(t->editControl(), L"never sent");
  manager->detachWindow();  // on the window thread
  EXPECT_TRUE(manager->selection().empty());
  work.barrier();
  EXPECT_TRUE(shapes().empty()) << "an open text is not committed";
  EXPECT_EQ(manager->getController(), nullptr);
}

TEST_F(ManagerTest, DetachingFromAnotherThreadDefersTheDrop) {
  drawRect(100, 100, 200, 150);
  ASSERT_EQ(manager->selection().size(), 1u);
  fromControllerThread([&] { manager->detachWindow(); });
  EXPECT_TRUE(manager->pendingDrop());
  EXPECT_EQ(manager->selection().size(), 1u) << "the window thread's selection is left alone";
  EXPECT_EQ(manager->window(), nullptr);
  manager->attachWindow(window, 0);
  manager->setController(ext);
}

}  // namespace
}  // namespace quira::test
