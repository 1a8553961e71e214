// Between the user side and the X11 backend: the display's top-level windows as foreign windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "win32/user.h"

namespace qev::win32::x11::detail {

// Mirrors the display's top-level windows into the window list (own connection and thread), with
// their children redirected (XComposite) so each keeps its whole content; false when the display
// can't be opened.
bool startWindows(const std::string& display);
void stopWindows();
// Waits until every change the server made before the call is in the window list.
void syncWindows();
// True for a foreign window (then the call was done on the X window).
bool isForeign(HWND h);
bool setForeignPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags);
bool showForeign(HWND h, int cmd);
// Raises the foreign window and gives it the X input focus.
bool focusForeign(HWND h);
// The foreign window's own content (its composite pixmap) as 0x00RRGGBB pixels into out, its top
// row at out and each next row outStride pixels further (negative for a bottom-up target), only
// inside `part` (window coordinates, as the target's clip box); the rest of out is left as it was.
bool printForeign(HWND h, std::uint32_t* out, std::ptrdiff_t outStride, const RECT& part);

}  // namespace qev::win32::x11::detail
