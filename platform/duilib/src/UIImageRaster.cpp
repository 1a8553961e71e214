#include "UIImageRaster.h"

#include <algorithm>
#include <cmath>

namespace DuiLib::detail {

namespace {

// A source pixel and its share of one destination pixel along one axis.
struct Tap {
  int index;
  float weight;
};

// Which part of a nine-patch axis a destination pixel lies in.
enum Part : std::uint8_t { kFirst, kMiddle, kLast };

// For each destination pixel of one axis, the source pixels it takes (taps[start[d] .. start[d+1])).
struct AxisMap {
  std::vector<int> start{0};
  std::vector<Tap> taps;
  std::vector<std::uint8_t> part;

  // Maps `length` destination pixels onto source pixels [s0, s1): repeated at their own size when
  // `tiled`, else stretched, each destination pixel averaging the source it covers when it covers
  // a pixel or more (down or equal), else interpolated between the two nearest (up). Taps stay in
  // [s0, s1), so the parts of a nine-patch never bleed into each other.
  void Segment(int length, int s0, int s1, bool tiled, Part which) {
    const int span = s1 - s0;
    for (int d = 0; d < length; ++d) {
      if (span > 0 && tiled) {
        taps.push_back({s0 + d % span, 1.f});
      } else if (span > 0) {
        const double scale = double(span) / double(length);
        const double f0 = s0 + d * scale, f1 = f0 + scale;
        if (scale >= 1.0 - 1e-9) {
          for (int i = std::max(s0, int(std::floor(f0))); i < std::min(s1, int(std::ceil(f1))); ++i) {
            const double w = std::min(f1, double(i + 1)) - std::max(f0, double(i));
            if (w > 1e-9) taps.push_back({i, float(w / scale)});
          }
        } else {
          const double c = (f0 + f1) / 2 - 0.5;
          const int i0 = int(std::floor(c));
          const float t = float(c - i0);
          const int a = std::clamp(i0, s0, s1 - 1), b = std::clamp(i0 + 1, s0, s1 - 1);
          if (a == b) {
            taps.push_back({a, 1.f});
          } else {
            taps.push_back({a, 1.f - t});
            taps.push_back({b, t});
          }
        }
      }
      start.push_back(int(taps.size()));
      part.push_back(which);
    }
  }
};

// One axis of a paint: `length` destination pixels from source [s0, s1) with corners `first` and
// `last` (source pixels) that keep their size while the destination has room for both.
AxisMap MapAxis(int length, int s0, int s1, int first, int last, bool tiled) {
  AxisMap m;
  const int span = s1 - s0;
  first = std::clamp(first, 0, span);
  last = std::clamp(last, 0, span - first);
  int dFirst = first, dLast = last;
  if (dFirst + dLast > length) {
    dFirst = first + last > 0 ? int(std::lround(double(length) * first / (first + last))) : 0;
    dLast = length - dFirst;
  }
  m.Segment(dFirst, s0, s0 + first, false, kFirst);
  m.Segment(length - dFirst - dLast, s0 + first, s1 - last, tiled, kMiddle);
  m.Segment(dLast, s1 - last, s1, false, kLast);
  return m;
}

// Premultiplied colour, channels 0..1.
struct Colour {
  float a = 0, r = 0, g = 0, b = 0;
};

Colour Premultiplied(std::uint32_t p, DWORD mask) {
  const float a = float(p >> 24) / 255.f;
  if (a == 0 || (mask && (p & 0xFFFFFFu) == (mask & 0xFFFFFFu))) return {};
  return {a, a * float((p >> 16) & 0xFF) / 255.f, a * float((p >> 8) & 0xFF) / 255.f, a * float(p & 0xFF) / 255.f};
}

// Source-over of a premultiplied colour on an opaque pixel.
std::uint32_t Over(const Colour& c, std::uint32_t d) {
  auto mix = [&](float s, int shift) {
    const float v = s * 255.f + float((d >> shift) & 0xFF) * (1.f - c.a);
    return std::uint32_t(std::clamp(int(v + 0.5f), 0, 255)) << shift;
  };
  return 0xFF000000u | mix(c.r, 16) | mix(c.g, 8) | mix(c.b, 0);
}

// The paint's colour at destination pixel (x, y) of its own rectangle.
class Sampler {
 public:
  Sampler(const ImagePaintUI& paint, const RECT& src, int width, int height)
      : m_img(*paint.image),
        m_paint(paint),
        m_x(MapAxis(width, src.left, src.right, paint.corner.left, paint.corner.right, paint.tiledX)),
        m_y(MapAxis(height, src.top, src.bottom, paint.corner.top, paint.corner.bottom, paint.tiledY)) {}

  Colour At(int x, int y) const {
    Colour out;
    if (m_paint.hole && m_x.part[size_t(x)] == kMiddle && m_y.part[size_t(y)] == kMiddle) return out;
    for (int j = m_y.start[size_t(y)]; j < m_y.start[size_t(y) + 1]; ++j) {
      const Tap ty = m_y.taps[size_t(j)];
      const std::uint32_t* row = m_img.pixels.data() + size_t(ty.index) * size_t(m_img.nX);
      for (int i = m_x.start[size_t(x)]; i < m_x.start[size_t(x) + 1]; ++i) {
        const Tap tx = m_x.taps[size_t(i)];
        const Colour c = Premultiplied(row[tx.index], m_paint.mask);
        const float w = tx.weight * ty.weight;
        out.a += c.a * w;
        out.r += c.r * w;
        out.g += c.g * w;
        out.b += c.b * w;
      }
    }
    const float fade = float(m_paint.fade) / 255.f;
    return {out.a * fade, out.r * fade, out.g * fade, out.b * fade};
  }

