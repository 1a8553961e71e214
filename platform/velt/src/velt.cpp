// The window-capture library over the X server: a window's picture comes from its composite
// pixmap, a display's from the root window inside the monitor's rectangle, both through XShm
// where the server offers it. Pictures are cut to the source rectangle, the X cursor drawn in,
// fitted to the largest size and inverted on request. Every call is recorded for the test export,
// and log lines reach the program's callback from a thread of the library's own.
#include "velt/velt.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "win32/capture_exclusion.h"
#include "win32/x11.h"
#include "xloss/xloss.h"
#include "xregion/row_bands.h"
#include "xregion/row_copy.h"

#define VELT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// ---- switches and the record of calls ----

struct Switches {
  std::mutex mu;
  int supported = -1;
  bool border = true;
  long long failStartMonitor = 0;
  long long failStartWindow = 0;
  long long failSetCursor = 0;
  std::set<uintptr_t> denied;
  std::string calls;
};
Switches& switches() {
  static auto* s = [] {
    auto* sw = new Switches;
    // A program started with QEV_VELT_BORDER=0 has a library that cannot remove the border (the
    // switch for processes a test starts, which have no test export call of their own).
    const char* border = std::getenv("QEV_VELT_BORDER");
    if (border != nullptr && std::strcmp(border, "0") == 0) sw->border = false;
    return sw;
  }();
  return *s;
}

// The record is for tests, which take it often. The screen capturer sets its size and source on
// every frame, so a program that never takes it keeps only its last lines: at most this much.
constexpr size_t kRecordKept = size_t{1} << 20;

void record(const std::string& line) {
  Switches& s = switches();
  std::lock_guard lock(s.mu);
  s.calls += line;
  s.calls += '\n';
  if (s.calls.size() > kRecordKept) {  // the older half goes, from a line's start
    const size_t from = s.calls.find('\n', s.calls.size() - kRecordKept / 2);
    s.calls.erase(0, from + 1);
  }
}

// True when the call is to fail (a counted failure is used up).
bool failNow(long long Switches::*which) {
  Switches& s = switches();
  std::lock_guard lock(s.mu);
  long long& n = s.*which;
  if (n == 0) return false;
  if (n > 0) --n;
  return true;
}

std::string hex(uintptr_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%lx", static_cast<unsigned long>(v));
  return b;
}

// ---- the log thread ----

