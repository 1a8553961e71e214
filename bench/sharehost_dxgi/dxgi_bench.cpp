// Screen capture of a 1920x1080 Xvfb screen that changes before every frame, three ways in the
// same run: jix::ScreenCapturerDxgi::doCapture (desktop duplication: damage, XShm read, GPU pass,
// staging copy), a bare XShmGetImage of the whole screen (the server's limit) and
// jix::GdiCapturer::captureScreen, taking turns at coming first after each change. Printed:
// dxgi_over_xshm (aim: 0.5 or more) and dxgi_over_gdi.
// Scenes: 0 a 1200x700 window filled anew (most of the screen changes), 1 a 400x300 window that
// moves 8 pixels (a typical change); with the pointer drawn into the frames or not.
//
// Two pieces of the graphics stand-in beside their former way, in the same run:
// - BM_TranslucentPointer: captures of a 256x256 area of a still screen whose translucent pointer
//   moves before every frame, its part drawn through the GL texture the device keeps beside one
//   made for every draw
//   (qev::d3d::keepPartTextures), taking turns. Printed: made_over_kept (the former way's time per
//   frame over the kept texture's).
// - BM_DuplicationWait: a duplication's waits, sleeping until the server has news beside looking at
//   the pointer every 10 ms (qev::d3d::pollDuplicationWaits): the processor time (this process and
//   the X server) a second of waiting on a still screen costs, and how long after the pointer moved
//   a waiting acquire returns. Printed: the polled way's cost and delay over the evented way's.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <unistd.h>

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
#include <X11/extensions/XTest.h>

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

// A pointer shape of side x side in blue at half alpha (colour shapes are straight alpha).
qev::d3d::PointerShape glassPointer(UINT side) {
  qev::d3d::PointerShape s;
  s.width = s.height = side;
  s.pitch = side * 4;
  for (UINT i = 0; i < side * side; ++i) s.bytes.insert(s.bytes.end(), {0xFF, 0x00, 0x00, 0x80});
  return s;
}

void BM_TranslucentPointer(benchmark::State& state) {
  setenv("EGL_PLATFORM", "surfaceless", 1);
  voz::setTraceLevel(1);
  jix::GlobalCaptureOptions::instance().captureCursor.store(true);
  qev::testsupport::Xvfb xvfb;
  if (!qev::bench::StartXvfb(state, xvfb, kW, kH)) return;
  if (!qev::win32::x11::useDisplay(xvfb.display())) {
    state.SkipWithError("the display does not open");
    return;
  }
  {
    Server server(xvfb.display());  // a still screen: a window of one colour
    const HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    const qev::d3d::PointerShape shape = glassPointer(32);
    qev::d3d::setPointerShape(monitor, &shape);
    auto wm = std::make_shared<jix::WindowManagerWin>();
    jix::SourceConfig config;
    config.displayId = static_cast<int32_t>(reinterpret_cast<uintptr_t>(monitor));
    wm->updateSourceConfig(config, true);
    wm->update();
    auto ctx = std::make_shared<jix::ScreenContext>(wm);
    // A small area around the pointer: the frame's copy does not drown the pointer's draw.
    ctx->sourceRect = jix::Rect{256, 256, 512, 512};
    jix::ScreenCapturerDxgi dxgi(ctx);
    jix::ScreenFrame frame;
    int step = 0;
    const auto moveAndCapture = [&]() {
      ++step;
      XTestFakeMotionEvent(server.dpy, -1, 300 + (step % 80) * 2, 300 + (step % 60) * 2, CurrentTime);
      XSync(server.dpy, False);
      return dxgi.doCapture(frame, nullptr);
    };
    for (int i = 0; i < 5; ++i) moveAndCapture();  // set-up outside the figures
    double seconds[2] = {0, 0};  // [0] kept texture, [1] one made for every draw
    int made[2] = {0, 0};
    int first = 0;
    for (auto _ : state) {
      bool failed = false;
      for (int k = 0; k < 2 && !failed; ++k) {
        const int way = (first + k) % 2;
        qev::d3d::keepPartTextures(way == 0);
        const int before = qev::d3d::partTextureCount();
        const auto t0 = std::chrono::steady_clock::now();
        if (const int r = moveAndCapture(); r != 0) {
          state.SkipWithError(("capture failed: " + std::to_string(r)).c_str());
          failed = true;
        }
        seconds[way] += Seconds(t0, std::chrono::steady_clock::now());
        made[way] += qev::d3d::partTextureCount() - before;
      }
      if (failed) break;
      first ^= 1;
    }
    qev::d3d::keepPartTextures(true);
    qev::d3d::setPointerShape(monitor, nullptr);
    const double n = static_cast<double>(state.iterations());
    state.counters["kept_ms"] = seconds[0] / n * 1000;
    state.counters["made_ms"] = seconds[1] / n * 1000;
    state.counters["made_over_kept"] = seconds[1] / seconds[0];
    state.counters["textures_kept"] = made[0];
    state.counters["textures_made_per_frame"] = made[1] / n;
  }
  qev::win32::x11::closeDisplay();
}
BENCHMARK(BM_TranslucentPointer)->Unit(benchmark::kMillisecond);

