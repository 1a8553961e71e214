// The capture benchmarks' limit: XShmGetImage of an X display's root into a shared-memory segment
// of the captured area, nothing else; and their private X server.
#pragma once

#include "qev/bench/bench.h"
#include "qev/testsupport/display.h"

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace qev::bench {

// Starts `xvfb` with a root of width x height; false, with the benchmark skipped and the reason
// given, when no server comes up.
bool StartXvfb(benchmark::State& state, qev::testsupport::Xvfb& xvfb, int width, int height);

class BareShm {
 public:
  // A segment of width x height on display `name`; `ok` tells whether it is attached.
  BareShm(const std::string& name, int width, int height);
  virtual ~BareShm();
  BareShm(const BareShm&) = delete;
  BareShm& operator=(const BareShm&) = delete;

  // One grab of the root's top-left area into the segment.
  bool grab() { return XShmGetImage(dpy, DefaultRootWindow(dpy), img, 0, 0, AllPlanes) != 0; }

  Display* dpy = nullptr;
  XImage* img = nullptr;
  bool ok = false;

 private:
  XShmSegmentInfo seg_{};
};

// The counters of a path timed beside the bare grab, `seconds` and `bareSeconds` summed over the
// run's rounds: "<path>_fps", "xshm_fps" and "<path>_over_xshm".
inline void CountBesideBareGrab(benchmark::State& state, const std::string& path, double seconds,
                                double bareSeconds) {
  const double n = static_cast<double>(state.iterations());
  state.counters[path + "_fps"] = n / seconds;
  state.counters["xshm_fps"] = n / bareSeconds;
  state.counters[path + "_over_xshm"] = bareSeconds / seconds;
}

// Seconds of a capture path and of its bare grab, summed over the run's rounds.
struct BesideBare {
  double seconds = 0;
  double bareSeconds = 0;
};

// Runs the benchmark's rounds, each one `capture()` (false: the round failed) then one `bare.grab()`
// (any bare grab with `grab()` and `img`), and sums the two times apart.
template <typename Bare, typename Capture>
BesideBare TimeBesideBareGrab(benchmark::State& state, Bare& bare, Capture capture) {
  BesideBare t;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!capture()) state.SkipWithError("capture failed");
    const auto t1 = std::chrono::steady_clock::now();
    if (!bare.grab()) state.SkipWithError("bare grab failed");
    benchmark::DoNotOptimize(bare.img->data);
    t.seconds += Seconds(t0, t1);
    t.bareSeconds += Seconds(t1, std::chrono::steady_clock::now());
  }
  return t;
}

// Runs the benchmark's rounds: `change()` (not timed), then `capture()` (false: the round failed)
// and one `bare.grab()`, the two taking turns at coming first after the change so that neither
// always finds the pixels the other just read in the caches. Sums the two times apart.
template <typename Bare, typename Change, typename Capture>
BesideBare TimeBesideBareGrabTakingTurns(benchmark::State& state, Bare& bare, Change change, Capture capture) {
  BesideBare t;
  bool bareFirst = false;
  for (auto _ : state) {
    change();
    for (int i = 0; i < 2; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      if ((i == 0) == bareFirst) {
        if (!bare.grab()) state.SkipWithError("bare grab failed");
        benchmark::DoNotOptimize(bare.img->data);
        t.bareSeconds += Seconds(t0, std::chrono::steady_clock::now());
      } else {
        if (!capture()) state.SkipWithError("capture failed");
        t.seconds += Seconds(t0, std::chrono::steady_clock::now());
      }
    }
    bareFirst = !bareFirst;
  }
  return t;
}

}  // namespace qev::bench