class Logger {
 public:
  ~Logger() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void setCallback(velt::LogFunc f) {
    std::lock_guard lock(mu_);
    callback_ = f;
  }
  void post(int level, std::string text) {
    {
      std::lock_guard lock(mu_);
      queue_.emplace_back(level, std::move(text));
      ++posted_;
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    cv_.notify_all();
  }
  void flush() {
    std::unique_lock lock(mu_);
    const unsigned long long target = posted_;
    done_.wait(lock, [&] { return delivered_ >= target || !thread_.joinable(); });
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto [level, text] = std::move(queue_.front());
      queue_.pop_front();
      velt::LogFunc f = callback_;
      lock.unlock();
      if (f != nullptr) f(level, text.data(), text.size());
      lock.lock();
      ++delivered_;
      done_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_;
  std::deque<std::pair<int, std::string>> queue_;
  velt::LogFunc callback_ = nullptr;
  unsigned long long posted_ = 0;
  unsigned long long delivered_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};
Logger& logger() {
  static Logger l;
  return l;
}
void log(int level, const std::string& text) { logger().post(level, text); }

// ---- the X connection ----

// One connection for every capture object, used under its lock. Errors on it (a window that went
// away between two requests) are noted, errors of other connections go to the handler before ours.
struct XConn {
  std::mutex mu;
  Display* dpy = nullptr;
  // Counts the connections opened: a new connection may get the address of a closed one, and
  // segments attached on the old one are not attached on it.
  uint64_t generation = 0;
  std::string name;
  bool shm = false;
  bool fixes = false;
  bool damage = false;  // XDamage and XFixes regions: pictures are kept and read where they changed
};
XConn& xconn() {
  static auto* c = new XConn;
  return *c;
}
std::atomic<Display*> trappedDisplay{nullptr};
std::atomic<bool> trappedError{false};
XErrorHandler previousHandler = nullptr;

int onXError(Display* d, XErrorEvent* e) {
  if (d == trappedDisplay.load()) {
    trappedError.store(true);
    return 0;
  }
  return previousHandler != nullptr ? previousHandler(d, e) : 0;
}

std::string displayName() {
  std::string n = qev::win32::x11::displayName();
  if (n.empty()) {
    const char* env = std::getenv("DISPLAY");
    if (env != nullptr) n = env;
  }
  return n;
}

// Once the library is unloaded, Xlib's handlers must no longer point into it.
__attribute__((destructor)) void restoreHandlers() {
  if (previousHandler == nullptr) return;
  XErrorHandler e = XSetErrorHandler(previousHandler);
  if (e != onXError) XSetErrorHandler(e);
}

void closeLocked() {
  XConn& c = xconn();
  if (c.dpy == nullptr) return;
  qev::xloss::closeDisplay(c.dpy);
  trappedDisplay.store(nullptr);
  c.dpy = nullptr;
  c.name.clear();
}

// The open connection to the display in use (xconn().mu held); null without one.
Display* displayLocked() {
  XConn& c = xconn();
  const std::string want = displayName();
  // A server that went away ends only this connection's use: dropped here, at the next call.
  if (c.dpy != nullptr && c.name == want && !qev::xloss::lost(c.dpy)) return c.dpy;
  closeLocked();
  if (want.empty()) return nullptr;
  Display* d = qev::xloss::openDisplay(want.c_str());
  if (d == nullptr) return nullptr;
  static std::once_flag handler;
  std::call_once(handler, [] { previousHandler = XSetErrorHandler(onXError); });
  trappedDisplay.store(d);
  int ev = 0, err = 0;
  if (!XCompositeQueryExtension(d, &ev, &err)) {
    qev::xloss::closeDisplay(d);
    trappedDisplay.store(nullptr);
    return nullptr;
  }
  // Windows keep their own pictures while covered: the server keeps each top-level window's
  // content off screen (an automatic redirection lasts as long as this connection).
  XCompositeRedirectSubwindows(d, DefaultRootWindow(d), CompositeRedirectAutomatic);
  c.shm = XShmQueryExtension(d) != 0;
  c.fixes = XFixesQueryExtension(d, &ev, &err) != 0;
  c.damage = c.fixes && XDamageQueryExtension(d, &ev, &err) != 0;
  c.dpy = d;
  ++c.generation;
  c.name = want;
  return d;
}

// Runs the requests of f and answers whether the server accepted all of them.
// Every block ends with a round trip, so no error of an earlier block is still on its way.
template <typename F>
bool trapped(Display* d, F&& f) {
  trappedError.store(false);
  f();
  XSync(d, False);
  return !trappedError.exchange(false);
}

// The same for a block whose last request waits for its reply: the server answers requests in
// order, so every error of the block has come by then and no further round trip is needed.
template <typename F>
bool trappedToReply(F&& f) {
  trappedError.store(false);
  f();
  return !trappedError.exchange(false);
}

Window xidOf(HWND w) {
  const auto v = reinterpret_cast<uintptr_t>(w);
  return (v & 1u) != 0 ? static_cast<Window>(v >> 1) : 0;
}

struct WindowState {
  bool exists = false;
  bool viewable = false;
  bool topLevel = false;
  int x = 0, y = 0, width = 0, height = 0, depth = 0;
  Visual* visual = nullptr;
};

WindowState windowState(Display* d, Window w, bool withParent = true) {
  WindowState s;
  if (w == 0) return s;
  XWindowAttributes a{};
  Window root = 0, parent = 0, child = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  int rx = 0, ry = 0;
  Status got = 0, tree = 0;
  // Every request of the block waits for its reply: no round trip of its own is needed.
  const bool ok = trappedToReply([&] {
    got = XGetWindowAttributes(d, w, &a);
    if (got != 0 && withParent) tree = XQueryTree(d, w, &root, &parent, &children, &n);
    if (got != 0) XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
  });
  if (children != nullptr) XFree(children);
  if (!ok || got == 0) return s;
  s.exists = true;
  s.viewable = a.map_state == IsViewable;
  s.topLevel = tree != 0 && parent == DefaultRootWindow(d);
  s.x = rx;
  s.y = ry;
  s.width = a.width;
  s.height = a.height;
  s.depth = a.depth;
  s.visual = a.visual;
  return s;
}

// A shared-memory image kept between captures, remade when the size, depth or connection changes.
struct ShmImage {
  Display* dpy = nullptr;
  uint64_t generation = 0;  // of the connection the segment is attached on
  XImage* img = nullptr;
  XShmSegmentInfo seg{};
  int width = 0, height = 0, depth = 0;

  void release() {
    if (img == nullptr) return;
    // A connection that is gone has no attachment left to undo.
    if (xconn().dpy != nullptr && generation == xconn().generation) {
      XShmDetach(dpy, &seg);
      XSync(dpy, False);
    }
    img->data = nullptr;
    XDestroyImage(img);
    shmdt(seg.shmaddr);
    img = nullptr;
  }
  bool ensure(Display* d, Visual* visual, int w, int h, int dep) {
    if (img != nullptr && dpy == d && generation == xconn().generation && width == w && height == h && depth == dep)
      return true;
    release();
    if (!xconn().shm) return false;
    XImage* i = XShmCreateImage(d, visual, dep, ZPixmap, nullptr, &seg, w, h);
    if (i == nullptr) return false;
    seg.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(i->bytes_per_line) * h, IPC_CREAT | 0600);
    void* at = seg.shmid >= 0 ? shmat(seg.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
    if (at == reinterpret_cast<void*>(-1)) {
      if (seg.shmid >= 0) shmctl(seg.shmid, IPC_RMID, nullptr);
      XDestroyImage(i);
      return false;
    }
    seg.shmaddr = i->data = static_cast<char*>(at);
    seg.readOnly = False;
    bool attached = false;
    const bool accepted = trapped(d, [&] { attached = XShmAttach(d, &seg) != 0; });
    // Removed only once the server has attached (the block ends with a round trip): a segment
    // marked for removal before that is one the server may refuse.
    shmctl(seg.shmid, IPC_RMID, nullptr);
    if (!accepted || !attached) {
      i->data = nullptr;
      XDestroyImage(i);
      shmdt(at);
      return false;
    }
    dpy = d;
    generation = xconn().generation;
    img = i;
    width = w;
    height = h;
    depth = dep;
    return true;
  }
};

// A picture read from the server: rows top-down at data, stride bytes apart, 32 bits a pixel (the
// top byte as the server gives it). It lives in the kept segment, or in an image of its own.
struct ServerImage {
  uint8_t* data = nullptr;
  int stride = 0;
  XImage* owned = nullptr;
  ~ServerImage() {
    if (owned != nullptr) XDestroyImage(owned);
  }
};

}  // namespace

// The host's shared block as the library knows it: the same name and virtual operations, so each
// side releases the other's blocks through them.
namespace zaro {
class _SharedBase {
 public:
  virtual ~_SharedBase() = default;
  virtual uint8_t* data() = 0;
  virtual uint8_t* begin() = 0;
  virtual size_t size() const = 0;
  virtual int32_t addRef() = 0;
  virtual int32_t release() = 0;  // at 0 the block frees itself
};
}  // namespace zaro

namespace {

// A block of the library's own: header and bytes in one allocation, the bytes on a cache line
// (the row copies' streaming stores need 16-byte boundaries).
class OwnBlock final : public zaro::_SharedBase {
 public:
  static constexpr size_t kAlign = 64;
  static OwnBlock* create(size_t size) {
    void* at = ::operator new(kHeader + size, std::align_val_t{kAlign}, std::nothrow);
    return at != nullptr ? new (at) OwnBlock(size) : nullptr;
  }
  uint8_t* data() override { return reinterpret_cast<uint8_t*>(this) + kHeader; }
  uint8_t* begin() override { return data(); }
  size_t size() const override { return size_; }
  int32_t addRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  int32_t release() override {
    const int32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
      this->~OwnBlock();
      ::operator delete(static_cast<void*>(this), std::align_val_t{kAlign});
    }
    return left;
  }

