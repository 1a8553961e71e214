// A memory DC with a top-down 32-bit DIB section of w x h selected, every pixel `fill`, for the
// GDI tests that read back what a call wrote.
#pragma once

#include <windows.h>

#include <cstdint>

namespace win32test {

struct DibCanvas {
  DibCanvas(int w, int h, uint32_t fill = 0) : width(w) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bitmap);
    if (fill != 0)
      for (int i = 0; i < w * h; ++i) bits[i] = fill;
  }
  ~DibCanvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  DibCanvas(const DibCanvas&) = delete;
  DibCanvas& operator=(const DibCanvas&) = delete;
  uint32_t at(int x, int y) const { return bits[y * width + x] & 0xFFFFFF; }
  int width;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  uint32_t* bits = nullptr;
};

}  // namespace win32test
