// The kit's controls as windows use them: edit typing, options, check boxes, tabs, lists,
// sliders, rich edit, DPI and the PNG picture of a window.
#include "test_window.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <textraster/testing.h>

using namespace DuiLib;
using qev::textraster::testing::TextWidth;
using duitest::TestWindow;
namespace desktop = qev::win32::desktop;

namespace {

class SyncLog : public INotifyUI {
 public:
  void Notify(TNotifyUI& msg) override {
    log.push_back(std::wstring(msg.sType.GetData()) + L":" + duitest::SenderName(msg) + L":" +
                  std::to_wstring(msg.wParam));
  }
  std::vector<std::wstring> log;
};

constexpr const wchar_t* kLayout = LR"(<Window size="300,200">
  <VerticalLayout name="root">
    <Edit name="e" height="30" maxchar="4"/>
    <HorizontalLayout height="20">
      <CheckBox name="cb" width="50"/>
      <Option name="o1" width="50" group="g"/>
      <Option name="o2" width="50" group="g"/>
      <Slider name="s" width="100" min="0" max="10" value="0" thumbsize="10,10"/>
    </HorizontalLayout>
    <List name="list" height="60">
      <ListLabelElement name="i0" text="zero" height="20"/>
      <ListLabelElement name="i1" text="one" height="20"/>
    </List>
    <TabLayout name="tabs" height="20"><Label name="t0"/><Label name="t1"/></TabLayout>
    <RichEdit name="re" height="40" maxchar="5"/>
  </VerticalLayout>
</Window>)";

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::reset();
    wnd = std::make_unique<TestWindow>(kLayout);
    hwnd = wnd->Create(nullptr, L"controls", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    ASSERT_NE(hwnd, nullptr);
    ::SetForegroundWindow(hwnd);
    duitest::Pump();
    wnd->m_pm.UpdateLayout();
    wnd->m_pm.AddNotifier(&sync);
  }
  void TearDown() override {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  void Click(CControlUI* c) {
    RECT rc = c->GetPos();
    LPARAM pt = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, pt);
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, pt);
  }
  std::vector<std::wstring> Only(const wchar_t* type) {
    std::vector<std::wstring> out;
    for (const auto& s : sync.log)
      if (s.rfind(type, 0) == 0) out.push_back(s);
    return out;
  }
  std::unique_ptr<TestWindow> wnd;
  HWND hwnd = nullptr;
  SyncLog sync;
};

TEST_F(ControlsTest, EditTypesThroughItsNativeWindowWithinItsLimit) {
  auto* e = static_cast<CEditUI*>(wnd->Find(L"e"));
  wnd->m_pm.SetFocus(e);
  ASSERT_NE(e->GetNativeWindow(), nullptr);
  desktop::injectText(L"hello");
  desktop::injectKeyPress(VK_RETURN);
  duitest::Pump();
  EXPECT_EQ(e->GetText(), L"hell");
  EXPECT_EQ(Only(L"textchanged").size(), 4u);
  EXPECT_EQ(Only(L"return"), (std::vector<std::wstring>{L"return:e:0"}));
  NativeEditState st;
  ASSERT_TRUE(GetNativeEditState(e->GetNativeWindow(), st));
  EXPECT_EQ(st.limit, 4);
  e->SetSel(1, 3);
  e->SetReplaceSel(L"X");
  duitest::Pump();
  EXPECT_EQ(e->GetText(), L"hXl");
  // The caret stands where the text before it ends, in the edit's font.
  ASSERT_TRUE(GetNativeEditState(e->GetNativeWindow(), st));
  EXPECT_EQ(GetNativeEditCaretX(e->GetNativeWindow()), st.marginLeft + TextWidth("DejaVu Sans", 12, L"hX"));
}

