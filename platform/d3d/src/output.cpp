// DXGI outputs and desktop duplication. Outputs are the monitors of the Win32 stand-in's monitor
// set (the X display's RandR monitors while it reads a display); a duplication reads its output
// from that display: XDamage on the root says when the output changed, XShmGetImage reads it into
// a private segment, XFixes gives the pointer's shape and its changes, XQueryPointer its position.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal.h"
#include "win32/capture_exclusion.h"
#include "win32/x11.h"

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
};

std::mutex g_switchMutex;
std::map<HMONITOR, Switches> g_switches;
std::atomic<int> g_duplications{0};
std::atomic<int> g_acquires{0};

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
  std::lock_guard lock(g_switchMutex);
  auto it = g_switches.find(m);
  if (it == g_switches.end()) {
    it = g_switches.emplace(m, Switches{}).first;
    it->second.acquireFailure = acquireFailureOfEnvironment();
  }
  f(it->second);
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

class Duplication final : public IDXGIOutputDuplication, public RefCounted {
 public:
  Duplication(HMONITOR monitor, RECT rect, DXGI_MODE_ROTATION rotation)
      : monitor_(monitor), rect_(rect), rotation_(rotation) {
    ++g_duplications;
  }
  ~Duplication() override {
    close();
    safeRelease(texture_);
    safeRelease(context_);
    safeRelease(device_);
    --g_duplications;
  }

  // Opens the display and prepares damage, cursor notification, the segment and the texture.
  HRESULT open(const std::string& display, ID3D11Device* device) {
    dpy_ = XOpenDisplay(display.c_str());
    if (dpy_ == nullptr) return DXGI_ERROR_UNSUPPORTED;
    ownConnection(dpy_);
    int damageError = 0, fixesError = 0, major = 0, minor = 0;
    Bool pixmaps = False;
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
    XFixesSelectCursorInput(dpy_, root_, XFixesDisplayCursorNotifyMask);
    if (!makeSegment()) return E_OUTOFMEMORY;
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
    desc->DesktopImageInSystemMemory = FALSE;
  }

