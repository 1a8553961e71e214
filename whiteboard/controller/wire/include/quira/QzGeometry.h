#pragma once

namespace quira {

struct QzPoint {
  float x = 0.f;
  float y = 0.f;
  bool operator==(const QzPoint&) const = default;
};

// Left, top, right, bottom.
struct QzRect {
  float left = 0.f;
  float top = 0.f;
  float right = 0.f;
  float bottom = 0.f;
  bool operator==(const QzRect&) const = default;
};

struct QzSize {
  float width = 0.f;
  float height = 0.f;
  bool operator==(const QzSize&) const = default;
};

}  // namespace quira
