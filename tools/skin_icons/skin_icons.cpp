// skin_icons ROOT: draws the button icons of the toolbar's, the tiles' and the sharer's toolbar's
// skins (microphone, speaker, camera, share, members, chat, record, leave, more, layouts, signal
// bars...) from vector shapes and writes them as PNG files under ROOT/sdk/ui/<part>/skin/images/,
// each at the size and in the colours its buttons use, one file per state the skin has.
// skin_icons --check ROOT: compares the files there with what it draws; exit 1 on a difference.
// The PNG files are kept in the skins; this program made them and the check keeps them its own.
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

// A region of the design grid (24 x 24 units, y down): true inside.
using Shape = std::function<bool(double x, double y)>;

Shape Circle(double cx, double cy, double r) {
  return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

// The band between radius r - width and r.
Shape Ring(double cx, double cy, double r, double width) {
  return [=](double x, double y) {
    const double d = std::hypot(x - cx, y - cy);
    return d <= r && d >= r - width;
  };
}

Shape Box(double l, double t, double r, double b) {
  return [=](double x, double y) { return x >= l && x <= r && y >= t && y <= b; };
}

Shape RoundBox(double l, double t, double r, double b, double radius) {
  return [=](double x, double y) {
    if (x < l || x > r || y < t || y > b) return false;
    const double cx = std::clamp(x, l + radius, r - radius), cy = std::clamp(y, t + radius, b - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
  };
}

// A stroke from (x0, y0) to (x1, y1) of the given width with round ends.
Shape Line(double x0, double y0, double x1, double y1, double width) {
  return [=](double x, double y) {
    const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0, 1.0) : 0;
    const double px = x0 + t * dx - x, py = y0 + t * dy - y;
    return px * px + py * py <= width * width / 4;
  };
}

// Polygon by the even-odd rule.
Shape Polygon(std::vector<std::pair<double, double>> pts) {
  return [pts = std::move(pts)](double x, double y) {
    bool in = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      const auto [xi, yi] = pts[i];
      const auto [xj, yj] = pts[j];
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
  };
}

// An arc of a ring (degrees clockwise from the x axis, from `a0` over `sweep`), round ends.
Shape Arc(double cx, double cy, double r, double width, double a0, double sweep) {
  const Shape ring = Ring(cx, cy, r + width / 2, width);
  const double e0 = a0 * kPi / 180, e1 = (a0 + sweep) * kPi / 180;
  const Shape cap0 = Circle(cx + r * std::cos(e0), cy + r * std::sin(e0), width / 2);
  const Shape cap1 = Circle(cx + r * std::cos(e1), cy + r * std::sin(e1), width / 2);
  return [=](double x, double y) {
    if (cap0(x, y) || cap1(x, y)) return true;
    if (!ring(x, y)) return false;
    double a = std::atan2(y - cy, x - cx) * 180 / kPi - a0;
    a = std::fmod(std::fmod(a, 360) + 360, 360);
    return a <= sweep;
  };
}

Shape Union(std::vector<Shape> parts) {
  return [parts = std::move(parts)](double x, double y) {
    return std::any_of(parts.begin(), parts.end(), [&](const Shape& s) { return s(x, y); });
  };
}

Shape Minus(Shape a, Shape b) {
  return [=](double x, double y) { return a(x, y) && !b(x, y); };
}

Shape Within(Shape a, Shape b) {
  return [=](double x, double y) { return a(x, y) && b(x, y); };
}

// An icon's pixels, premultiplied, painted shape by shape with 8 x 8 samples a pixel. The design
// grid is fitted into the icon (uniform scale, centred).
class Icon {
 public:
  Icon(int width, int height) : m_w(width), m_h(height), m_px(size_t(width) * size_t(height) * 4, 0.0) {
    m_unit = std::min(width, height) / 24.0;
    m_ox = (width - 24 * m_unit) / 2;
    m_oy = (height - 24 * m_unit) / 2;
  }
  // Source-over in colour 0xRRGGBB.
  void Paint(const Shape& s, std::uint32_t rgb, double alpha = 1) {
    const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    Cover(s, [&](double* p, double c) {
      const double a = c * alpha;
      p[0] = r * a + p[0] * (1 - a);
      p[1] = g * a + p[1] * (1 - a);
      p[2] = b * a + p[2] * (1 - a);
      p[3] = a + p[3] * (1 - a);
    });
  }
  // Clears what lies under the shape (a gap round a slash, holes).
  void Erase(const Shape& s) {
    Cover(s, [&](double* p, double c) {
      for (int k = 0; k < 4; ++k) p[k] *= 1 - c;
    });
  }
  // Straight-alpha RGBA bytes, top row first.
  std::vector<unsigned char> Rgba() const {
    std::vector<unsigned char> out(m_px.size());
    for (size_t i = 0; i < m_px.size(); i += 4) {
      const double a = m_px[i + 3];
      for (int k = 0; k < 3; ++k) out[i + size_t(k)] = a > 0 ? Byte(m_px[i + size_t(k)] / a) : 0;
      out[i + 3] = Byte(a);
    }
    return out;
  }
  int Width() const { return m_w; }
  int Height() const { return m_h; }

 private:
  static unsigned char Byte(double v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }
  template <typename F>
  void Cover(const Shape& s, F apply) {
    constexpr int kSamples = 8;
    for (int y = 0; y < m_h; ++y)
      for (int x = 0; x < m_w; ++x) {
        int in = 0;
        for (int j = 0; j < kSamples; ++j)
          for (int i = 0; i < kSamples; ++i) {
            const double gx = (x + (i + 0.5) / kSamples - m_ox) / m_unit, gy = (y + (j + 0.5) / kSamples - m_oy) / m_unit;
            in += s(gx, gy);
          }
        if (in) apply(&m_px[(size_t(y) * size_t(m_w) + size_t(x)) * 4], double(in) / (kSamples * kSamples));
      }
  }
  int m_w, m_h;
  double m_unit, m_ox, m_oy;
  std::vector<double> m_px;
};

// ---- the pictures, in the design grid ----

// A slash from the top left to the bottom right with a clear gap either side, in `colour`.
void Slash(Icon& icon, std::uint32_t colour) {
  icon.Erase(Line(4, 3, 20, 21, 4.4));
  icon.Paint(Line(4, 3, 20, 21, 2), colour);
}

// A microphone; `level` (0 to 1) of its head filled in `accent` from the bottom.
void Microphone(Icon& icon, std::uint32_t fg, double level = 0, std::uint32_t accent = 0) {
  const Shape head = RoundBox(8.5, 2.5, 15.5, 14.5, 3.5);
  icon.Paint(head, fg);
  if (level > 0) icon.Paint(Within(head, Box(0, 14.5 - 12 * level, 24, 24)), accent);
  icon.Paint(Arc(12, 10.5, 6.5, 1.8, 0, 180), fg);
  icon.Paint(Line(12, 17, 12, 20.5, 1.8), fg);
  icon.Paint(Line(8.5, 21, 15.5, 21, 1.8), fg);
}

void Speaker(Icon& icon, std::uint32_t fg, bool waves = true) {
  icon.Paint(Polygon({{2.5, 9}, {7, 9}, {12.5, 4}, {12.5, 20}, {7, 15}, {2.5, 15}}), fg);
  if (waves) {
    icon.Paint(Arc(12.5, 12, 4, 1.8, -45, 90), fg);
    icon.Paint(Arc(12.5, 12, 8, 1.8, -50, 100), fg);
  }
}

void Camera(Icon& icon, std::uint32_t fg) {
  icon.Paint(RoundBox(1.5, 6.5, 15.5, 17.5, 2.5), fg);
  icon.Paint(Polygon({{16.5, 10.5}, {22.5, 7}, {22.5, 17}, {16.5, 13.5}}), fg);
}

// A monitor with an arrow pointing up out of it.
void ShareScreen(Icon& icon, std::uint32_t fg) {
  icon.Paint(Minus(RoundBox(2.5, 3.5, 21.5, 17, 2), RoundBox(4.3, 5.3, 19.7, 15.2, 1)), fg);
  icon.Paint(Line(12, 17, 12, 20, 1.8), fg);
  icon.Paint(Line(8, 20.5, 16, 20.5, 1.8), fg);
  icon.Paint(Line(12, 13.5, 12, 7.5, 1.8), fg);
  icon.Paint(Line(9, 10.2, 12, 7.2, 1.8), fg);
  icon.Paint(Line(12, 7.2, 15, 10.2, 1.8), fg);
}

// A person: head and shoulders, centred on cx, `s` times the full size.
Shape Person(double cx, double s = 1) {
  return Union({Circle(cx, 12 - 5 * s, 3.6 * s),
                Within(Circle(cx, 12 + 9.5 * s, 8 * s), Box(0, 0, 24, 12 + 8.5 * s))});
}

void Members(Icon& icon, std::uint32_t fg) {
  icon.Paint(Person(15.5, 0.85), fg, 0.7);
  icon.Erase(Union({Circle(9.5, 7, 5), Within(Circle(9.5, 21.5, 10), Box(0, 0, 24, 22))}));
  icon.Paint(Person(9.5), fg);
}

void Invite(Icon& icon, std::uint32_t fg) {
  icon.Paint(Person(9.5), fg);
  icon.Paint(Line(19, 7.5, 19, 15.5, 2), fg);
  icon.Paint(Line(15, 11.5, 23, 11.5, 2), fg);
}

void Document(Icon& icon, std::uint32_t fg) {
  const Shape page = Polygon({{4.5, 2}, {14.5, 2}, {19.5, 7}, {19.5, 22}, {4.5, 22}});
  const Shape inside = Polygon({{6.3, 3.8}, {13.7, 3.8}, {17.7, 7.8}, {17.7, 20.2}, {6.3, 20.2}});
  icon.Paint(Minus(page, inside), fg);
  icon.Paint(Polygon({{13.6, 2}, {13.6, 7.9}, {19.5, 7.9}}), fg);
  icon.Paint(Line(8.5, 12, 15.5, 12, 1.6), fg);
  icon.Paint(Line(8.5, 15.3, 15.5, 15.3, 1.6), fg);
  icon.Paint(Line(8.5, 18.5, 12.5, 18.5, 1.6), fg);
}

void Hand(Icon& icon, std::uint32_t fg) {
  icon.Paint(Union({RoundBox(7, 10.5, 17.5, 21.5, 4), Line(8.7, 11, 8.7, 6, 2.6), Line(11.3, 11, 11.3, 3.5, 2.6),
                    Line(13.9, 11, 13.9, 4.2, 2.6), Line(16.4, 12, 16.4, 6.8, 2.6), Line(7.8, 16.5, 4.3, 12.6, 2.6)}),
             fg);
}

void ChatBubble(Icon& icon, std::uint32_t fg) {
  icon.Paint(Union({RoundBox(2.5, 3.5, 21.5, 17, 4), Polygon({{6.5, 15}, {6.5, 21.5}, {12.5, 15}})}), fg);
  for (double x : {7.5, 12.0, 16.5}) icon.Erase(Circle(x, 10.3, 1.5));
}

void MoreDots(Icon& icon, std::uint32_t fg) {
  for (double x : {5.5, 12.0, 18.5}) icon.Paint(Circle(x, 12, 2.2), fg);
}

// A door with an arrow leaving through it.
void Leave(Icon& icon, std::uint32_t fg) {
  icon.Paint(Union({Line(11, 3.5, 4.5, 3.5, 2), Line(4.5, 3.5, 4.5, 20.5, 2), Line(4.5, 20.5, 11, 20.5, 2)}), fg);
  icon.Paint(Union({Line(9, 12, 20.5, 12, 2), Line(16.5, 8, 20.5, 12, 2), Line(20.5, 12, 16.5, 16, 2)}), fg);
}

void Pause(Icon& icon, std::uint32_t fg) {
  icon.Paint(RoundBox(6.5, 4.5, 10, 19.5, 1), fg);
  icon.Paint(RoundBox(14, 4.5, 17.5, 19.5, 1), fg);
}

void Play(Icon& icon, std::uint32_t fg) { icon.Paint(Polygon({{7, 4}, {19.5, 12}, {7, 20}}), fg); }

void Pencil(Icon& icon, std::uint32_t fg) {
  icon.Paint(Polygon({{15.5, 4.5}, {19.5, 8.5}, {9, 19}, {5, 15}}), fg);
  icon.Paint(Polygon({{4.3, 15.7}, {8.3, 19.7}, {3, 21}}), fg);
  icon.Paint(Polygon({{16.5, 3.5}, {18, 2}, {22, 6}, {20.5, 7.5}}), fg);
}

// Four bars rising to the right; the first `lit` in `on`, the others in `off`.
void Bars(Icon& icon, int lit, std::uint32_t on, std::uint32_t off) {
  for (int k = 0; k < 4; ++k) {
    const double x = 3.5 + k * 4.6;
    icon.Paint(RoundBox(x, 19.5 - (k + 1) * 4, x + 3, 20.5, 0.8), k < lit ? on : off);
  }
}

void Chevron(Icon& icon, std::uint32_t fg, bool up) {
  const double tip = up ? 8.5 : 15.5, ends = up ? 15.5 : 8.5;
  icon.Paint(Union({Line(6, ends, 12, tip, 2.2), Line(12, tip, 18, ends, 2.2)}), fg);
}

// Recording: a dot in a ring; paused: pause bars in the ring.
void Record(Icon& icon, std::uint32_t ring, std::uint32_t inside, bool paused) {
  icon.Paint(Ring(12, 12, 9.5, 1.8), ring);
  if (paused) {
    icon.Paint(RoundBox(8.5, 7.5, 10.7, 16.5, 0.6), inside);
    icon.Paint(RoundBox(13.3, 7.5, 15.5, 16.5, 0.6), inside);
  } else {
    icon.Paint(Circle(12, 12, 5), inside);
  }
}

void CheckBox(Icon& icon, std::uint32_t fg, bool on) {
  const Shape outer = RoundBox(2, 2, 22, 22, 4);
  if (!on) {
    icon.Paint(Minus(outer, RoundBox(4.4, 4.4, 19.6, 19.6, 2)), fg);
    return;
  }
  icon.Paint(outer, fg);
  icon.Erase(Union({Line(6.5, 12.5, 10.5, 16.5, 2.8), Line(10.5, 16.5, 17.5, 8, 2.8)}));
}

void Radio(Icon& icon, std::uint32_t fg, bool on) {
  icon.Paint(Ring(12, 12, 10.5, 2.2), fg);
  if (on) icon.Paint(Circle(12, 12, 5), fg);
}

void Stopwatch(Icon& icon, std::uint32_t fg) {
  icon.Paint(Ring(12, 13.5, 8.5, 1.9), fg);
  icon.Paint(Line(12, 13.5, 12, 9, 1.9), fg);
  icon.Paint(Line(12, 13.5, 15, 15.5, 1.9), fg);
  icon.Paint(Line(9.5, 2.5, 14.5, 2.5, 1.9), fg);
  icon.Paint(Line(12, 2.5, 12, 5, 1.9), fg);
}

// The gallery's layouts.
void SpeakerLayout(Icon& icon, std::uint32_t fg) {
  icon.Paint(RoundBox(2, 2.5, 22, 15.5, 1.5), fg);
  for (double x : {2.0, 9.0, 16.0}) icon.Paint(RoundBox(x, 17.5, x + 6, 21.5, 1), fg);
}

void CustomLayout(Icon& icon, std::uint32_t fg) {
  icon.Paint(RoundBox(2, 2.5, 13, 21.5, 1.5), fg);
  icon.Paint(RoundBox(15, 2.5, 22, 11, 1.5), fg);
  icon.Paint(RoundBox(15, 13, 22, 21.5, 1.5), fg);
}

void PipLayout(Icon& icon, std::uint32_t fg) {
  icon.Paint(Minus(RoundBox(2, 3.5, 22, 20.5, 2), RoundBox(3.9, 5.4, 20.1, 18.6, 1)), fg);
  icon.Paint(RoundBox(12, 11.5, 18.5, 16.5, 1), fg);
}

void Grid(Icon& icon, std::uint32_t fg, int n) {
  const double gap = 1.6, cell = (20 - gap * (n - 1)) / n;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double x = 2 + i * (cell + gap), y = 2 + j * (cell + gap);
      icon.Paint(RoundBox(x, y, x + cell, y + cell, 1), fg);
    }
}

