// Screen capture of a 1920x1080 Xvfb screen that changes before every frame, three ways in the
// same run: jix::ScreenCapturerDxgi::doCapture (desktop duplication: damage, XShm read, GPU pass,
// staging copy), a bare XShmGetImage of the whole screen (the server's limit) and
// jix::GdiCapturer::captureScreen, taking turns at coming first after each change. Printed:
// dxgi_over_xshm (aim: 0.5 or more) and dxgi_over_gdi.
// Scenes: 0 a 1200x700 window filled anew (most of the screen changes), 1 a 400x300 window that
// moves 8 pixels (a typical change); with the pointer drawn into the frames or not.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "jix/capture_options.h"
#include "jix/gdi_capturer.h"
#include "jix/screen_capturer_dxgi.h"
#include "jix/window_manager_win.h"
#include "d3d/d3d_test.h"
#include "qev/testsupport/display.h"
#include "voz/trace.h"
#include "win32/x11.h"

// Last: the X headers define names (None, Status) that the headers above use otherwise.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "qev/bench/xshm.h"

namespace {

constexpr int kW = 1920, kH = 1080;

using qev::bench::Seconds;

// The limit: XShmGetImage of the root into a segment of the area, nothing else; and the painter
// that changes the screen (a window filled with a new colour, not timed).
struct Server : qev::bench::BareShm {
  explicit Server(const std::string& name) : BareShm(name, kW, kH) {
    if (!ok) return;
    window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 200, 150, 1200, 700, 0, 0, 0x336699);
    XMapWindow(dpy, window);
    gc = XCreateGC(dpy, window, 0, nullptr);
    XSync(dpy, False);
  }
  ~Server() override {
    if (gc != nullptr) XFreeGC(dpy, gc);
  }
  void change(unsigned long colour) {
    XSetForeground(dpy, gc, colour);
    XFillRectangle(dpy, window, gc, 0, 0, 1200, 700);
    XSync(dpy, False);
  }
  void move(int step) {
    if (mover == 0) {
      mover = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 100, 100, 400, 300, 0, 0, 0xCC3311);
      XMapWindow(dpy, mover);
    }
    XMoveWindow(dpy, mover, 100 + (step % 160) * 8, 100 + (step % 80) * 8);
    XSync(dpy, False);
  }
  Window window = 0;
  Window mover = 0;
  GC gc = nullptr;
};

void BM_DxgiDisplayCapture(benchmark::State& state) {
  setenv("EGL_PLATFORM", "surfaceless", 1);
  voz::setTraceLevel(1);
  const bool moving = state.range(0) == 1;
  jix::GlobalCaptureOptions::instance().captureCursor.store(state.range(1) != 0);
  qev::testsupport::Xvfb xvfb;
  if (!xvfb.start(kW, kH)) {
    state.SkipWithError(("no Xvfb: " + xvfb.why()).c_str());
    return;
  }
  if (!qev::win32::x11::useDisplay(xvfb.display())) {
    state.SkipWithError("the display does not open");
    return;
  }
  {
    Server server(xvfb.display());
    if (!server.ok) {
      state.SkipWithError("no XShm");
      qev::win32::x11::closeDisplay();
      return;
    }
    auto wm = std::make_shared<jix::WindowManagerWin>();
    jix::SourceConfig config;
    config.displayId = static_cast<int32_t>(
        reinterpret_cast<uintptr_t>(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)));
    wm->updateSourceConfig(config, true);
    wm->update();
    auto ctx = std::make_shared<jix::ScreenContext>(wm);
    jix::ScreenCapturerDxgi dxgi(ctx);
    jix::GdiCapturer gdi;
    gdi.setCaptureDisplay(0, "\\\\.\\DISPLAY1", jix::Rect{0, 0, kW, kH});
    jix::ScreenFrame frame, gdiFrame;
    // First frames outside the figures: set-up (devices, libraries, segments, first reads).
    for (int i = 0; i < 5 && dxgi.doCapture(frame, nullptr) != 0; ++i) {
    }
    server.grab();
    gdi.captureScreen(gdiFrame, jix::Rect{0, 0, kW, kH});
    double dxgiSeconds = 0, bareSeconds = 0, gdiSeconds = 0;
    const int mapsBefore = qev::d3d::desktopMapCount();
    unsigned long colour = 0;
    int step = 0;
    // The three reads of a change take turns at coming first, so that none of them always finds
    // the pixels another just read in the caches.
    int first = 0;
    for (auto _ : state) {
      if (moving) {
        server.move(++step);
      } else {
        server.change(colour += 0x010203);
      }
      bool failed = false;
      for (int k = 0; k < 3 && !failed; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        switch ((first + k) % 3) {
          case 0:
            if (const int r = dxgi.doCapture(frame, nullptr); r != 0) {
              state.SkipWithError(("duplication capture failed: " + std::to_string(r)).c_str());
              failed = true;
            }
            dxgiSeconds += Seconds(t0, std::chrono::steady_clock::now());
            break;
          case 1:
            if (!server.grab()) state.SkipWithError("XShmGetImage failed");
            benchmark::DoNotOptimize(server.img->data);
            bareSeconds += Seconds(t0, std::chrono::steady_clock::now());
            break;
          default:
            if (gdi.captureScreen(gdiFrame, jix::Rect{0, 0, kW, kH}) != 0) state.SkipWithError("GDI capture failed");
            gdiSeconds += Seconds(t0, std::chrono::steady_clock::now());
            break;
        }
      }
      if (failed) break;
      first = (first + 1) % 3;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["dxgi_fps"] = n / dxgiSeconds;
    state.counters["xshm_fps"] = n / bareSeconds;
    state.counters["gdi_fps"] = n / gdiSeconds;
    state.counters["dxgi_over_xshm"] = bareSeconds / dxgiSeconds;
    state.counters["dxgi_over_gdi"] = gdiSeconds / dxgiSeconds;
    // Frames copied straight from the duplication's desktop image (most of the area changed).
    state.counters["image_frames"] = (qev::d3d::desktopMapCount() - mapsBefore) / n;
  }
  qev::win32::x11::closeDisplay();
}
BENCHMARK(BM_DxgiDisplayCapture)
    ->ArgNames({"scene", "pointer"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

QEV_BENCHMARK_MAIN()
