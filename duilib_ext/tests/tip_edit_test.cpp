// The tip edit: painting of tip, counter, caption and frame; typing through its native edit.
#include "test_window.h"

#include <gtest/gtest.h>
#include <textraster/testing.h>

using namespace DuiLib;
using qev::textraster::testing::LineHeight;
using duiext::SyncLog;
using duiext::TestWindow;
namespace desktop = qev::win32::desktop;

namespace {

constexpr DWORD kTip = 0xFFBAC0C5;

class TipEditTest : public ::testing::Test {
 protected:
  void Open(const wchar_t* attrs) {
    desktop::reset();
    std::wstring xml = LR"(<Window size="300,60"><HorizontalLayout name="root">)";
    xml += L"<TipEdit name=\"t\" width=\"200\" height=\"30\" ";
    xml += attrs;
    xml += L"/><TipEdit name=\"narrow\" width=\"20\" height=\"30\"/></HorizontalLayout></Window>";
    wnd = std::make_unique<TestWindow>(xml);
    hwnd = wnd->Create(nullptr, L"tipedit", WS_POPUP | WS_VISIBLE, 0, 0, 300, 60);
    ASSERT_NE(hwnd, nullptr);
    ::SetForegroundWindow(hwnd);
    duiext::Pump();
    wnd->m_pm.UpdateLayout();
    wnd->m_pm.AddNotifier(&sync);
    t = static_cast<CTipEditUI*>(wnd->Find(L"t"));
    ASSERT_NE(t, nullptr);
  }
  void TearDown() override {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  std::vector<PaintOp> Texts() {
    CRecordingCanvas canvas;
    wnd->m_pm.Paint(canvas);
    std::vector<PaintOp> out;
    for (const auto& op : canvas.OpsOf(PaintOpKind::Text))
      if (op.rc.right <= 200) out.push_back(op);  // the first control only
    return out;
  }
  void Focus() {
    wnd->m_pm.SetFocus(t);
    duiext::Pump();
    ASSERT_NE(t->GetNativeWindow(), nullptr);
  }
  std::vector<std::wstring> Notes() {
    std::vector<std::wstring> out;
    for (const auto& s : sync.log)
      if (s.find(L":t") != std::wstring::npos && s.rfind(L"setfocus", 0) != 0) out.push_back(s);
    return out;
  }
  std::unique_ptr<TestWindow> wnd;
  HWND hwnd = nullptr;
  CTipEditUI* t = nullptr;
  SyncLog sync;
};

TEST_F(TipEditTest, EmptyTextShowsTheTipInTheTipColourAndTheCounter) {
  Open(L"tipvalue=\"Type here\"");
  auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, L"Type here");
  EXPECT_EQ(texts[0].color, kTip);
  EXPECT_TRUE(texts[0].rc == (RECT{4, 3, 146, 27}));  // less padding and the 50-px counter
  EXPECT_TRUE(texts[0].style & DT_SINGLELINE);
  EXPECT_EQ(texts[1].text, L"0/255");
  EXPECT_TRUE(texts[1].rc == (RECT{150, 3, 196, 27}));
  EXPECT_EQ(texts[1].font, 16);
  // Without "chartipcolor" the counter takes the tip colour.
  EXPECT_EQ(texts[1].color, kTip);
}

struct PaintCase {
  const char* name;
  const wchar_t* attrs;
  std::vector<std::wstring> texts;
  std::vector<DWORD> colours;
};

class TipEditPaintTest : public TipEditTest, public ::testing::WithParamInterface<PaintCase> {};

TEST_P(TipEditPaintTest, DrawsWhatTheStateCallsFor) {
  Open(GetParam().attrs);
  auto texts = Texts();
  std::vector<std::wstring> got;
  std::vector<DWORD> colours;
  for (const auto& op : texts) {
    got.push_back(op.text.GetData());
    colours.push_back(op.color);
  }
  EXPECT_EQ(got, GetParam().texts);
  EXPECT_EQ(colours, GetParam().colours);
}

INSTANTIATE_TEST_SUITE_P(
    States, TipEditPaintTest,
    ::testing::Values(
        PaintCase{"NoTextNoTip", L"", {L"0/255"}, {kTip}},
        PaintCase{"TextEqualToTipInTipColour", L"tipvalue=\"abc\" text=\"abc\"", {L"abc", L"3/255"}, {kTip, kTip}},
        PaintCase{"TextInTextColour", L"tipvalue=\"abc\" text=\"hello\" textcolor=\"#FF101010\" chartipcolor=\"#FF202020\" maxchar=\"64\"",
                  {L"hello", L"5/64"}, {0xFF101010, 0xFF202020}},
        PaintCase{"PasswordEmptyShowsNoTip", L"tipvalue=\"abc\" password=\"true\"", {L"0/255"}, {kTip}},
        PaintCase{"PasswordMasks", L"text=\"secret\" password=\"true\" textcolor=\"#FF101010\"", {L"******", L"6/255"},
                  {0xFF101010, kTip}},
        PaintCase{"Caption", L"bordertext=\"Name\" bordertextwidth=\"40\" bordercolor=\"#FF00AA00\" borderround=\"8,8\"",
                  {L"0/255", L"Name"}, {kTip, 0xFF00AA00}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TipEditTest, CaptionFrameLeavesAGapForTheCaption) {
  Open(L"bordertext=\"Name\" bordertextwidth=\"40\" bordercolor=\"#FF00AA00\" bordersize=\"1\" borderround=\"8,6\"");
  CRecordingCanvas canvas;
  wnd->m_pm.Paint(canvas);
  auto arcs = canvas.OpsOf(PaintOpKind::Arc);
  auto lines = canvas.OpsOf(PaintOpKind::Line);
  ASSERT_EQ(arcs.size(), 4u);
  ASSERT_EQ(lines.size(), 4u);
  // Top-left corner box at (0, 7), 16 x 12, from 180 sweeping 90.
  EXPECT_FLOAT_EQ(arcs[0].rcf.X, 0.f);
  EXPECT_FLOAT_EQ(arcs[0].rcf.Y, 7.f);
  EXPECT_FLOAT_EQ(arcs[0].rcf.Width, 16.f);
  EXPECT_FLOAT_EQ(arcs[0].rcf.Height, 12.f);
  EXPECT_FLOAT_EQ(arcs[0].start, 180.f);
  // The top edge starts after the caption: L + rx + w + 3.
  EXPECT_FLOAT_EQ(lines[0].p1.X, 0 + 8 + 40 + 3);
  EXPECT_FLOAT_EQ(lines[0].p1.Y, 7.f);
  EXPECT_FLOAT_EQ(lines[0].p2.X, 200 - 8);
  for (const auto& op : lines) EXPECT_EQ(op.color, 0xFF00AA00u);
  // The caption text sits in the gap.
  bool caption = false;
  for (const auto& op : canvas.OpsOf(PaintOpKind::Text))
    if (op.text == L"Name") caption = op.rc == RECT{10, 0, 50, 14} && op.font == 14;
  EXPECT_TRUE(caption);
}

TEST_F(TipEditTest, NativeWindowRectangle) {
  Open(L"");
  // The default font's line centred in the 24 pixels within the padding (top 3).
  const int h = LineHeight("DejaVu Sans", 12), top = 3 + (24 - h) / 2;
  EXPECT_TRUE(t->CalPos() == (RECT{4, top, 146, top + h}));
  auto* narrow = static_cast<CTipEditUI*>(wnd->Find(L"narrow"));
  EXPECT_TRUE(narrow->CalPos() == (RECT{0, 0, 0, 0}));  // 20 px leave nothing after the counter
  wnd->Find(L"root")->SetVisible(false);
  EXPECT_TRUE(t->CalPos() == (RECT{0, 0, 0, 0}));  // a hidden ancestor
}

TEST_F(TipEditTest, TypingUpdatesTextCounterAndRaisesTextChanged) {
  Open(L"tipvalue=\"Type here\"");
  Focus();
  desktop::injectText(L"x");
  duiext::Pump();
  EXPECT_EQ(t->GetText(), L"x");
  EXPECT_EQ(Notes(), (std::vector<std::wstring>{L"textchanged:t"}));
  auto texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, L"x");
  EXPECT_EQ(texts[1].text, L"1/255");
}

TEST_F(TipEditTest, EnterRaisesReturnAndInsertsNothing) {
  Open(L"");
  Focus();
  desktop::injectText(L"ab");
  desktop::injectKeyPress(VK_RETURN);
  duiext::Pump();
  EXPECT_EQ(t->GetText(), L"ab");
  EXPECT_EQ(Notes(), (std::vector<std::wstring>{L"textchanged:t", L"textchanged:t", L"return:t"}));
}

TEST_F(TipEditTest, CtrlASelectsAllAndCapsLockIsReported) {
  Open(L"");
  Focus();
  desktop::injectText(L"abc");
  duiext::Pump();
  long a = -1, b = -1;
  t->GetSel(a, b);
  EXPECT_EQ(a, 3);
  desktop::injectKey(VK_CONTROL, true);
  desktop::injectKeyPress('A');
  desktop::injectKey(VK_CONTROL, false);
  desktop::injectKeyPress(VK_CAPITAL);
  duiext::Pump();
  t->GetSel(a, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(t->GetText(), L"abc");
  ASSERT_FALSE(Notes().empty());
  EXPECT_EQ(Notes().back(), L"capslock:t");
}

TEST_F(TipEditTest, MaxCharAndNumberOnlyReachTheNativeEdit) {
  Open(L"maxchar=\"3\" numberonly=\"true\"");
  Focus();
  desktop::injectText(L"1a2345");
  duiext::Pump();
  EXPECT_EQ(t->GetText(), L"123");
}

TEST_F(TipEditTest, LosingTheFocusClosesTheNativeWindow) {
  Open(L"text=\"keep\"");
  Focus();
  HWND native = t->GetNativeWindow();
  ::SetFocus(hwnd);
  duiext::Pump();
  EXPECT_EQ(t->GetNativeWindow(), nullptr);
  EXPECT_FALSE(::IsWindow(native));
  EXPECT_EQ(t->GetText(), L"keep");
  EXPECT_EQ(wnd->m_pm.GetNativeWindowControl(native), nullptr);
}

// Hidden with its parent (the page of a tab switched away while it has the focus), the tip edit
// takes its native edit off the screen: no keystroke lands in a control nobody sees.
TEST_F(TipEditTest, HiddenWithItsParentItsNativeEditLeavesTheScreen) {
  Open(L"text=\"keep\"");
  Focus();
  HWND native = t->GetNativeWindow();
  wnd->Find(L"root")->SetVisible(false);
  duiext::Pump();
  EXPECT_FALSE(t->IsVisible());
  EXPECT_FALSE(::IsWindow(native) && ::IsWindowVisible(native));
  EXPECT_NE(::GetFocus(), native);
  desktop::injectText(L"x");
  duiext::Pump();
  EXPECT_EQ(t->GetText(), L"keep");
}

// The events the tip edit shares with the kit's edit (resizing, the wheel, the cursor, a repeated
// focus or click) go through the kit's edit, which must never open a native window of its own
// for it: the one native window is the tip edit's, and a click opens it only on the focused control.
TEST_F(TipEditTest, OnlyItsOwnNativeWindowOpensAndAClickOpensItOnlyWhenFocused) {
  Open(L"");
  TEventUI e{};
  e.pSender = t;
  e.ptMouse = POINT{10, 20};
  e.Type = UIEVENT_BUTTONDOWN;
  t->DoEvent(e);
  EXPECT_EQ(t->GetNativeWindow(), nullptr);
  Focus();
  wchar_t cls[32] = {};
  ::GetClassNameW(t->GetNativeWindow(), cls, 32);
  EXPECT_STREQ(cls, L"TipEditWnd");
  for (int type : {UIEVENT_SETFOCUS, UIEVENT_BUTTONDOWN, UIEVENT_SCROLLWHEEL, UIEVENT_SETCURSOR, UIEVENT_BUTTONUP,
                   UIEVENT_KILLFOCUS, UIEVENT_WINDOWSIZE}) {
    e.Type = type;
    t->DoEvent(e);
    EXPECT_EQ(::FindWindowExW(hwnd, nullptr, L"EditWnd", nullptr), nullptr) << type;  // the kit's edit's own
    const HWND first = ::FindWindowExW(hwnd, nullptr, L"TipEditWnd", nullptr);
    EXPECT_EQ(::FindWindowExW(hwnd, first, L"TipEditWnd", nullptr), nullptr) << type;  // never two
  }
}

TEST_F(TipEditTest, CaretBlinksWithTimerTwentyInTheCaretColour) {
  qev::win32::clock::ManualScope manual;
  Open(L"cursorcolor=\"#FFFF0000\"");
  Focus();
  auto* native = reinterpret_cast<CTipEditWnd*>(::GetWindowLongPtrW(t->GetNativeWindow(), GWLP_USERDATA));
  ASSERT_NE(native, nullptr);
  bool before = native->IsCaretShown();
  qev::win32::clock::advanceMs(CTipEditWnd::kCaretBlinkMs);
  duiext::Pump();
  EXPECT_NE(native->IsCaretShown(), before);
  ::UpdateWindow(t->GetNativeWindow());
  duiext::Pump();
  if (native->IsCaretShown()) EXPECT_EQ(native->GetLastCaretLine().color, 0xFFFF0000u);
  else EXPECT_EQ(native->GetLastCaretLine().color, 0xFFFFFFFFu);
}

}  // namespace
