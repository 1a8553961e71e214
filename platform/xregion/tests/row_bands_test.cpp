#include "xregion/row_bands.h"

#include <gtest/gtest.h>

namespace {

using Bands = std::vector<std::pair<int, int>>;

TEST(RowBandsTest, ChangedRectanglesBecomeSortedJoinedBandsOfTheArea) {
  const RECT area{100, 50, 1100, 850};
  struct Case {
    const char* name;
    std::vector<RECT> changed;
    int gap;
    Bands want;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, 16, {}},
      {"a moved window's parts", {{200, 100, 600, 108}, {200, 108, 608, 400}, {208, 400, 608, 408}}, 16, {{50, 358}}},
      {"far apart, given in reverse order", {{900, 700, 910, 710}, {200, 60, 210, 70}}, 16, {{10, 20}, {650, 660}}},
      {"a few rows apart join", {{200, 60, 210, 70}, {900, 80, 910, 90}}, 16, {{10, 40}}},
      {"exactly the gap apart join", {{200, 60, 210, 70}, {200, 86, 210, 90}}, 16, {{10, 40}}},
      {"one row more than the gap stay apart", {{200, 60, 210, 70}, {200, 87, 210, 90}}, 16, {{10, 20}, {37, 40}}},
      {"without a gap, touching bands join", {{200, 60, 210, 70}, {200, 70, 210, 80}, {200, 81, 210, 90}}, 0,
       {{10, 30}, {31, 40}}},
      {"one inside another", {{200, 60, 900, 400}, {300, 100, 310, 110}}, 16, {{10, 350}}},
      {"cut to the area", {{0, 0, 2000, 60}, {1000, 840, 1200, 900}}, 16, {{0, 10}, {790, 800}}},
      {"left or right of the area", {{0, 300, 100, 400}, {1100, 500, 1200, 600}}, 16, {}},
      {"above or below the area", {{200, 0, 300, 50}, {200, 850, 300, 900}}, 16, {}},
      {"empty rectangles", {{200, 300, 300, 300}, {500, 300, 500, 400}}, 16, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(qev::xregion::rowBands(k.changed, area, k.gap), k.want);
  }
}

// The window-capture library's pictures start at the origin of their own coordinates.
TEST(RowBandsTest, AnAreaAtTheOriginGivesTheRectanglesOwnRows) {
  const RECT area{0, 0, 400, 300};
  EXPECT_EQ(qev::xregion::rowBands({{-10, -5, 20, 10}, {390, 290, 500, 400}}, area, 16), (Bands{{0, 10}, {290, 300}}));
}

}  // namespace