void Feedback(Icon& icon, std::uint32_t fg) {
  const Shape bubble = Union({RoundBox(2.5, 3, 21.5, 17, 4), Polygon({{6.5, 15}, {6.5, 21.5}, {12.5, 15}})});
  icon.Paint(Minus(bubble, Union({RoundBox(4.3, 4.8, 19.7, 15.2, 2.5), Polygon({{8.3, 15.5}, {8.3, 17.5}, {10.5, 15.5}})})),
             fg);
  icon.Paint(Line(12, 7, 12, 10.5, 2), fg);
  icon.Paint(Circle(12, 13.2, 1.2), fg);
}

void Sliders(Icon& icon, std::uint32_t fg) {
  const double rows[3][2] = {{5, 9}, {12, 15}, {19, 7}};
  for (const auto& r : rows) {
    icon.Paint(Line(3.5, r[0], 20.5, r[0], 1.8), fg);
    icon.Erase(Circle(r[1], r[0], 3.6));
    icon.Paint(Circle(r[1], r[0], 2.6), fg);
  }
}

void Warning(Icon& icon, std::uint32_t fg) {
  icon.Paint(Circle(12, 12, 11), fg);
  icon.Erase(Line(12, 6, 12, 13.5, 2.6));
  icon.Erase(Circle(12, 17.6, 1.6));
}

