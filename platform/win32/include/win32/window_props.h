// Win32 stand-in: window properties and resetting a region, for windows that subclass others and
// keep a drag region. Include it where it is used (it is not part of the windows.h umbrella).
#pragma once

#include "win32/gdi_min.h"
#include "win32/user.h"

#pragma GCC visibility push(default)

// Named handles a window carries until they are removed or it is destroyed. Names compare
// without case, as atoms do.
BOOL SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData);
HANDLE GetPropW(HWND hWnd, LPCWSTR lpString);
HANDLE RemovePropW(HWND hWnd, LPCWSTR lpString);  // the handle it carried, or null

// The region becomes the rectangle (empty when it has no area).
BOOL SetRectRgn(HRGN hrgn, int x1, int y1, int x2, int y2);

#pragma GCC visibility pop
