// Draws on a test's X display through a connection of its own, and compares what a capture
// gives with the root's pixels.
#pragma once

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "jix/rect.h"
#include "jix/screen_frame.h"

// Last: the X headers define names (None, Status) that the headers above use otherwise.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace jix::testing {

class Painter {
 public:
  explicit Painter(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (dpy_ != nullptr) gc_ = XCreateGC(dpy_, DefaultRootWindow(dpy_), 0, nullptr);
  }
  ~Painter() {
    if (dpy_ == nullptr) return;
    for (Window w : windows_) XDestroyWindow(dpy_, w);
    XFreeGC(dpy_, gc_);
    XCloseDisplay(dpy_);
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;
  [[nodiscard]] bool ok() const { return dpy_ != nullptr; }

  // A window of one colour, drawn at once.
  Window window(int x, int y, int w, int h, unsigned long rgb) {
    Window win = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(w),
                                     static_cast<unsigned>(h), 0, 0, rgb);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    XChangeWindowAttributes(dpy_, win, CWOverrideRedirect, &a);
    XMapRaised(dpy_, win);
    windows_.push_back(win);
    XSync(dpy_, False);
    return win;
  }
  void fill(Window win, int x, int y, int w, int h, unsigned long rgb) {
    XSetForeground(dpy_, gc_, rgb);
    XFillRectangle(dpy_, win, gc_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSync(dpy_, False);
  }
  void move(Window win, int x, int y) {
    XMoveWindow(dpy_, win, x, y);
    XSync(dpy_, False);
  }
  void pointTo(int x, int y) {
    XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, x, y);
    XSync(dpy_, False);
  }

  // Where the pointer is (root coordinates).
  [[nodiscard]] std::pair<int, int> pointer() const {
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
  }

