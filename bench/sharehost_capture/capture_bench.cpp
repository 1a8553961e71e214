// ScreenCapturerWin::capture around a capturer whose grab copies a 1920x1080 BGRA image from
// memory, in window sharing with a mask region, an uncovered background region and the cursor to
// paint: frames per second beside memcpy of the same frame in the same run (the limit); the ratio
// capture_fps / memcpy_fps is printed (1.0 would be painting for free).
#include <windows.h>

#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "jix/monitor_manager.h"
#include "jix/screen_capturer.h"
#include "jix/win_sys_api.h"
#include "jix/window_manager_win.h"
#include "voz/trace.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

class MemoryCapturer : public jix::ScreenCapturerWin {
 public:
  MemoryCapturer(std::shared_ptr<jix::ScreenContext> ctx, const std::vector<uint8_t>& image)
      : ScreenCapturerWin(std::move(ctx)), image_(image) {}
  int doCapture(jix::ScreenFrame& frame, jix::CaptureInfo* info) override {
    frame.setFormat(4, kWidth, kHeight);
    frame.appendData(image_.data(), image_.size());
    frame.rect = jix::Rect{0, 0, kWidth, kHeight};
    info->paintMask = true;
    info->maskRegion.setRect(RECT{400, 300, 900, 700});
    info->maskRegion.unite(RECT{1200, 100, 1500, 400});
    info->uncoveredRegion.setRect(RECT{0, 800, kWidth, kHeight});
    info->displayId = displayId;
    return 0;
  }
  int32_t displayId = -1;

 private:
  const std::vector<uint8_t>& image_;
};

void BM_CaptureStep(benchmark::State& state) {
  voz::setTraceLevel(2);
  jix::initWinSysApi();
  auto& mm = jix::MonitorManager::instance();
  mm.update();
  const std::vector<uint8_t> image(static_cast<std::size_t>(kWidth) * kHeight * 4, 0x5A);
  std::vector<uint8_t> copy(image.size());

  auto wm = std::make_shared<jix::WindowManagerWin>();
  wm->addSharedWindow(reinterpret_cast<HWND>(0x1234));
  wm->shareType = jix::kShareWindow;
  auto ctx = std::make_shared<jix::ScreenContext>(wm);
  MemoryCapturer capturer(ctx, image);
  capturer.displayId = mm.getPrimaryMonitor().displayId;
  SetCursorPos(960, 540);
  jix::ScreenFrame frame;

  double captureSeconds = 0, memcpySeconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (capturer.capture(frame) != 0) state.SkipWithError("capture failed");
    const auto t1 = std::chrono::steady_clock::now();
    std::memcpy(copy.data(), image.data(), image.size());
    benchmark::DoNotOptimize(copy.data());
    const auto t2 = std::chrono::steady_clock::now();
    captureSeconds += std::chrono::duration<double>(t1 - t0).count();
    memcpySeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["capture_fps"] = n / captureSeconds;
  state.counters["memcpy_fps"] = n / memcpySeconds;
  state.counters["capture_over_memcpy"] = memcpySeconds / captureSeconds;
}
BENCHMARK(BM_CaptureStep)->Unit(benchmark::kMillisecond);

}  // namespace

QEV_BENCHMARK_MAIN()
