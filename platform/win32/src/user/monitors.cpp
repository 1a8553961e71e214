// The monitor set that tests configure, DPI, system metrics and system parameters.
#include "state.h"
#include "../gdi/gdi_internal.h"

#include "win32/text.h"

#include <algorithm>
#include <cstring>

namespace qev::win32::user {

namespace {

LONG overlap(const RECT& a, const RECT& b) {
  LONG w = std::min(a.right, b.right) - std::max(a.left, b.left);
  LONG h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return (w > 0 && h > 0) ? w * h : 0;
}

// In 64 bits: a minimised window's point (-32000, -32000) is far enough to overflow 32.
long long distanceSq(const RECT& r, POINT p) {
  long long dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
  long long dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
  return dx * dx + dy * dy;
}

void assignLocked(std::vector<desktop::Monitor> set) {
  Manager& m = mgr();
  if (set.empty()) set = desktop::defaultMonitors();
  bool anyPrimary = std::any_of(set.begin(), set.end(), [](auto& x) { return x.primary; });
  bool seenPrimary = false;
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (set[i].device.empty()) set[i].device = L"\\\\.\\DISPLAY" + std::to_wstring(i + 1);
    if (!anyPrimary && i == 0) set[i].primary = true;
    if (set[i].primary && seenPrimary) set[i].primary = false;
    if (set[i].primary) seenPrimary = true;
  }
  // The primary monitor comes first in the list, as Windows enumerates it.
  std::stable_partition(set.begin(), set.end(), [](auto& x) { return x.primary; });
  m.monitors.clear();
  for (auto& mon : set) {
    auto it = m.monitorHandles.find(mon.device);
    if (it == m.monitorHandles.end()) {
      it = m.monitorHandles.emplace(mon.device, m.nextMonitorHandle).first;
      m.nextMonitorHandle += 2;
    }
    m.monitors.push_back(MonitorRec{mon, it->second});
  }
}

const MonitorRec* byHandleLocked(HMONITOR h) {
  for (auto& r : mgr().monitors)
    if (r.handle == reinterpret_cast<std::uintptr_t>(h)) return &r;
  return nullptr;
}

HMONITOR handleOf(const MonitorRec* r) { return r == nullptr ? nullptr : reinterpret_cast<HMONITOR>(r->handle); }

const MonitorRec* fromPointLocked(POINT p, DWORD flags) {
  ensureMonitorsLocked();
  auto& mons = mgr().monitors;
  for (auto& r : mons)
    if (p.x >= r.m.rcMonitor.left && p.x < r.m.rcMonitor.right && p.y >= r.m.rcMonitor.top && p.y < r.m.rcMonitor.bottom)
      return &r;
  if (flags == MONITOR_DEFAULTTOPRIMARY) return &mons.front();
  if (flags == MONITOR_DEFAULTTONEAREST) {
    const MonitorRec* best = &mons.front();
    for (auto& r : mons)
      if (distanceSq(r.m.rcMonitor, p) < distanceSq(best->m.rcMonitor, p)) best = &r;
    return best;
  }
  return nullptr;
}

template <typename Info>
BOOL getMonitorInfo(HMONITOR h, Info* mi, bool wide) {
  std::lock_guard lock(mgr().mu);
  ensureMonitorsLocked();
  const MonitorRec* r = byHandleLocked(h);
  if (r == nullptr || mi == nullptr || mi->cbSize < sizeof(MONITORINFO)) {
    SetLastError(r == nullptr ? ERROR_INVALID_MONITOR_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  mi->rcMonitor = r->m.rcMonitor;
  mi->rcWork = r->m.rcWork;
  mi->dwFlags = r->m.primary ? MONITORINFOF_PRIMARY : 0;
  if (wide && mi->cbSize >= sizeof(MONITORINFOEXW)) {
    auto* ex = reinterpret_cast<MONITORINFOEXW*>(mi);
    std::size_t n = std::min<std::size_t>(r->m.device.size(), CCHDEVICENAME - 1);
    std::wmemcpy(ex->szDevice, r->m.device.data(), n);
    ex->szDevice[n] = 0;
  } else if (!wide && mi->cbSize >= sizeof(MONITORINFOEXA)) {
    auto* ex = reinterpret_cast<MONITORINFOEXA*>(mi);
    std::string a = toAnsi(r->m.device);
    std::size_t n = std::min<std::size_t>(a.size(), CCHDEVICENAME - 1);
    std::memcpy(ex->szDevice, a.data(), n);
    ex->szDevice[n] = 0;
  }
  return TRUE;
}

RECT virtualScreenLocked() {
  ensureMonitorsLocked();
  RECT r = mgr().monitors.front().m.rcMonitor;
  for (auto& m : mgr().monitors) {
    r.left = std::min(r.left, m.m.rcMonitor.left);
    r.top = std::min(r.top, m.m.rcMonitor.top);
    r.right = std::max(r.right, m.m.rcMonitor.right);
    r.bottom = std::max(r.bottom, m.m.rcMonitor.bottom);
  }
  return r;
}

int metricLocked(int index, UINT dpi) {
  ensureMonitorsLocked();
  const RECT& p = mgr().monitors.front().m.rcMonitor;
  const RECT& work = mgr().monitors.front().m.rcWork;
  RECT v = virtualScreenLocked();
  auto scale = [dpi](int v96) { return MulDivScale(v96, dpi); };
  switch (index) {
    case SM_CXSCREEN: return p.right - p.left;
    case SM_CYSCREEN: return p.bottom - p.top;
    case SM_CXVSCROLL: case SM_CYHSCROLL: return scale(17);
    case SM_CYCAPTION: return scale(23);
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return scale(3);
    case SM_CXICON: case SM_CYICON: return scale(32);
    case SM_CXCURSOR: case SM_CYCURSOR: return scale(32);
    case SM_CYMENU: return scale(20);
    case SM_CXFULLSCREEN: return work.right - work.left;
    case SM_CYFULLSCREEN: return work.bottom - work.top - scale(23);
    case SM_MOUSEPRESENT: return 1;
    case SM_SWAPBUTTON: return 0;
    case SM_CXMIN: return scale(136);
    case SM_CYMIN: return scale(39);
    case SM_CXSIZE: case SM_CYSIZE: return scale(36);
    case SM_CXFRAME: case SM_CYFRAME: return scale(4);
    case SM_CXMINTRACK: return scale(136);
    case SM_CYMINTRACK: return scale(39);
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 4;
    case SM_CXSMICON: case SM_CYSMICON: return scale(16);
    case SM_CXMAXTRACK: return v.right - v.left + 2 * 8 + 12;
    case SM_CYMAXTRACK: return v.bottom - v.top + 2 * 8 + 12;
    case SM_CXMAXIMIZED: return work.right - work.left + 16;
    case SM_CYMAXIMIZED: return work.bottom - work.top + 16;
    case SM_CXDRAG: case SM_CYDRAG: return 4;
    case SM_XVIRTUALSCREEN: return v.left;
    case SM_YVIRTUALSCREEN: return v.top;
    case SM_CXVIRTUALSCREEN: return v.right - v.left;
    case SM_CYVIRTUALSCREEN: return v.bottom - v.top;
    case SM_CMONITORS: return static_cast<int>(mgr().monitors.size());
    case SM_SAMEDISPLAYFORMAT: return 1;
    case SM_CXPADDEDBORDER: return scale(4);
    case SM_REMOTESESSION: return 0;
    default: return 0;
  }
}

}  // namespace

int MulDivScale(int v96, UINT dpi) { return static_cast<int>((static_cast<long long>(v96) * dpi + 48) / 96); }

void ensureMonitorsLocked() {
  if (mgr().monitors.empty()) assignLocked(desktop::defaultMonitors());
}

const MonitorRec* monitorFromRectLocked(const RECT& r, DWORD flags) {
  ensureMonitorsLocked();
  const MonitorRec* best = nullptr;
  LONG bestArea = 0;
  for (auto& m : mgr().monitors) {
    LONG a = overlap(m.m.rcMonitor, r);
    if (a > bestArea) {
      bestArea = a;
      best = &m;
    }
  }
  if (best != nullptr) return best;
  POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  return fromPointLocked(c, flags);
}

}  // namespace qev::win32::user

using namespace qev::win32::user;

namespace qev::win32::desktop {

std::vector<Monitor> defaultMonitors() {
  Monitor m;
  m.primary = true;
  m.device = L"\\\\.\\DISPLAY1";
  return {m};
}

std::vector<Monitor> monitors() {
  std::lock_guard lock(mgr().mu);
  ensureMonitorsLocked();
  std::vector<Monitor> out;
  for (auto& r : mgr().monitors) out.push_back(r.m);
  return out;
}

void setMonitors(std::vector<Monitor> set) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  ensureMonitorsLocked();
  // Each top-level window's monitor DPI before the change.
  std::map<std::uintptr_t, UINT> dpiBefore;
  std::map<std::uintptr_t, std::wstring> monBefore;
  for (HWND h : find(m.desktop)->children) {
    Window* w = find(h);
    if (w == nullptr) continue;
    const MonitorRec* r = monitorFromRectLocked(windowRectOnScreen(*w), MONITOR_DEFAULTTONEAREST);
    dpiBefore[key(h)] = r->m.dpi;
    monBefore[key(h)] = r->m.device;
  }
  std::vector<MonitorRec> old = m.monitors;
  assignLocked(std::move(set));
  bool countChanged = old.size() != m.monitors.size();
  bool geometryChanged = countChanged, workChanged = countChanged;
  for (std::size_t i = 0; !countChanged && i < old.size(); ++i) {
    const auto& a = old[i].m;
    const auto& b = m.monitors[i].m;
    if (std::memcmp(&a.rcMonitor, &b.rcMonitor, sizeof(RECT)) != 0 || a.device != b.device || a.primary != b.primary)
      geometryChanged = true;
    if (std::memcmp(&a.rcWork, &b.rcWork, sizeof(RECT)) != 0) workChanged = true;
  }
  const RECT& p = m.monitors.front().m.rcMonitor;
  DWORD now = static_cast<DWORD>(nowMs());
  auto post = [&](Window& w, UINT msg, WPARAM wp, LPARAM lp) {
    if (w.thread == nullptr) return;
    QueuedMsg q;
    q.msg = MSG{w.hwnd, msg, wp, lp, now, m.cursor};
    w.thread->posted.push_back(q);
    wake(*w.thread);
  };
  for (HWND h : find(m.desktop)->children) {
    Window* w = find(h);
    if (w == nullptr || w->thread == nullptr) continue;
    if (geometryChanged) post(*w, WM_DISPLAYCHANGE, 32, MAKELPARAM(p.right - p.left, p.bottom - p.top));
    if (workChanged) post(*w, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
    if (countChanged) post(*w, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    RECT wr = windowRectOnScreen(*w);
    const MonitorRec* r = monitorFromRectLocked(wr, MONITOR_DEFAULTTONEAREST);
    auto before = dpiBefore.find(key(h));
    if (before != dpiBefore.end() && before->second != r->m.dpi) {
      // Suggested rectangle: same top-left, size scaled to the new DPI.
      LONG cx = static_cast<LONG>((static_cast<long long>(wr.right - wr.left) * r->m.dpi) / before->second);
      LONG cy = static_cast<LONG>((static_cast<long long>(wr.bottom - wr.top) * r->m.dpi) / before->second);
      w->dpiSuggested = RECT{wr.left, wr.top, wr.left + cx, wr.top + cy};
      post(*w, WM_DPICHANGED, MAKEWPARAM(r->m.dpi, r->m.dpi), reinterpret_cast<LPARAM>(&w->dpiSuggested));
    }
  }
}

}  // namespace qev::win32::desktop

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  std::lock_guard lock(mgr().mu);
  return handleOf(fromPointLocked(pt, flags));
}

HMONITOR MonitorFromRect(LPCRECT r, DWORD flags) {
  if (r == nullptr) return nullptr;
  std::lock_guard lock(mgr().mu);
  ensureMonitorsLocked();
  for (auto& m : mgr().monitors)
    if (overlap(m.m.rcMonitor, *r) > 0) return handleOf(monitorFromRectLocked(*r, flags));
  if (flags == MONITOR_DEFAULTTONULL) return nullptr;
  return handleOf(monitorFromRectLocked(*r, flags));
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hwnd);
  if (w == nullptr) {
    if (flags == MONITOR_DEFAULTTONULL) return nullptr;
    ensureMonitorsLocked();
    return handleOf(&mgr().monitors.front());
  }
  HWND root = rootOf(hwnd);
  Window* rw = find(root);
  // A minimized window belongs to the monitor it will be restored to.
  RECT r = rw->minimized ? rw->normal : windowRectOnScreen(*rw);
  ensureMonitorsLocked();
  for (auto& m : mgr().monitors)
    if (overlap(m.m.rcMonitor, r) > 0) return handleOf(monitorFromRectLocked(r, flags));
  if (flags == MONITOR_DEFAULTTONULL) return nullptr;
  return handleOf(monitorFromRectLocked(r, flags));
}