void Shield(Icon& icon, std::uint32_t fg) {
  icon.Paint(Polygon({{12, 1.8}, {20.5, 4.8}, {20.2, 11.5}, {17.5, 17.2}, {12, 22}, {6.5, 17.2}, {3.8, 11.5}, {3.5, 4.8}}),
             fg);
  icon.Erase(Union({Line(8, 12, 11, 15, 2.4), Line(11, 15, 16.5, 8.5, 2.4)}));
}

void Gear(Icon& icon, std::uint32_t fg) {
  std::vector<Shape> parts{Circle(12, 12, 7.2)};
  for (int k = 0; k < 8; ++k) {
    const double a = k * kPi / 4;
    parts.push_back(Line(12 + 6 * std::cos(a), 12 + 6 * std::sin(a), 12 + 9.6 * std::cos(a), 12 + 9.6 * std::sin(a), 3.4));
  }
  icon.Paint(Minus(Union(parts), Circle(12, 12, 3.2)), fg);
}

void Info(Icon& icon, std::uint32_t fg) {
  icon.Paint(Ring(12, 12, 10.5, 1.9), fg);
  icon.Paint(Line(12, 10.5, 12, 17, 2.2), fg);
  icon.Paint(Circle(12, 7, 1.4), fg);
}

void Ballot(Icon& icon, std::uint32_t fg) {
  icon.Paint(Union({Line(3.5, 7, 5.8, 9.3, 1.9), Line(5.8, 9.3, 9.5, 4.5, 1.9)}), fg);
  icon.Paint(Line(12.5, 7, 21, 7, 1.9), fg);
  icon.Paint(Minus(RoundBox(3, 13.5, 9.5, 20, 1.2), RoundBox(4.8, 15.3, 7.7, 18.2, 0.4)), fg);
  icon.Paint(Line(12.5, 16.8, 21, 16.8, 1.9), fg);
}

