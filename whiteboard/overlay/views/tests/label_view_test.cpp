#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "quira/CQuiraLabelViewWin.h"
#include "win32/gdi_draw.h"
#include "win32/layered_test.h"

namespace {

quira::QuiraCursorLabel makeLabel(int kind, float x, float y, quira::QzColor c = {0.f, 0.5f, 1.f, 1.f},
                                  const char* name = "Ann") {
  quira::QuiraCursorLabel l;
  l.userId = 77;
  l.name = name;
  l.type = kind;
  l.x = x;
  l.y = y;
  l.color = c;
  return l;
}

class LabelViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QevLabelParent";
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, L"QevLabelParent", L"", WS_POPUP | WS_VISIBLE, 100, 120, 640, 360, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override { DestroyWindow(parent_); }
  static RECT windowRect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
  }
  static qev::win32::layered::Surface surfaceOf(HWND w) {
    qev::win32::layered::Surface s;
    EXPECT_TRUE(qev::win32::layered::surface(w, s));
    return s;
  }
  HWND parent_ = nullptr;
};

TEST_F(LabelViewTest, BoxTextAndCursorImageArePremultipliedWithBlackKeptVisible) {
  const int before = quira::CQuiraLabelViewWin::classCount();
  {
    quira::CQuiraLabelViewWin view(parent_, makeLabel(1, 200.f, 200.f, {0.f, 0.f, 0.f, 1.f}));
    ASSERT_NE(view.window(), nullptr);
    EXPECT_EQ(quira::CQuiraLabelViewWin::classCount(), before + 1);
    const auto s = surfaceOf(view.window());
    SIZE ext{};
    HDC dc = GetDC(nullptr);
    GetTextExtentPoint32W(dc, L"Ann", 3, &ext);
    ReleaseDC(nullptr, dc);
    ASSERT_GT(ext.cx, 0);
    EXPECT_EQ(s.width, ext.cx + 10);
    EXPECT_EQ(s.height, 48);
    EXPECT_EQ(s.flags, static_cast<DWORD>(ULW_ALPHA));
    const int boxH = ext.cy + 10;
    // A black label's box is 0x010101, opaque, so that it does not vanish with the zero pixels.
    EXPECT_EQ(s.at(s.width / 2, 1), 0xFF010101u);
    int white = 0;
    for (int y = 0; y < boxH; ++y)
      for (int x = 0; x < s.width; ++x)
        if (s.at(x, y) == 0xFFFFFFFFu) ++white;
    EXPECT_GT(white, 5);  // the text
    // Between box and cursor image, and right of the image: transparent.
    EXPECT_EQ(s.at(s.width - 1, 47), 0u);
    if (boxH < 32) {
      EXPECT_EQ(s.at(s.width - 1, boxH), 0u);
    }
    // The arrow image in the bottom-left 16 x 16, premultiplied.
    int opaque = 0;
    for (int y = 32; y < 48; ++y)
      for (int x = 0; x < 16; ++x) {
        const uint32_t px = s.at(x, y), a = px >> 24;
        EXPECT_LE((px >> 16) & 0xFF, a);
        EXPECT_LE(px & 0xFF, a);
        if (a == 255) ++opaque;
      }
    EXPECT_GT(opaque, 0);
  }
  EXPECT_EQ(quira::CQuiraLabelViewWin::classCount(), before);
}

// A name wider than the screens shows its start and an ellipsis in a label as wide as the screens,
// never half of a surrogate pair; a name that fits is shown whole.
TEST_F(LabelViewTest, ALongNameIsCutWithAnEllipsisToWhatTheScreensShow) {
  const int screens = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  ASSERT_GT(screens, 100);
  struct Case {
    std::string unit;
    std::wstring wide;
    std::size_t copies;
  } cases[] = {
      {"W", L"W", 20}, {"W", L"W", 5000}, {"W", L"W", 100000}, {"\xF0\x9F\x98\x80", L"\U0001F600", 50000},
  };
  for (const Case& c : cases) {
    std::string name;
    for (std::size_t i = 0; i < c.copies; ++i) name += c.unit;
    quira::CQuiraLabelViewWin view(parent_, makeLabel(1, 100.f, 100.f, {0.f, 0.5f, 1.f, 1.f}, name.c_str()));
    ASSERT_NE(view.window(), nullptr);
    const auto s = surfaceOf(view.window());
    const std::wstring& shown = view.shownText();
    SIZE ext{};
    HDC dc = GetDC(nullptr);
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &ext);
    SIZE unit{};
    GetTextExtentPoint32W(dc, c.wide.c_str(), static_cast<int>(c.wide.size()), &unit);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(s.width, ext.cx + 10) << c.copies;
    EXPECT_LE(s.width, screens) << c.copies;
    std::wstring whole;
    for (std::size_t i = 0; i < c.copies; ++i) whole += c.wide;
    if (static_cast<int>(c.copies) * unit.cx + 10 <= screens) {
      EXPECT_EQ(shown, whole) << c.copies;
      continue;
    }
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.back(), L'\u2026') << c.copies;
    const std::wstring start = shown.substr(0, shown.size() - 1);
    EXPECT_EQ(start.size() % c.wide.size(), 0u) << "whole characters only";
    EXPECT_EQ(whole.compare(0, start.size(), start), 0) << c.copies;
    EXPECT_GT(s.width + unit.cx, screens) << "as much of the name as fits";
  }
}

