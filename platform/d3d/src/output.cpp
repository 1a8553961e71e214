// DXGI outputs and desktop duplication. Outputs are the monitors of the Win32 stand-in's monitor
// set (the X display's RandR monitors while it reads a display); a duplication reads its output
// from that display: XDamage on the root says when the output changed, the server copies the
// damaged parts into a private segment (through a shared pixmap over it; XShmGetImage where the
// server has no shared pixmaps, and for an output that changes all over), XFixes gives the
// pointer's shape and its changes, a pointer query its position. A wait for a frame sleeps until
// the server sends something (damage, a new shape, the pointer's raw motion through XInput 2) or
// a test switch changes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/xcb.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal.h"
#include "win32/capture_exclusion.h"
#include "win32/x11.h"
#include "xloss/xloss.h"

namespace qev::d3d {

namespace {

struct Switches {
  DXGI_MODE_ROTATION rotation = DXGI_MODE_ROTATION_IDENTITY;
  HRESULT duplicateFailure = S_OK;
  HRESULT acquireFailure = S_OK;
  bool hasShape = false;
  PointerShape shape;
  int shapeVersion = 0;
  bool hidden = false;
  bool imageInVideoMemory = false;
  std::function<void()> betweenDamageAndRead;
};

std::mutex g_switchMutex;
std::map<HMONITOR, Switches> g_switches;
std::atomic<int> g_duplications{0};
std::atomic<int> g_acquires{0};
std::atomic<int> g_desktopMaps{0};
std::atomic<int> g_desktopImages{0};
std::atomic<bool> g_polledWaits{false};
std::atomic<int> g_looks{0};

// The wake descriptors of the duplications alive: a switch that changes wakes their waits.
std::mutex g_wakeMutex;
std::set<int> g_wakes;

void wakeWaits() {
  std::lock_guard lock(g_wakeMutex);
  const std::uint64_t one = 1;
  for (int fd : g_wakes)
    if (write(fd, &one, sizeof one) < 0) {
      // full (it is read at the next wait): woken already
    }
}

// QEV_D3D_ACQUIRE_FAILURE (an HRESULT, decimal or 0x hexadecimal) makes every acquire of a
// program fail that way unless a test switch says otherwise: for programs a test starts.
HRESULT acquireFailureOfEnvironment() {
  static const HRESULT hr = [] {
    const char* v = std::getenv("QEV_D3D_ACQUIRE_FAILURE");
    return v != nullptr && *v != 0 ? static_cast<HRESULT>(std::strtoul(v, nullptr, 0)) : S_OK;
  }();
  return hr;
}

Switches switchesOf(HMONITOR m) {
  std::lock_guard lock(g_switchMutex);
  auto it = g_switches.find(m);
  if (it != g_switches.end()) return it->second;
  Switches s;
  s.acquireFailure = acquireFailureOfEnvironment();
  return s;
}

template <class F>
void editSwitches(HMONITOR m, F f) {
  {
    std::lock_guard lock(g_switchMutex);
    auto it = g_switches.find(m);
    if (it == g_switches.end()) {
      it = g_switches.emplace(m, Switches{}).first;
      it->second.acquireFailure = acquireFailureOfEnvironment();
    }
    f(it->second);
  }
  wakeWaits();
}

// X errors on the duplications' connections are swallowed (the calls that can fail are checked by
// their results); errors on other connections go to the handler that was there before.
std::mutex g_errorMutex;
std::set<Display*> g_connections;
XErrorHandler g_previousHandler = nullptr;
bool g_handlerInstalled = false;

int onXError(Display* d, XErrorEvent* e) {
  XErrorHandler previous;
  {
    std::lock_guard lock(g_errorMutex);
    if (g_connections.count(d) != 0) return 0;
    previous = g_previousHandler;
  }
  return previous != nullptr ? previous(d, e) : 0;
}

void ownConnection(Display* d) {
  std::lock_guard lock(g_errorMutex);
  if (!g_handlerInstalled) {
    g_previousHandler = XSetErrorHandler(onXError);
    g_handlerInstalled = true;
  }
  g_connections.insert(d);
}

void releaseConnection(Display* d) {
  std::lock_guard lock(g_errorMutex);
  g_connections.erase(d);
}

LONGLONG ticks() {
  LARGE_INTEGER t{};
  QueryPerformanceCounter(&t);
  return std::max<LONGLONG>(t.QuadPart, 1);  // 0 means "no update" to the reader
}

bool swapsSides(DXGI_MODE_ROTATION r) { return r == DXGI_MODE_ROTATION_ROTATE90 || r == DXGI_MODE_ROTATION_ROTATE270; }

bool sameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool intersects(const RECT& a, int x, int y, int w, int h) {
  return x < a.right && x + w > a.left && y < a.bottom && y + h > a.top;
}

// XFixes hands the cursor over with premultiplied alpha; a colour pointer shape is straight alpha.
uint32_t unpremultiply(uint32_t argb) {
  const uint32_t a = argb >> 24;
  if (a == 0 || a == 255) return a == 0 ? 0 : argb;
  uint32_t out = a << 24;
  for (int shift : {0, 8, 16}) {
    const uint32_t c = (argb >> shift) & 0xFF;
    out |= std::min<uint32_t>(255, (c * 255 + a / 2) / a) << shift;
  }
  return out;
}

// One System V segment the server writes the output into, private to this user (IPC_PRIVATE, 0600,
// removed once both ends attached). Textures show its pixels as a view; it stays mapped here while
// one does, after the server has let it go.
class Segment final : public CpuPixels {
 public:
  Segment(std::uint8_t* data, std::size_t pitch, int width, int height, XShmSegmentInfo info)
      : CpuPixels(data, pitch, width, height), info(info), stale(static_cast<std::size_t>(height), 1) {}
  ~Segment() override {
    if (info.shmaddr != nullptr) shmdt(info.shmaddr);
  }
  std::uint8_t* bytes() { return const_cast<std::uint8_t*>(data()); }
  XShmSegmentInfo info;
  bool attached = false;
  std::uint64_t written = 0;  // when the server last wrote it (count of reads)
  std::vector<char> stale;  // rows the server changed since this segment last read them
  std::vector<RECT> staleParts;  // the same as rectangles (empty with rows stale: the whole)
  Pixmap pixmap = 0;             // the segment as a pixmap the server copies parts into
};

class Duplication final : public IDXGIOutputDuplication, public RefCounted {
 public:
  Duplication(HMONITOR monitor, RECT rect, DXGI_MODE_ROTATION rotation, bool imageInVideoMemory)
      : monitor_(monitor), rect_(rect), rotation_(rotation), imageInVideoMemory_(imageInVideoMemory) {
    ++g_duplications;
  }
  ~Duplication() override {
    close();
    if (wake_ >= 0) {
      std::lock_guard lock(g_wakeMutex);
      g_wakes.erase(wake_);
      ::close(wake_);
    }
    safeRelease(texture_);
    safeRelease(context_);
    safeRelease(device_);
    --g_duplications;
  }

