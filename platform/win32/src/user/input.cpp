// Input state, focus, activation, capture, mouse tracking and the input-injection test API.
#include "state.h"
#include "../x11/x_windows.h"

#include <algorithm>

namespace qev::win32::user {

namespace {

bool isMouseMessage(UINT msg) { return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST; }

bool isButtonDown(UINT msg) {
  return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_LBUTTONDBLCLK ||
         msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
}

bool inWindowRect(const Window& w, POINT pt) {
  RECT r = windowRectOnScreen(w);
  return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}

// The window under a screen point (mu held): visible top-level windows in z-order, then their
// visible children; a disabled child hands the point to its parent.
HWND windowFromPointLocked(POINT pt) {
  Manager& m = mgr();
  Window* desk = find(m.desktop);
  for (HWND h : desk->children) {
    Window* w = find(h);
    if (w == nullptr || w->destroying || !(w->style & WS_VISIBLE) || (w->exStyle & WS_EX_TRANSPARENT)) continue;
    if (!inWindowRect(*w, pt)) continue;
    Window* cur = w;
    for (;;) {
      Window* next = nullptr;
      for (HWND c : cur->children) {
        Window* cw = find(c);
        if (cw == nullptr || cw->destroying || !(cw->style & WS_VISIBLE) || (cw->exStyle & WS_EX_TRANSPARENT)) continue;
        if (!inWindowRect(*cw, pt)) continue;
        if (!(cw->style & WS_DISABLED)) next = cw;
        break;
      }
      if (next == nullptr) return cur->hwnd;
      cur = next;
    }
  }
  return nullptr;
}

WPARAM mouseKeysLocked() {
  Manager& m = mgr();
  WPARAM k = 0;
  if (m.asyncKeys[VK_LBUTTON] & 0x80) k |= MK_LBUTTON;
  if (m.asyncKeys[VK_RBUTTON] & 0x80) k |= MK_RBUTTON;
  if (m.asyncKeys[VK_MBUTTON] & 0x80) k |= MK_MBUTTON;
  if (m.asyncKeys[VK_SHIFT] & 0x80) k |= MK_SHIFT;
  if (m.asyncKeys[VK_CONTROL] & 0x80) k |= MK_CONTROL;
  return k;
}

void setAsyncKey(BYTE vk, bool down) {
  BYTE& s = mgr().asyncKeys[vk];
  if (down) {
    if (!(s & 0x80)) s ^= 0x01;
    s |= 0x80;
  } else {
    s &= static_cast<BYTE>(~0x80);
  }
}

void queueInputLocked(const InputEvent& ev) {
  Window* w = find(ev.target);
  if (w == nullptr || w->thread == nullptr) return;
  w->thread->input.push_back(ev);
  wake(*w->thread);
}

// Posts WM_MOUSELEAVE to tracked windows the cursor is no longer over (mu held).
void updateLeaveLocked(HWND under) {
  Manager& m = mgr();
  for (auto it = m.tracking.begin(); it != m.tracking.end();) {
    HWND h = toHwnd(it->first);
    Window* w = find(h);
    bool inside = false;
    if (w != nullptr && under == h) {
      POINT o = clientOriginOnScreen(*w);
      RECT c{o.x, o.y, o.x + (w->rect.right - w->rect.left - w->insets.left - w->insets.right),
             o.y + (w->rect.bottom - w->rect.top - w->insets.top - w->insets.bottom)};
      inside = (it->second.flags & TME_NONCLIENT) ||
               (m.cursor.x >= c.left && m.cursor.x < c.right && m.cursor.y >= c.top && m.cursor.y < c.bottom);
    }
    if (w != nullptr && w->thread != nullptr && !inside && (it->second.flags & TME_LEAVE)) {
      UINT msg = (it->second.flags & TME_NONCLIENT) ? WM_NCMOUSELEAVE : WM_MOUSELEAVE;
      QueuedMsg q;
      q.msg = MSG{h, msg, 0, 0, static_cast<DWORD>(nowMs()), m.cursor};
      w->thread->posted.push_back(q);
      wake(*w->thread);
      if (w->thread->hoverWnd == h) {
        w->thread->hoverWnd = nullptr;
        w->thread->hoverDue = -1;
      }
      it = m.tracking.erase(it);
      continue;
    }
    if (w != nullptr && inside && (it->second.flags & TME_HOVER) && w->thread != nullptr) {
      // Moving restarts the hover time.
      w->thread->hoverWnd = h;
      w->thread->hoverDue = nowMs() + it->second.hoverTime;
      wake(*w->thread);
    }
    if (w == nullptr) {
      it = m.tracking.erase(it);
      continue;
    }
    ++it;
  }
}

void injectMouse(UINT msg, POINT pt, WPARAM extra, BYTE vk, bool down) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  ensureMonitorsLocked();
  setCursorLocked(pt);
  if (vk != 0) setAsyncKey(vk, down);
  HWND under = windowFromPointLocked(pt);
  updateLeaveLocked(under);
  HWND target = m.capture != nullptr ? m.capture : under;
  if (msg == WM_MOUSEWHEEL || msg == WM_MOUSEHWHEEL) target = under;
  if (target == nullptr) return;
  Window* tw = find(target);
  if (tw == nullptr) return;
  // Input to a disabled window (a modal dialog's owner) is dropped.
  if (m.capture == nullptr) {
    Window* root = find(rootOf(target));
    if (root != nullptr && (root->style & WS_DISABLED)) return;
  }
  InputEvent ev;
  ev.target = target;
  ev.pt = pt;
  ev.time = static_cast<DWORD>(nowMs());
  ev.vk = vk;
  ev.down = down;
  if (msg == WM_MOUSEWHEEL || msg == WM_MOUSEHWHEEL) {
    ev.message = msg;
    ev.wParam = MAKEWPARAM(mouseKeysLocked(), static_cast<WORD>(static_cast<short>(extra)));
    ev.lParam = MAKELPARAM(pt.x, pt.y);
    queueInputLocked(ev);
    return;
  }
  ev.message = msg;
  if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN) {
    std::int64_t now = nowMs();
    bool dbl = tw->cls && (tw->cls->style & CS_DBLCLKS) && m.lastDownWnd == target && m.lastDownMsg == msg &&
               now - m.lastDownTime <= static_cast<std::int64_t>(GetDoubleClickTime()) &&
               std::abs(pt.x - m.lastDownPt.x) <= 2 && std::abs(pt.y - m.lastDownPt.y) <= 2;
    if (dbl) {
      ev.message = msg + 2;  // WM_xBUTTONDBLCLK
      m.lastDownWnd = nullptr;
    } else {
      m.lastDownWnd = target;
      m.lastDownMsg = msg;
      m.lastDownTime = now;
      m.lastDownPt = pt;
    }
  }
  ev.wParam = mouseKeysLocked();
  ev.lParam = MAKELPARAM(pt.x, pt.y);  // screen; made client-relative when retrieved
  queueInputLocked(ev);
}

}  // namespace

