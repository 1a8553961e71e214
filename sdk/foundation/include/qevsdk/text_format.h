// Safe filling of printf-style patterns that come from data (language texts).
//
// The pattern never reaches a printf-family formatter: each conversion (%d %i %u %ld %lld %I64d
// %s %S %ls %hs %x %f, with flags and width) takes the next argument, converted to text as the
// argument's own type requires; "%%" is a percent sign; %n, unknown conversions and conversions
// beyond the arguments are copied literally. Threading: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qev {

using FormatArg = std::variant<int64_t, uint64_t, double, std::wstring>;

std::wstring FormatPattern(const std::wstring& pattern, const std::vector<FormatArg>& args);

// Counts the conversions a pattern holds (what a caller may check before using it).
int CountConversions(const std::wstring& pattern);

}  // namespace qev
