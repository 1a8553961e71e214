// What a picture of part of the screen, kept between frames, reads again: full-width row bands.
#pragma once

#include <windows.h>

#include <utility>
#include <vector>

namespace qev::xregion {

// The rows of `area` that `rects` (in the area's coordinate space) meet, as sorted [top, bottom)
// bands relative to the area's top; bands fewer than `gap` rows apart join (one read instead of
// two small ones).
std::vector<std::pair<int, int>> rowBands(const std::vector<RECT>& rects, const RECT& area, int gap);

}  // namespace qev::xregion
