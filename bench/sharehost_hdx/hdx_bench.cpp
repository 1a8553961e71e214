// Presents per second of a 1920x1080 Direct3D 9 presenter (its back buffer filled and presented)
// without hooks, then with the present hooks installed and copying into the shared texture at
// every present, in the same run: ratio hooked_over_plain (aim: 0.7 or more). And the copy alone
// (StretchRect into the shared texture) beside memcpy of the back buffer's 8 MB: copy_over_memcpy.
// The hooks cannot be taken out again, so the plain presenter runs first.
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "d3d/d3d9_test.h"
#include "win32/process.h"
#include "d3d/d3d_test.h"
#include "jix/present_hooks.h"

namespace {

constexpr UINT kW = 1920, kH = 1080;
double g_plain = 0, g_hooked = 0, g_copy = 0, g_memcpy = 0;

struct Presenter {
  Presenter() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "hdx_bench";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "hdx_bench", "presenter", WS_POPUP, 0, 0, kW, kH, nullptr, nullptr, nullptr, nullptr);
    auto create = reinterpret_cast<PFN_DIRECT3D_CREATE9_EX>(GetProcAddress(LoadLibraryA("d3d9.dll"), "Direct3DCreate9Ex"));
    if (!create || FAILED(create(D3D_SDK_VERSION, &d3d))) return;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kW;
    pp.BackBufferHeight = kH;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_FLIP;
    pp.Windowed = TRUE;
    d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, 0x840, &pp, nullptr, &device);
    if (device) device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  }
  ~Presenter() {
    if (back) back->Release();
    if (device) device->Release();
    if (d3d) d3d->Release();
  }
  void frame(D3DCOLOR color) {
    device->ColorFill(back, nullptr, color);
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  HWND window = nullptr;
  IDirect3D9Ex* d3d = nullptr;
  IDirect3DDevice9Ex* device = nullptr;
  IDirect3DSurface9* back = nullptr;
};

Presenter& presenter() {
  static Presenter p;
  return p;
}

void run(benchmark::State& state, double& perSecond) {
  Presenter& p = presenter();
  if (!p.back) {
    state.SkipWithError("no Direct3D 9 device");
    return;
  }
  D3DCOLOR c = 0xFF000000;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) p.frame(++c);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  perSecond = state.iterations() / s;
  state.counters["presents_per_s"] = perSecond;
}

void BM_PlainPresenter(benchmark::State& state) { run(state, g_plain); }

void BM_HookedPresenter(benchmark::State& state) {
  static bool installed = [] {
    jix::stopRequested.store(false);
    jix::setHookFrameRate(100000);  // an interval of 0: a copy at every present
    return jix::initPresentHooks() && jix::installPresentHooks();
  }();
  if (!installed || !qev::d3d::eglAvailable()) {
    state.SkipWithError("no hooks or no EGL");
    return;
  }
  jix::hdxTargetWindow.store(presenter().window);
  run(state, g_hooked);
  if (!jix::hdxCaptureActive()) state.SkipWithError("the hooks copied nothing");
}

// The copy alone: the hooked present minus the plain one per frame.
void BM_CopyBesideMemcpy(benchmark::State& state) {
  std::vector<uint8_t> from(std::size_t(kW) * kH * 4, 1), to(from.size());
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_memcpy = s / state.iterations();
  if (g_plain > 0 && g_hooked > 0) g_copy = 1.0 / g_hooked - 1.0 / g_plain;
  state.counters["memcpy_ms"] = g_memcpy * 1e3;
  state.counters["copy_ms"] = g_copy * 1e3;
}

BENCHMARK(BM_PlainPresenter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HookedPresenter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyBesideMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qev::bench::Initialize(&argc, argv);
  qev::bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int rc = qev::bench::Finish(reporter);
  if (g_plain > 0 && g_hooked > 0) qev::bench::Ratio("hooked_over_plain %.3f (aim: 0.7 or more)\n", g_hooked / g_plain);
  if (g_memcpy > 0 && g_copy > 0) qev::bench::Ratio("copy_over_memcpy %.2f\n", g_copy / g_memcpy);
  return rc;
}