TEST_F(ControlsTest, OptionsCheckBoxesTabsListsAndSliders) {
  Click(wnd->Find(L"cb"));
  Click(wnd->Find(L"cb"));
  EXPECT_FALSE(static_cast<CCheckBoxUI*>(wnd->Find(L"cb"))->GetCheck());
  Click(wnd->Find(L"o1"));
  Click(wnd->Find(L"o2"));
  EXPECT_FALSE(static_cast<COptionUI*>(wnd->Find(L"o1"))->IsSelected());
  EXPECT_TRUE(static_cast<COptionUI*>(wnd->Find(L"o2"))->IsSelected());
  // The option a group deselects raises nothing; only the chosen one tells.
  EXPECT_EQ(Only(L"selectchanged"), (std::vector<std::wstring>{L"selectchanged:cb:0", L"selectchanged:cb:0",
                                                                 L"selectchanged:o1:0", L"selectchanged:o2:0"}));
  EXPECT_EQ(Only(L"click").size(), 4u);

  auto* list = static_cast<CListUI*>(wnd->Find(L"list"));
  Click(wnd->Find(L"i1"));
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_EQ(Only(L"itemselect"), (std::vector<std::wstring>{L"itemselect:list:1"}));
  // A disabled element reports its click as "disableitemclick" and is not selected.
  wnd->Find(L"i0")->SetEnabled(false);
  Click(wnd->Find(L"i0"));
  EXPECT_EQ(list->GetCurSel(), 1);
  EXPECT_EQ(Only(L"disableitemclick").size(), 1u);
  EXPECT_EQ(Only(L"itemselect").size(), 1u);

  auto* tabs = static_cast<CTabLayoutUI*>(wnd->Find(L"tabs"));
  EXPECT_TRUE(tabs->SelectItem(1));
  EXPECT_FALSE(wnd->Find(L"t0")->IsVisible());
  EXPECT_TRUE(wnd->Find(L"t1")->IsVisible());

  auto* s = static_cast<CSliderUI*>(wnd->Find(L"s"));
  RECT rc = s->GetPos();
  ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.right - 1, (rc.top + rc.bottom) / 2));
  ::SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(rc.right - 1, (rc.top + rc.bottom) / 2));
  EXPECT_EQ(s->GetValue(), 10);
  EXPECT_EQ(Only(L"valuechanged"), (std::vector<std::wstring>{L"valuechanged:s:0"}));
}

TEST_F(ControlsTest, RichEditKeepsItsLimitAndSelection) {
  auto* re = static_cast<CRichEditUI*>(wnd->Find(L"re"));
  wnd->m_pm.SetFocus(re);
  for (wchar_t ch : std::wstring(L"abcdefg")) ::SendMessageW(hwnd, WM_CHAR, ch, 0);
  EXPECT_EQ(re->GetText(), L"abcde");
  EXPECT_EQ(re->GetTextLength(), 5);
  re->SetSel(1, 3);
  EXPECT_EQ(re->GetSelText(), L"bc");
  re->ReplaceSel(L"Z");
  EXPECT_EQ(re->GetText(), L"aZde");
  long a = 0, b = 0;
  re->GetSel(a, b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 2);
  ::SendMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(Only(L"return"), (std::vector<std::wstring>{L"return:re:0"}));
}

// WM_COPY, WM_CUT and WM_PASTE through the control over the Win32 clipboard and the selection.
TEST_F(ControlsTest, RichEditClipboardMessagesActOnTheSelection) {
  struct Case {
    const wchar_t* text;
    long selStart, selEnd;
    bool readOnly;
    const wchar_t* clipboardBefore;  // null: empty clipboard
    UINT msg;
    const wchar_t* textAfter;
    const wchar_t* clipboardAfter;  // null: still empty
    long caretAfter;                // -1: selection unchanged
    int textChanged;
  };
  const Case cases[] = {
      {L"abcde", 1, 3, false, L"old", WM_COPY, L"abcde", L"bc", -1, 0},
      {L"abcde", 1, 3, false, L"old", WM_CUT, L"ade", L"bc", 1, 1},
      {L"abc", 1, 2, false, L"XY", WM_PASTE, L"aXYc", L"XY", 3, 1},
      {L"abc", 3, 3, false, L"XY", WM_PASTE, L"abcXY", L"XY", 5, 1},
      {L"abcde", 1, 3, false, L"WXYZ", WM_PASTE, L"aWXde", L"WXYZ", 3, 1},  // the limit of 5 holds
      {L"abc", 1, 1, false, L"old", WM_COPY, L"abc", L"old", -1, 0},       // no selection
      {L"abc", 1, 1, false, L"old", WM_CUT, L"abc", L"old", -1, 0},
      {L"abc", 0, 1, false, nullptr, WM_PASTE, L"abc", nullptr, -1, 0},     // nothing to paste
      {L"abc", 0, 2, true, L"old", WM_COPY, L"abc", L"ab", -1, 0},          // read-only copies
      {L"abc", 0, 2, true, L"old", WM_CUT, L"abc", L"old", -1, 0},          // but neither cuts
      {L"abc", 0, 2, true, L"XY", WM_PASTE, L"abc", L"XY", -1, 0},          // nor pastes
  };
  auto* re = static_cast<CRichEditUI*>(wnd->Find(L"re"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.text) + L" msg " + std::to_wstring(c.msg) + L" sel " + std::to_wstring(c.selStart));
    desktop::reset();  // empties the clipboard
    if (c.clipboardBefore) desktop::setClipboardText(c.clipboardBefore);
    re->SetReadOnly(false);
    re->SetText(c.text);
    re->SetSel(c.selStart, c.selEnd);
    re->SetReadOnly(c.readOnly);
    sync.log.clear();
    LRESULT lr = 99;
    EXPECT_EQ(re->TxSendMessage(c.msg, 0, 0, &lr), S_OK);
    EXPECT_EQ(lr, 0);
    EXPECT_EQ(re->GetText(), c.textAfter);
    EXPECT_EQ(IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE, c.clipboardAfter != nullptr);
    if (c.clipboardAfter) { EXPECT_EQ(desktop::clipboardText(), c.clipboardAfter); }
    long a = 0, b = 0;
    re->GetSel(a, b);
    if (c.caretAfter >= 0) {
      EXPECT_EQ(a, c.caretAfter);
      EXPECT_EQ(b, c.caretAfter);
    } else {
      EXPECT_EQ(a, c.selStart);
      EXPECT_EQ(b, c.selEnd);
    }
    EXPECT_EQ(int(Only(L"textchanged").size()), c.textChanged);
  }
  re->SetReadOnly(false);
  EXPECT_EQ(re->TxSendMessage(WM_CLEAR, 0, 0, nullptr), S_FALSE);
}