bool translateInput(InputEvent ev, MSG* out) {
  Manager& m = mgr();
  if (!IsWindow(ev.target)) return false;
  *out = MSG{ev.target, ev.message, ev.wParam, ev.lParam, ev.time, ev.pt};
  if (!isMouseMessage(ev.message)) return true;
  if (ev.message == WM_MOUSEWHEEL || ev.message == WM_MOUSEHWHEEL) return true;
  HWND capture;
  {
    std::lock_guard lock(m.mu);
    capture = m.capture;
  }
  LRESULT ht = HTCLIENT;
  if (capture != ev.target) {
    ht = sendMessage(ev.target, WM_NCHITTEST, 0, MAKELPARAM(ev.pt.x, ev.pt.y));
    if (ht == HTTRANSPARENT || ht == HTNOWHERE) ht = HTCLIENT;
  }
  if (isButtonDown(ev.message)) {
    HWND top;
    bool needActivate;
    {
      std::lock_guard lock(m.mu);
      top = rootOf(ev.target);
      Window* tw = find(top);
      needActivate = tw != nullptr && top != m.active && !(tw->exStyle & WS_EX_NOACTIVATE) && !tw->messageOnly;
    }
    if (needActivate) {
      LRESULT r = sendMessage(ev.target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(ht, ev.message));
      if (r != MA_NOACTIVATE && r != MA_NOACTIVATEANDEAT) activateInternal(top, true, WA_CLICKACTIVE);
      if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return false;
    }
  }
  if (capture != ev.target)
    sendMessage(ev.target, WM_SETCURSOR, reinterpret_cast<WPARAM>(ev.target), MAKELPARAM(ht, ev.message));
  if (ht == HTCLIENT) {
    POINT p = ev.pt;
    ScreenToClient(ev.target, &p);
    out->lParam = MAKELPARAM(p.x, p.y);
  } else {
    out->message = ev.message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    out->wParam = static_cast<WPARAM>(ht);
  }
  {
    std::lock_guard lock(m.mu);
    m.lastMouseWnd = ev.target;
  }
  return IsWindow(ev.target) != FALSE;
}

