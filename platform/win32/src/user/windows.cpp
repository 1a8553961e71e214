// Window classes, window records, their relations and geometry, show state, placement, painting
// records and DefWindowProc.
#include "state.h"
#include "crossproc.h"
#include "window_registry.h"
#include "../gdi/gdi_internal.h"
#include "../x11/x_windows.h"

#include "win32/text.h"
#include "win32/window_props.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace qev::win32::user {

// The "A" calls of this build take UTF-8, as every other area of the stand-in does.
std::wstring fromAnsi(const char* s) {
  if (s == nullptr) return {};
  return qev::text::toWide(s);
}

std::string toAnsi(const std::wstring& s) { return qev::text::toUtf8(s); }

std::size_t utf8Cut(const std::string& s, std::size_t max) {
  if (s.size() <= max) return s.size();
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;  // never split a character
  return n;
}

namespace {

// A handle unique among the user's processes: from a block of the per-user registry (a new one
// when the current block is used up); the process's own counter when no registry can be had.
std::uintptr_t newHandleLocked(Manager& m) {
  if (m.blockNext == m.blockEnd) {
    const std::uintptr_t first = qev::win32::crossproc::reserveBlock();
    if (first != 0) {
      m.blockNext = first;
      m.blockEnd = first + 0x10000;
    }
  }
  if (m.blockNext != m.blockEnd) {
    const std::uintptr_t h = m.blockNext;
    m.blockNext += 2;
    return h;
  }
  const std::uintptr_t h = m.nextHandle;
  m.nextHandle += 2;
  return h;
}

}  // namespace

namespace {

std::wstring lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

constexpr int kCaption = 23;
constexpr int kSizeFrame = 8;  // SM_CXSIZEFRAME + SM_CXPADDEDBORDER
constexpr int kDlgFrame = 3;
constexpr int kBorder = 1;

std::shared_ptr<WndClass> findClassLocked(const std::wstring& name) {
  auto& m = mgr();
  auto it = m.classes.find(lower(name));
  return it == m.classes.end() ? nullptr : it->second;
}

std::shared_ptr<WndClass> findClassByAtomLocked(ATOM atom) {
  for (auto& [k, c] : mgr().classes)
    if (c->atom == atom) return c;
  return nullptr;
}

template <typename Ch>
std::shared_ptr<WndClass> classOfNameLocked(const Ch* name) {
  if (name == nullptr) return nullptr;
  if (IS_INTRESOURCE(name)) return findClassByAtomLocked(static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name)));
  if constexpr (sizeof(Ch) == 1) return findClassLocked(fromAnsi(name));
  else return findClassLocked(std::wstring(name));
}

// Class atoms are those of the atom table, 0xC000-0xFFFF: an atom an unregistered class gave up
// is handed out again, so a process that registers and unregisters classes all day never runs
// out; with all 16384 taken, 0.
ATOM freeClassAtomLocked() {
  Manager& m = mgr();
  constexpr unsigned kFirst = 0xC000, kCount = 0x4000;
  std::vector<bool> used(kCount);
  for (const auto& [k, c] : m.classes)
    if (c->atom >= kFirst) used[c->atom - kFirst] = true;
  for (unsigned i = 0; i < kCount; ++i) {
    const ATOM a = m.nextAtom;
    m.nextAtom = a == 0xFFFF ? static_cast<ATOM>(kFirst) : static_cast<ATOM>(a + 1);
    if (!used[a - kFirst]) return a;
  }
  return 0;
}

