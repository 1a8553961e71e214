// Window captures per second of a 1280x720 fixture window on Xvfb through WindowCapturer type 2
// (the window-capture library beside the program) and type 1 (PrintWindow), each beside a bare
// XCompositeNameWindowPixmap + XShmGetImage loop of the same window on its own connection in the
// same run: the ratios wgc_over_bare and pwnd_over_bare are printed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <benchmark/benchmark.h>
#include "qev/bench/bench.h"
#include "qev/bench/xshm.h"
#include <limits.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "jix/velt_window_capturer.h"
#include "qev/testsupport/display.h"
#include "qev/testsupport/xfixture.h"
#include "voz/trace.h"
#include "win32/x11.h"

namespace {

constexpr int kW = 1280, kH = 720;


std::string programFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string p(buf);
  return p.substr(0, p.rfind('/'));
}

// The limit: the window's composite pixmap named and read into a kept segment, nothing else.
struct BareComposite {
  BareComposite(const std::string& name, Window w) : window(w) {
    dpy = XOpenDisplay(name.c_str());
    if (dpy == nullptr || !XShmQueryExtension(dpy)) return;
    XCompositeRedirectSubwindows(dpy, DefaultRootWindow(dpy), CompositeRedirectAutomatic);
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    img = XShmCreateImage(dpy, a.visual, static_cast<unsigned>(a.depth), ZPixmap, nullptr, &seg, kW, kH);
    seg.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(img->bytes_per_line) * img->height, IPC_CREAT | 0600);
    seg.shmaddr = img->data = static_cast<char*>(shmat(seg.shmid, nullptr, 0));
    seg.readOnly = False;
    XShmAttach(dpy, &seg);
    XSync(dpy, False);
    shmctl(seg.shmid, IPC_RMID, nullptr);
    ok = true;
  }
  ~BareComposite() {
    if (ok) {
      XShmDetach(dpy, &seg);
      XSync(dpy, False);
      img->data = nullptr;
      XDestroyImage(img);
      shmdt(seg.shmaddr);
    }
    if (dpy != nullptr) XCloseDisplay(dpy);
  }
  bool grab() {
    const Pixmap p = XCompositeNameWindowPixmap(dpy, window);
    const bool got = XShmGetImage(dpy, p, img, 0, 0, AllPlanes) != 0;
    XFreePixmap(dpy, p);
    return got;
  }
  Display* dpy = nullptr;
  Window window;
  XImage* img = nullptr;
  XShmSegmentInfo seg{};
  bool ok = false;
};

BOOL CALLBACK collect(HWND w, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

void BM_WindowCapture(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  voz::setTraceLevel(2);
  qev::testsupport::Xvfb xvfb;
  if (!xvfb.start(1920, 1080)) {
    state.SkipWithError(("no Xvfb: " + xvfb.why()).c_str());
    return;
  }
  qev::testsupport::XFixture fixture;
  if (!fixture.start(programFolder() + "/qev_xfixture", xvfb.display(),
                     {"name=w,class=QevBench,rect=100,100,1280,720,gradient=1"})) {
    state.SkipWithError(("no fixture: " + fixture.why()).c_str());
    return;
  }
  if (!qev::win32::x11::useDisplay(xvfb.display())) {
    state.SkipWithError("the display does not open");
    return;
  }
  std::vector<HWND> all;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
  HWND window = all.empty() ? nullptr : all.front();
  if (window == nullptr) {
    state.SkipWithError("no fixture window");
    return;
  }
  BareComposite bare(xvfb.display(), static_cast<Window>(reinterpret_cast<uintptr_t>(window) >> 1));
  ::WindowCapturer capturer;
  capturer.setMaxSize(1920, 1080);
  if (!bare.ok || !capturer.init(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)), type)) {
    state.SkipWithError("no capture");
    return;
  }
  jix::ScreenFrame frame;
  const auto t = qev::bench::TimeBesideBareGrab(state, bare, [&] { return capturer.capture(frame) == 0; });
  const double ourSeconds = t.seconds, bareSeconds = t.bareSeconds;
  capturer.stop();
  if (auto set = reinterpret_cast<velt::TestSetFn>(GetProcAddress(jix::veltExports().module, "velt_test_set")))
    set("disconnect", 1);
  qev::win32::x11::closeDisplay();
  const double n = static_cast<double>(state.iterations());
  const std::string name = type == 2 ? "wgc" : "pwnd";
  state.counters[name + "_fps"] = n / ourSeconds;
  state.counters["bare_fps"] = n / bareSeconds;
  state.counters[name + "_over_bare"] = bareSeconds / ourSeconds;
}
BENCHMARK(BM_WindowCapture)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

QEV_BENCHMARK_MAIN()
