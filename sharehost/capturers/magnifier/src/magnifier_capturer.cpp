#include "jix/magnifier_capturer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "jix/capture_options.h"
#include "jix/capture_result.h"
#include "jix/dest_composition.h"
#include "jix/frame_debug.h"
#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/present_hooks.h"
#include "jix/win_sys_api.h"
#include "win32/wic.h"
#include "xregion/row_copy.h"

namespace jix {
namespace {

constexpr int32_t kBgra = 4;

std::string num(float f) {
  std::ostringstream s;
  s << f;
  return s.str();
}

std::string ptr(const void* p) {
  std::ostringstream s;
  s << p;
  return s.str();
}

int bytesPerPixel(int32_t type) {
  if (type == 0) return 0;
  return type == 1 || type == 2 ? 3 : 4;
}

bool noTexture(HANDLE h) { return h == nullptr || h == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

uintptr_t value(const void* p) { return reinterpret_cast<uintptr_t>(p); }


}  // namespace

MagnifierCapturer::MagnifierCapturer(Observer* observer, bool showCursor)
    : showCursor(showCursor), lib(std::make_unique<MagnifierLib>()), observer(observer) {}

MagnifierCapturer::~MagnifierCapturer() {
  uninit();
  lib.reset();
  setHdxCoverRects({});
  hdxSharedHandle.store(nullptr);
}

bool MagnifierCapturer::localCapture() const {
  const GlobalCaptureOptions& o = GlobalCaptureOptions::instance();
  return o.magCaptureOnHost.load() || !o.isCaptureHost.load();
}

int MagnifierCapturer::capture(ScreenFrame& f, RECT rect, int excludeCount, const HWND* excludeList) {
  if (!initCapturer(rect)) return KM_ERR_NOT_INITIALIZED;
  return lib->mode == MAG_MODE_CALLBACK ? captureRectCallback(f, rect, excludeCount, excludeList)
                                        : captureRect(f, rect, excludeCount, excludeList);
}

bool MagnifierCapturer::initCapturer(RECT rect) {
  if (lib->isReady()) return true;
  const int64_t area = static_cast<int64_t>(rect.right - rect.left) * (rect.bottom - rect.top);
  const bool createDest = shareType == 1 && static_cast<int64_t>(maxWidth) * maxHeight < area;
  if (!lib->initialize(showCursor, createDest)) return false;
  JIX_LOG(3, "MagnifierCapturer::initCapturer, setWindowTransform, factor=" + num(scaleFactor) +
                 ", capture_mode=" + std::to_string(lib->mode));
  MAGTRANSFORM t{};
  t.v[0][0] = t.v[1][1] = scaleFactor;
  t.v[2][2] = 1.0f;
  // A library left initialised by a failed step would count as ready, and the next capture would
  // run without the transform or the callback: everything initialize did is undone.
  if (!lib->MagSetWindowTransform(lib->magWindow, &t) ||
      (lib->mode == MAG_MODE_CALLBACK && !lib->MagSetImageScalingCallback(lib->magWindow, &processImageData))) {
    uninit();
    return false;
  }
  SetWindowLongPtrW(lib->magWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  lib->setDestSize(maxWidth, maxHeight);
  return true;
}

bool MagnifierCapturer::setScaleFactor(float f) {
  if (!lib->isReady()) {
    scaleFactor = f;
    JIX_LOG(3, "MagnifierCapturer::setScaleFactor, factor=" + num(f));
    return false;
  }
  if (f == scaleFactor) return true;
  JIX_LOG(3, "MagnifierCapturer::setScaleFactor, factor=" + num(f));
  MAGTRANSFORM t{};
  t.v[0][0] = t.v[1][1] = f;
  t.v[2][2] = 1.0f;
  if (!lib->MagSetWindowTransform(lib->magWindow, &t)) return false;
  scaleFactor = f;
  return true;
}

void MagnifierCapturer::setMaxSize(int width, int height) {
  if (width == maxWidth && height == maxHeight) return;
  maxWidth = width;
  maxHeight = height;
  if (lib->isReady()) lib->setDestSize(width, height);
}

void MagnifierCapturer::setExclusion(int excludeCount, const HWND* excludeList) {
  if (getWindowsVersion() < 12) lib->MagSetWindowFilterList(lib->magWindow, MW_FILTERMODE_EXCLUDE, 0, nullptr);
  lib->MagSetWindowFilterList(lib->magWindow, MW_FILTERMODE_EXCLUDE, excludeCount, const_cast<HWND*>(excludeList));
}

int MagnifierCapturer::captureRectCallback(ScreenFrame& f, RECT rect, int excludeCount, const HWND* excludeList) {
  delivered = false;
  frame = &f;
  if (!lib->isReady()) return KM_ERR_INVALID_PARAM;
  int W = rect.right - rect.left;
  int H = rect.bottom - rect.top;
  const int outW = std::min(W, static_cast<int>(std::roundf(static_cast<float>(W) * scaleFactor)));
  const int outH = std::min(H, static_cast<int>(std::roundf(static_cast<float>(H) * scaleFactor)));
  f.allocate(kBgra, outW, outH);

  int rows = 1;
  int cols = 1;
  if (missCount >= 1) {
    if (!partitioned) {
      partitioned = true;
      JIX_LOG(3, "MagnifierCapturer::captureRect, partitioned");
    }
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    // Tile sizes round up, so the tiles cover the whole rectangle; the last ones are cut to it.
    if (sw > 0 && sw < W) {
      cols = (W + sw - 1) / sw;
      W = (W + cols - 1) / cols;
    }
    if (sh > 0 && sh < H) {
      rows = (H + sh - 1) / sh;
      H = (H + rows - 1) / rows;
    }
    multiTile = rows > 1 || cols > 1;
  }
  int tileOutW = W;
  int tileOutH = H;
  if (scaleFactor < 1.0f) {
    tileOutW = static_cast<int>(std::roundf(static_cast<float>(W) * scaleFactor));
    tileOutH = static_cast<int>(std::roundf(static_cast<float>(H) * scaleFactor));
  }
  const int bpp = bytesPerPixel(f.format().type);
  const int stride = f.format().stride[0];
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      RECT tile{rect.left + j * W, rect.top + i * H, 0, 0};
      tile.right = std::min(rect.right, tile.left + W);
      tile.bottom = std::min(rect.bottom, tile.top + H);
      if (missCount == 0) lib->updateMagHostWindow(tile);
      else lib->updateMagHostWindow(tile.right - tile.left, tile.bottom - tile.top);
      setExclusion(excludeCount, excludeList);
      tileWidth = tileOutW;
      tileHeight = tileOutH;
      tileStride = stride;
      if (j == cols - 1 && outW < tileOutW * cols) tileWidth = tileOutW + outW - tileOutW * cols;
      // The last row of tiles is the short one (rows fill the bottom-up frame from its top down).
      if (i == rows - 1 && outH < tileOutH * rows) tileHeight = tileOutH + outH - tileOutH * rows;
      tileDest = f.pixels() + static_cast<std::ptrdiff_t>(stride) * std::max(0, outH - (i + 1) * tileOutH) +
                 static_cast<std::ptrdiff_t>(bpp) * (j * tileOutW);
      delivered = false;
      lib->setWindowSource(tile);
      tileDest = nullptr;
      if (!delivered) {
        ++missCount;
        return missCount < 3 || callbacked ? KM_ERR_INVALID_PARAM : KM_ERR_NOT_INITIALIZED;
      }
      callbacked = true;
    }
  }
  f.captureTimeMs = nowMs();
  f.rect = Rect{rect.left, rect.top, rect.right, rect.bottom};
  if (lib->colorEffectOn) invertFrame(f.format(), f.pixels());
  return KM_OK;
}

BOOL CALLBACK MagnifierCapturer::processImageData(HWND hwnd, void* srcdata, MAGIMAGEHEADER srcheader, void*,
                                                  MAGIMAGEHEADER, RECT, RECT, HRGN) {
  // The worker sits on the control that registered the callback, which is the window handed here.
  if (hwnd == nullptr || !IsWindow(hwnd)) return FALSE;
  auto* self = reinterpret_cast<MagnifierCapturer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return TRUE;
  // The layout is each call's own: the source may change its depth while the worker runs (a
  // colour-depth change, a remote session of 24 bits).
  {
    const GUID& g = srcheader.format;
    if (g == GUID_WICPixelFormat32bppBGRA || g == GUID_WICPixelFormat32bppPBGRA || g == GUID_WICPixelFormat32bppBGR) {
      self->pixelType = 4;
    } else if (g == GUID_WICPixelFormat32bppRGBA || g == GUID_WICPixelFormat32bppPRGBA ||
               g == GUID_WICPixelFormat32bppRGB) {
      self->pixelType = 3;
    } else if (g == GUID_WICPixelFormat24bppBGR) {
      self->pixelType = 2;
    } else if (g == GUID_WICPixelFormat24bppRGB) {
      self->pixelType = 1;
    } else {
      char text[128];
      std::snprintf(text, sizeof text, "%x, %04x, %04x, %02x, %02x, %02x, %02x, %02x, %02x, %02x, %02x",
                    static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                    g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
      JIX_LOG(1, std::string("+++++ processImageData, unknown format: ") + text);
      return TRUE;
    }
  }
  // Rows of the width the header gives, at its stride, inside its size: else nothing is read.
  {
    const uint64_t rowBytes = uint64_t{srcheader.width} * static_cast<uint64_t>(bytesPerPixel(self->pixelType));
    const uint64_t stride = srcheader.stride;
    const uint64_t rows = srcheader.height;
    const uint64_t need = rows == 0 ? 0 : uint64_t{srcheader.offset} + stride * (rows - 1) + rowBytes;
    if (stride < rowBytes || need > uint64_t{srcheader.cbSize} || srcheader.width > 0x7FFFFFFFu ||
        srcheader.height > 0x7FFFFFFFu || stride > 0x7FFFFFFFu) {
      JIX_LOG(1, "+++++ processImageData, layout refused, width=" + std::to_string(srcheader.width) +
                     ", height=" + std::to_string(srcheader.height) + ", stride=" + std::to_string(srcheader.stride) +
                     ", offset=" + std::to_string(srcheader.offset) + ", size=" + std::to_string(srcheader.cbSize));
      return TRUE;
    }
  }
  int w = static_cast<int>(srcheader.width);
  int h = static_cast<int>(srcheader.height);
  if (self->scaleFactor < 1.0f) {
    w = static_cast<int>(std::roundf(static_cast<float>(w) * self->scaleFactor));
    h = static_cast<int>(std::roundf(static_cast<float>(h) * self->scaleFactor));
  }
  if (self->tileDest != nullptr && srcdata != nullptr) {
    const int cw = std::min(w, self->tileWidth);
    const int ch = std::min(h, self->tileHeight);
    const int srcBytes = bytesPerPixel(self->pixelType);
    const bool swap = self->pixelType == 1 || self->pixelType == 3;  // RGB order: blue and red change places
    const auto* src = static_cast<const uint8_t*>(srcdata) + srcheader.offset;
    // A 32-bit source without alpha (BGR, RGB) has its fourth byte set, as a 24-bit one gets it.
    const bool noAlpha =
        srcheader.format == GUID_WICPixelFormat32bppBGR || srcheader.format == GUID_WICPixelFormat32bppRGB;
    // The frame is always 32-bit BGRA, rows bottom-up: other layouts are converted row by row.
    if (self->pixelType == 4) {
      if (ch > 0 && cw > 0)
        qev::xregion::copyRows(self->tileDest + static_cast<std::ptrdiff_t>(ch - 1) * self->tileStride, -self->tileStride,
                               src, static_cast<std::ptrdiff_t>(srcheader.stride), static_cast<std::size_t>(cw) * 4, ch, noAlpha ? 0xFF000000u : 0u);
    } else {
      for (int y = 0; y < ch; ++y) {
        uint8_t* d = self->tileDest + static_cast<std::ptrdiff_t>(ch - 1 - y) * self->tileStride;
        const uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcheader.stride;
        for (int x = 0; x < cw; ++x, s += srcBytes, d += 4) {
          d[0] = swap ? s[2] : s[0];
          d[1] = s[1];
          d[2] = swap ? s[0] : s[2];
          d[3] = srcBytes == 4 && !noAlpha ? s[3] : 0xFF;
        }
      }
    }
    self->tileDest = nullptr;
    self->delivered = true;
  }
  return TRUE;
}

int MagnifierCapturer::captureRect(ScreenFrame& f, RECT rect, int excludeCount, const HWND* excludeList) {
  if (!lib->isReady()) return KM_ERR_INVALID_PARAM;
  const bool changed = lib->updateMagHostWindow(rect);
  setExclusion(excludeCount, excludeList);
  const int32_t mode = lib->mode;
  if (mode == MAG_MODE_PRESENT_HOOK) hdxFrameCopied.store(false);
  lib->setWindowSource(rect);
  HWND target = lib->destWindow != nullptr ? lib->destWindow : lib->hostWindow;

  if (localCapture()) {
    // A resized control publishes its picture under a new handle: the capturer of the old one,
    // which nobody writes any more, makes way for one of the new (as the delegated path tells
    // its parent of the change).
    const HANDLE shared = hdxSharedHandle.load();
    if (lib->windowCapturer && mode == MAG_MODE_PRESENT_HOOK && shared != textureHandle) {
      JIX_LOG(3, "MagnifierCapturer::captureRect, texh changed, new=" + ptr(shared) + ", old=" + ptr(textureHandle));
      lib->windowCapturer->stop();
      lib->windowCapturer.reset();
    }
    if (!lib->windowCapturer) {
      std::unique_ptr<WindowCapturer> wc = createWindowCapturer();
      if (wc) {
        wc->setMaxSize(lib->destWidth, lib->destHeight);
        wc->hostWindow = static_cast<uint32_t>(value(lib->hostWindow));
        const uintptr_t what = mode == MAG_MODE_PRESENT_HOOK ? value(shared) : value(target);
        if (wc->init(static_cast<uint32_t>(what), mode)) {
          wc->setInvertColors(lib->colorEffectOn);
          lib->windowCapturer = std::move(wc);
          textureHandle = mode == MAG_MODE_PRESENT_HOOK ? shared : nullptr;
        }
      }
    }
    const int r = lib->windowCapturer ? lib->windowCapturer->capture(f) : KM_ERR_NOT_INITIALIZED;
    f.captureTimeMs = nowMs();
    f.rect = Rect{rect.left, rect.top, rect.right, rect.bottom};
    return r;
  }

  if (changed && observer != nullptr) observer->onHostRectChanged(rect.left, rect.top, rect.right, rect.bottom);
  if (!observerStarted) {
    HANDLE texture = hdxSharedHandle.load();
    if (mode == MAG_MODE_PRESENT_HOOK && noTexture(texture)) {
      lib->setWindowSource(rect);
      texture = hdxSharedHandle.load();
    }
    if (mode == MAG_MODE_PRESENT_HOOK && noTexture(texture)) {
      ++failCount;
      if (failCount == 1) {
        failTime = nowMs();
        return KM_ERR_NO_FRAME;
      }
      if (failCount <= 8 || nowMs() - failTime <= 1000) return KM_ERR_NO_FRAME;
      failTime = nowMs();
      if (GlobalCaptureOptions::instance().magModeSwitch.load()) {
        JIX_LOG(1, "MagnifierCapturer::captureRect, switch capture mode, failcnt=" + std::to_string(failCount));
        if (observer != nullptr) observer->onCaptureTarget(999, 0, nullptr);
        return KM_ERR_NO_FRAME;
      }
      JIX_LOG(1, "MagnifierCapturer::captureRect, fallback1: " + std::to_string(failCount));
      return KM_ERR_NOT_INITIALIZED;
    }
    observerStarted = true;
    textureHandle = texture;
    failCount = 0;
    failTime = 0;
    if (observer != nullptr) {
      if (GlobalCaptureOptions::instance().magProcessImage.load())
        observer->onCaptureTarget(998, lib->colorEffectOn ? 1 : 0, nullptr);
      observer->onCaptureTarget(mode, mode == MAG_MODE_PRESENT_HOOK ? value(texture) : value(target), lib->hostWindow);
    }
  }
  if (mode != MAG_MODE_PRESENT_HOOK) return KM_FRAME_DELIVERED_ELSEWHERE;

  HANDLE now = hdxSharedHandle.load();
  if (now != textureHandle) {
    JIX_LOG(3, "MagnifierCapturer::captureRect, texh changed, new=" + ptr(now) + ", old=" + ptr(textureHandle));
    textureHandle = now;
    if (observer != nullptr) observer->onCaptureTarget(3, value(now), lib->hostWindow);
  }
  if (hdxFrameCopied.load()) {
    failCount = 0;
    return KM_FRAME_DELIVERED_ELSEWHERE;
  }
  ++failCount;
  if (failCount == 5) {
    failTime = nowMs();
    return KM_FRAME_DELIVERED_ELSEWHERE;
  }
  if (failCount <= 8 || nowMs() - failTime <= 3000) return KM_FRAME_DELIVERED_ELSEWHERE;
  JIX_LOG(2, "MagnifierCapturer::captureRect, too many failures: " + std::to_string(failCount));
  ++restartCount;
  if (restartCount <= GlobalCaptureOptions::instance().maxCaptureRetryCount.load()) {
    JIX_LOG(2, "MagnifierCapturer::captureRect, restart: " + std::to_string(restartCount));
    stop();
    return KM_ERR_NO_FRAME;
  }
  JIX_LOG(1, "MagnifierCapturer::captureRect, fallback2: " + std::to_string(restartCount));
  return KM_ERR_NOT_INITIALIZED;
}

void MagnifierCapturer::stop() {
  JIX_LOG(3, "MagnifierCapturer::stop, callbacked=" + std::to_string(callbacked ? 1 : 0) +
                 ", partitioned=" + std::to_string(partitioned ? 1 : 0));
  uninit();
  observerStarted = false;
  setHdxCoverRects({});
  // No present may come after the control is gone: the hook's copy is freed here, not at one.
  freeHdxCapture();
  hdxSharedHandle.store(nullptr);
  textureHandle = nullptr;
  failCount = 0;
}

void MagnifierCapturer::uninit() {
  if (!lib || !lib->initialized) return;
  if (lib->windowCapturer) {
    lib->windowCapturer->stop();
    lib->windowCapturer.reset();
  }
  DestComposition::destroy(lib->destComposition.release());
  hdxTargetWindow.store(nullptr);
  for (HWND* w : {&lib->destWindow, &lib->hostWindow})
    if (*w != nullptr && IsWindow(*w)) DestroyWindow(*w);
  if (lib->ownerWindow != nullptr && IsWindow(lib->ownerWindow)) DestroyWindow(lib->ownerWindow);
  lib->destWindow = lib->hostWindow = lib->magWindow = lib->ownerWindow = nullptr;
  UnregisterClassW(kMagHostWindowClass, lib->instance);
  lib->MagUninitialize();
  lib->initialized = false;
  lib->hostWidth = lib->hostHeight = 0;
  lib->hostRect = RECT{};
}

}  // namespace jix
