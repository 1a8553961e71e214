// Test API of the Win32 stand-in's GDI: the fixed cursor image, the animation setting, and the
// objects alive. Production code never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "win32/gdi.h"

#pragma GCC visibility push(default)

namespace qev::win32::gdi {

// The cursor image DrawIconEx draws: width x height pixels, row 0 on top; 0 is transparent, any
// other value is the 32-bit pixel written (0xFF000000 | 0xRRGGBB, so opaque black is 0xFF000000).
struct CursorImage {
  int width;
  int height;
  POINT hotspot;
  std::vector<uint32_t> pixels;
  [[nodiscard]] uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
const CursorImage& cursorImage();

// SPI_GETANIMATION / SPI_SETANIMATION: the value (per process in this stand-in, where Windows keeps
// it per user), how many times it was set, and failures.
int animation();
void setAnimation(int minAnimate);
int animationWrites();
void failAnimation(bool failGet, bool failSet);

// Memory DCs, bitmaps and brushes created and not yet deleted.
int liveObjects();

// CreateDIBSection fails (ERROR_NOT_ENOUGH_MEMORY) while set.
void failDibSections(bool fail);

// Back to the defaults (animation on, no failures).
void reset();

}  // namespace qev::win32::gdi

#pragma GCC visibility pop
