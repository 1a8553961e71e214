// The kit's text as a person sees it: each label's pixels in a window's picture are its text drawn
// by the rasteriser alone at the label's place, in the skin's font, colour and alignment, clipped
// to the label; Chinese shows its glyphs; the kit's measures are the drawn glyphs' advances; a
// missing face goes to the fatal handler.
#include "test_window.h"

#include <duilib/UICompose.h>
#include <gtest/gtest.h>
#include <qev/testsupport/temp_folder.h>
#include <textraster/testing.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace DuiLib;
using duitest::TestWindow;
namespace tr = qev::textraster;
using tr::testing::FontFor;

namespace {

constexpr DWORD kBack = 0xFF1F2023;

constexpr const wchar_t* kLabels = LR"xml(<Window size="320,300">
  <Font id="0" name="Microsoft YaHei" size="12" default="true"/>
  <Font id="1" name="Sans" size="16" bold="true"/>
  <Font id="2" name="Sans" size="14" italic="true" underline="true"/>
  <VerticalLayout bkcolor="#FF1F2023">
    <Label name="latin" text="Manage members" textcolor="#FFE6E8EB" height="24" textpadding="8,0,8,0"/>
    <Label name="chinese" text="管理成员（3）" font="1" textcolor="#FFFFFFFF" height="30" align="center"/>
    <Label name="mixed" text="张三 Alice Walker" font="2" textcolor="#FF66AAFF" height="24" align="right" valign="bottom"/>
    <Label name="cut" text="Raised hands (12) waiting" width="90" height="20" textcolor="#FFFFFFFF"/>
    <Label name="ellipsis" text="Raised hands (12) waiting" width="90" height="20" endellipsis="true" textcolor="#FFFFFFFF"/>
    <Text name="wrapped" text="会议将在五分钟后结束，请保存您的工作 and leave the meeting" height="64" textcolor="#FFFFB020"/>
    <HorizontalLayout height="24">
      <Label name="auto" text="成员 Members (12)" autocalcwidth="true" textpadding="6,0,6,0" textcolor="#FFFFFFFF"/>
      <Control/>
    </HorizontalLayout>
  </VerticalLayout></Window>)xml";

// Each label's font as the layout above defines it, and the flags its attributes give.
struct Expected {
  const wchar_t* name;
  tr::FontSpec font;
  unsigned format;
  DWORD colour;
};
const Expected kExpected[] = {
    {L"latin", {"Microsoft YaHei", 12}, tr::kVCenter | tr::kSingleLine, 0xFFE6E8EB},
    {L"chinese", {"Sans", 16, true}, tr::kCenter | tr::kVCenter | tr::kSingleLine, 0xFFFFFFFF},
    {L"mixed", {"Sans", 14, false, true, true}, tr::kRight | tr::kBottom | tr::kSingleLine, 0xFF66AAFF},
    {L"cut", {"Microsoft YaHei", 12}, tr::kVCenter | tr::kSingleLine, 0xFFFFFFFF},
    {L"ellipsis", {"Microsoft YaHei", 12}, tr::kVCenter | tr::kSingleLine | tr::kEndEllipsis, 0xFFFFFFFF},
    {L"wrapped", {"Microsoft YaHei", 12}, tr::kWordBreak, 0xFFFFB020},
    {L"auto", {"Microsoft YaHei", 12}, tr::kVCenter | tr::kSingleLine, 0xFFFFFFFF},
};

// A picture of one label's rectangle: the background and its text by the rasteriser alone.
std::vector<std::uint32_t> DrawnAlone(const Expected& e, const std::wstring& text, const RECT& item, const RECT& pad) {
  const int w = item.right - item.left, h = item.bottom - item.top;
  std::vector<std::uint32_t> px(size_t(w) * size_t(h), kBack);
  std::shared_ptr<const tr::Font> font;
  EXPECT_EQ(tr::OpenFont(e.font, font), tr::Status::kOk);
  if (!font) return px;
  const tr::Box box{pad.left, pad.top, w - pad.right, h - pad.bottom};
  tr::Draw(*font, font->Lay(text, box, e.format), px.data(), w, h, w, box, e.colour);
  return px;
}

class LabelPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wnd = std::make_unique<TestWindow>(kLabels);
    hwnd = wnd->Create(nullptr, L"labels", WS_POPUP | WS_VISIBLE, 0, 40, 30, 320, 300);
    ASSERT_NE(hwnd, nullptr);
    duitest::Pump();
    wnd->m_pm.UpdateLayout();
  }
  void TearDown() override {
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  // The label's pixels in the screen's picture, row by row.
  std::vector<std::uint32_t> Shown(const CScreenCompositorUI& screen, const RECT& item) const {
    POINT origin{0, 0};
    ::ClientToScreen(hwnd, &origin);
    std::vector<std::uint32_t> px;
    for (LONG y = item.top; y < item.bottom; ++y)
      for (LONG x = item.left; x < item.right; ++x) px.push_back(screen.Pixel(origin.x + x, origin.y + y));
    return px;
  }
  std::unique_ptr<TestWindow> wnd;
  HWND hwnd = nullptr;
};

TEST_F(LabelPictureTest, EachLabelShowsItsTextAsTheRasteriserDrawsItAtThatPlace) {
  CScreenCompositorUI screen;
  screen.Compose(RECT{0, 0, 400, 400});
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(std::string(e.name, e.name + wcslen(e.name)));
    auto* label = static_cast<CLabelUI*>(wnd->Find(e.name));
    ASSERT_NE(label, nullptr);
    const RECT item = label->GetPos();
    const std::vector<std::uint32_t> shown = Shown(screen, item);
    EXPECT_EQ(shown, DrawnAlone(e, label->GetText().GetData(), item, label->GetTextPadding()));
    EXPECT_GT(std::count_if(shown.begin(), shown.end(), [](std::uint32_t p) { return p != kBack; }), 20);
  }
  // Chinese in glyphs, not the notdef box: the same label drawn with a character no face has, as
  // many times, shows other pixels.
  const Expected& chinese = kExpected[1];
  const RECT item = wnd->Find(L"chinese")->GetPos();
  std::wstring boxes = L"管理成员（3）";
  for (wchar_t& c : boxes)
    if (c > 0x2000) c = 0x0378;
  EXPECT_NE(Shown(screen, item), DrawnAlone(chinese, boxes, item, RECT{0, 0, 0, 0}));
}

// What the checks of cut labels read: where a text's glyphs ink, against its rectangle. An
// oblique line's slant overhangs its advance: right-aligned, its ink passes the rectangle too.
TEST_F(LabelPictureTest, TheInkOfACutLabelPassesItsRectangleAndOfTheOthersStaysInside) {
  CRecordingCanvas canvas;
  wnd->m_pm.Paint(canvas);
  int texts = 0;
  const RECT cut = wnd->Find(L"cut")->GetPos(), oblique = wnd->Find(L"mixed")->GetPos();
  for (const PaintOp& op : canvas.OpsOf(PaintOpKind::Text)) {
    ++texts;
    SCOPED_TRACE(ToUtf8(op.text.GetData()));
    const RECT ink = CRenderEngine::GetTextInk(op);
    ASSERT_LT(ink.left, ink.right);
    const bool inside = ink.left >= op.rc.left && ink.top >= op.rc.top && ink.right <= op.rc.right &&
                        ink.bottom <= op.rc.bottom;
    EXPECT_EQ(inside, !(op.rc == cut || op.rc == oblique));
  }
  EXPECT_EQ(texts, int(std::size(kExpected)));
  // The auto-sized label takes its text's advance and its padding, and follows a new text.
  auto width = [&] { return wnd->Find(L"auto")->GetPos().right - wnd->Find(L"auto")->GetPos().left; };
  EXPECT_EQ(width(), tr::testing::TextWidth("Microsoft YaHei", 12, L"成员 Members (12)") + 12);
  wnd->Find(L"auto")->SetText(L"成员 Members (1234)");
  wnd->m_pm.UpdateLayout();
  EXPECT_EQ(width(), tr::testing::TextWidth("Microsoft YaHei", 12, L"成员 Members (1234)") + 12);
}

