// Capture timing statistics (one log line per report window) and the blank-frame check that
// catches a capture method delivering only uniformly black or white images.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace jix {

struct CaptureStats {
  explicit CaptureStats(std::string statsName, uint32_t window = 15000)
      : name(std::move(statsName)), windowMs(window) {}

  // One capture, with nowMs values taken before and after it. Successes (0, and -21: a success
  // without a local image) feed the timings; every call is counted.
  void update(int64_t startMs, int64_t endMs, int32_t result);

  std::string name;
  uint32_t windowMs;
  int64_t windowStartMs = 0;  // 0: no window yet
  uint32_t maxMs = 0;
  uint32_t minMs = 2147483647;
  uint32_t totalMs = 0;
  uint32_t okCount = 0;
  uint32_t callCount = 0;
};

// True when the frame looks uniformly black or white (every 105th pixel and the centre; only the
// low 24 bits of a 32-bit pixel count); isBlack says which.
bool IsBlankFrame(const uint8_t* buffer, int32_t width, int32_t height, int32_t stride, bool* isBlack);

struct BlankFrameChecker {
  // The time-out is the option record's first-frame time-out when the checker is made.
  BlankFrameChecker();

  // 0 accepted (or checking off), -1 blank frame, -2 blank for longer than the time-out. The
  // first frame that is not blank switches checking off until the owner arms it again.
  int CheckFrame(const uint8_t* buffer, int32_t width, int32_t height, int32_t stride);
  void arm();

  uint32_t timeoutMs;  // 0: never time out
  bool enabled = true;
  int32_t failCount = 0;
  int64_t firstFailMs = 0;
};

}  // namespace jix