BOOL GetMonitorInfoW(HMONITOR h, LPMONITORINFO mi) { return getMonitorInfo(h, mi, true); }
BOOL GetMonitorInfoA(HMONITOR h, LPMONITORINFO mi) { return getMonitorInfo(h, mi, false); }

BOOL EnumDisplayMonitors(HDC, LPCRECT clip, MONITORENUMPROC fn, LPARAM data) {
  if (fn == nullptr) return FALSE;
  std::vector<std::pair<HMONITOR, RECT>> list;
  std::vector<int> order;
  {
    std::lock_guard lock(mgr().mu);
    ensureMonitorsLocked();
    for (auto& m : mgr().monitors) {
      RECT r = m.m.rcMonitor;
      if (clip != nullptr) {
        RECT c{std::max(r.left, clip->left), std::max(r.top, clip->top), std::min(r.right, clip->right),
               std::min(r.bottom, clip->bottom)};
        if (c.right <= c.left || c.bottom <= c.top) continue;
        r = c;
      }
      list.emplace_back(handleOf(&m), r);
      order.push_back(m.m.enumOrder);
    }
  }
  // The system's handle order: by enumOrder, primary first among equals.
  std::vector<std::size_t> idx(list.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return order[a] < order[b]; });
  std::vector<std::pair<HMONITOR, RECT>> sorted;
  for (std::size_t i : idx) sorted.push_back(list[i]);
  list.swap(sorted);
  for (auto& [h, r] : list)
    if (!fn(h, nullptr, &r, data)) return FALSE;
  return TRUE;
}