ATOM registerClass(WndClass c) {
  if (c.name.empty() || c.proc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& m = mgr();
  std::lock_guard lock(m.mu);
  std::wstring k = lower(c.name);
  if (m.classes.count(k) != 0) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  const ATOM atom = freeClassAtomLocked();
  if (atom == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto cls = std::make_shared<WndClass>(std::move(c));
  cls->atom = atom;
  cls->extra.assign(static_cast<std::size_t>(std::max(0, cls->clsExtra)), 0);
  m.classes[k] = cls;
  return cls->atom;
}

template <typename WC>
WndClass classFrom(const WC& wc, bool unicode) {
  WndClass c;
  if (wc.lpszClassName != nullptr) {
    if (IS_INTRESOURCE(wc.lpszClassName)) c.name = L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(wc.lpszClassName));
    else if constexpr (std::is_same_v<decltype(wc.lpszClassName), LPCSTR>) c.name = fromAnsi(wc.lpszClassName);
    else c.name = wc.lpszClassName;
  }
  c.style = wc.style;
  c.proc = wc.lpfnWndProc;
  c.clsExtra = wc.cbClsExtra;
  c.wndExtra = wc.cbWndExtra;
  c.instance = wc.hInstance;
  c.icon = wc.hIcon;
  c.cursor = wc.hCursor;
  c.background = wc.hbrBackground;
  c.unicode = unicode;
  return c;
}

void removeFromParentLocked(Window& w) {
  Window* p = find(w.parent);
  if (p == nullptr) return;
  std::erase(p->children, w.hwnd);
}

// Index of the first non-topmost window among the desktop's children.
std::size_t topmostBandEnd(const Window& desk) {
  std::size_t i = 0;
  for (; i < desk.children.size(); ++i) {
    Window* c = find(desk.children[i]);
    if (c == nullptr || !(c->exStyle & WS_EX_TOPMOST)) break;
  }
  return i;
}

// Places w among its siblings per a SetWindowPos insert-after value (the owner rule aside).
void placeLocked(Window& w, HWND after) {
  Window* p = find(w.parent);
  if (p == nullptr) return;
  auto& v = p->children;
  std::erase(v, w.hwnd);
  bool topLevel = w.parent == mgr().desktop;
  if (after == HWND_TOPMOST) {
    if (topLevel) w.exStyle |= WS_EX_TOPMOST;
    v.insert(v.begin(), w.hwnd);
    return;
  }
  if (after == HWND_NOTOPMOST) {
    if (topLevel) {
      w.exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
      v.insert(v.begin() + static_cast<long>(topmostBandEnd(*p)), w.hwnd);
    } else {
      v.insert(v.begin(), w.hwnd);
    }
    return;
  }
  if (after == HWND_BOTTOM) {
    if (topLevel) w.exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    v.push_back(w.hwnd);
    return;
  }
  if (after == HWND_TOP) {
    std::size_t at = (topLevel && !(w.exStyle & WS_EX_TOPMOST)) ? topmostBandEnd(*p) : 0;
    v.insert(v.begin() + static_cast<long>(at), w.hwnd);
    return;
  }
  auto it = std::find(v.begin(), v.end(), after);
  if (it == v.end()) {
    v.insert(v.begin(), w.hwnd);
    return;
  }
  Window* a = find(after);
  if (topLevel && a != nullptr) {
    // Behind a topmost window a normal window stays below the topmost band.
    if ((a->exStyle & WS_EX_TOPMOST) && !(w.exStyle & WS_EX_TOPMOST)) {
      v.insert(v.begin() + static_cast<long>(topmostBandEnd(*p)), w.hwnd);
      return;
    }
    if (!(a->exStyle & WS_EX_TOPMOST)) w.exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
  }
  v.insert(it + 1, w.hwnd);
}

// Whether x is owned by root, directly or through its owner's owners.
bool ownedByLocked(const Window& x, HWND root) {
  int hops = 0;
  for (HWND o = x.owner; o != nullptr && hops < 64; ++hops) {
    if (o == root) return true;
    Window* ow = find(o);
    if (ow == nullptr) return false;
    o = ow->owner;
  }
  return false;
}

// Windows' owner rule among the top-level windows: an owned window is always above its owner
// (the owned windows of a topmost owner are topmost too). After `moved` was placed: placed below
// its owner, it lands just above it; its owned windows go with it, just above it, in their order
// (those of the topmost band stay there when it is not topmost); then any window still below its
// owner (an owner changed, a window made) is lifted just above it.
void keepOwnedAboveLocked(Window& desk, HWND moved) {
  auto& v = desk.children;
  auto pos = [&](HWND h) { return static_cast<std::size_t>(std::find(v.begin(), v.end(), h) - v.begin()); };
  auto putAbove = [&](HWND h, HWND under) {
    std::erase(v, h);
    v.insert(v.begin() + static_cast<long>(pos(under)), h);
    Window* hw = find(h);
    Window* uw = find(under);
    if (hw != nullptr && uw != nullptr && (uw->exStyle & WS_EX_TOPMOST)) hw->exStyle |= WS_EX_TOPMOST;
  };
  Window* w = find(moved);
  if (w == nullptr || pos(moved) == v.size()) return;
  if (w->owner != nullptr && pos(w->owner) < v.size() && pos(moved) > pos(w->owner)) putAbove(moved, w->owner);
  std::vector<HWND> group;
  for (HWND h : v) {
    Window* x = find(h);
    if (x == nullptr || h == moved || !ownedByLocked(*x, moved)) continue;
    if ((x->exStyle & WS_EX_TOPMOST) && !(w->exStyle & WS_EX_TOPMOST)) continue;
    group.push_back(h);
  }
  for (HWND h : group) putAbove(h, moved);  // each lands between the ones before it and `moved`
  for (std::size_t guard = 0; guard < v.size() * v.size() + 1; ++guard) {
    bool lifted = false;
    for (std::size_t i = 0; i < v.size() && !lifted; ++i) {
      Window* x = find(v[i]);
      if (x == nullptr || x->owner == nullptr) continue;
      const std::size_t o = pos(x->owner);
      if (o < v.size() && i > o) {
        putAbove(v[i], x->owner);
        lifted = true;
      }
    }
    if (!lifted) break;
  }
}

// Places w among its siblings per a SetWindowPos insert-after value, then keeps the owner rule.
void reorderLocked(Window& w, HWND after) {
  placeLocked(w, after);
  Window* desk = find(mgr().desktop);
  if (desk != nullptr && w.parent == desk->hwnd) keepOwnedAboveLocked(*desk, w.hwnd);
}

RECT clientInParent(const Window& w) {
  return RECT{w.rect.left + w.insets.left, w.rect.top + w.insets.top, w.rect.right - w.insets.right,
              w.rect.bottom - w.insets.bottom};
}

void subtree(HWND h, std::vector<HWND>& out) {
  Window* w = find(h);
  if (w == nullptr) return;
  out.push_back(h);
  for (HWND c : w->children) subtree(c, out);
}

void sendDestroy(HWND h) {
  sendMessage(h, WM_DESTROY, 0, 0);
  std::vector<HWND> kids;
  {
    std::lock_guard lock(mgr().mu);
    Window* w = find(h);
    if (w != nullptr) kids = w->children;
  }
  for (HWND c : kids) sendDestroy(c);
}

void sendNcDestroy(HWND h) {
  std::vector<HWND> kids;
  {
    std::lock_guard lock(mgr().mu);
    Window* w = find(h);
    if (w == nullptr) return;
    kids = w->children;
  }
  for (HWND c : kids) sendNcDestroy(c);
  sendMessage(h, WM_NCDESTROY, 0, 0);
  {
    std::lock_guard lock(mgr().mu);
    eraseWindowLocked(h);
  }
  qev::win32::registry::withdraw(h);
}

void defaultMinMax(const Window& w, MINMAXINFO& mmi) {
  ensureMonitorsLocked();
  RECT wr = windowRectOnScreen(w);
  const MonitorRec* mon = monitorFromRectLocked(wr, MONITOR_DEFAULTTONEAREST);
  RECT work = mon->m.rcWork;
  RECT mr = mon->m.rcMonitor;
  RECT in = ncInsetsForStyle(w.style, w.exStyle);
  mmi.ptMaxSize = POINT{work.right - work.left + in.left + in.right, work.bottom - work.top + in.top + in.bottom};
  mmi.ptMaxPosition = POINT{work.left - mr.left - in.left, work.top - mr.top - in.top};
  bool framed = (w.style & (WS_THICKFRAME | WS_CAPTION)) != 0;
  mmi.ptMinTrackSize = framed ? POINT{136, 39} : POINT{0, 0};
  LONG vx = 0, vy = 0;
  for (auto& m : mgr().monitors) {
    vx = std::max<LONG>(vx, m.m.rcMonitor.right);
    vy = std::max<LONG>(vy, m.m.rcMonitor.bottom);
  }
  mmi.ptMaxTrackSize = POINT{vx + 2 * kSizeFrame + 12, vy + 2 * kSizeFrame + 12};
}

// Sends WM_GETMINMAXINFO with this model's defaults; the answer as the window gave it.
MINMAXINFO queryMinMax(HWND h) {
  MINMAXINFO mmi{};
  {
    std::lock_guard lock(mgr().mu);
    Window* w = find(h);
    if (w == nullptr) return mmi;
    defaultMinMax(*w, mmi);
  }
  sendMessage(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  return mmi;
}

void invalidateLocked(Window& w, const RECT* r, bool erase) {
  RECT c{0, 0, (w.rect.right - w.rect.left) - w.insets.left - w.insets.right,
         (w.rect.bottom - w.rect.top) - w.insets.top - w.insets.bottom};
  RECT add = r != nullptr ? *r : c;
  add.left = std::max(add.left, c.left);
  add.top = std::max(add.top, c.top);
  add.right = std::min(add.right, c.right);
  add.bottom = std::min(add.bottom, c.bottom);
  if (add.right <= add.left || add.bottom <= add.top) {
    if (r != nullptr) return;
    add = RECT{0, 0, 0, 0};
  }
  if (w.needPaint && !(w.update.right <= w.update.left)) {
    w.update.left = std::min(w.update.left, add.left);
    w.update.top = std::min(w.update.top, add.top);
    w.update.right = std::max(w.update.right, add.right);
    w.update.bottom = std::max(w.update.bottom, add.bottom);
  } else {
    w.update = add;
  }
  w.needPaint = true;
  w.needErase = w.needErase || erase;
  if (w.thread != nullptr) {
    w.thread->needPaint.insert(key(w.hwnd));
    wake(*w.thread);
  }
}

void validateLocked(Window& w) {
  w.needPaint = false;
  w.needErase = false;
  w.update = RECT{};
  if (w.thread != nullptr) w.thread->needPaint.erase(key(w.hwnd));
}

BOOL setWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  if (qev::win32::x11::detail::isForeign(h))  // another program's X window: the server moves it
    return qev::win32::x11::detail::setForeignPos(h, after, x, y, cx, cy, flags) ? TRUE : FALSE;
  Manager& m = mgr();
  WINDOWPOS wp{h, after, x, y, cx, cy, flags};
  bool child = false;
  {
    std::lock_guard lock(m.mu);
    Window* w = find(h);
    if (w == nullptr || h == m.desktop || h == m.messageRoot) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (flags & SWP_NOMOVE) {
      wp.x = w->rect.left;
      wp.y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
      wp.cx = w->rect.right - w->rect.left;
      wp.cy = w->rect.bottom - w->rect.top;
    }
    child = (w->style & WS_CHILD) != 0;
  }
  if (!(flags & SWP_NOSENDCHANGING)) sendMessage(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  flags = wp.flags;
  RECT oldClient{}, newRect{};
  bool sized = false, moved = false, shown = false, hidden = false;
  {
    std::lock_guard lock(m.mu);
    Window* w = find(h);
    if (w == nullptr) return FALSE;
    oldClient = clientInParent(*w);
    newRect = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      newRect = RECT{wp.x, wp.y, wp.x + (newRect.right - newRect.left), wp.y + (newRect.bottom - newRect.top)};
    }
    if (!(flags & SWP_NOSIZE)) {
      newRect.right = newRect.left + std::max(0, wp.cx);
      newRect.bottom = newRect.top + std::max(0, wp.cy);
    }
    sized = (newRect.right - newRect.left) != (w->rect.right - w->rect.left) ||
            (newRect.bottom - newRect.top) != (w->rect.bottom - w->rect.top);
    moved = newRect.left != w->rect.left || newRect.top != w->rect.top;
    w->rect = newRect;
    if (!(flags & SWP_NOZORDER)) reorderLocked(*w, wp.hwndInsertAfter);
    if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
      w->style |= WS_VISIBLE;
      shown = true;
    }
    if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
      w->style &= ~static_cast<DWORD>(WS_VISIBLE);
      hidden = true;
    }
  }
  if (sized || (flags & SWP_FRAMECHANGED)) {
    NCCALCSIZE_PARAMS p{};
    WINDOWPOS copy = wp;
    p.rgrc[0] = newRect;
    p.rgrc[1] = newRect;
    p.rgrc[2] = oldClient;
    p.lppos = &copy;
    sendMessage(h, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
    std::lock_guard lock(m.mu);
    Window* w = find(h);
    if (w == nullptr) return FALSE;
    w->insets = RECT{p.rgrc[0].left - newRect.left, p.rgrc[0].top - newRect.top, newRect.right - p.rgrc[0].right,
                     newRect.bottom - p.rgrc[0].bottom};
  }
  {
    std::lock_guard lock(m.mu);
    Window* w = find(h);
    if (w == nullptr) return FALSE;
    RECT nc = clientInParent(*w);
    bool stateChanged = w->stateChanged;
    w->stateChanged = false;
    if (!stateChanged && nc.right - nc.left == oldClient.right - oldClient.left &&
        nc.bottom - nc.top == oldClient.bottom - oldClient.top)
      wp.flags |= SWP_NOCLIENTSIZE;
    else
      wp.flags &= ~static_cast<UINT>(SWP_NOCLIENTSIZE);
    if (nc.left == oldClient.left && nc.top == oldClient.top) wp.flags |= SWP_NOCLIENTMOVE;
    else wp.flags &= ~static_cast<UINT>(SWP_NOCLIENTMOVE);
    wp.x = w->rect.left;
    wp.y = w->rect.top;
    wp.cx = w->rect.right - w->rect.left;
    wp.cy = w->rect.bottom - w->rect.top;
    if ((shown || sized) && isVisibleLocked(*w) && !(flags & SWP_NOREDRAW)) invalidateLocked(*w, nullptr, true);
    if (shown) raiseWinEventLocked(EVENT_OBJECT_SHOW, h);
    if (hidden) {
      raiseWinEventLocked(EVENT_OBJECT_HIDE, h);
      validateLocked(*w);
    }
    if (sized || moved) raiseWinEventLocked(EVENT_OBJECT_LOCATIONCHANGE, h);
  }
  sendMessage(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  if (!child && !(flags & SWP_NOACTIVATE) && !hidden) {
    bool activate = false;
    {
      std::lock_guard lock(m.mu);
      Window* w = find(h);
      activate = w != nullptr && (w->style & WS_VISIBLE) && !(w->exStyle & WS_EX_NOACTIVATE) &&
                 !(w->style & WS_DISABLED) && !w->messageOnly;
    }
    if (activate) activateInternal(h, true, WA_ACTIVE);
  }
  if (hidden) {
    HWND newActive = nullptr;
    bool wasActive = false;
    {
      std::lock_guard lock(m.mu);
      wasActive = m.active == h;
      Window* w = find(h);
      if (wasActive && w != nullptr) {
        Window* o = find(w->owner);
        if (o != nullptr && isVisibleLocked(*o)) newActive = o->hwnd;
      }
    }
    if (wasActive) activateInternal(newActive, true, WA_ACTIVE);
    HWND f = GetFocus();
    if (f != nullptr && (f == h || IsChild(h, f))) setFocusInternal(nullptr);
  }
  return TRUE;
}

}  // namespace

