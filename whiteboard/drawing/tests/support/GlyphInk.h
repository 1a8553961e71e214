// Ink masks of drawn text and of FreeType's own rendering of a character, to tell whether a picture
// shows that character's glyph.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace quira::test {

inline const std::filesystem::path kCjkFace = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

// An ink mask cut to its bounding box.
struct Ink {
  int w = 0, h = 0;
  std::vector<std::uint8_t> on;
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && on[static_cast<std::size_t>(y) * w + x]; }
};

inline Ink cutInk(int w, int h, const std::function<bool(int, int)>& inked) {
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!inked(x, y)) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  Ink ink;
  if (x1 < 0) return ink;
  ink.w = x1 - x0 + 1;
  ink.h = y1 - y0 + 1;
  ink.on.resize(static_cast<std::size_t>(ink.w) * ink.h);
  for (int y = 0; y < ink.h; ++y) {
    for (int x = 0; x < ink.w; ++x) ink.on[static_cast<std::size_t>(y) * ink.w + x] = inked(x0 + x, y0 + y);
  }
  return ink;
}

// The character as FreeType itself renders it with the CJK face (coverage above half), at the pixel
// size whose ink is `height` rows tall.
inline Ink freetypeInk(FT_Library lib, char32_t code, int height) {
  FT_Face face = nullptr;
  if (FT_New_Face(lib, kCjkFace.c_str(), 0, &face)) return {};
  Ink best;
  for (int px = height / 2; px <= height * 2 && best.h != height; ++px) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
    if (FT_Load_Char(face, code, FT_LOAD_RENDER)) break;
    const FT_Bitmap& b = face->glyph->bitmap;
    Ink ink = cutInk(static_cast<int>(b.width), static_cast<int>(b.rows),
                     [&b](int x, int y) { return b.buffer[y * b.pitch + x] > 128; });
    if (best.h == 0 || std::abs(ink.h - height) < std::abs(best.h - height)) best = std::move(ink);
  }
  FT_Done_Face(face);
  return best;
}

// Share of the union of both masks that both cover, the smaller laid over the larger's corner.
inline double overlap(const Ink& a, const Ink& b) {
  int both = 0, either = 0;
  for (int y = 0; y < std::max(a.h, b.h); ++y) {
    for (int x = 0; x < std::max(a.w, b.w); ++x) {
      both += a.at(x, y) && b.at(x, y);
      either += a.at(x, y) || b.at(x, y);
    }
  }
  return either ? static_cast<double>(both) / either : 0.;
}

}  // namespace quira::test
