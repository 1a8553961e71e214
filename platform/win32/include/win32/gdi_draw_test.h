// Test API of the Win32 stand-in's cursors and icons made by CreateIconIndirect. Production code
// never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "win32/gdi_draw.h"

#pragma GCC visibility push(default)

namespace qev::win32::gdi {

// What CreateIconIndirect kept: pixels as the bitmaps held them, row 0 on top, each
// 0xAARRGGBB (the 32-bit value of a Windows bitmap pixel); a monochrome mask holds 0 (black) or
// 0x00FFFFFF (white). A monochrome cursor has no colour pixels.
struct IconImage {
  bool icon = false;
  POINT hotspot{0, 0};
  int width = 0;
  int height = 0;
  std::vector<uint32_t> colour;
  std::vector<uint32_t> mask;
  [[nodiscard]] uint32_t colourAt(int x, int y) const { return colour[static_cast<std::size_t>(y) * width + x]; }
  [[nodiscard]] uint32_t maskAt(int x, int y) const { return mask[static_cast<std::size_t>(y) * width + x]; }
};
// False for a handle CreateIconIndirect did not make or that was destroyed.
bool iconImage(HICON icon, IconImage& out);
// Cursors and icons made and not yet destroyed.
int liveIcons();

}  // namespace qev::win32::gdi

#pragma GCC visibility pop