void eraseWindowLocked(HWND h) {
  Manager& m = mgr();
  auto w = findShared(h);
  if (w == nullptr) return;
  removeFromParentLocked(*w);
  for (HWND c : w->children) {
    Window* cw = find(c);
    if (cw != nullptr) cw->parent = nullptr;
  }
  m.windows.erase(key(h));
  if (w->region != nullptr && isWindowRegion(w->region)) {  // X windows' regions are the mirror's
    releaseWindowRegion(w->region);
    w->region = nullptr;
  }
  m.procEpoch.fetch_add(1, std::memory_order_release);
  if (w->cls) --w->cls->windowCount;
  purgeWindowLocked(*w);
  forgetWindowInputLocked(h);
  forgetLayeredSurfaceLocked(h);
  for (auto it = m.dcs.begin(); it != m.dcs.end();) {
    if (it->second.hwnd == h) it = m.dcs.erase(it);
    else ++it;
  }
  for (auto& [k, other] : m.windows)
    if (other->owner == h) other->owner = nullptr;
}

POINT clientOriginOnScreen(const Window& w) {
  POINT p{w.rect.left + w.insets.left, w.rect.top + w.insets.top};
  Window* par = find(w.parent);
  if (par != nullptr && par->hwnd != mgr().desktop && par->hwnd != mgr().messageRoot) {
    POINT o = clientOriginOnScreen(*par);
    p.x += o.x;
    p.y += o.y;
  }
  return p;
}

RECT windowRectOnScreen(const Window& w) {
  if (w.hwnd == mgr().desktop) {
    ensureMonitorsLocked();
    RECT r{0, 0, 0, 0};
    for (auto& m : mgr().monitors) {
      r.left = std::min(r.left, m.m.rcMonitor.left);
      r.top = std::min(r.top, m.m.rcMonitor.top);
      r.right = std::max(r.right, m.m.rcMonitor.right);
      r.bottom = std::max(r.bottom, m.m.rcMonitor.bottom);
    }
    return r;
  }
  RECT r = w.rect;
  Window* par = find(w.parent);
  if (par != nullptr && par->hwnd != mgr().desktop && par->hwnd != mgr().messageRoot) {
    POINT o = clientOriginOnScreen(*par);
    r.left += o.x;
    r.right += o.x;
    r.top += o.y;
    r.bottom += o.y;
  }
  return r;
}

RECT ncInsetsForStyle(DWORD style, DWORD exStyle) {
  LONG b = 0;
  if (style & WS_THICKFRAME) b = kSizeFrame;
  else if (style & WS_DLGFRAME) b = kDlgFrame;
  else if (style & WS_BORDER) b = kBorder;
  RECT r{b, b, b, b};
  if ((style & WS_CAPTION) == WS_CAPTION) r.top += kCaption;
  if (exStyle & WS_EX_CLIENTEDGE) {
    r.left += 2;
    r.top += 2;
    r.right += 2;
    r.bottom += 2;
  }
  return r;
}

bool isVisibleLocked(const Window& w) {
  const Window* cur = &w;
  while (cur != nullptr) {
    if (cur->hwnd == mgr().desktop) return true;
    if (!(cur->style & WS_VISIBLE)) return false;
    if (cur->hwnd == mgr().messageRoot) return false;
    cur = find(cur->parent);
  }
  return true;
}

HWND rootOf(HWND h) {
  Window* w = find(h);
  while (w != nullptr && (w->style & WS_CHILD)) {
    Window* p = find(w->parent);
    if (p == nullptr || p->hwnd == mgr().desktop || p->hwnd == mgr().messageRoot) break;
    w = p;
  }
  return w != nullptr ? w->hwnd : nullptr;
}

LRESULT defWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool unicode) {
  Manager& m = mgr();
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      if (cs != nullptr && cs->lpszName != nullptr) {
        std::wstring t = unicode ? std::wstring(cs->lpszName)
                                 : fromAnsi(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpszName);
        std::lock_guard lock(m.mu);
        if (Window* w = find(hwnd)) w->text = t;
      }
      return TRUE;
    }
    case WM_SETICON: {
      if (wParam != ICON_SMALL && wParam != ICON_BIG) return 0;
      std::lock_guard lock(m.mu);
      Window* w = find(hwnd);
      if (w == nullptr) return 0;
      HICON& slot = wParam == ICON_SMALL ? w->iconSmall : w->iconBig;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
      std::lock_guard lock(m.mu);
      Window* w = find(hwnd);
      if (w == nullptr) return 0;
      switch (wParam) {
        case ICON_SMALL: return reinterpret_cast<LRESULT>(w->iconSmall);
        case ICON_BIG: return reinterpret_cast<LRESULT>(w->iconBig);
        // The small icon, else the one the system would make from the big icon (here: the big one).
        case ICON_SMALL2: return reinterpret_cast<LRESULT>(w->iconSmall ? w->iconSmall : w->iconBig);
        default: return 0;
      }
    }
    case WM_NCCALCSIZE: {
      std::lock_guard lock(m.mu);
      Window* w = find(hwnd);
      if (w == nullptr || lParam == 0) return 0;
      RECT in = ncInsetsForStyle(w->style, w->exStyle);
      if (w->minimized) in = RECT{0, 0, 0, 0};
      RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
      r->left += in.left;
      r->top += in.top;
      r->right = std::max(r->left, r->right - in.right);
      r->bottom = std::max(r->top, r->bottom - in.bottom);
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      bool topLevel = false, minimized = false, sizable = false;
      {
        std::lock_guard lock(m.mu);
        Window* w = find(hwnd);
        if (w == nullptr) return 0;
        topLevel = !(w->style & WS_CHILD) && !w->messageOnly;
        minimized = w->minimized;
        // The tracking sizes bound a window with a sizing border or an overlapped window; a popup
        // without a sizing border takes the size it is given.
        sizable = (w->style & WS_THICKFRAME) || !(w->style & WS_POPUP);
      }
      if (wp != nullptr && topLevel && sizable && !minimized && !(wp->flags & SWP_NOSIZE)) {
        MINMAXINFO mmi = queryMinMax(hwnd);
        wp->cx = std::clamp<int>(wp->cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
        wp->cy = std::clamp<int>(wp->cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (wp == nullptr) return 0;
      POINT origin{};
      SIZE client{};
      WPARAM type = SIZE_RESTORED;
      {
        std::lock_guard lock(m.mu);
        Window* w = find(hwnd);
        if (w == nullptr) return 0;
        RECT c = clientInParent(*w);
        origin = POINT{c.left, c.top};
        client = SIZE{c.right - c.left, c.bottom - c.top};
        type = w->minimized ? SIZE_MINIMIZED : w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
      }
      if (!(wp->flags & SWP_NOCLIENTMOVE)) sendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
      if (!(wp->flags & SWP_NOCLIENTSIZE))
        sendMessage(hwnd, WM_SIZE, type, type == SIZE_MINIMIZED ? 0 : MAKELPARAM(client.cx, client.cy));
      return 0;
    }
    case WM_SETTEXT: {
      std::wstring t = lParam == 0 ? std::wstring()
                       : unicode   ? std::wstring(reinterpret_cast<LPCWSTR>(lParam))
                                   : fromAnsi(reinterpret_cast<LPCSTR>(lParam));
      std::lock_guard lock(m.mu);
      Window* w = find(hwnd);
      if (w == nullptr) return FALSE;
      w->text = t;
      raiseWinEventLocked(EVENT_OBJECT_NAMECHANGE, hwnd);
      return TRUE;
    }
    case WM_GETTEXT: {
      std::wstring t;
      {
        std::lock_guard lock(m.mu);
        Window* w = find(hwnd);
        if (w == nullptr) return 0;
        t = w->text;
      }
      if (wParam == 0 || lParam == 0) return 0;
      if (unicode) {
        auto* out = reinterpret_cast<LPWSTR>(lParam);
        std::size_t n = std::min<std::size_t>(t.size(), wParam - 1);
        std::wmemcpy(out, t.data(), n);
        out[n] = 0;
        return static_cast<LRESULT>(n);
      }
      std::string a = toAnsi(t);
      auto* out = reinterpret_cast<LPSTR>(lParam);
      std::size_t n = utf8Cut(a, wParam - 1);
      std::memcpy(out, a.data(), n);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(m.mu);
      Window* w = find(hwnd);
      if (w == nullptr) return 0;
      return static_cast<LRESULT>(unicode ? w->text.size() : toAnsi(w->text).size());
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_NCACTIVATE:
    case WM_QUERYOPEN:
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) setFocusInternal(hwnd);
      return 0;
    case WM_MOUSEACTIVATE: {
      HWND parent = nullptr;
      {
        std::lock_guard lock(m.mu);
        Window* w = find(hwnd);
        if (w != nullptr && (w->style & WS_CHILD)) parent = w->parent;
      }
      if (parent != nullptr) {
        LRESULT r = sendMessage(parent, WM_MOUSEACTIVATE, wParam, lParam);
        if (r != 0) return r;
      }
      return MA_ACTIVATE;
    }
    case WM_SETCURSOR: {
      HWND parent = nullptr;
      {
        std::lock_guard lock(m.mu);
        Window* w = find(hwnd);
        if (w != nullptr && (w->style & WS_CHILD)) parent = w->parent;
      }
      if (parent != nullptr && sendMessage(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      return FALSE;
    }
    case WM_NCHITTEST: {
      std::lock_guard lock(m.mu);
      Window* w = find(hwnd);
      if (w == nullptr) return HTNOWHERE;
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT wr = windowRectOnScreen(*w);
      if (pt.x < wr.left || pt.x >= wr.right || pt.y < wr.top || pt.y >= wr.bottom) return HTNOWHERE;
      POINT co = clientOriginOnScreen(*w);
      RECT cr = clientInParent(*w);
      LONG cw = cr.right - cr.left, ch = cr.bottom - cr.top;
      if (pt.x >= co.x && pt.x < co.x + cw && pt.y >= co.y && pt.y < co.y + ch) return HTCLIENT;
      if (w->style & WS_THICKFRAME) {
        bool l = pt.x < wr.left + kSizeFrame, r = pt.x >= wr.right - kSizeFrame;
        bool t = pt.y < wr.top + kSizeFrame, b = pt.y >= wr.bottom - kSizeFrame;
        if (t && l) return HTTOPLEFT;
        if (t && r) return HTTOPRIGHT;
        if (b && l) return HTBOTTOMLEFT;
        if (b && r) return HTBOTTOMRIGHT;
        if (l) return HTLEFT;
        if (r) return HTRIGHT;
        if (t) return HTTOP;
        if (b) return HTBOTTOM;
      }
      if ((w->style & WS_CAPTION) == WS_CAPTION && pt.y < co.y) return HTCAPTION;
      return HTBORDER;
    }
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: sendMessage(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        default: return 0;
      }
    case WM_NCLBUTTONDBLCLK:
      if (wParam == HTCAPTION) {
        DWORD style = 0;
        bool zoomed = false;
        {
          std::lock_guard lock(m.mu);
          Window* w = find(hwnd);
          if (w == nullptr) return 0;
          style = w->style;
          zoomed = w->maximized;
        }
        if (style & WS_MAXIMIZEBOX) sendMessage(hwnd, WM_SYSCOMMAND, zoomed ? SC_RESTORE : SC_MAXIMIZE, lParam);
      }
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (lParam & (1 << 29))) sendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_GETDPISCALEDSIZE:
      return FALSE;
    default:
      return 0;
  }
}

}  // namespace qev::win32::user

using namespace qev::win32::user;

// ---------------------------------------------------------------------------------------------
// Classes

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (wc == nullptr) return 0;
  return registerClass(classFrom(*wc, false));
}
ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (wc == nullptr) return 0;
  return registerClass(classFrom(*wc, true));
}
ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (wc == nullptr) return 0;
  WndClass c = classFrom(*wc, false);
  c.iconSmall = wc->hIconSm;
  return registerClass(std::move(c));
}
ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  if (wc == nullptr) return 0;
  WndClass c = classFrom(*wc, true);
  c.iconSmall = wc->hIconSm;
  return registerClass(std::move(c));
}

