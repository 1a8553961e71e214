// The recording canvas's raster of image paints (the kit's own; not exported).
#pragma once

#include "duilib/UIRender.h"

#include <cstdint>
#include <vector>

namespace DuiLib::detail {

// The common part of two rectangles (IntersectRectUI's; empty where they do not meet).
inline RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{};
  IntersectRectUI(&r, a, b);
  return r;
}
inline bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Where an image paint lands: opaque ARGB pixels (width x height) with the canvas origin at
// `origin`, nothing drawn outside `clip` (pixel coordinates), and the canvas's rotation (degrees
// about `centre`, canvas coordinates; 0 for none).
struct ImageTarget {
  std::vector<std::uint32_t>& pixels;
  int width = 0;
  int height = 0;
  POINT origin{0, 0};
  RECT clip{0, 0, 0, 0};
  float degrees = 0;
  PointF centre;
};

// Draws one image paint (see ImagePaintUI) over the target.
void RasterImage(const ImagePaintUI& paint, const ImageTarget& target);

}  // namespace DuiLib::detail
