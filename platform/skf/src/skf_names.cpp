#include "skf_names.h"

namespace skf {
const char* const kFunctionNames[] = {
#define SKF_FUNCTION(name, params, args) #name,
#include "skf_functions.def"
#undef SKF_FUNCTION
};
const size_t kFunctionCount = sizeof kFunctionNames / sizeof kFunctionNames[0];
}  // namespace skf
