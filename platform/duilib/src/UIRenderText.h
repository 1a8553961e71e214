// The kit's text inside the library: the font of a font description, measures and the raster of
// a recorded text operation (UIRenderText.cpp).
#pragma once

#include "duilib/UIRender.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace qev::textraster {
class Font;
}

namespace DuiLib {

// The rasteriser's font for a description; null when its faces are missing (each missing file is
// logged and given to the fatal handler once).
std::shared_ptr<const qev::textraster::Font> TextFontUI(const TFontInfo& info);

// Advance of `text` on one line in the font (the fixed metric when it is on).
int MeasureTextUI(const TFontInfo& info, std::wstring_view text);

// Draws a recorded text operation into `pixels` (width x height, ARGB) with the canvas origin at
// `offset`, clipped to its rectangle and to `clip`.
void RasterizeTextUI(const PaintOp& op, std::vector<std::uint32_t>& pixels, int width, int height, const RECT& clip,
                     POINT offset);

}  // namespace DuiLib
