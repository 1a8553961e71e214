// Name labels and share marks: self-name fitting in the default font's measures, the painted
// shapes as recorded operations, share-mark states.
#include <qevframe/base_wnd.h>

#include "controls_testbed.h"
#include "qevtiles/name_labels.h"
#include <textraster/testing.h>

using namespace frametest;
using qev::textraster::testing::TextWidth;

namespace {

class LabelsWnd : public qevShadeTransWnd {
 protected:
  DuiLib::CDuiString GetSkinFile() override {
    return LR"(<Window size="400,100"><HorizontalLayout name="root">
      <MemberNameLabel name="self" width="100" height="20"/>
      <MemberNameLabel name="other" width="30" height="20"/>
      <NameHeadIconLabel name="avatar" width="40" height="40" bkcolor="#FF3366FF" text="AB"/>
      <NameHeadIconLabel name="plain" width="40" height="40" text="CD"/>
      <ChatContentLabel name="bubble" width="80" height="30" border_round="#9" bkcolor="#FF224466"/>
      <UserShareStateImg name="share" width="16" height="16" shareimage="file='skin/images/up_arrow.png'"
                         pauseshareimage="file='skin/images/down_arrow.png'"/>
      <ShareStateImg name="dot" width="30" height="20" bkcolor2="#FF00AA00"/>
    </HorizontalLayout></Window>)";
  }
  DuiLib::CControlUI* CreateControl(LPCTSTR cls) override {
    if (auto* c = CreateTileLabelControl(cls)) return c;
    return qevShadeTransWnd::CreateControl(cls);
  }
};

class LabelsTest : public KitWindowTest<LabelsWnd, 400, 100> {
 protected:
  static void Width(DuiLib::CControlUI* c, int width) {
    RECT rc = c->GetPos();
    c->SetPos({rc.left, rc.top, rc.left + width, rc.bottom});
  }
};

// Widths in the window's default font; a text fits when narrower than the label.
int W(const std::wstring& text) { return TextWidth("DejaVu Sans", 12, text); }

TEST_F(LabelsTest, SelfNameFitsOrIsCutBeforeTheSuffixWithTheFullTextAsTooltip) {
  auto* self = Find<CMemberNameLabel>(L"self");
  ASSERT_NE(self, nullptr);
  self->SetText(L"Alice");
  EXPECT_EQ(std::wstring(self->GetText()), L"Alice");  // not self yet: the name as given
  self->SetIsSelf(true);
  EXPECT_FALSE(self->IsAutoTips());
  const std::wstring full = L"Alice(T20015)";
  ASSERT_GT(W(full), W(L"Al...(T20015)") + 1);
  struct Case {
    int width;
    std::wstring text, tooltip;
  } cases[] = {
      {W(full) + 20, full, L""},
      {W(full) + 1, full, L""},
      {W(L"Al...(T20015)") + 1, L"Al...(T20015)", full},
      {W(L"Al...(T20015)"), L"A...(T20015)", full},  // as wide as the label: does not fit
      {W(L"...(T20015)") + 1, L"...(T20015)", full},
      {0, L"...(T20015)", full},  // nothing fits: the text stays
      {W(full) + 100, full, L""},  // SetPos fits again
  };
  for (auto& c : cases) {
    Width(self, c.width);
    EXPECT_EQ(std::wstring(self->GetText()), c.text) << c.width;
    EXPECT_EQ(std::wstring(self->GetToolTip()), c.tooltip) << c.width;
  }
  EXPECT_EQ(self->GetMemberName(), L"Alice");
  // A new name is fitted at once; a long one stays whole as text (no buffer cut).
  Width(self, 100);
  std::wstring longName(300, L'x');
  self->SetText(longName.c_str());
  size_t xs = 0;
  while (W(std::wstring(xs + 1, L'x') + L"...(T20015)") < 100) ++xs;
  ASSERT_GT(xs, 0u);
  EXPECT_EQ(std::wstring(self->GetText()), std::wstring(xs, L'x') + L"...(T20015)");
  EXPECT_EQ(std::wstring(self->GetToolTip()), longName + L"(T20015)");
  // A name is outside text (the server's, or a host's rename): one of a million characters is cut
  // to what the label shows, not measured once for each of its characters (which took half an
  // hour, on every layout of the label).
  const std::wstring huge(1000000, L'x');
  self->SetText(huge.c_str());
  EXPECT_EQ(std::wstring(self->GetText()), std::wstring(xs, L'x') + L"...(T20015)");
  Width(self, 0);
  EXPECT_EQ(std::wstring(self->GetText()), std::wstring(xs, L'x') + L"...(T20015)");  // nothing fits
}

