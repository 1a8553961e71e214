// The display's top-level windows in the stand-in's window list: created, mapped, moved, restacked
// and destroyed as the X server reports them (SubstructureNotify on the root), raising the window
// events the model's own changes raise. Their handles are 32-bit window handles made from the X
// window id, the same in every process on the display; they have no thread, so messages to them
// fail as to a window of a thread that ended.
#include "x_windows.h"

#include "xloss/xloss.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/Xlib-xcb.h>
#include <xcb/shm.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "../user/state.h"
#include "x_screen.h"
#include "win32/gdi_min.h"
#include "win32/x11.h"

namespace {

namespace user = qev::win32::user;
using XWindow = ::Window;

constexpr DWORD kUnknownProcess = 0xFFFFFFFE;

struct Mirror {
  std::mutex xmu;  // every call on dpy
  Display* dpy = nullptr;
  XWindow root = 0;
  std::thread thread;
  int wake[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  std::atomic<bool> lost{false};  // the server went away
  // The thread's life, for a wait that must not take xmu, and the test switch that holds the
  // mirror's end after a loss.
  std::mutex threadMu;
  std::condition_variable threadChanged;
  std::atomic<pid_t> threadProcess{0};  // a forked child has no thread (and maybe a held threadMu)
  bool threadRunning = false;  // under threadMu, as the two below
  bool holdEnding = false;
  bool endingHeld = false;
  // Under mgr().mu: X window <-> handle.
  std::unordered_map<XWindow, HWND> byXid;
  std::unordered_map<std::uintptr_t, XWindow> byHandle;
  int shapeEvent = -1;  // the SHAPE extension's first event number
  int randrEvent = -1;  // RandR's, when the server has monitors (RandR 1.5)
  // The monitor set before the display was given, back when it goes.
  std::vector<qev::win32::desktop::Monitor> savedMonitors;
  std::vector<RECT> lastMonitors;
  // Window regions replaced while a reader may still copy them: freed when the mirror stops.
  std::vector<HRGN> retired;
  // Window pictures are read into a kept segment (grown on need) while the server offers XShm.
  bool shm = false;
  XShmSegmentInfo seg{};
  std::size_t segSize = 0;
  // The last window read and what the server said of it then (xmu held): the next read of it asks
  // again only when the kept size does not cover the part asked for or the read fails.
  struct Read {
    XWindow xid = 0;
    int width = 0, height = 0, depth = 0;
    Visual* visual = nullptr;
  } lastRead;
};

Mirror& mirror() {
  static auto* m = new Mirror;
  return *m;
}

std::wstring widen(const char* s) {
  std::wstring out;
  std::mbstate_t st{};
  const std::size_t len = std::strlen(s);
  std::size_t at = 0;
  while (at < len) {
    wchar_t wc;
    const std::size_t n = std::mbrtowc(&wc, s + at, len - at, &st);
    if (n == 0 || n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
      out.push_back(static_cast<unsigned char>(s[at]));  // not in the locale's encoding: byte as is
      st = std::mbstate_t{};
      ++at;
      continue;
    }
    out.push_back(wc);
    at += n;
  }
  return out;
}

// What the server says of a window (xmu held).
struct Facts {
  bool ok = false;
  RECT rect{};
  bool viewable = false;
  std::wstring cls;
  std::wstring title;
  DWORD pid = 0;
  bool shaped = false;
  std::vector<RECT> shape;  // the bounding shape in window coordinates
  // What a window manager recorded: iconified (WM_STATE Iconic or _NET_WM_STATE_HIDDEN) and
  // maximised (both _NET_WM_STATE maximised atoms).
  bool iconic = false;
  bool maximized = false;
};

// The window manager's state of w (xmu held).
void readWmState(Display* d, XWindow w, Facts& f) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  const Atom wmState = XInternAtom(d, "WM_STATE", False);
  if (XGetWindowProperty(d, w, wmState, 0, 2, False, wmState, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 32 && count >= 1) f.iconic = reinterpret_cast<long*>(data)[0] == IconicState;
    XFree(data);
  }
  data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    const Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
    const Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    bool v = false, h = false;
    for (unsigned long i = 0; format == 32 && i < count; ++i) {
      const Atom a = reinterpret_cast<Atom*>(data)[i];
      f.iconic = f.iconic || a == hidden;
      v = v || a == vert;
      h = h || a == horz;
    }
    f.maximized = v && h;
    XFree(data);
  }
}

