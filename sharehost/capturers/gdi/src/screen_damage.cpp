#include "jix/screen_damage.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cstdint>

namespace jix {

namespace {

int64_t areaOf(const RECT& r) { return static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top); }

RECT bounds(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

}  // namespace

void mergeNearRects(std::vector<RECT>& rects) {
  bool merged = true;
  while (merged) {
    merged = false;
    for (std::size_t i = 0; i < rects.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < rects.size() && !merged; ++j) {
        const RECT u = bounds(rects[i], rects[j]);
        if (areaOf(u) > 2 * (areaOf(rects[i]) + areaOf(rects[j]))) continue;
        rects[i] = u;
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
      }
  }
}

ScreenDamage::~ScreenDamage() { close(); }

void ScreenDamage::close() {
  if (dpy_ != nullptr) {
    if (damage_ != 0) XDamageDestroy(dpy_, damage_);
    XCloseDisplay(dpy_);
  }
  dpy_ = nullptr;
  damage_ = 0;
  name_.clear();
  failed_ = false;
}

bool ScreenDamage::take(const std::string& display, const RECT& area, std::vector<RECT>& out) {
  out.clear();
  if (display != name_) close();
  if (display.empty() || failed_) return false;
  if (dpy_ == nullptr) {
    name_ = display;
    dpy_ = XOpenDisplay(display.c_str());
    int event = 0, error = 0;
    if (dpy_ == nullptr || !XDamageQueryExtension(dpy_, &event, &error) || !XFixesQueryExtension(dpy_, &event, &error)) {
      if (dpy_ != nullptr) XCloseDisplay(dpy_);
      dpy_ = nullptr;
      failed_ = true;
      return false;
    }
    // Created before the caller reads the screen: whatever is drawn after that read shows here.
    damage_ = XDamageCreate(dpy_, DefaultRootWindow(dpy_), XDamageReportNonEmpty);
    XSync(dpy_, False);
    return false;
  }
  // Taken before the caller reads the screen: a change drawn between the two is read now and
  // again next time, never lost.
  XserverRegion parts = XFixesCreateRegion(dpy_, nullptr, 0);
  XDamageSubtract(dpy_, damage_, None, parts);
  int n = 0;
  XRectangle* rects = XFixesFetchRegion(dpy_, parts, &n);
  XFixesDestroyRegion(dpy_, parts);
  // Only the notices of the region above: nobody waits for them.
  while (XPending(dpy_) > 0) {
    XEvent e;
    XNextEvent(dpy_, &e);
  }
  for (int i = 0; i < n && rects != nullptr; ++i) {
    const RECT r{std::max<LONG>(rects[i].x, area.left), std::max<LONG>(rects[i].y, area.top),
                 std::min<LONG>(rects[i].x + rects[i].width, area.right),
                 std::min<LONG>(rects[i].y + rects[i].height, area.bottom)};
    if (r.left < r.right && r.top < r.bottom) out.push_back(r);
  }
  if (rects != nullptr) XFree(rects);
  mergeNearRects(out);
  return true;
}

}  // namespace jix
