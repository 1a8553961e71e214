#include "xregion/row_bands.h"

#include <algorithm>

namespace qev::xregion {

std::vector<std::pair<int, int>> rowBands(const std::vector<RECT>& rects, const RECT& area, int gap) {
  std::vector<std::pair<int, int>> rows;
  for (const RECT& r : rects) {
    const LONG top = std::max(r.top, area.top), bottom = std::min(r.bottom, area.bottom);
    if (top < bottom && std::max(r.left, area.left) < std::min(r.right, area.right))
      rows.emplace_back(top - area.top, bottom - area.top);
  }
  std::sort(rows.begin(), rows.end());
  std::vector<std::pair<int, int>> bands;
  for (const auto& r : rows) {
    if (!bands.empty() && r.first <= bands.back().second + gap) bands.back().second = std::max(bands.back().second, r.second);
    else bands.push_back(r);
  }
  return bands;
}

}  // namespace qev::xregion