Facts factsOf(Display* d, XWindow w) {
  Facts f;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || a.override_redirect) return f;  // menus and tips: not top-level windows
  f.ok = true;
  f.rect = RECT{a.x, a.y, a.x + a.width, a.y + a.height};
  f.viewable = a.map_state == IsViewable;
  XClassHint hint{};
  if (XGetClassHint(d, w, &hint)) {
    if (hint.res_class != nullptr) f.cls = widen(hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name != nullptr) {
    f.title = widen(name);
    XFree(name);
  }
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    if (format == 32 && count == 1) f.pid = static_cast<DWORD>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  readWmState(d, w, f);
  Bool bounding = False, clip = False;
  int bx, by, cx, cy;
  unsigned bw, bh, cw, ch;
  if (mirror().shapeEvent >= 0 && XShapeQueryExtents(d, w, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch) &&
      bounding) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering);
    f.shaped = true;
    for (int i = 0; i < count; ++i)
      f.shape.push_back(RECT{rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height});
    if (rects != nullptr) XFree(rects);
  }
  return f;
}

// The root's children, top first (xmu held).
std::vector<XWindow> stackingOrder(Display* d, XWindow root) {
  XWindow r, p, *kids = nullptr;
  unsigned n = 0;
  std::vector<XWindow> out;
  if (XQueryTree(d, root, &r, &p, &kids, &n)) {
    for (unsigned i = n; i > 0; --i) out.push_back(kids[i - 1]);
    XFree(kids);
  }
  return out;
}

// What the mirror learnt, applied under mgr().mu with the window events it raises.
struct Change {
  XWindow xid = 0;
  Facts facts;
  bool gone = false;
  HRGN region = nullptr;  // the shape as a window region, made before mgr().mu is taken
};

HRGN regionOf(const Facts& f) {
  if (!f.ok || !f.shaped) return nullptr;
  HRGN r = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& part : f.shape) {
    HRGN p = CreateRectRgnIndirect(&part);
    CombineRgn(r, r, p, RGN_OR);
    DeleteObject(p);
  }
  return r;
}

void applyLocked(const Change& c) {
  user::Manager& m = user::mgr();
  Mirror& mi = mirror();
  auto it = mi.byXid.find(c.xid);
  if (c.gone || !c.facts.ok) {
    if (it == mi.byXid.end()) return;
    HWND h = it->second;
    mi.byHandle.erase(user::key(h));
    mi.byXid.erase(it);
    user::raiseWinEventLocked(EVENT_OBJECT_DESTROY, h);
    if (user::Window* w = user::find(h); w != nullptr && w->region != nullptr) mi.retired.push_back(w->region);
    user::eraseWindowLocked(h);
    return;
  }
  user::Window* w = nullptr;
  if (it == mi.byXid.end()) {
    auto nw = std::make_shared<user::Window>();
    // From the X window id, so that every process on the display names it alike (a parent hands
    // its host the window to share): odd, where this process's own handles are even.
    nw->hwnd = user::toHwnd((static_cast<std::uintptr_t>(c.xid) << 1) | 1);
    nw->cls = std::make_shared<user::WndClass>();
    nw->proc = DefWindowProcW;
    nw->parent = m.desktop;
    nw->style = WS_POPUP;
    nw->created = true;
    m.windows[user::key(nw->hwnd)] = nw;
    user::find(m.desktop)->children.push_back(nw->hwnd);  // below this process's windows
    mi.byXid[c.xid] = nw->hwnd;
    mi.byHandle[user::key(nw->hwnd)] = c.xid;
    w = nw.get();
    user::raiseWinEventLocked(EVENT_OBJECT_CREATE, w->hwnd);
  } else {
    w = user::find(it->second);
    if (w == nullptr) {
      if (c.region != nullptr) mi.retired.push_back(c.region);
      return;
    }
  }
  const bool wasVisible = (w->style & WS_VISIBLE) != 0;
  const bool moved = std::memcmp(&w->rect, &c.facts.rect, sizeof(RECT)) != 0;
  w->cls->name = c.facts.cls;
  w->text = c.facts.title;
  // A Linux process's main thread has its process's id; a window without _NET_WM_PID belongs to
  // no process this system knows (never to this one, which a zero here would mean).
  w->fakePid = c.facts.pid != 0 ? c.facts.pid : kUnknownProcess;
  w->fakeTid = w->fakePid;
  w->rect = w->normal = c.facts.rect;
  w->minimized = c.facts.iconic;
  w->maximized = c.facts.maximized;
  if (w->region != nullptr) mi.retired.push_back(w->region);
  w->region = c.region;
  if (c.facts.viewable) w->style |= WS_VISIBLE;
  else w->style &= ~static_cast<DWORD>(WS_VISIBLE);
  if (c.facts.viewable != wasVisible) user::raiseWinEventLocked(c.facts.viewable ? EVENT_OBJECT_SHOW : EVENT_OBJECT_HIDE, w->hwnd);
  if (moved) user::raiseWinEventLocked(EVENT_OBJECT_LOCATIONCHANGE, w->hwnd);
}

