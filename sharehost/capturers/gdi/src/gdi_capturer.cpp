#include "jix/gdi_capturer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/monitor_manager.h"
#include "jix/region.h"
#include "xregion/row_copy.h"
#include "jix/win_hooks.h"
#include "jix/win_sys_api.h"
#include "jix/window_utils.h"
#include "win32/capture_exclusion.h"
#include "win32/x11.h"

namespace jix {

namespace {

constexpr std::size_t kBitmapInfoBytes = 1068;  // header, 256 colour entries and one more

std::string sizeText(const Size& s, const char* sep) {
  return std::to_string(s.width) + sep + std::to_string(s.height);
}

float scaleOf(intptr_t displayId) {
  return MonitorManager::instance().getScale(static_cast<int32_t>(displayId));
}

bool compositionOn() { return WinHookMgr::instance().isAeroEnabled(); }

bool layered(HWND w) { return (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_LAYERED) != 0; }

// Appends a whole 32-bit bitmap to the frame as it lies in memory (bottom-up rows).
void appendBitmap(ScreenFrame& frame, const GdiBitmap& bm) {
  const int32_t stride = 4 * bm.width;
  const auto size = static_cast<std::size_t>(stride) * bm.height;
  frame.allocate(kFrameBgra, bm.width, bm.height, stride);
  if (static_cast<int64_t>(size) <= frame.format().dataSize())
    frame.appendData(static_cast<const uint8_t*>(bm.bits), size);
}

// Copies rows [top, bottom) of the kept picture into a frame of `height` rows that lie bottom-up
// like a bitmap's (picture row y at frame row height - 1 - y).
void copyBottomUp(uint8_t* frame, const KeptScreen& kept, int32_t height, int top, int bottom) {
  if (bottom <= top) return;
  const std::size_t bytes = kept.rowBytes();
  qev::xregion::copyRows(frame + static_cast<std::size_t>(height - 1 - top) * bytes, -static_cast<std::ptrdiff_t>(bytes), kept.row(top),
           kept.stride(), bytes, bottom - top);
}

}  // namespace

GdiBitmap::~GdiBitmap() {
  bits = nullptr;
  if (bitmap != nullptr) DeleteObject(bitmap);
}

bool GdiBitmap::create(HDC dc, const BITMAPINFO* info) {
  if (bitmap != nullptr) DeleteObject(bitmap);
  bitmap = nullptr;
  bits = nullptr;
  width = info->bmiHeader.biWidth;
  height = info->bmiHeader.biHeight;
  void* p = nullptr;
  HBITMAP h = CreateDIBSection(dc, info, DIB_RGB_COLORS, &p, nullptr, 0);
  if (h == nullptr || p == nullptr) {
    if (h != nullptr) DeleteObject(h);
    return false;
  }
  bitmap = h;
  bits = p;
  return true;
}

void BitmapInfoDeleter::operator()(BITMAPINFO* p) const { std::free(p); }

BitmapInfoPtr makeBitmapInfo(HDC dc) {
  BitmapInfoPtr info(static_cast<BITMAPINFO*>(std::calloc(1, kBitmapInfoBytes)));
  if (!info) return nullptr;
  HBITMAP probe = CreateCompatibleBitmap(dc, 1, 1);
  if (probe == nullptr) return nullptr;
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // The first call fills the header, the second the colour table.
  const bool ok = GetDIBits(dc, probe, 0, 1, nullptr, info.get(), DIB_RGB_COLORS) != 0 &&
                  GetDIBits(dc, probe, 0, 1, nullptr, info.get(), DIB_RGB_COLORS) != 0;
  DeleteObject(probe);
  if (!ok) return nullptr;
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 32;
  info->bmiHeader.biCompression = BI_RGB;
  return info;
}

bool dcBitmapSize(HDC dc, Size& out) {
  HGDIOBJ current = GetCurrentObject(dc, OBJ_BITMAP);
  if (current == nullptr) return false;
  BITMAP bm{};
  if (GetObjectW(current, sizeof bm, &bm) == 0) return false;
  out = Size{bm.bmWidth, bm.bmHeight};
  return true;
}

GdiCapturer::~GdiCapturer() { releaseAll(); }

bool GdiCapturer::setCaptureDisplay(intptr_t id, const std::string& device, const Rect& rect) {
  if (id == displayId && rect == displayRect) return true;
  JIX_LOG(3, "GdiCapturer::setCaptureDisplay, displayId=" + std::to_string(id));
  releaseAll();
  displayId = id;
  deviceName = device;
  displayRect = rect;
  dirty = true;
  return true;
}

bool GdiCapturer::setCaptureWindow(HWND w) {
  if (w == window) return true;
  JIX_LOG(3, "GdiCapturer::setCaptureWindow, window=" + hexId(w));
  releaseAll();
  window = w;
  dirty = true;
  return true;
}

bool GdiCapturer::prepare(Rect rect) {
  if (window != nullptr) {
    if (!IsWindow(window)) return false;
    const RECT b = getWindowBounds(window);
    rect = Rect{b.left, b.top, b.right, b.bottom};
    if (windowBorder == -1) {
      RECT wr{};
      GetWindowRect(window, &wr);
      windowBorder = ((wr.right - wr.left) - rect.width() + 1) / 2;
      windowBorder = static_cast<int32_t>(static_cast<float>(windowBorder) * scaleOf(displayId));
    }
    if (rect.width() % 2 != 0) rect.right -= 1;
    if (rect.height() % 2 != 0) rect.bottom -= 1;
  }
  if (sourceDc != nullptr && !dirty && rect == lastRect) return true;
  stretchMode = -999;
  if (sourceDc == nullptr) {
    if (window != nullptr) {
      sourceDc = GetWindowDC(window);
    } else {
      const std::wstring name = utf8ToWstring(deviceName);
      sourceDc = CreateDCW(name.c_str(), name.c_str(), nullptr, nullptr);
    }
    if (sourceDc != nullptr) memoryDc = CreateCompatibleDC(sourceDc);
    if (sourceDc == nullptr || memoryDc == nullptr) {
      releaseAll();
      return false;
    }
  }
  if (allocateBitmaps(rect)) {
    dirty = false;
    return true;
  }
  releaseAll();
  return false;
}

void GdiCapturer::adjustCaptureRect(const Rect& rect) {
  frameRect = lastRect = rect;
  srcSize = Size{rect.width(), rect.height()};
  bool dcKnown = false;
  Size dc;
  // The window DC's own bitmap is only measured: it belongs to the DC.
  if (window != nullptr && dcBitmapSize(sourceDc, dc)) {
    if (!(dc == srcSize))
      JIX_LOG(3, "GdiCapturer::adjustCaptureSize, srcSize=" + sizeText(srcSize, "x") + ", dcSize=" + sizeText(dc, "x"));
    srcSize = dc;
    dcKnown = true;
  }
  const float scale = scaleOf(displayId);
  if (getProcessDpiAwareness() < 1) {
    if (!dcKnown)
      srcSize = Size{static_cast<int32_t>(static_cast<float>(srcSize.width) * scale),
                     static_cast<int32_t>(static_cast<float>(srcSize.height) * scale)};
  } else {
    const auto left = static_cast<int32_t>(static_cast<float>(rect.left - displayRect.left) * scale +
                                           static_cast<float>(displayRect.left));
    const auto top = static_cast<int32_t>(static_cast<float>(rect.top - displayRect.top) * scale +
                                          static_cast<float>(displayRect.top));
    frameRect = Rect{left, top, static_cast<int32_t>(static_cast<float>(rect.width()) * scale + static_cast<float>(left)),
                     static_cast<int32_t>(static_cast<float>(rect.height()) * scale + static_cast<float>(top))};
  }
  capSize = maxSize.width != 0 && maxSize.height != 0
                ? fitSize(srcSize.width, srcSize.height, maxSize.width, maxSize.height)
                : srcSize;
  JIX_LOG(3, "GdiCapturer::adjustCaptureRect, srcSize=(" + sizeText(srcSize, ",") + "), capSize=(" +
                 sizeText(capSize, ",") + "), maxSize=(" + sizeText(maxSize, ",") + ")");
}

bool GdiCapturer::allocateBitmaps(const Rect& rect) {
  const Size oldSrc = srcSize, oldCap = capSize;
  adjustCaptureRect(rect);
  if (bitmapInfo && !dirty && oldSrc == srcSize && oldCap == capSize) return true;
  releaseBitmaps();
  bitmapInfo = makeBitmapInfo(sourceDc);
  bool ok = bitmapInfo != nullptr && capSize.width > 0 && capSize.height > 0;
  if (ok) {
    capBitmap = std::make_shared<GdiBitmap>();
    bitmapInfo->bmiHeader.biWidth = capSize.width;
    bitmapInfo->bmiHeader.biHeight = capSize.height;
    ok = capBitmap->create(sourceDc, bitmapInfo.get());
  }
  if (ok && srcSize == capSize) {
    srcBitmap = capBitmap;
  } else if (ok) {
    srcBitmap = std::make_shared<GdiBitmap>();
    bitmapInfo->bmiHeader.biWidth = srcSize.width;
    bitmapInfo->bmiHeader.biHeight = srcSize.height;
    ok = srcSize.width > 0 && srcSize.height > 0 && srcBitmap->create(sourceDc, bitmapInfo.get());
  }
  if (ok) {
    previousBitmap = SelectObject(memoryDc, capBitmap->bitmap);
    ok = previousBitmap != nullptr;
  }
  if (!ok) releaseBitmaps();
  return ok;
}

void GdiCapturer::releaseBitmaps() {
  if (memoryDc != nullptr && previousBitmap != nullptr) SelectObject(memoryDc, previousBitmap);
  previousBitmap = nullptr;
  capBitmap.reset();
  srcBitmap.reset();
  bitmapInfo.reset();
}

void GdiCapturer::releaseAll() {
  releaseBitmaps();
  if (memoryDc != nullptr) DeleteDC(memoryDc);
  memoryDc = nullptr;
  if (sourceDc != nullptr) {
    if (window != nullptr) ReleaseDC(window, sourceDc);
    else DeleteDC(sourceDc);
  }
  sourceDc = nullptr;
  window = nullptr;
  windowBorder = -1;
}

POINT GdiCapturer::sourceOrigin() const {
  if (window != nullptr) return POINT{windowBorder, 0};
  if (compositionOn()) return POINT{frameRect.left - displayRect.left, frameRect.top - displayRect.top};
  return POINT{frameRect.left, frameRect.top};
}

bool GdiCapturer::readKept(POINT origin, ScreenFrame& frame) {
  const std::string display = window == nullptr && compositionOn() && srcSize == capSize
                                  ? qev::win32::x11::displayName()
                                  : std::string();
  // The display DC's origin is the display's top-left corner on the root.
  const RECT area{displayRect.left + origin.x, displayRect.top + origin.y, displayRect.left + origin.x + srcSize.width,
                  displayRect.top + origin.y + srcSize.height};
  if (display.empty()) return false;
  // The one copy on this side, into the frame as the rows arrive.
  frame.allocate(kFrameBgra, srcSize.width, srcSize.height, srcSize.width * 4);
  FrameBuffer& b = frame.data.buffer;
  const std::size_t size = static_cast<std::size_t>(srcSize.width) * 4 * static_cast<std::size_t>(srcSize.height);
  if (b.freeSpace() < size) return false;
  const bool ok = kept_.update(display, area, [&](int top, int bottom) {
    copyBottomUp(b.writePos, kept_, srcSize.height, top, bottom);
  });
  if (ok) b.writePos += size;
  return ok;
}

bool GdiCapturer::usePrintWindow(UINT* flags) const {
  if (window == nullptr) return false;
  if (getWindowsVersion() >= WIN_8_1) {
    *flags = PW_RENDERFULLCONTENT;
    return true;
  }
  *flags = 0;
  return !compositionOn() && layered(window);
}

int GdiCapturer::captureScreen(ScreenFrame& frame, const Rect& rect) {
  if (!prepare(rect)) return -2;
  blitUsed = false;
  std::shared_ptr<GdiBitmap> captured;
  bool kept = false;
  UINT flags = 0;
  if (usePrintWindow(&flags)) {
    SelectObject(memoryDc, srcBitmap->bitmap);
    if (PrintWindow(window, memoryDc, flags)) captured = srcBitmap;
    else JIX_LOG(2, "GdiCapturer::captureScreen, PrintWindow failed, err=" + std::to_string(GetLastError()));
  }
  if (!captured) {
    std::shared_ptr<GdiBitmap> bm = !captureLayered && scaleMode == 1 ? capBitmap : srcBitmap;
    const DWORD rop = captureLayered ? SRCCOPY | CAPTUREBLT : SRCCOPY;
    SelectObject(memoryDc, bm->bitmap);
    const POINT origin = sourceOrigin();
    BOOL ok;
    if (bm->width == srcSize.width && bm->height == srcSize.height) {
      if (stretchMode != BLACKONWHITE) {
        SetStretchBltMode(memoryDc, BLACKONWHITE);
        stretchMode = BLACKONWHITE;
      }
      kept = readKept(origin, frame);
      ok = kept || BitBlt(memoryDc, 0, 0, srcSize.width, srcSize.height, sourceDc, origin.x, origin.y, rop);
    } else {
      const int mode = quality != 0 ? HALFTONE : COLORONCOLOR;
      if (stretchMode != mode) {
        SetStretchBltMode(memoryDc, mode);
        stretchMode = mode;
      }
      ok = StretchBlt(memoryDc, 0, 0, bm->width, bm->height, sourceDc, origin.x, origin.y, srcSize.width,
                      srcSize.height, rop);
    }
    blitUsed = true;
    if (!ok) return -1;
    captured = bm;
  }
  frame.captureTimeMs = nowMs();
  frame.rect = frameRect;
  if (kept) return 0;
  if (captured->width == capSize.width && captured->height == capSize.height) {
    appendBitmap(frame, *captured);
    return 0;
  }
  if (!scaler) scaler = std::make_unique<ScreenFrameScalerWic>();
  if (scaler->factory == nullptr) {
    scaler.reset();
    appendBitmap(frame, *captured);  // the frame keeps the source size
    return 0;
  }
  const int32_t stride = 4 * captured->width;
  const auto size = static_cast<std::size_t>(stride) * captured->height;
  FrameData source;
  source.format.init(kFrameBgra, captured->width, captured->height, stride);
  source.buffer = FrameBuffer(static_cast<uint8_t*>(captured->bits), size, size);
  return scaler->scale(frame, source, capSize.width, capSize.height, quality) ? 0 : -1;
}

bool GdiWindowCapturer::setCaptureDisplay(intptr_t id, const std::string& device, const Rect& rect) {
  if (id == displayId && rect == displayRect) return true;
  JIX_LOG(3, "GdiWindowCapturer::setCaptureDisplay, displayId=" + std::to_string(id));
  displayId = id;
  deviceName = device;
  displayRect = rect;
  return true;
}

bool GdiWindowCapturer::setCaptureWindow(HWND w) {
  if (w == window) return true;
  JIX_LOG(3, "GdiWindowCapturer::setCaptureWindow, window=" + hexId(w));
  window = w;
  return true;
}

int GdiWindowCapturer::captureScreen(ScreenFrame& frame) {
  if (window == nullptr) {
    JIX_LOG(1, "GdiWindowCapturer::captureScreen, Window hasn't been selected");
    return -1;
  }
  if (!IsWindow(window)) {
    JIX_LOG(1, "GdiWindowCapturer::captureScreen, target window has been closed");
    return -1;
  }
  RECT wr{};
  GetWindowRect(window, &wr);
  if (wr.right <= wr.left || wr.bottom <= wr.top) return -1;
  const RECT visible = getWindowBounds(window);
  const int32_t dx = visible.left - wr.left, dy = visible.top - wr.top;
  const int32_t cropX = std::max(dx, 0), cropY = std::max(dy, 0);
  const int32_t w = wr.right - wr.left, h = wr.bottom - wr.top;
  const int32_t outW = visible.right - visible.left, outH = visible.bottom - visible.top;
  if (outW <= 0 || outH <= 0) return -1;

  HDC windowDc = GetWindowDC(window);
  if (windowDc == nullptr) {
    JIX_LOG(1, "GdiWindowCapturer::captureScreen, Failed to get window DC: " + std::to_string(GetLastError()));
    return -1;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memDc = dib != nullptr && bits != nullptr ? CreateCompatibleDC(windowDc) : nullptr;
  HGDIOBJ previous = memDc != nullptr ? SelectObject(memDc, dib) : nullptr;
  int result = -1;
  if (previous != nullptr) {
    bool printed = false;
    const bool sizeChanged = !(Size{w, h} == lastWindowSize);
    if (getWindowsVersion() >= WIN_8_1) {
      printed = PrintWindow(window, memDc, PW_RENDERFULLCONTENT) != FALSE;
      if (!printed && sizeChanged) printed = PrintWindow(window, memDc, 0) != FALSE;
    } else if (layered(window)) {
      printed = PrintWindow(window, memDc, PW_RENDERFULLCONTENT) != FALSE;
      if (!printed && (!compositionOn() || sizeChanged)) printed = PrintWindow(window, memDc, 0) != FALSE;
    }
    bool ok = printed;
    if (!printed) {
      ok = BitBlt(memDc, 0, 0, outW, outH, windowDc, dx, dy, SRCCOPY) != FALSE;
      if (!ok) JIX_LOG(1, "GdiWindowCapturer::captureScreen, Failed to cappicture ");
    }
    if (ok) {
      lastWindowSize = Size{w, h};
      frame.captureTimeMs = nowMs();
      frame.rect = Rect{visible.left, visible.top, visible.right, visible.bottom};
      frame.allocate(kFrameBgra, outW, outH, outW * 4);
      // Rows of the window image are bottom-up: image row y lies at memory row h - 1 - y. The
      // frame's rows are bottom-up too, so its first memory row is the crop's lowest row.
      const int32_t x0 = printed ? cropX : 0, y0 = printed ? cropY : 0;
      const auto* base = static_cast<const uint8_t*>(bits);
      std::vector<uint8_t> row(static_cast<std::size_t>(outW) * 4);
      const int32_t cols = std::clamp(w - x0, 0, outW);
      for (int32_t i = 0; i < outH; ++i) {
        const int32_t memRow = h - 1 - (y0 + outH - 1 - i);
        std::fill(row.begin(), row.end(), 0);
        if (memRow >= 0 && memRow < h)
          std::memcpy(row.data(), base + (static_cast<std::size_t>(memRow) * w + x0) * 4, static_cast<std::size_t>(cols) * 4);
        frame.appendData(row.data(), row.size());
      }
      result = 0;
    }
  }
  if (memDc != nullptr) {
    if (previous != nullptr) SelectObject(memDc, previous);
    DeleteDC(memDc);
  }
  if (dib != nullptr) DeleteObject(dib);
  ReleaseDC(window, windowDc);
  return result;
}

}  // namespace jix