 private:
  explicit OwnBlock(size_t size) : size_(size) {}
  size_t size_;
  std::atomic<int32_t> refs_{1};
  static const size_t kHeader;
};
const size_t OwnBlock::kHeader = (sizeof(OwnBlock) + OwnBlock::kAlign - 1) / OwnBlock::kAlign * OwnBlock::kAlign;

zaro::_SharedBase* blockOf(velt::Block* b) { return reinterpret_cast<zaro::_SharedBase*>(b); }

// The picture's buffer, emptied, with room for `size` bytes: the memory it has when that is large
// enough (a new screen-sized block on every frame costs its page faults each time).
bool reserve(velt::PictureBuffer& buffer, size_t size) {
  const size_t room = buffer.end > buffer.begin ? static_cast<size_t>(buffer.end - buffer.begin) : 0;
  if (room < size) {
    OwnBlock* block = OwnBlock::create(size);
    if (block == nullptr) return false;
    if (buffer.shared != nullptr) blockOf(buffer.shared)->release();
    buffer.shared = reinterpret_cast<velt::Block*>(static_cast<zaro::_SharedBase*>(block));
    buffer.begin = block->data();
    buffer.end = buffer.begin + size;
  }
  buffer.readPos = buffer.writePos = buffer.begin;
  return true;
}


// A BGRA picture of w x h with rows packed; answers its size in bytes.
size_t setBgra(velt::PictureFormat& format, int w, int h) {
  format = velt::PictureFormat{4, w, h, {w * 4, 0, 0, 0}, {0, 0, 0, 0}};
  return static_cast<size_t>(w) * 4 * static_cast<size_t>(h);
}

// Reads a w × h area of a drawable. name gives the drawable (a window's composite pixmap) inside
// the same trapped block, so a window that went away between two requests fails the read instead
// of the program.
template <typename Name>
bool readArea(Display* d, ShmImage& shm, Name&& name, Visual* visual, int depth, int x, int y, int w, int h,
              ServerImage& out) {
  if (w <= 0 || h <= 0 || (depth != 24 && depth != 32)) return false;
  Drawable from = 0;
  if (shm.ensure(d, visual, w, h, depth)) {
    Bool got = False;
    if (trappedToReply([&] {
          from = name();
          got = XShmGetImage(d, from, shm.img, x, y, AllPlanes);
        }) &&
        got && shm.img->bits_per_pixel == 32) {
      out.data = reinterpret_cast<uint8_t*>(shm.img->data);
      out.stride = shm.img->bytes_per_line;
      return true;
    }
    // A segment the server refused once is refused every time: the next read attaches a new one,
    // this one goes the slow way.
    shm.release();
  }
  XImage* img = nullptr;
  trapped(d, [&] {
    if (from == 0) from = name();
    img = XGetImage(d, from, x, y, w, h, AllPlanes, ZPixmap);
  });
  if (img == nullptr) return false;
  out.owned = img;
  if (img->bits_per_pixel != 32) return false;
  out.data = reinterpret_cast<uint8_t*>(img->data);
  out.stride = img->bytes_per_line;
  return true;
}

// Draws the X cursor (premultiplied ARGB) into a top-down picture whose top-left is root (ox, oy).
// Answers the rectangle of the picture it may have drawn over.
RECT drawCursor(Display* d, ServerImage& px, int w, int h, int ox, int oy) {
  XFixesCursorImage* c = XFixesGetCursorImage(d);
  if (c == nullptr) return RECT{};
  const int left = c->x - c->xhot - ox;
  const int top = c->y - c->yhot - oy;
  const RECT drawn{left, top, left + c->width, top + c->height};
  for (int cy = 0; cy < c->height; ++cy) {
    const int y = top + cy;
    if (y < 0 || y >= h) continue;
    auto* row = reinterpret_cast<uint32_t*>(px.data + static_cast<size_t>(y) * px.stride);
    for (int cx = 0; cx < c->width; ++cx) {
      const int x = left + cx;
      if (x < 0 || x >= w) continue;
      const auto s = static_cast<uint32_t>(c->pixels[static_cast<size_t>(cy) * c->width + cx]);
      const uint32_t a = s >> 24;
      if (a == 0) continue;
      uint32_t& t = row[x];
      uint32_t out = 0xFF000000u;
      for (int shift : {0, 8, 16}) {
        const uint32_t sc = (s >> shift) & 0xFF, tc = (t >> shift) & 0xFF;
        out |= std::min<uint32_t>(255, sc + tc * (255 - a) / 255) << shift;
      }
      t = out;
    }
  }
  XFree(c);
  return drawn;
}

// ---- the capture object ----

class XCapture final : public velt::Capture {
 public:
  bool init(int mode) override {
    record("init " + std::to_string(mode));
    return true;
  }

