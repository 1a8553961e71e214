#include "jix/frame_scaler.h"

#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#include <wincodec.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "jix/host_log.h"
#include "jix/win_sys_api.h"

namespace jix {

namespace {

int32_t evenDown(int32_t v) { return v & ~1; }

bool notSmaller(const FrameData& source, int32_t width, int32_t height) {
  return width >= source.format.width && height >= source.format.height;
}

// The imaging and GDI scalers read 32-bit pixels, rows of at least width x 4 bytes.
bool fourBytesPerPixel(const FrameFormat& f) {
  return f.type >= 3 && f.type <= 6 && (f.stride[0] <= 0 || int64_t{f.stride[0]} >= int64_t{f.width} * 4);
}

// Sets the destination's length to its format's data size after its pixels were written in place.
void markFilled(ScreenFrame& dest) {
  FrameBuffer& b = dest.data.buffer;
  const auto size = static_cast<std::size_t>(std::max<int64_t>(0, dest.data.format.dataSize()));
  b.writePos = b.readPos + std::min(size, static_cast<std::size_t>(b.end - b.readPos));
}

}  // namespace

Size fitSize(int32_t w, int32_t h, int32_t maxW, int32_t maxH) {
  if (maxW <= 0 || maxH <= 0 || (w <= maxW && h <= maxH)) return {w, h};
  const float rSrc = static_cast<float>(w) / static_cast<float>(h);
  const float rMax = static_cast<float>(maxW) / static_cast<float>(maxH);
  if (std::fabs(rSrc - rMax) <= 0.01f) return {maxW, maxH};
  if (rSrc > rMax) {
    const float scaled = static_cast<float>(maxW) * static_cast<float>(h) / static_cast<float>(w);
    return {evenDown(maxW), evenDown(static_cast<int32_t>(scaled))};
  }
  const float scaled = static_cast<float>(maxH) * static_cast<float>(w) / static_cast<float>(h);
  return {evenDown(static_cast<int32_t>(scaled)), evenDown(maxH)};
}

std::unique_ptr<ScreenFrameScaler> ScreenFrameScaler::create(bool yuv) {
  if (yuv) return std::make_unique<ScreenFrameScalerYuv>();
  auto wic = std::make_unique<ScreenFrameScalerWic>();
  if (wic->factory != nullptr) return wic;
  wic.reset();
  return std::make_unique<ScreenFrameScalerGdi>();
}

// ---- imaging component ----

ScreenFrameScalerWic::ScreenFrameScalerWic() : ownerThreadId(GetCurrentThreadId()) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE))) return;
  comInitialized = true;
  const CLSID& cls = isWindowsVersionOrGreater(2) ? CLSID_WICImagingFactory2 : CLSID_WICImagingFactory;
  void* out = nullptr;
  const HRESULT hr = CoCreateInstance(cls, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory, &out);
  if (FAILED(hr)) {
    JIX_LOG(1, "ScreenFrameScalerWic, failed to create WIC factory, hr=" + std::to_string(hr));
    return;
  }
  factory = static_cast<IWICImagingFactory*>(out);
}

ScreenFrameScalerWic::~ScreenFrameScalerWic() {
  const uint32_t current = GetCurrentThreadId();
  if (comInitialized && current != ownerThreadId) {
    // COM belongs to the owner thread: the factory is abandoned rather than released here.
    JIX_LOG(1, "ScreenFrameScalerWic destructed on different thread, cur_tid=" + std::to_string(current) +
                   ", old_tid=" + std::to_string(ownerThreadId));
    return;
  }
  if (factory != nullptr) factory->Release();
  if (comInitialized) CoUninitialize();
}

bool ScreenFrameScalerWic::scale(ScreenFrame& dest, FrameData& source, int32_t width, int32_t height,
                                 int32_t quality) {
  if (notSmaller(source, width, height)) return true;
  const FrameFormat& f = source.format;
  if (!fourBytesPerPixel(f)) return false;
  const int32_t stride = f.stride[0] >= 1 ? f.stride[0] : f.width * 4;
  const auto size = static_cast<UINT>(static_cast<int64_t>(stride) * f.height);
  if (factory == nullptr) return false;

  IWICBitmap* bitmap = nullptr;
  IWICBitmapScaler* scaler = nullptr;
  bool ok = false;
  do {
    if (FAILED(factory->CreateBitmapFromMemory(static_cast<UINT>(f.width), static_cast<UINT>(f.height),
                                               GUID_WICPixelFormat32bppPBGRA, static_cast<UINT>(stride), size,
                                               source.buffer.readPos, &bitmap)))
      break;
    if (FAILED(factory->CreateBitmapScaler(&scaler))) break;
    if (FAILED(scaler->Initialize(bitmap, static_cast<UINT>(width), static_cast<UINT>(height),
                                  quality != 0 ? WICBitmapInterpolationModeFant : WICBitmapInterpolationModeLinear)))
      break;
    if (dest.allocate(f.type, width, height, 0) != 0) break;
    const auto destStride = static_cast<UINT>(dest.format().stride[0]);
    if (FAILED(scaler->CopyPixels(nullptr, destStride, static_cast<UINT>(height) * destStride, dest.pixels()))) break;
    markFilled(dest);
    ok = true;
  } while (false);
  if (scaler != nullptr) scaler->Release();
  if (bitmap != nullptr) bitmap->Release();
  return ok;
}