// ES_DISABLENOSCROLL: recorded; an edit with a vertical bar keeps it as a disabled bar at the right
// edge that the text stays out of, one without a bar gives its text the whole width.
TEST_F(ControlsTest, RichEditWindowStyleKeepsTheDisabledBarsPlace) {
  auto* re = static_cast<CRichEditUI*>(wnd->Find(L"re"));
  re->SetText(L"ab");
  const LONG start = re->GetWinStyle();
  EXPECT_EQ(start & ES_DISABLENOSCROLL, 0);
  const RECT item = re->GetPos();
  auto textBox = [&] {
    CRecordingCanvas canvas;
    wnd->m_pm.Paint(canvas);
    RECT found{0, 0, 0, 0};
    for (const PaintOp& op : canvas.OpsOf(PaintOpKind::Text))
      if (op.text == L"ab") found = op.rc;
    bool bar = false;
    for (const PaintOp& op : canvas.OpsOf(PaintOpKind::FillRect))
      bar = bar || (op.rc.left == item.right - CRichEditUI::kScrollBarWidth && op.rc.right == item.right &&
                    op.rc.top == item.top && op.rc.bottom == item.bottom);
    return std::make_pair(found, bar);
  };
  auto [plain, plainBar] = textBox();
  EXPECT_FALSE(plainBar);
  EXPECT_EQ(plain.right, item.right);
  re->SetWinStyle(start | ES_DISABLENOSCROLL);
  EXPECT_EQ(re->GetWinStyle(), start | ES_DISABLENOSCROLL);
  auto [barless, noBar] = textBox();
  EXPECT_FALSE(noBar);
  EXPECT_EQ(barless.right, item.right);
  re->EnableScrollBar(true);
  auto [narrow, bar] = textBox();
  EXPECT_TRUE(bar);
  EXPECT_EQ(narrow.right, item.right - CRichEditUI::kScrollBarWidth);
  re->SetWinStyle(start);
  EXPECT_FALSE(textBox().second);
}

TEST_F(ControlsTest, WritesAPictureOfTheWindow) {
  CRecordingCanvas canvas;
  wnd->m_pm.Paint(canvas);
  std::string path = ::testing::TempDir() + "duilib_controls.png";
  ASSERT_TRUE(canvas.WritePng(path, 300, 200));
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  stbi_image_free(data);
  std::remove(path.c_str());
}

