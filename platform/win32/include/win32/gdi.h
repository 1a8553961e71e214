// Win32 stand-in: GDI on memory bitmaps. Memory device contexts, 32-bit DIB sections (bottom-up
// for a positive height, top-down for a negative one), solid, hatched and stock brushes, region
// fills, and the mouse cursor (one fixed arrow image with a mask) drawn with DrawIconEx. Drawing
// reaches pixels only in a memory DC with a DIB section selected; drawing on screen and window DCs
// succeeds and draws nothing, while blits and PrintWindow read the screen and windows (below).
//
// Coordinates of a DC are device coordinates: row 0 is the top of the image whatever the row
// order in memory. A hatched brush's 8x8 pattern is aligned to (0, 0) of the DC; its gaps take the
// DC's background colour (white) in the default OPAQUE mode, nothing in TRANSPARENT mode.
#pragma once

#include "win32/gdi_min.h"

#pragma GCC visibility push(default)

#define BI_RGB 0L
#define DIB_RGB_COLORS 0
#define OBJ_BITMAP 7

#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

#define DC_BRUSH 18

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

#define SRCCOPY 0x00CC0020
#define CAPTUREBLT 0x40000000

#define PW_CLIENTONLY 0x00000001
#define PW_RENDERFULLCONTENT 0x00000002

#define TRANSPARENT 1
#define OPAQUE 2

#define CURSOR_SHOWING 0x00000001
#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003

#define SPI_GETANIMATION 0x0048
#define SPI_SETANIMATION 0x0049

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagCURSORINFO {
  DWORD cbSize;
  DWORD flags;
  HCURSOR hCursor;
  POINT ptScreenPos;
} CURSORINFO, *PCURSORINFO, *LPCURSORINFO;

typedef struct _ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

typedef struct tagANIMATIONINFO {
  UINT cbSize;
  int iMinAnimate;
} ANIMATIONINFO, *LPANIMATIONINFO;

HDC CreateCompatibleDC(HDC hdc);
// Refused (FALSE) for a DC that GetDC handed out.
BOOL DeleteDC(HDC hdc);
// 32 bits per pixel, BI_RGB only; the bits start zeroed. hSection must be null.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                         DWORD offset);
// A 32-bit bottom-up bitmap of the size (what a DC compatible with a 32-bit screen makes).
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// HBITMAP fills a BITMAP; brushes and regions answer 0.
int GetObjectW(HANDLE h, int c, LPVOID pv);
int GetObjectA(HANDLE h, int c, LPVOID pv);
// Also HS_DIAGCROSS and the other five styles; 0 for an unknown style.
HBRUSH CreateHatchBrush(int iHatch, COLORREF color);
COLORREF SetDCBrushColor(HDC hdc, COLORREF color);  // CLR_INVALID for an unknown DC
COLORREF GetDCBrushColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
COLORREF SetBkColor(HDC hdc, COLORREF color);
BOOL FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr);
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);

// Stretch modes: HALFTONE averages (a box filter); the others pick the nearest pixel.
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
// 32-bit BI_RGB sources and SRCCOPY only; no mirroring (negative sizes). Answers the source's
// rows; a headless DC draws nothing and still answers them.
int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* bmi, UINT usage, DWORD rop);

// GDI on the display. The screen is the in-memory desktop: its background colour with every visible
// top-level window painted over it in z-order (each in the colour the test API gives it, white
// otherwise); a window's own content is its colour at its surface size. Screen and display DCs
// read the screen, a window DC reads what the screen shows in the window's rectangle, covering
// windows included; PrintWindow renders the window's own content, covered or not.
//
// A display DC of a monitor's device name (MONITORINFOEXW::szDevice); driver and device may be
// the same name. Null for an unknown name. Deleted with DeleteDC.
HDC CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const void* pdm);
// OBJ_BITMAP: the bitmap selected into a memory DC; for a window DC whose window draws to a
// surface of its own (a DPI-virtualised window, see gdi_test.h) that surface's bitmap, owned by
// the system (DeleteObject refuses it); null for other DCs and types.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
// 32-bit bitmaps. With a null lpvBits, fills lpbmi's header (size, 32 bits, BI_RGB, image size)
// and answers the bitmap's height; otherwise copies cLines rows from uStartScan in the row order
// of lpbmi (bottom-up for a positive height) and answers the rows copied.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT uStartScan, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage);
// Into a memory DC's bitmap, from a memory DC, a screen, display or window DC. SRCCOPY, with or
// without CAPTUREBLT. Parts of the source outside its bitmap or screen read black.
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
// As BitBlt, scaled (libyuv: box filter in HALFTONE mode, nearest pixel otherwise).
BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop);
// The window's own content at (0, 0) of a memory DC (flags 0, PW_CLIENTONLY,
// PW_RENDERFULLCONTENT). Fails for a window that is gone or a DC without a bitmap.
BOOL PrintWindow(HWND hwnd, HDC hdcBlt, UINT nFlags);

BOOL GetCursorInfo(PCURSORINFO pci);  // cbSize must be sizeof(CURSORINFO)
// Fresh mask and colour bitmaps that the caller deletes.
BOOL GetIconInfo(HICON hIcon, PICONINFO piconinfo);
// The cursor image (whatever hIcon names) scaled to cx x cy (0: its own size) at (x, y).
BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT istepIfAniCur,
                HBRUSH hbrFlickerFreeDraw, UINT diFlags);

#define CLR_INVALID 0xFFFFFFFF

#ifdef UNICODE
#define GetObject GetObjectW
#else
#define GetObject GetObjectA
#endif

#pragma GCC visibility pop
