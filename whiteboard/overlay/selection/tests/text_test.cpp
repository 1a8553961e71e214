// The in-place text editor: box placement and growth, typing into the RichEdit stand-in, commits.
#include "SelectionFixture.h"
#include "quira/SelectedTextObject.h"
#include "win32/richedit_test.h"

namespace quira::test {
namespace {

class TextTest : public SelectionTest {
 protected:
  // Places a new text box by a click (or a drag to (x2, y2)) with the text tool.
  SelectedTextObject* place(int x, int y, int x2 = -1, int y2 = -1) {
    setTool(7);
    if (x2 >= 0) drag({{x2, y2}});
    up(x2 >= 0 ? x2 : x, x2 >= 0 ? y2 : y);
    press(x, y);
    return dynamic_cast<SelectedTextObject*>(manager->editingObject().get());
  }
  static RECT windowRect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
  }
  static std::wstring textOf(HWND w) {
    wchar_t buf[4096] = {};
    GetWindowTextW(w, buf, 4096);
    return buf;
  }
  std::vector<IQzShapeObjPtr> texts() {
    std::vector<IQzShapeObjPtr> out;
    for (auto& s : shapes())
      if (s->getType() == 7) out.push_back(s);
    return out;
  }
};

TEST_F(TextTest, ClicksAndDragsGiveBoxesOfTheirSizes) {
  struct Case {
    const char* name;
    int x, y, x2, y2;
    RECT box;
  };
  const Case cases[] = {
      {"click", 300, 200, -1, -1, {300, 200, 500, 236}},
      {"small drag", 300, 200, 330, 210, {300, 200, 350, 236}},
      {"big drag", 300, 200, 420, 260, {300, 200, 420, 260}},
      {"near the right edge", 1180, 200, -1, -1, {1080, 200, 1280, 236}},
  };
  for (const Case& c : cases) {
    SelectedTextObject* t = place(c.x, c.y, c.x2, c.y2);
    ASSERT_NE(t, nullptr) << c.name;
    const RECT frame = t->m_rect;
    EXPECT_EQ(frame.left, c.box.left) << c.name;
    EXPECT_EQ(frame.top, c.box.top) << c.name;
    EXPECT_EQ(frame.right, c.box.right) << c.name;
    EXPECT_EQ(frame.bottom, c.box.bottom) << c.name;
    const RECT host = windowRect(t->hostWindow());
    EXPECT_EQ(host.left, c.box.left + 4) << c.name;
    EXPECT_EQ(host.right - host.left, c.box.right - c.box.left - 8) << c.name;
    const RECT edit = windowRect(t->editControl());
    EXPECT_EQ(edit.bottom - edit.top, c.box.bottom - c.box.top - 8) << c.name;
    EXPECT_EQ(GetFocus(), t->editControl()) << c.name;
    press(10, 700);  // commits nothing: the box is empty
  }
  EXPECT_TRUE(texts().empty());
}

TEST_F(TextTest, TheControlGetsTheStyleLimitAndBackground) {
  ext->setTextColor({1.f, 0.f, 0.f, 1.f});
  ext->setFontSize(20);
  work.barrier();
  SelectedTextObject* t = place(300, 200);
  ASSERT_NE(t, nullptr);
  qev::win32::richedit::State st;
  ASSERT_TRUE(qev::win32::richedit::state(t->editControl(), st));
  EXPECT_EQ(st.eventMask & (ENM_REQUESTRESIZE | ENM_CHANGE), static_cast<DWORD>(ENM_REQUESTRESIZE | ENM_CHANGE));
  EXPECT_EQ(st.limit, 2048);
  EXPECT_EQ(st.textMode, TM_PLAINTEXT);
  const QuiraColor bg = ext->getBackgroundColor();
  EXPECT_EQ(st.background, RGB(static_cast<int>(bg.r * 255.f), static_cast<int>(bg.g * 255.f),
                               static_cast<int>(bg.b * 255.f)));
  EXPECT_EQ(st.format.yHeight, static_cast<LONG>(t->textStyle().fontSize) * 20);
  EXPECT_EQ(st.format.crTextColor, RGB(255, 0, 0));

  qev::win32::richedit::typeText(t->editControl(), std::wstring(2100, L'x'));
  EXPECT_EQ(GetWindowTextLengthW(t->editControl()), 2048);
}

TEST_F(TextTest, ANewTextGrowsDownThenSidewaysToTheEdge) {
  SelectedTextObject* t = place(1000, 100);
  ASSERT_NE(t, nullptr);
  const RECT start = windowRect(t->hostWindow());
  EXPECT_EQ(start.right, 1196);
  qev::win32::richedit::typeText(t->editControl(), L"a");
  RECT now = windowRect(t->hostWindow());
  EXPECT_GT(now.bottom - now.top, 28) << "one line taller: down only";
  EXPECT_EQ(now.right, 1196);
  // Wider than the box: the room to the right edge is 84 pixels, so it widens by 84 - 8.
  qev::win32::richedit::typeText(t->editControl(), std::wstring(40, L'b'));
  now = windowRect(t->hostWindow());
  EXPECT_EQ(now.right, 1272);
  EXPECT_EQ(t->m_rect.right, 1276) << "the frame follows the box";
  // Less than 10 pixels of room: no more widening.
  qev::win32::richedit::typeText(t->editControl(), std::wstring(40, L'c'));
  EXPECT_EQ(windowRect(t->hostWindow()).right, 1272);
  // A second line grows it down.
  const LONG before = windowRect(t->hostWindow()).bottom;
  qev::win32::richedit::typeText(t->editControl(), L"\nd");
  EXPECT_GT(windowRect(t->hostWindow()).bottom, before);
}

TEST_F(TextTest, RoomForAWholeStepWidensBy200) {
  SelectedTextObject* t = place(100, 100);
  ASSERT_NE(t, nullptr);
  qev::win32::richedit::typeText(t->editControl(), L"a");
  qev::win32::richedit::typeText(t->editControl(), std::wstring(30, L'b'));
  EXPECT_EQ(windowRect(t->hostWindow()).right, 296 + 200);
}

TEST_F(TextTest, TypedTextIsCommittedAsATextShape) {
  SelectedTextObject* t = place(300, 200);
  ASSERT_NE(t, nullptr);
  qev::win32::richedit::typeText(t->editControl(), L"Hello\nworld");
  board.events.taken();
  press(10, 700);  // outside: the selection is released, the text committed
  ASSERT_EQ(texts().size(), 1u);
  QzTextInfo info;
  texts()[0]->getTextInfo(info);
  EXPECT_EQ(info.content, "Hello\rworld");
  const QzRect r = regionOf(texts()[0]);
  EXPECT_NEAR(r.left, 304.f, 1.f);
  EXPECT_NEAR(r.top, 204.f, 1.f);
  const auto log = board.events.taken();
  EXPECT_NE(std::find(log.begin(), log.end(), "draw"), log.end());
  EXPECT_TRUE(manager->selection().empty());
}

TEST_F(TextTest, AnExistingTextIsEditedInPlaceAndDeletedWhenEmptied) {
  SelectedTextObject* t = place(300, 200);
  ASSERT_NE(t, nullptr);
  qev::win32::richedit::typeText(t->editControl(), L"first");
  press(10, 700);
  ASSERT_EQ(texts().size(), 1u);
  IQzShapeObjPtr shape = texts()[0];

  // Select it and open the editor with a double click: the shape hides, the editor shows its text.
  SelectedObjectManager::ObjectPtr o = manager->selectShape(shape);
  auto* edit = dynamic_cast<SelectedTextObject*>(o.get());
  ASSERT_NE(edit, nullptr);
  const RECT frame = edit->m_rect;
  manager->onLButtonDblClk(window, (frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
  ASSERT_NE(edit->editControl(), nullptr);
  EXPECT_EQ(textOf(edit->editControl()), L"first");
  EXPECT_FALSE(shape->isVisible());

  // A second double click, on the frame's margin, keeps the open editor and what was typed in it.
  const HWND host = edit->hostWindow(), control = edit->editControl();
  qev::win32::richedit::typeText(control, L" more");
  manager->onLButtonDblClk(window, frame.left + 1, frame.top + 1);
  EXPECT_EQ(edit->hostWindow(), host);
  EXPECT_EQ(edit->editControl(), control);
  EXPECT_EQ(textOf(control), L"first more");
  std::size_t hosts = 0;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsWindowVisible(child)) ++hosts;
  }
  EXPECT_EQ(hosts, 1u) << "one editor on the board";

  SetWindowTextW(edit->editControl(), L"");
  board.events.taken();
  ValidateRect(window, nullptr);
  manager->onLButtonDown(window, 10, 700);  // outside: released, before any paint
  work.barrier();
  // Released like a text that was kept: the shape let go, its frame to be painted over.
  EXPECT_EQ(edit->shape(), nullptr);
  RECT dirty{};
  EXPECT_TRUE(GetUpdateRect(window, &dirty, FALSE));
  EXPECT_LE(dirty.left, frame.left);
  EXPECT_GE(dirty.bottom, frame.bottom);
  settle();
  EXPECT_TRUE(texts().empty());
  const auto log = board.events.taken();
  const auto begin = std::find(log.begin(), log.end(), "ui:5");
  ASSERT_NE(begin, log.end());
  EXPECT_NE(std::find(begin, log.end(), "ui:6"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "clear"), log.end());
}

TEST_F(TextTest, WithoutAControllerNoEditorOpens) {
  setTool(7);
  manager->setController(nullptr);
  auto text = std::make_shared<SelectedTextObject>(manager.get(), POINT{300, 200});
  up(300, 200);
  EXPECT_FALSE(text->beginCreate(7, window, 300, 200));
  EXPECT_EQ(text->hostWindow(), nullptr);
  manager->setController(ext);
}

}  // namespace
}  // namespace quira::test