void ListLines(Icon& icon, std::uint32_t fg) {
  for (double y : {6.0, 12.0, 18.0}) {
    icon.Paint(Circle(4.5, y, 1.7), fg);
    icon.Paint(Line(9, y, 20.5, y, 1.9), fg);
  }
}

// A frame with a thin strip at its foot (the smallest view).
void StripView(Icon& icon, std::uint32_t fg) {
  icon.Paint(Minus(RoundBox(2.5, 4, 21.5, 20, 2), RoundBox(4.3, 5.8, 19.7, 18.2, 1)), fg);
  icon.Paint(RoundBox(6.5, 14, 17.5, 16.3, 0.8), fg);
}

// Two arrows out to the corners (back to the full view).
void Expand(Icon& icon, std::uint32_t fg) {
  icon.Paint(Union({Line(4, 20, 10, 14, 1.9), Line(4, 20, 4, 14.5, 1.9), Line(4, 20, 9.5, 20, 1.9),
                    Line(20, 4, 14, 10, 1.9), Line(20, 4, 14.5, 4, 1.9), Line(20, 4, 20, 9.5, 1.9)}),
             fg);
}

// Two arrows in from the corners (into the smaller view).
void Shrink(Icon& icon, std::uint32_t fg) {
  icon.Paint(Union({Line(4, 20, 10, 14, 1.9), Line(10, 14, 10, 19.5, 1.9), Line(10, 14, 4.5, 14, 1.9),
                    Line(20, 4, 14, 10, 1.9), Line(14, 10, 14, 4.5, 1.9), Line(14, 10, 19.5, 10, 1.9)}),
             fg);
}

