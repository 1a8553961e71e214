// The view record of one page: view geometry plus the services a shape needs from its page.
// The canvas owns it and changes it in place; shapes and drawers borrow it. No lock of its own:
// the canvas keeps its setters and its frames apart.
#pragma once

#include <cstdint>

#include "quira/QuiraNeighbours.h"
#include "quira/QzGeometry.h"

namespace quira {

struct QzViewInfo {
  QzSize viewSize{1280.f, 720.f};
  QzPoint seenPos{};
  QzSize boardSize{};
  std::int32_t renderScale = 2;
  float scale = 1.f;
  std::uint8_t hFlip = 0;
  std::uint8_t aaFringe = 1;
  QzFtFontFactory* fontFactory = nullptr;
  QuiraImageMgr* imageMgr = nullptr;
  IQzShapeObjSink* sink = nullptr;

  // Page units to view pixels; the surface's view matrix does the same on the GPU.
  QzPoint pageToView(QzPoint p) const {
    float x = hFlip ? boardSize.width - p.x : p.x;
    return {(x - seenPos.x) * scale, (p.y - seenPos.y) * scale};
  }
  QzPoint viewToPage(QzPoint p) const {
    float x = p.x / scale + seenPos.x;
    if (hFlip) x = boardSize.width - x;
    return {x, p.y / scale + seenPos.y};
  }
};

}  // namespace quira
