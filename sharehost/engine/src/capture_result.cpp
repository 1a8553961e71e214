#include "jix/capture_result.h"

#include <utility>

namespace jix {

void swap(CaptureInfo& a, CaptureInfo& b) noexcept {
  if (&a == &b) return;
  CaptureInfo tmp = std::move(a);
  a = std::move(b);
  b = std::move(tmp);
}

}  // namespace jix
