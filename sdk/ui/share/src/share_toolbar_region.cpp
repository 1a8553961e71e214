// The sharer's toolbar: the highlight border follows the captured region (132141), and an empty
// region pauses the share until the source is back, or stops it when the source is gone.
//
// The toolbar's source handle is a monitor for a screen share, a process id for an application
// share and a window only for a window share; it is read as a window for a window share alone.
// While paused automatically, an application share resumes once its process shows a visible,
// non-minimised window again, and a screen share keeps waiting for the user.
#include <helpers/log.h>
#include <helpers/text.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/sys_info.h>

#include <algorithm>
#include <map>

#include "qevshare/share_highlight_border.h"
#include "qevshare/share_ui_toolbar.h"

namespace {

bool Empty(const RECT& r) { return r.left == r.right || r.top == r.bottom; }

// Asks this toolbar to stop the share because its source is gone (both stop flags set).
void PostSourceGone() { qevUIMsgCenter::GetInstance().SendMsg(132127, reinterpret_cast<void*>(1), 1, false, 10); }

// The process a window belongs to (the programs the desktop layer attributes included), 0 for no
// window.
bool WindowGone(HWND w) { return GetWindowProcessId(w) == 0; }

// The applications the meeting core can share still list `pid`.
bool ApplicationListed(intptr_t pid) {
  auto* meeting = OrvoMeetEngine::GetInstance()->GetMeeting();
  auto* sharing = meeting ? meeting->getSharing() : nullptr;
  auto* source = sharing ? sharing->getCaptureController() : nullptr;
  if (!source) return false;
  struct Ctx {
    intptr_t pid;
    bool found;
  } ctx{pid, false};
  source->enumApplications(
      [](void* c, intptr_t id, const char*) {
        auto* x = static_cast<Ctx*>(c);
        if (id == x->pid) x->found = true;
        return true;
      },
      &ctx);
  return ctx.found;
}

// A top-level window of process `pid` is visible, not minimised and not empty.
bool ProcessWindowShown(DWORD pid) {
  struct Ctx {
    DWORD pid;
    bool shown;
  } ctx{pid, false};
  ::EnumWindows(
      [](HWND w, LPARAM lp) -> BOOL {
        auto* x = reinterpret_cast<Ctx*>(lp);
        if (GetWindowProcessId(w) != x->pid || !::IsWindowVisible(w) || ::IsIconic(w)) return TRUE;
        RECT r{};
        if (::GetWindowRect(w, &r) && r.right > r.left && r.bottom > r.top) {
          x->shown = true;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&ctx));
  return ctx.shown;
}

}  // namespace

bool qevShareUIToolbar::IsPresentationWindowShared() {
  auto ci = CommonInfo::GetInstance();
  const intptr_t handle = ci->GetShareSourceHandle();
  if (handle == 0 || ci->GetShareSourceKind() != 2) return false;
  const DWORD pid = GetWindowProcessId(reinterpret_cast<HWND>(handle));
  if (pid == 0) return false;
  std::map<DWORD, std::string> names;
  EnumProcessNames(names);
  auto it = names.find(pid);
  if (it == names.end()) return false;
  std::string upper = it->second;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return EndsWith(upper, std::string("WPS.EXE")) || EndsWith(upper, std::string("WPP.EXE"));
}

void qevShareUIToolbar::OnShareRegion(const RECT* region) {
  if (!m_pHighlightBorder || !region) return;
  HWND border = m_pHighlightBorder->GetHWND();
  if (!border) return;
  const int t = m_pHighlightBorder->GetBorderWidth();
  auto ci = CommonInfo::GetInstance();

  if (Empty(*region)) {
    const intptr_t handle = ci->GetShareSourceHandle();
    const int kind = ci->GetShareSourceKind();
    if (handle && kind == 2 && WindowGone(reinterpret_cast<HWND>(handle))) {
      LOGI << "[qevShareUIToolbar::OnShareRegion] shared window gone, stop";
      PostSourceGone();
      return;
    }
    if (handle && kind == 1 && !ApplicationListed(handle)) {
      LOGI << "[qevShareUIToolbar::OnShareRegion] shared application gone, stop";
      PostSourceGone();
      return;
    }
    if (IsPresentationWindowShared()) {
      ::SetTimer(m_hWnd, kPresentationTimer, 300, nullptr);
      return;
    }
    ::ShowWindow(border, SW_HIDE);
    if (m_pBtnPauseShare) m_pBtnPauseShare->Selected(true, true);
    ::SetTimer(m_hWnd, kSourceBackTimer, 1000, nullptr);
    return;
  }

  ::KillTimer(m_hWnd, kPresentationTimer);
  const bool windowShare = m_shareSource.kind == 2;
  HWND source = reinterpret_cast<HWND>(m_shareSource.handle);
  RECT rc = *region;
  if (windowShare) {
    if (::IsZoomed(source)) {
      ::ShowWindow(border, SW_HIDE);
      return;
    }
    RECT w{};
    if (::GetWindowRect(source, &w) &&
        (w.right - w.left != rc.right - rc.left || w.bottom - w.top != rc.bottom - rc.top))
      rc = w;
  }
  rc.left -= t, rc.top -= t, rc.right += t, rc.bottom += t;
  ::MoveWindow(border, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
  if (!windowShare) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (::GetMonitorInfoW(::MonitorFromWindow(border, MONITOR_DEFAULTTONEAREST), &mi)) {
      const RECT& m = mi.rcMonitor;
      RECT clipped{std::max(rc.left, m.left), std::max(rc.top, m.top), std::min(rc.right, m.right),
                   std::min(rc.bottom, m.bottom)};
      if (clipped.right < clipped.left) clipped.right = clipped.left;
      if (clipped.bottom < clipped.top) clipped.bottom = clipped.top;
      ::MoveWindow(border, clipped.left, clipped.top, clipped.right - clipped.left, clipped.bottom - clipped.top, TRUE);
    }
  }
  if (!::IsWindowVisible(border)) m_pHighlightBorder->ShowWindow(true, true);
  // Just above the shared window for a window share; any other source keeps its topmost place.
  if (windowShare && ::IsWindowVisible(border))
    ::SetWindowPos(border, source, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

bool qevShareUIToolbar::OnRegionTimer(UINT_PTR id) {
  if (id == kPresentationTimer) {
    if (m_pHighlightBorder && m_pHighlightBorder->GetHWND()) ::ShowWindow(m_pHighlightBorder->GetHWND(), SW_HIDE);
    if (m_pBtnPauseShare) m_pBtnPauseShare->Selected(true, true);
    ::SetTimer(m_hWnd, kSourceBackTimer, 1000, nullptr);
    ::KillTimer(m_hWnd, kPresentationTimer);
    return true;
  }
  if (id != kSourceBackTimer) return false;
  auto resume = [this] {
    ::KillTimer(m_hWnd, kSourceBackTimer);
    if (m_pBtnPauseShare) m_pBtnPauseShare->Selected(false, true);
  };
  switch (m_shareSource.kind) {
    case 2: {
      HWND source = reinterpret_cast<HWND>(m_shareSource.handle);
      RECT r{};
      ::GetWindowRect(source, &r);
      if (::IsIconic(source)) return true;
      auto ci = CommonInfo::GetInstance();
      if (ci->GetShareSourceHandle() && ci->GetShareSourceKind() == 2 &&
          WindowGone(reinterpret_cast<HWND>(ci->GetShareSourceHandle()))) {
        LOGI << "[qevShareUIToolbar::OnRegionTimer] shared window gone, stop";
        PostSourceGone();
        ::KillTimer(m_hWnd, kSourceBackTimer);
        return true;
      }
      if (!::IsWindowVisible(source)) return true;
      if (r.right > r.left && r.bottom > r.top) resume();
      return true;
    }
    case 1:
      if (m_shareSource.handle > 0 && ProcessWindowShown(DWORD(m_shareSource.handle))) resume();
      return true;
    default:  // a screen: the user resumes
      return true;
  }
}