namespace {
template <typename Ch>
BOOL unregisterClass(const Ch* name) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  auto c = classOfNameLocked(name);
  if (c == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (c->windowCount > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  m.classes.erase(lower(c->name));
  return TRUE;
}

template <typename Ch, typename WC>
BOOL getClassInfo(const Ch* name, WC* out) {
  std::lock_guard lock(mgr().mu);
  auto c = classOfNameLocked(name);
  if (c == nullptr || out == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  out->style = c->style;
  out->lpfnWndProc = c->proc;
  out->cbClsExtra = c->clsExtra;
  out->cbWndExtra = c->wndExtra;
  out->hInstance = c->instance;
  out->hIcon = c->icon;
  out->hCursor = c->cursor;
  out->hbrBackground = c->background;
  out->lpszMenuName = nullptr;
  out->lpszClassName = name;
  out->hIconSm = c->iconSmall;
  return c->atom;
}
}  // namespace

BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE) { return unregisterClass(lpClassName); }
BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) { return unregisterClass(lpClassName); }
BOOL GetClassInfoExA(HINSTANCE, LPCSTR lpszClass, LPWNDCLASSEXA lpwcx) { return getClassInfo(lpszClass, lpwcx); }
BOOL GetClassInfoExW(HINSTANCE, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx) { return getClassInfo(lpszClass, lpwcx); }

int GetClassNameW(HWND hWnd, LPWSTR out, int n) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr || !w->cls || out == nullptr || n <= 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::size_t k = std::min<std::size_t>(w->cls->name.size(), static_cast<std::size_t>(n - 1));
  std::wmemcpy(out, w->cls->name.data(), k);
  out[k] = 0;
  return static_cast<int>(k);
}
int GetClassNameA(HWND hWnd, LPSTR out, int n) {
  std::wstring name;
  {
    std::lock_guard lock(mgr().mu);
    Window* w = find(hWnd);
    if (w == nullptr || !w->cls || out == nullptr || n <= 0) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    name = w->cls->name;
  }
  std::string a = toAnsi(name);
  std::size_t k = utf8Cut(a, static_cast<std::size_t>(n - 1));
  std::memcpy(out, a.data(), k);
  out[k] = 0;
  return static_cast<int>(k);
}

