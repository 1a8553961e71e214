// Reaching the engine's whiteboard afresh for every use, and the small conversions the whiteboard
// windows share.
//
// Threading: UI thread.
#pragma once

#include <orvortc/rtc_whiteboard.h>
#include <windows.h>

#include "qevwhiteboard/web_address.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qev::whiteboard {

// The engine wrapper's facade, then its whiteboard; null when any step is missing.
orvortc::RtcWhiteboard* Board();
// 0xAARRGGBB, each component byte / 255.
orvortc::WhiteboardColor BoardColor(uint32_t argb);
// Right and bottom exclusive, as Windows tests a point in a rectangle.
inline bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
// A value kept within a slider's range, as the kit keeps a value set from outside.
inline int ClampToRange(int value, int min, int max) { return value < min ? min : value > max ? max : value; }

}  // namespace qev::whiteboard
