// The tile layout (rows of columns, fixed cells, scrolling) and list container elements used as
// tiles outside a list: clicks select and notify, a double click activates.
#include <gtest/gtest.h>

#include "test_window.h"

using namespace DuiLib;
using namespace duitest;
namespace desktop = qev::win32::desktop;

namespace {

constexpr const wchar_t* kTiles = LR"(<Window size="340,200">
  <VerticalLayout name="root">
    <TileLayout name="tiles" columns="2" itemsize="160,100" childpadding="10" vscrollbar="true">
      <ListContainerElement name="t0" width="150" height="90"><Label name="l0" text="a"/></ListContainerElement>
      <ListContainerElement name="t1" width="150" height="90"/>
      <ListContainerElement name="t2" width="150" height="90"/>
      <Control name="t3"/>
    </TileLayout>
  </VerticalLayout>
</Window>)";

class TileLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::reset();
    hwnd_ = w_.Create(nullptr, L"tiles", WS_POPUP | WS_VISIBLE, 0, 0, 0, 340, 200);
    ASSERT_NE(hwnd_, nullptr);
    Pump();
    w_.m_pm.UpdateLayout();
    tiles_ = static_cast<CTileLayoutUI*>(w_.Find(L"tiles")->GetInterface(L"TileLayout"));
    ASSERT_NE(tiles_, nullptr);
  }
  void TearDown() override { ::DestroyWindow(hwnd_); }
  RECT Pos(const wchar_t* name) { return w_.Find(name)->GetPos(); }
  std::vector<std::wstring> Handled() {
    Pump();
    return w_.handled;
  }

  TestWindow w_{kTiles};
  HWND hwnd_ = nullptr;
  CTileLayoutUI* tiles_ = nullptr;
};

TEST_F(TileLayoutTest, PlacesChildrenInRowsOfColumnsAndScrollsTheRows) {
  EXPECT_EQ(tiles_->GetColumns(), 2);
  EXPECT_EQ(tiles_->GetItemSize().cx, 160);
  struct Case {
    const wchar_t* name;
    RECT rc;
  } cases[] = {
      {L"t0", {0, 0, 150, 90}},   {L"t1", {170, 0, 320, 90}},
      {L"t2", {0, 110, 150, 200}}, {L"t3", {170, 110, 330, 210}},  // no fixed size: the whole cell
  };
  for (auto& c : cases) {
    RECT r = Pos(c.name);
    EXPECT_EQ(r.left, c.rc.left) << c.name;
    EXPECT_EQ(r.top, c.rc.top) << c.name;
    EXPECT_EQ(r.right, c.rc.right) << c.name;
    EXPECT_EQ(r.bottom, c.rc.bottom) << c.name;
  }
  // Two rows of 100 and a gap of 10 in 200 pixels: 10 to scroll.
  EXPECT_EQ(tiles_->GetScrollRange().cy, 10);
  tiles_->SetScrollPos({0, 10});
  w_.m_pm.UpdateLayout();
  EXPECT_EQ(Pos(L"t2").top, 100);

  // One column: each child on a row of its own; a hidden child takes no cell.
  tiles_->SetColumns(1);
  w_.Find(L"t1")->SetVisible(false);
  tiles_->SetScrollPos({0, 0});
  w_.m_pm.UpdateLayout();
  EXPECT_EQ(Pos(L"t2").top, 110);
  EXPECT_EQ(Pos(L"t3").top, 220);
}

TEST_F(TileLayoutTest, WithoutItemSizeCellsShareTheWidthAndRowsTakeTheHighestChild) {
  tiles_->SetItemSize({0, 0});
  w_.Find(L"t1")->SetFixedHeight(120);
  w_.m_pm.UpdateLayout();
  // 340 less the 8-pixel bar and a 10-pixel gap, in two columns of 161.
  EXPECT_EQ(Pos(L"t1").left, 171);
  EXPECT_EQ(Pos(L"t1").right, 321);
  EXPECT_EQ(Pos(L"t2").top, 130);
}

TEST_F(TileLayoutTest, ElementsOutsideAListSelectOnClickAndActivateOnDoubleClick) {
  auto* t1 = static_cast<CListContainerElementUI*>(w_.Find(L"t1"));
  ASSERT_EQ(t1->GetOwner(), nullptr);
  w_.handled.clear();
  ::SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 40));
  ::SendMessageW(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(200, 40));
  EXPECT_TRUE(t1->IsSelected());
  ::SendMessageW(hwnd_, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(200, 40));
  ::SendMessageW(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(200, 40));
  auto h = Handled();
  EXPECT_NE(std::find(h.begin(), h.end(), L"itemclick:t1"), h.end());
  EXPECT_NE(std::find(h.begin(), h.end(), L"itemactivate:t1"), h.end());

  // A click on the tile's label reaches the tile; a disabled tile is not activated.
  w_.handled.clear();
  ::SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  ::SendMessageW(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(20, 20));
  t1->SetEnabled(false);
  ::SendMessageW(hwnd_, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(200, 40));
  h = Handled();
  EXPECT_NE(std::find(h.begin(), h.end(), L"itemclick:t0"), h.end());
  EXPECT_EQ(std::find(h.begin(), h.end(), L"itemactivate:t1"), h.end());
}

}  // namespace