bool ScreenFrameScalerWic::scaleInPlace(ScreenFrame& frame, int32_t width, int32_t height, int32_t quality) {
  return scale(frame, frame.data, width, height, quality);
}

// ---- GDI ----

bool ScreenFrameScalerGdi::scale(ScreenFrame& dest, FrameData& source, int32_t width, int32_t height, int32_t) {
  if (notSmaller(source, width, height)) return true;
  const FrameFormat& f = source.format;
  if (!fourBytesPerPixel(f)) return false;
  const uint8_t* bits = source.buffer.readPos;
  // StretchDIBits reads rows of width*4 bytes: other strides are packed first, row by row.
  std::vector<uint8_t> packed;
  const int32_t rowBytes = f.width * 4;
  if (f.stride[0] > 0 && f.stride[0] != rowBytes) {
    packed.resize(static_cast<std::size_t>(rowBytes) * f.height);
    for (int32_t y = 0; y < f.height; ++y)
      std::memcpy(&packed[static_cast<std::size_t>(y) * rowBytes], bits + static_cast<std::size_t>(y) * f.stride[0],
                  static_cast<std::size_t>(rowBytes));
    bits = packed.data();
  }

  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  SetStretchBltMode(mem, HALFTONE);
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* dibBits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &dibBits, nullptr, 0);
  bool ok = false;
  if (dib != nullptr && dibBits != nullptr) {
    HGDIOBJ previous = SelectObject(mem, dib);
    BITMAPINFO srcInfo = info;
    srcInfo.bmiHeader.biWidth = f.width;
    srcInfo.bmiHeader.biHeight = f.height;
    StretchDIBits(mem, 0, 0, width, height, 0, 0, f.width, f.height, bits, &srcInfo, DIB_RGB_COLORS, SRCCOPY);
    SelectObject(mem, previous);
    if (dest.allocate(f.type, width, height, 0) == 0) {
      const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
      if (static_cast<int64_t>(bytes) <= dest.format().dataSize())
        dest.appendData(static_cast<const uint8_t*>(dibBits), bytes);
      ok = true;
    }
  }
  if (dib != nullptr) DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return ok;
}

bool ScreenFrameScalerGdi::scaleInPlace(ScreenFrame& frame, int32_t width, int32_t height, int32_t quality) {
  return scale(frame, frame.data, width, height, quality);
}

// ---- libyuv ----

bool ScreenFrameScalerYuv::scale(ScreenFrame& dest, FrameData& source, int32_t width, int32_t height,
                                 int32_t quality) {
  if (notSmaller(source, width, height)) return true;
  const libyuv::FilterMode filter = quality == 0   ? libyuv::kFilterLinear
                                    : quality == 1 ? libyuv::kFilterBilinear
                                                   : libyuv::kFilterBox;
  const FrameFormat& f = source.format;
  FrameData temp;
  if (!temp.format.init(f.type, width, height, 0)) return false;
  const int32_t t = f.type;
  if (!((t >= 3 && t <= 6) || t == 8)) return false;
  const int64_t size = temp.format.dataSize();
  if (size <= 0 || !temp.buffer.allocate(static_cast<std::size_t>(size))) return false;
  const FrameFormat& o = temp.format;
  uint8_t* out = temp.buffer.readPos;
  // Every plane's offset counts from the start of the frame's bytes.
  const uint8_t* in = source.buffer.readPos;
  // libyuv refuses what it cannot scale (a side past its limit) and leaves the output unwritten.
  int result = 0;
  if (t != 8) {
    result = libyuv::ARGBScale(in + f.offset[0], f.stride[0], f.width, f.height, out + o.offset[0], o.stride[0], width,
                               height, filter);
  } else {
    result = libyuv::I420Scale(in + f.offset[0], f.stride[0], in + f.offset[1], f.stride[1], in + f.offset[2],
                               f.stride[2], f.width, f.height, out + o.offset[0], o.stride[0], out + o.offset[1],
                               o.stride[1], out + o.offset[2], o.stride[2], width, height, filter);
  }
  if (result != 0) {
    JIX_LOG(1, "ScreenFrameScalerYuv::scale, refused, result=" + std::to_string(result) + ", src=" +
                   std::to_string(f.width) + "x" + std::to_string(f.height) + ", dst=" + std::to_string(width) + "x" +
                   std::to_string(height));
    return false;
  }
  temp.buffer.writePos = std::min(temp.buffer.readPos + size, temp.buffer.end);
  return dest.assign(temp) == 0;
}

bool ScreenFrameScalerYuv::scaleInPlace(ScreenFrame& frame, int32_t width, int32_t height, int32_t quality) {
  return scale(frame, frame.data, width, height, quality);
}

}  // namespace jix
