// The imaging factory, bitmaps and scaler over libyuv.
#include <libyuv/scale_argb.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "win32/wic_test.h"
#include "windows.h"

namespace {

std::atomic<long> calls{0};
std::atomic<int> live{0};
std::atomic<HRESULT> createFailure{S_OK};

void counted() { calls.fetch_add(1, std::memory_order_relaxed); }

template <typename Base>
class Object : public Base {
 public:
  Object() { live.fetch_add(1); }
  virtual ~Object() { live.fetch_sub(1); }
  HRESULT QueryInterface(REFIID, void** ppv) override {
    counted();
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override {
    counted();
    return ++refs_;
  }
  ULONG Release() override {
    counted();
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// Copies a width x height area at (x, y) of a top-down 32-bit image into the caller's buffer.
HRESULT copyArea(const uint8_t* image, UINT imageStride, UINT width, UINT height, const WICRect* prc,
                 UINT stride, UINT bufferSize, BYTE* buffer) {
  const WICRect all{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
  const WICRect r = prc != nullptr ? *prc : all;
  if (buffer == nullptr) return E_INVALIDARG;
  if (r.X < 0 || r.Y < 0 || r.Width < 0 || r.Height < 0 || static_cast<UINT>(r.X + r.Width) > width ||
      static_cast<UINT>(r.Y + r.Height) > height)
    return E_INVALIDARG;
  if (r.Height == 0 || r.Width == 0) return S_OK;
  const uint64_t row = static_cast<uint64_t>(r.Width) * 4;
  if (stride < row) return E_INVALIDARG;
  if (static_cast<uint64_t>(stride) * (r.Height - 1) + row > bufferSize) return WINCODEC_ERR_INSUFFICIENTBUFFER;
  for (INT y = 0; y < r.Height; ++y)
    std::memcpy(buffer + static_cast<std::size_t>(y) * stride,
                image + static_cast<std::size_t>(r.Y + y) * imageStride + static_cast<std::size_t>(r.X) * 4, row);
  return S_OK;
}

class Bitmap final : public Object<IWICBitmap> {
 public:
  Bitmap(UINT w, UINT h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4) {}
  HRESULT GetSize(UINT* w, UINT* h) override {
    counted();
    if (w == nullptr || h == nullptr) return E_INVALIDARG;
    *w = width;
    *h = height;
    return S_OK;
  }
  HRESULT CopyPixels(const WICRect* prc, UINT stride, UINT bufferSize, BYTE* buffer) override {
    counted();
    return copyArea(pixels.data(), width * 4, width, height, prc, stride, bufferSize, buffer);
  }
  UINT width, height;
  std::vector<uint8_t> pixels;  // top-down, width*4 per row
};

class Scaler final : public Object<IWICBitmapScaler> {
 public:
  ~Scaler() override {
    if (source_ != nullptr) source_->Release();
  }
  HRESULT Initialize(IWICBitmapSource* source, UINT width, UINT height, WICBitmapInterpolationMode mode) override {
    counted();
    if (source_ != nullptr) return WINCODEC_ERR_WRONGSTATE;
    if (source == nullptr || width == 0 || height == 0) return E_INVALIDARG;
    source->AddRef();
    source_ = source;
    width_ = width;
    height_ = height;
    mode_ = mode;
    return S_OK;
  }
  HRESULT GetSize(UINT* w, UINT* h) override {
    counted();
    if (source_ == nullptr) return WINCODEC_ERR_WRONGSTATE;
    if (w == nullptr || h == nullptr) return E_INVALIDARG;
    *w = width_;
    *h = height_;
    return S_OK;
  }
  HRESULT CopyPixels(const WICRect* prc, UINT stride, UINT bufferSize, BYTE* buffer) override {
    counted();
    if (source_ == nullptr) return WINCODEC_ERR_WRONGSTATE;
    UINT sw = 0, sh = 0;
    HRESULT hr = source_->GetSize(&sw, &sh);
    if (FAILED(hr)) return hr;
    // A bitmap of ours is read in place; another source is copied out first.
    std::vector<uint8_t> copied;
    const uint8_t* src = nullptr;
    if (auto* own = dynamic_cast<Bitmap*>(source_)) {
      src = own->pixels.data();
    } else {
      copied.resize(static_cast<std::size_t>(sw) * sh * 4);
      hr = source_->CopyPixels(nullptr, sw * 4, static_cast<UINT>(copied.size()), copied.data());
      if (FAILED(hr)) return hr;
      src = copied.data();
    }
    const libyuv::FilterMode filter = mode_ == WICBitmapInterpolationModeFant    ? libyuv::kFilterBox
                                      : mode_ == WICBitmapInterpolationModeNearestNeighbor ? libyuv::kFilterNone
                                                                                           : libyuv::kFilterBilinear;
    const auto scaleInto = [&](uint8_t* out, UINT outStride) {
      libyuv::ARGBScale(src, static_cast<int>(sw * 4), static_cast<int>(sw), static_cast<int>(sh), out,
                        static_cast<int>(outStride), static_cast<int>(width_), static_cast<int>(height_), filter);
    };
    // The whole image into a buffer that holds it: scaled straight in.
    if (prc == nullptr && buffer != nullptr && stride >= width_ * 4 &&
        static_cast<uint64_t>(stride) * (height_ - 1) + static_cast<uint64_t>(width_) * 4 <= bufferSize) {
      scaleInto(buffer, stride);
      return S_OK;
    }
    std::vector<uint8_t> out(static_cast<std::size_t>(width_) * height_ * 4);
    scaleInto(out.data(), width_ * 4);
    return copyArea(out.data(), width_ * 4, width_, height_, prc, stride, bufferSize, buffer);
  }

 private:
  IWICBitmapSource* source_ = nullptr;
  UINT width_ = 0, height_ = 0;
  WICBitmapInterpolationMode mode_ = WICBitmapInterpolationModeLinear;
};

class Factory final : public Object<IWICImagingFactory> {
 public:
  HRESULT CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format, UINT stride, UINT bufferSize,
                                 BYTE* buffer, IWICBitmap** out) override {
    counted();
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (!(format == GUID_WICPixelFormat32bppPBGRA) && !(format == GUID_WICPixelFormat32bppBGRA))
      return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (buffer == nullptr || width == 0 || height == 0) return E_INVALIDARG;
    const uint64_t row = static_cast<uint64_t>(width) * 4;
    if (stride < row) return E_INVALIDARG;
    if (static_cast<uint64_t>(stride) * (height - 1) + row > bufferSize) return WINCODEC_ERR_INSUFFICIENTBUFFER;
    auto* b = new (std::nothrow) Bitmap(width, height);
    if (b == nullptr) return E_OUTOFMEMORY;
    for (UINT y = 0; y < height; ++y)
      std::memcpy(b->pixels.data() + static_cast<std::size_t>(y) * row, buffer + static_cast<std::size_t>(y) * stride,
                  row);
    *out = b;
    return S_OK;
  }
  HRESULT CreateBitmapScaler(IWICBitmapScaler** out) override {
    counted();
    if (out == nullptr) return E_INVALIDARG;
    *out = new (std::nothrow) Scaler;
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
};

}  // namespace

namespace {

struct ClassEntry {
  CLSID clsid;
  DWORD contexts;
  qev::win32::com::CreateFn create;
};

std::mutex classesMu;
std::vector<ClassEntry>& classes() {
  static std::vector<ClassEntry> all;
  return all;
}

qev::win32::com::CreateFn registered(REFCLSID clsid, DWORD clsContext) {
  std::lock_guard lock(classesMu);
  for (const auto& c : classes())
    if (c.clsid == clsid && (c.contexts & clsContext) != 0) return c.create;
  return nullptr;
}

}  // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, LPVOID* ppv) {
  counted();
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (qev::win32::com::initCount() == 0) return CO_E_NOTINITIALIZED;
  if (const HRESULT f = createFailure.load(); FAILED(f)) return f;
  if (outer != nullptr) return E_INVALIDARG;
  if (!(clsid == CLSID_WICImagingFactory) && !(clsid == CLSID_WICImagingFactory2)) {
    const qev::win32::com::CreateFn create = registered(clsid, clsContext);
    return create != nullptr ? create(riid, ppv) : REGDB_E_CLASSNOTREG;
  }
  if (!(riid == IID_IWICImagingFactory)) return E_NOINTERFACE;
  auto* f = new (std::nothrow) Factory;
  if (f == nullptr) return E_OUTOFMEMORY;
  *ppv = static_cast<IWICImagingFactory*>(f);
  return S_OK;
}

namespace qev::win32::com {

long callCount() { return calls.load(); }
int liveObjects() { return live.load(); }
void failCreateInstance(HRESULT hr) { createFailure.store(hr); }

void registerClass(const CLSID& clsid, DWORD contexts, CreateFn create) {
  std::lock_guard lock(classesMu);
  for (auto& c : classes()) {
    if (c.clsid == clsid) {
      c = ClassEntry{clsid, contexts, create};
      return;
    }
  }
  classes().push_back(ClassEntry{clsid, contexts, create});
}

void registerClass(const CLSID& clsid, ClassCreator creator) { registerClass(clsid, CLSCTX_ALL, creator); }

void unregisterClass(const CLSID& clsid) {
  std::lock_guard lock(classesMu);
  auto& all = classes();
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->clsid == clsid) {
      all.erase(it);
      return;
    }
  }
}

}  // namespace qev::win32::com