  // Opens the display and prepares damage, cursor notification, the segment and the texture.
  HRESULT open(const std::string& display, ID3D11Device* device) {
    dpy_ = qev::xloss::openDisplay(display.c_str());  // a server that goes away ends this duplication alone
    if (dpy_ == nullptr) return DXGI_ERROR_UNSUPPORTED;
    ownConnection(dpy_);
    int damageError = 0, fixesError = 0, major = 0, minor = 0;
    Bool pixmaps = False;  // shared pixmaps: the server copies just the damaged parts into a segment
    if (!XDamageQueryExtension(dpy_, &damageEvent_, &damageError) ||
        !XFixesQueryExtension(dpy_, &fixesEvent_, &fixesError) || !XShmQueryVersion(dpy_, &major, &minor, &pixmaps))
      return DXGI_ERROR_UNSUPPORTED;
    root_ = DefaultRootWindow(dpy_);
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy_, root_, &attrs);
    // The output's part of the root (a monitor reaching past the root reads no further).
    left_ = std::max<int>(rect_.left, 0);
    top_ = std::max<int>(rect_.top, 0);
    width_ = std::min<int>(rect_.right, attrs.width) - left_;
    height_ = std::min<int>(rect_.bottom, attrs.height) - top_;
    if (width_ <= 0 || height_ <= 0) return DXGI_ERROR_UNSUPPORTED;
    damage_ = XDamageCreate(dpy_, root_, XDamageReportNonEmpty);
    if (pixmaps && XShmPixmapFormat(dpy_) == ZPixmap) {
      XGCValues v{};
      v.subwindow_mode = IncludeInferiors;
      v.graphics_exposures = False;
      copyGc_ = XCreateGC(dpy_, root_, GCSubwindowMode | GCGraphicsExposures, &v);
    }
    XFixesSelectCursorInput(dpy_, root_, XFixesDisplayCursorNotifyMask);
    // The pointer's moves as events (raw motion reaches the root whatever window is under the
    // pointer); without XInput 2 the waits look at the pointer every 10 ms.
    int xiEvent = 0, xiError = 0, xiMajor = 2, xiMinor = 0;
    if (!g_polledWaits.load(std::memory_order_relaxed) &&
        XQueryExtension(dpy_, "XInputExtension", &xiOpcode_, &xiEvent, &xiError) &&
        XIQueryVersion(dpy_, &xiMajor, &xiMinor) == Success) {
      unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
      XISetMask(bits, XI_RawMotion);
      XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
      XISelectEvents(dpy_, root_, &mask, 1);
    } else {
      xiOpcode_ = -1;
    }
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ >= 0) {
      std::lock_guard lock(g_wakeMutex);
      g_wakes.insert(wake_);
    }
    // The pointer's position is asked here while the damage's round trip is under way; without
    // this connection it is asked on the main one, a round trip of its own.
    pointer_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(pointer_) != 0) {
      xcb_disconnect(pointer_);
      pointer_ = nullptr;
    }
    if (!makeSegment()) return E_OUTOFMEMORY;
    current_ = segments_.front();
    device_ = device;
    device_->AddRef();
    device_->GetImmediateContext(&context_);
    const UINT w = static_cast<UINT>(swapsSides(rotation_) ? height_ : width_);
    const UINT h = static_cast<UINT>(swapsSides(rotation_) ? width_ : height_);
    D3D11_TEXTURE2D_DESC d{w, h, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                           D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
    return device_->CreateTexture2D(&d, nullptr, &texture_);
  }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (sameIid(riid, IID_IUnknown) || sameIid(riid, IID_IDXGIObject) || sameIid(riid, IID_IDXGIOutputDuplication)) {
      *out = static_cast<IDXGIOutputDuplication*>(this);
      addRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  QEV_D3D_REFCOUNT
  HRESULT SetPrivateData(REFGUID, UINT, const void*) override { return S_OK; }
  HRESULT SetPrivateDataInterface(REFGUID, const IUnknown*) override { return S_OK; }
  HRESULT GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }
  HRESULT GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }

  void GetDesc(DXGI_OUTDUPL_DESC* desc) override {
    if (!desc) return;
    *desc = DXGI_OUTDUPL_DESC{};
    desc->ModeDesc.Width = static_cast<UINT>(swapsSides(rotation_) ? height_ : width_);
    desc->ModeDesc.Height = static_cast<UINT>(swapsSides(rotation_) ? width_ : height_);
    desc->ModeDesc.RefreshRate = DXGI_RATIONAL{60, 1};
    desc->ModeDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc->Rotation = rotation_;
    // Upright, the desktop image is the segment the server wrote: system memory. A turned panel's
    // picture is turned into a texture.
    desc->DesktopImageInSystemMemory = imageInSystemMemory() ? TRUE : FALSE;
  }

  HRESULT AcquireNextFrame(UINT timeoutMs, DXGI_OUTDUPL_FRAME_INFO* info, IDXGIResource** resource) override {
    if (!info || !resource) return E_INVALIDARG;
    *resource = nullptr;
    ++g_acquires;
    if (held_) return DXGI_ERROR_INVALID_CALL;  // the last frame was not released
    Switches sw = switchesOf(monitor_);
    if (sw.acquireFailure != S_OK) {
      if (sw.acquireFailure == DXGI_ERROR_ACCESS_LOST) lost_ = true;
      return sw.acquireFailure;
    }
    // A new mode (here: a new rotation) ends the duplication, as on the system.
    if (sw.rotation != rotation_) lost_ = true;
    if (lost_) return DXGI_ERROR_ACCESS_LOST;

    // The time-out is real time: the server's changes come in real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool read = false;
    for (bool first = true;; first = false) {
      if (!first) sw = switchesOf(monitor_);  // a switch that woke the wait
      if (!collect(sw, read) || qev::xloss::lost(dpy_)) {  // the desktop's server went away
        lost_ = true;
        return DXGI_ERROR_ACCESS_LOST;
      }
      if (damaged_ || pointerMoved_ || shapeChanged_) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return DXGI_ERROR_WAIT_TIMEOUT;
      // The pointer moved after its position was asked (the move's event came with the look): look
      // again at once rather than sleep on news already taken.
      if (pointerNews_) continue;
      waitForNews(static_cast<int>(left.count()));
    }

    *info = DXGI_OUTDUPL_FRAME_INFO{};
    frameDirty_.clear();
    if (damaged_) {
      if (sw.betweenDamageAndRead) {
        editSwitches(monitor_, [](Switches& s) { s.betweenDamageAndRead = nullptr; });
        sw.betweenDamageAndRead();
      }
      // Read with the damage, unless something made the segment stale since (a window hidden).
      const bool current = read && current_ != nullptr &&
                           std::find(current_->stale.begin(), current_->stale.end(), 1) == current_->stale.end();
      if ((!current && !readOutput()) || qev::xloss::lost(dpy_)) {
        lost_ = true;
        return DXGI_ERROR_ACCESS_LOST;
      }
      info->LastPresentTime.QuadPart = ticks();
      info->AccumulatedFrames = 1;
      frameDirty_ = dirtyOfFrame();
      info->TotalMetadataBufferSize = static_cast<UINT>(frameDirty_.size() * sizeof(RECT));
    }
    if (pointerMoved_ || shapeChanged_) info->LastMouseUpdateTime.QuadPart = ticks();
    info->PointerPosition.Position = POINT{pointerX_ - shapeInfo_.HotSpot.x - rect_.left,
                                           pointerY_ - shapeInfo_.HotSpot.y - rect_.top};
    info->PointerPosition.Visible = pointerVisible_ ? TRUE : FALSE;
    if (shapeChanged_) info->PointerShapeBufferSize = static_cast<UINT>(shape_.size());
    damaged_ = pointerMoved_ = shapeChanged_ = false;
    const HRESULT hr = texture_->QueryInterface(IID_IDXGIResource, reinterpret_cast<void**>(resource));
    held_ = SUCCEEDED(hr);
    return hr;
  }

  // The parts of the output the server reported damaged since the last frame, in the image's
  // coordinates (a turned panel reports its whole image).
  HRESULT GetFrameDirtyRects(UINT bufferSize, RECT* rects, UINT* required) override {
    if (!required) return E_INVALIDARG;
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    *required = static_cast<UINT>(frameDirty_.size() * sizeof(RECT));
    if (bufferSize < *required || (!rects && *required > 0)) return DXGI_ERROR_MORE_DATA;
    if (!frameDirty_.empty()) std::memcpy(rects, frameDirty_.data(), *required);
    return S_OK;
  }
  // The server does not say what moved: no move rectangles, the damage covers moves.
  HRESULT GetFrameMoveRects(UINT, DXGI_OUTDUPL_MOVE_RECT*, UINT* required) override {
    if (!required) return E_INVALIDARG;
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    *required = 0;
    return S_OK;
  }
  HRESULT GetFramePointerShape(UINT bufferSize, void* buffer, UINT* required,
                               DXGI_OUTDUPL_POINTER_SHAPE_INFO* info) override {
    if (!required || !info) return E_INVALIDARG;
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    *required = static_cast<UINT>(shape_.size());
    if (bufferSize < shape_.size() || (!buffer && !shape_.empty())) return DXGI_ERROR_MORE_DATA;
    if (!shape_.empty()) std::memcpy(buffer, shape_.data(), shape_.size());
    *info = shapeInfo_;
    return S_OK;
  }
  // The held frame's desktop image, upright, rows top-down; its fourth byte is what the server
  // left there (no alpha). Only while a frame is held, and only where the image is in system memory.
  HRESULT MapDesktopSurface(DXGI_MAPPED_RECT* locked) override {
    if (!locked) return E_INVALIDARG;
    if (!imageInSystemMemory()) return DXGI_ERROR_UNSUPPORTED;
    if (!held_ || mapped_ || current_ == nullptr) return DXGI_ERROR_INVALID_CALL;
    locked->Pitch = static_cast<INT>(current_->pitch());
    locked->pBits = const_cast<BYTE*>(current_->data());
    mapped_ = true;
    ++g_desktopMaps;
    return S_OK;
  }
  HRESULT UnMapDesktopSurface() override {
    if (!mapped_) return DXGI_ERROR_INVALID_CALL;
    mapped_ = false;
    return S_OK;
  }
  HRESULT ReleaseFrame() override {
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    held_ = false;
    mapped_ = false;
    return S_OK;
  }

 private:
  bool upright() const {
    return rotation_ == DXGI_MODE_ROTATION_IDENTITY || rotation_ == DXGI_MODE_ROTATION_UNSPECIFIED;
  }
  bool imageInSystemMemory() const { return upright() && !imageInVideoMemory_; }

  // A new segment the server attached, every row of it still to be read.
  bool makeSegment() {
    const int screen = DefaultScreen(dpy_);
    XShmSegmentInfo info{};
    XImage* probe = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), static_cast<unsigned>(DefaultDepth(dpy_, screen)),
                                    ZPixmap, nullptr, &info, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    if (probe == nullptr) return false;
    const int bpp = probe->bits_per_pixel;
    const auto pitch = static_cast<std::size_t>(probe->bytes_per_line);
    XDestroyImage(probe);
    if (bpp != 32) return false;
    const std::size_t size = pitch * static_cast<std::size_t>(height_);
    // Private to this user and gone with the last detach: the desktop's pixels are nowhere else.
    info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (info.shmid < 0) return false;
    info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    if (info.shmaddr == reinterpret_cast<char*>(-1)) {
      shmctl(info.shmid, IPC_RMID, nullptr);
      return false;
    }
    info.readOnly = False;
    auto segment = std::make_shared<Segment>(reinterpret_cast<std::uint8_t*>(info.shmaddr), pitch, width_, height_, info);
    ++g_desktopImages;
    segment->attached = XShmAttach(dpy_, &segment->info) != 0;
    if (segment->attached && copyGc_ != nullptr && static_cast<std::size_t>(width_) * 4 == pitch)
      segment->pixmap = XShmCreatePixmap(dpy_, root_, info.shmaddr, &segment->info, static_cast<unsigned>(width_),
                                         static_cast<unsigned>(height_), static_cast<unsigned>(DefaultDepth(dpy_, screen)));
    XSync(dpy_, False);  // the server has attached (or refused) once this returns
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (!segment->attached) return false;
    segments_.push_back(std::move(segment));
    return true;
  }

  // The segment the next picture is read into: one no texture shows (the duplication's own
  // texture lets go of its picture first), the least stale of them; a new one while fewer than
  // three exist; else the oldest, whose viewers take their own copies.
  Segment* segmentToWrite() {
    Segment* best = nullptr;
    std::size_t bestStale = 0;
    for (auto& seg : segments_) {
      if (seg->hasViewers()) continue;
      const auto n = static_cast<std::size_t>(std::count(seg->stale.begin(), seg->stale.end(), 1));
      if (best == nullptr || n < bestStale) {
        best = seg.get();
        bestStale = n;
      }
    }
    if (best != nullptr) return best;
    if (segments_.size() < 3 && makeSegment()) return segments_.back().get();
    Segment* oldest = segments_.front().get();
    for (auto& seg : segments_)
      if (seg->written < oldest->written) oldest = seg.get();
    oldest->detachViewers();
    return oldest;
  }

  // Rows [top, bottom) of the output from the server into the segment, full width (the server
  // writes rows at the width's pitch, so a band lands in place).
  bool readRows(Segment& seg, int top, int bottom) {
    const int screen = DefaultScreen(dpy_);
    XImage* band = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), static_cast<unsigned>(DefaultDepth(dpy_, screen)),
                                   ZPixmap, nullptr, &seg.info, static_cast<unsigned>(width_),
                                   static_cast<unsigned>(bottom - top));
    if (band == nullptr) return false;
    band->data = reinterpret_cast<char*>(seg.bytes() + static_cast<std::size_t>(top) * seg.pitch());
    const bool ok = XShmGetImage(dpy_, root_, band, left_, top_ + top, AllPlanes) != 0;
    band->data = nullptr;  // the segment is not XDestroyImage's to free
    XDestroyImage(band);
    return ok;
  }

  // The stale parts of the segment read again: with a pixmap over it, the server copies each
  // damaged rectangle into place (no reply each, one round trip in all); else the stale rows are
  // read in few bands (near runs join; many runs read as one).
  bool readStale(Segment& seg) {
    if (seg.pixmap != 0 && !seg.staleParts.empty()) {
      for (const RECT& r : seg.staleParts)
        XCopyArea(dpy_, root_, seg.pixmap, copyGc_, left_ + r.left, top_ + r.top, static_cast<unsigned>(r.right - r.left),
                  static_cast<unsigned>(r.bottom - r.top), r.left, r.top);
      XSync(dpy_, False);
      seg.staleParts.clear();
      std::fill(seg.stale.begin(), seg.stale.end(), 0);
      return true;
    }
    seg.staleParts.clear();
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < height_;) {
      if (!seg.stale[static_cast<std::size_t>(y)]) {
        ++y;
        continue;
      }
      int end = y;
      while (end < height_ && seg.stale[static_cast<std::size_t>(end)]) ++end;
      if (!runs.empty() && y - runs.back().second < 16) {
        runs.back().second = end;
      } else {
        runs.emplace_back(y, end);
      }
      y = end;
    }
    if (runs.size() > 8) runs = {{runs.front().first, runs.back().second}};
    for (const auto& [top, bottom] : runs)
      if (!readRows(seg, top, bottom)) return false;
    std::fill(seg.stale.begin(), seg.stale.end(), 0);
    return true;
  }

  void markStale(RECT r) {
    r = RECT{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, width_),
             std::min<LONG>(r.bottom, height_)};
    if (r.right <= r.left || r.bottom <= r.top) return;
    const RECT whole{0, 0, width_, height_};
    for (auto& seg : segments_) {
      std::fill(seg->stale.begin() + r.top, seg->stale.begin() + r.bottom, 1);
      // Many parts are copied as the whole.
      if (seg->staleParts.size() >= 32) seg->staleParts.assign(1, whole);
      if (seg->staleParts.size() != 1 || !sameRect(seg->staleParts[0], whole)) seg->staleParts.push_back(r);
    }
  }

  // The frame's dirty rectangles: the damage since the last frame, in the image's coordinates.
  std::vector<RECT> dirtyOfFrame() {
    std::vector<RECT> out;
    const bool turned = rotation_ != DXGI_MODE_ROTATION_IDENTITY && rotation_ != DXGI_MODE_ROTATION_UNSPECIFIED;
    if (turned || wholeDirty_ || pendingDirty_.size() > 64) {
      const LONG w = swapsSides(rotation_) ? height_ : width_, h = swapsSides(rotation_) ? width_ : height_;
      out.push_back(RECT{0, 0, w, h});
    } else {
      out = pendingDirty_;
    }
    pendingDirty_.clear();
    wholeDirty_ = false;
    return out;
  }

  void close() {
    if (dpy_ == nullptr) return;
    for (auto& seg : segments_) {
      if (seg->pixmap != 0) XFreePixmap(dpy_, seg->pixmap);
      if (seg->attached) XShmDetach(dpy_, &seg->info);
    }
    if (taken_ != 0) XFixesDestroyRegion(dpy_, taken_);
    taken_ = 0;
    damageTaken_ = false;
    if (copyGc_ != nullptr) XFreeGC(dpy_, copyGc_);
    if (damage_ != 0) XDamageDestroy(dpy_, damage_);
    XSync(dpy_, False);
    // Textures that still show a segment keep it mapped; the server has let go of them all.
    segments_.clear();
    current_.reset();
    releaseConnection(dpy_);
    qev::xloss::closeDisplay(dpy_);  // its server may be gone
    dpy_ = nullptr;
    if (pointer_ != nullptr) xcb_disconnect(pointer_);
    pointer_ = nullptr;
  }

  // Takes every event the server sent up to now, the damage and the pointer's state; false when
  // the output could not be read. Where the damage is read together with the pixels, it is taken
  // whether or not an event told of it, and the pointer is asked on a connection of its own before
  // that round trip and answered after it: one wait for everything. `read`: a segment now holds the
  // output as it is.
  bool collect(const Switches& sw, bool& read) {
    ++g_looks;
    pointerNews_ = false;
    // A window taken out of (or given back to) capture changes the picture without any damage.
    std::vector<qev::win32::ExcludedWindow> hidden = hiddenWindows();
    if (hidden != hidden_) {
      hidden_ = std::move(hidden);
      damaged_ = wholeDirty_ = true;
      markStale(RECT{0, 0, width_, height_});
    }
    Window rootReturn = 0, child = 0;
    int x = pointerX_, y = pointerY_, wx = 0, wy = 0;
    unsigned mask = 0;
    if (canReadWithDamage(sw)) {
      const bool asked = pointer_ != nullptr;
      xcb_query_pointer_cookie_t question{};
      if (asked) {
        question = xcb_query_pointer(pointer_, static_cast<xcb_window_t>(root_));
        xcb_flush(pointer_);
      } else {
        XQueryPointer(dpy_, root_, &rootReturn, &child, &x, &y, &wx, &wy, &mask);
      }
      taken_ = XFixesCreateRegion(dpy_, nullptr, 0);
      XDamageSubtract(dpy_, damage_, None, taken_);
      XFixesTranslateRegion(dpy_, taken_, -left_, -top_);
      damageTaken_ = true;
      if (!readTakenDamage(read)) return false;
      takeEvents(sw);  // the round trip above brought every event sent before it
      if (asked) {
        xcb_query_pointer_reply_t* answer = xcb_query_pointer_reply(pointer_, question, nullptr);
        if (answer != nullptr) {
          x = answer->root_x;
          y = answer->root_y;
        }
        free(answer);
      }
    } else {
      // The pointer's round trip also brings every event the server sent before it (no sync of its own).
      XQueryPointer(dpy_, root_, &rootReturn, &child, &x, &y, &wx, &wy, &mask);
      if (takeEvents(sw)) {
        taken_ = XFixesCreateRegion(dpy_, nullptr, 0);
        XDamageSubtract(dpy_, damage_, None, taken_);
        XFixesTranslateRegion(dpy_, taken_, -left_, -top_);
        damageTaken_ = true;
        takeDamage();
      }
    }
    const bool visible = !sw.hidden && x >= rect_.left && x < rect_.right && y >= rect_.top && y < rect_.bottom;
    if (first_ || x != pointerX_ || y != pointerY_ || visible != pointerVisible_) pointerMoved_ = true;
    pointerX_ = x;
    pointerY_ = y;
    pointerVisible_ = visible;
    if (sw.hasShape != usingSwitchShape_ || (sw.hasShape && sw.shapeVersion != shapeVersion_)) shapeChanged_ = true;
    if (first_) damaged_ = shapeChanged_ = wholeDirty_ = true;
    first_ = false;
    if (shapeChanged_) loadShape(sw);
    return true;
  }

  // Sleeps until the server sends something, a switch changes or `ms` pass. Events a round trip
  // already read into the connection's queue wake no poll: then it returns at once.
  void waitForNews(int ms) {
    if (XEventsQueued(dpy_, QueuedAfterFlush) > 0) return;
    pollfd p[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_, POLLIN, 0}};
    const bool evented = xiOpcode_ >= 0;
    const int n = evented && wake_ >= 0 ? 2 : 1;
    poll(p, static_cast<nfds_t>(n), evented ? ms : std::min(ms, 10));  // else the pointer is polled
    if (n == 2 && p[1].revents != 0) {
      std::uint64_t count = 0;
      if (read(wake_, &count, sizeof count) < 0) {
        // drained by an earlier wait
      }
    }
  }

  // The events read so far: a new cursor shape is noted; true when damage was reported.
  bool takeEvents(const Switches& sw) {
    bool damageSeen = false;
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (e.type == damageEvent_ + XDamageNotify) damageSeen = true;
      if (e.type == fixesEvent_ + XFixesCursorNotify && !sw.hasShape) shapeChanged_ = true;
      if (e.type == GenericEvent && e.xcookie.extension == xiOpcode_) pointerNews_ = true;
    }
    return damageSeen;
  }

  // Whether the taken damage and the pixels under it can be read in one round trip: an upright
  // output read through segment pixmaps, with no picture to compose under hidden windows and no
  // test waiting between the damage and the read.
  bool canReadWithDamage(const Switches& sw) const {
    return upright() && copyGc_ != nullptr && !segments_.empty() && segments_.front()->pixmap != 0 &&
           hidden_.empty() && !sw.betweenDamageAndRead;
  }

  // The taken damage (in the output's coordinates) fetched: the frame's dirty parts, stale in
  // every segment.
  // The damage taken: noted as dirty and stale. Returns the pixels it covers on the output (a part
  // covered twice counts twice).
  std::int64_t takeDamage() {
    int n = 0;
    std::int64_t area = 0;
    XRectangle* rects = XFixesFetchRegion(dpy_, taken_, &n);
    for (int i = 0; i < n; ++i) {
      if (!intersects(RECT{0, 0, width_, height_}, rects[i].x, rects[i].y, rects[i].width, rects[i].height)) continue;
      damaged_ = true;
      const RECT r{std::max<LONG>(rects[i].x, 0), std::max<LONG>(rects[i].y, 0),
                   std::min<LONG>(rects[i].x + rects[i].width, width_),
                   std::min<LONG>(rects[i].y + rects[i].height, height_)};
      area += static_cast<std::int64_t>(r.right - r.left) * (r.bottom - r.top);
      pendingDirty_.push_back(r);
      markStale(r);
    }
    if (rects != nullptr) XFree(rects);
    XFixesDestroyRegion(dpy_, taken_);
    taken_ = 0;
    damageTaken_ = false;
    return area;
  }

  // The damage taken by collect, when still to be fetched, is read into a segment together with
  // what that segment missed before, in one copy clipped to both; fetching the damage afterwards
  // is the round trip that waits for the copy. After damage over half the output or more, the
  // whole output is read instead. `read`: a segment now holds the output as it is.
  bool readTakenDamage(bool& read) {
    if (!damageTaken_) return true;
    if (!hidden_.empty()) {  // a picture to compose: read as before
      takeDamage();
      return true;
    }
    Texture* texture = textureOf(texture_);
    current_.reset();
    if (texture != nullptr) dropTextureView(texture);
    Segment* seg = segmentToWrite();
    const bool whole = std::count(seg->stale.begin(), seg->stale.end(), 1) > 0 && seg->staleParts.empty();
    std::vector<XRectangle> missed;
    for (const RECT& r : seg->staleParts)
      missed.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                  static_cast<unsigned short>(r.right - r.left),
                                  static_cast<unsigned short>(r.bottom - r.top)});
    // An output that changed all over at the last read is read whole by a shared-memory image read,
    // the server's faster way for a whole picture (its clipped copy into a shared pixmap took about
    // a fifth longer for a 1080p output); the damage is fetched after it all the same.
    if (whole || lastDamageLarge_) {
      const bool ok = readRows(*seg, 0, height_);
      lastDamageLarge_ = 2 * takeDamage() >= static_cast<std::int64_t>(width_) * height_;
      if (!ok) return false;
    } else {
      XserverRegion clip = XFixesCreateRegion(dpy_, missed.data(), static_cast<int>(missed.size()));
      XFixesUnionRegion(dpy_, clip, clip, taken_);
      XFixesSetGCClipRegion(dpy_, copyGc_, 0, 0, clip);
      XCopyArea(dpy_, root_, seg->pixmap, copyGc_, left_, top_, static_cast<unsigned>(width_),
                static_cast<unsigned>(height_), 0, 0);
      XFixesSetGCClipRegion(dpy_, copyGc_, 0, 0, None);
      XFixesDestroyRegion(dpy_, clip);
      lastDamageLarge_ = 2 * takeDamage() >= static_cast<std::int64_t>(width_) * height_;  // waits for the copy
    }
    std::fill(seg->stale.begin(), seg->stale.end(), 0);
    seg->staleParts.clear();
    seg->written = ++writes_;
    for (auto& s : segments_)
      if (s.get() == seg) current_ = s;
    read = true;
    CpuView view;
    view.pixels = current_;
    view.opaque = true;
    return texture != nullptr && setTextureView(texture, view);
  }

  void loadShape(const Switches& sw) {
    usingSwitchShape_ = sw.hasShape;
    shapeVersion_ = sw.shapeVersion;
    if (sw.hasShape) {
      shape_ = sw.shape.bytes;
      shapeInfo_ = DXGI_OUTDUPL_POINTER_SHAPE_INFO{sw.shape.type, sw.shape.width, sw.shape.height, sw.shape.pitch,
                                                   sw.shape.hotSpot};
      return;
    }
    XFixesCursorImage* c = XFixesGetCursorImage(dpy_);
    if (c == nullptr) {
      shape_.clear();
      shapeInfo_ = DXGI_OUTDUPL_POINTER_SHAPE_INFO{DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR, 0, 0, 0, {0, 0}};
      return;
    }
    shape_.resize(static_cast<size_t>(c->width) * c->height * 4);
    for (size_t i = 0; i < static_cast<size_t>(c->width) * c->height; ++i) {
      const auto argb = static_cast<uint32_t>(c->pixels[i]);  // B, G, R, A in memory: the colour layout
      const uint32_t straight = unpremultiply(argb);
      std::memcpy(&shape_[i * 4], &straight, 4);
    }
    shapeInfo_ = DXGI_OUTDUPL_POINTER_SHAPE_INFO{DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR, c->width, c->height,
                                                 static_cast<UINT>(c->width) * 4u, POINT{c->xhot, c->yhot}};
    XFree(c);
  }

  // Visible windows of other processes excluded from capture over this output.
  std::vector<qev::win32::ExcludedWindow> hiddenWindows() const {
    return qev::win32::excludedWindows(RECT{left_, top_, left_ + width_, top_ + height_});
  }

  // Paints the desktop under the hidden windows as if they were not there.
  void recomposeHidden(Segment& seg) {
    if (hidden_.empty()) return;
    qev::win32::paintUnderExcluded(reinterpret_cast<uint32_t*>(seg.bytes()),
                                   static_cast<std::ptrdiff_t>(seg.pitch() / 4),
                                   RECT{left_, top_, left_ + width_, top_ + height_}, hidden_);
  }

  // The output into the texture, in panel orientation: a desktop point (x, y) sits at (y, W-1-x)
  // turned 90 degrees, at (W-1-x, H-1-y) turned 180 and at (H-1-y, x) turned 270. Upright, the
  // texture shows the segment itself, its alpha read as opaque: no copy.
  bool readOutput() {
    const bool upright = rotation_ == DXGI_MODE_ROTATION_IDENTITY || rotation_ == DXGI_MODE_ROTATION_UNSPECIFIED;
    // The picture under hidden windows is composed anew from other windows: read it all.
    if (!hidden_.empty() || !upright) markStale(RECT{0, 0, width_, height_});
    Texture* texture = textureOf(texture_);
    if (texture != nullptr && upright) {
      // The texture's picture is let go first: the segment it shows may be the one to write.
      current_.reset();
      dropTextureView(texture);
    }
    Segment* seg = upright ? segmentToWrite() : segments_.front().get();
    if (!readStale(*seg)) return false;
    seg->written = ++writes_;
    recomposeHidden(*seg);
    const int w = width_, h = height_;
    if (upright) {
      for (auto& s : segments_)
        if (s.get() == seg) current_ = s;
      CpuView view;
      view.pixels = current_;
      view.opaque = true;
      return texture != nullptr && setTextureView(texture, view);
    }
    const uint8_t* base = seg->data();
    const int pw = swapsSides(rotation_) ? h : w;
    if (panel_ == nullptr) panel_ = std::make_unique_for_overwrite<uint32_t[]>(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(base + static_cast<size_t>(y) * seg->pitch());
      switch (rotation_) {
        case DXGI_MODE_ROTATION_ROTATE90:
          for (int x = 0; x < w; ++x) panel_[static_cast<size_t>(w - 1 - x) * pw + y] = row[x] | 0xFF000000u;
          break;
        case DXGI_MODE_ROTATION_ROTATE180:
          for (int x = 0; x < w; ++x)
            panel_[static_cast<size_t>(h - 1 - y) * pw + (w - 1 - x)] = row[x] | 0xFF000000u;
          break;
        case DXGI_MODE_ROTATION_ROTATE270:
          for (int x = 0; x < w; ++x) panel_[static_cast<size_t>(x) * pw + (h - 1 - y)] = row[x] | 0xFF000000u;
          break;
        default: {
          uint32_t* out = &panel_[static_cast<size_t>(y) * pw];
          for (int x = 0; x < w; ++x) out[x] = row[x] | 0xFF000000u;
        }
      }
    }
    context_->UpdateSubresource(texture_, 0, nullptr, panel_.get(), static_cast<UINT>(pw) * 4u, 0);
    return true;
  }

  HMONITOR monitor_;
  RECT rect_;
  DXGI_MODE_ROTATION rotation_;
  bool imageInVideoMemory_;
  Display* dpy_ = nullptr;
  int xiOpcode_ = -1;  // XInput 2's major opcode; -1: no raw motion events (the pointer is polled)
  int wake_ = -1;      // signalled when a switch changes
  xcb_connection_t* pointer_ = nullptr;  // the pointer's queries
  Window root_ = 0;
  int damageEvent_ = 0;
  int fixesEvent_ = 0;
  Damage damage_ = 0;
  GC copyGc_ = nullptr;  // root to segment pixmaps, the windows' content included
  std::vector<std::shared_ptr<Segment>> segments_;
  std::shared_ptr<Segment> current_;  // the one the texture shows
  std::uint64_t writes_ = 0;
  std::vector<RECT> pendingDirty_;  // damage since the last frame
  bool lastDamageLarge_ = false;    // the last damage read covered half the output or more
  XserverRegion taken_ = 0;         // damage taken from the server, not yet fetched
  bool damageTaken_ = false;
  bool wholeDirty_ = false;
  std::vector<RECT> frameDirty_;    // the held frame's dirty rectangles
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  ID3D11Texture2D* texture_ = nullptr;
  std::unique_ptr<uint32_t[]> panel_;  // a turned output's pixels in panel orientation
  bool first_ = true;
  bool held_ = false;
  bool mapped_ = false;  // the held frame's desktop image is mapped
  bool lost_ = false;
  bool damaged_ = false;
  bool pointerMoved_ = false;
  bool pointerNews_ = false;  // the last look took a raw motion event
  bool shapeChanged_ = false;
  int pointerX_ = 0, pointerY_ = 0;
  bool pointerVisible_ = false;
  bool usingSwitchShape_ = false;
  int shapeVersion_ = 0;
  std::vector<uint8_t> shape_;
  DXGI_OUTDUPL_POINTER_SHAPE_INFO shapeInfo_{};
  std::vector<qev::win32::ExcludedWindow> hidden_;
};

