// Toolbar, edit and whiteboard-tool controls: attribute texts to fields, recorded draw operations,
// and the edits' mouse handling through injected input.
#include <qevframe/base_wnd.h>

#include "controls_testbed.h"
#include "qevtiles/edit_controls.h"
#include "qevtiles/tile_controls.h"
#include "qevtiles/toolbar_controls.h"
#include "qevtiles/whiteboard_tools.h"

using namespace frametest;

namespace {

class ControlsWnd : public qevShadeTransWnd {
 protected:
  DuiLib::CDuiString GetSkinFile() override {
    return LR"(<Window size="600,200"><VerticalLayout name="root">
      <HorizontalLayout height="40">
        <NetWorkStatusButton name="net" width="30" height="30"/>
        <MemberButton name="members" width="100" height="40" numtext="12" numtextcolor="#FFFF0000" numtextfont="3"
                      numrect="4,2,-3,14"/>
        <MemberButton name="plainbadge" width="80" height="40"/>
        <MemberOption name="tab" width="60" height="30" bkcolor="#FF111111" bkcolor2="#FF0078FF"/>
        <qevColorButton name="swatch" width="24" height="24" bkcolor="#FFFF0000" bkcolor2="#FF00FF00" bkcolor3="#3"/>
        <qevColorButton name="full" width="24" height="24" bkcolor="#FF0000FF" bkcolor2="#FF00FF00"/>
        <WidthSlider name="slider" width="120" height="20" min="0" max="10" value="0" bkcolor="#FF0078FF"
                     bkcolor2="#FFCCCCCC" bordersize="2"/>
      </HorizontalLayout>
      <HorizontalLayout height="40">
        <MemberListSearchEdit name="search" width="200" height="30" textpadding="4,0,24,0"
                              clearimage="file='skin/images/up_arrow.png'" clearhotimage="file='skin/images/down_arrow.png'"/>
        <MemberListSearchEdit name="nopad" width="100" height="30" textpadding="0,0,0,0"/>
        <RightMenuEdit name="chat" width="150" height="30" border_round="#8" bkcolor="#FF202020"/>
        <Label name="side" width="80" height="30"/>
      </HorizontalLayout>
      <Control/>
    </VerticalLayout></Window>)";
  }
  DuiLib::CControlUI* CreateControl(LPCTSTR cls) override {
    if (auto* c = CreateTilesControl(cls)) return c;
    return qevShadeTransWnd::CreateControl(cls);
  }
  void Notify(DuiLib::TNotifyUI& msg) override {
    notes.push_back({std::wstring(msg.sType.GetData()), msg.pSender ? std::wstring(msg.pSender->GetName().GetData()) : L""});
    qevShadeTransWnd::Notify(msg);
  }

 public:
  std::vector<std::pair<std::wstring, std::wstring>> notes;
};

class ControlsTest : public KitWindowTest<ControlsWnd, 600, 200> {
 protected:
  POINT Screen(DuiLib::CControlUI* c, int dx, int dy) {
    POINT p{c->GetPos().left + dx, c->GetPos().top + dy};
    ::ClientToScreen(w_.GetHWND(), &p);
    return p;
  }
};

std::wstring ImageOf(DuiLib::CControlUI* c, void (DuiLib::CControlUI::*paint)(DuiLib::ICanvasUI&)) {
  DuiLib::CRecordingCanvas canvas;
  (c->*paint)(canvas);
  auto images = canvas.OpsOf(DuiLib::PaintOpKind::Image);
  return images.empty() ? L"" : std::wstring(images[0].text.GetData());
}

