#include "helpers/window.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

void ForceForegroundWindow(HWND hwnd, bool attach) {
  if (!hwnd || !IsWindowVisible(hwnd) || (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) return;
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  HWND fg = GetForegroundWindow();
  DWORD fgThread = fg ? GetWindowThreadProcessId(fg, nullptr) : 0;
  DWORD me = GetCurrentThreadId();
  if (fgThread != 0 && fgThread != me && attach) {
    BOOL attached = AttachThreadInput(me, fgThread, TRUE);
    SetForegroundWindow(hwnd);
    BringWindowToTop(hwnd);
    if (attached) AttachThreadInput(me, fgThread, FALSE);
    return;
  }
  SetForegroundWindow(hwnd);
  BringWindowToTop(hwnd);
}

void CenterWindowInRectWithSize(HWND hwnd, int l, int t, int r, int b, int w, int h) {
  SetWindowPos(hwnd, nullptr, l + (r - l - w) / 2, t + (b - t - h) / 2, w, h, SWP_NOZORDER);
}

void CenterWindowInRect(HWND hwnd, int l, int t, int r, int b) {
  RECT rc{};
  if (!GetWindowRect(hwnd, &rc)) return;
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  SetWindowPos(hwnd, nullptr, l + (r - l - w) / 2, t + (b - t - h) / 2, 0, 0,
               SWP_NOZORDER | SWP_NOSIZE);
}

void CenterWindowOnWindow(HWND hwnd, HWND reference) {
  if (!hwnd || !reference) return;
  RECT rc{};
  if (!GetWindowRect(reference, &rc)) return;
  CenterWindowInRect(hwnd, rc.left, rc.top, rc.right, rc.bottom);
}

void CenterWindowOnWindowWithSize(HWND hwnd, HWND reference, int w, int h) {
  if (!hwnd || !reference) return;
  RECT rc{};
  if (!GetWindowRect(reference, &rc)) return;
  CenterWindowInRectWithSize(hwnd, rc.left, rc.top, rc.right, rc.bottom, w, h);
}

void CenterWindowOnMonitor(HWND hwnd, int mode) {
  RECT wr{};
  if (!GetWindowRect(hwnd, &wr)) return;
  RECT work = GetMonitorRectOfWindow(hwnd, true);
  int w = wr.right - wr.left, h = wr.bottom - wr.top;
  int x = 0, y = 0;
  if (mode == 1) {
    x = work.left + (work.right - work.left - w) / 2;
    y = work.top + (work.bottom - work.top - h) / 2;
  } else if (mode == 0) {
    x = work.left + (work.right - work.left - w) / 2;
    y = work.top;
  }
  SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

void CenterWindowOnMonitorDefault(HWND hwnd) { CenterWindowOnMonitor(hwnd, 1); }

void ClientRectToScreen(HWND hwnd, RECT& rc) {
  POINT p{rc.left, rc.top};
  ClientToScreen(hwnd, &p);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  rc = {p.x, p.y, p.x + w, p.y + h};
}

void OffsetRectByWindow(HWND hwnd, RECT& rc) {
  RECT wr{};
  if (!GetWindowRect(hwnd, &wr)) return;
  rc.left += wr.left;
  rc.right += wr.left;
  rc.top += wr.top;
  rc.bottom += wr.top;
}

static BOOL CALLBACK CollectMonitor(HMONITOR mon, HDC, LPRECT, LPARAM data) {
  MONITORINFOEXW mi{};
  mi.cbSize = sizeof mi;
  if (GetMonitorInfoW(mon, &mi)) {
    reinterpret_cast<std::vector<MonitorEntry>*>(data)->push_back(
        {mi.rcMonitor, mi.rcWork, mi.dwFlags, std::wstring(mi.szDevice)});
  }
  return TRUE;
}

std::vector<MonitorEntry> GetMonitorList() {
  std::vector<MonitorEntry> out;
  EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(&out));
  return out;
}

RECT GetMonitorWorkAreaAtPoint(int x, int y) {
  for (auto& m : GetMonitorList())
    if (x >= m.rcMonitor.left && x < m.rcMonitor.right && y >= m.rcMonitor.top &&
        y < m.rcMonitor.bottom)
      return m.rcWork;
  return RECT{0, 0, 0, 0};
}

RECT GetMonitorRectOfWindow(HWND hwnd, bool workArea) {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi)) return RECT{};
  return workArea ? mi.rcWork : mi.rcMonitor;
}

void GetPrimaryMonitorRect(RECT& rc) {
  for (auto& m : GetMonitorList())
    if (m.flags & MONITORINFOF_PRIMARY) {
      rc = m.rcMonitor;
      return;
    }
}

bool GetSecondaryMonitorRect(RECT& rc) {
  for (auto& m : GetMonitorList())
    if (!(m.flags & MONITORINFOF_PRIMARY)) {
      rc = m.rcMonitor;
      return true;
    }
  return false;
}

bool IsMultiMonitor() { return GetMonitorList().size() > 1; }

void ClampRectToBounds(int l, int t, int r, int b, RECT& rc) {
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (rc.left < l) rc.left = l;
  if (rc.left + w > r) rc.left = r - w;
  if (rc.top < t) rc.top = t;
  if (rc.top + h > b) rc.top = b - h;
  rc.right = rc.left + w;
  rc.bottom = rc.top + h;
}

bool IsMouseButtonDown() {
  return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) || (GetAsyncKeyState(VK_RBUTTON) & 0x8000);
}