  HRESULT AcquireNextFrame(UINT timeoutMs, DXGI_OUTDUPL_FRAME_INFO* info, IDXGIResource** resource) override {
    if (!info || !resource) return E_INVALIDARG;
    *resource = nullptr;
    ++g_acquires;
    if (held_) return DXGI_ERROR_INVALID_CALL;  // the last frame was not released
    const Switches sw = switchesOf(monitor_);
    if (sw.acquireFailure != S_OK) {
      if (sw.acquireFailure == DXGI_ERROR_ACCESS_LOST) lost_ = true;
      return sw.acquireFailure;
    }
    // A new mode (here: a new rotation) ends the duplication, as on the system.
    if (sw.rotation != rotation_) lost_ = true;
    if (lost_) return DXGI_ERROR_ACCESS_LOST;

    // The time-out is real time: the server's changes come in real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      collect(sw);
      if (damaged_ || pointerMoved_ || shapeChanged_) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return DXGI_ERROR_WAIT_TIMEOUT;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 10)));  // the pointer is polled
    }

    *info = DXGI_OUTDUPL_FRAME_INFO{};
    if (damaged_) {
      if (!readOutput()) {
        lost_ = true;
        return DXGI_ERROR_ACCESS_LOST;
      }
      info->LastPresentTime.QuadPart = ticks();
      info->AccumulatedFrames = 1;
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

  HRESULT GetFrameDirtyRects(UINT, RECT*, UINT* required) override {
    if (required) *required = 0;
    return E_NOTIMPL;
  }
  HRESULT GetFrameMoveRects(UINT, DXGI_OUTDUPL_MOVE_RECT*, UINT* required) override {
    if (required) *required = 0;
    return E_NOTIMPL;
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
  // The image lives in video memory here, as on most systems.
  HRESULT MapDesktopSurface(DXGI_MAPPED_RECT*) override { return DXGI_ERROR_UNSUPPORTED; }
  HRESULT UnMapDesktopSurface() override { return DXGI_ERROR_INVALID_CALL; }
  HRESULT ReleaseFrame() override {
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    held_ = false;
    return S_OK;
  }

 private:
  bool makeSegment() {
    const int screen = DefaultScreen(dpy_);
    image_ = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), static_cast<unsigned>(DefaultDepth(dpy_, screen)),
                             ZPixmap, nullptr, &seg_, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    if (image_ == nullptr || image_->bits_per_pixel != 32) return false;
    const size_t size = static_cast<size_t>(image_->bytes_per_line) * image_->height;
    // Private to this user and gone with the last detach: the desktop's pixels are nowhere else.
    seg_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (seg_.shmid < 0) return false;
    seg_.shmaddr = image_->data = static_cast<char*>(shmat(seg_.shmid, nullptr, 0));
    if (seg_.shmaddr == reinterpret_cast<char*>(-1)) {
      shmctl(seg_.shmid, IPC_RMID, nullptr);
      seg_.shmaddr = image_->data = nullptr;
      return false;
    }
    seg_.readOnly = False;
    attached_ = XShmAttach(dpy_, &seg_) != 0;
    XSync(dpy_, False);  // the server has attached (or refused) once this returns
    shmctl(seg_.shmid, IPC_RMID, nullptr);
    return attached_;
  }

  void close() {
    if (dpy_ == nullptr) return;
    if (attached_) XShmDetach(dpy_, &seg_);
    if (damage_ != 0) XDamageDestroy(dpy_, damage_);
    XSync(dpy_, False);
    if (image_ != nullptr) {
      image_->data = nullptr;  // the segment is not XDestroyImage's to free
      XDestroyImage(image_);
    }
    if (seg_.shmaddr != nullptr && seg_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(seg_.shmaddr);
    releaseConnection(dpy_);
    XCloseDisplay(dpy_);
    dpy_ = nullptr;
  }

  // Takes every event the server sent up to now and the pointer's state.
  void collect(const Switches& sw) {
    XSync(dpy_, False);
    bool damageSeen = false;
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (e.type == damageEvent_ + XDamageNotify) damageSeen = true;
      if (e.type == fixesEvent_ + XFixesCursorNotify && !sw.hasShape) shapeChanged_ = true;
    }
    if (damageSeen) {
      XserverRegion parts = XFixesCreateRegion(dpy_, nullptr, 0);
      XDamageSubtract(dpy_, damage_, None, parts);
      int n = 0;
      XRectangle* rects = XFixesFetchRegion(dpy_, parts, &n);
      for (int i = 0; i < n; ++i)
        if (intersects(RECT{left_, top_, left_ + width_, top_ + height_}, rects[i].x, rects[i].y, rects[i].width,
                       rects[i].height))
          damaged_ = true;
      if (rects != nullptr) XFree(rects);
      XFixesDestroyRegion(dpy_, parts);
    }
    Window rootReturn = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy_, root_, &rootReturn, &child, &x, &y, &wx, &wy, &mask);
    const bool visible = !sw.hidden && x >= rect_.left && x < rect_.right && y >= rect_.top && y < rect_.bottom;
    if (first_ || x != pointerX_ || y != pointerY_ || visible != pointerVisible_) pointerMoved_ = true;
    pointerX_ = x;
    pointerY_ = y;
    pointerVisible_ = visible;
    if (sw.hasShape != usingSwitchShape_ || (sw.hasShape && sw.shapeVersion != shapeVersion_)) shapeChanged_ = true;
    // A window taken out of (or given back to) capture changes the picture without any damage.
    std::vector<qev::win32::ExcludedWindow> hidden = hiddenWindows();
    if (hidden != hidden_) {
      hidden_ = std::move(hidden);
      damaged_ = true;
    }
    if (first_) damaged_ = shapeChanged_ = true;
    first_ = false;
    if (shapeChanged_) loadShape(sw);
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
  void recomposeHidden() {
    if (hidden_.empty()) return;
    qev::win32::paintUnderExcluded(reinterpret_cast<uint32_t*>(image_->data),
                                   static_cast<std::ptrdiff_t>(image_->bytes_per_line / 4),
                                   RECT{left_, top_, left_ + width_, top_ + height_}, hidden_);
  }

  // The output into the texture, in panel orientation: a desktop point (x, y) sits at (y, W-1-x)
  // turned 90 degrees, at (W-1-x, H-1-y) turned 180 and at (H-1-y, x) turned 270.
  bool readOutput() {
    if (!XShmGetImage(dpy_, root_, image_, left_, top_, AllPlanes)) return false;
    recomposeHidden();
    const int w = width_, h = height_;
    auto* base = reinterpret_cast<uint8_t*>(image_->data);
    if (rotation_ == DXGI_MODE_ROTATION_IDENTITY || rotation_ == DXGI_MODE_ROTATION_UNSPECIFIED) {
      // Upright: the segment is the panel once it is opaque.
      for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(y) * image_->bytes_per_line);
        for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
      }
      context_->UpdateSubresource(texture_, 0, nullptr, base, static_cast<UINT>(image_->bytes_per_line), 0);
      return true;
    }
    const int pw = swapsSides(rotation_) ? h : w;
    if (panel_ == nullptr) panel_ = std::make_unique_for_overwrite<uint32_t[]>(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(base + static_cast<size_t>(y) * image_->bytes_per_line);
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
  Display* dpy_ = nullptr;
  Window root_ = 0;
  int damageEvent_ = 0;
  int fixesEvent_ = 0;
  Damage damage_ = 0;
  XShmSegmentInfo seg_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
  ID3D11Texture2D* texture_ = nullptr;
  std::unique_ptr<uint32_t[]> panel_;  // a turned output's pixels in panel orientation
  bool first_ = true;
  bool held_ = false;
  bool lost_ = false;
  bool damaged_ = false;
  bool pointerMoved_ = false;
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
      auto* dup = new Duplication(monitor_, info_.rcMonitor, sw.rotation);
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
void setPointerHidden(HMONITOR monitor, bool hidden) {
  editSwitches(monitor, [&](Switches& s) { s.hidden = hidden; });
}
void resetOutputs() {
  std::lock_guard lock(g_switchMutex);
  g_switches.clear();
}
int duplicationCount() { return g_duplications.load(); }
int acquireCount() { return g_acquires.load(); }

}  // namespace qev::d3d
