#include "jix/capture_threads.h"

#include <chrono>

namespace jix {

namespace {
std::atomic<SteadyClockFn> g_clock{nullptr};
}  // namespace

int64_t steadyNowNs() {
  if (SteadyClockFn fn = g_clock.load(std::memory_order_acquire)) return fn();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void setSteadyClockForTesting(SteadyClockFn fn) { g_clock.store(fn, std::memory_order_release); }

int32_t captureIntervalMs(int32_t fps) {
  if (fps < 1) return 1000;
  const float q = 1000.0f / static_cast<float>(fps);
  const auto i = static_cast<int32_t>(q);
  return i > 35 ? i - 1 : i;
}

ScreenFrameMeta::~ScreenFrameMeta() = default;

}  // namespace jix