  bool startWindow(HWND window) override {
    record("startWindow " + hex(reinterpret_cast<uintptr_t>(window)));
    if (failNow(&Switches::failStartWindow)) {
      log(2, "startWindow failed (switch)");
      return false;
    }
    if (xidOf(window) == 0) {
      // A window of the Win32 model (this process's or one another process published): it has
      // pixels only through its surface, which PrintWindow renders.
      if (!IsWindow(window)) {
        log(2, "startWindow, no such window " + hex(reinterpret_cast<uintptr_t>(window)));
        return false;
      }
      std::lock_guard own(mu_);
      model_ = window;
      window_ = 0;
      monitor_ = 0;
      capturing_ = true;
      log(3, "startWindow " + hex(reinterpret_cast<uintptr_t>(window)));
      return true;
    }
    XConn& c = xconn();
    std::lock_guard lock(c.mu);
    Display* d = displayLocked();
    const Window w = xidOf(window);
    if (d == nullptr || !windowState(d, w).exists) {
      log(2, "startWindow, no such window " + hex(reinterpret_cast<uintptr_t>(window)));
      return false;
    }
    std::lock_guard own(mu_);
    model_ = nullptr;
    window_ = w;
    monitor_ = 0;
    capturing_ = true;
    log(3, "startWindow " + hex(reinterpret_cast<uintptr_t>(window)));
    return true;
  }

