#include "Orvo/H5LogHook.h"

#include <utility>

namespace Orvo {

H5LogHook& H5LogHook::instance() {
  // Never destroyed: page threads may still write while the process exits.
  static H5LogHook* hook = new H5LogHook();
  return *hook;
}

void H5LogHook::set(Function fn) { fn_ = std::move(fn); }

void H5LogHook::write(std::int32_t level, const char* text, std::uint64_t length) {
  if (fn_) fn_(level, 0, text, length);
}

}  // namespace Orvo
