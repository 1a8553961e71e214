// Test API of the Win32 stand-in's GDI: the fixed cursor image, the animation setting, and the
// objects alive. Production code never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// DeleteObject calls refused because the object was selected into a DC.
int refusedDeletes();

// CreateDIBSection fails (ERROR_NOT_ENOUGH_MEMORY) while set.
void failDibSections(bool fail);

// The in-memory screen: the desktop's background colour (default RGB(0, 0x40, 0x80)) and each
// window's paint colour (windows without one paint white; COLORREF values).
void setDesktopColor(COLORREF color);
void setWindowColor(HWND window, COLORREF color);
// A window's content pixel by pixel: 0x00RRGGBB of (x, y) from the window's top-left; replaces
// the colour.
using WindowPainter = std::function<uint32_t(int x, int y)>;
void setWindowPainter(HWND window, WindowPainter painter);
// The size of a window's own drawing surface, which a DPI-virtualised window has apart from its
// frame: PrintWindow renders at it and the window DC gets a bitmap of it. 0, 0: none (the window
// draws at its window rectangle's size and its DC has no bitmap).
void setWindowSurfaceSize(HWND window, int width, int height);
// PrintWindow fails (ERROR_ACCESS_DENIED) when called with one of these flag values.
void failPrintWindow(std::vector<UINT> flags);
// BitBlt fails (ERROR_ACCESS_DENIED, as a screen read while another desktop is shown) while set.
void failBitBlt(bool fail);
// Every PrintWindow takes this long on the project clock (a manual clock is advanced by it).
void setPrintWindowDelayMs(int ms);
// PrintWindow calls since the last reset, with their flags.
std::vector<UINT> printWindowCalls();

// Back to the defaults (animation on, no failures, the in-memory screen's colours, no PrintWindow
// switches).
void reset();

}  // namespace qev::win32::gdi

#pragma GCC visibility pop
