#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "win32/gdi_test.h"

namespace {

// A memory DC with a top-down DIB section of w x h selected.
struct Canvas {
  Canvas(int w, int h) : width(w) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  uint32_t at(int x, int y) const { return bits[y * width + x]; }
  int width;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  uint32_t* bits = nullptr;
};

TEST(StretchDIBitsTest, ScalesABottomUpSourceByTheDcMode) {
  // 4x2 bottom-up source: memory row 0 is the image's lower row.
  const uint32_t lower[4] = {2, 4, 6, 8}, upper[4] = {10, 20, 30, 40};
  std::vector<uint32_t> src(8);
  std::memcpy(src.data(), lower, 16);
  std::memcpy(src.data() + 4, upper, 16);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};

  Canvas c(8, 4);
  EXPECT_EQ(GetStretchBltMode(c.dc), BLACKONWHITE);
  EXPECT_EQ(SetStretchBltMode(c.dc, COLORONCOLOR), BLACKONWHITE);
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 8, 4, 0, 0, 4, 2, src.data(), &info, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(c.at(0, 0), 10u);  // the upper row lands on top
  EXPECT_EQ(c.at(7, 1), 40u);
  EXPECT_EQ(c.at(2, 3), 4u);

  // HALFTONE averages: 4x2 into 2x1 gives the mean of each 2x2 block.
  Canvas small(2, 1);
  SetStretchBltMode(small.dc, HALFTONE);
  EXPECT_EQ(StretchDIBits(small.dc, 0, 0, 2, 1, 0, 0, 4, 2, src.data(), &info, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(small.at(0, 0), (2u + 4 + 10 + 20) / 4);
  EXPECT_EQ(small.at(1, 0), (6u + 8 + 30 + 40) / 4);
}

TEST(StretchDIBitsTest, RefusesWhatItCannotDoAndClipsToTheBitmap) {
  std::vector<uint32_t> src(4, 0x00ABCDEF);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  Canvas c(3, 3);
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 2, 2, 0, 0, 3, 2, src.data(), &info, DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 2, 2, 0, 0, 2, 2, src.data(), &info, DIB_RGB_COLORS, 0x00EE0086), 0);
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, -2, 2, 0, 0, 2, 2, src.data(), &info, DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(c.at(0, 0), 0u);
  EXPECT_EQ(StretchDIBits(c.dc, 2, 2, 4, 4, 0, 0, 2, 2, src.data(), &info, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(c.at(2, 2), 0x00ABCDEFu);
  EXPECT_EQ(c.at(1, 1), 0u);
  // A screen DC draws nothing and still answers the rows.
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(StretchDIBits(screen, 0, 0, 2, 2, 0, 0, 2, 2, src.data(), &info, DIB_RGB_COLORS, SRCCOPY), 2);
  ReleaseDC(nullptr, screen);
}

TEST(StretchDIBitsTest, DibSectionFailureSwitch) {
  qev::win32::gdi::failDibSections(true);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  qev::win32::gdi::reset();
  HBITMAP ok = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  EXPECT_NE(ok, nullptr);
  DeleteObject(ok);
}

}  // namespace
