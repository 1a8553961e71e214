// Test frames: I420 pictures with a person (a warm rectangle) on a green, colour-keyed
// background, made with the BT.709 matrix the converters use by default.
#pragma once

#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace beauty_test {

using Bytes = std::vector<uint8_t>;

struct Rgb {
  int r, g, b;
};
inline const Rgb kPerson{200, 150, 120};
inline const Rgb kGreen{40, 200, 40};
inline const Rgb kBlue{30, 60, 220};

struct Yuv {
  int y, u, v;
};
inline Yuv toYuv(Rgb c) {
  double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  auto q = [](double v) { return int(std::lround(std::fmin(std::fmax(v * 255.0, 0.0), 255.0))); };
  return {q(0.183 * r + 0.614 * g + 0.062 * b + 0.0625), q(-0.101 * r - 0.339 * g + 0.439 * b + 0.5),
          q(0.439 * r - 0.399 * g - 0.040 * b + 0.5)};
}

// The person fills [w/4, 3w/4) x [h/4, 3h/4) (even edges); the rest is green.
inline bool inPerson(int x, int y, int w, int h) {
  auto even = [](int v) { return v / 2 * 2; };
  return x >= even(w / 4) && x < even(3 * w / 4) && y >= even(h / 4) && y < even(3 * h / 4);
}

inline Bytes keyedFrame(int w, int h) {
  Bytes f(size_t(w) * h * 3 / 2);
  Yuv p = toYuv(kPerson), g = toYuv(kGreen);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) f[size_t(y) * w + x] = uint8_t(inPerson(x, y, w, h) ? p.y : g.y);
  uint8_t* u = f.data() + size_t(w) * h;
  uint8_t* v = u + size_t(w / 2) * (h / 2);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      bool person = inPerson(2 * x, 2 * y, w, h);
      u[size_t(y) * (w / 2) + x] = uint8_t(person ? p.u : g.u);
      v[size_t(y) * (w / 2) + x] = uint8_t(person ? p.v : g.v);
    }
  return f;
}

inline double meanLuma(const Bytes& f, int w, int h) {
  double s = 0;
  for (size_t i = 0; i < size_t(w) * h; ++i) s += f[i];
  return s / (double(w) * h);
}

// Writes an 8 x 8 PNG of one colour.
inline bool writePng(const std::string& path, Rgb c) {
  std::vector<uint8_t> px(8 * 8 * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = uint8_t(c.r);
    px[i + 1] = uint8_t(c.g);
    px[i + 2] = uint8_t(c.b);
    px[i + 3] = 255;
  }
  return stbi_write_png(path.c_str(), 8, 8, 4, px.data(), 8 * 4) != 0;
}

}  // namespace beauty_test