// The kit's measure of a string is the advance its drawn glyphs take, at every size and weight the
// skins use: the string drawn whole is the same picture as its two halves drawn one after the
// other, the second where the measure of the first ends; a line is the face's height, and the
// glyphs of every language ink within the box the measure gives.
TEST(TextMeasureTest, TheMeasureOfAStringIsTheWidthOfItsDrawnGlyphs) {
  struct Font {
    const wchar_t* name;
    int size;
    bool bold;
  } fonts[] = {{L"Sans", 10, false},            {L"Microsoft YaHei", 11, false}, {L"Microsoft YaHei", 12, false},
               {L"Microsoft YaHei", 12, true},  {L"Microsoft YaHei", 13, false}, {L"Sans", 14, false},
               {L"Sans", 14, true},             {L"Microsoft YaHei", 16, false}, {L"Sans", 16, true},
               {L"Sans", 18, true},             {L"Sans", 20, true},             {L"Sans", 22, true}};
  const wchar_t* texts[] = {L"Manage members", L"Raised hands (1)", L"管理成员", L"会议已结束，请离开",
                            L"成员 Members (12)", L"张三 joined 李四"};
  for (const Font& f : fonts) {
    CPaintManagerUI pm;
    pm.AddFont(1, f.name, f.size, f.bold, false, false);
    const std::string family(f.name, f.name + wcslen(f.name));
    auto face = FontFor(family, f.size, f.bold);
    ASSERT_TRUE(face);
    for (const wchar_t* text : texts) {
      const std::wstring s = text;
      SCOPED_TRACE(family + " " + std::to_string(f.size) + (f.bold ? " bold " : " ") + std::to_string(s.size()));
      const SIZE size = CRenderEngine::GetTextSize(&pm, text, 1, DT_SINGLELINE);
      EXPECT_EQ(size.cx, face->Width(s));
      EXPECT_EQ(size.cy, face->Height());
      EXPECT_EQ(pm.GetFontInfo(1)->tmHeight(), face->Height());
      const RECT calc = CRenderEngine::CalcText(&pm, RECT{0, 0, 9999, 0}, text, 1, DT_SINGLELINE);
      EXPECT_EQ(calc.right, size.cx);
      EXPECT_EQ(calc.bottom, size.cy);
      const std::wstring first = s.substr(0, s.size() / 2), second = s.substr(s.size() / 2);
      const int firstWidth = CRenderEngine::GetTextSize(&pm, first.c_str(), 1, DT_SINGLELINE).cx;
      EXPECT_EQ(firstWidth + CRenderEngine::GetTextSize(&pm, second.c_str(), 1, DT_SINGLELINE).cx, size.cx);
      const int W = size.cx + 20, H = size.cy + 10;
      CRecordingCanvas whole, halves;
      whole.SetFontSource(&pm);
      halves.SetFontSource(&pm);
      whole.DrawText(RECT{5, 5, W, H}, text, 0xFF000000, 1, DT_SINGLELINE);
      halves.DrawText(RECT{5, 5, W, H}, first.c_str(), 0xFF000000, 1, DT_SINGLELINE);
      halves.DrawText(RECT{5 + firstWidth, 5, W, H}, second.c_str(), 0xFF000000, 1, DT_SINGLELINE);
      std::vector<std::uint32_t> a(size_t(W) * size_t(H), 0xFFFFFFFF), b = a;
      whole.Rasterize(a, W, H, {0, 0}, {0, 0, W, H});
      halves.Rasterize(b, W, H, {0, 0}, {0, 0, W, H});
      EXPECT_EQ(a, b);
      // Everything the glyphs ink lies in the box the measure gives: nothing is cut by it.
      const RECT ink = CRenderEngine::GetTextInk(whole.Ops()[0]);
      EXPECT_GE(ink.left, 5);
      EXPECT_LE(ink.right, 5 + size.cx);
      EXPECT_GE(ink.top, 5);
      EXPECT_LE(ink.bottom, 5 + size.cy);
    }
  }
}