ULONG_PTR GetClassLongPtrW(HWND hWnd, int nIndex) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr || !w->cls) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto& c = *w->cls;
  switch (nIndex) {
    case GCL_STYLE: return c.style;
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCW_ATOM: return c.atom;
    default:
      if (nIndex >= 0 && static_cast<std::size_t>(nIndex) + sizeof(ULONG_PTR) <= c.extra.size()) {
        ULONG_PTR v;
        std::memcpy(&v, c.extra.data() + nIndex, sizeof v);
        return v;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}
ULONG_PTR GetClassLongPtrA(HWND hWnd, int nIndex) { return GetClassLongPtrW(hWnd, nIndex); }

ULONG_PTR SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR v) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr || !w->cls) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto& c = *w->cls;
  ULONG_PTR old = 0;
  switch (nIndex) {
    case GCL_STYLE: old = c.style; c.style = static_cast<UINT>(v); return old;
    case GCLP_WNDPROC: old = reinterpret_cast<ULONG_PTR>(c.proc); c.proc = reinterpret_cast<WNDPROC>(v); return old;
    case GCLP_HBRBACKGROUND: old = reinterpret_cast<ULONG_PTR>(c.background); c.background = reinterpret_cast<HBRUSH>(v); return old;
    case GCLP_HCURSOR: old = reinterpret_cast<ULONG_PTR>(c.cursor); c.cursor = reinterpret_cast<HCURSOR>(v); return old;
    case GCLP_HICON: old = reinterpret_cast<ULONG_PTR>(c.icon); c.icon = reinterpret_cast<HICON>(v); return old;
    default:
      if (nIndex >= 0 && static_cast<std::size_t>(nIndex) + sizeof(ULONG_PTR) <= c.extra.size()) {
        std::memcpy(&old, c.extra.data() + nIndex, sizeof old);
        std::memcpy(c.extra.data() + nIndex, &v, sizeof v);
        return old;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}
ULONG_PTR SetClassLongPtrA(HWND hWnd, int nIndex, LONG_PTR v) { return SetClassLongPtrW(hWnd, nIndex, v); }

// ---------------------------------------------------------------------------------------------
// Creation and destruction

namespace {

#define ERROR_TLW_WITH_WSCHILD 1406L

template <typename Ch>
HWND createWindow(DWORD exStyle, const Ch* className, const Ch* windowName, DWORD style, int x, int y,
                  int cx, int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  Manager& m = mgr();
  auto ts = currentThread();
  std::shared_ptr<Window> w = std::make_shared<Window>();
  {
    std::lock_guard lock(m.mu);
    auto cls = classOfNameLocked(className);
    if (cls == nullptr) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if (parent == HWND_MESSAGE) {
      w->parent = m.messageRoot;
      w->messageOnly = true;
      style &= ~static_cast<DWORD>(WS_CHILD);
    } else if (style & WS_CHILD) {
      if (find(parent) == nullptr) {
        SetLastError(parent == nullptr ? ERROR_TLW_WITH_WSCHILD : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      w->parent = parent;
    } else {
      if (parent != nullptr) {
        if (find(parent) == nullptr) {
          SetLastError(ERROR_INVALID_WINDOW_HANDLE);
          return nullptr;
        }
        w->owner = rootOf(parent);
      }
      w->parent = m.desktop;
    }
    bool overlapped = !(style & (WS_CHILD | WS_POPUP)) && !w->messageOnly;
    if (overlapped) style |= WS_CLIPSIBLINGS | WS_CAPTION;
    ensureMonitorsLocked();
    RECT work = m.monitors.front().m.rcWork;
    if (x == CW_USEDEFAULT) {
      if (overlapped) {
        static int cascade = 0;
        int step = 26 * (cascade++ % 8);
        x = work.left + step;
        y = work.top + step;
      } else {
        x = 0;
        y = 0;
      }
    }
    if (cx == CW_USEDEFAULT) {
      if (overlapped) {
        cx = (work.right - work.left) * 3 / 4;
        cy = (work.bottom - work.top) * 3 / 4;
      } else {
        cx = 0;
        cy = 0;
      }
    }
    w->hwnd = toHwnd(newHandleLocked(m));
    w->cls = cls;
    w->proc = cls->proc;
    w->unicode = cls->unicode;
    w->style = style & ~static_cast<DWORD>(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w->exStyle = exStyle;
    w->rect = RECT{x, y, x + std::max(0, cx), y + std::max(0, cy)};
    w->normal = w->rect;
    w->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    w->instance = instance;
    w->extra.assign(static_cast<std::size_t>(std::max(0, cls->wndExtra)), 0);
    w->tid = ts->tid;
    w->thread = ts;
    ++cls->windowCount;
    m.windows[key(w->hwnd)] = w;
    Window* p = find(w->parent);
    if (p->hwnd == m.desktop) {
      std::size_t at = (exStyle & WS_EX_TOPMOST) ? 0 : topmostBandEnd(*p);
      p->children.insert(p->children.begin() + static_cast<long>(at), w->hwnd);
      keepOwnedAboveLocked(*p, w->hwnd);  // a topmost owner's new window goes over it
    } else {
      p->children.push_back(w->hwnd);  // new children go to the bottom, as on Windows
    }
  }
  HWND h = w->hwnd;
  if (!(style & WS_CHILD) && !w->messageOnly && ((style & WS_THICKFRAME) || !(style & WS_POPUP))) {
    MINMAXINFO mmi = queryMinMax(h);
    std::lock_guard lock(m.mu);
    if (Window* cw = find(h)) {
      LONG wdt = std::clamp<LONG>(cw->rect.right - cw->rect.left, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
      LONG hgt = std::clamp<LONG>(cw->rect.bottom - cw->rect.top, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
      cw->rect.right = cw->rect.left + wdt;
      cw->rect.bottom = cw->rect.top + hgt;
      cw->normal = cw->rect;
    }
  }
  // CREATESTRUCT in the window's character set.
  std::wstring nameW, classW;
  std::string nameA, classA;
  if constexpr (sizeof(Ch) == 1) {
    nameW = fromAnsi(windowName);
    if (!IS_INTRESOURCE(className)) classW = fromAnsi(className);
  } else {
    if (windowName != nullptr) nameW = windowName;
    if (!IS_INTRESOURCE(className)) classW = className;
  }
  nameA = toAnsi(nameW);
  classA = toAnsi(classW);
  CREATESTRUCTW csw{param, instance, menu, parent, cy, cx, y, x, static_cast<LONG>(style), windowName ? nameW.c_str() : nullptr,
                    classW.c_str(), exStyle};
  CREATESTRUCTA csa{param, instance, menu, parent, cy, cx, y, x, static_cast<LONG>(style), windowName ? nameA.c_str() : nullptr,
                    classA.c_str(), exStyle};
  {
    std::lock_guard lock(m.mu);
    Window* cw = find(h);
    csw.x = csa.x = cw->rect.left;
    csw.y = csa.y = cw->rect.top;
    csw.cx = csa.cx = cw->rect.right - cw->rect.left;
    csw.cy = csa.cy = cw->rect.bottom - cw->rect.top;
  }
  LPARAM cs = w->unicode ? reinterpret_cast<LPARAM>(&csw) : reinterpret_cast<LPARAM>(&csa);
  if (!sendMessage(h, WM_NCCREATE, 0, cs)) {
    sendMessage(h, WM_NCDESTROY, 0, 0);
    std::lock_guard lock(m.mu);
    eraseWindowLocked(h);
    return nullptr;
  }
  {
    std::lock_guard lock(m.mu);
    if (Window* cw = find(h)) cw->created = true;
  }
  RECT r;
  {
    std::lock_guard lock(m.mu);
    r = find(h)->rect;
  }
  RECT rc = r;
  sendMessage(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&rc));
  {
    std::lock_guard lock(m.mu);
    if (Window* cw = find(h))
      cw->insets = RECT{rc.left - r.left, rc.top - r.top, r.right - rc.right, r.bottom - rc.bottom};
  }
  if (sendMessage(h, WM_CREATE, 0, cs) == -1) {
    DestroyWindow(h);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!IsWindow(h)) return nullptr;
  RECT client;
  POINT origin;
  WPARAM sizeType = SIZE_RESTORED;
  {
    std::lock_guard lock(m.mu);
    Window* cw = find(h);
    RECT c = clientInParent(*cw);
    client = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    origin = POINT{c.left, c.top};
    // A window maximised or minimised while it handled WM_CREATE says so.
    sizeType = cw->minimized ? SIZE_MINIMIZED : cw->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
    raiseWinEventLocked(EVENT_OBJECT_CREATE, h);
  }
  sendMessage(h, WM_SIZE, sizeType, sizeType == SIZE_MINIMIZED ? 0 : MAKELPARAM(client.right, client.bottom));
  sendMessage(h, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
  if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY))
    sendMessage(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(menu))),
                reinterpret_cast<LPARAM>(h));
  if (style & WS_VISIBLE) {
    int cmd = (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW;
    ShowWindow(h, cmd);
  } else if (style & (WS_MAXIMIZE | WS_MINIMIZE)) {
    ShowWindow(h, (style & WS_MAXIMIZE) ? SW_MAXIMIZE : SW_MINIMIZE);
  }
  return IsWindow(h) ? h : nullptr;
}

}  // namespace

HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                     int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                     HINSTANCE hInstance, LPVOID lpParam) {
  return createWindow(dwExStyle, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent, hMenu,
                      hInstance, lpParam);
}

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle,
                     int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                     HINSTANCE hInstance, LPVOID lpParam) {
  return createWindow(dwExStyle, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent, hMenu,
                      hInstance, lpParam);
}

BOOL DestroyWindow(HWND hWnd) {
  Manager& m = mgr();
  std::vector<HWND> owned;
  bool visible = false, child = false;
  HWND parent = nullptr;
  {
    std::lock_guard lock(m.mu);
    Window* w = find(hWnd);
    if (w == nullptr || hWnd == m.desktop || hWnd == m.messageRoot) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->tid != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (w->destroying) return FALSE;
    w->destroying = true;
    for (auto& [k, o] : m.windows)
      if (o->owner == hWnd && !o->destroying && o->tid == w->tid) owned.push_back(o->hwnd);
    visible = (w->style & WS_VISIBLE) != 0;
    child = (w->style & WS_CHILD) != 0;
    parent = w->parent;
  }
  for (HWND o : owned) DestroyWindow(o);
  if (visible)
    setWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  {
    // Focus, activation and capture leave the window before WM_DESTROY.
    HWND f = GetFocus();
    if (f != nullptr && (f == hWnd || IsChild(hWnd, f))) setFocusInternal(nullptr);
    bool wasActive;
    {
      std::lock_guard lock(m.mu);
      wasActive = m.active == hWnd;
      std::vector<HWND> all;
      subtree(hWnd, all);
      for (HWND h : all)
        if (Window* cw = find(h)) cw->destroying = true;
      raiseWinEventLocked(EVENT_OBJECT_DESTROY, hWnd);
    }
    if (wasActive) activateInternal(nullptr, true, WA_ACTIVE);
    HWND cap = GetCapture();
    if (cap != nullptr && (cap == hWnd || IsChild(hWnd, cap))) ReleaseCapture();
  }
  if (child) {
    DWORD ex = 0;
    LONG_PTR id = 0;
    {
      std::lock_guard lock(m.mu);
      if (Window* w = find(hWnd)) {
        ex = w->exStyle;
        id = w->id;
      }
    }
    if (!(ex & WS_EX_NOPARENTNOTIFY))
      sendMessage(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<WORD>(id)), reinterpret_cast<LPARAM>(hWnd));
  }
  sendDestroy(hWnd);
  sendNcDestroy(hWnd);
  return TRUE;
}

BOOL IsWindow(HWND hWnd) {
  {
    std::lock_guard lock(mgr().mu);
    if (find(hWnd) != nullptr) return TRUE;
  }
  if (qev::win32::crossproc::mayBeForeign(hWnd) && qev::win32::crossproc::isWindow(hWnd)) return TRUE;
  return qev::win32::registry::lookup(hWnd, nullptr, nullptr) ? TRUE : FALSE;  // a published one
}

BOOL IsChild(HWND hWndParent, HWND hWnd) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  while (w != nullptr && (w->style & WS_CHILD)) {
    if (w->parent == hWndParent) return TRUE;
    w = find(w->parent);
  }
  return FALSE;
}

BOOL IsWindowUnicode(HWND hWnd) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  return w != nullptr && w->unicode;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (lpdwProcessId != nullptr) *lpdwProcessId = w->fakePid != 0 ? w->fakePid : GetCurrentProcessId();
  return w->fakeTid != 0 ? w->fakeTid : w->tid;
}

LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return defWindowProc(hWnd, Msg, wParam, lParam, false);
}
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return defWindowProc(hWnd, Msg, wParam, lParam, true);
}
LRESULT CallWindowProcA(WNDPROC proc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return proc != nullptr ? proc(hWnd, Msg, wParam, lParam) : 0;
}
LRESULT CallWindowProcW(WNDPROC proc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return proc != nullptr ? proc(hWnd, Msg, wParam, lParam) : 0;
}