  bool startMonitor(int32_t displayId) override {
    record("startMonitor " + std::to_string(displayId));
    if (failNow(&Switches::failStartMonitor)) {
      log(2, "startMonitor failed (switch)");
      return false;
    }
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(static_cast<uint32_t>(displayId))), &mi)) {
      log(2, "startMonitor, no such monitor " + std::to_string(displayId));
      return false;
    }
    std::lock_guard own(mu_);
    model_ = nullptr;
    window_ = 0;
    monitor_ = displayId;
    monitorRect_ = mi.rcMonitor;
    capturing_ = true;
    return true;
  }

  bool capture(velt::Picture* data) override {
    if (data == nullptr) return false;
    HWND model = nullptr;
    {
      std::lock_guard own(mu_);
      model = capturing_ ? model_ : nullptr;
    }
    if (model != nullptr) return captureModel(model, data);
    Window window = 0;
    RECT area{};
    RECT source{};
    bool cursor = true;
    bool invert = false;
    int maxW = 0, maxH = 0;
    {
      std::lock_guard own(mu_);
      if (!capturing_) return false;
      window = window_;
      area = monitorRect_;
      source = source_;
      cursor = cursor_;
      invert = invert_;
      maxW = maxW_;
      maxH = maxH_;
    }
    XConn& c = xconn();
    std::unique_lock lock(c.mu);
    Display* d = displayLocked();
    if (d == nullptr) return false;
    Drawable from = DefaultRootWindow(d);
    Visual* visual = DefaultVisual(d, DefaultScreen(d));
    int depth = DefaultDepth(d, DefaultScreen(d));
    Pixmap pixmap = 0;
    if (window != 0) {
      const WindowState s = windowState(d, window, false);
      if (!s.exists) {
        std::lock_guard own(mu_);
        capturing_ = false;
        return false;
      }
      if (!s.viewable) return false;  // no picture of an unmapped window
      visual = s.visual;
      depth = s.depth;
      area = RECT{s.x, s.y, s.x + s.width, s.y + s.height};
    }
    // The source rectangle (desktop coordinates) cuts the area.
    RECT cut = area;
    if (source.right > source.left && source.bottom > source.top) {
      cut.left = std::max(area.left, source.left);
      cut.top = std::max(area.top, source.top);
      cut.right = std::min(area.right, source.right);
      cut.bottom = std::min(area.bottom, source.bottom);
    }
    const int w = cut.right - cut.left, h = cut.bottom - cut.top;
    ServerImage px;
    const int readX = window != 0 ? cut.left - area.left : cut.left;
    const int readY = window != 0 ? cut.top - area.top : cut.top;
    const auto name = [&]() -> Drawable {
      if (window == 0) return from;
      if (pixmap == 0) pixmap = XCompositeNameWindowPixmap(d, window);
      return pixmap;
    };
    const bool kept = readKept(d, window != 0 ? window : from, name, visual, depth, readX, readY, w, h, cut,
                               window == 0, px);
    bool ok = kept || readArea(d, shm_, name, visual, depth, readX, readY, w, h, px);
    if (pixmap != 0) XFreePixmap(d, pixmap);
    if (ok && !kept && window == 0)
      qev::win32::leaveOutExcluded(reinterpret_cast<uint32_t*>(px.data), static_cast<std::ptrdiff_t>(px.stride / 4), cut);
    if (ok && cursor && c.fixes) {
      const RECT drawn = drawCursor(d, px, w, h, cut.left, cut.top);
      if (kept) kept_.drawnOver.push_back(drawn);  // read again next time
    }
    if (!ok) return false;
    int outW = w, outH = h;
    if (maxW > 0 && maxH > 0 && (w > maxW || h > maxH)) {
      const double k = std::min(static_cast<double>(maxW) / w, static_cast<double>(maxH) / h);
      outW = std::max(1, static_cast<int>(w * k));
      outH = std::max(1, static_cast<int>(h * k));
    }
    const size_t size = setBgra(data->format, outW, outH);
    if (!reserve(data->buffer, size)) return false;
    uint8_t* dst = data->buffer.begin;
    const int stride = data->format.stride[0];
    // Rows bottom-up, as the capturers' other 32-bit pictures: the last source row first.
    const uint8_t* last = px.data + static_cast<size_t>(h - 1) * px.stride;
    if (outW == w && outH == h)
      qev::xregion::copyRows(dst + static_cast<std::ptrdiff_t>(h - 1) * stride, -stride, px.data, px.stride,
                             static_cast<size_t>(w) * 4, h);
    else libyuv::ARGBScale(last, -px.stride, w, h, dst, stride, outW, outH, libyuv::kFilterBox);
    lock.unlock();
    if (invert) {
      for (int row = 0; row < outH; ++row) {
        auto* p = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(row) * stride);
        for (int col = 0; col < outW; ++col) p[col] ^= 0x00FFFFFFu;
      }
    }
    data->buffer.writePos = dst + size;
    return true;
  }

  bool captureModel(HWND model, velt::Picture* data) {
    RECT r{};
    if (!IsWindow(model) || !GetWindowRect(model, &r)) {
      std::lock_guard own(mu_);
      capturing_ = false;
      return false;
    }
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<uint8_t> px;
    if (bm != nullptr) {
      HGDIOBJ old = SelectObject(dc, bm);
      if (PrintWindow(model, dc, PW_RENDERFULLCONTENT))
        px.assign(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + static_cast<size_t>(w) * h * 4);
      SelectObject(dc, old);
      DeleteObject(bm);
    }
    DeleteDC(dc);
    if (px.empty()) return false;
    bool invert = false;
    int maxW = 0, maxH = 0;
    {
      std::lock_guard own(mu_);
      invert = invert_;
      maxW = maxW_;
      maxH = maxH_;
    }
    int outW = w, outH = h;
    if (maxW > 0 && maxH > 0 && (w > maxW || h > maxH)) {
      const double k = std::min(static_cast<double>(maxW) / w, static_cast<double>(maxH) / h);
      outW = std::max(1, static_cast<int>(w * k));
      outH = std::max(1, static_cast<int>(h * k));
    }
    const size_t size = setBgra(data->format, outW, outH);
    if (!reserve(data->buffer, size)) return false;
    uint8_t* dst = data->buffer.begin;
    const int stride = data->format.stride[0];
    const uint8_t* last = px.data() + static_cast<size_t>(h - 1) * w * 4;  // rows bottom-up
    if (outW == w && outH == h) libyuv::ARGBCopy(last, -w * 4, dst, stride, w, h);
    else libyuv::ARGBScale(last, -w * 4, w, h, dst, stride, outW, outH, libyuv::kFilterBox);
    if (invert) {
      for (int row = 0; row < outH; ++row) {
        auto* p = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(row) * stride);
        for (int col = 0; col < outW; ++col) p[col] ^= 0x00FFFFFFu;
      }
    }
    data->buffer.writePos = dst + size;
    return true;
  }

  void setMaxSize(int width, int height) override {
    record("setMaxSize " + std::to_string(width) + " " + std::to_string(height));
    std::lock_guard own(mu_);
    maxW_ = width;
    maxH_ = height;
  }
  void setSourceRect(RECT r) override {
    record("setSourceRect " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
           " " + std::to_string(r.bottom));
    std::lock_guard own(mu_);
    source_ = r;
  }
  void setInvertColors(bool on) override {
    record(std::string("setInvertColors ") + (on ? "1" : "0"));
    std::lock_guard own(mu_);
    invert_ = on;
  }
  void setUseDxgiAdapter(bool on) override { record(std::string("setUseDxgiAdapter ") + (on ? "1" : "0")); }
  void stop() override {
    record("stop");
    std::lock_guard own(mu_);
    capturing_ = false;
    window_ = 0;
    model_ = nullptr;
  }
  bool isCapturing() override {
    Window window = 0;
    HWND model = nullptr;
    {
      std::lock_guard own(mu_);
      if (!capturing_) return false;
      window = window_;
      model = model_;
    }
    if (model != nullptr) return IsWindow(model) != FALSE;
    if (window == 0) return true;
    XConn& c = xconn();
    std::lock_guard lock(c.mu);
    Display* d = displayLocked();
    const bool alive = d != nullptr && windowState(d, window).exists;
    if (!alive) {
      std::lock_guard own(mu_);
      capturing_ = false;
    }
    return alive;
  }
  bool setCursorEnabled(bool on) override {
    record(std::string("setCursorEnabled ") + (on ? "1" : "0"));
    if (failNow(&Switches::failSetCursor)) return false;
    std::lock_guard own(mu_);
    cursor_ = on;
    return true;
  }
  void unused() override {}
  void release() override {
    record("release");
    {
      std::lock_guard lock(xconn().mu);
      dropKeptLocked();
      shm_.release();
    }
    delete this;
  }

 private:
  // Reads the w x h area at (x, y) of the drawable `name` gives into the kept segment, again only
  // in the row bands that `target`'s damage names since the last read of the same area (the
  // damage is taken before the reads: a change drawn in between is read again next time), those
  // the pointer was drawn over and, on the screen (`screen`: `cut` is the area in root
  // coordinates), those under windows excluded from capture, whose content changes without
  // damage. False when the picture can't be kept (the caller reads the whole area).
  template <typename Name>
  bool readKept(Display* d, Drawable target, Name&& name, Visual* visual, int depth, int x, int y, int w, int h,
                const RECT& cut, bool screen, ServerImage& out) {
    XConn& c = xconn();
    if (!c.damage || w <= 0 || h <= 0 || (depth != 24 && depth != 32)) return false;
    const bool sameImage = shm_.img != nullptr && shm_.dpy == d && shm_.generation == c.generation &&
                           shm_.width == w && shm_.height == h && shm_.depth == depth;
    if (!shm_.ensure(d, visual, w, h, depth) || shm_.img->bits_per_pixel != 32) {
      dropKeptLocked();
      return false;
    }
    if (!sameImage || kept_.damage == 0 || kept_.generation != c.generation || kept_.target != target ||
        kept_.x != x || kept_.y != y) {
      dropKeptLocked();
      Damage made = 0;
      if (!trapped(d, [&] { made = XDamageCreate(d, target, XDamageReportNonEmpty); }) || made == 0) return false;
      kept_.damage = made;
      kept_.generation = c.generation;
      kept_.target = target;
      kept_.x = x;
      kept_.y = y;
    }
    int n = 0;
    XRectangle* rects = nullptr;
    const bool took = trappedToReply([&] {
      XserverRegion parts = XFixesCreateRegion(d, nullptr, 0);
      XDamageSubtract(d, kept_.damage, 0, parts);
      rects = XFixesFetchRegion(d, parts, &n);
      XFixesDestroyRegion(d, parts);
    });
    while (XPending(d) > 0) {  // the damage notices: nobody waits for them
      XEvent e;
      XNextEvent(d, &e);
    }
    std::vector<RECT> changed = std::move(kept_.drawnOver);
    kept_.drawnOver.clear();
    for (int i = 0; i < n && rects != nullptr; ++i)
      changed.push_back(RECT{rects[i].x - x, rects[i].y - y, rects[i].x - x + rects[i].width,
                             rects[i].y - y + rects[i].height});
    if (rects != nullptr) XFree(rects);
    std::vector<qev::win32::ExcludedWindow> excluded;
    if (screen) excluded = qev::win32::excludedWindows(cut);
    const auto local = [&](const RECT& r) {
      return RECT{r.left - cut.left, r.top - cut.top, r.right - cut.left, r.bottom - cut.top};
    };
    changed.insert(changed.end(), kept_.excluded.begin(), kept_.excluded.end());
    kept_.excluded.clear();
    for (const auto& e : excluded) kept_.excluded.push_back(local(e.rect));
    changed.insert(changed.end(), kept_.excluded.begin(), kept_.excluded.end());
    const auto bands = !took || kept_.whole ? std::vector<std::pair<int, int>>{{0, h}}
                                            : qev::xregion::rowBands(changed, RECT{0, 0, w, h}, 16);
    kept_.whole = true;  // until every read below succeeded
    XImage* img = shm_.img;
    const Drawable from = name();
    for (const auto& [top, bottom] : bands) {
      XImage band = *img;
      band.data = img->data + static_cast<std::ptrdiff_t>(top) * img->bytes_per_line;
      band.height = bottom - top;
      Bool got = False;
      if (!trappedToReply([&] { got = XShmGetImage(d, from, &band, x, y + top, AllPlanes); }) || !got) return false;
    }
    const std::ptrdiff_t stride = img->bytes_per_line / 4;
    if (!excluded.empty())
      for (const auto& [top, bottom] : bands)
        qev::win32::paintUnderExcluded(reinterpret_cast<uint32_t*>(img->data) + top * stride, stride,
                                       RECT{cut.left, cut.top + top, cut.right, cut.top + bottom}, excluded);
    kept_.whole = false;
    out.data = reinterpret_cast<uint8_t*>(img->data);
    out.stride = img->bytes_per_line;
    return true;
  }

  // Forgets the kept picture (the connection's lock held).
  void dropKeptLocked() {
    XConn& c = xconn();
    if (kept_.damage != 0 && c.dpy != nullptr && kept_.generation == c.generation) {
      Display* d = c.dpy;
      trapped(d, [&] { XDamageDestroy(d, kept_.damage); });
    }
    kept_ = Kept{};
  }

  // The picture in `shm_` as the last kept read left it.
  struct Kept {
    Damage damage = 0;
    uint64_t generation = 0;  // of the connection the damage is on
    Drawable target = 0;      // the root or the window whose damage it is
    int x = 0, y = 0;         // where in it the area lies
    bool whole = true;        // the next read takes the whole area
    std::vector<RECT> excluded;   // under windows excluded from capture at the last read (area coordinates)
    std::vector<RECT> drawnOver;  // where the pointer was drawn (area coordinates)
  };

  std::mutex mu_;
  ShmImage shm_;  // under the connection's lock
  Kept kept_;     // likewise
  Window window_ = 0;
  HWND model_ = nullptr;  // a window of the Win32 model instead of an X window
  int32_t monitor_ = 0;
  RECT monitorRect_{};
  RECT source_{};
  bool capturing_ = false;
  bool cursor_ = true;
  bool invert_ = false;
  int maxW_ = 0;
  int maxH_ = 0;
};

