// Test API of the layered-window stand-in. Production code never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "win32/layered.h"

#pragma GCC visibility push(default)

namespace qev::win32::layered {

// The last UpdateLayeredWindow of a window: pixels as the source bitmap held them (0xAARRGGBB,
// row 0 on top), the blend and the flags; updates counts the calls.
struct Surface {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  BLENDFUNCTION blend{};
  DWORD flags = 0;
  COLORREF colorKey = 0;
  int updates = 0;
  [[nodiscard]] uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
// False when the window never had a surface (or is gone).
bool surface(HWND hwnd, Surface& out);
// How many windows' surfaces the stand-in holds (each window that is gone has none).
std::size_t surfacesKept();

}  // namespace qev::win32::layered

#pragma GCC visibility pop
