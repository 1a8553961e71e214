// Log lines of the share chooser.
#pragma once

#include <helpers/log.h>

#include <cstdio>
#include <string>

#define SHARE_LOG(sev, text) ::qevlog::Write(::qevlog::sev, __PRETTY_FUNCTION__, __LINE__, (text))

namespace qev::share {
// Handles and addresses at their full width.
inline std::string Hex(const void* p) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  return b;
}
}  // namespace qev::share
