#include "jix/frame_checks.h"

#include <cstdio>
#include <cstring>

#include "jix/capture_options.h"
#include "jix/host_helpers.h"
#include "jix/host_log.h"

namespace jix {

void CaptureStats::update(int64_t startMs, int64_t endMs, int32_t result) {
  if (result == 0 || result == -21) {
    const auto d = static_cast<uint32_t>(static_cast<uint64_t>(endMs - startMs));
    if (d > maxMs) maxMs = d;
    if (d < minMs) minMs = d;
    totalMs += d;
    okCount += 1;
  }
  callCount += 1;
  if (windowStartMs == 0) {
    windowStartMs = startMs;
    return;
  }
  if (endMs - windowStartMs < static_cast<int64_t>(windowMs)) return;
  if (hostLogEnabled(3)) {
    const uint32_t avg = okCount == 0 ? 0 : totalMs / okCount;
    const float fps = okCount == 0 ? 0.0f : static_cast<float>(okCount / (windowMs / 1000.0));
    char fpsText[32];
    std::snprintf(fpsText, sizeof fpsText, "%.2f", fps);
    hostLog(3, name + " stats, max=" + std::to_string(maxMs) + ", min=" + std::to_string(minMs) +
                   ", avg=" + std::to_string(avg) + ", fps=" + fpsText + ", count=" + std::to_string(okCount) +
                   ", total=" + std::to_string(callCount));
  }
  windowStartMs = endMs;
  maxMs = 0;
  minMs = 2147483647;
  totalMs = 0;
  okCount = 0;
  callCount = 0;
}

namespace {
uint32_t pixelAt(const uint8_t* buffer, int32_t stride, int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, buffer + static_cast<std::ptrdiff_t>(y) * stride + 4 * static_cast<std::ptrdiff_t>(x), 4);
  return v;
}
std::string at(int32_t x, int32_t y) { return " in (" + std::to_string(x) + "," + std::to_string(y) + ")"; }
}  // namespace

bool IsBlankFrame(const uint8_t* buffer, int32_t width, int32_t height, int32_t stride, bool* isBlack) {
  if (buffer == nullptr || width <= 0 || height <= 0) return false;
  bool sawBlack = false, sawWhite = false;
  const int64_t count = static_cast<int64_t>(width) * height;
  for (int64_t i = 0; i < count; i += 105) {
    const auto x = static_cast<int32_t>(i % width);
    const auto y = static_cast<int32_t>(i / width);
    const uint32_t pixel = pixelAt(buffer, stride, x, y);
    const uint32_t colour = pixel & 0xFFFFFF;
    if (colour == 0) {
      if (sawWhite) {
        JIX_LOG(3, "IsBlankFrame, 3 non-blank pixel " + std::to_string(pixel) + at(x, y));
        return false;
      }
      if (!sawBlack) {
        sawBlack = true;
        JIX_LOG(2, "IsBlankFrame, black pixel: " + std::to_string(pixel));
      }
    } else if (colour == 0xFFFFFF) {
      if (sawBlack) {
        JIX_LOG(3, "IsBlankFrame, 2 non-blank pixel " + std::to_string(pixel) + at(x, y));
        return false;
      }
      if (!sawWhite) {
        sawWhite = true;
        JIX_LOG(2, "IsBlankFrame, white pixel: " + std::to_string(pixel));
      }
    } else {
      JIX_LOG(3, "IsBlankFrame, non-blank pixel " + std::to_string(pixel) + at(x, y));
      return false;
    }
  }
  const uint32_t centre = pixelAt(buffer, stride, width / 2, height / 2);
  JIX_LOG(3, "IsBlankFrame, pixel in center: " + std::to_string(centre));
  switch (centre & 0xFFFFFF) {
    case 0:
      if (isBlack != nullptr) *isBlack = true;
      return !sawWhite;
    case 0xFFFFFF:
      if (isBlack != nullptr) *isBlack = false;
      return !sawBlack;
    default:
      return false;
  }
}

BlankFrameChecker::BlankFrameChecker()
    : timeoutMs(static_cast<uint32_t>(GlobalCaptureOptions::instance().firstFrameTimeoutMs.load(std::memory_order_relaxed))) {}

void BlankFrameChecker::arm() {
  enabled = true;
  failCount = 0;
  firstFailMs = 0;
}

int BlankFrameChecker::CheckFrame(const uint8_t* buffer, int32_t width, int32_t height, int32_t stride) {
  if (!enabled) return 0;
  bool isBlack = true;
  if (!IsBlankFrame(buffer, width, height, stride, &isBlack)) {
    enabled = false;
    return 0;
  }
  JIX_LOG(2, std::string("CheckFrame, blank frame, is_black=") + (isBlack ? "1" : "0"));
  failCount += 1;
  if (failCount == 1) {
    firstFailMs = nowMs();
    return -1;
  }
  if (failCount <= 8 || timeoutMs == 0 || nowMs() - firstFailMs <= static_cast<int64_t>(timeoutMs)) return -1;
  JIX_LOG(1, "CheckFrame, timeout, failcnt=" + std::to_string(failCount));
  return -2;
}

}  // namespace jix
