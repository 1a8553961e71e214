// The capture benchmarks' limit: XShmGetImage of an X display's root into a shared-memory segment
// of the captured area, nothing else; and their private X server.
#pragma once

#include "qev/testsupport/display.h"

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

}  // namespace qev::bench
