// Win32 stand-in: the GDI calls the windowing users make. Screen and window device contexts are
// headless tokens; memory DCs draw into 32-bit bitmaps (win32/gdi.h); regions are real y-x banded
// rectangle lists. Device capabilities answer from the monitor model (win32/user_test.h).
#pragma once

#include "win32/user.h"

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

typedef void* HGDIOBJ;  // any GDI handle converts to it, as on Windows
struct HFONT__;
typedef HFONT__* HFONT;
struct HBITMAP__;
typedef HBITMAP__* HBITMAP;

#define RGB(r, g, b) \
  (static_cast<COLORREF>((static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8)) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE((static_cast<WORD>(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define DESKTOPHORZRES 118
#define DESKTOPVERTRES 117

#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define DEFAULT_GUI_FONT 17

// HORZRES/VERTRES: the primary monitor; LOGPIXELSX/Y: the system DPI; BITSPIXEL: 32.
int GetDeviceCaps(HDC hdc, int index);
HGDIOBJ GetStockObject(int i);
HBRUSH CreateSolidBrush(COLORREF color);
BOOL DeleteObject(HGDIOBJ ho);

// Regions. Kinds that the region calls answer.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
#define RDH_RECTANGLES 1

typedef struct _RGNDATAHEADER {
  DWORD dwSize;
  DWORD iType;
  DWORD nCount;
  DWORD nRgnSize;
  RECT rcBound;
} RGNDATAHEADER, *PRGNDATAHEADER;

typedef struct _RGNDATA {
  RGNDATAHEADER rdh;
  char Buffer[1];
} RGNDATA, *PRGNDATA, *LPRGNDATA;

HRGN CreateRectRgn(int x1, int y1, int x2, int y2);
HRGN CreateRectRgnIndirect(const RECT* lprect);
// Rounded corners are not modelled: the bounding rectangle.
HRGN CreateRoundRectRgn(int x1, int y1, int x2, int y2, int w, int h);
// RGN_COPY ignores hrgnSrc2. Answers the kind of the result, or ERROR.
int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
int OffsetRgn(HRGN hrgn, int x, int y);
int GetRgnBox(HRGN hrgn, LPRECT lprc);  // the bounding box; all zero for an empty region
BOOL EqualRgn(HRGN hrgn1, HRGN hrgn2);
BOOL PtInRegion(HRGN hrgn, int x, int y);
// With a null buffer: the size needed. The rectangles follow the header, top-to-bottom bands of
// left-to-right rectangles.
DWORD GetRegionData(HRGN hrgn, DWORD nCount, LPRGNDATA lpRgnData);
// The window region set by SetWindowRgn (relative to the window's top-left), copied into hRgn;
// ERROR when the window has none.
int GetWindowRgn(HWND hWnd, HRGN hRgn);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);

#pragma GCC visibility pop
