// "dcomp": DirectComposition over window surfaces. A commit draws, for each live target, its root
// visual's content window scaled into the target window's surface; nothing is live between commits.
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "d3d/dcomp.h"
#include "win32/surface.h"
#include "windows.h"

namespace {

template <class... I>
class Object : public I... {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return E_NOINTERFACE;
  }

 protected:
  virtual ~Object() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

template <class T>
void put(T*& slot, T* value) {
  if (value != nullptr) value->AddRef();
  if (slot != nullptr) slot->Release();
  slot = value;
}

class WindowSurface final : public Object<IUnknown> {
 public:
  explicit WindowSurface(HWND w) : window(w) {}
  HWND window;
};

class Scale final : public Object<IDCompositionScaleTransform> {
 public:
  HRESULT SetScaleX(float v) override { return set(sx, v); }
  HRESULT SetScaleY(float v) override { return set(sy, v); }
  HRESULT SetCenterX(float v) override { return set(cx, v); }
  HRESULT SetCenterY(float v) override { return set(cy, v); }
  float sx = 1, sy = 1, cx = 0, cy = 0;

 private:
  static HRESULT set(float& slot, float v) {
    if (!std::isfinite(v)) return E_INVALIDARG;
    slot = v;
    return S_OK;
  }
};

class Visual final : public Object<IDCompositionVisual> {
 public:
  ~Visual() override {
    put<IUnknown>(content, nullptr);
    put<IDCompositionTransform>(transform, nullptr);
  }
  HRESULT SetOffsetX(float v) override { return (ox = v, S_OK); }
  HRESULT SetOffsetY(float v) override { return (oy = v, S_OK); }
  HRESULT SetTransform(IDCompositionTransform* t) override {
    put(transform, t);
    return S_OK;
  }
  HRESULT SetBitmapInterpolationMode(DCOMPOSITION_BITMAP_INTERPOLATION_MODE m) override {
    if (m != DCOMPOSITION_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR && m != DCOMPOSITION_BITMAP_INTERPOLATION_MODE_LINEAR)
      return E_INVALIDARG;
    mode = m;
    return S_OK;
  }
  HRESULT SetContent(IUnknown* c) override {
    if (c != nullptr && dynamic_cast<WindowSurface*>(c) == nullptr) return E_INVALIDARG;
    put(content, c);
    return S_OK;
  }
  float ox = 0, oy = 0;
  IDCompositionTransform* transform = nullptr;
  IUnknown* content = nullptr;
  DCOMPOSITION_BITMAP_INTERPOLATION_MODE mode = DCOMPOSITION_BITMAP_INTERPOLATION_MODE_LINEAR;
};

class Target final : public Object<IDCompositionTarget> {
 public:
  explicit Target(HWND w) : window(w) {}
  ~Target() override { put<IDCompositionVisual>(root, nullptr); }
  HRESULT SetRoot(IDCompositionVisual* v) override {
    if (v != nullptr && dynamic_cast<Visual*>(v) == nullptr) return E_INVALIDARG;
    put(root, v);
    return S_OK;
  }
  HWND window;
  IDCompositionVisual* root = nullptr;
};

// The window's picture as PrintWindow gives it (its surface with its children's), top-down.
bool pictureOf(HWND w, qev::win32::surface::Picture& pic) {
  RECT r{};
  if (!GetWindowRect(w, &r) || r.right <= r.left || r.bottom <= r.top) return false;
  pic.width = r.right - r.left;
  pic.height = r.bottom - r.top;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = pic.width;
  bi.bmiHeader.biHeight = -pic.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (bm != nullptr) {
    HGDIOBJ old = SelectObject(dc, bm);
    ok = PrintWindow(w, dc, PW_RENDERFULLCONTENT) != FALSE;
    if (ok) pic.px.assign(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + static_cast<std::size_t>(pic.width) * pic.height);
    SelectObject(dc, old);
    DeleteObject(bm);
  }
  DeleteDC(dc);
  return ok;
}

void render(const Target& t) {
  auto* v = dynamic_cast<Visual*>(t.root);
  if (v == nullptr || !IsWindow(t.window)) return;
  RECT dr{};
  GetWindowRect(t.window, &dr);
  const int dw = dr.right - dr.left;
  const int dh = dr.bottom - dr.top;
  if (dw <= 0 || dh <= 0) return;
  std::vector<uint32_t> out(static_cast<std::size_t>(dw) * dh, 0);
  auto* content = dynamic_cast<WindowSurface*>(v->content);
  qev::win32::surface::Picture pic;
  if (content != nullptr && pictureOf(content->window, pic)) {
    const auto* s = dynamic_cast<Scale*>(v->transform);
    const float sx = s != nullptr ? s->sx : 1.0f;
    const float sy = s != nullptr ? s->sy : 1.0f;
    // Scaling about the centre moves the picture's origin by centre * (1 - scale).
    const int x0 = static_cast<int>(std::lround(v->ox + (s != nullptr ? s->cx * (1 - sx) : 0)));
    const int y0 = static_cast<int>(std::lround(v->oy + (s != nullptr ? s->cy * (1 - sy) : 0)));
    const int sw = static_cast<int>(std::lround(pic.width * sx));
    const int sh = static_cast<int>(std::lround(pic.height * sy));
    if (sw > 0 && sh > 0) {
      std::vector<uint32_t> scaled(static_cast<std::size_t>(sw) * sh);
      libyuv::ARGBScale(reinterpret_cast<const uint8_t*>(pic.px.data()), pic.width * 4, pic.width, pic.height,
                        reinterpret_cast<uint8_t*>(scaled.data()), sw * 4, sw, sh,
                        v->mode == DCOMPOSITION_BITMAP_INTERPOLATION_MODE_LINEAR ? libyuv::kFilterBilinear
                                                                                 : libyuv::kFilterNone);
      for (int y = std::max(0, y0); y < std::min(dh, y0 + sh); ++y) {
        const int from = std::max(0, x0), to = std::min(dw, x0 + sw);
        if (from < to)
          std::memcpy(&out[static_cast<std::size_t>(y) * dw + from],
                      &scaled[static_cast<std::size_t>(y - y0) * sw + (from - x0)], static_cast<std::size_t>(to - from) * 4);
      }
    }
  }
  qev::win32::surface::set(t.window, dw, dh, out.data(), dw);
}

class Device final : public Object<IDCompositionDevice> {
 public:
  explicit Device(IDXGIDevice* dxgi) : dxgi_(dxgi) { dxgi_->AddRef(); }
  ~Device() override {
    for (Target* t : targets_) t->Release();
    dxgi_->Release();
  }
  HRESULT Commit() override {
    std::lock_guard hold(mu_);
    for (Target* t : targets_) render(*t);
    return S_OK;
  }
  HRESULT CreateTargetForHwnd(HWND hwnd, BOOL, IDCompositionTarget** target) override {
    if (target == nullptr) return E_POINTER;
    if (!IsWindow(hwnd)) return E_INVALIDARG;
    auto* t = new Target(hwnd);
    std::lock_guard hold(mu_);
    t->AddRef();  // the device's own reference, so a commit finds it
    targets_.push_back(t);
    *target = t;
    return S_OK;
  }
  HRESULT CreateVisual(IDCompositionVisual** visual) override {
    if (visual == nullptr) return E_POINTER;
    *visual = new Visual;
    return S_OK;
  }
  HRESULT CreateSurfaceFromHwnd(HWND hwnd, IUnknown** surface) override {
    if (surface == nullptr) return E_POINTER;
    if (!IsWindow(hwnd)) return E_INVALIDARG;
    *surface = new WindowSurface(hwnd);
    return S_OK;
  }
  HRESULT CreateScaleTransform(IDCompositionScaleTransform** transform) override {
    if (transform == nullptr) return E_POINTER;
    *transform = new Scale;
    return S_OK;
  }

 private:
  std::mutex mu_;
  IDXGIDevice* dxgi_;
  std::vector<Target*> targets_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DCompositionCreateDevice(IDXGIDevice* dxgiDevice,
                                                                                   REFIID iid, void** device) {
  if (device == nullptr) return E_POINTER;
  *device = nullptr;
  if (dxgiDevice == nullptr) return E_INVALIDARG;
  if (!(iid == IID_IDCompositionDevice)) return E_NOINTERFACE;
  *device = static_cast<IDCompositionDevice*>(new Device(dxgiDevice));
  return S_OK;
}