// Puts the foreign windows at the bottom of the z-order in the server's order (top first).
void restackLocked(const std::vector<XWindow>& order) {
  user::Manager& m = user::mgr();
  Mirror& mi = mirror();
  user::Window* desk = user::find(m.desktop);
  std::vector<HWND> before = desk->children;
  std::vector<HWND> own, foreign;
  for (HWND h : desk->children)
    if (mi.byHandle.count(user::key(h)) == 0) own.push_back(h);
  for (XWindow x : order) {
    auto it = mi.byXid.find(x);
    if (it != mi.byXid.end()) foreign.push_back(it->second);
  }
  own.insert(own.end(), foreign.begin(), foreign.end());
  desk->children = own;
  if (desk->children != before)
    for (HWND h : foreign) user::raiseWinEventLocked(EVENT_OBJECT_REORDER, h);
}

void refreshMonitorsLocked(Mirror& mi);

XWindow focusedWindow(Display* d) {
  XWindow w = 0;
  int revert = 0;
  XGetInputFocus(d, &w, &revert);
  return w;
}

// The root's child that holds w (xmu held); 0 for none (PointerRoot, None, the root).
XWindow topLevelOf(Mirror& mi, XWindow w) {
  while (w != 0 && w != PointerRoot && w != mi.root) {
    XWindow r, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(mi.dpy, w, &r, &parent, &kids, &n)) return 0;
    if (kids != nullptr) XFree(kids);
    if (parent == mi.root) return w;
    w = parent;
  }
  return 0;
}

// The foreground is the X input focus while a foreign window has it (mgr().mu held).
void foregroundLocked(Mirror& mi, XWindow focused) {
  user::Manager& m = user::mgr();
  auto it = mi.byXid.find(focused);
  if (it != mi.byXid.end()) {
    if (m.foreground != it->second) {
      m.foreground = it->second;
      user::raiseWinEventLocked(EVENT_SYSTEM_FOREGROUND, it->second);
    }
  } else if (m.foreground != nullptr && mi.byHandle.count(user::key(m.foreground)) != 0) {
    m.foreground = nullptr;  // the focus went to no window of ours or theirs that we know
  }
}

