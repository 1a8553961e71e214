// The beauty-effect path beside its limits and peers, each ratio printed at the end:
// - a frame through the worker with beauty on (upload, two conversions, the effect, read-back)
//   against the 33.3 ms budget of 30 frames per second;
// - the GPU round trip I420 -> RGBA -> I420 beside libyuv's I420ToABGR + ABGRToI420 on the CPU;
// - the hand-overs of a frame with effects off (resize, then processFrame returning at once)
//   beside a bare mutex + condition-variable round trip between two threads (aim: within 2x).
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <libyuv.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qevbeauty/beauty_effect_worker.h"
#include "qevbeauty/color_converter.h"
#include "qevbeauty/external_processor.h"
#include "qevbeauty/gl_context.h"
#include "qevsdk/common_info.h"

namespace {

std::vector<uint8_t> frame(int w, int h) {
  std::vector<uint8_t> f(size_t(w) * h * 3 / 2);
  for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 13 + i / 977);
  return f;
}

void BM_ProcessFrameBeautyOn(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  BeautyEffectWorker worker;
  worker.start(w, h);
  if (!worker.stats().graphicsReady) {
    state.SkipWithError("no EGL context");
    return;
  }
  worker.setBeautyLevel(0.5f);
  auto f = frame(w, h);
  for (auto _ : state) {
    worker.resize(w, h);
    worker.processFrame(f.data(), int(f.size()));
    benchmark::DoNotOptimize(f.data());
  }
}

void BM_GpuRoundTrip(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  if (!CommonInfo::GetInstance()->LoadGLLibraries()) {
    state.SkipWithError("no graphics libraries");
    return;
  }
  GLContext ctx;
  if (!ctx.initGLContext() || !ctx.makeCurrent()) {
    state.SkipWithError("no EGL context");
    return;
  }
  {
    std::unique_ptr<BEF::BEFColorConverter> toRgba(BEF::createColorConverter(6, 1));
    std::unique_ptr<BEF::BEFColorConverter> toI420(BEF::createColorConverter(1, 6));
    toRgba->buildProgram();
    toI420->buildProgram();
    GLuint i420In = toRgba->createTexture(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    GLuint i420Out = toRgba->createTexture(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    GLuint rgba = toRgba->createTexture(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    toRgba->uploadTexture(i420Out, nullptr, w, h, 6);
    toRgba->uploadTexture(rgba, nullptr, w, h, 1);
    auto f = frame(w, h);
    for (auto _ : state) {
      toRgba->uploadTexture(i420In, f.data(), w, h, 6);
      toRgba->convert(i420In, rgba, w, h);
      toI420->convert(rgba, i420Out, w, h);
      toI420->readPixels(i420Out, f.data(), w, h, 6);
    }
    for (GLuint t : {i420In, i420Out, rgba}) toRgba->deleteTexture(t);
  }
  ctx.releaseCurrent();
  ctx.releaseGLContext();
}

void BM_LibyuvRoundTrip(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  auto f = frame(w, h);
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  uint8_t* y = f.data();
  uint8_t* u = y + w * h;
  uint8_t* v = u + (w / 2) * (h / 2);
  for (auto _ : state) {
    libyuv::I420ToABGR(y, w, u, w / 2, v, w / 2, rgba.data(), w * 4, w, h);
    libyuv::ABGRToI420(rgba.data(), w * 4, y, w, u, w / 2, v, w / 2, w, h);
    benchmark::DoNotOptimize(f.data());
  }
}

void BM_HandOverEffectsOff(benchmark::State& state) {
  BeautyEffectWorker worker;
  worker.start(640, 360);
  qevBeautyExternalProcessor processor(&worker);
  orvortc::VideoFrameDesc desc{};
  desc.width = 640;
  desc.height = 360;
  auto f = frame(640, 360);
  for (auto _ : state) processor.process(f.data(), int(f.size()), &desc);
}

void BM_CondVarRoundTrip(benchmark::State& state) {
  std::mutex mu;
  std::condition_variable cv;
  bool request = false, done = false, quit = false;
  std::thread server([&] {
    std::unique_lock lk(mu);
    for (;;) {
      cv.wait(lk, [&] { return request || quit; });
      if (quit) return;
      request = false;
      done = true;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock lk(mu);
    request = true;
    done = false;
    cv.notify_all();
    cv.wait(lk, [&] { return done; });
  }
  {
    std::lock_guard lk(mu);
    quit = true;
  }
  cv.notify_all();
  server.join();
}

BENCHMARK(BM_ProcessFrameBeautyOn)->Args({640, 360})->Args({1280, 720})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpuRoundTrip)->Args({640, 360})->Args({1280, 720})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibyuvRoundTrip)->Args({640, 360})->Args({1280, 720})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandOverEffectsOff)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CondVarRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Remembers each run's real time per iteration (ns) and prints the ratios at the end.
class RatioReporter : public qev::bench::Reporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    Reporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred && r.iterations > 0)
        ns_[r.benchmark_name()] = r.real_accumulated_time * 1e9 / double(r.iterations);
  }
  void Finalize() override {
    Reporter::Finalize();
    for (const char* size : {"640/360", "1280/720"}) {
      std::string s = size;
      if (auto it = ns_.find("BM_ProcessFrameBeautyOn/" + s + "/real_time"); it != ns_.end())
        qev::bench::Ratio("beauty frame %s: %.2f ms, budget 33.3 ms at 30 fps, ratio %.2f\n", size,
                    it->second / 1e6, it->second / 33.3e6);
      auto gpu = ns_.find("BM_GpuRoundTrip/" + s + "/real_time");
      auto cpu = ns_.find("BM_LibyuvRoundTrip/" + s + "/real_time");
      if (gpu != ns_.end() && cpu != ns_.end())
        qev::bench::Ratio("round trip %s: converters %.2f ms, libyuv %.2f ms, ratio %.2f\n", size,
                    gpu->second / 1e6, cpu->second / 1e6, gpu->second / cpu->second);
    }
    auto off = ns_.find("BM_HandOverEffectsOff/real_time");
    auto bare = ns_.find("BM_CondVarRoundTrip/real_time");
    if (off != ns_.end() && bare != ns_.end())
      qev::bench::Ratio("effects-off frame: %.1f us, bare round trip %.1f us, ratio %.2f (aim 2)\n",
                  off->second / 1e3, bare->second / 1e3, off->second / bare->second);
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return qev::bench::Finish(reporter);
}