// ---------------------------------------------------------------------------------------------
// Window longs

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (nIndex) {
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA: return w->userData;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    default:
      if (nIndex >= 0 && static_cast<std::size_t>(nIndex) + sizeof(LONG) <= w->extra.size()) {
        LONG_PTR v = 0;
        std::size_t n = std::min(sizeof v, w->extra.size() - static_cast<std::size_t>(nIndex));
        std::memcpy(&v, w->extra.data() + nIndex, n);
        return v;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}
LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex) { return GetWindowLongPtrW(hWnd, nIndex); }

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR v) {
  Manager& m = mgr();
  if (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE) {
    STYLESTRUCT ss{};
    {
      std::lock_guard lock(m.mu);
      Window* w = find(hWnd);
      if (w == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      ss.styleOld = nIndex == GWL_STYLE ? w->style : w->exStyle;
      ss.styleNew = static_cast<DWORD>(v);
    }
    sendMessage(hWnd, WM_STYLECHANGING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&ss));
    {
      std::lock_guard lock(m.mu);
      Window* w = find(hWnd);
      if (w == nullptr) return 0;
      if (nIndex == GWL_STYLE) w->style = ss.styleNew;
      else w->exStyle = ss.styleNew;
    }
    sendMessage(hWnd, WM_STYLECHANGED, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&ss));
    return static_cast<LONG_PTR>(static_cast<LONG>(ss.styleOld));
  }
  std::lock_guard lock(m.mu);
  Window* w = find(hWnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = 0;
  switch (nIndex) {
    case GWLP_USERDATA: old = w->userData; w->userData = v; return old;
    case GWLP_WNDPROC:
      // Any thread of the process may subclass (another process could not); the procedure still
      // runs on the window's own thread.
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(v);
      mgr().procEpoch.fetch_add(1, std::memory_order_release);
      return old;
    case GWLP_HINSTANCE: old = reinterpret_cast<LONG_PTR>(w->instance); w->instance = reinterpret_cast<HINSTANCE>(v); return old;
    case GWLP_ID: old = w->id; w->id = v; return old;
    case GWLP_HWNDPARENT:
      if (w->style & WS_CHILD) {
        old = reinterpret_cast<LONG_PTR>(w->parent);
        return old;
      }
      old = reinterpret_cast<LONG_PTR>(w->owner);
      w->owner = find(reinterpret_cast<HWND>(v)) != nullptr ? rootOf(reinterpret_cast<HWND>(v)) : nullptr;
      return old;
    default:
      if (nIndex >= 0 && static_cast<std::size_t>(nIndex) + sizeof(LONG) <= w->extra.size()) {
        std::size_t n = std::min(sizeof v, w->extra.size() - static_cast<std::size_t>(nIndex));
        std::memcpy(&old, w->extra.data() + nIndex, n);
        std::memcpy(w->extra.data() + nIndex, &v, n);
        return old;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}
LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR v) { return SetWindowLongPtrW(hWnd, nIndex, v); }
LONG GetWindowLongW(HWND hWnd, int nIndex) { return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex)); }
LONG GetWindowLongA(HWND hWnd, int nIndex) { return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex)); }
LONG SetWindowLongW(HWND hWnd, int nIndex, LONG v) {
  return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE
                                                               ? static_cast<LONG_PTR>(static_cast<DWORD>(v))
                                                               : static_cast<LONG_PTR>(v)));
}
LONG SetWindowLongA(HWND hWnd, int nIndex, LONG v) { return SetWindowLongW(hWnd, nIndex, v); }

// ---------------------------------------------------------------------------------------------
// Text

namespace {

// The window's own thread answers through its procedure; other threads read the record (as
// Windows does for windows of other processes), so that no thread blocks on a busy owner.
bool ownedByCaller(HWND h, bool* unicode) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(h);
  if (w == nullptr) return false;
  *unicode = w->unicode;
  return w->tid == GetCurrentThreadId();
}

}  // namespace

namespace {
std::wstring propKey(LPCWSTR name) {
  std::wstring k = name != nullptr ? name : L"";
  for (wchar_t& c : k) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return k;
}
}  // namespace

BOOL SetPropW(HWND hWnd, LPCWSTR name, HANDLE data) {
  if (name == nullptr) return FALSE;
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->props[propKey(name)] = data;
  return TRUE;
}
HANDLE GetPropW(HWND hWnd, LPCWSTR name) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr) return nullptr;
  auto it = w->props.find(propKey(name));
  return it == w->props.end() ? nullptr : it->second;
}
HANDLE RemovePropW(HWND hWnd, LPCWSTR name) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr) return nullptr;
  auto it = w->props.find(propKey(name));
  if (it == w->props.end()) return nullptr;
  HANDLE h = it->second;
  w->props.erase(it);
  return h;
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR s) {
  bool unicode = true;
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ownedByCaller(hWnd, &unicode);
  if (unicode) return static_cast<BOOL>(sendMessage(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s)));
  std::string a = toAnsi(s != nullptr ? std::wstring(s) : std::wstring());
  return static_cast<BOOL>(sendMessage(hWnd, WM_SETTEXT, 0, s != nullptr ? reinterpret_cast<LPARAM>(a.c_str()) : 0));
}
BOOL SetWindowTextA(HWND hWnd, LPCSTR s) {
  if (s == nullptr) return SetWindowTextW(hWnd, nullptr);
  std::wstring w = fromAnsi(s);
  return SetWindowTextW(hWnd, w.c_str());
}

int GetWindowTextW(HWND hWnd, LPWSTR out, int n) {
  if (out == nullptr || n <= 0) return 0;
  out[0] = 0;
  bool unicode = true;
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::wstring t;
  if (ownedByCaller(hWnd, &unicode)) {
    if (unicode) return static_cast<int>(sendMessage(hWnd, WM_GETTEXT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(out)));
    std::string buf(static_cast<std::size_t>(n) * 4 + 1, '\0');
    LRESULT k = sendMessage(hWnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
    buf.resize(static_cast<std::size_t>(std::max<LRESULT>(0, k)));
    t = fromAnsi(buf.c_str());
  } else {
    std::lock_guard lock(mgr().mu);
    Window* w = find(hWnd);
    if (w != nullptr) t = w->text;
  }
  std::size_t k = std::min<std::size_t>(t.size(), static_cast<std::size_t>(n - 1));
  std::wmemcpy(out, t.data(), k);
  out[k] = 0;
  return static_cast<int>(k);
}
int GetWindowTextA(HWND hWnd, LPSTR out, int n) {
  if (out == nullptr || n <= 0) return 0;
  std::vector<wchar_t> buf(static_cast<std::size_t>(n) + 1);
  GetWindowTextW(hWnd, buf.data(), static_cast<int>(buf.size()));
  std::string a = toAnsi(buf.data());
  std::size_t k = utf8Cut(a, static_cast<std::size_t>(n - 1));
  std::memcpy(out, a.data(), k);
  out[k] = 0;
  return static_cast<int>(k);
}
int GetWindowTextLengthW(HWND hWnd) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(w->text.size());
}
int GetWindowTextLengthA(HWND hWnd) {
  std::wstring t;
  {
    std::lock_guard lock(mgr().mu);
    Window* w = find(hWnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    t = w->text;
  }
  return static_cast<int>(toAnsi(t).size());
}

// ---------------------------------------------------------------------------------------------
// Finding and enumerating

namespace {

HWND findWindowEx(HWND parent, HWND after, const std::wstring* cls, const std::wstring* title) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  HWND root = parent == nullptr ? m.desktop : parent == HWND_MESSAGE ? m.messageRoot : parent;
  Window* p = find(root);
  if (p == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  bool started = after == nullptr;
  std::wstring lc = cls != nullptr ? lower(*cls) : std::wstring();
  for (HWND c : p->children) {
    if (!started) {
      started = c == after;
      continue;
    }
    Window* w = find(c);
    if (w == nullptr || w->destroying) continue;
    if (cls != nullptr && (!w->cls || lower(w->cls->name) != lc)) continue;
    if (title != nullptr && w->text != *title) continue;
    return c;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

std::wstring classArgW(LPCWSTR s) {
  if (IS_INTRESOURCE(s)) {
    std::lock_guard lock(mgr().mu);
    auto c = findClassByAtomLocked(static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(s)));
    return c ? c->name : L"#atom";
  }
  return s;
}
std::wstring classArgA(LPCSTR s) {
  if (IS_INTRESOURCE(s)) return classArgW(reinterpret_cast<LPCWSTR>(s));
  return fromAnsi(s);
}

}  // namespace

HWND FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow) {
  std::wstring c, t;
  if (lpszClass != nullptr) c = classArgW(lpszClass);
  if (lpszWindow != nullptr) t = lpszWindow;
  return findWindowEx(hWndParent, hWndChildAfter, lpszClass ? &c : nullptr, lpszWindow ? &t : nullptr);
}
HWND FindWindowExA(HWND hWndParent, HWND hWndChildAfter, LPCSTR lpszClass, LPCSTR lpszWindow) {
  std::wstring c, t;
  if (lpszClass != nullptr) c = classArgA(lpszClass);
  if (lpszWindow != nullptr) t = fromAnsi(lpszWindow);
  return findWindowEx(hWndParent, hWndChildAfter, lpszClass ? &c : nullptr, lpszWindow ? &t : nullptr);
}
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  return FindWindowExW(nullptr, nullptr, lpClassName, lpWindowName);
}
HWND FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
  return FindWindowExA(nullptr, nullptr, lpClassName, lpWindowName);
}

BOOL EnumWindows(WNDENUMPROC fn, LPARAM lParam) {
  std::vector<HWND> list;
  {
    std::lock_guard lock(mgr().mu);
    list = find(mgr().desktop)->children;
  }
  for (HWND h : list)
    if (IsWindow(h) && !fn(h, lParam)) return FALSE;
  return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM lParam) {
  std::vector<HWND> list;
  {
    std::lock_guard lock(mgr().mu);
    HWND root = parent == nullptr ? mgr().desktop : parent;
    if (find(root) == nullptr) return FALSE;
    subtree(root, list);
    list.erase(list.begin());
  }
  for (HWND h : list)
    if (IsWindow(h) && !fn(h, lParam)) return FALSE;
  return TRUE;
}

