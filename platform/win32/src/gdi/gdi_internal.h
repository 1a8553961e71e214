// Between the GDI files and the rest of the user side.
#pragma once

#include <cstdint>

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
// The window of a screen or window DC and whether the DC spans the whole window (GetWindowDC)
// rather than its client area (GetDC, BeginPaint); false for other DCs.
bool windowOfDc(HDC dc, HWND* hwnd, bool* whole);
}  // namespace qev::win32::user
