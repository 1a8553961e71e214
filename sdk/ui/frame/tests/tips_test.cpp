// Tooltips, notice tips, the tips widget, the bubble, and the kit controls of the tips family.
#include "qevtestbed/frame_testbed.h"

#include <qevsdk/window_helpers.h>

#include <textraster/testing.h>

#include <cmath>

#include "qevframe/kit_controls.h"
#include "qevframe/tips.h"

using namespace frametest;
using qev::textraster::testing::LineHeight;
using qev::textraster::testing::TextWidth;

namespace {

class TipsTest : public FrameTest {
 protected:
  void TearDown() override {
    DestroyAndDeleteWindow(tip);
    DestroyAndDeleteWindow(notice);
    FrameTest::TearDown();
  }
  qevCustomizeTooltip* MakeTooltip() {
    tip = new qevCustomizeTooltip;
    EXPECT_NE(tip->Create(nullptr, L"tool tips", 0, WS_EX_TOPMOST), nullptr);
    return tip;
  }
  qevCustomizeTooltip* tip = nullptr;
  qevCustomizeNoticeTip* notice = nullptr;
};

CustomizeTooltipInfo Described(const wchar_t* text, bool show) {
  CustomizeTooltipInfo i;
  i.text = text;
  i.bkColor1 = i.bkColor2 = i.bkColor3 = 0xFF2C2D30;
  i.fontSize = 14;
  i.paddingTop = 10;
  i.show = show;
  return i;
}

TEST_F(TipsTest, TooltipIsKeptForTheSameDescriptionAndHiddenForAnother) {
  MakeTooltip();
  EXPECT_FALSE(::IsWindowVisible(tip->GetHWND()));  // hidden after creation
  ::SetCursorPos(300, 300);
  tip->ShowTooltip(Described(L"first", true));
  EXPECT_TRUE(tip->IsShowing());
  tip->ShowTooltip(Described(L"first", false));
  EXPECT_TRUE(tip->IsShowing());
  EXPECT_TRUE(::IsWindowVisible(tip->GetHWND()));
  tip->ShowTooltip(Described(L"other", false));
  EXPECT_FALSE(tip->IsShowing());
  EXPECT_EQ(tip->Current().text, L"other");
  // The text colour field sets the label's colour; the font index stays the default.
  auto* label = static_cast<DuiLib::CLabelUI*>(tip->m_pm.FindControl(L"lbl_tips"));
  CustomizeTooltipInfo coloured = Described(L"coloured", true);
  coloured.textColor = int32_t(0xFF333333);
  tip->ShowTooltip(coloured);
  EXPECT_EQ(label->GetTextColor(), 0xFF333333u);
  EXPECT_EQ(coloured.fontIndex, -1);
}

// Sixty words wrap within the scaled maximum less the paddings: as many words a line as the font
// lets fit, every line as high as the font's.
TEST_F(TipsTest, TooltipWrapsWithinTheScaledMaximumLessThePaddings) {
  std::wstring text;
  for (int i = 0; i < 60; ++i) text += L"abcd ";
  for (UINT dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    SetDpi(dpi);
    DestroyAndDeleteWindow(tip);
    MakeTooltip();
    ::SetCursorPos(10, 10);
    tip->ShowTooltip(Described(text.c_str(), true));
    double s = GetDpiScale();
    int pad = int(std::ceil(20 * s));
    int wrap = int(std::ceil(500 * s)) - 2 * pad;
    const int size = int(14 * s), line = LineHeight("Sans", size);
    std::wstring words = L"abcd";
    int perLine = 1;
    while (TextWidth("Sans", size, words + L" abcd") <= wrap) words += L" abcd", ++perLine;
    auto* label = tip->m_pm.FindControl(L"lbl_tips");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetFixedWidth(), TextWidth("Sans", size, words));
    EXPECT_EQ(label->GetFixedHeight(), (60 + perLine - 1) / perLine * line);
    EXPECT_GT(perLine, 1);
    RECT rc = WindowRect(tip->GetHWND());
    EXPECT_EQ(rc.right - rc.left, label->GetFixedWidth() + 2 * pad);
    EXPECT_EQ(rc.bottom - rc.top, label->GetFixedHeight() + int(std::ceil(10 * s)) * 2);
    EXPECT_EQ(tip->Current().paddingLeft, pad);  // the scaled inset read back
  }
}

TEST_F(TipsTest, TooltipAtTheRightAndBottomEdgesStaysInsideTheWorkArea) {
  MakeTooltip();
  ::SetCursorPos(1915, 1035);
  tip->ShowTooltip(Described(L"near the corner", true));
  RECT rc = WindowRect(tip->GetHWND());
  EXPECT_EQ(rc.right, 1920);
  EXPECT_EQ(rc.bottom, 1035);  // above the cursor
  ::SetCursorPos(100, 100);
  tip->ShowTooltip(Described(L"in the open", true));
  rc = WindowRect(tip->GetHWND());
  EXPECT_GT(rc.left, 100);
  EXPECT_GT(rc.top, 100);
}