TEST_F(ControlsTest, NetworkButtonShowsOneIconPerQualityAndTheBackgroundForOthers) {
  auto* net = Find<CNetWorkStatusButton>(L"net");
  ASSERT_NE(net, nullptr);
  EXPECT_NE(ImageOf(net, &DuiLib::CControlUI::PaintBkImage).find(L"capacity_0_icon"), std::wstring::npos);
  const struct {
    int quality;
    const wchar_t* icon;
  } cases[] = {{1, L"capacity_1_icon"}, {2, L"capacity_1_icon"}, {3, L"capacity_2_icon"}, {4, L"capacity_3_icon"},
               {5, L"capacity_4_icon"}, {6, L"capacity_4_icon"}, {-1, L"capacity_4_icon"}};
  for (auto& c : cases) {
    net->SetNetworkQuality(c.quality);
    EXPECT_NE(ImageOf(net, &DuiLib::CControlUI::PaintBkImage).find(c.icon), std::wstring::npos) << c.quality;
  }
  // An unknown quality shows whatever background the layout gives.
  net->SetBkImage(L"file='skin/images/up_arrow.png'");
  net->SetNetworkQuality(9);
  EXPECT_NE(ImageOf(net, &DuiLib::CControlUI::PaintBkImage).find(L"up_arrow"), std::wstring::npos);
}

TEST_F(ControlsTest, BadgeIsDrawnInItsRectangleRelativeToTheButtonCentre) {
  auto* b = Find<CMemberButton>(L"members");
  RECT p = b->GetPos();
  EXPECT_EQ(b->GetNumTextColor(), 0xFFFF0000u);
  EXPECT_EQ(b->GetNumTextFont(), 3);
  int left = (p.left + p.right) / 2 + 4;
  RECT want{left, p.top + 2, (left + p.right) / 2 - 3, p.top + 14};
  DuiLib::CRecordingCanvas canvas;
  b->PaintText(canvas);
  auto texts = canvas.OpsOf(DuiLib::PaintOpKind::Text);
  ASSERT_FALSE(texts.empty());
  auto& badge = texts.back();
  EXPECT_EQ(std::wstring(badge.text.GetData()), L"12");
  EXPECT_EQ(badge.color, 0xFFFF0000u);
  EXPECT_EQ(badge.font, 3);
  EXPECT_EQ(badge.rc.left, want.left);
  EXPECT_EQ(badge.rc.right, want.right);
  EXPECT_EQ(badge.rc.top, want.top);
  EXPECT_EQ(badge.rc.bottom, want.bottom);
  // numrect all zero: from the centre to three quarters across, height 0.
  auto* z = Find<CMemberButton>(L"plainbadge");
  RECT q = z->GetPos(), r = z->GetBadgeRect();
  EXPECT_EQ(r.left, (q.left + q.right) / 2);
  EXPECT_EQ(r.right, ((q.left + q.right) / 2 + q.right) / 2);
  EXPECT_EQ(r.bottom - r.top, 0);
}

TEST_F(ControlsTest, BadgeFontAndRectangleAreScaled) {
  SetDpi(144);
  ControlsWnd w;
  ASSERT_NE(w.Create(nullptr, L"scaled", WS_POPUP, 0, 0, 0, 600, 200), nullptr);
  auto* b = static_cast<CMemberButton*>(w.m_pm.FindControl(L"members"));
  b->SetAttribute(L"numtextfont", L"3");
  b->SetAttribute(L"numrect", L"4,2,-3,15");
  EXPECT_EQ(b->GetNumTextFont(), 4);  // 4.5 truncated
  RECT p = b->GetPos(), r = b->GetBadgeRect();
  EXPECT_EQ(r.left, (p.left + p.right) / 2 + 6);
  EXPECT_EQ(r.bottom, p.top + 22);  // 22.5 truncated
  ::DestroyWindow(w.GetHWND());
}

TEST_F(ControlsTest, OptionUnderlineIsTwiceAsHighAndInTheSecondColourWhenSelected) {
  auto* tab = Find<CMemberOption>(L"tab");
  for (bool selected : {false, true}) {
    tab->Selected(selected, false);
    DuiLib::CRecordingCanvas canvas;
    tab->PaintBkColor(canvas);
    auto fills = canvas.OpsOf(DuiLib::PaintOpKind::FillRoundRect);
    ASSERT_EQ(fills.size(), 1u);
    RECT p = tab->GetPos();
    EXPECT_EQ(fills[0].rc.bottom - fills[0].rc.top, selected ? 2 : 1);
    EXPECT_EQ(fills[0].rc.bottom, p.bottom);
    EXPECT_EQ(fills[0].rc.right, p.right - 1);
    EXPECT_EQ(fills[0].color, selected ? 0xFF0078FFu : 0xFF111111u);
    DuiLib::CRecordingCanvas images;
    tab->PaintStatusImage(images);
    EXPECT_TRUE(images.Ops().empty());
  }
}