// One pass over the queued events (xmu held): what changed, read again from the server.
void drainOnceLocked(Mirror& mi) {
  std::vector<XWindow> touched;
  bool restack = false;
  bool monitors = false;
  bool focus = false;
  std::vector<XWindow> gone;
  while (XPending(mi.dpy) > 0) {
    XEvent ev;
    XNextEvent(mi.dpy, &ev);
    switch (ev.type) {
      case CreateNotify:
        if (ev.xcreatewindow.parent == mi.root) {
          XSelectInput(mi.dpy, ev.xcreatewindow.window, PropertyChangeMask | FocusChangeMask);
          if (mi.shapeEvent >= 0) XShapeSelectInput(mi.dpy, ev.xcreatewindow.window, ShapeNotifyMask);
          touched.push_back(ev.xcreatewindow.window);
          restack = true;
        }
        break;
      case DestroyNotify:
        gone.push_back(ev.xdestroywindow.window);
        if (ev.xdestroywindow.window == mi.lastRead.xid) mi.lastRead.xid = 0;  // its id may come back as another window
        break;
      case MapNotify:
        touched.push_back(ev.xmap.window);
        break;
      case UnmapNotify:
        touched.push_back(ev.xunmap.window);
        break;
      case ConfigureNotify:
        touched.push_back(ev.xconfigure.window);
        restack = true;
        break;
      case PropertyNotify:
        touched.push_back(ev.xproperty.window);
        break;
      case FocusIn:
      case FocusOut:
        focus = true;
        break;
      case ReparentNotify:
        touched.push_back(ev.xreparent.window);
        restack = true;
        break;
      default:
        if (mi.shapeEvent >= 0 && ev.type == mi.shapeEvent + ShapeNotify)
          touched.push_back(reinterpret_cast<XShapeEvent*>(&ev)->window);
        if (mi.randrEvent >= 0 && (ev.type == mi.randrEvent + RRScreenChangeNotify || ev.type == mi.randrEvent + RRNotify)) {
          XRRUpdateConfiguration(&ev);
          monitors = true;
        }
        break;
    }
  }
  if (monitors) refreshMonitorsLocked(mi);
  std::vector<Change> changes;
  for (XWindow x : touched) {
    if (std::find(gone.begin(), gone.end(), x) != gone.end()) continue;
    Change c;
    c.xid = x;
    c.facts = factsOf(mi.dpy, x);
    XWindow r, parent, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(mi.dpy, x, &r, &parent, &kids, &n)) {
      if (kids != nullptr) XFree(kids);
      if (parent != mi.root) c.facts.ok = false;  // reparented away: no longer top-level
    }
    c.region = regionOf(c.facts);
    changes.push_back(c);
  }
  for (XWindow x : gone) changes.push_back(Change{x, Facts{}, true, nullptr});
  const std::vector<XWindow> order = restack ? stackingOrder(mi.dpy, mi.root) : std::vector<XWindow>{};
  XWindow focused = 0;
  if (focus) focused = topLevelOf(mi, focusedWindow(mi.dpy));
  std::lock_guard lock(user::mgr().mu);
  for (const Change& c : changes) applyLocked(c);
  if (restack) restackLocked(order);
  if (focus) foregroundLocked(mi, focused);
}

bool sameRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(RECT)) == 0);
}

// The monitor set follows the server's RandR monitors (xmu held; no lock of the user side): their
// rectangles and the primary one, the rest of each record (DPI, names, devices) as it was. Work
// areas are the whole monitor: no panel reserves space on the display.
void refreshMonitorsLocked(Mirror& mi) {
  if (mi.randrEvent < 0) return;
  int n = 0;
  XRRMonitorInfo* list = XRRGetMonitors(mi.dpy, mi.root, True, &n);
  if (list == nullptr || n <= 0) {
    if (list != nullptr) XRRFreeMonitors(list);
    return;
  }
  std::vector<RECT> rects;
  int primary = 0;
  for (int i = 0; i < n; ++i) {
    rects.push_back(RECT{list[i].x, list[i].y, list[i].x + list[i].width, list[i].y + list[i].height});
    if (list[i].primary) primary = i;
  }
  XRRFreeMonitors(list);
  if (sameRects(rects, mi.lastMonitors)) return;
  mi.lastMonitors = rects;
  const std::vector<qev::win32::desktop::Monitor> current = qev::win32::desktop::monitors();
  std::vector<qev::win32::desktop::Monitor> next;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    qev::win32::desktop::Monitor m = i < current.size() ? current[i] : qev::win32::desktop::Monitor{};
    if (i >= current.size()) m.device.clear();  // the default name of its place
    m.rcMonitor = m.rcWork = rects[i];
    m.physical = RECT{};
    m.primary = static_cast<int>(i) == primary;
    next.push_back(m);
  }
  qev::win32::desktop::setMonitors(next);
}

// Until the queue is empty: the round trips of a pass may queue further events, which the
// connection's descriptor no longer announces.
void drainLocked(Mirror& mi) {
  do drainOnceLocked(mi);
  while (XQLength(mi.dpy) > 0 && !mi.lost.load());
}

// The server went away (met by a call under xmu, on any thread): the mirror's thread ends the mirror.
void onServerLost(void*) {
  Mirror& mi = mirror();
  mi.lost = true;
  const char b = 1;
  if (mi.wake[1] >= 0 && write(mi.wake[1], &b, 1) < 0) {
    // the thread also sees the connection's end
  }
}

void endLocked(Mirror& mi);

// The test switch's hold before the mirror ends after a loss; false once the mirror is stopped.
bool holdBeforeEnding(Mirror& mi) {
  std::unique_lock lock(mi.threadMu);
  if (mi.holdEnding) {
    mi.endingHeld = true;
    mi.threadChanged.wait(lock, [&] { return !mi.holdEnding || mi.stopping.load(); });
    mi.endingHeld = false;
  }
  return !mi.stopping.load();
}

