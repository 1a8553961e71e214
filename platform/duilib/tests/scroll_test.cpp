// Vertical scrolling of layouts and lists: the position moves the children, the wheel and the
// bar move the position, a selected list item is brought into view.
#include "test_window.h"

#include <gtest/gtest.h>
#include <textraster/testing.h>

using namespace DuiLib;
using qev::textraster::testing::LineHeight;
namespace desktop = qev::win32::desktop;

namespace {

constexpr const wchar_t* kScrollLayout = LR"(<Window size="200,140">
  <Font id="0" name="Sans" size="12" default="true"/>
  <HorizontalLayout name="root">
    <VerticalLayout name="box" width="100" height="100" vscrollbar="true" inset="0,0,0,0">
      <Button name="b0" height="30"/><Button name="b1" height="30"/><Button name="b2" height="30"/>
      <Button name="b3" height="30"/><Button name="b4" height="30"/><Button name="b5" height="30"/>
      <Button name="b6" height="30"/><Button name="b7" height="30"/><Button name="b8" height="30"/>
      <Button name="b9" height="30"/>
    </VerticalLayout>
    <List name="list" width="100" height="100" vscrollbar="true">
      <ListLabelElement name="l0" height="40"/><ListLabelElement name="l1" height="40"/>
      <ListLabelElement name="l2" height="40"/><ListLabelElement name="l3" height="40"/>
      <ListLabelElement name="l4" height="40"/>
    </List>
    <VerticalLayout name="short" width="100" height="100" vscrollbar="true"><Button name="s0" height="30"/></VerticalLayout>
  </HorizontalLayout>
</Window>)";

class ScrollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::reset();
    wnd = std::make_unique<duitest::TestWindow>(kScrollLayout);
    hwnd = wnd->Create(nullptr, L"scroll", WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 140);
    ASSERT_NE(hwnd, nullptr);
    duitest::Pump();
    wnd->m_pm.UpdateLayout();
    box = static_cast<CContainerUI*>(wnd->Find(L"box"));
    list = static_cast<CListUI*>(wnd->Find(L"list"));
  }
  void TearDown() override {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  int Top(const wchar_t* name) { return wnd->Find(name)->GetPos().top; }

  std::unique_ptr<duitest::TestWindow> wnd;
  HWND hwnd = nullptr;
  CContainerUI* box = nullptr;
  CListUI* list = nullptr;
};

TEST_F(ScrollTest, ThePositionOffsetsTheChildrenWithinTheRange) {
  int top = box->GetPos().top;
  EXPECT_EQ(box->GetScrollRange().cy, 200);
  ASSERT_NE(box->GetVerticalScrollBar(), nullptr);
  EXPECT_TRUE(box->GetVerticalScrollBar()->IsVisible());
  EXPECT_EQ(wnd->Find(L"b0")->GetPos().right, box->GetPos().right - 8);  // room for the bar
  box->SetScrollPos({0, 50});
  EXPECT_EQ(Top(L"b0"), top - 50);
  EXPECT_EQ(Top(L"b2"), top + 10);
  EXPECT_EQ(box->GetVerticalScrollBar()->GetScrollPos(), 50);
  box->SetScrollPos({0, 999});
  EXPECT_EQ(box->GetScrollPos().cy, 200);
  EXPECT_EQ(Top(L"b9"), top + 70);
  box->SetScrollPos({0, -5});
  EXPECT_EQ(box->GetScrollPos().cy, 0);
  auto* shortBox = static_cast<CContainerUI*>(wnd->Find(L"short"));
  EXPECT_EQ(shortBox->GetScrollRange().cy, 0);
  EXPECT_FALSE(shortBox->GetVerticalScrollBar()->IsVisible());
}

TEST_F(ScrollTest, TheWheelAndTheBarMoveIt) {
  RECT rc = box->GetPos();
  POINT screen{rc.left + 10, rc.top + 10};
  ::ClientToScreen(hwnd, &screen);
  ::SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), MAKELPARAM(screen.x, screen.y));
  EXPECT_EQ(box->GetScrollPos().cy, LineHeight("Sans", 12) + 8);  // one line: the default font's height + 8
  ::SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(WHEEL_DELTA)), MAKELPARAM(screen.x, screen.y));
  EXPECT_EQ(box->GetScrollPos().cy, 0);
  // A press half-way down the bar.
  RECT bar = box->GetVerticalScrollBar()->GetPos();
  int y = (bar.top + bar.bottom) / 2;
  ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(bar.left + 2, y));
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(bar.left + 2, y));
  EXPECT_EQ(box->GetScrollPos().cy, 100);
  EXPECT_EQ(Top(L"b0"), rc.top - 100);
}

TEST_F(ScrollTest, ASelectedListItemIsScrolledIntoView) {
  int top = list->GetPos().top;
  list->SelectItem(4);
  EXPECT_EQ(list->GetScrollPos().cy, 100);
  EXPECT_EQ(Top(L"l4") + 40, list->GetPos().bottom);
  list->SelectItem(0);
  EXPECT_EQ(list->GetScrollPos().cy, 0);
  EXPECT_EQ(Top(L"l0"), top);
  list->SelectItem(1);  // already in view: nothing moves
  EXPECT_EQ(list->GetScrollPos().cy, 0);
}

TEST_F(ScrollTest, ScrolledChildrenPaintClippedToTheContainer) {
  box->SetScrollPos({0, 50});
  // A list row half below the list, its text centred on the list's bottom edge: the part of its
  // glyphs below is cut.
  CControlUI* across = wnd->Find(L"l2");
  const RECT listRc = list->GetPos(), row = across->GetPos();
  ASSERT_LT(row.top, listRc.bottom);
  ASSERT_GT(row.bottom, listRc.bottom);
  across->SetText(L"Wg|Wg");
  CRecordingCanvas canvas;
  wnd->m_pm.Paint(canvas);
  auto thumbs = canvas.OpsOf(PaintOpKind::FillRoundRect);
  ASSERT_FALSE(thumbs.empty());  // the bar's thumb
  RECT bar = box->GetVerticalScrollBar()->GetPos();
  EXPECT_GE(thumbs[0].rc.top, bar.top);
  EXPECT_LE(thumbs[0].rc.bottom, bar.bottom);

  const int w = 300, h = 140;
  std::vector<std::uint32_t> px(size_t(w) * h, 0xFFFFFFFF);
  canvas.Rasterize(px, w, h, {0, 0}, {0, 0, w, h});
  auto inked = [&](int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = listRc.left; x < listRc.right; ++x) n += (px[size_t(y) * w + size_t(x)] & 0xFFFFFF) != 0xFFFFFF;
    return n;
  };
  EXPECT_GT(inked(listRc.bottom - 6, listRc.bottom), 0);  // the glyphs' upper half
  EXPECT_EQ(inked(listRc.bottom, row.bottom), 0);          // nothing below the list
}

}  // namespace