// Filled shapes are recorded with their geometry and rastered inside their outline only: the
// corners of a rounded rectangle and of an ellipse's box stay empty, the centres are filled.
TEST(CanvasTest, FilledRoundRectAndEllipseAreRecordedAndRastered) {
  CRecordingCanvas canvas;
  canvas.FillRoundRect({0, 0, 40, 20}, 6, 6, 0xFFFF0000);
  canvas.FillEllipse({50, 0, 90, 40}, 0xFF0000FF);
  auto rr = canvas.OpsOf(PaintOpKind::FillRoundRect);
  ASSERT_EQ(rr.size(), 1u);
  EXPECT_EQ(rr[0].rx, 6);
  EXPECT_EQ(rr[0].rc.right, 40);
  ASSERT_EQ(canvas.OpsOf(PaintOpKind::FillEllipse).size(), 1u);
  std::string path = ::testing::TempDir() + "duilib_shapes.png";
  ASSERT_TRUE(canvas.WritePng(path, 100, 50));
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  ASSERT_NE(data, nullptr);
  auto px = [&](int x, int y) { const unsigned char* p = data + (y * w + x) * 4; return (p[0] << 16) | (p[1] << 8) | p[2]; };
  EXPECT_EQ(px(0, 0), 0xFFFFFF);    // rounded corner left out
  EXPECT_EQ(px(20, 10), 0xFF0000);  // body
  EXPECT_EQ(px(6, 0), 0xFF0000);    // straight edge past the corner
  EXPECT_EQ(px(51, 1), 0xFFFFFF);   // ellipse box corner
  EXPECT_EQ(px(70, 20), 0x0000FF);  // ellipse centre
  stbi_image_free(data);
  std::remove(path.c_str());
}

// Rectangle outlines take the pen's width inside their box, and a rounded one its corners (the
// corner ellipse rx wide and ry high, as GDI's RoundRect): the thick and rounded borders of skins.
TEST(CanvasTest, RectangleOutlinesHaveThePensWidthAndTheirCorners) {
  struct Case {
    const char* what;
    bool round;
    int size, rx, ry;
    std::vector<std::pair<POINT, bool>> inked;  // pixel, drawn (box 10,10 - 50,40)
  } cases[] = {
      {"a square outline of 1", false, 1, 0, 0, {{{10, 10}, true}, {{49, 39}, true}, {{11, 11}, false}, {{30, 25}, false}}},
      {"a square outline of 3", false, 3, 0, 0,
       {{{30, 12}, true}, {{30, 13}, false}, {{47, 25}, true}, {{46, 25}, false}, {{12, 37}, true}, {{30, 25}, false}}},
      {"rounded corners of 16 by 12", true, 1, 16, 12,
       {{{10, 10}, false}, {{49, 39}, false}, {{30, 10}, true}, {{10, 25}, true}, {{30, 25}, false}}},
      {"rounded and thick", true, 4, 16, 16, {{{11, 11}, false}, {{30, 13}, true}, {{30, 14}, false}, {{13, 25}, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CRecordingCanvas canvas;
    if (c.round) canvas.DrawRoundRect({10, 10, 50, 40}, c.size, c.rx, c.ry, 0xFF0000FF);
    else canvas.DrawRect({10, 10, 50, 40}, c.size, 0xFF0000FF);
    std::vector<std::uint32_t> px(60 * 60, 0xFFFFFFFF);
    canvas.Rasterize(px, 60, 60, {0, 0}, {0, 0, 60, 60});
    for (const auto& [p, drawn] : c.inked)
      EXPECT_EQ(px[size_t(p.y) * 60 + size_t(p.x)] & 0xFFFFFF, drawn ? 0x0000FFu : 0xFFFFFFu) << p.x << "," << p.y;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x)
        if (x < 10 || x >= 50 || y < 10 || y >= 40) {
          ASSERT_EQ(px[size_t(y) * 60 + size_t(x)], 0xFFFFFFFFu) << x << "," << y;
        }
  }
}

// An ellipse outline is recorded with its pen and rastered as a ring: the pen's width along the
// edge, the inside and the box's corners left alone.
TEST(CanvasTest, EllipseOutlineIsARingOfThePensWidth) {
  CRecordingCanvas canvas;
  canvas.DrawEllipse({10, 10, 50, 50}, 3, 0xFF00FF00);
  auto ops = canvas.OpsOf(PaintOpKind::Ellipse);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].size, 3);
  EXPECT_EQ(ops[0].rc.right, 50);
  EXPECT_EQ(ops[0].color, 0xFF00FF00u);
  std::vector<std::uint32_t> px(60 * 60, 0xFFFFFFFF);
  canvas.Rasterize(px, 60, 60, {0, 0}, {0, 0, 60, 60});
  auto at = [&](int x, int y) { return px[size_t(y) * 60 + size_t(x)] & 0xFFFFFF; };
  EXPECT_EQ(at(30, 10), 0x00FF00u);  // top edge
  EXPECT_EQ(at(30, 12), 0x00FF00u);  // third pixel of the pen
  EXPECT_EQ(at(30, 13), 0xFFFFFFu);  // just inside
  EXPECT_EQ(at(49, 30), 0x00FF00u);  // right edge
  EXPECT_EQ(at(30, 30), 0xFFFFFFu);  // centre
  EXPECT_EQ(at(11, 11), 0xFFFFFFu);  // box corner
  // The origin moves it and the clip cuts it.
  std::fill(px.begin(), px.end(), 0xFFFFFFFF);
  canvas.Rasterize(px, 60, 60, {5, 0}, {0, 0, 35, 60});
  EXPECT_EQ(at(35, 10), 0xFFFFFFu);  // outside the clip
  EXPECT_EQ(at(15, 30), 0x00FF00u);  // left edge moved by 5
}

