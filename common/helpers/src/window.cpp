#include "helpers/window.h"

#include <unistd.h>

#include <cstdio>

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