TEST_F(TipsTest, NoticeTipStartsWithTheTriangleHeightAndUsesUnscaledPaddings) {
  SetDpi(144);
  notice = new qevCustomizeNoticeTip;
  ASSERT_NE(notice->Create(nullptr, L"notice tips", 0, WS_EX_TOPMOST), nullptr);
  EXPECT_FALSE(::IsWindowVisible(notice->GetHWND()));
  CustomizeNoticeTipInfo i;
  std::wstring text;
  for (int k = 0; k < 80; ++k) text += L"abc ";
  i.text = text;
  i.paddingLeft = 10;
  i.paddingRight = 10;
  i.show = true;
  ::SetCursorPos(50, 50);
  notice->ShowNoticeTip(i);
  EXPECT_TRUE(::IsWindowVisible(notice->GetHWND()));
  auto* label = notice->m_pm.FindControl(L"lbl_tips");
  EXPECT_LE(label->GetFixedWidth(), 750 - 20);
  RECT rc = WindowRect(notice->GetHWND());
  EXPECT_EQ(rc.bottom - rc.top, 6 + label->GetFixedHeight());
}

TEST_F(TipsTest, TipsWidgetForRecordingFailures) {
  FakeMainWindow main;
  struct Case {
    const char* name;
    int code;
    const char* op;
    bool host;
    bool shown;
    const wchar_t* brief;
    const wchar_t* tip;
    int height;
  } cases[] = {
      {"5100 any operation", 5100, "stop", true, true, L"T20055", L"", 35},
      {"5101 start", 5101, "start", true, true, L"T20056", L"T20057", 54},
      {"5102 start", 5102, "start", true, true, L"T20056", L"T20058", 54},
      {"5101 pause", 5101, "pause", true, false, nullptr, nullptr, 0},
      {"not the host", 5100, "start", false, false, nullptr, nullptr, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* w = new qevTipsWidget(main.hwnd);
    ASSERT_NE(w->Create(nullptr, L"tips widget", WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
                        WS_EX_TOOLWINDOW | WS_EX_TOPMOST), nullptr);
    EXPECT_EQ(Text(w->m_pm, L"btn_known"), L"T215");
    EXPECT_EQ(w->ShowRecordFailure(c.code, c.op, c.host), c.shown);
    EXPECT_EQ(::IsWindowVisible(w->GetHWND()) != FALSE, c.shown);
    if (c.shown) {
      EXPECT_EQ(Text(w->m_pm, L"brief"), c.brief);
      EXPECT_EQ(Text(w->m_pm, L"tips"), c.tip);
      EXPECT_EQ(w->m_pm.FindControl(L"tips")->IsVisible(), c.height == 54);
      EXPECT_EQ(w->m_pm.FindControl(L"tipsControl")->GetFixedHeight(), c.height);
      RECT rc = WindowRect(w->GetHWND()), owner = WindowRect(main.hwnd);
      EXPECT_EQ(rc.left + rc.right, owner.left + owner.right - ((owner.right - owner.left - (rc.right - rc.left)) % 2));
      // "btn_known" hides it.
      w->m_pm.SendNotify(w->m_pm.FindControl(L"btn_known"), L"click");
      Pump();
      EXPECT_FALSE(::IsWindowVisible(w->GetHWND()));
    }
    DestroyAndDeleteWindow(w);
  }
}

TEST_F(TipsTest, BubbleSitsAboveItsAnchorAndIsEmptyForAnEmptyAnchor) {
  FakeMainWindow main;
  HWND anchor = ::CreateWindowExW(0, L"FakeMainWindow", L"toolbar", WS_POPUP | WS_VISIBLE, 200, 900, 600, 60, nullptr,
                                  nullptr, nullptr, nullptr);
  auto* b = new qevBubbleWindow(anchor, 300, 0);
  ASSERT_NE(b->Create(anchor, L"bubblewindow", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
  auto* label = b->m_pm.FindControl(L"lbl_message");
  EXPECT_EQ(label->GetText(), L"T509");
  RECT rc = WindowRect(b->GetHWND());
  int w = label->GetFixedWidth();
  EXPECT_GT(w, 0);
  EXPECT_EQ(rc.top, 900 - 32);
  EXPECT_EQ(rc.bottom - rc.top, 30);
  EXPECT_EQ(rc.left, 300 + (70 - w) / 2);
  EXPECT_EQ(rc.right - rc.left, w);
  ::MoveWindow(anchor, 200, 900, 0, 60, FALSE);
  b->MoveToAnchor(400, 0);
  rc = WindowRect(b->GetHWND());
  EXPECT_EQ(rc.left, 400);
  EXPECT_EQ(rc.right - rc.left, 0);
  EXPECT_EQ(rc.bottom - rc.top, 0);
  DestroyAndDeleteWindow(b);
  ::DestroyWindow(anchor);
}

// A pop-up whose layout uses the tips family's controls.
class ControlsWnd : public qevShadeTransWnd {
 protected:
  DuiLib::CDuiString GetSkinFile() override {
    return LR"(<Window size="300,100"><HorizontalLayout name="root">
      <ButtonLayout name="group" width="120" bkcolor="#FF101010" hotbkcolor="#FF202020">
        <Button name="main" width="80"/><Button name="more" width="40"/>
      </ButtonLayout>
      <NameLabel name="avatar" width="40" height="40" bkcolor="#FF3366FF" text="AB"/>
      <NameLabel name="plain" width="40" height="40"/>
      <MenuLayout name="menu" width="100" bordersize="3" bkcolor="#FFFFFFFF" bkcolor2="#00000000" bkcolor3="#30000000" borderround="8,8"/>
    </HorizontalLayout></Window>)";
  }
  DuiLib::CControlUI* CreateControl(LPCTSTR cls) override {
    std::wstring c = cls;
    if (c == L"ButtonLayout") return new CButtonLayout;
    if (c == L"NameLabel") return new CNameLabel;
    return qevShadeTransWnd::CreateControl(cls);
  }
};

TEST_F(TipsTest, ButtonLayoutLosesItsHotLookOnTheMoreButtonAndNameLabelPaintsADisc) {
  ControlsWnd w;
  ASSERT_NE(w.Create(nullptr, L"controls", WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 100), nullptr);
  w.m_pm.UpdateLayout();
  auto* group = static_cast<CButtonLayout*>(w.m_pm.FindControl(L"group"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetHotBkColorValue(), 0xFF202020u);
  group->SetMoreButton(w.m_pm.FindControl(L"more"));
  DuiLib::TEventUI enter;
  enter.Type = DuiLib::UIEVENT_MOUSEENTER;
  enter.pSender = group;
  group->DoEvent(enter);
  EXPECT_TRUE(group->IsHot());
  DuiLib::CRecordingCanvas canvas;
  group->PaintBkColor(canvas);
  ASSERT_EQ(canvas.OpsOf(DuiLib::PaintOpKind::FillRect).size(), 1u);
  EXPECT_EQ(canvas.OpsOf(DuiLib::PaintOpKind::FillRect)[0].color, 0xFF202020u);
  enter.pSender = w.m_pm.FindControl(L"more");
  group->DoEvent(enter);
  EXPECT_FALSE(group->IsHot());
  canvas.Clear();
  group->PaintBkColor(canvas);
  EXPECT_EQ(canvas.OpsOf(DuiLib::PaintOpKind::FillRect)[0].color, 0xFF101010u);

  auto* avatar = w.m_pm.FindControl(L"avatar");
  canvas.Clear();
  avatar->PaintBkColor(canvas);
  auto discs = canvas.OpsOf(DuiLib::PaintOpKind::FillEllipse);
  ASSERT_EQ(discs.size(), 1u);
  EXPECT_EQ(discs[0].color, 0xFF3366FFu);
  EXPECT_EQ(discs[0].rc.right - discs[0].rc.left, avatar->GetWidth() - 1);
  EXPECT_EQ(discs[0].rc.bottom - discs[0].rc.top, avatar->GetHeight() - 1);
  canvas.Clear();
  w.m_pm.FindControl(L"plain")->PaintBkColor(canvas);
  EXPECT_TRUE(canvas.Ops().empty());

  // The menu body: three rings growing in alpha from bkcolor2 towards bkcolor3, then the body.
  auto* menu = static_cast<CMenuLayout*>(w.m_pm.FindControl(L"menu"));
  canvas.Clear();
  menu->PaintBkColor(canvas);
  auto fills = canvas.OpsOf(DuiLib::PaintOpKind::FillRoundRect);
  ASSERT_EQ(fills.size(), 4u);
  EXPECT_EQ(menu->GetShadowRings(), 3);
  EXPECT_EQ(fills[0].color, 0x18000000u);  // 0x30 / (3 - 1) = 0x18 per ring
  EXPECT_EQ(fills[1].color, 0x30000000u);
  EXPECT_EQ(fills[3].color, 0xFFFFFFFFu);
  EXPECT_EQ(fills[3].rx, 4);
  EXPECT_EQ(fills[3].rc.left, fills[0].rc.left + 3);
  EXPECT_TRUE(canvas.OpsOf(DuiLib::PaintOpKind::DrawRect).empty());
  ::DestroyWindow(w.GetHWND());
}

}  // namespace
