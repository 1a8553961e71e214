#pragma once

#include <cstdint>

namespace jix {

// Left, top, right, bottom; width is right - left, height bottom - top.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  [[nodiscard]] int32_t width() const { return right - left; }
  [[nodiscard]] int32_t height() const { return bottom - top; }
  void copyTo(Rect& other) const { other = *this; }
  bool operator==(const Rect&) const = default;
};

}  // namespace jix
