// The screens the capture benchmarks read, drawn by a client of the benchmark beside the capture
// (not timed), on the bare grab's connection:
//   scene 0, whole: a root-sized window filled with a new colour before every frame, so every
//            pixel changes every frame;
//   scene 1, part: a 400x300 window moving 8 pixels and a character typed into a text area before
//            every frame, the rest of the screen (a root-sized window) unchanged.
#pragma once

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <chrono>

#include "qev/bench/bench.h"
#include "qev/bench/xshm.h"

namespace qev::bench {

class ScreenScene {
 public:
  ScreenScene(Display* dpy, int width, int height) : dpy_(dpy), width_(width), height_(height) {
    Window root = DefaultRootWindow(dpy_);
    back_ = XCreateSimpleWindow(dpy_, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0,
                                0x336699);
    text_ = XCreateSimpleWindow(dpy_, back_, 100, height - 400, 1200, 300, 0, 0, 0xFFFFFF);
    mover_ = XCreateSimpleWindow(dpy_, back_, 100, 100, 400, 300, 0, 0, 0xCC3311);
    XMapWindow(dpy_, text_);
    XMapWindow(dpy_, mover_);
    XMapWindow(dpy_, back_);
    gc_ = XCreateGC(dpy_, back_, 0, nullptr);
    XSync(dpy_, False);
  }
  ~ScreenScene() {
    XFreeGC(dpy_, gc_);
    XDestroyWindow(dpy_, back_);
    XSync(dpy_, False);
  }
  ScreenScene(const ScreenScene&) = delete;
  ScreenScene& operator=(const ScreenScene&) = delete;

  // The change before the next frame; returns once the server has drawn it.
  void step(int scene) {
    ++step_;
    if (scene == 0) {
      XSetForeground(dpy_, gc_, 0x010203ul * static_cast<unsigned long>(step_));
      XFillRectangle(dpy_, back_, gc_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    } else {
      XMoveWindow(dpy_, mover_, 100 + (step_ % 160) * 8, 100 + (step_ % 60) * 8);
      const int column = step_ % 140, line = (step_ / 140) % 16;
      XSetForeground(dpy_, gc_, (step_ / 2240) % 2 == 0 ? 0x202020ul : 0xFFFFFFul);
      XFillRectangle(dpy_, text_, gc_, 10 + column * 8, 10 + line * 18, 7, 14);
    }
    XSync(dpy_, False);
  }

 private:
  Display* dpy_;
  int width_;
  int height_;
  Window back_ = 0;
  Window text_ = 0;
  Window mover_ = 0;
  GC gc_ = nullptr;
  int step_ = 0;
};

}  // namespace qev::bench