// Processor seconds this process and the server process `server` have used.
double cpuSeconds(pid_t server) {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  double total = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close != std::string::npos) {
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    total += static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return total;
}

void BM_DuplicationWait(benchmark::State& state) {
  setenv("EGL_PLATFORM", "surfaceless", 1);
  voz::setTraceLevel(1);
  qev::testsupport::Xvfb xvfb;
  if (!qev::bench::StartXvfb(state, xvfb, kW, kH)) return;
  if (!qev::win32::x11::useDisplay(xvfb.display())) {
    state.SkipWithError("the display does not open");
    return;
  }
  {
    Server server(xvfb.display());
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGIFactory1* factory = nullptr;
    IDXGIAdapter1* adapter = nullptr;
    IDXGIOutput* output = nullptr;
    IDXGIOutput1* output1 = nullptr;
    // [0] sleeps until there is news, [1] the former way: looks every 10 ms.
    IDXGIOutputDuplication* dups[2] = {nullptr, nullptr};
    bool made =
        qev::d3d::createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                               nullptr, &context) == S_OK &&
        qev::d3d::createFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory)) == S_OK &&
        factory->EnumAdapters1(0, &adapter) == S_OK && adapter->EnumOutputs(0, &output) == S_OK &&
        output->QueryInterface(IID_IDXGIOutput1, reinterpret_cast<void**>(&output1)) == S_OK;
    for (int way = 0; way < 2 && made; ++way) {
      qev::d3d::pollDuplicationWaits(way == 1);
      made = output1->DuplicateOutput(device, &dups[way]) == S_OK;
    }
    qev::d3d::pollDuplicationWaits(false);
    DXGI_OUTDUPL_FRAME_INFO info{};
    IDXGIResource* resource = nullptr;
    const auto acquire = [&](int way, UINT timeoutMs) {
      const HRESULT hr = dups[way]->AcquireNextFrame(timeoutMs, &info, &resource);
      if (hr == S_OK) {
        resource->Release();
        resource = nullptr;
        dups[way]->ReleaseFrame();
      }
      return hr;
    };
    // What the other duplication's turn left (the pointer moved), taken outside the figures.
    const auto drain = [&](int way) {
      for (int i = 0; i < 10 && acquire(way, 0) == S_OK; ++i) {
      }
    };
    if (!made || acquire(0, 500) != S_OK || acquire(1, 500) != S_OK) {
      state.SkipWithError("no duplication of the display");
    } else {
      constexpr UINT kIdleMs = 35;  // the capturer's own time-out
      double cpu[2] = {0, 0}, waited[2] = {0, 0}, delay[2] = {0, 0};
      int looks[2] = {0, 0};
      int first = 0, step = 0;
      for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
          const int way = (first + k) % 2;
          drain(way);
          // A still screen: the acquire waits out its time-out.
          const int looked = qev::d3d::duplicationLookCount();
          const double c0 = cpuSeconds(xvfb.pid());
          const auto t0 = std::chrono::steady_clock::now();
          if (acquire(way, kIdleMs) != DXGI_ERROR_WAIT_TIMEOUT) state.SkipWithError("the still screen gave a frame");
          waited[way] += Seconds(t0, std::chrono::steady_clock::now());
          cpu[way] += cpuSeconds(xvfb.pid()) - c0;
          looks[way] += qev::d3d::duplicationLookCount() - looked;
          // The pointer moves while an acquire waits: how long until it returns.
          std::atomic<std::chrono::steady_clock::time_point::rep> moved{0};
          ++step;
          std::thread mover([&] {
            Display* d = XOpenDisplay(xvfb.display().c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
            moved = std::chrono::steady_clock::now().time_since_epoch().count();
            XTestFakeMotionEvent(d, -1, 100 + step % 500, 100 + step % 300, CurrentTime);
            XSync(d, False);
            XCloseDisplay(d);
          });
          const HRESULT hr = acquire(way, 1000);
          const auto back = std::chrono::steady_clock::now().time_since_epoch().count();
          mover.join();
          if (hr != S_OK) state.SkipWithError("the pointer's move gave no frame");
          delay[way] += std::chrono::duration<double>(std::chrono::steady_clock::duration(back - moved.load())).count();
        }
        first ^= 1;
      }
      const double n = static_cast<double>(state.iterations());
      state.counters["evented_cpu_ms_per_s"] = cpu[0] / waited[0] * 1000;
      state.counters["polled_cpu_ms_per_s"] = cpu[1] / waited[1] * 1000;
      state.counters["polled_over_evented_cpu"] = cpu[1] / cpu[0];
      state.counters["evented_looks_per_wait"] = looks[0] / n;
      state.counters["polled_looks_per_wait"] = looks[1] / n;
      state.counters["evented_wake_ms"] = delay[0] / n * 1000;
      state.counters["polled_wake_ms"] = delay[1] / n * 1000;
      state.counters["polled_over_evented_wake"] = delay[1] / delay[0];
    }
    for (IUnknown* u : std::initializer_list<IUnknown*>{dups[0], dups[1], output1, output, adapter, factory, context, device})
      if (u != nullptr) u->Release();
  }
  qev::win32::x11::closeDisplay();
}
BENCHMARK(BM_DuplicationWait)->Unit(benchmark::kMillisecond);

}  // namespace

QEV_BENCHMARK_MAIN()
