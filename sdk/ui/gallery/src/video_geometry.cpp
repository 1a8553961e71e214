#include "qevgallery/video_geometry.h"

#include <cmath>

#include "qevgallery/customize_layout.h"

namespace qev::gallery {

int CeilScaled(int n, double s) { return int(std::ceil(double(n) * s - 1e-9)); }

VideoFrameRects ComputeVideoFrameRects(const RECT& client, double s) {
  VideoFrameRects r;
  r.video = r.main = r.strip = client;
  const int g = CeilScaled(2, s), m = 2 * g;
  int left = client.left + m + CeilScaled(20, s);
  int right = client.right - m - CeilScaled(20, s);
  const int W = right - left;
  const int w = W / 6;
  left += (W % 6) / 2;
  right = left + 6 * w;
  r.strip = {left, client.top + m, right, client.top + m + (w - m) * 9 / 16};
  r.main.top = r.strip.bottom + m;
  return r;
}

GalleryArrowRects PlaceGalleryArrows(const RECT& F, int galleryLeft, int galleryRight, double s,
                                     int autoSplitTurnButtonPos) {
  const int w = CeilScaled(48, s), h = CeilScaled(105, s);
  const int y = F.top + ((F.bottom - F.top) - h) / 2;
  int lx, rx;
  if (galleryLeft >= w && autoSplitTurnButtonPos != 0) {
    lx = F.left + galleryLeft - w;
    rx = F.left + galleryRight;
  } else {
    lx = F.left + galleryLeft + CeilScaled(34, s);
    rx = F.left + galleryRight - w - CeilScaled(34, s);
  }
  return {{lx, y, lx + w, y + h}, {rx, y, rx + w, y + h}};
}

}  // namespace qev::gallery

void LayoutBandRects(const RECT& band, bool horizontal, uint32_t count, uint32_t width, uint32_t height,
                     std::vector<RECT>& out, int32_t g) {
  if (count == 0 || width == 0 || height == 0) return;
  const int W = int(width), H = int(height), k = int(count);
  const int x = band.left + (band.right - band.left - W) / 2;
  const int y = band.top + (band.bottom - band.top - H) / 2;
  for (int i = 0; i < k; ++i) {
    RECT rc = horizontal ? RECT{x + i * (W / k), y, x + (i + 1) * (W / k), y + H}
                         : RECT{x, y + i * (H / k), x + W, y + (i + 1) * (H / k)};
    out.push_back({rc.left + g, rc.top + g, rc.right - g, rc.bottom - g});
  }
}

void LayoutGridRects(const RECT& A, uint32_t n, std::vector<RECT>& out, int32_t g) {
  out.clear();
  if (n == 0 || n > qev::gallery::kMaxGalleryTiles) return;
  if (n == 1) {
    RECT rc = A;
    FitRectToAspect(rc, 16, 9);
    out.push_back(rc);
    return;
  }
  int c = 2, r = 1;
  if (n >= 3) {
    c = int(std::floor(std::sqrt(double(n))));
    if (uint32_t(c * c) < n) ++c;
    r = int(n) / c;
    if (uint32_t(r * c) < n) ++r;
  }
  RECT inner{A.left, A.top, A.right - 2 * g * c, A.bottom - 2 * g * r};
  FitRectToAspect(inner, 16 * c, 9 * r);
  const int bw = (inner.right - inner.left) + 2 * g * c;
  const int bh = (inner.bottom - inner.top) + 2 * g * r;
  const int left = A.left + ((A.right - A.left) - bw) / 2;
  const int top = A.top + ((A.bottom - A.top) - bh) / 2;
  const int cw = bw / c, ch = bh / r;
  for (int j = 0; j < r; ++j) {
    RECT band{left, top + j * ch, left + bw, top + (j + 1) * ch};
    const int k = int(n) - j * c;
    if (k >= c) {
      LayoutBandRects(band, true, uint32_t(c), uint32_t(bw), uint32_t(ch), out, g);
      continue;
    }
    if (n > 10 && n != 14 && n != 21) band.right = left + cw * k;  // left-aligned last row
    LayoutBandRects(band, true, uint32_t(k), uint32_t(cw * k), uint32_t(ch), out, g);
  }
}

void LayoutStripRects(const RECT& A, uint32_t n, std::vector<RECT>& out, int32_t g) {
  out.clear();
  if (n == 0) return;
  const int h = A.bottom - A.top;
  const int p = h * 16 / 9 + 2 * g;
  const int x = A.left + ((A.right - A.left) - int(n) * p) / 2;
  for (int i = 0; i < int(n); ++i) out.push_back({x + i * p + g, A.top, x + (i + 1) * p - g, A.bottom});
}
