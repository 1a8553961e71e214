// jix::Region owns one GDI region handle. It is moved, never copied: a copy is a new region with
// the source combined into it (copyRegion).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "jix/rect.h"

namespace jix {

class Region {
 public:
  Region();  // an empty rectangular region (0, 0, 0, 0)
  explicit Region(const RECT& r);
  ~Region();
  Region(Region&& other) noexcept;
  Region& operator=(Region&& other) noexcept;
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

  [[nodiscard]] HRGN handle() const { return handle_; }
  // True when the bounding box has zero width or zero height.
  [[nodiscard]] bool isEmpty() const;
  [[nodiscard]] RECT getBox() const;
  // The rectangles in the system's order (top-to-bottom bands, left to right).
  [[nodiscard]] std::vector<RECT> getRects() const;
  // Each rectangle moved by -origin and multiplied by factor (left/top truncated, right/bottom
  // rounded up from .5); the union replaces the region.
  void scale(POINT origin, float factor);

  // Set operations in place; `other` may be this region.
  void setRect(const RECT& r);
  void copyFrom(const Region& other);
  void unite(const Region& other);
  void unite(const RECT& r);
  void intersect(const Region& other);
  void intersect(const RECT& r);
  void subtract(const Region& other);
  void offset(int dx, int dy);
  void clear() { setRect(RECT{0, 0, 0, 0}); }
  [[nodiscard]] bool equals(const Region& other) const;

 private:
  HRGN handle_;
};

Region copyRegion(const Region& r);
// Right equals left or bottom equals top (a negative size does not count as empty).
bool isRectEmpty(const RECT& r);
Rect toRect(const RECT& r);
// "count=" n ", " then each rectangle as rectToString gives it, separated by one blank.
std::string regionToString(const Region& r);
// A handle or display id in pointer form: eight hexadecimal digits.
std::string hexId(uintptr_t value);
std::string hexId(const void* p);

}  // namespace jix