bool ShouldCloseOnKillFocus(HWND gainingFocus, HWND popup) {
  if (gainingFocus == popup) return false;
  DWORD pid = 0;
  DWORD tid = gainingFocus ? GetWindowThreadProcessId(gainingFocus, &pid) : 0;
  DWORD curPid = GetCurrentProcessId(), curTid = GetCurrentThreadId();
  char buf[160];
  std::snprintf(buf, sizeof buf, "processID = %d threadID = %d curProcessID = %d curThreadID = %d\n",
                static_cast<int>(pid), static_cast<int>(tid), static_cast<int>(curPid),
                static_cast<int>(curTid));
  OutputDebugStringA(buf);
  if (pid != curPid || tid == curTid) return true;
  if (IsMouseButtonDown()) {
    POINT pt{};
    GetCursorPos(&pt);
    return WindowFromPoint(pt) != popup;
  }
  SetFocus(popup);
  return false;
}

RECT CalcTooltipPosAtCursor(int w, int h) {
  POINT pt{};
  GetCursorPos(&pt);
  int x = pt.x + GetSystemMetrics(SM_CXCURSOR) * 2 / 3;
  int y = pt.y + GetSystemMetrics(SM_CYCURSOR) * 2 / 3;
  RECT work = GetMonitorWorkAreaAtPoint(pt.x, pt.y);
  if (x + w > work.right) x = work.right - w;
  if (y + h > work.bottom) y = pt.y - h;
  return RECT{x, y, x + w, y + h};
}

namespace {
// Right and bottom edges excluded, as the platform's point-in-rectangle test.
bool Contains(const RECT& r, const POINT& p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
}  // namespace

void SetWindowTopmost(HWND hwnd, bool topmost) {
  if (!hwnd) return;
  if (topmost) {
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return;
  }
  SetWindowLongW(hwnd, GWL_EXSTYLE, GetWindowLongW(hwnd, GWL_EXSTYLE) & ~WS_EX_TOPMOST);
  SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void ResizeWindowKeepingCentre(HWND hwnd, int w, int h) {
  if (!hwnd) return;
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  if (!GetWindowPlacement(hwnd, &wp)) return;
  RECT& r = wp.rcNormalPosition;
  if (r.right - r.left == w && r.bottom - r.top == h) return;
  int left = (r.left + r.right - w) / 2, top = (r.top + r.bottom - h) / 2;
  r = {left, top, left + w, top + h};
  wp.showCmd = SW_RESTORE;
  SetWindowPlacement(hwnd, &wp);
}

void ScreenRectToClient(HWND hwnd, RECT& rc) {
  POINT p{rc.left, rc.top};
  ScreenToClient(hwnd, &p);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  rc = {p.x, p.y, p.x + w, p.y + h};
}

int GetMonitorCount() { return GetSystemMetrics(SM_CMONITORS); }

RECT ChooseMostVisibleRect(const std::vector<RECT>& candidates) {
  std::vector<MonitorEntry> monitors = GetMonitorList();
  RECT best{0, 0, 0, 0};
  int bestCount = 0;
  for (const RECT& c : candidates) {
    std::vector<POINT> corners{{c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}};
    int count = 0;
    for (const MonitorEntry& m : monitors) {
      std::size_t before = corners.size();
      std::erase_if(corners, [&](const POINT& p) { return Contains(m.rcWork, p); });
      count += static_cast<int>(before - corners.size());
      if (corners.empty()) return c;
    }
    if (count > bestCount) {
      bestCount = count;
      best = c;
    }
  }
  return best;
}

bool PlacePopupBesideWindow(HWND anchor, int offset, int w, int h, RECT& out) {
  RECT a{};
  if (!GetWindowRect(anchor, &a)) return false;
  RECT below{a.left + offset, a.bottom, a.left + offset + w, a.bottom + h};
  RECT above{a.left + offset, a.top - h, a.left + offset + w, a.top};
  out = ChooseMostVisibleRect({below, above});
  return true;
}

bool PositionPopupBesideWindow(HWND anchor, HWND popup, int offset) {
  RECT p{};
  if (!GetWindowRect(popup, &p)) return false;
  RECT place{};
  if (!PlacePopupBesideWindow(anchor, offset, p.right - p.left, p.bottom - p.top, place)) return false;
  SetWindowPos(popup, HWND_TOPMOST, place.left, place.top, place.right - place.left,
               place.bottom - place.top, SWP_HIDEWINDOW);
  return true;
}

bool IsCursorInWindow(HWND hwnd) {
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) return false;
  POINT p{};
  GetCursorPos(&p);
  return Contains(r, p);
}

namespace {
template <typename F>
void WithFocusImeContext(F f) {
  HWND focus = GetFocus();
  HIMC imc = ImmGetContext(focus);
  if (!imc) return;
  DWORD conversion = 0, sentence = 0;
  ImmGetConversionStatus(imc, &conversion, &sentence);
  f(imc, conversion, sentence);
  ImmReleaseContext(focus, imc);
}
}  // namespace

void HideImeSoftKeyboard() {
  WithFocusImeContext([](HIMC imc, DWORD c, DWORD s) { ImmSetConversionStatus(imc, c & ~DWORD{IME_CMODE_SOFTKBD}, s); });
}
void ShowImeSoftKeyboard() {
  WithFocusImeContext([](HIMC imc, DWORD c, DWORD s) { ImmSetConversionStatus(imc, c | IME_CMODE_SOFTKBD, s); });
}
void SetImeNativeSymbolMode() {
  WithFocusImeContext([](HIMC imc, DWORD, DWORD) {
    ImmSetConversionStatus(imc, IME_CMODE_NATIVE | IME_CMODE_SYMBOL, IME_SMODE_NONE);
  });
}
void ResetImeConversionMode() {
  WithFocusImeContext([](HIMC imc, DWORD, DWORD) { ImmSetConversionStatus(imc, IME_CMODE_ALPHANUMERIC, IME_SMODE_NONE); });
}
