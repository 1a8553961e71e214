// A rectangle frame over a window's client area: outline, hatching and eight resize handles drawn
// with GDI over what the window painted, hit tests and sizing cursors, and the modal mouse loop
// that moves or resizes the rectangle or drags out a new one. Selected objects inherit it; the
// selection manager and the text editor also use short-lived trackers for rubber bands.
#pragma once

#include <windows.h>

#include "win32/gdi_draw.h"

class CRectTracker {
 public:
  enum StyleFlags {
    SolidOutline = 1,
    DottedOutline = 2,
    HatchBorder = 4,
    HandlesInside = 8,
    HandlesOutside = 16,
    HatchFill = 32,
  };
  // Part codes: 0..7 the handles (corners clockwise from top-left, then top, right, bottom, left).
  enum PartCode { HitNothing = -1, HitBody = 8 };

  CRectTracker();
  CRectTracker(const RECT* rect, UINT style);
  virtual void DrawDragFrame(const RECT* rect, HWND clipWindow, HDC dc, HWND window);
  // Throws std::invalid_argument for a code outside 0..8.
  virtual void EnforceMinimumSize(int code, RECT* rect);
  virtual void RectChanged(const RECT* previous);
  virtual UINT VisibleHandles();
  virtual ~CRectTracker() = default;
  // The handle extent for rect (the own rectangle when null).
  virtual int HandleExtent(const RECT* rect = nullptr);

  void PaintFrame(HDC dc);
  void GetOuterRect(RECT* out) const;
  void GetHandleBox(int code, RECT* out) const;
  int HitTestPoint(POINT pt);
  int HitTestParts(POINT pt);
  BOOL ApplyCursor(HWND window, UINT hitArea);
  BOOL TrackFromPoint(HWND window, POINT pt, BOOL allowInvert = FALSE, HWND clipWindow = nullptr);
  BOOL TrackNewRect(HWND window, POINT pt, BOOL allowInvert = TRUE);
  static void NormalizeRect(RECT* rect);

  UINT m_style = 0;
  RECT m_rect{0, 0, 0, 0};
  SIZE m_minSize{0, 0};
  int m_handleSize = 0;
  BOOL m_allowInvert = FALSE;
  RECT m_lastFrameRect{0, 0, 0, 0};
  SIZE m_lastFrameSize{0, 0};
  BOOL m_erasing = FALSE;
  BOOL m_finalErase = FALSE;

 protected:
  BOOL TrackPart(int code, HWND window, POINT pt, HWND clipWindow);
  // The cursor CRectTracker shows for a part code 0..9 (9: the hatched border between handles).
  static HCURSOR PartCursor(int code);

 private:
  void Construct();
  int ExtentOf(const RECT& r) const;
  void DrawXorFrame(HDC dc, const RECT& rect, SIZE size, const RECT& last, SIZE lastSize);
};