class Output final : public IDXGIOutput1, public RefCounted {
 public:
  Output(HMONITOR monitor, const MONITORINFOEXW& info) : monitor_(monitor), info_(info) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (sameIid(riid, IID_IUnknown) || sameIid(riid, IID_IDXGIObject) || sameIid(riid, IID_IDXGIOutput) ||
        sameIid(riid, IID_IDXGIOutput1)) {
      *out = static_cast<IDXGIOutput1*>(this);
      addRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  QEV_D3D_REFCOUNT
  HRESULT SetPrivateData(REFGUID, UINT, const void*) override { return S_OK; }
  HRESULT SetPrivateDataInterface(REFGUID, const IUnknown*) override { return S_OK; }
  HRESULT GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }
  HRESULT GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override {
    if (!desc) return E_INVALIDARG;
    *desc = DXGI_OUTPUT_DESC{};
    std::wcsncpy(desc->DeviceName, info_.szDevice, 31);
    desc->DesktopCoordinates = info_.rcMonitor;
    desc->AttachedToDesktop = TRUE;
    desc->Rotation = switchesOf(monitor_).rotation;
    desc->Monitor = monitor_;
    return S_OK;
  }
  HRESULT GetDisplayModeList(DXGI_FORMAT, UINT, UINT* count, DXGI_MODE_DESC*) override {
    if (count) *count = 0;
    return E_NOTIMPL;
  }
  HRESULT FindClosestMatchingMode(const DXGI_MODE_DESC*, DXGI_MODE_DESC*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT WaitForVBlank() override { return E_NOTIMPL; }
  HRESULT TakeOwnership(IUnknown*, BOOL) override { return E_NOTIMPL; }
  void ReleaseOwnership() override {}
  HRESULT GetGammaControlCapabilities(DXGI_GAMMA_CONTROL_CAPABILITIES*) override { return E_NOTIMPL; }
  HRESULT SetGammaControl(const DXGI_GAMMA_CONTROL*) override { return E_NOTIMPL; }
  HRESULT GetGammaControl(DXGI_GAMMA_CONTROL*) override { return E_NOTIMPL; }
  HRESULT SetDisplaySurface(IDXGISurface*) override { return E_NOTIMPL; }
  HRESULT GetDisplaySurfaceData(IDXGISurface*) override { return E_NOTIMPL; }
  HRESULT GetFrameStatistics(DXGI_FRAME_STATISTICS*) override { return E_NOTIMPL; }
  HRESULT GetDisplayModeList1(DXGI_FORMAT, UINT, UINT* count, DXGI_MODE_DESC1*) override {
    if (count) *count = 0;
    return E_NOTIMPL;
  }
  HRESULT FindClosestMatchingMode1(const DXGI_MODE_DESC1*, DXGI_MODE_DESC1*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetDisplaySurfaceData1(IDXGIResource*) override { return E_NOTIMPL; }

  HRESULT DuplicateOutput(IUnknown* device, IDXGIOutputDuplication** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    ID3D11Device* d3d = nullptr;
    if (!device || FAILED(device->QueryInterface(IID_ID3D11Device, reinterpret_cast<void**>(&d3d))))
      return E_INVALIDARG;
    const Switches sw = switchesOf(monitor_);
    HRESULT hr = sw.duplicateFailure;
    // Without a display there is nothing to duplicate: the in-memory desktop has no pixels here.
    const std::string display = qev::win32::x11::displayName();
    if (hr == S_OK && display.empty()) hr = DXGI_ERROR_UNSUPPORTED;
    if (hr == S_OK) {
      auto* dup = new Duplication(monitor_, info_.rcMonitor, sw.rotation, sw.imageInVideoMemory);
      hr = dup->open(display, d3d);
      if (SUCCEEDED(hr)) {
        *out = dup;
      } else {
        dup->Release();
      }
    }
    d3d->Release();
    return hr;
  }

 private:
  HMONITOR monitor_;
  MONITORINFOEXW info_;
};

BOOL CALLBACK collectMonitor(HMONITOR m, HDC, LPRECT, LPARAM p) {
  reinterpret_cast<std::vector<HMONITOR>*>(p)->push_back(m);
  return TRUE;
}

}  // namespace

HRESULT enumOutput(UINT index, IDXGIOutput** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(nullptr, nullptr, collectMonitor, reinterpret_cast<LPARAM>(&monitors));
  if (index >= monitors.size()) return DXGI_ERROR_NOT_FOUND;
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitors[index], reinterpret_cast<MONITORINFO*>(&info))) return DXGI_ERROR_NOT_FOUND;
  *out = new Output(monitors[index], info);
  return S_OK;
}