// Two overlapping windows (back to the window's own size).
void Restore(Icon& icon, std::uint32_t fg) {
  icon.Paint(Minus(Box(8, 3.5, 20.5, 16), Union({Box(9.8, 5.3, 18.7, 14.2), Box(3.5, 8, 16, 20.5)})), fg);
  icon.Paint(Minus(Box(3.5, 8, 16, 20.5), Box(5.3, 9.8, 14.2, 18.7)), fg);
}

// ---- the files ----

struct File {
  const char* part;  // sdk/ui/<part>/skin/images/
  const char* name;
  int width, height;
  std::function<void(Icon&)> draw;
};

constexpr std::uint32_t kLight = 0xE6E8EB;     // toolbar icons on the dark bars
constexpr std::uint32_t kRed = 0xE84848;       // off, stop, leave
constexpr std::uint32_t kGreen = 0x40C878;     // microphone level
constexpr std::uint32_t kBlue = 0x4D8DFF;      // chosen
constexpr std::uint32_t kTileLight = 0xEBEBEB;  // icons over video tiles
constexpr std::uint32_t kTileRed = 0xE63C3C;
constexpr std::uint32_t kTileGreen = 0x3CC85A;
constexpr std::uint32_t kTileBlue = 0x0078FF;
constexpr std::uint32_t kShareGreen = 0x0AC300;  // the sharer's running share and microphone