bool hasDisplay() {
  XConn& c = xconn();
  std::lock_guard lock(c.mu);
  return displayLocked() != nullptr;
}

}  // namespace

VELT_EXPORT velt::Capture* wgc_create() {
  record("create");
  return new XCapture;
}

VELT_EXPORT bool wgc_supported() {
  int s = -1;
  {
    std::lock_guard lock(switches().mu);
    s = switches().supported;
  }
  return s >= 0 ? s != 0 : hasDisplay();
}

#ifndef VELT_NO_CURSOR_SUPPORTED
VELT_EXPORT bool wgc_cursor_supported() { return true; }
#endif

VELT_EXPORT bool wgc_border_supported() {
  std::lock_guard lock(switches().mu);
  return switches().border;
}

VELT_EXPORT bool wgc_capturable(HWND window) {
  {
    std::lock_guard lock(switches().mu);
    if (switches().denied.count(reinterpret_cast<uintptr_t>(window)) != 0) return false;
  }
  XConn& c = xconn();
  std::lock_guard lock(c.mu);
  Display* d = displayLocked();
  if (d == nullptr) return false;
  const WindowState s = windowState(d, xidOf(window));
  return s.exists && s.viewable && s.topLevel;
}

#ifndef VELT_NO_LOGFUNC
VELT_EXPORT void wgc_logfunc(velt::LogFunc f) {
  record("logfunc");
  logger().setCallback(f);
}
#endif

