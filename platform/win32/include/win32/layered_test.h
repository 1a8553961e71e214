// Test API of the layered-window stand-in. Production code never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// Test seam: `hold` runs inside UpdateLayeredWindow after the window was found and its pixels
// copied, before the surface is stored, with no lock held (a rare order forced: the window is
// destroyed meanwhile); empty: none.
void setUpdateHold(std::function<void(HWND)> hold);

}  // namespace qev::win32::layered

#pragma GCC visibility pop
