// Between the GDI files and the rest of the user side.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "win32/gdi.h"

namespace qev::win32::gdi::detail {

// SPI_GETANIMATION and SPI_SETANIMATION of SystemParametersInfoW.
BOOL animationParameter(UINT action, UINT uiParam, PVOID pv);

// A bitmap's pixels as the blits see them (bits stay valid while the bitmap lives).
struct Pixels {
  int width = 0;
  int height = 0;
  bool bottomUp = true;
  uint8_t* bits = nullptr;
};
bool bitmapPixels(HGDIOBJ bitmap, Pixels& out);

// A rectangle in device pixels that may lie far outside any bitmap (no int sum overflows).
struct DeviceRect {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// Where a blit of the logical rectangle (x, y, w, h) lands in a memory DC: the DC's bitmap, the
// rectangle in device pixels (the DC's origins applied) and the parts of it that the bitmap and
// the DC's clip region let through. False for other DCs.
bool memoryTarget(HDC hdc, int x, int y, int w, int h, Pixels& px, DeviceRect& dev, std::vector<RECT>& parts);

// Reads the w x h source pixels at (x, y) top-down into out (stride w); pixels outside the source
// are left as they are. False when the source cannot be read.
using ReadBlock = std::function<bool(std::int64_t x, std::int64_t y, int w, int h, uint32_t* out)>;

// Scales the source rectangle (xSrc, ySrc, wSrc, hSrc) onto `dev` of `dst`, writing only inside
// `parts` (within dev and the bitmap): the work and memory follow the part that lands, not the
// rectangles asked for. Box filter for HALFTONE, else nearest.
bool stretchInto(Pixels& dst, const DeviceRect& dev, const std::vector<RECT>& parts, std::int64_t xSrc,
                 std::int64_t ySrc, std::int64_t wSrc, std::int64_t hSrc, bool halftone, const ReadBlock& read);
bool isMemoryDc(HDC hdc);
// The memory DC's selected bitmap (the stock 1x1 bitmap included); null for other DCs.
HGDIOBJ memoryDcBitmap(HDC hdc);
// Display DCs (CreateDCW) live in the display file.
bool deleteDisplayDc(HDC hdc);
void resetDisplay();

}  // namespace qev::win32::gdi::detail

namespace qev::win32::user {
// Deletes a region handle of the region table; false when the handle is not a region.
bool deleteRegionObject(HGDIOBJ h);
// Regions SetWindowRgn gave to a window: DeleteObject refuses them; the window deletes its region
// when it takes another or is destroyed (releaseWindowRegion). take: false for no region handle.
bool isWindowRegion(HGDIOBJ h);
bool takeWindowRegion(HRGN h);
void releaseWindowRegion(HRGN h);
// The window of a screen or window DC and whether the DC spans the whole window (GetWindowDC)
// rather than its client area (GetDC, BeginPaint); false for other DCs.
bool windowOfDc(HDC dc, HWND* hwnd, bool* whole);
}  // namespace qev::win32::user