HRESULT GetDpiForMonitor(HMONITOR h, MONITOR_DPI_TYPE type, UINT* x, UINT* y) {
  std::lock_guard lock(mgr().mu);
  ensureMonitorsLocked();
  const MonitorRec* r = byHandleLocked(h);
  if (r == nullptr || x == nullptr || y == nullptr || type > MDT_RAW_DPI) return E_INVALIDARG;
  *x = *y = r->m.dpi;
  return S_OK;
}

UINT GetDpiForWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  HMONITOR h = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
  UINT x = USER_DEFAULT_SCREEN_DPI, y = USER_DEFAULT_SCREEN_DPI;
  GetDpiForMonitor(h, MDT_EFFECTIVE_DPI, &x, &y);
  return x;
}

UINT GetDpiForSystem() {
  std::lock_guard lock(mgr().mu);
  ensureMonitorsLocked();
  return mgr().monitors.front().m.dpi;
}

HRESULT SetProcessDpiAwareness(PROCESS_DPI_AWARENESS v) {
  std::lock_guard lock(mgr().mu);
  mgr().dpiAwareness = v;
  return S_OK;
}

HRESULT GetProcessDpiAwareness(HANDLE, PROCESS_DPI_AWARENESS* v) {
  if (v == nullptr) return E_INVALIDARG;
  std::lock_guard lock(mgr().mu);
  *v = mgr().dpiAwareness;
  return S_OK;
}

