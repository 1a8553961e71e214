// Display capture of a 1920x1080 Xvfb screen through jix::GdiCapturer::captureScreen (frames per
// second) beside a bare XShmGetImage loop of the same area on its own connection in the same run:
// the ratio capture_over_xshm is printed (aim: 0.5 or more), per scene (screen_scene.h): 0 the whole
// screen changes before every frame, 1 a part of it (a moving window, a character typed), 2 nothing
// changes. And the print-window capturer's BGRA -> I420 at 1920x1080 beside
// swscale's conversion of the same image: ratio i420_over_swscale (aim: 1.0 or more).
extern "C" {
#include <libswscale/swscale.h>
}

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include "qev/bench/xshm.h"
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "jix/gdi_capturer.h"
#include "jix/pwnd_capturer.h"
#include "qev/testsupport/display.h"
#include "screen_scene.h"
#include "voz/trace.h"
#include "win32/x11.h"

namespace {

constexpr int kW = 1920, kH = 1080;

using qev::bench::Seconds;

void BM_GdiDisplayCapture(benchmark::State& state) {
  voz::setTraceLevel(2);
  qev::testsupport::Xvfb xvfb;
  if (!qev::bench::StartXvfb(state, xvfb, kW, kH)) return;
  if (!qev::win32::x11::useDisplay(xvfb.display())) {
    state.SkipWithError("the display does not open");
    return;
  }
  // The limit: a bare XShmGetImage of the same area.
  qev::bench::BareShm bare(xvfb.display(), kW, kH);
  if (!bare.ok) {
    state.SkipWithError("no XShm");
    return;
  }
  jix::GdiCapturer c;
  c.setCaptureDisplay(0, "\\\\.\\DISPLAY1", jix::Rect{0, 0, kW, kH});
  const int scene = static_cast<int>(state.range(0));
  jix::ScreenFrame frame;
  qev::bench::BesideBare t;
  {
    qev::bench::ScreenScene painter(bare.dpy, kW, kH);
    c.captureScreen(frame, jix::Rect{0, 0, kW, kH});  // set-up outside the figures
    t = qev::bench::TimeBesideBareGrabTakingTurns(
        state, bare, [&] { if (scene != 2) painter.step(scene); },
        [&] { return c.captureScreen(frame, jix::Rect{0, 0, kW, kH}) == 0; });
  }
  qev::win32::x11::closeDisplay();
  qev::bench::CountBesideBareGrab(state, "capture", t.seconds, t.bareSeconds);
}
BENCHMARK(BM_GdiDisplayCapture)->ArgName("scene")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_PwndBgraToI420(benchmark::State& state) {
  std::vector<uint8_t> image(static_cast<std::size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &image[(static_cast<std::size_t>(y) * kW + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x + y);
      p[3] = 0xFF;
    }
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_BGRA, kW, kH, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr,
                                   nullptr);
  if (sws == nullptr) {
    state.SkipWithError("swscale context");
    return;
  }
  std::vector<uint8_t> y(static_cast<std::size_t>(kW) * kH), u(y.size() / 4), v(y.size() / 4);
  // swscale reads the bottom-up rows top first through a negative stride, as the capturer does.
  const uint8_t* src[1] = {image.data() + static_cast<std::size_t>(kH - 1) * kW * 4};
  const int srcStride[1] = {-kW * 4};
  uint8_t* dst[3] = {y.data(), u.data(), v.data()};
  const int dstStride[3] = {kW, kW / 2, kW / 2};
  jix::ScreenFrame frame;
  double oursSeconds = 0, swsSeconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!jix::bottomUpBgraToI420(image.data(), kW, kH, kW * 4, frame)) state.SkipWithError("conversion failed");
    const auto t1 = std::chrono::steady_clock::now();
    sws_scale(sws, src, srcStride, 0, kH, dst, dstStride);
    benchmark::DoNotOptimize(y.data());
    const auto t2 = std::chrono::steady_clock::now();
    oursSeconds += Seconds(t0, t1);
    swsSeconds += Seconds(t1, t2);
  }
  sws_freeContext(sws);
  const double n = static_cast<double>(state.iterations());
  state.counters["i420_fps"] = n / oursSeconds;
  state.counters["swscale_fps"] = n / swsSeconds;
  state.counters["i420_over_swscale"] = swsSeconds / oursSeconds;
}
BENCHMARK(BM_PwndBgraToI420)->Unit(benchmark::kMillisecond);

}  // namespace

QEV_BENCHMARK_MAIN()
