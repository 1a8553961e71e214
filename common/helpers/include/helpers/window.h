// Window and monitor helpers of the SDK. Rectangles are {left, top, right, bottom}, right and
// bottom exclusive.
//
// Threading: UI thread (the windows' owner thread), except the monitor queries, which may be
// called from any thread.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

// Nothing for null; destroys the native window when it still exists, then deletes the object.
template <typename W>
void DestroyAndDeleteWindow(W* window) {
  if (!window) return;
  HWND h = window->GetHWND();
  if (h && IsWindow(h)) DestroyWindow(h);
  delete window;
}

void ForceForegroundWindow(HWND hwnd, bool attach);
void CenterWindowInRect(HWND hwnd, int l, int t, int r, int b);
void CenterWindowInRectWithSize(HWND hwnd, int l, int t, int r, int b, int w, int h);
void CenterWindowOnWindow(HWND hwnd, HWND reference);
void CenterWindowOnWindowWithSize(HWND hwnd, HWND reference, int w, int h);
// mode 1: both axes; mode 0: horizontally, top on the work area's top; others: (0, 0).
void CenterWindowOnMonitor(HWND hwnd, int mode);
void CenterWindowOnMonitorDefault(HWND hwnd);
void ClientRectToScreen(HWND hwnd, RECT& rc);
void OffsetRectByWindow(HWND hwnd, RECT& rc);

struct MonitorEntry {
  RECT rcMonitor;
  RECT rcWork;
  DWORD flags;  // bit 0: primary
  std::wstring device;
};
std::vector<MonitorEntry> GetMonitorList();
RECT GetMonitorWorkAreaAtPoint(int x, int y);
RECT GetMonitorRectOfWindow(HWND hwnd, bool workArea);
void GetPrimaryMonitorRect(RECT& rc);
bool GetSecondaryMonitorRect(RECT& rc);
bool IsMultiMonitor();
// Moves rc (size kept) inside the bounds: left edge, then right edge, then top, then bottom.
void ClampRectToBounds(int l, int t, int r, int b, RECT& rc);
bool ShouldCloseOnKillFocus(HWND gainingFocus, HWND popup);
bool IsMouseButtonDown();
RECT CalcTooltipPosAtCursor(int w, int h);

// On: topmost (no move, no size change). Off: the topmost bit cleared, then behind all topmost
// windows.
void SetWindowTopmost(HWND hwnd, bool topmost);
// When the restored size differs, the restored position becomes (w, h) centred on the old centre;
// the window is shown restored.
void ResizeWindowKeepingCentre(HWND hwnd, int w, int h);
void ScreenRectToClient(HWND hwnd, RECT& rc);
int GetMonitorCount();
// The first candidate whose four corners all lie in work areas; else the one with the most corners
// in work areas (the earlier on a tie); all zero when no corner of any lies in one.
RECT ChooseMostVisibleRect(const std::vector<RECT>& candidates);
// Below the anchor (left + offset) unless that is not wholly visible, then above it when that
// shows more. False when the anchor's rectangle cannot be read.
bool PlacePopupBesideWindow(HWND anchor, int offset, int w, int h, RECT& out);
// The pop-up's own size, placed by PlacePopupBesideWindow, made topmost (hidden by the move).
bool PositionPopupBesideWindow(HWND anchor, HWND popup, int offset);
bool IsCursorInWindow(HWND hwnd);

// Input method of the window with the keyboard focus (nothing without one).
void HideImeSoftKeyboard();     // soft-keyboard bit (0x80) cleared, sentence mode kept
void ShowImeSoftKeyboard();     // soft-keyboard bit set
void SetImeNativeSymbolMode();  // conversion native + symbol (0x401), sentence 0
void ResetImeConversionMode();  // conversion 0, sentence 0
