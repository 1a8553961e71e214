// Win32 stand-in: layered windows beyond SetLayeredWindowAttributes. The attributes read back,
// and UpdateLayeredWindow keeps the window's last surface (a copy of the source DC's pixels with
// per-pixel alpha), its position and size, which tests read through win32/layered_test.h. Nothing
// is composed on the screen.
#pragma once

#include "win32/gdi.h"
#include "win32/user.h"

#pragma GCC visibility push(default)

#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01
#define ULW_COLORKEY 0x00000001
#define ULW_ALPHA 0x00000002
#define ULW_OPAQUE 0x00000004

typedef struct _BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;

// FALSE for a window that is not layered or whose attributes were never set.
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* pcrKey, BYTE* pbAlpha, DWORD* pdwFlags);
// pptDst moves the window (screen coordinates), psize sizes it; the surface is copied from hdcSrc
// at pptSrc (a memory DC with a 32-bit bitmap).
BOOL UpdateLayeredWindow(HWND hWnd, HDC hdcDst, POINT* pptDst, SIZE* psize, HDC hdcSrc, POINT* pptSrc,
                         COLORREF crKey, BLENDFUNCTION* pblend, DWORD dwFlags);

#pragma GCC visibility pop
