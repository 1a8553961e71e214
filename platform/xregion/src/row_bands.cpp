#include "xregion/row_bands.h"
#include "xregion/damage.h"

#include <algorithm>

namespace qev::xregion {

std::vector<std::pair<int, int>> rowBands(const std::vector<RECT>& rects, const RECT& area, int gap) {
  std::vector<std::pair<int, int>> rows;
  for (const RECT& r : rects) {
    const LONG top = std::max(r.top, area.top), bottom = std::min(r.bottom, area.bottom);
    if (top < bottom && std::max(r.left, area.left) < std::min(r.right, area.right))
      rows.emplace_back(top - area.top, bottom - area.top);
  }
  std::sort(rows.begin(), rows.end());
  std::vector<std::pair<int, int>> bands;
  for (const auto& r : rows) {
    if (!bands.empty() && r.first <= bands.back().second + gap) bands.back().second = std::max(bands.back().second, r.second);
    else bands.push_back(r);
  }
  return bands;
}

XserverRegion subtractDamage(Display* dpy, Damage damage) {
  XserverRegion parts = XFixesCreateRegion(dpy, nullptr, 0);
  XDamageSubtract(dpy, damage, None, parts);
  return parts;
}

std::vector<RECT> fetchDamage(Display* dpy, XserverRegion parts, const std::function<void(const XEvent&)>& seen) {
  int n = 0;
  XRectangle* rects = XFixesFetchRegion(dpy, parts, &n);
  XFixesDestroyRegion(dpy, parts);
  while (XPending(dpy) > 0) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (seen) seen(e);
  }
  std::vector<RECT> changed;
  for (int i = 0; i < n && rects != nullptr; ++i)
    changed.push_back(RECT{rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height});
  if (rects != nullptr) XFree(rects);
  return changed;
}

std::vector<RECT> takeDamage(Display* dpy, Damage damage, const std::function<void(const XEvent&)>& seen) {
  return fetchDamage(dpy, subtractDamage(dpy, damage), seen);
}

}  // namespace qev::xregion