  // The frame shows exactly the window's own picture (rows bottom-up), covered or not.
  ::testing::AssertionResult showsWindow(const ScreenFrame& f, Window win) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy_, win, &a)) return ::testing::AssertionFailure() << "no such window";
    if (f.width() != a.width || f.height() != a.height)
      return ::testing::AssertionFailure() << "frame of " << f.width() << "x" << f.height();
    return compare(
        win, Rect{0, 0, a.width, a.height},
        [&](int y) { return f.pixels() + static_cast<std::size_t>(a.height - 1 - y) * f.format().stride[0]; }, {});
  }

  // The frame shows exactly the root's pixels of `area` (rows bottom-up), but in the `skip`
  // rectangles (root coordinates: what the capture draws over the screen).
  ::testing::AssertionResult shows(const ScreenFrame& f, const Rect& area, const std::vector<Rect>& skip = {}) {
    if (f.width() != area.width() || f.height() != area.height())
      return ::testing::AssertionFailure() << "frame of " << f.width() << "x" << f.height();
    return showsRows(
        area,
        [&](int y) { return f.pixels() + static_cast<std::size_t>(area.height() - 1 - y) * f.format().stride[0]; },
        skip);
  }

  // Row y (top-down) of `area` as `rowOf` gives it is exactly the root's, but in `skip`.
  template <typename RowOf>
  ::testing::AssertionResult showsRows(const Rect& area, RowOf rowOf, const std::vector<Rect>& skip = {}) {
    return compare(DefaultRootWindow(dpy_), area, rowOf, skip);
  }

  // The frame shows exactly the root's pixels of `area` (rows bottom-up) with `drawn` (root
  // coordinates: a pointer the capture draws) in `drawnRgb` over them, but in the `skip`
  // rectangles. The root is read whole through a shared segment: cheap for a comparison per step.
  ::testing::AssertionResult showsDrawn(const ScreenFrame& f, const Rect& area, const Rect& drawn, uint32_t drawnRgb,
                                        const std::vector<Rect>& skip = {}) {
    if (f.width() != area.width() || f.height() != area.height())
      return ::testing::AssertionFailure() << "frame of " << f.width() << "x" << f.height();
    if (!root_.read(dpy_)) return ::testing::AssertionFailure() << "no image of the root";
    int wrong = 0;
    std::string first;
    for (int y = area.top; y < area.bottom; ++y) {
      const auto* screen = reinterpret_cast<const uint32_t*>(root_.img->data + static_cast<std::ptrdiff_t>(y) *
                                                                                  root_.img->bytes_per_line);
      const auto* frame = reinterpret_cast<const uint32_t*>(
          f.pixels() + static_cast<std::size_t>(area.bottom - 1 - y) * f.format().stride[0]);
      // A row without the drawn pointer that shows the screen's colours has no pixel to count.
      if ((y < drawn.top || y >= drawn.bottom) && sameColours(screen + area.left, frame, area.width())) continue;
      for (int x = area.left; x < area.right; ++x) {
        const bool under = x >= drawn.left && x < drawn.right && y >= drawn.top && y < drawn.bottom;
        const uint32_t want = under ? drawnRgb : screen[x];
        if (((want ^ frame[x - area.left]) & 0xFFFFFFu) != 0 && !inside(skip, x, y) && wrong++ == 0)
          first = std::to_string(x) + "," + std::to_string(y);
      }
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ from the screen, the first at " << first;
  }

 private:
  // The root's pixels through a segment of this connection, made at the first read.
  struct SharedRoot {
    XImage* img = nullptr;
    XShmSegmentInfo shm{};
    bool attached = false;
    ~SharedRoot() {
      if (img == nullptr) return;
      if (img->data != nullptr) shmdt(img->data);  // the server let go with the connection
      img->data = nullptr;
      XDestroyImage(img);
    }
    bool read(Display* dpy) {
      if (img == nullptr) {
        const int screen = DefaultScreen(dpy);
        img = XShmCreateImage(dpy, DefaultVisual(dpy, screen), static_cast<unsigned>(DefaultDepth(dpy, screen)),
                              ZPixmap, nullptr, &shm, static_cast<unsigned>(DisplayWidth(dpy, screen)),
                              static_cast<unsigned>(DisplayHeight(dpy, screen)));
        if (img == nullptr) return false;
        shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(img->bytes_per_line) * img->height, IPC_CREAT | 0600);
        shm.shmaddr = img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        shmctl(shm.shmid, IPC_RMID, nullptr);
        if (shm.shmaddr == reinterpret_cast<char*>(-1)) {
          img->data = nullptr;
          return false;
        }
        attached = XShmAttach(dpy, &shm) != 0;
        XSync(dpy, False);
      }
      return attached && XShmGetImage(dpy, DefaultRootWindow(dpy), img, 0, 0, AllPlanes) != 0;
    }
  };

  template <typename RowOf>
  ::testing::AssertionResult compare(Window from, const Rect& area, RowOf rowOf, const std::vector<Rect>& skip) {
    XImage* img = XGetImage(dpy_, from, area.left, area.top, static_cast<unsigned>(area.width()),
                            static_cast<unsigned>(area.height()), AllPlanes, ZPixmap);
    if (img == nullptr) return ::testing::AssertionFailure() << "no image to compare with";
    int wrong = 0;
    std::string first;
    for (int y = 0; y < area.height(); ++y) {
      const auto* screen = reinterpret_cast<const uint32_t*>(img->data + static_cast<std::ptrdiff_t>(y) * img->bytes_per_line);
      const auto* frame = reinterpret_cast<const uint32_t*>(rowOf(y));
      if (sameColours(screen, frame, area.width())) continue;
      for (int x = 0; x < area.width(); ++x)
        if (((screen[x] ^ frame[x]) & 0xFFFFFFu) != 0 && !inside(skip, area.left + x, area.top + y) && wrong++ == 0)
          first = std::to_string(x) + "," + std::to_string(y);
    }
    XDestroyImage(img);
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ from the screen, the first at " << first;
  }

  // Whether every pixel of the two rows has the same colour (the top byte aside), sixteen pixels
  // at a time: the pixel by pixel comparison, unoptimised in the sanitizer build, is left for the
  // rows where some colour differs.
  static bool sameColours(const uint32_t* a, const uint32_t* b, int pixels) {
    using Pixels16 = uint32_t __attribute__((vector_size(64)));
    struct __attribute__((packed, may_alias)) Unaligned {
      Pixels16 v;
    };
    Pixels16 differ{};
    int x = 0;
    for (; x + 16 <= pixels; x += 16)
      differ |= reinterpret_cast<const Unaligned*>(a + x)->v ^ reinterpret_cast<const Unaligned*>(b + x)->v;
    uint32_t any = 0;
    for (int i = 0; i < 16; ++i) any |= differ[i];
    for (; x < pixels; ++x) any |= a[x] ^ b[x];
    return (any & 0xFFFFFFu) == 0;
  }

  static bool inside(const std::vector<Rect>& rects, int x, int y) {
    for (const Rect& r : rects)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
  }

  Display* dpy_;
  GC gc_ = nullptr;
  std::vector<Window> windows_;
  SharedRoot root_;
};

}  // namespace jix::testing
