// The capture engine's timer, capturer thread and frame hand-over on the real clock, with a
// capturer whose grab fills a 1280x720 BGRA frame from memory: frames delivered per second at 30
// and 60 fps beside the requested rate in the same run (the limit); ratio delivered / requested
// and the 99th percentile of the intervals between frames are printed.
#include <windows.h>

#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "jix/capture_options.h"
#include "jix/capturer_factory.h"
#include "jix/screen_capture_engine.h"
#include "jix/screen_capturer.h"
#include "voz/trace.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

class MemoryCapturer : public jix::ScreenCapturer {
 public:
  explicit MemoryCapturer(std::shared_ptr<jix::ScreenContext> ctx)
      : ScreenCapturer(std::move(ctx)), image_(std::size_t(kWidth) * kHeight * 4, 0x5A) {}
  int capture(jix::ScreenFrame& frame) override {
    frame.setFormat(4, kWidth, kHeight);
    frame.appendData(image_.data(), image_.size());
    frame.rect = jix::Rect{0, 0, kWidth, kHeight};
    return 0;
  }
  int doCapture(jix::ScreenFrame&, jix::CaptureInfo*) override { return 0; }

 private:
  std::vector<uint8_t> image_;
};

class TimingClient : public jix::ScreenCaptureEngine::Callback {
 public:
  void onCaptureStateChanged(int32_t, int32_t) override {}
  void onCaptureEvent(int32_t, int32_t, intptr_t) override {}
  void onCaptureDisplayChanged(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void onCaptureWindowsChanged(const void*, int32_t) override {}
  void onCapturePositionChanged(int32_t, int32_t, int32_t, int32_t) override {}
  void onCaptureFrame(const jix::FrameData& frame, int64_t, jix::Rect) override {
    std::memcpy(copy_.data(), frame.buffer.readPos, std::min(copy_.size(), frame.buffer.length()));
    std::lock_guard lock(mutex_);
    times_.push_back(std::chrono::steady_clock::now());
  }
  std::vector<std::chrono::steady_clock::time_point> times() {
    std::lock_guard lock(mutex_);
    return times_;
  }

 private:
  std::vector<uint8_t> copy_ = std::vector<uint8_t>(std::size_t(kWidth) * kHeight * 4);
  std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

void BM_EnginePacing(benchmark::State& state) {
  const int fps = static_cast<int>(state.range(0));
  double delivered = 0, p99 = 0;
  for (auto _ : state) {
    TimingClient client;
    {
      jix::ScreenCaptureEngine engine;
      engine.setSharedDisplay(1);
      engine.setCaptureFps(fps);
      engine.start(&client);
      std::this_thread::sleep_for(std::chrono::seconds(3));
      engine.stop();
    }
    auto times = client.times();
    // The first second settles; the rest is measured.
    const auto from = times.empty() ? std::chrono::steady_clock::now() : times.front() + std::chrono::seconds(1);
    times.erase(times.begin(), std::lower_bound(times.begin(), times.end(), from));
    if (times.size() < 2) continue;
    const double span = std::chrono::duration<double>(times.back() - times.front()).count();
    delivered = (times.size() - 1) / span;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
      gaps.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    std::sort(gaps.begin(), gaps.end());
    p99 = gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)];
  }
  state.counters["requested_fps"] = fps;
  state.counters["delivered_fps"] = delivered;
  state.counters["ratio"] = delivered / fps;
  state.counters["p99_interval_ms"] = p99;
  state.counters["interval_ms"] = static_cast<int>(1000.0f / static_cast<float>(fps) + 0.9f);
}
BENCHMARK(BM_EnginePacing)->Arg(30)->Arg(60)->Iterations(qev::bench::Rounds(1))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  voz::setTraceLevel(1);
  jix::GlobalCaptureOptions::instance().isCaptureHost = true;
  jix::registerCapturerCreator(jix::CapturerClass::GdiScreen, [](std::shared_ptr<jix::ScreenContext> ctx) {
    return std::shared_ptr<jix::ScreenCapturer>(std::make_shared<MemoryCapturer>(std::move(ctx)));
  });
  jix::initCaptureLibrary();
  qev::bench::Initialize(&argc, argv);
  qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  jix::uninitCaptureLibrary();
  return rc;
}
