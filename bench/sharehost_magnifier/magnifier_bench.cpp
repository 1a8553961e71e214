// Also: frames delivered per second through the message-thread template (captures on request)
// read by a consumer at 30 and 60 fps on the real clock, beside the requested rate, with the p99
// interval between delivered frames.
//
// Mode 0 captures per second of a 1920x1080 rectangle of an Xvfb screen with three excluded
// windows through jix::MagnifierCapturer, beside a bare XShmGetImage loop of the same area on its
// own connection in the same run (what the server gives without exclusion): the ratio
// capture_over_xshm is printed; on a still screen and on one whose every pixel changes before
// every frame (the capture and the bare grab taking turns at reading first after the change).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include "qev/bench/xshm.h"
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "jix/capture_options.h"
#include "jix/magnifier_capturer.h"
#include "jix/screen_capturer_magnifier.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "voz/trace.h"
#include "win32/x11.h"

namespace {

constexpr int kW = 1920, kH = 1080;


struct NoObserver : jix::MagnifierCapturer::Observer {
  void onCaptureTarget(int, uintptr_t, HWND) override {}
  void onHostRectChanged(LONG, LONG, LONG, LONG) override {}
};

HWND titled(const char* name) {
  struct S {
    std::string want;
    HWND found = nullptr;
  } s{name};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<S*>(p);
        char text[64] = {};
        GetWindowTextA(w, text, sizeof text);
        if (s->want == text) s->found = w;
        return s->found == nullptr;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Mode 0 with three windows left out of the picture, beside the bare grab. state.range(0) = 1: the
// whole screen changes before every frame (the root-sized window under the three is filled with a
// new colour, not timed), and the capture and the bare grab take turns at coming first after it.
void BM_MagnifierCallbackCapture(benchmark::State& state) {
  voz::setTraceLevel(2);
  const bool changing = state.range(0) == 1;
  qev::testsupport::Xvfb xvfb;
  if (!qev::bench::StartXvfb(state, xvfb, kW, kH)) return;
  qev::testsupport::XFixture fixture;
  if (!fixture.start(std::string(QEV_BIN_DIR) + "/qev_xfixture", xvfb.display(),
                     {"name=desk,rect=0,0,1920,1080,gradient=1,title=desk",
                      "name=a,rect=100,100,400,300,color=ff0000,title=a",
                      "name=b,rect=700,300,400,300,color=00ff00,title=b",
                      "name=c,rect=1300,600,400,300,color=0000ff,title=c"})) {
    state.SkipWithError(("fixture: " + fixture.why()).c_str());
    return;
  }
  if (!qev::win32::x11::useDisplay(xvfb.display())) {
    state.SkipWithError("the display does not open");
    return;
  }
  qev::win32::x11::sync();
  const HWND excluded[] = {titled("a"), titled("b"), titled("c")};
  const HWND desk = titled("desk");
  // The limit: a bare XShmGetImage of the same area.
  qev::bench::BareShm bare(xvfb.display(), kW, kH);
  if (!bare.ok || excluded[0] == nullptr || excluded[1] == nullptr || excluded[2] == nullptr || desk == nullptr) {
    state.SkipWithError("no XShm or no fixture windows");
    return;
  }
  // The desk's X window, drawn on through the bare grab's connection.
  const auto deskWindow = static_cast<Window>(qev::win32::x11::windowOf(desk));
  GC gc = XCreateGC(bare.dpy, deskWindow, 0, nullptr);
  unsigned long colour = 0;
  const auto change = [&] {
    XSetForeground(bare.dpy, gc, colour += 0x010203ul);
    XFillRectangle(bare.dpy, deskWindow, gc, 0, 0, kW, kH);
    XSync(bare.dpy, False);
  };
  jix::GlobalCaptureOptions::instance().isCaptureHost = false;  // one monitor: mode 0
  NoObserver observer;
  qev::bench::BesideBare t;
  {
    jix::MagnifierCapturer c(&observer, false);
    jix::ScreenFrame frame;
    const auto capture = [&] { return c.capture(frame, RECT{0, 0, kW, kH}, 3, excluded) == 0; };
    t = changing ? qev::bench::TimeBesideBareGrabTakingTurns(state, bare, change, capture)
                 : qev::bench::TimeBesideBareGrab(state, bare, capture);
    if (c.lib->mode != 0) state.SkipWithError("not in mode 0");
  }
  XFreeGC(bare.dpy, gc);
  qev::win32::x11::closeDisplay();
  qev::bench::CountBesideBareGrab(state, "capture", t.seconds, t.bareSeconds);
}
BENCHMARK(BM_MagnifierCallbackCapture)->ArgName("changing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A base whose grab fills a 1920x1080 frame: the template's requests and hand-over are measured.
class FillBase {
 public:
  using Worker = int;
  using Frame = jix::ScreenFrameMeta;
  virtual ~FillBase() = default;
  bool init(std::shared_ptr<jix::ScreenContext>, bool, bool) { return true; }
  bool BeforeCapture(Worker*) { return true; }
  int capture2(Worker*, jix::ScreenFrame* frame, jix::CaptureInfo*) {
    frame->allocate(4, kW, kH);
    std::memset(frame->pixels(), 0x40, static_cast<std::size_t>(frame->format().stride[0]) * kH);
    return 0;
  }
  jix::WindowManager* getWindowManager() { return nullptr; }
  Worker* createCaptureWorker() { return new int(0); }
  void destroyCaptureWorker(Worker* w) { delete w; }
  void onWorkerCaptured(Worker*, int) {}
  void stopWork() {}
  void pauseWork() {}
  void resumeWork() {}
  virtual int captureInto(jix::ScreenFrame* frame, jix::CaptureInfo* info) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void stop() = 0;
};

void BM_MessageThreadDelivery(benchmark::State& state) {
  voz::setTraceLevel(2);
  const int fps = static_cast<int>(state.range(0));
  const auto period = std::chrono::microseconds(1000000 / fps);
  jix::ScreenCapturerMTType<jix::ScreenCapturerMT_UI, FillBase> binding;
  binding.init(nullptr, false, false);
  jix::ScreenFrame frame;
  std::vector<double> intervals;
  int delivered = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    auto last = start;
    bool first = true;
    for (int i = 0; i < fps * 2; ++i) {  // two seconds of reads at the requested rate
      next += period;
      std::this_thread::sleep_until(next);
      if (binding.captureInto(&frame, nullptr) != 0) continue;
      const auto now = std::chrono::steady_clock::now();
      if (!first) intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
      first = false;
      last = now;
      ++delivered;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  binding.stop();
  std::sort(intervals.begin(), intervals.end());
  const double p99 = intervals.empty() ? 0 : intervals[std::min(intervals.size() - 1, intervals.size() * 99 / 100)];
  state.counters["requested_fps"] = fps;
  state.counters["delivered_fps"] = delivered / seconds;
  state.counters["delivered_over_requested"] = delivered / seconds / fps;
  state.counters["p99_interval_ms"] = p99;
}
BENCHMARK(BM_MessageThreadDelivery)->Arg(30)->Arg(60)->Iterations(qev::bench::Rounds(1))->Unit(benchmark::kMillisecond);

}  // namespace

QEV_BENCHMARK_MAIN()