TEST_F(LabelsTest, AnotherUsersNameIsPassedThroughAndOnlyMovesOnSetPos) {
  auto* other = Find<CMemberNameLabel>(L"other");
  other->SetIsSelf(false);
  EXPECT_TRUE(other->IsAutoTips());
  other->SetText(L"A very long member name");
  EXPECT_EQ(std::wstring(other->GetText()), L"A very long member name");
  Width(other, 10);
  EXPECT_EQ(std::wstring(other->GetText()), L"A very long member name");
  EXPECT_EQ(std::wstring(other->GetToolTip()), L"");
  // Becoming self later fits the stored name; back to another user restores it.
  Width(other, W(L"A very long member name(T20015)") + 1);
  other->SetIsSelf(true);
  EXPECT_EQ(std::wstring(other->GetText()), L"A very long member name(T20015)");
  other->SetIsSelf(false);
  EXPECT_EQ(std::wstring(other->GetText()), L"A very long member name");
}

TEST_F(LabelsTest, AvatarDiscChatBubbleAndShareDotAreDrawnAsRecordedShapes) {
  DuiLib::CRecordingCanvas canvas;
  auto* avatar = Find<DuiLib::CControlUI>(L"avatar");
  avatar->PaintBkColor(canvas);
  auto discs = canvas.OpsOf(DuiLib::PaintOpKind::FillEllipse);
  ASSERT_EQ(discs.size(), 1u);
  EXPECT_EQ(discs[0].color, 0xFF3366FFu);
  EXPECT_EQ(discs[0].rc.right - discs[0].rc.left, 39);
  canvas.Clear();
  Find<DuiLib::CControlUI>(L"plain")->PaintBkColor(canvas);
  EXPECT_TRUE(canvas.Ops().empty());  // bkcolor 0: no disc

  canvas.Clear();
  auto* bubble = Find<CChatContentLabel>(L"bubble");
  EXPECT_EQ(bubble->GetBorderRoundValue(), 9);
  bubble->PaintBkColor(canvas);
  auto rounds = canvas.OpsOf(DuiLib::PaintOpKind::FillRoundRect);
  ASSERT_EQ(rounds.size(), 1u);
  EXPECT_EQ(rounds[0].rx, 4);
  EXPECT_EQ(rounds[0].color, 0xFF224466u);
  EXPECT_EQ(rounds[0].rc.right, bubble->GetPos().right - 1);
  EXPECT_TRUE(canvas.OpsOf(DuiLib::PaintOpKind::RoundRect).empty());  // no outline

  canvas.Clear();
  auto* dot = Find<DuiLib::CControlUI>(L"dot");
  dot->PaintBkColor(canvas);
  discs = canvas.OpsOf(DuiLib::PaintOpKind::FillEllipse);
  ASSERT_EQ(discs.size(), 1u);
  RECT p = dot->GetPos();
  int cx = (p.left + p.right) / 2, cy = (p.top + p.bottom) / 2;
  EXPECT_EQ(discs[0].rc.left, cx - 10);
  EXPECT_EQ(discs[0].rc.right, cx + 10);
  EXPECT_EQ(discs[0].rc.top, cy - 10);
  EXPECT_EQ(discs[0].rc.bottom, cy + 10);
  EXPECT_EQ(discs[0].color, 0xFF00AA00u);
}

TEST_F(LabelsTest, ShareMarkShowsStatesZeroToTwoWithThePauseImageForOne) {
  auto* share = Find<CUserShareStateImg>(L"share");
  struct Case {
    int state;
    bool visible;
    const wchar_t* image;
  } cases[] = {{4, false, nullptr}, {1, true, L"down_arrow"}, {0, true, L"up_arrow"}, {2, true, L"up_arrow"},
               {4, false, nullptr}};
  for (auto& c : cases) {
    share->SetShareState(c.state);
    EXPECT_EQ(share->IsVisible(), c.visible) << c.state;
    if (!c.image) continue;
    DuiLib::CRecordingCanvas canvas;
    share->PaintBkImage(canvas);
    auto images = canvas.OpsOf(DuiLib::PaintOpKind::Image);
    ASSERT_EQ(images.size(), 1u) << c.state;
    EXPECT_NE(std::wstring(images[0].text).find(c.image), std::wstring::npos) << c.state;
  }
  // The same text again changes nothing; another replaces the image.
  share->SetAttribute(L"shareimage", L"file='skin/images/up_white.png'");
  share->SetShareState(2);
  DuiLib::CRecordingCanvas canvas;
  share->PaintBkImage(canvas);
  ASSERT_EQ(canvas.OpsOf(DuiLib::PaintOpKind::Image).size(), 1u);
  EXPECT_NE(std::wstring(canvas.OpsOf(DuiLib::PaintOpKind::Image)[0].text).find(L"up_white"), std::wstring::npos);
}

}  // namespace