TEST_F(LabelViewTest, HotSpotOfEachKindLandsOnThePointAndAnEdgeLabelIsClampedInside) {
  struct Case {
    int kind;
    float x, y;
    int cx, cy;  // expected corner in the parent's client coordinates
  } cases[] = {
      {0, 300.f, 200.f, 300, 152}, {1, 300.f, 200.f, 300, 168}, {2, 300.9f, 200.9f, 300, 152},
      {3, 300.f, 200.f, 300, 168}, {4, 300.f, 200.f, 292, 160}, {9, 300.f, 200.f, 292, 160},
      {0, 10.f, 5.f, 10, 0},       // above the top: clamped to row 0
      {1, -40.f, 100.f, 0, 68},    // left of the parent
      {1, 639.f, 359.f, -1, 312},  // right and bottom edges: -1 means flush right
  };
  for (const Case& c : cases) {
    quira::CQuiraLabelViewWin view(parent_, makeLabel(c.kind, c.x, c.y));
    ASSERT_NE(view.window(), nullptr);
    const RECT r = windowRect(view.window());
    const int w = r.right - r.left;
    EXPECT_EQ(r.bottom - r.top, 48);
    const int cx = c.cx < 0 ? 640 - w : c.cx;
    EXPECT_EQ(r.left, 100 + cx) << "kind " << c.kind << " at " << c.x;
    EXPECT_EQ(r.top, 120 + c.cy) << "kind " << c.kind << " at " << c.y;
  }
}

TEST_F(LabelViewTest, RedrawsOnlyWhenIdKindColourOrTextChange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  quira::CQuiraLabelViewWin view(parent_, makeLabel(1, 100.f, 100.f));
  ASSERT_NE(view.window(), nullptr);
  struct Step {
    quira::QuiraCursorLabel label;
    bool redraw;
  } steps[] = {
      {makeLabel(1, 150.f, 120.f), false},                                // moved only
      {makeLabel(3, 150.f, 120.f), true},                                 // kind
      {makeLabel(3, 150.f, 120.f, {1.f, 0.f, 0.f, 1.f}), true},           // colour
      {makeLabel(3, 150.f, 120.f, {1.f, 0.f, 0.f, 1.f}, "Annabel"), true},  // text alone
      {makeLabel(3, 150.f, 120.f, {1.f, 0.f, nan, 1.f}, "Annabel"), true},  // NaN counts as changed
  };
  steps[0].label.userId = 77;
  quira::QuiraCursorLabel other = makeLabel(3, 150.f, 120.f, {1.f, 0.f, nan, 1.f}, "Annabel");
  other.userId = 78;
  int expected = view.draws();
  for (auto& st : steps) {
    view.updateLabel(st.label);
    if (st.redraw) ++expected;
    EXPECT_EQ(view.draws(), expected) << st.label.name << " kind " << st.label.type;
    const RECT r = windowRect(view.window());
    EXPECT_EQ(r.left, 100 + 150);
  }
  view.updateLabel(other);  // id
  EXPECT_EQ(view.draws(), expected + 1);
  const auto s = surfaceOf(view.window());
  SIZE ext{};
  HDC dc = GetDC(nullptr);
  GetTextExtentPoint32W(dc, L"Annabel", 7, &ext);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(s.width, ext.cx + 10);  // the new text's box
}

TEST_F(LabelViewTest, KindsOutsideTheImagesHaveNoCursorBitmap) {
  HDC dc = GetDC(nullptr);
  for (int kind : {-1, 5, 100}) EXPECT_EQ(quira::CQuiraLabelViewWin::createAlphaBitmapFromPNG(dc, kind), nullptr);
  for (int kind = 0; kind <= 4; ++kind) {
    HBITMAP b = quira::CQuiraLabelViewWin::createAlphaBitmapFromPNG(dc, kind);
    ASSERT_NE(b, nullptr) << kind;
    BITMAP bm{};
    GetObjectW(b, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 16);
    EXPECT_EQ(bm.bmHeight, 16);
    DeleteObject(b);
  }
  ReleaseDC(nullptr, dc);
}

}  // namespace