TEST(CanvasTest, ClipsNestAndEachPopRestoresTheOneBefore) {
  CRecordingCanvas canvas;
  canvas.PushClip({10, 10, 50, 50});
  canvas.PushClip({30, 0, 60, 40});
  canvas.FillRect({0, 0, 60, 60}, 0xFFFF0000);  // within both: 30..50 x 10..40
  canvas.PopClip();
  canvas.FillRect({0, 45, 60, 60}, 0xFF00FF00);  // within the first: 10..50 x 45..50
  canvas.PopClip();
  canvas.FillRect({0, 55, 60, 60}, 0xFF0000FF);  // no clip
  std::vector<std::uint32_t> px(60 * 60, 0xFFFFFFFF);
  canvas.Rasterize(px, 60, 60, {0, 0}, {0, 0, 60, 60});
  auto at = [&](int x, int y) { return px[size_t(y) * 60 + size_t(x)] & 0xFFFFFF; };
  struct Case { int x, y; std::uint32_t want; };
  for (const Case& c : {Case{30, 10, 0xFF0000u}, Case{49, 39, 0xFF0000u}, Case{29, 20, 0xFFFFFFu},
                        Case{50, 20, 0xFFFFFFu}, Case{40, 9, 0xFFFFFFu}, Case{40, 40, 0xFFFFFFu},
                        Case{10, 45, 0x00FF00u}, Case{49, 49, 0x00FF00u}, Case{9, 47, 0xFFFFFFu},
                        Case{40, 50, 0xFFFFFFu}, Case{0, 55, 0x0000FFu}, Case{59, 59, 0x0000FFu}})
    EXPECT_EQ(at(c.x, c.y), c.want) << c.x << "," << c.y;
  // A clip inside a layer is in the layer's coordinates.
  CRecordingCanvas layered;
  layered.BeginLayer({20, 20, 60, 60});
  layered.PushClip({0, 0, 10, 10});
  layered.FillRect({0, 0, 40, 40}, 0xFFFF0000);
  layered.PopClip();
  layered.EndLayer();
  std::fill(px.begin(), px.end(), 0xFFFFFFFF);
  layered.Rasterize(px, 60, 60, {0, 0}, {0, 0, 60, 60});
  EXPECT_EQ(at(20, 20), 0xFF0000u);
  EXPECT_EQ(at(29, 29), 0xFF0000u);
  EXPECT_EQ(at(30, 25), 0xFFFFFFu);
  EXPECT_EQ(at(10, 10), 0xFFFFFFu);
}

TEST(DpiTest, NewManagersTakeThePrimaryMonitorsScale) {
  auto monitors = desktop::defaultMonitors();
  monitors[0].dpi = 144;
  desktop::setMonitors(monitors);
  CDPI::SetDefaultScale(0);
  EXPECT_EQ(CDPI::GetDefaultScale(), 150);
  CPaintManagerUI pm;
  EXPECT_EQ(pm.GetDPIScale(), 150);
  EXPECT_EQ(pm.GetDPIObj()->Scale(10), 15);
  CDPI::SetDefaultScale(125);
  EXPECT_EQ(CPaintManagerUI().GetDPIScale(), 125);
  CDPI::SetDefaultScale(0);
  desktop::reset();
  EXPECT_EQ(CDPI::GetDefaultScale(), 100);
}

}  // namespace

namespace {

TEST(WindowTimerTest, OnlyControlTimersAreTakenByThePaintManager) {
  qev::win32::clock::ManualScope manual;
  TestWindow w(L"<Window size=\"50,50\"><VerticalLayout name=\"root\"/></Window>");
  HWND h = w.Create(nullptr, L"own", WS_POPUP, 0, 0, 50, 50);
  ASSERT_NE(h, nullptr);
  LRESULT lRes = 0;
  // The window's own timer goes on to the window.
  EXPECT_FALSE(w.m_pm.MessageHandler(WM_TIMER, 10010, 0, lRes));
  ::DestroyWindow(h);
}

}  // namespace