BOOL EnumThreadWindows(DWORD tid, WNDENUMPROC fn, LPARAM lParam) {
  std::vector<HWND> list;
  {
    std::lock_guard lock(mgr().mu);
    for (HWND h : find(mgr().desktop)->children)
      if (Window* w = find(h); w != nullptr && w->tid == tid) list.push_back(h);
  }
  for (HWND h : list)
    if (IsWindow(h) && !fn(h, lParam)) return FALSE;
  return TRUE;
}

HWND GetParent(HWND hWnd) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (w->style & WS_CHILD) return w->parent;
  return w->owner;
}

HWND SetParent(HWND child, HWND newParent) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  Window* w = find(child);
  HWND target = newParent == nullptr ? m.desktop : newParent == HWND_MESSAGE ? m.messageRoot : newParent;
  Window* p = find(target);
  if (w == nullptr || p == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND old = w->parent;
  removeFromParentLocked(*w);
  w->parent = target;
  w->messageOnly = target == m.messageRoot;
  if (target == m.desktop) p->children.insert(p->children.begin() + static_cast<long>(topmostBandEnd(*p)), child);
  else p->children.insert(p->children.begin(), child);
  return old == m.desktop ? nullptr : old;
}

HWND GetWindow(HWND hWnd, UINT cmd) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (cmd == GW_OWNER) return w->owner;
  if (cmd == GW_ENABLEDPOPUP) return nullptr;
  Window* p = find(w->parent);
  if (p == nullptr) return nullptr;
  auto& v = p->children;
  auto it = std::find(v.begin(), v.end(), hWnd);
  switch (cmd) {
    case GW_HWNDFIRST: return v.front();
    case GW_HWNDLAST: return v.back();
    case GW_HWNDNEXT: return (it == v.end() || it + 1 == v.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == v.end() || it == v.begin()) ? nullptr : *(it - 1);
    default: SetLastError(ERROR_INVALID_GW_COMMAND); return nullptr;
  }
}

HWND GetTopWindow(HWND hWnd) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd == nullptr ? mgr().desktop : hWnd);
  if (w == nullptr || w->children.empty()) return nullptr;
  return w->children.front();
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hwnd);
  if (w == nullptr || hwnd == mgr().desktop) return nullptr;
  switch (flags) {
    case GA_PARENT: return w->parent;
    case GA_ROOT: return rootOf(hwnd);
    case GA_ROOTOWNER: {
      HWND r = rootOf(hwnd);
      for (Window* cur = find(r); cur != nullptr && cur->owner != nullptr; cur = find(cur->owner)) r = cur->owner;
      return r;
    }
    default: return nullptr;
  }
}

HWND GetDesktopWindow() { return mgr().desktop; }
HWND GetShellWindow() { return nullptr; }

int GetDlgCtrlID(HWND hWnd) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  return w != nullptr && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

HWND GetDlgItem(HWND hDlg, int id) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hDlg);
  if (w == nullptr) return nullptr;
  for (HWND c : w->children)
    if (Window* cw = find(c); cw != nullptr && cw->id == id) return c;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Geometry

BOOL GetWindowRect(HWND hWnd, LPRECT r) {
  {
    std::lock_guard lock(mgr().mu);
    Window* w = find(hWnd);
    if (w != nullptr && r != nullptr) {
      *r = windowRectOnScreen(*w);
      return TRUE;
    }
  }
  if (r != nullptr && qev::win32::registry::lookup(hWnd, nullptr, r)) return TRUE;  // another process's
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

BOOL GetClientRect(HWND hWnd, LPRECT r) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr || r == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (hWnd == mgr().desktop) {
    *r = windowRectOnScreen(*w);
    return TRUE;
  }
  RECT c = clientInParent(*w);
  *r = RECT{0, 0, std::max<LONG>(0, c.right - c.left), std::max<LONG>(0, c.bottom - c.top)};
  return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT p) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr || p == nullptr) return FALSE;
  if (hWnd == mgr().desktop) return TRUE;
  POINT o = clientOriginOnScreen(*w);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT p) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr || p == nullptr) return FALSE;
  if (hWnd == mgr().desktop) return TRUE;
  POINT o = clientOriginOnScreen(*w);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT n) {
  std::lock_guard lock(mgr().mu);
  POINT a{0, 0}, b{0, 0};
  if (from != nullptr && from != mgr().desktop) {
    Window* w = find(from);
    if (w == nullptr) return 0;
    a = clientOriginOnScreen(*w);
  }
  if (to != nullptr && to != mgr().desktop) {
    Window* w = find(to);
    if (w == nullptr) return 0;
    b = clientOriginOnScreen(*w);
  }
  LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; i < n; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  return MAKELONG(static_cast<SHORT>(dx), static_cast<SHORT>(dy));
}

BOOL AdjustWindowRectEx(LPRECT r, DWORD style, BOOL /*bMenu*/, DWORD exStyle) {
  if (r == nullptr) return FALSE;
  RECT in = ncInsetsForStyle(style, exStyle);
  r->left -= in.left;
  r->top -= in.top;
  r->right += in.right;
  r->bottom += in.bottom;
  return TRUE;
}
BOOL AdjustWindowRect(LPRECT r, DWORD style, BOOL bMenu) { return AdjustWindowRectEx(r, style, bMenu, 0); }