BOOL SetProcessDPIAware() {
  std::lock_guard lock(mgr().mu);
  if (mgr().dpiAwareness == PROCESS_DPI_UNAWARE) mgr().dpiAwareness = PROCESS_SYSTEM_DPI_AWARE;
  return TRUE;
}

int GetSystemMetrics(int index) {
  std::lock_guard lock(mgr().mu);
  return metricLocked(index, USER_DEFAULT_SCREEN_DPI);
}

int GetSystemMetricsForDpi(int index, UINT dpi) {
  std::lock_guard lock(mgr().mu);
  return metricLocked(index, dpi);
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pv, UINT /*fWinIni*/) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  ensureMonitorsLocked();
  switch (action) {
    case SPI_GETWORKAREA:
      if (pv == nullptr) break;
      *static_cast<RECT*>(pv) = m.monitors.front().m.rcWork;
      return TRUE;
    case SPI_GETSCREENSAVEACTIVE:
      if (pv == nullptr) break;
      *static_cast<BOOL*>(pv) = m.screenSaverActive;
      return TRUE;
    case SPI_SETSCREENSAVEACTIVE:
      m.screenSaverActive = uiParam != 0;
      return TRUE;
    case SPI_GETMOUSEHOVERTIME:
      if (pv == nullptr) break;
      *static_cast<UINT*>(pv) = 400;
      return TRUE;
    case SPI_GETANIMATION:
    case SPI_SETANIMATION:
      return qev::win32::gdi::detail::animationParameter(action, uiParam, pv);
    case SPI_GETWHEELSCROLLLINES:
      if (pv == nullptr) break;
      *static_cast<UINT*>(pv) = 3;
      return TRUE;
    default:
      break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
BOOL SystemParametersInfoA(UINT action, UINT uiParam, PVOID pv, UINT fWinIni) {
  return SystemParametersInfoW(action, uiParam, pv, fWinIni);
}

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE es) {
  std::lock_guard lock(mgr().mu);
  EXECUTION_STATE old = mgr().executionState;
  if (es & ES_CONTINUOUS) mgr().executionState = es;
  return old;
}