TEST(WhiteboardColour, ConversionsClampAndScale) {
  auto c = ArgbToWhiteboardColor(0xFF0078FFu);
  EXPECT_FLOAT_EQ(c.red, 0.0f);
  EXPECT_FLOAT_EQ(c.green, 120.0f / 255.0f);
  EXPECT_FLOAT_EQ(c.blue, 1.0f);
  EXPECT_FLOAT_EQ(c.alpha, 1.0f);
  auto a = ArgbToWhiteboardColor(0x80102030u);
  EXPECT_FLOAT_EQ(a.alpha, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(a.red, 16.0f / 255.0f);
  auto d = ColorComponentsToFloat(-5, 300, 51, 255);
  EXPECT_FLOAT_EQ(d.red, 0.0f);
  EXPECT_FLOAT_EQ(d.green, 1.0f);
  EXPECT_FLOAT_EQ(d.blue, 0.2f);
}

TEST_F(ControlsTest, SwatchRingOnlyWhenSelectedOrHotAndBodyInsetByTheThirdColour) {
  auto* swatch = Find<qevColorButton>(L"swatch");
  RECT p = swatch->GetPos();
  for (bool selected : {false, true}) {
    swatch->Selected(selected, false);
    DuiLib::CRecordingCanvas canvas;
    swatch->PaintBkColor(canvas);
    auto rings = canvas.OpsOf(DuiLib::PaintOpKind::RoundRect);
    auto fills = canvas.OpsOf(DuiLib::PaintOpKind::FillRoundRect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rc.left, p.left + 3);
    EXPECT_EQ(fills[0].rc.right, p.right - 4);
    EXPECT_EQ(fills[0].color, 0xFFFF0000u);
    ASSERT_EQ(rings.size(), selected ? 2u : 1u);  // the body's own outline, and the ring
    if (selected) {
      EXPECT_EQ(rings[0].color, 0xFF00FF00u);
      EXPECT_EQ(rings[0].rc.left, p.left);
      EXPECT_EQ(rings[0].rc.right, p.right - 1);
    }
  }
  // Hot (pointer over it) rings it too.
  swatch->Selected(false, false);
  desktop::injectMouseMove(Screen(swatch, 5, 5));
  Pump();
  DuiLib::CRecordingCanvas hot;
  swatch->PaintBkColor(hot);
  EXPECT_EQ(hot.OpsOf(DuiLib::PaintOpKind::RoundRect).size(), 2u);

  // Inset 0 fills the whole rectangle; DefaultBkColor3 then takes the colour as the value.
  auto* full = Find<qevColorButton>(L"full");
  DuiLib::CRecordingCanvas canvas;
  full->PaintBkColor(canvas);
  auto fills = canvas.OpsOf(DuiLib::PaintOpKind::FillRoundRect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rc.left, full->GetPos().left);
  full->DefaultBkColor3();
  EXPECT_EQ(full->GetBkColor3(), 0xFF0000FFu);
  swatch->DefaultBkColor3();
  EXPECT_EQ(swatch->GetBkColor3(), 3u);
}

TEST_F(ControlsTest, SliderTrackAroundTheThumbAndARingOnIt) {
  auto* slider = Find<CWidthSlider>(L"slider");
  RECT p = slider->GetPos();
  struct Case {
    int value;
    size_t fills;
  } cases[] = {{0, 1}, {5, 2}, {10, 1}};
  for (auto& c : cases) {
    slider->SetValue(c.value);
    RECT thumb = slider->GetThumbRect();
    DuiLib::CRecordingCanvas canvas;
    slider->PaintBkColor(canvas);
    auto fills = canvas.OpsOf(DuiLib::PaintOpKind::FillRoundRect);
    ASSERT_EQ(fills.size(), c.fills) << c.value;
    for (auto& f : fills) {
      EXPECT_EQ(f.rc.top, (p.top + p.bottom) / 2 - 2);
      EXPECT_EQ(f.rc.bottom - f.rc.top, 4);
      EXPECT_EQ(f.rx, 2);
      if (f.color == 0xFF0078FFu) EXPECT_EQ(f.rc.right, thumb.left - 1);
      else EXPECT_EQ(f.rc.left, thumb.right);
    }
    if (c.value == 0) { EXPECT_EQ(fills[0].color, 0xFFCCCCCCu); }  // nothing before a thumb at the left end
    auto rings = canvas.OpsOf(DuiLib::PaintOpKind::Arc);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_EQ(rings[0].brush.color, 0x20000000u);
    EXPECT_FLOAT_EQ(rings[0].sweep, 360.0f);
    EXPECT_FLOAT_EQ(rings[0].rcf.X, float(thumb.left + 2));
    EXPECT_FLOAT_EQ(rings[1].rcf.X, float(thumb.left + 3));
  }
  DuiLib::CRecordingCanvas none;
  slider->PaintStatusImage(none);
  EXPECT_TRUE(none.Ops().empty());
}

TEST_F(ControlsTest, SearchBoxClearZoneIsTheRightPaddingAndAReleaseThereEmptiesIt) {
  auto* search = Find<CMemberListSearchEdit>(L"search");
  RECT p = search->GetPos();
  POINT inZone = Screen(search, p.right - p.left - 10, 15), outside = Screen(search, 20, 15);
  ::SetCursorPos(inZone.x, inZone.y);
  EXPECT_FALSE(search->IsOverClearButton());  // empty: no clear button
  EXPECT_EQ(ImageOf(search, &DuiLib::CControlUI::PaintStatusImage).find(L"up_arrow"), std::wstring::npos);
  search->SetText(L"ali");
  EXPECT_TRUE(search->IsOverClearButton());
  EXPECT_NE(ImageOf(search, &DuiLib::CControlUI::PaintStatusImage).find(L"up_arrow"), std::wstring::npos);
  ::SetCursorPos(outside.x, outside.y);
  EXPECT_FALSE(search->IsOverClearButton());

  // A release elsewhere keeps the text; a release over the zone clears it.
  desktop::injectClick(desktop::MouseButton::Left, outside);
  Pump();
  EXPECT_EQ(std::wstring(search->GetText().GetData()), L"ali");
  desktop::injectClick(desktop::MouseButton::Left, inZone);
  Pump();
  EXPECT_EQ(std::wstring(search->GetText().GetData()), L"");
  EXPECT_EQ(ImageOf(search, &DuiLib::CControlUI::PaintStatusImage).find(L"up_arrow"), std::wstring::npos);

  // Without right padding there is no zone.
  auto* nopad = Find<CMemberListSearchEdit>(L"nopad");
  nopad->SetText(L"x");
  POINT edge = Screen(nopad, nopad->GetWidth() - 1, 15);
  ::SetCursorPos(edge.x, edge.y);
  EXPECT_FALSE(nopad->IsOverClearButton());
}

TEST_F(ControlsTest, ChatEditRoutesPressesToTheControlUnderThePointer) {
  auto* chat = Find<CRightMenuEdit>(L"chat");
  EXPECT_EQ(chat->GetBorderRoundValue(), 8);
  DuiLib::CRecordingCanvas canvas;
  chat->PaintBkColor(canvas);
  auto fills = canvas.OpsOf(DuiLib::PaintOpKind::FillRoundRect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rx, 4);
  EXPECT_EQ(fills[0].color, 0xFF202020u);

  auto* side = Find<DuiLib::CControlUI>(L"side");
  w_.notes.clear();
  desktop::injectMouseButton(desktop::MouseButton::Right, true, Screen(side, 5, 5));
  desktop::injectMouseButton(desktop::MouseButton::Left, true, Screen(chat, 5, 5));
  Pump();
  auto has = [&](const wchar_t* type, const wchar_t* name) {
    for (auto& n : w_.notes)
      if (n.first == type && n.second == name) return true;
    return false;
  };
  EXPECT_TRUE(has(L"right_button_click", L"side"));
  EXPECT_TRUE(has(L"left_button_click", L"chat"));
  desktop::injectMouseButton(desktop::MouseButton::Right, false, Screen(side, 5, 5));
  desktop::injectMouseButton(desktop::MouseButton::Left, false, Screen(chat, 5, 5));
  Pump();
}

}  // namespace