std::vector<File> Files() {
  std::vector<File> f = {
      // The main toolbar.
      {"toolbar", "toolbar_btn_micro_off", 26, 26, [](Icon& i) { Microphone(i, kLight); Slash(i, kRed); }},
      {"toolbar", "toolbar_btn_sound_on", 26, 26, [](Icon& i) { Speaker(i, kLight); }},
      {"toolbar", "toolbar_btn_sound_off", 26, 26,
       [](Icon& i) {
         Speaker(i, kLight, false);
         i.Paint(Union({Line(15.5, 9, 21.5, 15, 2), Line(21.5, 9, 15.5, 15, 2)}), kRed);
       }},
      {"toolbar", "toolbar_btn_video_on", 26, 26, [](Icon& i) { Camera(i, kLight); }},
      {"toolbar", "toolbar_btn_video_off", 26, 26, [](Icon& i) { Camera(i, kLight); Slash(i, kRed); }},
      {"toolbar", "toolbar_btn_share", 26, 26, [](Icon& i) { ShareScreen(i, kLight); }},
      {"toolbar", "toolbar_btn_invite", 26, 26, [](Icon& i) { Invite(i, kLight); }},
      {"toolbar", "toolbar_btn_document", 26, 26, [](Icon& i) { Document(i, kLight); }},
      {"toolbar", "toolbar_btn_hand", 26, 26, [](Icon& i) { Hand(i, kLight); }},
      {"toolbar", "toolbar_btn_member", 26, 26, [](Icon& i) { Members(i, kLight); }},
      {"toolbar", "toolbar_btn_chat", 26, 26, [](Icon& i) { ChatBubble(i, kLight); }},
      {"toolbar", "toolbar_btn_more", 26, 26, [](Icon& i) { MoreDots(i, kLight); }},
      {"toolbar", "toolbar_btn_exit", 26, 26, [](Icon& i) { Leave(i, kRed); }},
      {"toolbar", "toolbar_btn_down", 10, 8,
       [](Icon& i) { i.Paint(Union({Line(4, 8.5, 12, 16, 3.6), Line(12, 16, 20, 8.5, 3.6)}), kLight); }},
      {"toolbar", "triangle_down_icon", 10, 12, [](Icon& i) { i.Paint(Polygon({{3, 8}, {21, 8}, {12, 17}}), kLight); }},
      {"toolbar", "btn_record", 26, 26, [](Icon& i) { Record(i, kLight, kRed, false); }},
      {"toolbar", "btn_record_stop", 26, 26, [](Icon& i) { Record(i, kRed, kLight, true); }},
      {"toolbar", "btn_recording", 26, 26, [](Icon& i) { Record(i, kRed, kRed, false); }},
      {"toolbar", "record_pause_btn", 14, 14, [](Icon& i) { Pause(i, kLight); }},
      {"toolbar", "record_resume_btn", 14, 14, [](Icon& i) { Play(i, kLight); }},
      {"toolbar", "record_stop_btn", 14, 14, [](Icon& i) { i.Paint(RoundBox(4.5, 4.5, 19.5, 19.5, 2.5), kRed); }},
      {"toolbar", "record_dot", 10, 10, [](Icon& i) { i.Paint(Circle(12, 12, 9.5), kRed); }},
      {"toolbar", "red_tip", 8, 8, [](Icon& i) { i.Paint(Circle(12, 12, 11), kRed); }},
      {"toolbar", "check_off", 14, 14, [](Icon& i) { CheckBox(i, kLight, false); }},
      {"toolbar", "check_on", 14, 14, [](Icon& i) { CheckBox(i, kBlue, true); }},
      {"toolbar", "radio_off", 14, 14, [](Icon& i) { Radio(i, kLight, false); }},
      {"toolbar", "radio_on", 14, 14, [](Icon& i) { Radio(i, kBlue, true); }},
      {"toolbar", "countdown", 18, 18, [](Icon& i) { Stopwatch(i, kLight); }},
      {"toolbar", "speaker_mode", 22, 22, [](Icon& i) { SpeakerLayout(i, kLight); }},
      {"toolbar", "customize_mode", 22, 22, [](Icon& i) { CustomLayout(i, kBlue); }},
      {"toolbar", "pip_mode", 22, 22, [](Icon& i) { PipLayout(i, kLight); }},
      {"toolbar", "split_equal_mode", 22, 22, [](Icon& i) { Grid(i, kLight, 2); }},
      {"toolbar", "split_screen_mode", 22, 22, [](Icon& i) { Grid(i, kLight, 3); }},
      {"toolbar", "split_disable", 22, 22, [](Icon& i) { Grid(i, 0x78787C, 3); }},
      {"toolbar", "feedback_btn", 18, 18, [](Icon& i) { Feedback(i, kLight); }},
      {"toolbar", "meetingCtrol", 18, 18, [](Icon& i) { Sliders(i, kLight); }},
      {"toolbar", "notfound_device", 16, 16, [](Icon& i) { Warning(i, kRed); }},
      {"toolbar", "security_icon", 18, 18, [](Icon& i) { Shield(i, 0x3CBE6E); }},
      {"toolbar", "setting_btn", 18, 18, [](Icon& i) { Gear(i, kLight); }},
      {"toolbar", "share_handup", 18, 18, [](Icon& i) { Hand(i, kLight); }},
      {"toolbar", "share_invite", 18, 18, [](Icon& i) { Invite(i, kLight); }},
      {"toolbar", "share_meetingInfo", 18, 18, [](Icon& i) { Info(i, kLight); }},
      {"toolbar", "vote_btn", 18, 18, [](Icon& i) { Ballot(i, kLight); }},
      // The tiles' buttons.
      {"tiles", "btn_micro_on", 18, 18, [](Icon& i) { Microphone(i, kTileLight); }},
      {"tiles", "btn_micro_off", 18, 18, [](Icon& i) { Microphone(i, kTileLight); Slash(i, kTileRed); }},
      {"tiles", "btn_sound_on", 18, 18, [](Icon& i) { Speaker(i, kTileLight); }},
      {"tiles", "btn_sound_off", 18, 18,
       [](Icon& i) {
         Speaker(i, kTileLight, false);
         i.Paint(Union({Line(15.5, 9, 21.5, 15, 2.2), Line(21.5, 9, 15.5, 15, 2.2)}), kTileRed);
       }},
      {"tiles", "btn_video_on", 18, 18, [](Icon& i) { Camera(i, kTileLight); }},
      {"tiles", "btn_video_off", 18, 18, [](Icon& i) { Camera(i, kTileLight); Slash(i, kTileRed); }},
      {"tiles", "min_restore", 18, 18, [](Icon& i) { Restore(i, kTileLight); }},
      {"tiles", "min_showvideo", 18, 18, [](Icon& i) { Camera(i, kTileLight); }},
      {"tiles", "min_showvideo_sel", 18, 18, [](Icon& i) { Camera(i, kTileBlue); }},
      {"tiles", "tab_collapse", 18, 18, [](Icon& i) { Shrink(i, kTileLight); }},
      {"tiles", "tab_expand", 18, 18, [](Icon& i) { Expand(i, kTileLight); }},
      {"tiles", "tab_lst", 18, 18, [](Icon& i) { ListLines(i, kTileLight); }},
      {"tiles", "tab_lst_sel", 18, 18, [](Icon& i) { ListLines(i, kTileBlue); }},
      {"tiles", "tab_mid", 18, 18, [](Icon& i) { Grid(i, kTileLight, 2); }},
      {"tiles", "tab_mid_sel", 18, 18, [](Icon& i) { Grid(i, kTileBlue, 2); }},
      {"tiles", "tab_min", 18, 18, [](Icon& i) { StripView(i, kTileLight); }},
      {"tiles", "tab_min_sel", 18, 18, [](Icon& i) { StripView(i, kTileBlue); }},
      {"tiles", "userlst_audio_closed_hover", 18, 18, [](Icon& i) { Microphone(i, 0xFFFFFF); Slash(i, kTileRed); }},
      {"tiles", "userlst_handup_hover", 18, 18, [](Icon& i) { Hand(i, 0xFFC83C); }},
      {"tiles", "userlst_video_closed_hover", 18, 18, [](Icon& i) { Camera(i, 0xFFFFFF); Slash(i, kTileRed); }},
      {"tiles", "userlst_video_open_hover", 18, 18, [](Icon& i) { Camera(i, 0xFFFFFF); }},
      // The sharer's toolbar.
      {"share", "toolbar_btn_micro_on", 26, 26, [](Icon& i) { Microphone(i, kShareGreen); }},
      {"share", "btn_share_on", 26, 26, [](Icon& i) { ShareScreen(i, kShareGreen); }},
      {"share", "btn_pause_share", 26, 26, [](Icon& i) { Pause(i, kLight); }},
      {"share", "btn_continue_share", 26, 26, [](Icon& i) { Play(i, 0xFA8F00); }},
      {"share", "btn_annotation_normal", 26, 26, [](Icon& i) { Pencil(i, kLight); }},
      {"share", "btn_chat_icon", 26, 26, [](Icon& i) { ChatBubble(i, kLight); }},
      {"share", "btn_part_icon", 26, 26, [](Icon& i) { Members(i, kLight); }},
      {"share", "btn_more_icon", 26, 26, [](Icon& i) { MoreDots(i, kLight); }},
      {"share", "btn_edit_horver", 14, 16, [](Icon& i) { Pencil(i, kTileBlue); }},
      {"share", "quality_arrow_up", 18, 18, [](Icon& i) { Chevron(i, 0x666666, true); }},
      {"share", "quality_arrow_down", 18, 18, [](Icon& i) { Chevron(i, 0x666666, false); }},
  };
  // The microphone with its level: seven steps on the main toolbar, six on the member rows.
  for (int k = 1; k <= 7; ++k)
    f.push_back({"toolbar", nullptr, 26, 26, [k](Icon& i) { Microphone(i, kLight, (k - 1) / 6.0, kGreen); }});
  for (int k = 1; k <= 6; ++k) {
    f.push_back({"tiles", nullptr, 18, 18, [k](Icon& i) { Microphone(i, 0xC8C8C8, (k - 1) / 5.0, kTileGreen); }});
    f.push_back({"tiles", nullptr, 18, 18, [k](Icon& i) { Microphone(i, 0xFFFFFF, (k - 1) / 5.0, kTileGreen); }});
  }
  // Network quality of a tile (0 to 4 bars) and of the share (1 to 4).
  const std::uint32_t capacity[5] = {0x787878, 0xF0A028, 0xF0C828, kTileGreen, kTileGreen};
  for (int k = 0; k <= 4; ++k)
    f.push_back({"tiles", nullptr, 21, 21, [k, on = capacity[k]](Icon& i) { Bars(i, k, on, 0x787878); }});
  for (int k = 1; k <= 4; ++k)
    f.push_back({"share", nullptr, 18, 18, [k](Icon& i) { Bars(i, k, kLight, 0x5A5C60); }});
  return f;
}

