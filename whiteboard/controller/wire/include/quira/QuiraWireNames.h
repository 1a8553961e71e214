// Wire names of the whiteboard protocol: each enumeration's word, both conversions and the
// fallback for anything outside its table. Stateless; any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "quira/QzShapeInfo.h"

namespace quira {

namespace wire_detail {
template <std::size_t N>
struct Table {
  std::int32_t value[N];
  std::string_view word[N];
};
template <std::size_t N>
inline std::string toWord(const Table<N>& t, std::int32_t v, std::string_view fallback) {
  for (std::size_t i = 0; i < N; ++i)
    if (t.value[i] == v) return std::string(t.word[i]);
  return std::string(fallback);
}
template <std::size_t N>
inline std::int32_t toValue(const Table<N>& t, std::string_view w, std::int32_t fallback) {
  for (std::size_t i = 0; i < N; ++i)
    if (t.word[i] == w) return t.value[i];
  return fallback;
}
inline constexpr Table<5> kDraw{{0, 1, 2, 3, 4}, {"draw", "select", "erase", "text", "polygon"}};
inline constexpr Table<3> kFill{{1, 2, 3}, {"none", "color", "color_border"}};
inline constexpr Table<4> kFont{{0, 0x1000, 0x2000, 0x3000}, {"normal", "italic", "bold", "bold_italic"}};
inline constexpr Table<4> kOrder{{0, 1, 2, 3}, {"bg", "back", "normal", "front"}};
inline constexpr Table<15> kShape{
    {2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 16, 17, 18},
    {"pen", "line", "rect", "ellipse", "image", "text", "eraser", "arrow", "polyline", "polygon", "arc",
     "curve", "video", "audio", "stamp"}};
inline constexpr Table<7> kCtrl{{1, 2, 3, 4, 5, 6, 7},
                                {"start", "stop", "addpage", "delpage", "selpage", "selpage", "selpage"}};
inline constexpr Table<4> kNotify{{1, 2, 3, 4}, {"gettoken", "revoketoken", "rolechanged", "message"}};
}  // namespace wire_detail

inline std::string drawTypeToString(std::int32_t v) { return wire_detail::toWord(wire_detail::kDraw, v, ""); }
inline std::int32_t stringToDrawType(std::string_view w) { return wire_detail::toValue(wire_detail::kDraw, w, 1); }
inline std::string fillTypeToString(std::int32_t v) { return wire_detail::toWord(wire_detail::kFill, v, ""); }
inline std::int32_t stringToFillType(std::string_view w) { return wire_detail::toValue(wire_detail::kFill, w, 1); }
inline std::string fontStyleToString(std::int32_t v) { return wire_detail::toWord(wire_detail::kFont, v, ""); }
inline std::int32_t stringToFontStyle(std::string_view w) { return wire_detail::toValue(wire_detail::kFont, w, 0); }
inline std::string orderTypeToString(std::int32_t v) { return wire_detail::toWord(wire_detail::kOrder, v, ""); }
inline std::int32_t stringToOrderType(std::string_view w) { return wire_detail::toValue(wire_detail::kOrder, w, 2); }
inline std::string shapeTypeToString(std::int32_t v) {
  return wire_detail::toWord(wire_detail::kShape, v, "unknown");
}
inline std::int32_t stringToShapeType(std::string_view w) {
  return wire_detail::toValue(wire_detail::kShape, w, 1);
}
// Only the low 16 bits of the action word name the action.
inline std::string ctrlActionToString(std::int32_t v) {
  return wire_detail::toWord(wire_detail::kCtrl, v & 0xFFFF, "");
}
inline std::int32_t stringToCtrlAction(std::string_view w) {
  // "selpage" must read as 5, never 6 or 7: the first match wins.
  return wire_detail::toValue(wire_detail::kCtrl, w, 0);
}
inline std::int32_t stringToNotifyEvent(std::string_view w) {
  return wire_detail::toValue(wire_detail::kNotify, w, 0);
}

// 0xRRGGBBAA. Each channel is clamped to 0..1 first, so an out-of-range value cannot spill into
// its neighbour; NaN counts as 0.
inline std::uint32_t colorToUint32(const QzColor& c) {
  auto byte = [](float f) -> std::uint32_t {
    if (!(f > 0.f)) return 0;
    if (f >= 1.f) return 255;
    return static_cast<std::uint32_t>(f * 255.f) & 0xFFu;
  };
  return (byte(c.r) << 24) | (byte(c.g) << 16) | (byte(c.b) << 8) | byte(c.a);
}
inline QzColor uint32ToColor(std::uint32_t v) {
  return QzColor{static_cast<float>(v >> 24) / 255.f, static_cast<float>((v >> 16) & 0xFF) / 255.f,
                 static_cast<float>((v >> 8) & 0xFF) / 255.f, static_cast<float>(v & 0xFF) / 255.f};
}

// Cursor kind shown for a drawing tool.
inline std::int32_t shapeTypeToDrawType(std::uint32_t tool) {
  switch (tool) {
    case 2: return 0;
    case 3: case 4: case 5: case 10: case 11: case 12: case 13: case 14: case 18: return 4;
    case 7: return 3;
    case 8: case 9: return 2;
    default: return 1;
  }
}

// "orvo-annotation-share-<user id>"; false without a number that fits 64 bits.
inline bool parseShareAnnotationId(const std::string& id, std::uint64_t& userId) {
  static constexpr std::string_view kPrefix = "orvo-annotation-share-";
  if (id.size() < kPrefix.size() || std::string_view(id).substr(0, kPrefix.size()) != kPrefix) return false;
  try {
    std::size_t used = 0;
    const unsigned long long v = std::stoull(id.substr(kPrefix.size()), &used, 10);
    userId = v;
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace quira
