// GDI text of the Win32 stand-in: the text rasteriser's glyphs in the DC's default font, placed by
// the DrawText flags, a hard edge in the text colour clipped to the rectangle; measures from the
// same font; missing faces fail the calls.
#include <gtest/gtest.h>
#include <qev/testsupport/temp_folder.h>
#include <textraster/testing.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "win32/gdi_draw.h"

namespace {

namespace tr = qev::textraster;

// A top-down 32-bit memory bitmap of one colour.
class TextCanvas {
 public:
  TextCanvas(int w, int h, uint32_t fill) : width(w), height(h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bm);
    for (int i = 0; i < w * h; ++i) bits[i] = fill;
  }
  ~TextCanvas() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  std::vector<uint32_t> Rgb() const {
    std::vector<uint32_t> out(bits, bits + width * height);
    for (uint32_t& p : out) p &= 0xFFFFFF;
    return out;
  }
  int width, height;
  HDC dc;
  HBITMAP bm;
  HGDIOBJ old;
  uint32_t* bits = nullptr;
};

TEST(GdiText, DrawTextPutsTheRasterisersGlyphsWhereTheFlagsSayClippedToTheRectangle) {
  auto font = tr::testing::FontFor("DejaVu Sans", 16);
  ASSERT_TRUE(font);
  struct Case {
    const wchar_t* text;
    UINT format;
    RECT rect;
  } cases[] = {
      {L"Annabel", DT_SINGLELINE, {4, 2, 120, 30}},
      {L"Annabel 张三", DT_SINGLELINE | DT_CENTER | DT_VCENTER, {0, 0, 160, 40}},
      {L"Leave meeting", DT_SINGLELINE | DT_RIGHT | DT_BOTTOM, {10, 4, 150, 36}},
      {L"A long label cut by its box", DT_SINGLELINE, {6, 6, 70, 30}},
      {L"two words", DT_WORDBREAK | DT_VCENTER, {2, 2, 60, 60}},  // not a single line: no centring
      {L"C:\\Users\\annabel\\minutes.txt", DT_SINGLELINE | DT_PATH_ELLIPSIS, {4, 2, 130, 30}},  // "...\minutes.txt"
      {L"A long label cut by its box", DT_SINGLELINE | DT_END_ELLIPSIS, {6, 6, 90, 30}},
      {L"A long label past its box", DT_SINGLELINE | DT_NOCLIP, {6, 6, 70, 30}},  // drawn past it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(wcslen(c.text)));
    TextCanvas canvas(170, 64, 0x00102030);
    SetTextColor(canvas.dc, RGB(255, 255, 255));
    SetBkMode(canvas.dc, TRANSPARENT);
    RECT rc = c.rect;
    const int height = DrawTextW(canvas.dc, c.text, -1, &rc, c.format);
    // The same text laid out and drawn by the rasteriser alone: full coverage from half on.
    unsigned flags = c.format & (DT_CENTER | DT_RIGHT | DT_WORDBREAK | DT_SINGLELINE | DT_END_ELLIPSIS | DT_PATH_ELLIPSIS);
    if (c.format & DT_SINGLELINE) flags |= c.format & (DT_VCENTER | DT_BOTTOM);
    const tr::Layout l = font->Lay(c.text, tr::Box{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}, flags);
    std::vector<uint32_t> want(170 * 64, 0x102030);
    const tr::Box clip = (c.format & DT_NOCLIP) ? tr::Box{0, 0, 170, 64}
                                                : tr::Box{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom};
    font->Render(l, clip, [&](const tr::Coverage& cv) {
      for (int y = 0; y < cv.rows; ++y)
        for (int x = 0; x < cv.width; ++x)
          if (cv.cover[y * cv.pitch + x] >= 128) want[(cv.y + y) * 170 + cv.x + x] = 0xFFFFFF;
    });
    EXPECT_EQ(canvas.Rgb(), want);
    EXPECT_EQ(height, l.extent.bottom - l.extent.top);
    EXPECT_NE(std::count(want.begin(), want.end(), 0xFFFFFFu), 0);
  }
}

TEST(GdiText, MeasuresAreTheFontsAndCalcRectDrawsNothing) {
  auto font = tr::testing::FontFor("DejaVu Sans", 16);
  ASSERT_TRUE(font);
  TextCanvas canvas(200, 40, 0x00FFFFFF);
  SIZE ext{};
  ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, L"Annabel 张三", -1, &ext));
  EXPECT_EQ(ext.cx, font->Width(L"Annabel 张三"));
  EXPECT_EQ(ext.cy, font->Height());
  ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, L"Annabel", 3, &ext));  // a count of characters
  EXPECT_EQ(ext.cx, font->Width(L"Ann"));
  RECT rc{5, 5, 190, 35};
  const std::vector<uint32_t> before = canvas.Rgb();
  EXPECT_EQ(DrawTextW(canvas.dc, L"Annabel", -1, &rc, DT_SINGLELINE | DT_CALCRECT), font->Height());
  EXPECT_EQ(rc.right, 5 + font->Width(L"Annabel"));
  EXPECT_EQ(rc.bottom, 5 + font->Height());
  EXPECT_EQ(canvas.Rgb(), before);
}

TEST(GdiText, MissingFacesFailTheCalls) {
  qev::testsupport::TempFolder dir;
  const std::string old = tr::SetFontFolder(dir.path().string());
  TextCanvas canvas(60, 20, 0x00FFFFFF);
  SIZE ext{1, 1};
  SetLastError(0);
  const BOOL measured = GetTextExtentPoint32W(canvas.dc, L"Ann", 3, &ext);
  const DWORD measureError = GetLastError();
  RECT rc{0, 0, 60, 20};
  SetLastError(0);
  const int drawn = DrawTextW(canvas.dc, L"Ann", 3, &rc, DT_SINGLELINE);
  const DWORD drawError = GetLastError();
  tr::SetFontFolder(old);
  EXPECT_FALSE(measured);
  EXPECT_EQ(measureError, DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(drawn, 0);
  EXPECT_EQ(drawError, DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(GetTextExtentPoint32W(canvas.dc, L"Ann", 3, &ext));  // the faces back
}

}  // namespace
