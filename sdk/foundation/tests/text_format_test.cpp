#include "qevsdk/text_format.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatPatternTest, ConversionsTakeArgumentsByTheirOwnType) {
  struct Case {
    std::wstring pattern;
    std::vector<qev::FormatArg> args;
    std::wstring out;
  };
  const Case cases[] = {
      {L"%d minutes", {int64_t{5}}, L"5 minutes"},
      {L"%s joined", {std::wstring(L"Ann")}, L"Ann joined"},
      {L"%s joined", {int64_t{7}}, L"7 joined"},      // wrong type: no garbage read
      {L"%d", {std::wstring(L"x")}, L"x"},
      {L"%s %s %s", {std::wstring(L"a")}, L"a %s %s"},  // more conversions than arguments
      {L"%n%p", {int64_t{1}}, L"%n%p"},                // never honoured
      {L"%I64d|%llu|%5.2f|%x", {int64_t{-3}, uint64_t{9}, 1.5, int64_t{255}}, L"-3|9|1.5|ff"},
      {L"100%", {}, L"100%"},
  };
  for (auto& c : cases) EXPECT_EQ(qev::FormatPattern(c.pattern, c.args), c.out);
}

}  // namespace
