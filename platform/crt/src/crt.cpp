#include "crt_handlers.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<_purecall_handler> g_purecall{nullptr};
std::atomic<_invalid_parameter_handler> g_invalid{nullptr};
}  // namespace

_purecall_handler _set_purecall_handler(_purecall_handler handler) { return g_purecall.exchange(handler); }

_invalid_parameter_handler _set_invalid_parameter_handler(_invalid_parameter_handler handler) {
  return g_invalid.exchange(handler);
}

void _invalid_parameter(const wchar_t* expression, const wchar_t* function, const wchar_t* file, unsigned int line,
                        uintptr_t reserved) {
  if (_invalid_parameter_handler h = g_invalid.load()) {
    h(expression, function, file, line, reserved);
    return;
  }
  std::abort();
}

void _invalid_parameter_noinfo(void) { _invalid_parameter(nullptr, nullptr, nullptr, 0, 0); }

int strcpy_s(char* dest, std::size_t destSize, const char* src) {
  if (dest == nullptr || src == nullptr || destSize == 0) {
    _invalid_parameter(L"dest != nullptr && src != nullptr && destSize != 0", L"strcpy_s", L"crt.cpp", __LINE__, 0);
    return EINVAL;
  }
  const std::size_t n = std::strlen(src);
  if (n + 1 > destSize) {
    dest[0] = 0;
    _invalid_parameter(L"Buffer is too small", L"strcpy_s", L"crt.cpp", __LINE__, 0);
    return ERANGE;
  }
  std::memcpy(dest, src, n + 1);
  return 0;
}

// Called by a virtual call through a vtable slot of a pure function (during construction or
// destruction). Defined here so that it is found ahead of the C++ run time's.
extern "C" __attribute__((visibility("default"), noreturn)) void __cxa_pure_virtual() {
  if (_purecall_handler h = g_purecall.load()) h();
  std::abort();
}
