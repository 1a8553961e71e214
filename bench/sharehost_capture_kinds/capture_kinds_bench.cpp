// Display capture of a 1920x1080 Xvfb screen that changes before every frame, by each capturer
// kind of the capture host (0 GDI, 1 desktop duplication, 2 window capture, 3 magnifier on the
// capture thread) created through the host's factory for a display share as the engine does,
// beside a bare XShmGetImage of the whole screen in the same run. Printed per kind and scene:
// capture_over_xshm (aim: 0.5 or more, 0.9 in the end). Scenes (screen_scene.h): 0 the whole
// screen changes every frame; 1 part of it changes (a moving window, a character typed). The capture
// and the bare grab take turns at coming first after each change.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "jix/capture_options.h"
#include "jix/capturer_factory.h"
#include "jix/host_capturers.h"
#include "jix/screen_capturer.h"
#include "qev/bench/bench.h"
#include "qev/bench/xshm.h"
#include "qev/testsupport/display.h"
#include "screen_scene.h"
#include "voz/trace.h"
#include "win32/x11.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// The X server of a run: in a measuring run one of its own, as each run has always had; in a
// quick run (the sanitizer build's test) one for every run of the program, since starting a server
// costs more than the few rounds of a path, and each run still makes its own windows, connections
// and capturer on it.
qev::testsupport::Xvfb& serverOfRun(std::unique_ptr<qev::testsupport::Xvfb>& own) {
  static qev::testsupport::Xvfb shared;
  if (qev::bench::Quick()) return shared;
  own = std::make_unique<qev::testsupport::Xvfb>();
  return *own;
}

void BM_CaptureKind(benchmark::State& state) {
  setenv("EGL_PLATFORM", "surfaceless", 1);
  voz::setTraceLevel(1);
  jix::registerHostCapturers();
  jix::GlobalCaptureOptions::instance().magThreadMode.store(2);
  jix::GlobalCaptureOptions::instance().captureCursor.store(false);
  const auto kind = static_cast<int32_t>(state.range(0));
  const auto scene = static_cast<int>(state.range(1));
  std::unique_ptr<qev::testsupport::Xvfb> own;
  qev::testsupport::Xvfb& xvfb = serverOfRun(own);
  if (!xvfb.running() && !xvfb.start(kW, kH)) {
    state.SkipWithError(("no Xvfb: " + xvfb.why()).c_str());
    return;
  }
  if (!qev::win32::x11::useDisplay(xvfb.display())) {
    state.SkipWithError("the display does not open");
    return;
  }
  {
    qev::bench::BareShm server(xvfb.display(), kW, kH);
    if (!server.ok) {
      state.SkipWithError("no XShm");
      qev::win32::x11::closeDisplay();
      return;
    }
    auto ctx = std::make_shared<jix::ScreenContext>();
    jix::SourceConfig config;
    config.displayId = static_cast<int32_t>(
        reinterpret_cast<uintptr_t>(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)));
    ctx->windowManager->updateSourceConfig(config, true);
    auto capturer = jix::ScreenCapturer::create(kind, ctx);
    if (capturer == nullptr) {
      state.SkipWithError("no capturer of this kind");
      qev::win32::x11::closeDisplay();
      return;
    }
    capturer->enableCaptureCursor(false);
    capturer->updateSourceConfig(config);
    qev::bench::ScreenScene painter(server.dpy, kW, kH);
    jix::ScreenFrame frame;
    // A first frame outside the figures: set-up (devices, libraries, segments).
    for (int i = 0; i < 5 && capturer->capture(frame) != 0; ++i) {
    }
    int failure = 0;
    const auto t = qev::bench::TimeBesideBareGrabTakingTurns(
        state, server, [&] { painter.step(scene); },
        [&] { return (failure = capturer->capture(frame)) == 0; });
    if (failure != 0) state.SkipWithError(("capture failed: " + std::to_string(failure)).c_str());
    capturer->stop();
    capturer.reset();
    qev::bench::CountBesideBareGrab(state, "capture", t.seconds, t.bareSeconds);
  }
  qev::win32::x11::closeDisplay();
}
BENCHMARK(BM_CaptureKind)
    ->ArgNames({"kind", "scene"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

QEV_BENCHMARK_MAIN()
