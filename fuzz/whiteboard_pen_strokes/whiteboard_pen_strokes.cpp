// Pen strokes and eraser strokes as other members send them: the points of a stroke, given whole
// (a draw message's list) or one by one (a stroke still being drawn), then fitted to a new region
// (a move or resize by any member) and hit-tested.
// Byte 0: bit 0 the stroke comes point by point, bit 1 an eraser, bits 2-7 the line width.
// Bytes 1-8: the new region, four 16-bit little-endian coordinates (left, top, right, bottom).
// Then two bytes a point: signed steps in x and y from the point before (the first from 100, 100).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quira/QzShapePath.h"

namespace {

float coordinate(const uint8_t* p) {
  return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const uint8_t mode = data[0];
  const quira::QzRect region{coordinate(data + 1), coordinate(data + 3), coordinate(data + 5), coordinate(data + 7)};
  std::vector<quira::QzPoint> points;
  quira::QzPoint at{100.f, 100.f};
  for (size_t i = 9; i + 1 < size; i += 2) {
    at.x += static_cast<float>(static_cast<int8_t>(data[i]));
    at.y += static_cast<float>(static_cast<int8_t>(data[i + 1]));
    points.push_back(at);
  }

  quira::QzViewInfo view;
  std::unique_ptr<quira::CQzShapePath> pen;
  if (mode & 2) pen = std::make_unique<quira::CQzShapeEraser>(quira::shapeId{1, 1}, "p", 1);
  else pen = std::make_unique<quira::CQzShapePath>(quira::shapeId{1, 1}, "p", 1);
  pen->setViewInfo(&view);
  quira::QzShapeStyle style;
  style.lineWidth = mode >> 2;
  pen->setStyle(style);
  if (mode & 1) {
    if (!points.empty()) pen->beginDraw(points[0]);
    for (size_t i = 1; i < points.size(); ++i) pen->addPoint(points[i]);
  } else {
    std::vector<float> list;
    list.reserve(points.size() * 2);
    for (const quira::QzPoint& p : points) {
      list.push_back(p.x);
      list.push_back(p.y);
    }
    pen->setPoints(list);
  }
  (void)pen->hitTest({100.f, 100.f});
  pen->setRegion(region);
  (void)pen->hitTest({(region.left + region.right) * 0.5f, (region.top + region.bottom) * 0.5f});
  (void)pen->isInRect(region);
  quira::QzShapeInfo info;
  pen->getShapeInfo(info);
  return 0;
}
