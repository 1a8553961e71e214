#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "win32/gdi_test.h"
#include "win32/user_test.h"

namespace {

namespace gdi = qev::win32::gdi;

// A memory DC with a 32-bit DIB section selected; pixel (x, y) in image coordinates (row 0 on top).
struct GdiCanvas {
  GdiCanvas(int w, int h, bool topDown) : width(w), height(h), topDown(topDown) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = topDown ? -h : h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~GdiCanvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  uint32_t at(int x, int y) const {
    const int row = topDown ? y : height - 1 - y;
    uint32_t v;
    std::memcpy(&v, bits + (row * width + x) * 4, 4);
    return v;
  }
  int width, height;
  bool topDown;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  uint8_t* bits = nullptr;
};

TEST(GdiTest, RegionFillsLandOnImageRowsInBothRowOrders) {
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    GdiCanvas c(8, 6, topDown);
    ASSERT_NE(c.bits, nullptr);
    HRGN rgn = CreateRectRgn(2, 1, 5, 3);
    HBRUSH red = CreateSolidBrush(RGB(0xFF, 0x10, 0x20));
    ASSERT_TRUE(FillRgn(c.dc, rgn, red));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(c.at(x, y), (x >= 2 && x < 5 && y >= 1 && y < 3) ? 0x00FF1020u : 0u) << x << "," << y;
    DeleteObject(red);
    DeleteObject(rgn);
  }
}

TEST(GdiTest, DiagonalCrossHatchHasItsPatternAndOpaqueGaps) {
  GdiCanvas c(16, 16, true);
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 0xFF));
  HRGN rgn = CreateRectRgn(0, 0, 16, 16);
  ASSERT_TRUE(FillRgn(c.dc, rgn, hatch));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool line = (x % 8) == (y % 8) || (x % 8) + (y % 8) == 7;
      EXPECT_EQ(c.at(x, y), line ? 0x000000FFu : 0x00FFFFFFu) << x << "," << y;
    }
  SetBkMode(c.dc, TRANSPARENT);
  HBRUSH dcBrush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
  SetDCBrushColor(c.dc, RGB(0x11, 0x22, 0x33));
  HRGN corner = CreateRectRgn(0, 0, 1, 1);
  ASSERT_TRUE(FillRgn(c.dc, corner, dcBrush));
  EXPECT_EQ(c.at(0, 0), 0x00112233u);
  DeleteObject(hatch);
  DeleteObject(rgn);
  DeleteObject(corner);
}

TEST(GdiTest, SelectedRegionClipsFills) {
  GdiCanvas c(8, 8, false);
  HRGN clip = CreateRectRgn(0, 0, 4, 8);
  SelectObject(c.dc, clip);
  DeleteObject(clip);  // the DC keeps a copy
  RECT all{0, 0, 8, 8};
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  ASSERT_EQ(FillRect(c.dc, &all, white), 1);
  EXPECT_EQ(c.at(3, 5), 0x00FFFFFFu);
  EXPECT_EQ(c.at(4, 5), 0u);
}

TEST(GdiTest, SelectedObjectsCannotBeDeleted) {
  const int before = gdi::liveObjects();
  {
    GdiCanvas c(4, 4, false);
    EXPECT_FALSE(DeleteObject(c.bitmap));
    HBRUSH b = CreateSolidBrush(0);
    HGDIOBJ oldBrush = SelectObject(c.dc, b);
    EXPECT_FALSE(DeleteObject(b));
    SelectObject(c.dc, oldBrush);
    EXPECT_TRUE(DeleteObject(b));
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(c.bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 4);
    EXPECT_EQ(bm.bmHeight, 4);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmBits, c.bits);
  }
  EXPECT_EQ(gdi::liveObjects(), before);
  EXPECT_EQ(CreateHatchBrush(9, 0), nullptr);
}

TEST(GdiTest, CursorInfoIconAndDrawing) {
  qev::win32::desktop::reset();
  SetCursorPos(30, 40);
  CURSORINFO ci{};
  EXPECT_FALSE(GetCursorInfo(&ci));  // cbSize missing
  ci.cbSize = sizeof ci;
  ASSERT_TRUE(GetCursorInfo(&ci));
  EXPECT_EQ(ci.ptScreenPos.x, 30);
  EXPECT_EQ(ci.ptScreenPos.y, 40);
  EXPECT_EQ(ci.flags, static_cast<DWORD>(CURSOR_SHOWING));
  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(ci.hCursor, &ii));
  BITMAP mask{};
  ASSERT_NE(GetObjectW(ii.hbmMask, sizeof mask, &mask), 0);
  const auto& img = gdi::cursorImage();
  EXPECT_EQ(mask.bmWidth, img.width);
  EXPECT_EQ(mask.bmHeight, img.height);
  EXPECT_NE(ii.hbmColor, nullptr);
  EXPECT_TRUE(DeleteObject(ii.hbmMask));
  EXPECT_TRUE(DeleteObject(ii.hbmColor));

  GdiCanvas c(20, 24, false);
  ASSERT_TRUE(DrawIconEx(c.dc, 2, 3, ci.hCursor, 0, 0, 0, nullptr, DI_NORMAL));
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 2 && x < 2 + img.width && y >= 3 && y < 3 + img.height;
      const uint32_t want = inside ? img.at(x - 2, y - 3) : 0u;
      EXPECT_EQ(c.at(x, y), want) << x << "," << y;
    }
}

TEST(GdiTest, AnimationSettingReadsWritesAndFails) {
  gdi::reset();
  ANIMATIONINFO ai{sizeof ai, 0};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETANIMATION, sizeof ai, &ai, 0));
  EXPECT_EQ(ai.iMinAnimate, 1);
  ai.iMinAnimate = 0;
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETANIMATION, sizeof ai, &ai, 0));
  EXPECT_EQ(gdi::animation(), 0);
  EXPECT_EQ(gdi::animationWrites(), 1);
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETANIMATION, 4, &ai, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  gdi::failAnimation(false, true);
  EXPECT_TRUE(SystemParametersInfoW(SPI_GETANIMATION, sizeof ai, &ai, 0));
  EXPECT_FALSE(SystemParametersInfoW(SPI_SETANIMATION, sizeof ai, &ai, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  gdi::reset();
}

}  // namespace
