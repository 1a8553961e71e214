#include "jix/pwnd_capturer.h"

#include <libyuv/convert.h>

#include <algorithm>
#include <string>

#include "jix/capture_options.h"
#include "jix/frame_debug.h"
#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/region.h"
#include "xregion/row_copy.h"

namespace jix {

namespace {
std::string sizeText(const Size& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }
}  // namespace

bool bottomUpBgraToI420(const uint8_t* bits, int32_t width, int32_t height, int32_t stride, ScreenFrame& frame) {
  const int32_t ew = width & ~1, eh = height & ~1;
  if (frame.setFormat(kFrameI420, ew, eh) != 0) return false;
  const FrameFormat& f = frame.format();
  const auto need = static_cast<std::size_t>(f.dataSize());
  FrameBuffer& buf = frame.data.buffer;
  if (buf.capacity() < need) return false;
  uint8_t* out = buf.readPos;
  // The rows are bottom-up: frame row y is the picture's row eh - 1 - y, so the image's top row is
  // the one an odd height leaves out. A large picture is converted in bands of an even number of
  // rows (a chroma row covers two) shared with the idle row workers.
  const int bandRows = static_cast<std::size_t>(stride) * eh < qev::xregion::kSharedRowBytes ? eh : 64;
  qev::xregion::forRowChunks(eh, bandRows, [&](int first, int last) {
    libyuv::ARGBToI420(bits + static_cast<std::ptrdiff_t>(eh - 1 - first) * stride, -stride,
                       out + f.offset[0] + static_cast<std::ptrdiff_t>(first) * f.stride[0], f.stride[0],
                       out + f.offset[1] + static_cast<std::ptrdiff_t>(first / 2) * f.stride[1], f.stride[1],
                       out + f.offset[2] + static_cast<std::ptrdiff_t>(first / 2) * f.stride[2], f.stride[2], ew,
                       last - first);
  });
  buf.writePos = std::min(buf.readPos + need, buf.end);
  return true;
}

PwndCapturer::PwndCapturer() : checker(std::make_unique<BlankFrameChecker>()) {}

PwndCapturer::~PwndCapturer() {
  releaseBitmap();
  releaseDcs();
  scaler.reset();
  checker.reset();
}

void PwndCapturer::releaseDcs() {
  if (memoryDc != nullptr) DeleteDC(memoryDc);
  memoryDc = nullptr;
  if (windowDc != nullptr) ReleaseDC(window, windowDc);
  windowDc = nullptr;
}

bool PwndCapturer::setCaptureWindow(HWND w) {
  if (w == window) return true;
  JIX_LOG(3, "PwndCapturer::setCaptureWindow, window=" + hexId(w));
  releaseBitmap();
  releaseDcs();  // against the old window
  window = w;
  dirty = true;
  return true;
}

bool PwndCapturer::prepare() {
  if (!IsWindow(window)) return false;
  RECT r{};
  GetWindowRect(window, &r);
  const Size size{r.right - r.left, r.bottom - r.top};
  if (windowDc != nullptr && !dirty && size == windowSize) return true;
  windowSize = size;
  checker->arm();
  bool ok = true;
  if (windowDc == nullptr) {
    windowDc = GetWindowDC(window);
    if (windowDc != nullptr) memoryDc = CreateCompatibleDC(windowDc);
    ok = windowDc != nullptr && memoryDc != nullptr;
  }
  if (ok && allocateBitmap(size.width, size.height)) {
    dirty = false;
    return true;
  }
  releaseBitmap();
  releaseDcs();
  window = nullptr;
  return false;
}

void PwndCapturer::adjustCaptureSize(int32_t width, int32_t height) {
  Size dc;
  // The window DC's own bitmap is only measured: it belongs to the DC.
  if (!dcBitmapSize(windowDc, dc)) {
    srcSize = Size{width, height};
  } else {
    if (!(dc == Size{width, height}))
      JIX_LOG(3, "PwndCapturer::adjustCaptureSize, srcSize=" + sizeText(Size{width, height}) + ", dcSize=" + sizeText(dc));
    srcSize = dc;
  }
  capSize = maxSize.width == 0 || maxSize.height == 0
                ? srcSize
                : fitSize(srcSize.width, srcSize.height, maxSize.width, maxSize.height);
  JIX_LOG(3, "PwndCapturer::adjustCaptureSize, srcSize=" + sizeText(srcSize) + ", capSize=" + sizeText(capSize) +
                 ", maxSize=" + sizeText(maxSize));
}

bool PwndCapturer::allocateBitmap(int32_t width, int32_t height) {
  const Size oldSrc = srcSize, oldCap = capSize;
  adjustCaptureSize(width, height);
  if (bitmapInfo && !dirty && oldSrc == srcSize && oldCap == capSize) return true;
  releaseBitmap();
  bitmapInfo = makeBitmapInfo(windowDc);
  bool ok = bitmapInfo != nullptr && srcSize.width > 0 && srcSize.height > 0;
  if (ok) {
    bitmapInfo->bmiHeader.biWidth = srcSize.width;
    bitmapInfo->bmiHeader.biHeight = srcSize.height;  // bottom-up
    bitmap = std::make_shared<GdiBitmap>();
    ok = bitmap->create(windowDc, bitmapInfo.get());
  }
  if (ok) {
    previousBitmap = SelectObject(memoryDc, bitmap->bitmap);
    ok = previousBitmap != nullptr;
  }
  if (!ok) releaseBitmap();
  return ok;
}

void PwndCapturer::releaseBitmap() {
  if (memoryDc != nullptr && previousBitmap != nullptr) SelectObject(memoryDc, previousBitmap);
  previousBitmap = nullptr;
  bitmap.reset();
  bitmapInfo.reset();
}

int PwndCapturer::captureScreen(ScreenFrame& frame) {
  if (!bitmap) return -1;
  const int64_t t0 = nowMs();
  const BOOL ok = PrintWindow(window, memoryDc, PW_RENDERFULLCONTENT);
  const int64_t diff = nowMs() - t0;
  if (diff > 1000) JIX_LOG(2, "PwndCapturer::captureScreen, diff=" + std::to_string(diff));
  if (!ok) {
    JIX_LOG(2, "PwndCapturer::captureScreen, failed, err=" + std::to_string(GetLastError()));
    return -1;
  }
  const int32_t w = bitmap->width, h = bitmap->height;
  const int32_t stride = 4 * w;
  const auto* bits = static_cast<const uint8_t*>(bitmap->bits);
  const int checked = checker->CheckFrame(bits, w, h, stride);
  if (checked != 0) return checked;
  frame.captureTimeMs = nowMs();

  if (GlobalCaptureOptions::instance().pwndDownScaling.load() && !(Size{w, h} == capSize)) {
    if (!scaler) scaler = std::make_unique<ScreenFrameScalerWic>();
    if (scaler->factory == nullptr) {
      scaler.reset();
    } else {
      const auto size = static_cast<std::size_t>(stride) * h;
      FrameData source;
      source.format.init(kFrameBgra, w, h, stride);
      source.buffer = FrameBuffer(const_cast<uint8_t*>(bits), size, size);
      if (!scaler->scale(frame, source, capSize.width, capSize.height, quality)) return -1;
      if (invertColors) invertFrame(frame.format(), frame.pixels());
      return 0;
    }
  }

  if (!bottomUpBgraToI420(bits, w, h, stride, frame)) return -1;
  if (invertColors) invertFrame(frame.format(), frame.pixels());
  return 0;
}

}  // namespace jix