void run() {
  Mirror& mi = mirror();
  const int fd = ConnectionNumber(mi.dpy);
  while (!mi.stopping.load() && !mi.lost.load()) {
    pollfd p[2] = {{fd, POLLIN, 0}, {mi.wake[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) break;
    if (p[1].revents != 0) break;
    std::lock_guard lock(mi.xmu);
    drainLocked(mi);
  }
  if (!mi.lost.load() || mi.stopping.load()) return;
  if (!holdBeforeEnding(mi)) return;  // stopped meanwhile: the stop ends the mirror
  // The display's windows leave the list and its screen reads end: the process goes on as
  // without a display.
  {
    std::lock_guard lock(mi.xmu);
    endLocked(mi);
  }
  qev::win32::x11::detail::serverLost();
}

}  // namespace

namespace {

void dropSegmentLocked(Mirror& mi) {
  if (mi.segSize == 0) return;
  XShmDetach(mi.dpy, &mi.seg);
  XSync(mi.dpy, False);
  shmdt(mi.seg.shmaddr);
  mi.seg = XShmSegmentInfo{};
  mi.segSize = 0;
}

// Ends the mirror (xmu held): its windows leave the list, the monitors are those from before the
// display, and the connection closes. Once ended, nothing is left to end.
void endLocked(Mirror& mi) {
  {
    std::lock_guard lock(user::mgr().mu);
    for (auto& [x, h] : mi.byXid) {
      if (user::Window* w = user::find(h); w != nullptr && w->region != nullptr) mi.retired.push_back(w->region);
      user::eraseWindowLocked(h);
    }
    mi.byXid.clear();
    mi.byHandle.clear();
  }
  for (HRGN r : mi.retired) DeleteObject(r);
  mi.retired.clear();
  if (mi.dpy != nullptr && mi.randrEvent >= 0) qev::win32::desktop::setMonitors(mi.savedMonitors);
  if (mi.dpy != nullptr) {
    dropSegmentLocked(mi);
    qev::win32::x11::detail::closeConnection(mi.dpy);
  }
  mi.dpy = nullptr;
  mi.lastRead = Mirror::Read{};  // its visual was the closed connection's
}

// A segment of at least `size` bytes attached on the mirror's connection; a server that refuses
// one gets no further tries (window reads go through XGetImage from then on).
bool ensureSegmentLocked(Mirror& mi, std::size_t size) {
  if (mi.segSize >= size) return true;
  dropSegmentLocked(mi);
  XShmSegmentInfo seg{};
  seg.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (seg.shmid < 0) return false;
  void* at = shmat(seg.shmid, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    shmctl(seg.shmid, IPC_RMID, nullptr);
    return false;
  }
  seg.shmaddr = static_cast<char*>(at);
  seg.readOnly = False;
  qev::win32::x11::detail::takeError(mi.dpy);
  const bool attached = XShmAttach(mi.dpy, &seg) != 0;
  XSync(mi.dpy, False);  // attached (or refused) once this returns
  shmctl(seg.shmid, IPC_RMID, nullptr);  // gone with the last detach
  if (!attached || qev::win32::x11::detail::takeError(mi.dpy)) {
    shmdt(at);
    mi.shm = false;
    return false;
  }
  mi.seg = seg;
  mi.segSize = size;
  return true;
}

// Xlib's own end at the process's exit (its library destructor, after every exit handler) frees
// the lock its extension calls take, and a call after it crashes: the mirror's thread must not be
// at work then, as it is when it ends the mirror of a server that just went away (a program that
// lost its display may well be ending). So the exit stops it first, without xmu; a thread whose
// round trip waits on a server that stopped answering is left to the exit after a while.
void stopThreadAtExit() {
  Mirror& mi = mirror();
  if (mi.threadProcess.load() != getpid()) return;
  std::unique_lock lock(mi.threadMu);
  if (!mi.threadRunning || mi.thread.get_id() == std::this_thread::get_id()) return;
  mi.stopping = true;
  mi.threadChanged.notify_all();  // a held end lets go
  const char b = 1;
  if (mi.wake[1] >= 0 && write(mi.wake[1], &b, 1) < 0) {
    // the thread also ends at its next event
  }
  if (mi.threadChanged.wait_for(lock, std::chrono::seconds(5), [&] { return !mi.threadRunning; })) {
    lock.unlock();
    mi.thread.join();
  }
}

}  // namespace

namespace qev::win32::x11::detail {

bool startWindows(const std::string& display) {
  stopWindows();
  Mirror& mi = mirror();
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  mi.lost = false;
  qev::xloss::surviveLoss(d, onServerLost);  // a server that goes away ends the mirror, not the process
  int event, error;
  if (!XCompositeQueryExtension(d, &event, &error)) {
    closeConnection(d);
    return false;
  }
  ownConnection(d);  // windows may vanish between an event and its reading: their errors are harmless
  std::lock_guard xlock(mi.xmu);
  mi.dpy = d;
  mi.root = DefaultRootWindow(d);
  mi.shm = XShmQueryExtension(d) != 0;
  int shapeError = 0;
  if (!XShapeQueryExtension(d, &mi.shapeEvent, &shapeError)) mi.shapeEvent = -1;
  int randrError = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(d, &mi.randrEvent, &randrError) || !XRRQueryVersion(d, &major, &minor) ||
      major * 100 + minor < 105)
    mi.randrEvent = -1;
  mi.savedMonitors = qev::win32::desktop::monitors();
  mi.lastMonitors.clear();
  if (mi.randrEvent >= 0) {
    XRRSelectInput(d, mi.root, RRScreenChangeNotifyMask | RROutputChangeNotifyMask | RRCrtcChangeNotifyMask);
    refreshMonitorsLocked(mi);
  }
  XCompositeRedirectSubwindows(d, mi.root, CompositeRedirectAutomatic);
  XSelectInput(d, mi.root, SubstructureNotifyMask);
  XSync(d, False);
  const std::vector<XWindow> order = stackingOrder(d, mi.root);
  std::vector<Change> changes;
  for (XWindow x : order) {
    XSelectInput(d, x, PropertyChangeMask | FocusChangeMask);
    if (mi.shapeEvent >= 0) XShapeSelectInput(d, x, ShapeNotifyMask);
    Facts f = factsOf(d, x);
    HRGN r = regionOf(f);
    changes.push_back(Change{x, std::move(f), false, r});
  }
  {
    std::lock_guard lock(user::mgr().mu);
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) applyLocked(*it);
    restackLocked(order);
  }
  if (pipe2(mi.wake, O_CLOEXEC) != 0) mi.wake[0] = mi.wake[1] = -1;
  mi.stopping = false;
  static const bool stoppedAtExit = std::atexit(stopThreadAtExit) == 0;
  (void)stoppedAtExit;
  std::lock_guard lock(mi.threadMu);
  mi.threadRunning = true;
  mi.threadProcess = getpid();
  mi.thread = std::thread([] {
    run();
    Mirror& m = mirror();
    std::lock_guard ended(m.threadMu);
    m.threadRunning = false;
    m.threadChanged.notify_all();
  });
  return true;
}

