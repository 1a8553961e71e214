// WindowManagerWin::update with every window changed, for 20, 100 and 300 stand-in windows: time
// per computation as a fraction of the 33 ms frame interval at 30 fps (the limit it must stay far
// below; aim <= 0.03 at 100 windows). And the region operations of that computation on our
// regions beside the same operations on libX11's regions in the same run (ratio x11/ours printed;
// aim >= 0.8).
#include <windows.h>

#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <vector>

#include "jix/capture_options.h"
#include "jix/monitor_manager.h"
#include "jix/region.h"
#include "jix/win_sys_api.h"
#include "jix/window_manager_win.h"
#include "voz/trace.h"
#include "win32/system_test.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 30.0;

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

std::vector<RECT> Layout(int n) {
  std::vector<RECT> out;
  for (int i = 0; i < n; ++i) {
    const int x = (i * 137) % 1600, y = (i * 71) % 800;
    out.push_back(RECT{x, y, x + 200 + (i % 7) * 30, y + 150 + (i % 5) * 25});
  }
  return out;
}

void BM_WindowUpdate(benchmark::State& state) {
  static const bool ready = [] {
    voz::setTraceLevel(2);  // the computation's level-3 lines would be measured too
    jix::initWinSysApi();
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = L"QevBenchWindow";
    RegisterClassW(&wc);
    jix::MonitorManager::instance().update();
    return true;
  }();
  (void)ready;
  const int n = static_cast<int>(state.range(0));
  const std::vector<RECT> layout = Layout(n);
  std::vector<HWND> windows;
  for (int i = 0; i < n; ++i) {
    const RECT& r = layout[static_cast<std::size_t>(i)];
    HWND h = CreateWindowExW(0, L"QevBenchWindow", L"", WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    qev::win32::os::setWindowProcess(h, i % 3 == 0 ? 9001 : 9002, 0);  // a third unshared
    windows.push_back(h);
  }
  jix::WindowManagerWin m;
  m.addSharedApp(9002);
  m.update();
  int step = 0;
  double seconds = 0;
  for (auto _ : state) {
    ++step;
    // Every window changed: moved by one pixel, back and forth.
    for (int i = 0; i < n; ++i) {
      const RECT& r = layout[static_cast<std::size_t>(i)];
      SetWindowPos(windows[static_cast<std::size_t>(i)], nullptr, r.left + (step & 1), r.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m.configDirty = true;  // a computation every time, as after a change
    const auto t0 = std::chrono::steady_clock::now();
    m.update();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["frame_fraction"] =
      benchmark::Counter(seconds / kFrameSeconds / static_cast<double>(state.iterations()));
  for (HWND h : windows) DestroyWindow(h);
}
BENCHMARK(BM_WindowUpdate)->Arg(20)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

// The computation's region work for one picture: shared windows add to the shared and crop
// regions and leave the mask; unshared windows move what they cover from the shared region to the
// mask; at the end everything is clipped to the display.
template <typename Ops>
void Picture(const std::vector<RECT>& rects, Ops& ops) {
  auto shared = ops.make(RECT{0, 0, 1920, 1080});
  auto mask = ops.make(RECT{0, 0, 0, 0});
  auto crop = ops.make(RECT{0, 0, 0, 0});
  for (std::size_t i = 0; i < rects.size(); ++i) {
    auto r = ops.make(rects[i]);
    if (i % 3 != 0) {
      ops.unite(shared, r);
      ops.unite(crop, r);
      ops.subtract(mask, r);
    } else {
      auto covered = ops.make(rects[i]);
      ops.intersect(covered, shared);
      ops.subtract(shared, covered);
      ops.unite(mask, covered);
      ops.destroy(covered);
    }
    ops.destroy(r);
  }
  auto screen = ops.make(RECT{0, 0, 1920, 1080});
  ops.intersect(shared, screen);
  ops.intersect(mask, screen);
  ops.intersect(crop, screen);
  benchmark::DoNotOptimize(ops.equal(shared, mask));
  for (auto* x : {&shared, &mask, &crop, &screen}) ops.destroy(*x);
}

struct OurOps {
  HRGN make(const RECT& r) { return CreateRectRgn(r.left, r.top, r.right, r.bottom); }
  void unite(HRGN a, HRGN b) { CombineRgn(a, a, b, RGN_OR); }
  void intersect(HRGN a, HRGN b) { CombineRgn(a, a, b, RGN_AND); }
  void subtract(HRGN a, HRGN b) { CombineRgn(a, a, b, RGN_DIFF); }
  bool equal(HRGN a, HRGN b) { return EqualRgn(a, b) == TRUE; }
  void destroy(HRGN a) { DeleteObject(a); }
};

struct X11Ops {
  Region make(const RECT& r) {
    Region reg = XCreateRegion();
    if (r.right > r.left && r.bottom > r.top) {
      XRectangle x{static_cast<short>(r.left), static_cast<short>(r.top), static_cast<unsigned short>(r.right - r.left),
                   static_cast<unsigned short>(r.bottom - r.top)};
      XUnionRectWithRegion(&x, reg, reg);
    }
    return reg;
  }
  void unite(Region a, Region b) { XUnionRegion(a, b, a); }
  void intersect(Region a, Region b) { XIntersectRegion(a, b, a); }
  void subtract(Region a, Region b) { XSubtractRegion(a, b, a); }
  bool equal(Region a, Region b) { return XEqualRegion(a, b) != 0; }
  void destroy(Region a) { XDestroyRegion(a); }
};

void BM_RegionOps(benchmark::State& state) {
  const std::vector<RECT> rects = Layout(static_cast<int>(state.range(0)));
  OurOps ours;
  X11Ops x11;
  double oursSeconds = 0, x11Seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Picture(rects, ours);
    auto t1 = std::chrono::steady_clock::now();
    Picture(rects, x11);
    auto t2 = std::chrono::steady_clock::now();
    oursSeconds += std::chrono::duration<double>(t1 - t0).count();
    x11Seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = oursSeconds / n * 1e6;
  state.counters["x11_us"] = x11Seconds / n * 1e6;
  state.counters["x11_over_ours"] = x11Seconds / oursSeconds;
}
BENCHMARK(BM_RegionOps)->Arg(20)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace

QEV_BENCHMARK_MAIN()