void setOutputRotation(HMONITOR monitor, DXGI_MODE_ROTATION rotation) {
  editSwitches(monitor, [&](Switches& s) { s.rotation = rotation; });
}
void setDuplicateFailure(HMONITOR monitor, HRESULT hr) {
  editSwitches(monitor, [&](Switches& s) { s.duplicateFailure = hr; });
}
void setAcquireFailure(HMONITOR monitor, HRESULT hr) {
  editSwitches(monitor, [&](Switches& s) { s.acquireFailure = hr; });
}
void setPointerShape(HMONITOR monitor, const PointerShape* shape) {
  editSwitches(monitor, [&](Switches& s) {
    s.hasShape = shape != nullptr;
    if (shape) s.shape = *shape;
    ++s.shapeVersion;
  });
}
void setBetweenDamageAndRead(HMONITOR monitor, std::function<void()> f) {
  editSwitches(monitor, [&](Switches& s) { s.betweenDamageAndRead = std::move(f); });
}
void setPointerHidden(HMONITOR monitor, bool hidden) {
  editSwitches(monitor, [&](Switches& s) { s.hidden = hidden; });
}
void setImageInVideoMemory(HMONITOR monitor, bool inVideoMemory) {
  editSwitches(monitor, [&](Switches& s) { s.imageInVideoMemory = inVideoMemory; });
}
void resetOutputs() {
  {
    std::lock_guard lock(g_switchMutex);
    g_switches.clear();
  }
  wakeWaits();
}
void pollDuplicationWaits(bool polled) { g_polledWaits.store(polled); }
int duplicationLookCount() { return g_looks.load(); }
int duplicationCount() { return g_duplications.load(); }
int acquireCount() { return g_acquires.load(); }
int desktopMapCount() { return g_desktopMaps.load(); }
int desktopImageCount() { return g_desktopImages.load(); }

}  // namespace qev::d3d