VELT_EXPORT void velt_test_set(const char* key, long long value) {
  if (key == nullptr) return;
  Switches& s = switches();
  std::lock_guard lock(s.mu);
  const std::string k = key;
  if (k == "supported") s.supported = static_cast<int>(value);
  else if (k == "border") s.border = value != 0;
  else if (k == "fail_startMonitor") s.failStartMonitor = value;
  else if (k == "fail_startWindow") s.failStartWindow = value;
  else if (k == "fail_setCursorEnabled") s.failSetCursor = value;
  else if (k == "deny") s.denied.insert(static_cast<uintptr_t>(value));
  else if (k == "disconnect") {
    XConn& c = xconn();
    std::lock_guard x(c.mu);
    closeLocked();
  }
  else if (k == "reset") {
    s.supported = -1;
    s.border = true;
    s.failStartMonitor = s.failStartWindow = s.failSetCursor = 0;
    s.denied.clear();
    s.calls.clear();
  }
}

VELT_EXPORT size_t velt_test_take_calls(char* buffer, size_t size) {
  Switches& s = switches();
  std::lock_guard lock(s.mu);
  const size_t n = s.calls.size();
  if (buffer != nullptr && size > n) {
    std::memcpy(buffer, s.calls.data(), n);
    buffer[n] = '\0';
    s.calls.clear();
  }
  return n;
}

VELT_EXPORT void velt_test_log(int level, const char* text) { log(level, text != nullptr ? text : ""); }

VELT_EXPORT void velt_test_flush() { logger().flush(); }