void stopWindows() {
  Mirror& mi = mirror();
  if (mi.thread.joinable()) {
    {
      std::lock_guard lock(mi.threadMu);
      mi.stopping = true;
      mi.threadChanged.notify_all();  // a held end lets go
    }
    const char b = 1;
    if (write(mi.wake[1], &b, 1) < 0) {
      // the thread also ends at its next event
    }
    mi.thread.join();
  }
  std::lock_guard xlock(mi.xmu);  // the loss's note may write to the wake pipe
  {
    std::lock_guard lock(mi.threadMu);  // and the exit's stop
    if (mi.wake[0] >= 0) close(mi.wake[0]);
    if (mi.wake[1] >= 0) close(mi.wake[1]);
    mi.wake[0] = mi.wake[1] = -1;
  }
  endLocked(mi);
}

void syncWindows() {
  Mirror& mi = mirror();
  std::lock_guard xlock(mi.xmu);
  if (mi.dpy == nullptr) return;
  XSync(mi.dpy, False);  // everything the server sent before this is queued now
  drainLocked(mi);
  refreshMonitorsLocked(mi);  // monitors defined without an event reach the set too
}

bool isForeign(HWND h) {
  std::lock_guard lock(user::mgr().mu);
  return mirror().byHandle.count(user::key(h)) != 0;
}

