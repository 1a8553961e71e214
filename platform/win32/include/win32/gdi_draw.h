// Win32 stand-in: GDI drawing beyond fills, for code that draws frames, handles and cursors itself.
// Pens (solid and dotted, stock pens), pattern brushes from 8x8 bitmaps, the foreground mix
// (SetROP2), Rectangle, PatBlt, clip regions, saved DC states, mapping mode and origins, text
// colour, single pixels, SetDIBits, monochrome bitmaps, and cursors and icons made from bitmaps
// (CreateIconIndirect). As the rest of the GDI, pixels change only in a memory DC with a bitmap;
// window and screen DCs accept every call and draw nothing.
//
// Geometry as Windows draws it: a 1-pixel pen outlines (left, top) to (right - 1, bottom - 1) and
// the brush fills inside it; with the null pen the fill covers (left, top) to (right - 1,
// bottom - 1), one pixel less on the right and bottom. A wider pen is centred on those lines. A
// dotted pen draws every other pixel ((x + y) even). Window origin and viewport origin offset
// every coordinate: device = logical - window origin + viewport origin.
#pragma once

#include "win32/gdi.h"

#pragma GCC visibility push(default)

struct HPEN__;
typedef HPEN__* HPEN;

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5

#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8

// Foreground mixes (the pen and the brush of Rectangle against the destination).
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// PatBlt raster operations (also 0x000F0001: the inverse of the pattern).
#define PATCOPY 0x00F00021
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

#define MM_TEXT 1

// GetDCEx flags (accepted; the DC is the window's as GetDC gives it).
#define DCX_WINDOW 0x00000001L
#define DCX_CACHE 0x00000002L
#define DCX_CLIPCHILDREN 0x00000008L
#define DCX_CLIPSIBLINGS 0x00000010L
#define DCX_LOCKWINDOWUPDATE 0x00000400L

HPEN CreatePen(int iStyle, int cWidth, COLORREF color);  // PS_SOLID, PS_DOT (width 0 or 1), PS_NULL
int SetROP2(HDC hdc, int rop2);                          // the previous mix; 0 for an unknown mix
int GetROP2(HDC hdc);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
// Outline with the selected pen, inside with the selected brush, both through the mix.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
// Corners are not rounded (as regions, see gdi_min.h): a Rectangle.
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
// The selected brush against the destination: PATCOPY, PATINVERT, DSTINVERT, BLACKNESS,
// WHITENESS and 0x000F0001. Negative sizes extend left or up. Clipped to the clip region.
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
// A bitmap of 1 bit per pixel (rows padded to 16 bits, most significant bit leftmost; 1 is
// white) or 32 bits per pixel; lpBits may be null (all zero).
HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);
// The top-left 8x8 pixels of the bitmap (copied). A monochrome pattern paints its 0 bits in the
// DC's text colour and its 1 bits in the background colour, whatever the background mode.
HBRUSH CreatePatternBrush(HBITMAP hbm);
BOOL UnrealizeObject(HGDIOBJ h);
// A copy of the region (null removes the clip). Answers the kind of the clip region.
int SelectClipRgn(HDC hdc, HRGN hrgn);
// The clip region's box; without one the bitmap's (a window DC: the client area). In logical
// coordinates.
int GetClipBox(HDC hdc, LPRECT lprect);
int SaveDC(HDC hdc);                  // the new level (1 for the first save); 0 on failure
BOOL RestoreDC(HDC hdc, int nSavedDC);  // a level, or -n for n levels back
int SetMapMode(HDC hdc, int iMode);   // MM_TEXT only is modelled; the previous mode
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
COLORREF GetPixel(HDC hdc, int x, int y);  // CLR_INVALID outside the bitmap
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
// 32-bit BI_RGB rows into the bitmap (row order from lpbmi's height sign).
int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi,
              UINT colorUse);

// The window's DC as GetDC gives it; the clip region and flags are accepted and ignored.
HDC GetDCEx(HWND hWnd, HRGN hrgnClip, DWORD flags);

// Cursors and icons from a mask and a colour bitmap (both copied; the caller keeps its bitmaps).
// A null colour bitmap is a monochrome cursor whose mask has twice the height.
HICON CreateIconIndirect(PICONINFO piconinfo);
// FALSE for a handle CreateIconIndirect did not make (system cursors are shared).
BOOL DestroyCursor(HCURSOR hCursor);

// Rectangle arithmetic as user32 has it (right and bottom exclusive).
BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
BOOL InflateRect(LPRECT lprc, int dx, int dy);
BOOL OffsetRect(LPRECT lprc, int dx, int dy);
BOOL IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);  // empty: all zero, FALSE
BOOL UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
BOOL PtInRect(const RECT* lprc, POINT pt);
BOOL IsRectEmpty(const RECT* lprc);
BOOL EqualRect(const RECT* lprc1, const RECT* lprc2);

// WIN.INI has no store here: every key answers its default.
UINT GetProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault);

// Text in the DC's default font: DejaVu Sans at 16 pixels, with WenQuanYi Zen Hei for the
// characters it lacks (platform/textraster). DrawTextW lays the text out by the flags below (the
// vertical ones on a single line only), in the DC's text colour, with the glyphs' coverage as a
// hard edge, clipped to the rectangle (not with DT_NOCLIP); the background follows the DC's mode; it answers the
// text's height. Both fail (FALSE, 0; ERROR_FILE_NOT_FOUND) when the faces are missing, which
// standard error names once.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int length, SIZE* size);
int DrawTextW(HDC hdc, LPCWSTR text, int length, RECT* rect, UINT format);

#pragma GCC visibility pop
