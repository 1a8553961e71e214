// Strip fold/unfold windows and page-turn arrows: visibility by kind, sizing, arrow image placement
// by scale, the click messages, the rounded backgrounds as recorded paths.
#include <qevsdk/window_helpers.h>

#include "qevgallery/strip_buttons.h"
#include "qevtestbed/frame_testbed.h"

using namespace frametest;

namespace {

class ButtonsTest : public FrameTest {
 protected:
  template <class W>
  W* Make(int kind, const wchar_t* title) {
    auto* w = new W(kind);
    EXPECT_NE(w->Create(owner_.hwnd, title, WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
    windows_.push_back([w] { DestroyAndDeleteWindow(w); });
    return w;
  }
  void TearDown() override {
    for (auto& d : windows_) d();
    FrameTest::TearDown();
  }
  FakeMainWindow owner_;
  std::vector<std::function<void()>> windows_;
};

struct PayloadReader : qevUICallBack {
  explicit PayloadReader(std::vector<int> ids) {
    for (int id : ids) RegisterMsg(id);
  }
  std::vector<std::pair<int, intptr_t>> got;
  void OnMsg(int id, void* payload, intptr_t) override { got.push_back({id, reinterpret_cast<intptr_t>(payload)}); }
};

TEST_F(ButtonsTest, StripButtonsShowByKindFillTheWindowAndReportTheirKind) {
  auto* hide = Make<qevHideSpeakerBtnWnd>(7, L"speaker hide");
  auto* unfold = Make<qevHideSpeakerBtnWnd>(8, L"speaker unfold");
  EXPECT_FALSE(::IsWindowVisible(hide->GetHWND()));
  // The image shadow keeps a DPI change to itself.
  for (auto* w : {hide, unfold}) {
    auto* shadow = w->GetPaintManager().GetShadow();
    EXPECT_TRUE(shadow->IsShowShadow());
    EXPECT_TRUE(shadow->IsSwallowDpiChanged());
    EXPECT_EQ(shadow->GetDarkness(), 255u);
    EXPECT_EQ(shadow->GetSize(), 10);
    EXPECT_EQ(std::wstring(shadow->GetImage()), L"./skin/images/shadow1.png");
  }
  hide->ShowButton(true);
  EXPECT_TRUE(::IsWindowVisible(hide->GetHWND()));
  EXPECT_TRUE(Visible(hide->GetPaintManager(), L"speaker_hide"));
  EXPECT_FALSE(Visible(hide->GetPaintManager(), L"speaker_unfold"));
  hide->ShowButton(false);
  EXPECT_FALSE(::IsWindowVisible(hide->GetHWND()));
  EXPECT_FALSE(Visible(hide->GetPaintManager(), L"speaker_hide"));

  ::MoveWindow(unfold->GetHWND(), 10, 10, 40, 32, TRUE);
  for (auto* n : {L"speaker_hide", L"speaker_unfold"}) {
    auto* c = unfold->GetPaintManager().FindControl(n);
    EXPECT_EQ(c->GetFixedWidth(), 40) << n;
    EXPECT_EQ(c->GetFixedHeight(), 32) << n;
  }
  auto* unfoldBtn = static_cast<CUnfoldSpeakerBtn*>(unfold->GetPaintManager().FindControl(L"speaker_unfold"));
  EXPECT_NE(std::wstring(unfoldBtn->GetNormalImage()).find(L"unfold_speaker_btn.png' dest='0,0,40,32'"), std::wstring::npos);

  PayloadReader reader({132259, 132260});
  unfold->GetPaintManager().SendNotify(unfoldBtn, L"click");
  hide->GetPaintManager().SendNotify(hide->GetPaintManager().FindControl(L"speaker_hide"), L"click");
  Pump();
  EXPECT_EQ(reader.got, (std::vector<std::pair<int, intptr_t>>{{132260, 8}, {132259, 7}}));

  RECT before = WindowRect(unfold->GetHWND());
  ::SendMessageW(unfold->GetHWND(), WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  RECT after = WindowRect(unfold->GetHWND());
  EXPECT_EQ(before.right - before.left, after.right - after.left);
  EXPECT_FALSE(::IsZoomed(unfold->GetHWND()));
}

TEST_F(ButtonsTest, StripButtonBackgroundsAreRoundedOnOneSideAndLighterWhenHot) {
  CHideSpeakerBtn hide;
  CUnfoldSpeakerBtn unfold;
  for (CHideSpeakerBtn* b : {&hide, static_cast<CHideSpeakerBtn*>(&unfold)}) {
    b->SetPos({0, 0, 32, 24});
    DuiLib::CRecordingCanvas canvas;
    b->PaintBkColor(canvas);
    auto ops = canvas.OpsOf(DuiLib::PaintOpKind::FillPath);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].color, 0xFF333333u);
    std::vector<float> starts;
    for (auto& p : ops[0].path.Pieces())
      if (p.arc) starts.push_back(p.start);
    bool top = b == &hide;
    EXPECT_EQ(starts, top ? (std::vector<float>{180, 270}) : (std::vector<float>{0, 90}));
    EXPECT_EQ(ops[0].rc.right, 31);
    EXPECT_EQ(ops[0].rc.bottom, 23);
    DuiLib::TEventUI e;
    e.Type = DuiLib::UIEVENT_MOUSEENTER;
    e.pSender = b;
    b->DoEvent(e);
    canvas.Clear();
    b->PaintBkColor(canvas);
    EXPECT_EQ(canvas.OpsOf(DuiLib::PaintOpKind::FillPath)[0].color, 0xFF6B6B6Bu);
    e.Type = DuiLib::UIEVENT_MOUSELEAVE;
    b->DoEvent(e);
    EXPECT_FALSE(b->IsHot());
  }
}

TEST_F(ButtonsTest, SpeakerArrowImageIsCentredByTheKitScale) {
  struct Case {
    UINT dpi;
    const wchar_t* dest;
  } cases[] = {{96, L"dest='0,59,20,141'"}, {144, L"dest='0,26,20,108'"}, {96, nullptr}};
  for (auto& c : cases) {
    SetDpi(c.dpi);
    auto* w = Make<qevTurnPageButtonWnd>(1, L"speaker left");
    RECT rc = WindowRect(w->GetHWND());
    EXPECT_EQ(rc.right - rc.left, 0);  // placed later by its frame
    ::MoveWindow(w->GetHWND(), 0, 0, 20, c.dest ? 200 : 60, TRUE);
    auto* b = static_cast<DuiLib::CButtonUI*>(w->GetPaintManager().FindControl(L"speaker_left"));
    std::wstring image = b->GetNormalImage();
    if (c.dest) EXPECT_NE(image.find(c.dest), std::wstring::npos) << image;
    else EXPECT_NE(image.find(L"dest='0,-11,20,71'"), std::wstring::npos) << image;  // shorter than the arrow
    EXPECT_EQ(w->GetPaintManager().FindControl(L"split_left")->GetFixedHeight(), c.dest ? 200 : 60);
  }
}

TEST_F(ButtonsTest, ArrowClicksSendTheirKindAndMovesReportOnlyOverTheGalleryArrow) {
  const wchar_t* names[] = {L"speaker_left", L"speaker_right", L"split_left",
                            L"split_right",  L"minvideo_left", L"minvideo_right"};
  PayloadReader reader({132140});
  for (int kind = 1; kind <= 6; ++kind) {
    auto* w = Make<qevTurnPageButtonWnd>(kind, L"arrow");
    w->SetVisible(true);
    EXPECT_TRUE(::IsWindowVisible(w->GetHWND()));
    EXPECT_TRUE(Visible(w->GetPaintManager(), names[kind - 1]));
    w->GetPaintManager().SendNotify(w->GetPaintManager().FindControl(names[kind - 1]), L"click");
    Pump();
    ASSERT_EQ(reader.got.size(), size_t(kind));
    EXPECT_EQ(reader.got.back().second, kind);
    MsgRecorder moves({132100});
    ::SendMessageW(w->GetHWND(), WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(moves.Count(132100), kind == 3 ? 1 : 0) << kind;
    w->SetVisible(false);
    EXPECT_FALSE(::IsWindowVisible(w->GetHWND()));
  }
}

TEST_F(ButtonsTest, TurnButtonBackgroundsAreRoundedPathsOnTheirSide) {
  CSplitTurnButton left, right;
  left.SetAttribute(L"left_button", L"true");
  for (auto* b : {&left, &right}) {
    b->SetAttribute(L"border_round", L"12");
    b->SetAttribute(L"bkcolor", L"#FF101010");
    b->SetAttribute(L"hot_bkcolor", L"  #FF505050");
    b->SetPos({0, 0, 24, 64});
  }
  EXPECT_EQ(left.GetHotBkColorValue(), 0xFF505050u);
  DuiLib::CRecordingCanvas canvas;
  left.PaintBkColor(canvas);
  right.PaintBkColor(canvas);
  auto ops = canvas.OpsOf(DuiLib::PaintOpKind::FillPath);
  ASSERT_EQ(ops.size(), 2u);
  auto starts = [](const DuiLib::PaintOp& op) {
    std::vector<float> s;
    for (auto& p : op.path.Pieces())
      if (p.arc) s.push_back(p.start);
    return s;
  };
  EXPECT_EQ(starts(ops[0]), (std::vector<float>{180, 90}));  // top-left, bottom-left
  EXPECT_EQ(starts(ops[1]), (std::vector<float>{270, 0}));   // top-right, bottom-right
  EXPECT_EQ(ops[0].rc.left, 1);
  EXPECT_EQ(ops[0].rc.right, 1 + 20);
  EXPECT_EQ(ops[0].rc.bottom, 61);
  EXPECT_EQ(ops[0].color, 0xFF101010u);
  CMinVideoTurnButton top;
  top.SetAttribute(L"left_button", L"true");
  top.SetAttribute(L"border_round", L"10");
  top.SetAttribute(L"bkcolor", L"#FF202020");
  top.SetPos({0, 0, 64, 20});
  canvas.Clear();
  top.PaintBkColor(canvas);
  ops = canvas.OpsOf(DuiLib::PaintOpKind::FillPath);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(starts(ops[0]), (std::vector<float>{180, 270}));
  EXPECT_EQ(ops[0].rc.right, 1 + 61);
  // Without a radius the kit's plain background.
  CMinVideoTurnButton plain;
  plain.SetAttribute(L"bkcolor", L"#FF202020");
  plain.SetPos({0, 0, 64, 20});
  canvas.Clear();
  plain.PaintBkColor(canvas);
  EXPECT_TRUE(canvas.OpsOf(DuiLib::PaintOpKind::FillPath).empty());
  EXPECT_EQ(canvas.OpsOf(DuiLib::PaintOpKind::FillRect).size(), 1u);
}

}  // namespace
