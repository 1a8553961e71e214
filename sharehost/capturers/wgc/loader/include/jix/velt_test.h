// For tests: the switches of the window-capture stand-in that sits beside the test program, reached
// through its own test export once it is bound.
#pragma once

#include <string>

#include "jix/velt_loader.h"

namespace jix::testing {

// Binds the library and sets one switch (see velt/velt.h); false without the library.
inline bool setVeltSwitch(const char* key, long long value) {
  if (!load_velt()) return false;
  auto set = reinterpret_cast<velt::TestSetFn>(GetProcAddress(veltExports().module, "velt_test_set"));
  if (set == nullptr) return false;
  set(key, value);
  return true;
}

// The calls the library recorded since the last take, one per line.
inline std::string takeVeltCalls() {
  if (!load_velt()) return {};
  auto take = reinterpret_cast<velt::TestTakeCallsFn>(GetProcAddress(veltExports().module, "velt_test_take_calls"));
  if (take == nullptr) return {};
  std::string text(take(nullptr, 0) + 1024, '\0');
  const size_t n = take(text.data(), text.size());
  text.resize(n < text.size() ? n : 0);
  return text;
}

// Every log line the library queued so far has reached the program's callback.
inline void flushVeltLog() {
  if (!load_velt()) return;
  auto flush = reinterpret_cast<velt::TestFlushFn>(GetProcAddress(veltExports().module, "velt_test_flush"));
  if (flush != nullptr) flush();
}

}  // namespace jix::testing