namespace {

TEST(TextTable, MissingTextsComeFromTheSourceAndTheTableWins) {
  CTextTableUI table;
  table.SetText(L"a.text", L"table");
  EXPECT_EQ(std::wstring(table.GetText(L"b.text").GetData()), L"");
  std::vector<std::wstring> asked;
  table.SetSource([&](LPCTSTR key) {
    asked.push_back(key);
    return CDuiString(L"source");
  });
  EXPECT_EQ(std::wstring(table.GetText(L"a.text").GetData()), L"table");
  EXPECT_EQ(std::wstring(table.GetText(L"b.text").GetData()), L"source");
  EXPECT_EQ(asked, std::vector<std::wstring>{L"b.text"});
  CLabelUI label;
  label.SetName(L"b");
  label.ReloadText(&table);
  EXPECT_EQ(std::wstring(label.GetText().GetData()), L"source");
  table.SetSource(nullptr);
  EXPECT_EQ(std::wstring(table.GetText(L"b.text").GetData()), L"");
}

}  // namespace

namespace {
TEST(ManagerTest, WindowAttributesAreKeptByName) {
  DuiLib::CPaintManagerUI pm;
  EXPECT_TRUE(pm.GetWindowAttribute(L"shadowstyle").IsEmpty());
  pm.SetWindowAttribute(L"shadowstyle", L"defaultBlackShadow");
  EXPECT_EQ(pm.GetWindowAttribute(L"shadowstyle"), L"defaultBlackShadow");
}

TEST(LabelTest, AutoTipsAttributeIsALabelProperty) {
  DuiLib::CLabelUI label;
  EXPECT_FALSE(label.IsAutoTips());
  label.SetAttribute(L"autotips", L"true");
  EXPECT_TRUE(label.IsAutoTips());
  label.SetAutoTips(false);
  EXPECT_FALSE(label.IsAutoTips());
}
}  // namespace

namespace {
// A figure rounded at its top-left and bottom-left corners (arcs of a 20 x 20 box), and a hole
// made by a second loop inside: the alternate rule leaves the hole empty.
TEST(CanvasTest, PathOfArcsAndLinesIsFilledByTheAlternateRule) {
  CRecordingCanvas canvas;
  PathUI p;
  p.AddArc({0, 0, 20, 20}, 180, 90);
  p.AddLine({10, 0}, {60, 0});
  p.AddLine({60, 0}, {60, 40});
  p.AddLine({60, 40}, {10, 40});
  p.AddArc({0, 20, 20, 20}, 90, 90);
  p.AddLine({0, 30}, {0, 10});
  p.AddLine({0, 10}, {30, 10});  // an inner loop: 30..50 x 10..30
  p.AddLine({30, 10}, {50, 10});
  p.AddLine({50, 10}, {50, 30});
  p.AddLine({50, 30}, {30, 30});
  p.AddLine({30, 30}, {30, 10});
  p.AddLine({30, 10}, {0, 10});
  canvas.FillPath(p, 0xFF00FF00);
  auto ops = canvas.OpsOf(PaintOpKind::FillPath);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].path.ArcCount(), 2);
  EXPECT_EQ(ops[0].rc.left, 0);
  EXPECT_EQ(ops[0].rc.right, 60);
  EXPECT_EQ(ops[0].rc.bottom, 40);
  std::string path = ::testing::TempDir() + "duilib_path.png";
  ASSERT_TRUE(canvas.WritePng(path, 70, 50));
  int w = 0, h = 0, n = 0;
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  ASSERT_NE(data, nullptr);
  auto px = [&](int x, int y) { const unsigned char* q = data + (y * w + x) * 4; return (q[0] << 16) | (q[1] << 8) | q[2]; };
  EXPECT_EQ(px(0, 0), 0xFFFFFF);    // rounded corner left out
  EXPECT_EQ(px(1, 39), 0xFFFFFF);
  EXPECT_EQ(px(15, 20), 0x00FF00);  // body
  EXPECT_EQ(px(59, 0), 0x00FF00);   // square corner
  EXPECT_EQ(px(40, 20), 0xFFFFFF);  // the hole
  EXPECT_EQ(px(65, 20), 0xFFFFFF);  // outside
  stbi_image_free(data);
  std::remove(path.c_str());
}
}  // namespace
