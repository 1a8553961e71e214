// The shape record exchanged between the message layer, the page canvases, the shapes and the
// local drawing controller. Plain values: distinct objects safe, shared objects unsafe.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quira {

// Key of a shape: (node id of its maker, sequence within that node); wire "nodeId" and "objSeq".
using shapeId = std::pair<std::uint64_t, std::uint32_t>;

// Presence bits of QzShapeInfo::mask.
enum QzShapeMask : std::uint16_t {
  kMaskPoints = 0x0001,    // points and rotation
  kMaskStyle = 0x0002,     // line and fill
  kMaskText = 0x0004,      // text sub-record
  kMaskOrder = 0x0008,     // order and orderTime
  kMaskRegion = 0x0010,    // region
  kMaskVisible = 0x0020,   // visible
  kMaskImage = 0x0040,     // image sub-record
  kMaskMedia = 0x0080,     // media sub-record
  kMaskPlay = 0x0100,      // isPlaying, playTime, repeatPlay
  kMaskAllButRegion = 0xFFEF,
};

struct QzColor {
  float r = 0.f;
  float g = 0.f;
  float b = 0.f;
  float a = 0.f;
  bool operator==(const QzColor&) const = default;
};

// The style block of a record, as the drawers keep it.
struct QzShapeStyle {
  QzColor lineColor;
  std::uint32_t lineWidth = 0;
  QzColor fillColor;
  std::uint32_t fillType = 0;  // 1 outline, 2 filled, 3 filled and outlined
  bool operator==(const QzShapeStyle&) const = default;
};

struct QzTextInfo {
  std::int32_t format = 0;  // 0 normal, 0x1000 italic, 0x2000 bold, 0x3000 both
  QzColor color;
  std::int32_t size = 0;
  std::string content;
  std::string fontData;  // base64 of the text drawer's layout record
  bool operator==(const QzTextInfo&) const = default;
};

struct QzImageInfo {
  std::string url;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string host;
  std::string backHost;
  bool operator==(const QzImageInfo&) const = default;
};

struct QzMediaInfo {
  std::string url;
  std::string localPath;
  bool operator==(const QzMediaInfo&) const = default;
};

struct QzShapeInfo {
  std::int32_t type = 0;
  std::uint64_t userId = 0;
  std::string pageId;
  std::vector<float> points;
  std::uint32_t rotation = 0;
  std::uint8_t rotationFlagA = 0;
  std::uint8_t rotationFlagB = 0;
  QzColor lineColor;
  std::uint32_t lineWidth = 0;
  QzColor fillColor;
  std::int32_t fillType = 0;
  QzTextInfo text;
  QzImageInfo image;
  QzMediaInfo media;
  bool isPlaying = false;
  float playTime = 0.f;
  bool repeatPlay = false;
  std::int32_t order = 0;
  std::string orderTime;
  std::array<float, 4> region{};
  bool visible = false;
  std::uint16_t mask = 0;
  bool operator==(const QzShapeInfo&) const = default;

  QzShapeStyle style() const {
    return {lineColor, lineWidth, fillColor, static_cast<std::uint32_t>(fillType)};
  }
  void setStyle(const QzShapeStyle& s) {
    lineColor = s.lineColor;
    lineWidth = s.lineWidth;
    fillColor = s.fillColor;
    fillType = static_cast<std::int32_t>(s.fillType);
  }
};

}  // namespace quira
