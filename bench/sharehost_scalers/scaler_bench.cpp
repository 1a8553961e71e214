// 3840x2160 -> 1920x1080 BGRA through jix::ScreenFrameScalerYuv (box filter) and
// jix::ScreenFrameScalerWic (Fant), each beside swscale's area filter on the same image in the same
// run; the ratio scaler_fps / swscale_fps is printed (aim: 1.0 or more).
extern "C" {
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "jix/frame_scaler.h"
#include "voz/trace.h"

namespace {

constexpr int kSrcW = 3840, kSrcH = 2160, kDstW = 1920, kDstH = 1080;

std::shared_ptr<jix::ScreenFrame> gradient() {
  auto f = jix::makeScreenFrame();
  f->allocate(4, kSrcW, kSrcH);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(kSrcW) * kSrcH * 4);
  for (int y = 0; y < kSrcH; ++y)
    for (int x = 0; x < kSrcW; ++x) {
      uint8_t* p = &bytes[(static_cast<std::size_t>(y) * kSrcW + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x + y);
      p[3] = 0xFF;
    }
  f->appendData(bytes.data(), bytes.size());
  return f;
}

void run(benchmark::State& state, jix::ScreenFrameScaler& scaler, int quality) {
  voz::setTraceLevel(2);
  auto src = gradient();
  SwsContext* sws = sws_getContext(kSrcW, kSrcH, AV_PIX_FMT_BGRA, kDstW, kDstH, AV_PIX_FMT_BGRA, SWS_AREA, nullptr,
                                   nullptr, nullptr);
  if (sws == nullptr) {
    state.SkipWithError("swscale context");
    return;
  }
  std::vector<uint8_t> out(static_cast<std::size_t>(kDstW) * kDstH * 4);
  const uint8_t* srcPlanes[1] = {src->pixels()};
  const int srcStrides[1] = {kSrcW * 4};
  uint8_t* dstPlanes[1] = {out.data()};
  const int dstStrides[1] = {kDstW * 4};
  double scalerSeconds = 0, swsSeconds = 0;
  for (auto _ : state) {
    auto dest = jix::makeScreenFrame();
    const auto t0 = std::chrono::steady_clock::now();
    if (!scaler.scale(*dest, src->data, kDstW, kDstH, quality)) state.SkipWithError("scale failed");
    const auto t1 = std::chrono::steady_clock::now();
    sws_scale(sws, srcPlanes, srcStrides, 0, kSrcH, dstPlanes, dstStrides);
    benchmark::DoNotOptimize(out.data());
    const auto t2 = std::chrono::steady_clock::now();
    scalerSeconds += std::chrono::duration<double>(t1 - t0).count();
    swsSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  sws_freeContext(sws);
  const double n = static_cast<double>(state.iterations());
  state.counters["scaler_fps"] = n / scalerSeconds;
  state.counters["swscale_fps"] = n / swsSeconds;
  state.counters["scaler_over_swscale"] = swsSeconds / scalerSeconds;
}

void BM_YuvScaler(benchmark::State& state) {
  jix::ScreenFrameScalerYuv scaler;
  run(state, scaler, 2);
}
BENCHMARK(BM_YuvScaler)->Unit(benchmark::kMillisecond);

void BM_WicScaler(benchmark::State& state) {
  jix::ScreenFrameScalerWic scaler;
  if (scaler.factory == nullptr) {
    state.SkipWithError("no imaging factory");
    return;
  }
  run(state, scaler, 1);
}
BENCHMARK(BM_WicScaler)->Unit(benchmark::kMillisecond);

}  // namespace

QEV_BENCHMARK_MAIN()
