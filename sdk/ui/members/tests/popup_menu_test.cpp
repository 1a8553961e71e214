// The chat input's cut/copy/paste menu: which commands a right click offers by clipboard and
// selection, the rows and size of the menu, each command's effect on the edit's text, and closing
// when the focus goes elsewhere.
#include <helpers/window.h>

#include "qevmembers/popup_menu.h"
#include "qevtestbed/frame_testbed.h"

namespace {

using namespace frametest;

// A window holding a chat input as the panel would.
class EditHost : public DuiLib::WindowImplBase {
 public:
  DuiLib::CRichEditUI* Edit() { return static_cast<DuiLib::CRichEditUI*>(m_pm.FindControl(L"input")); }

 protected:
  DuiLib::CDuiString GetSkinFolder() override { return L""; }
  DuiLib::CDuiString GetSkinFile() override {
    return LR"(<Window size="300,200"><VerticalLayout><RichEdit name="input" height="60"/></VerticalLayout></Window>)";
  }
  LPCTSTR GetWindowClassName() const override { return L"EditHost"; }
  void OnFinalMessage(HWND) override {}
};

class PopUpMenuTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    host_.Create(nullptr, L"host", WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 200);
    Pump();
  }
  void TearDown() override {
    if (::IsWindow(host_.GetHWND())) ::DestroyWindow(host_.GetHWND());
    Pump();
    FrameTest::TearDown();
  }
  void Prepare(const wchar_t* text, long a, long b, const wchar_t* clipboard) {
    desktop::setClipboardText(L"");
    if (clipboard) desktop::setClipboardText(clipboard);
    else ClearClipboard();
    host_.Edit()->SetText(text);
    host_.Edit()->SetSel(a, b);
  }
  static void ClearClipboard() {
    ::OpenClipboard(nullptr);
    ::EmptyClipboard();
    ::CloseClipboard();
  }
  static std::vector<std::wstring> Rows(qevPopUpMenuWnd* m) {
    std::vector<std::wstring> out;
    auto* list = static_cast<DuiLib::CListUI*>(m->GetPaintManager().FindControl(L"menu_list"));
    for (int i = 0; list && i < list->GetCount(); ++i) {
      auto* item = list->GetItemAt(i);
      out.push_back(std::wstring(item->GetName().GetData()) + L"=" + item->GetText().GetData());
    }
    return out;
  }
  qevPopUpMenuWnd* OpenAt(POINT at, int commands) {
    desktop::injectMouseMove(at);
    Pump();
    qevPopUpMenuWnd* m = qevPopUpMenuWnd::Open(host_.GetHWND(), host_.Edit(), commands);
    Pump();
    return m;
  }

  EditHost host_;
};

TEST_F(PopUpMenuTest, CommandsByClipboardAndSelection) {
  struct Case {
    bool chatInput;
    const wchar_t* clipboard;
    long selStart, selEnd;
    int commands;
  };
  const Case cases[] = {
      {true, nullptr, 1, 1, 0},  // empty clipboard, no selection: no menu
      {true, L"x", 1, 1, qevPopUpMenuWnd::kPaste},
      {true, nullptr, 0, 2, qevPopUpMenuWnd::kCopy | qevPopUpMenuWnd::kCut},
      {true, L"x", 0, 2, qevPopUpMenuWnd::kCopy | qevPopUpMenuWnd::kCut | qevPopUpMenuWnd::kPaste},
      {false, L"x", 1, 1, 0},  // a chat message's text: copy only, with a selection
      {false, L"x", 0, 2, qevPopUpMenuWnd::kCopy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.chatInput) + " clip " + std::to_string(c.clipboard != nullptr) + " sel " +
                 std::to_string(c.selEnd - c.selStart));
    Prepare(L"hello", c.selStart, c.selEnd, c.clipboard);
    EXPECT_EQ(qevPopUpMenuWnd::CommandsFor(host_.Edit(), c.chatInput), c.commands);
  }
  EXPECT_EQ(qevPopUpMenuWnd::CommandsFor(nullptr, true), 0);
  EXPECT_EQ(qevPopUpMenuWnd::Open(host_.GetHWND(), host_.Edit(), 0), nullptr);
}

// Rows in the order cut, copy, paste; the height grows with them; placed at the cursor.
TEST_F(PopUpMenuTest, RowsAndSizeFollowTheCommandsAtTheDpiScale) {
  SetDpi(144);  // scale 1.5: rows of 30, width 75, window height ceil(container * 1.5)
  struct Case {
    int commands;
    std::vector<std::wstring> rows;
  };
  const Case cases[] = {
      {qevPopUpMenuWnd::kPaste, {L"paste=T20003"}},
      {qevPopUpMenuWnd::kCopy, {L"copy=T20002"}},
      {7, {L"cut=T20001", L"copy=T20002", L"paste=T20003"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    qevPopUpMenuWnd* m = OpenAt({400, 300}, c.commands);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Rows(m), c.rows);
    const int container = int(c.rows.size()) * 30;
    EXPECT_EQ(m->GetPaintManager().FindControl(L"menu_container")->GetFixedHeight(), container);
    RECT r = WindowRect(m->GetHWND());
    EXPECT_EQ(r.left, 400);
    EXPECT_EQ(r.top, 300);
    EXPECT_EQ(r.right - r.left, 75);
    EXPECT_EQ(r.bottom - r.top, int(std::ceil(container * 1.5)));
    EXPECT_TRUE(log_.Has("Move Participate List Window, size: ( 75 , "));
    ::DestroyWindow(m->GetHWND());  // deletes the menu
    Pump();
  }
}

// A click on a row sends its message to the edit, then the menu closes.
TEST_F(PopUpMenuTest, EachCommandActsOnTheEditAndClosesTheMenu) {
  struct Case {
    const wchar_t* row;
    const wchar_t* clipboard;
    const wchar_t* textAfter;
    const wchar_t* clipboardAfter;
  };
  const Case cases[] = {
      {L"copy", L"old", L"hello world", L"world"},
      {L"cut", L"old", L"hello ", L"world"},
      {L"paste", L"there", L"hello there", L"there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.row));
    Prepare(L"hello world", 6, 11, c.clipboard);
    qevPopUpMenuWnd* m = OpenAt({400, 300}, 7);
    ASSERT_NE(m, nullptr);
    HWND h = m->GetHWND();
    auto* row = m->GetPaintManager().FindControl(c.row);
    ASSERT_NE(row, nullptr);
    m->GetPaintManager().UpdateLayout();
    RECT rc = row->GetPos();
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ::ClientToScreen(h, &pt);
    desktop::injectClick(desktop::MouseButton::Left, pt);
    Pump();
    EXPECT_EQ(std::wstring(host_.Edit()->GetText().GetData()), c.textAfter);
    EXPECT_EQ(desktop::clipboardText(), c.clipboardAfter);
    EXPECT_FALSE(::IsWindow(h));
  }
}

TEST_F(PopUpMenuTest, LosingTheFocusToAnotherWindowClosesTheMenu) {
  qevPopUpMenuWnd* m = OpenAt({400, 300}, qevPopUpMenuWnd::kPaste);
  ASSERT_NE(m, nullptr);
  HWND h = m->GetHWND();
  EXPECT_EQ(::GetFocus(), h);
  ::SetFocus(host_.GetHWND());
  Pump();
  EXPECT_FALSE(::IsWindow(h));
  EXPECT_EQ(host_.Edit()->GetText(), L"");  // nothing was done to the edit
}

}  // namespace
