// Binding to the key vendor's SKF library, loaded at run time from the configured absolute path.
//
// Threading: LoadLib runs under apiLock; the function pointers are written once before skfReady
// is set and only read afterwards.
#pragma once

#include <atomic>

#include "PlovkSkfUkey.h"

namespace ukey {

struct SKF_Interface {
  void* module;
#define SKF_FUNCTION(name, params, args) ULONG(*name) params;
#include "skf_functions.def"
#undef SKF_FUNCTION

  static SKF_Interface* Instance();
  // 1 when the vendor library is (or already was) loaded and bound, 0 when it cannot be loaded.
  int LoadLib();
};

extern std::atomic<int> skfReady;

}  // namespace ukey