// Word breaks measure as they draw: the lines CalcText counts are the lines the picture shows.
TEST(TextMeasureTest, WrappedTextTakesTheLinesItsMeasureReserves) {
  CPaintManagerUI pm;
  pm.AddFont(1, L"Microsoft YaHei", 12, false, false, false);
  auto face = FontFor("Microsoft YaHei", 12);
  ASSERT_TRUE(face);
  const wchar_t* text = L"会议将在五分钟后结束，请保存您的工作 and leave the meeting in time";
  for (int width : {60, 97, 150, 240}) {
    const RECT rc = CRenderEngine::CalcText(&pm, RECT{0, 0, width, 0}, text, 1, DT_WORDBREAK);
    const tr::Layout l = face->Lay(text, tr::Box{0, 0, width, 0}, tr::kWordBreak);
    EXPECT_EQ(rc.bottom, int(l.lines.size()) * face->Height()) << width;
    EXPECT_LE(rc.right, width) << width;
    CRecordingCanvas canvas;
    canvas.SetFontSource(&pm);
    canvas.DrawText(rc, text, 0xFF000000, 1, DT_WORDBREAK);
    const RECT ink = CRenderEngine::GetTextInk(canvas.Ops()[0]);
    EXPECT_GE(ink.top, rc.top) << width;
    EXPECT_LE(ink.bottom, rc.bottom) << width;
    EXPECT_LE(ink.right, rc.right) << width;
  }
}

// A face file that is not there, even for a font the kit measured with before: the kit logs it and
// calls the fatal handler once for it, naming the file and its package, and measures by the fixed
// metric meanwhile.
TEST(TextFontTest, AMissingFaceGoesToTheFatalHandlerNamingItsPackage) {
  qev::testsupport::TempFolder dir;
  std::vector<std::wstring> fatal;
  std::vector<std::string> logged;
  auto oldFatal = SetFatalHandlerUI([&](LPCTSTR caption, LPCTSTR text, int code) {
    fatal.push_back(std::wstring(caption) + L"|" + text + L"|" + std::to_wstring(code));
  });
  auto oldLog = SetLogSinkUI([&](const std::string& line) { logged.push_back(line); });
  CPaintManagerUI pm;
  pm.AddFont(1, L"Microsoft YaHei", 14, false, false, false);
  const int drawn = tr::testing::TextWidth("Microsoft YaHei", 14, L"abcd");
  EXPECT_EQ(CRenderEngine::GetTextSize(&pm, L"abcd", 1, DT_SINGLELINE).cx, drawn);  // the font in use
  const std::string oldFolder = tr::SetFontFolder(dir.path().string());
  const SIZE missing = CRenderEngine::GetTextSize(&pm, L"abcd", 1, DT_SINGLELINE);
  CRenderEngine::GetTextSize(&pm, L"efgh", 1, DT_SINGLELINE);
  tr::SetFontFolder(oldFolder);
  SetLogSinkUI(oldLog);
  SetFatalHandlerUI(oldFatal);
  ASSERT_EQ(fatal.size(), 1u);
  const std::wstring file = FromUtf8((dir.path() / "truetype/dejavu/DejaVuSans.ttf").string().c_str()).GetData();
  EXPECT_EQ(fatal[0].rfind(L"Duilib|", 0), 0u) << ToUtf8(fatal[0].c_str());
  EXPECT_NE(fatal[0].find(file), std::wstring::npos);
  EXPECT_NE(fatal[0].find(L"fonts-dejavu-core"), std::wstring::npos);
  EXPECT_EQ(fatal[0].substr(fatal[0].size() - 2), L"|1");
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(logged[0].find("font missing"), std::string::npos);
  EXPECT_EQ(missing.cx, 4 * 7);  // the fixed metric: half of 14 a character
  EXPECT_EQ(missing.cy, 14);
  // With the faces back the text measures as drawn again.
  EXPECT_EQ(CRenderEngine::GetTextSize(&pm, L"abcd", 1, DT_SINGLELINE).cx, drawn);
}

}  // namespace
