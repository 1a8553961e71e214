// The process-wide capture options the magnifier cases set, as they were before a case and put back
// after it: the suites of this program share one process, and an option a case turns on (the
// colour effect, a preferred mode, the rate adapter) changes what the worker does in the next one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "jix/capture_options.h"

namespace jix::testing {

class KeptMagOptions {
 public:
  KeptMagOptions() {
    for (std::size_t i = 0; i < std::size(kInts); ++i) ints_[i] = (opts().*kInts[i]).load();
    for (std::size_t i = 0; i < std::size(kBools); ++i) bools_[i] = (opts().*kBools[i]).load();
  }
  ~KeptMagOptions() {
    for (std::size_t i = 0; i < std::size(kInts); ++i) (opts().*kInts[i]).store(ints_[i]);
    for (std::size_t i = 0; i < std::size(kBools); ++i) (opts().*kBools[i]).store(bools_[i]);
  }
  KeptMagOptions(const KeptMagOptions&) = delete;
  KeptMagOptions& operator=(const KeptMagOptions&) = delete;

 private:
  using O = GlobalCaptureOptions;
  static O& opts() { return O::instance(); }
  static constexpr std::atomic<int32_t> O::*kInts[] = {&O::backgroundColor, &O::magPreferredMode, &O::realSystemDpi,
                                                       &O::maxCaptureRetryCount, &O::magThreadMode};
  static constexpr std::atomic<bool> O::*kBools[] = {&O::isCaptureHost, &O::magCaptureOnHost, &O::magProcessImage,
                                                     &O::magModeSwitch, &O::magForceWgc,      &O::magFpsAdapter};
  int32_t ints_[std::size(kInts)]{};
  bool bools_[std::size(kBools)]{};
};

}  // namespace jix::testing