void activateInternal(HWND h, bool foreground, WORD how) {
  Manager& m = mgr();
  HWND old;
  bool minimized = false;
  {
    std::lock_guard lock(m.mu);
    old = m.active;
    if (h != nullptr) {
      Window* w = find(h);
      if (w == nullptr || w->destroying) return;
      minimized = w->minimized;
    }
    if (old == h) {
      if (foreground) m.foreground = h;
      return;
    }
    m.active = h;
    if (foreground) m.foreground = h;
    if (find(old) == nullptr) old = nullptr;
  }
  if (old != nullptr) {
    sendMessage(old, WM_NCACTIVATE, FALSE, 0);
    sendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(h));
    HWND f = GetFocus();
    if (f != nullptr && (f == old || IsChild(old, f))) setFocusInternal(nullptr);
  }
  if (h != nullptr) {
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    sendMessage(h, WM_NCACTIVATE, TRUE, 0);
    sendMessage(h, WM_ACTIVATE, MAKEWPARAM(how, minimized ? 1 : 0), reinterpret_cast<LPARAM>(old));
    std::lock_guard lock(m.mu);
    raiseWinEventLocked(EVENT_SYSTEM_FOREGROUND, h);
  }
}

void setFocusInternal(HWND h) {
  Manager& m = mgr();
  if (h != nullptr) {
    HWND root;
    bool active;
    {
      std::lock_guard lock(m.mu);
      if (find(h) == nullptr) return;
      root = rootOf(h);
      active = m.active == root;
    }
    if (!active) activateInternal(root, true, WA_ACTIVE);
  }
  HWND old;
  {
    std::lock_guard lock(m.mu);
    old = m.focus;
    if (old == h) return;
    if (h != nullptr && find(h) == nullptr) return;
    m.focus = h;
    if (find(old) == nullptr) old = nullptr;
    if (h != nullptr) raiseWinEventLocked(EVENT_OBJECT_FOCUS, h);
  }
  if (old != nullptr) sendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
  if (h != nullptr && IsWindow(h)) sendMessage(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

void removeTrackingLocked(HWND hwnd) { mgr().tracking.erase(key(hwnd)); }

void forgetWindowInputLocked(HWND h) {
  Manager& m = mgr();
  if (m.capture == h) m.capture = nullptr;
  if (m.focus == h) m.focus = nullptr;
  if (m.active == h) m.active = nullptr;
  if (m.foreground == h) m.foreground = nullptr;
  if (m.lastMouseWnd == h) m.lastMouseWnd = nullptr;
  if (m.lastDownWnd == h) m.lastDownWnd = nullptr;
  if (m.clipboardOwner == h) m.clipboardOwner = nullptr;
  m.tracking.erase(key(h));
}

}  // namespace qev::win32::user

using namespace qev::win32::user;

HWND WindowFromPoint(POINT pt) {
  std::lock_guard lock(mgr().mu);
  return windowFromPointLocked(pt);
}

BOOL GetCursorPos(LPPOINT p) {
  if (p == nullptr) return FALSE;
  std::lock_guard lock(mgr().mu);
  *p = mgr().cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard lock(mgr().mu);
  setCursorLocked(POINT{x, y});
  return TRUE;
}

HCURSOR SetCursor(HCURSOR c) {
  std::lock_guard lock(mgr().mu);
  HCURSOR old = mgr().cursorShape;
  mgr().cursorShape = c;
  return old;
}

HCURSOR GetCursor() {
  std::lock_guard lock(mgr().mu);
  return mgr().cursorShape;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  return reinterpret_cast<HCURSOR>(0x50000 | (reinterpret_cast<ULONG_PTR>(name) & 0xFFFF));
}
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
  return reinterpret_cast<HCURSOR>(0x50000 | (reinterpret_cast<ULONG_PTR>(name) & 0xFFFF));
}
HICON LoadIconW(HINSTANCE, LPCWSTR name) {
  return reinterpret_cast<HICON>(0x60000 | (reinterpret_cast<ULONG_PTR>(name) & 0xFFFF));
}
HICON LoadIconA(HINSTANCE, LPCSTR name) {
  return reinterpret_cast<HICON>(0x60000 | (reinterpret_cast<ULONG_PTR>(name) & 0xFFFF));
}
BOOL DestroyIcon(HICON) { return TRUE; }