namespace {
XWindow xidOf(HWND h) {
  std::lock_guard lock(user::mgr().mu);
  auto it = mirror().byHandle.find(user::key(h));
  return it == mirror().byHandle.end() ? 0 : it->second;
}
}  // namespace

bool setForeignPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  const XWindow xid = xidOf(h);
  Mirror& mi = mirror();
  std::lock_guard xlock(mi.xmu);
  if (xid == 0 || mi.dpy == nullptr) return false;
  if ((flags & SWP_NOMOVE) == 0) XMoveWindow(mi.dpy, xid, x, y);
  if ((flags & SWP_NOSIZE) == 0 && cx > 0 && cy > 0)
    XResizeWindow(mi.dpy, xid, static_cast<unsigned>(cx), static_cast<unsigned>(cy));
  if ((flags & SWP_NOZORDER) == 0) {
    if (after == HWND_BOTTOM) XLowerWindow(mi.dpy, xid);
    else XRaiseWindow(mi.dpy, xid);
  }
  if (flags & SWP_SHOWWINDOW) XMapWindow(mi.dpy, xid);
  if (flags & SWP_HIDEWINDOW) XUnmapWindow(mi.dpy, xid);
  XSync(mi.dpy, False);
  drainLocked(mi);
  return true;
}

bool showForeign(HWND h, int cmd) {
  const XWindow xid = xidOf(h);
  Mirror& mi = mirror();
  std::lock_guard xlock(mi.xmu);
  if (xid == 0 || mi.dpy == nullptr) return false;
  if (cmd == SW_HIDE) XUnmapWindow(mi.dpy, xid);
  else XMapRaised(mi.dpy, xid);
  XSync(mi.dpy, False);
  drainLocked(mi);
  return true;
}

bool focusForeign(HWND h) {
  const XWindow xid = xidOf(h);
  Mirror& mi = mirror();
  std::lock_guard xlock(mi.xmu);
  if (xid == 0 || mi.dpy == nullptr) return false;
  XRaiseWindow(mi.dpy, xid);
  XSetInputFocus(mi.dpy, xid, RevertToParent, CurrentTime);
  XSync(mi.dpy, False);
  drainLocked(mi);
  return true;
}

