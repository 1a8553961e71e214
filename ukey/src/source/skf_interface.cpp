#include "skf_interface.h"

#include <dlfcn.h>

#include <cstring>

#include "ukey_config.h"
#include "ukey_log.h"

namespace ukey {

std::atomic<int> skfReady{0};

SKF_Interface* SKF_Interface::Instance() {
  static SKF_Interface instance{};  // zero-filled: no module, no functions
  return &instance;
}

int SKF_Interface::LoadLib() {
  if (module) return 1;
  const std::string& path = Settings().vendorLibrary;
  // Only an absolute path: a library planted in a search folder must never be picked up.
  void* h = path.empty() || path[0] != '/' ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    ULOGE("SKF library load failed,last err:%d\n", 126);
    return 0;
  }
#define SKF_FUNCTION(fn, params, args) fn = reinterpret_cast<decltype(fn)>(dlsym(h, #fn));
#include "skf_functions.def"
#undef SKF_FUNCTION
  module = h;
  return 1;
}

}  // namespace ukey