SHORT GetAsyncKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  std::lock_guard lock(mgr().mu);
  return (mgr().asyncKeys[vk] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  auto ts = currentThread();
  std::lock_guard lock(mgr().mu);
  BYTE s = ts->keyState[vk];
  // Generic modifier keys follow either side.
  return static_cast<SHORT>(((s & 0x80) ? 0x8000 : 0) | (s & 0x01));
}

BOOL GetKeyboardState(BYTE* out) {
  if (out == nullptr) return FALSE;
  auto ts = currentThread();
  std::lock_guard lock(mgr().mu);
  std::copy(std::begin(ts->keyState), std::end(ts->keyState), out);
  return TRUE;
}

HWND SetCapture(HWND h) {
  HWND old;
  {
    std::lock_guard lock(mgr().mu);
    if (find(h) == nullptr) return nullptr;
    old = mgr().capture;
    mgr().capture = h;
  }
  if (old != nullptr && old != h && IsWindow(old)) sendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(h));
  return old;
}

HWND GetCapture() {
  std::lock_guard lock(mgr().mu);
  return mgr().capture;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard lock(mgr().mu);
    old = mgr().capture;
    mgr().capture = nullptr;
  }
  if (old != nullptr && IsWindow(old)) sendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT t) {
  if (t == nullptr || t->cbSize < sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  if (t->dwFlags & TME_QUERY) {
    t->dwFlags = 0;
    t->hwndTrack = nullptr;
    for (auto& [k, tr] : m.tracking) {
      t->hwndTrack = toHwnd(k);
      t->dwFlags = tr.flags;
      t->dwHoverTime = tr.hoverTime;
      break;
    }
    return TRUE;
  }
  Window* w = find(t->hwndTrack);
  if (w == nullptr || w->thread == nullptr) {  // none, or another program's window: no queue here
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (t->dwFlags & TME_CANCEL) {
    auto it = m.tracking.find(key(t->hwndTrack));
    if (it != m.tracking.end()) {
      it->second.flags &= ~(t->dwFlags & (TME_HOVER | TME_LEAVE));
      if (!(it->second.flags & (TME_HOVER | TME_LEAVE))) m.tracking.erase(it);
    }
    if ((t->dwFlags & TME_HOVER) && w->thread && w->thread->hoverWnd == t->hwndTrack) {
      w->thread->hoverWnd = nullptr;
      w->thread->hoverDue = -1;
    }
    return TRUE;
  }
  // Windows tracks one window at a time.
  for (auto it = m.tracking.begin(); it != m.tracking.end();) {
    if (it->first != key(t->hwndTrack)) it = m.tracking.erase(it);
    else ++it;
  }
  HWND under = windowFromPointLocked(m.cursor);
  if ((t->dwFlags & TME_LEAVE) && under != t->hwndTrack) {
    // Already outside: the leave comes at once.
    QueuedMsg q;
    q.msg = MSG{t->hwndTrack, (t->dwFlags & TME_NONCLIENT) ? static_cast<UINT>(WM_NCMOUSELEAVE) : static_cast<UINT>(WM_MOUSELEAVE), 0, 0,
                static_cast<DWORD>(nowMs()), m.cursor};
    w->thread->posted.push_back(q);
    wake(*w->thread);
    return TRUE;
  }
  MouseTrack& tr = m.tracking[key(t->hwndTrack)];
  tr.flags |= t->dwFlags & (TME_HOVER | TME_LEAVE | TME_NONCLIENT);
  DWORD hover = t->dwHoverTime == HOVER_DEFAULT ? 400 : t->dwHoverTime;
  tr.hoverTime = hover;
  if ((t->dwFlags & TME_HOVER) && w->thread != nullptr) {
    w->thread->hoverWnd = t->hwndTrack;
    w->thread->hoverDue = nowMs() + hover;
    wake(*w->thread);
  }
  return TRUE;
}

UINT GetDoubleClickTime() { return 500; }

HWND SetFocus(HWND h) {
  HWND old = GetFocus();
  if (h != nullptr && !IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  setFocusInternal(h);
  return old;
}

HWND GetFocus() {
  std::lock_guard lock(mgr().mu);
  return mgr().focus;
}

HWND SetActiveWindow(HWND h) {
  HWND old = GetActiveWindow();
  if (h != nullptr && !IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND root;
  {
    std::lock_guard lock(mgr().mu);
    root = h != nullptr ? rootOf(h) : nullptr;
  }
  activateInternal(root, false, WA_ACTIVE);
  return old;
}

HWND GetActiveWindow() {
  std::lock_guard lock(mgr().mu);
  return mgr().active;
}

BOOL SetForegroundWindow(HWND h) {
  // Another program's X window gets the X input focus; the mirror then makes it the foreground.
  if (qev::win32::x11::detail::isForeign(h)) return qev::win32::x11::detail::focusForeign(h) ? TRUE : FALSE;
  HWND root;
  {
    std::lock_guard lock(mgr().mu);
    if (find(h) == nullptr) return FALSE;
    root = rootOf(h);
  }
  activateInternal(root, true, WA_ACTIVE);
  return TRUE;
}

HWND GetForegroundWindow() {
  std::lock_guard lock(mgr().mu);
  return mgr().foreground;
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }  // focus is process-wide here
BOOL LockSetForegroundWindow(UINT) { return TRUE; }
BOOL FlashWindow(HWND hWnd, BOOL) { return IsWindow(hWnd); }

// ---------------------------------------------------------------------------------------------
// Injection

namespace qev::win32::desktop {

namespace {

struct ButtonMsgs {
  UINT down, up;
  BYTE vk;
};
ButtonMsgs buttonOf(MouseButton b) {
  switch (b) {
    case MouseButton::Right: return {WM_RBUTTONDOWN, WM_RBUTTONUP, VK_RBUTTON};
    case MouseButton::Middle: return {WM_MBUTTONDOWN, WM_MBUTTONUP, VK_MBUTTON};
    default: return {WM_LBUTTONDOWN, WM_LBUTTONUP, VK_LBUTTON};
  }
}

}  // namespace

void injectMouseMove(POINT screen) { injectMouse(WM_MOUSEMOVE, screen, 0, 0, false); }

void injectMouseButton(MouseButton button, bool down, POINT screen) {
  ButtonMsgs b = buttonOf(button);
  injectMouse(down ? b.down : b.up, screen, 0, b.vk, down);
}

void injectClick(MouseButton button, POINT screen) {
  injectMouseMove(screen);
  injectMouseButton(button, true, screen);
  injectMouseButton(button, false, screen);
}

void injectMouseWheel(POINT screen, int delta, bool horizontal) {
  injectMouse(horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, screen, static_cast<WPARAM>(delta), 0, false);
}

void injectKey(UINT vk, bool down) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  vk &= 0xFF;
  bool wasDown = (m.asyncKeys[vk] & 0x80) != 0;
  setAsyncKey(static_cast<BYTE>(vk), down);
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) setAsyncKey(VK_SHIFT, down);
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) setAsyncKey(VK_CONTROL, down);
  if (vk == VK_LMENU || vk == VK_RMENU) setAsyncKey(VK_MENU, down);
  HWND target = m.focus != nullptr ? m.focus : m.active;
  if (target == nullptr || find(target) == nullptr) return;
  bool alt = (m.asyncKeys[VK_MENU] & 0x80) != 0;
  bool sys = (alt && !(m.asyncKeys[VK_CONTROL] & 0x80)) || vk == VK_F10 || (vk == VK_MENU);
  InputEvent ev;
  ev.target = target;
  ev.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  ev.wParam = vk;
  LPARAM lp = 1;
  if (alt) lp |= 1 << 29;
  if (down ? wasDown : true) lp |= 1 << 30;
  if (!down) lp |= static_cast<LPARAM>(1u << 31);
  ev.lParam = static_cast<LPARAM>(static_cast<DWORD>(lp));
  ev.pt = m.cursor;
  ev.time = static_cast<DWORD>(nowMs());
  ev.vk = static_cast<BYTE>(vk);
  ev.down = down;
  queueInputLocked(ev);
}

void injectKeyPress(UINT vk) {
  injectKey(vk, true);
  injectKey(vk, false);
}

void injectText(std::wstring_view text) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  HWND target = m.focus != nullptr ? m.focus : m.active;
  if (target == nullptr || find(target) == nullptr) return;
  for (wchar_t ch : text) {
    InputEvent ev;
    ev.target = target;
    ev.message = WM_CHAR;
    ev.wParam = static_cast<WPARAM>(ch);
    ev.lParam = 1;
    ev.pt = m.cursor;
    ev.time = static_cast<DWORD>(nowMs());
    queueInputLocked(ev);
  }
}

}  // namespace qev::win32::desktop