// Names of the numbered files, in the order Files() appends them.
std::vector<std::string> NumberedNames() {
  std::vector<std::string> n;
  for (int k = 1; k <= 7; ++k) n.push_back("btn_micopen_level" + std::to_string(k));
  for (int k = 1; k <= 6; ++k) {
    n.push_back("userlst_audio_open_normal_" + std::to_string(k) + "_");
    n.push_back("userlst_audio_open_hover_" + std::to_string(k) + "_");
  }
  for (int k = 0; k <= 4; ++k) n.push_back("capacity_" + std::to_string(k) + "_icon");
  for (int k = 1; k <= 4; ++k) n.push_back("sig_" + std::to_string(k));
  return n;
}

int Run(const fs::path& root, bool check) {
  const auto files = Files();
  const auto numbered = NumberedNames();
  int differences = 0, written = 0;
  size_t next = 0;
  for (const File& f : files) {
    const std::string name = f.name ? f.name : numbered.at(next++);
    Icon icon(f.width, f.height);
    f.draw(icon);
    const auto rgba = icon.Rgba();
    const fs::path path = root / "sdk/ui" / f.part / "skin/images" / (name + ".png");
    if (!check) {
      if (!stbi_write_png(path.c_str(), f.width, f.height, 4, rgba.data(), f.width * 4)) {
        std::fprintf(stderr, "skin_icons: cannot write %s\n", path.c_str());
        return 1;
      }
      ++written;
      continue;
    }
    int w = 0, h = 0, n = 0;
    unsigned char* kept = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!kept) {
      std::printf("missing or unreadable: %s\n", path.c_str());
      ++differences;
      continue;
    }
    if (w != f.width || h != f.height || std::memcmp(kept, rgba.data(), rgba.size()) != 0) {
      std::printf("differs from the drawing: %s (%dx%d kept, %dx%d drawn)\n", path.c_str(), w, h, f.width, f.height);
      ++differences;
    }
    stbi_image_free(kept);
  }
  if (check) {
    std::printf("skin_icons: %zu icons, %d differ\n", files.size(), differences);
    return differences ? 1 : 0;
  }
  std::printf("skin_icons: %d icons written under %s\n", written, (root / "sdk/ui").c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage = "usage: skin_icons [--check] ROOT\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("%s  Draws the skins' button icons into ROOT/sdk/ui/<part>/skin/images/ (ROOT: the\n"
                "  source tree); with --check, compares the files there with the drawings instead.\n",
                kUsage);
    return 0;
  }
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (!(argc == 2 && argv[1][0] != '-') && !check) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return Run(argv[argc - 1], check);
}