BOOL SetWindowPos(HWND hWnd, HWND after, int X, int Y, int cx, int cy, UINT flags) {
  return setWindowPos(hWnd, after, X, Y, cx, cy, flags);
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int w, int h, BOOL repaint) {
  return setWindowPos(hWnd, nullptr, X, Y, w, h, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

namespace {
struct DeferList {
  std::vector<WINDOWPOS> items;
};
}  // namespace

HDWP BeginDeferWindowPos(int) { return reinterpret_cast<HDWP>(new DeferList()); }
HDWP DeferWindowPos(HDWP d, HWND hWnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  if (d == nullptr) return nullptr;
  reinterpret_cast<DeferList*>(d)->items.push_back(WINDOWPOS{hWnd, after, x, y, cx, cy, flags});
  return d;
}
BOOL EndDeferWindowPos(HDWP d) {
  if (d == nullptr) return FALSE;
  std::unique_ptr<DeferList> list(reinterpret_cast<DeferList*>(d));
  BOOL ok = TRUE;
  for (auto& p : list->items)
    ok = setWindowPos(p.hwnd, p.hwndInsertAfter, p.x, p.y, p.cx, p.cy, p.flags) && ok;
  return ok;
}

BOOL BringWindowToTop(HWND hWnd) { return setWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL ShowWindow(HWND hWnd, int cmd) {
  if (qev::win32::x11::detail::isForeign(hWnd)) return qev::win32::x11::detail::showForeign(hWnd, cmd) ? TRUE : FALSE;
  Manager& m = mgr();
  bool wasVisible = false, minimized = false, maximized = false;
  DWORD ex = 0;
  bool child = false;
  {
    std::lock_guard lock(m.mu);
    Window* w = find(hWnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasVisible = (w->style & WS_VISIBLE) != 0;
    minimized = w->minimized;
    maximized = w->maximized;
    ex = w->exStyle;
    child = (w->style & WS_CHILD) != 0;
    // A window minimised from maximised is restored to maximised.
    if (cmd == SW_RESTORE && minimized && w->restoreToMax) cmd = SW_SHOWMAXIMIZED;
  }
  UINT noAct = (child || (ex & WS_EX_NOACTIVATE)) ? SWP_NOACTIVATE : 0;
  auto showMsg = [&](bool show) {
    if (show != wasVisible) sendMessage(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  };
  auto setState = [&](bool min, bool max) {
    std::lock_guard lock(m.mu);
    Window* w = find(hWnd);
    if (w == nullptr) return;
    if (!w->minimized && !w->maximized) w->normal = w->rect;
    bool wasMin = w->minimized;
    if (min && !wasMin) w->restoreToMax = w->maximized;
    w->stateChanged = w->minimized != min || w->maximized != max;
    w->minimized = min;
    w->maximized = max;
    w->style &= ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE);
    if (min) w->style |= WS_MINIMIZE;
    if (max) w->style |= WS_MAXIMIZE;
    if (min && !wasMin) raiseWinEventLocked(EVENT_SYSTEM_MINIMIZESTART, hWnd);
    if (!min && wasMin) raiseWinEventLocked(EVENT_SYSTEM_MINIMIZEEND, hWnd);
  };
  switch (cmd) {
    case SW_HIDE:
      if (!wasVisible) return FALSE;
      showMsg(false);
      setWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return TRUE;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE: {
      showMsg(true);
      if (!minimized) setState(true, false);
      setWindowPos(hWnd, nullptr, -32000, -32000, 160, 28,
                   SWP_SHOWWINDOW | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
      if (cmd == SW_SHOWMINIMIZED) activateInternal(rootOf(hWnd), true, WA_ACTIVE);
      else if (GetActiveWindow() == hWnd) activateInternal(nullptr, true, WA_ACTIVE);
      return wasVisible;
    }
    case SW_SHOWMAXIMIZED: {
      showMsg(true);
      if (!maximized) setState(false, true);
      MINMAXINFO mmi = queryMinMax(hWnd);
      POINT origin{0, 0};
      {
        std::lock_guard lock(m.mu);
        Window* w = find(hWnd);
        if (w == nullptr) return wasVisible;
        RECT nr = w->normal;
        const MonitorRec* mon = monitorFromRectLocked(nr, MONITOR_DEFAULTTONEAREST);
        origin = POINT{mon->m.rcMonitor.left, mon->m.rcMonitor.top};
      }
      setWindowPos(hWnd, nullptr, origin.x + mmi.ptMaxPosition.x, origin.y + mmi.ptMaxPosition.y, mmi.ptMaxSize.x,
                   mmi.ptMaxSize.y, SWP_SHOWWINDOW | SWP_FRAMECHANGED | noAct);
      return wasVisible;
    }
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWNOACTIVATE:
    case SW_SHOWDEFAULT: {
      showMsg(true);
      UINT act = cmd == SW_SHOWNOACTIVATE ? SWP_NOACTIVATE : noAct;
      if (minimized || maximized) {
        RECT n;
        {
          std::lock_guard lock(m.mu);
          n = find(hWnd)->normal;
        }
        setState(false, false);
        setWindowPos(hWnd, nullptr, n.left, n.top, n.right - n.left, n.bottom - n.top,
                     SWP_SHOWWINDOW | SWP_NOZORDER | SWP_FRAMECHANGED | act);
      } else {
        setWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | act);
      }
      return wasVisible;
    }
    case SW_SHOW:
    case SW_SHOWNA:
      showMsg(true);
      setWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                   SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | (cmd == SW_SHOWNA ? SWP_NOACTIVATE | SWP_NOZORDER : noAct));
      return wasVisible;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

BOOL ShowWindowAsync(HWND hWnd, int cmd) { return ShowWindow(hWnd, cmd); }

BOOL IsWindowVisible(HWND hWnd) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  return w != nullptr && isVisibleLocked(*w);
}

BOOL IsIconic(HWND hWnd) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  return w != nullptr && w->minimized;
}

BOOL IsZoomed(HWND hWnd) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  return w != nullptr && w->maximized;
}

BOOL EnableWindow(HWND hWnd, BOOL enable) {
  bool wasDisabled;
  {
    std::lock_guard lock(mgr().mu);
    Window* w = find(hWnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (wasDisabled == !enable) return wasDisabled;
    if (enable) w->style &= ~static_cast<DWORD>(WS_DISABLED);
    else w->style |= WS_DISABLED;
  }
  if (!enable) {
    HWND f = GetFocus();
    if (f != nullptr && (f == hWnd || IsChild(hWnd, f))) setFocusInternal(nullptr);
  }
  sendMessage(hWnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  return w != nullptr && !(w->style & WS_DISABLED);
}

BOOL GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* p) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr || p == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  p->length = sizeof(WINDOWPLACEMENT);
  p->flags = 0;
  p->showCmd = !(w->style & WS_VISIBLE) ? SW_HIDE : w->minimized ? SW_SHOWMINIMIZED
                                                  : w->maximized ? SW_SHOWMAXIMIZED
                                                                 : SW_SHOWNORMAL;
  p->ptMinPosition = w->minPos;
  p->ptMaxPosition = w->maxPos;
  p->rcNormalPosition = (w->minimized || w->maximized) ? w->normal : w->rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* p) {
  if (p == nullptr) return FALSE;
  bool special;
  {
    std::lock_guard lock(mgr().mu);
    Window* w = find(hWnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    w->normal = p->rcNormalPosition;
    w->minPos = p->ptMinPosition;
    w->maxPos = p->ptMaxPosition;
    special = w->minimized || w->maximized;
  }
  const RECT& n = p->rcNormalPosition;
  if (!special || p->showCmd == SW_SHOWNORMAL || p->showCmd == SW_RESTORE)
    setWindowPos(hWnd, nullptr, n.left, n.top, n.right - n.left, n.bottom - n.top, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hWnd, static_cast<int>(p->showCmd));
  return TRUE;
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) {
  std::lock_guard lock(mgr().mu);
  Window* p = find(parent);
  if (p == nullptr) return nullptr;
  POINT o = clientOriginOnScreen(*p);
  POINT s{pt.x + o.x, pt.y + o.y};
  for (HWND c : p->children) {
    Window* w = find(c);
    if (w == nullptr || w->destroying) continue;
    RECT r = windowRectOnScreen(*w);
    if (s.x >= r.left && s.x < r.right && s.y >= r.top && s.y < r.bottom) return c;
  }
  RECT c = clientInParent(*p);
  if (pt.x >= 0 && pt.y >= 0 && pt.x < c.right - c.left && pt.y < c.bottom - c.top) return parent;
  return nullptr;
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hwnd);
  if (w == nullptr || !(w->exStyle & WS_EX_LAYERED)) {
    SetLastError(w == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  w->colorKey = key;
  w->alpha = alpha;
  w->layeredFlags = flags;
  return TRUE;
}

// As on Windows, the window owns the region from here on (the caller must not use or delete it)
// and deletes the one it had.
int SetWindowRgn(HWND hWnd, HRGN rgn, BOOL) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (rgn != nullptr && rgn != w->region && !takeWindowRegion(rgn)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (w->region != nullptr && w->region != rgn) releaseWindowRegion(w->region);
  w->region = rgn;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Painting records

BOOL InvalidateRect(HWND hWnd, const RECT* r, BOOL erase) {
  std::lock_guard lock(mgr().mu);
  if (hWnd == nullptr) {
    for (auto& [k, w] : mgr().windows)
      if (w->thread != nullptr && isVisibleLocked(*w)) invalidateLocked(*w, nullptr, erase);
    return TRUE;
  }
  Window* w = find(hWnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (w->thread != nullptr) invalidateLocked(*w, r, erase);
  return TRUE;
}

BOOL ValidateRect(HWND hWnd, const RECT* r) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hWnd);
  if (w == nullptr) return FALSE;
  if (r == nullptr || (r->left <= w->update.left && r->top <= w->update.top && r->right >= w->update.right &&
                       r->bottom >= w->update.bottom))
    validateLocked(*w);
  return TRUE;
}

BOOL RedrawWindow(HWND hWnd, const RECT* r, HRGN, UINT flags) {
  if (flags & RDW_INVALIDATE) InvalidateRect(hWnd, r, (flags & RDW_ERASE) ? TRUE : FALSE);
  if (flags & RDW_VALIDATE) ValidateRect(hWnd, r);
  if (flags & RDW_UPDATENOW) UpdateWindow(hWnd);
  return TRUE;
}

BOOL UpdateWindow(HWND hWnd) {
  bool need;
  {
    std::lock_guard lock(mgr().mu);
    Window* w = find(hWnd);
    if (w == nullptr) return FALSE;
    need = w->needPaint;
  }
  if (need) sendMessage(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL GetUpdateRect(HWND hWnd, LPRECT r, BOOL erase) {
  bool need;
  {
    std::lock_guard lock(mgr().mu);
    Window* w = find(hWnd);
    if (w == nullptr) return FALSE;
    need = w->needPaint;
    if (r != nullptr) *r = need ? w->update : RECT{};
  }
  if (need && erase) sendMessage(hWnd, WM_ERASEBKGND, 0, 0);
  return need;
}

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT ps) {
  bool erase;
  RECT upd;
  HDC dc;
  {
    Manager& m = mgr();
    std::lock_guard lock(m.mu);
    Window* w = find(hWnd);
    if (w == nullptr || ps == nullptr) return nullptr;
    erase = w->needErase;
    upd = w->update;
    validateLocked(*w);
    dc = reinterpret_cast<HDC>(m.nextDc);
    m.nextDc += 2;
    m.dcs[key(dc)] = Manager::WindowDc{hWnd, false};
  }
  std::memset(ps, 0, sizeof *ps);
  ps->hdc = dc;
  ps->rcPaint = upd;
  ps->fErase = erase ? (sendMessage(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0) : FALSE;
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (ps == nullptr) return FALSE;
  std::lock_guard lock(mgr().mu);
  mgr().dcs.erase(key(ps->hdc));
  return TRUE;
}

namespace {

HDC windowDc(HWND hWnd, bool whole) {
  Manager& m = mgr();
  std::lock_guard lock(m.mu);
  if (hWnd != nullptr && find(hWnd) == nullptr && !qev::win32::registry::lookup(hWnd, nullptr, nullptr))
    return nullptr;  // neither this process's window nor one another process published
  HDC dc = reinterpret_cast<HDC>(m.nextDc);
  m.nextDc += 2;
  m.dcs[key(dc)] = Manager::WindowDc{hWnd == nullptr ? m.desktop : hWnd, whole};
  return dc;
}

}  // namespace

bool qev::win32::user::windowOfDc(HDC dc, HWND* hwnd, bool* whole) {
  std::lock_guard lock(mgr().mu);
  auto it = mgr().dcs.find(key(dc));
  if (it == mgr().dcs.end()) return false;
  if (hwnd != nullptr) *hwnd = it->second.hwnd;
  if (whole != nullptr) *whole = it->second.whole;
  return true;
}

HDC GetDC(HWND hWnd) { return windowDc(hWnd, false); }
HDC GetWindowDC(HWND hWnd) { return windowDc(hWnd, true); }

int ReleaseDC(HWND, HDC hDC) {
  std::lock_guard lock(mgr().mu);
  return mgr().dcs.erase(key(hDC)) != 0 ? 1 : 0;
}

HWND WindowFromDC(HDC hDC) {
  HWND hwnd = nullptr;
  return qev::win32::user::windowOfDc(hDC, &hwnd, nullptr) ? hwnd : nullptr;
}
