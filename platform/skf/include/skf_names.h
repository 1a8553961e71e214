// The names of the vendor SKF library's functions, in binding order.
#pragma once

#include <cstddef>

namespace skf {
extern const char* const kFunctionNames[];
extern const size_t kFunctionCount;
}  // namespace skf