namespace {

// Rows [first, last) of a picture (rows `fromStride` apart) to the same rows of out's part.
void copyPart(const char* from, std::ptrdiff_t fromStride, int first, int last, int x0, int y0, int w,
              std::uint32_t* out, std::ptrdiff_t outStride) {
  for (int y = first; y < last; ++y)
    std::memcpy(out + static_cast<std::ptrdiff_t>(y0 + y) * outStride + x0, from + y * fromStride,
                static_cast<std::size_t>(w) * 4);
}

// One read of the window's redirected picture (its own content, whatever covers it on the screen),
// the part [x0, x0 + w) x [y0, y0 + h) into out's rows; false when the server refuses it (the
// window is no longer viewable, or smaller than the part). Into the shared segment, a large part
// is read in bands of about half a megabyte whose requests go out together: each band is copied
// into out while the server writes the next, so the copy adds about one band to the read.
bool readWindowLocked(Mirror& mi, XWindow xid, Visual* visual, int depth, int x0, int y0, int w, int h,
                      std::uint32_t* out, std::ptrdiff_t outStride) {
  const Pixmap pm = XCompositeNameWindowPixmap(mi.dpy, xid);
  XImage* img = nullptr;
  if (mi.shm && ensureSegmentLocked(mi, static_cast<std::size_t>(w) * h * 4)) {
    img = XShmCreateImage(mi.dpy, visual, static_cast<unsigned>(depth), ZPixmap, mi.seg.shmaddr, &mi.seg,
                          static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (img != nullptr &&
        (img->bits_per_pixel != 32 || static_cast<std::size_t>(img->bytes_per_line) * img->height > mi.segSize)) {
      img->data = nullptr;  // the segment's memory
      XDestroyImage(img);
      img = nullptr;
    }
  }
  if (img != nullptr) {
    constexpr std::size_t kBandBytes = std::size_t{512} << 10;
    const std::ptrdiff_t stride = img->bytes_per_line;
    const int bands = static_cast<int>(
        std::clamp<std::size_t>(static_cast<std::size_t>(stride) * h / kBandBytes, 1, static_cast<std::size_t>(h)));
    xcb_connection_t* c = XGetXCBConnection(mi.dpy);
    std::vector<xcb_shm_get_image_cookie_t> reads;
    reads.reserve(static_cast<std::size_t>(bands));
    for (int k = 0; k < bands; ++k) {
      const int first = h * k / bands, last = h * (k + 1) / bands;
      reads.push_back(xcb_shm_get_image(c, static_cast<xcb_drawable_t>(pm), static_cast<int16_t>(x0),
                                        static_cast<int16_t>(y0 + first), static_cast<uint16_t>(w),
                                        static_cast<uint16_t>(last - first), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                        static_cast<xcb_shm_seg_t>(mi.seg.shmseg),
                                        static_cast<uint32_t>(first * stride)));
    }
    XFreePixmap(mi.dpy, pm);  // after the reads, which name it
    xcb_flush(c);
    bool ok = true;
    for (int k = 0; k < bands; ++k) {
      xcb_generic_error_t* error = nullptr;
      xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(c, reads[static_cast<std::size_t>(k)], &error);
      ok = ok && reply != nullptr && error == nullptr;  // every reply is taken, whatever came before
      free(reply);
      free(error);
      if (ok) copyPart(img->data, stride, h * k / bands, h * (k + 1) / bands, x0, y0, w, out, outStride);
    }
    img->data = nullptr;
    XDestroyImage(img);
    return ok;
  }
  img = XGetImage(mi.dpy, pm, x0, y0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  XFreePixmap(mi.dpy, pm);
  if (img == nullptr) return false;
  const bool ok = img->bits_per_pixel == 32;
  if (ok) copyPart(img->data, img->bytes_per_line, 0, h, x0, y0, w, out, outStride);
  XDestroyImage(img);
  return ok;
}

}  // namespace

bool printForeign(HWND window, std::uint32_t* out, std::ptrdiff_t outStride, const RECT& part) {
  const XWindow xid = xidOf(window);
  Mirror& mi = mirror();
  std::lock_guard xlock(mi.xmu);
  if (xid == 0 || mi.dpy == nullptr || out == nullptr) return false;
  const int x0 = std::max(0, static_cast<int>(part.left)), y0 = std::max(0, static_cast<int>(part.top));
  // The window last read, read again without asking the server about it first: one that has since
  // shrunk below the part, been unmapped or destroyed makes the server refuse the read, and it is
  // asked about as on a first read. A part beyond the size it had is left to that first-read way,
  // which clips the part to the window instead of having the read refused every time.
  const Mirror::Read& last = mi.lastRead;
  if (xid == last.xid && part.right <= last.width && part.bottom <= last.height && part.right > x0 &&
      part.bottom > y0) {
    const int w = static_cast<int>(part.right) - x0, h = static_cast<int>(part.bottom) - y0;
    if (readWindowLocked(mi, xid, last.visual, last.depth, x0, y0, w, h, out, outStride)) return true;
    mi.lastRead.xid = 0;
    XSync(mi.dpy, False);
    (void)takeError(mi.dpy);  // the refused read's errors, so that none is taken for a later call's
  }
  XWindowAttributes a{};
  if (!XGetWindowAttributes(mi.dpy, xid, &a) || a.map_state != IsViewable) return false;
  // The part of the window's picture that lands on the target.
  const int w = std::min(a.width, static_cast<int>(part.right)) - x0, h = std::min(a.height, static_cast<int>(part.bottom)) - y0;
  if (w <= 0 || h <= 0) return true;
  if (!readWindowLocked(mi, xid, a.visual, a.depth, x0, y0, w, h, out, outStride)) return false;
  mi.lastRead = Mirror::Read{xid, a.width, a.height, a.depth, a.visual};
  return true;
}

}  // namespace qev::win32::x11::detail

unsigned long qev::win32::x11::windowOf(HWND window) { return detail::xidOf(window); }

void qev::win32::x11::holdMirrorEndingForTesting(bool hold) {
  Mirror& mi = mirror();
  std::unique_lock lock(mi.threadMu);
  mi.holdEnding = hold;
  if (hold || !mi.endingHeld) return;
  mi.threadChanged.notify_all();
  mi.threadChanged.wait(lock, [&] { return !mi.threadRunning; });
}

bool qev::win32::x11::mirrorEndingHeldForTesting() {
  Mirror& mi = mirror();
  std::lock_guard lock(mi.threadMu);
  return mi.endingHeld;
}