 private:
  const TImageInfo& m_img;
  const ImagePaintUI& m_paint;
  AxisMap m_x, m_y;
};

}  // namespace

void RasterImage(const ImagePaintUI& paint, const ImageTarget& target) {
  if (!paint.image || paint.image->nX <= 0 || paint.image->nY <= 0 ||
      paint.image->pixels.size() < size_t(paint.image->nX) * size_t(paint.image->nY))
    return;
  const RECT src = Intersect(paint.source, RECT{0, 0, paint.image->nX, paint.image->nY});
  const RECT& dest = paint.dest;
  if (Empty(src) || Empty(dest)) return;
  const int width = int(dest.right - dest.left), height = int(dest.bottom - dest.top);
  // Where the paint may draw, in its own rectangle's coordinates.
  const RECT local = Intersect(Empty(paint.clip) ? dest : Intersect(dest, paint.clip), dest);
  if (Empty(local)) return;
  const Sampler sampler(paint, src, width, height);
  const RECT screen = Intersect(target.clip, RECT{0, 0, target.width, target.height});
  const float turns = std::fmod(target.degrees, 360.f);
  std::uint32_t* px = target.pixels.data();
  if (turns == 0) {
    const LONG ox = target.origin.x + dest.left, oy = target.origin.y + dest.top;
    const RECT out = Intersect(screen, RECT{local.left - dest.left + ox, local.top - dest.top + oy,
                                            local.right - dest.left + ox, local.bottom - dest.top + oy});
    for (LONG y = out.top; y < out.bottom; ++y)
      for (LONG x = out.left; x < out.right; ++x) {
        const Colour c = sampler.At(int(x - ox), int(y - oy));
        if (c.a <= 0) continue;
        std::uint32_t& d = px[size_t(y) * size_t(target.width) + size_t(x)];
        d = Over(c, d);
      }
    return;
  }
  // Rotated: the paint is drawn upright into a layer of its rectangle, which is then turned about
  // the centre and sampled between its four nearest pixels.
  std::vector<Colour> layer(size_t(width) * size_t(height));
  for (LONG y = local.top; y < local.bottom; ++y)
    for (LONG x = local.left; x < local.right; ++x) {
      const int lx = int(x - dest.left), ly = int(y - dest.top);
      layer[size_t(ly) * size_t(width) + size_t(lx)] = sampler.At(lx, ly);
    }
  const double rad = double(turns) * 3.14159265358979323846 / 180.0, c = std::cos(rad), s = std::sin(rad);
  const double cx = double(target.centre.X) + target.origin.x, cy = double(target.centre.Y) + target.origin.y;
  // The turned rectangle's bounds.
  double l = 1e18, t = 1e18, r = -1e18, b = -1e18;
  for (auto [x, y] : {std::pair<double, double>{double(dest.left), double(dest.top)}, {double(dest.right), double(dest.top)},
                      {double(dest.left), double(dest.bottom)}, {double(dest.right), double(dest.bottom)}}) {
    x += target.origin.x;
    y += target.origin.y;
    const double tx = cx + (x - cx) * c - (y - cy) * s, ty = cy + (x - cx) * s + (y - cy) * c;
    l = std::min(l, tx);
    t = std::min(t, ty);
    r = std::max(r, tx);
    b = std::max(b, ty);
  }
  const RECT out = Intersect(screen, RECT{LONG(std::floor(l)), LONG(std::floor(t)), LONG(std::ceil(r)), LONG(std::ceil(b))});
  auto texel = [&](int x, int y) -> Colour {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    return layer[size_t(y) * size_t(width) + size_t(x)];
  };
  for (LONG y = out.top; y < out.bottom; ++y)
    for (LONG x = out.left; x < out.right; ++x) {
      // The pixel centre turned back into the layer (whose pixel centres lie at +0.5).
      const double px0 = x + 0.5 - cx, py0 = y + 0.5 - cy;
      const double ux = cx + px0 * c + py0 * s - target.origin.x - dest.left - 0.5;
      const double uy = cy - px0 * s + py0 * c - target.origin.y - dest.top - 0.5;
      const int ix = int(std::floor(ux)), iy = int(std::floor(uy));
      const float fx = float(ux - ix), fy = float(uy - iy);
      Colour q;
      for (int k = 0; k < 4; ++k) {
        const Colour v = texel(ix + (k & 1), iy + (k >> 1));
        const float w = ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fy : 1 - fy);
        q.a += v.a * w;
        q.r += v.r * w;
        q.g += v.g * w;
        q.b += v.b * w;
      }
      if (q.a <= 0) continue;
      std::uint32_t& d = px[size_t(y) * size_t(target.width) + size_t(x)];
      d = Over(q, d);
    }
}

}  // namespace DuiLib::detail
