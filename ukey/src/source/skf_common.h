// Helpers shared by the exports with behaviour of their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "devlist.h"
#include "skf_interface.h"

namespace ukey {

// Calls the vendor function, or answers SAR_NOTSUPPORTYETERR when the vendor library lacks it.
template <typename F, typename... A>
ULONG CallVendor(F SKF_Interface::*member, A... a) {
  F fn = SKF_Interface::Instance()->*member;
  return fn ? fn(a...) : SAR_NOTSUPPORTYETERR;
}

#define VENDOR(name, ...) ::ukey::CallVendor(&::ukey::SKF_Interface::name, __VA_ARGS__)

inline bool Ready() { return skfReady.load() == 1; }

// The device's drive as the FAT module's current drive.
inline std::string DriveText(const DevNode* node) { return std::to_string(node->drvNum) + ":"; }
inline FRESULT SelectDrive(const DevNode* node) { return f_chdrive(DriveText(node).c_str()); }

constexpr size_t kMaxVolumeName = 63;

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF):
// the volume keeps long names in UTF-16 and refuses anything else.
inline bool WellFormedUtf8(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    const unsigned c = *p;
    int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0) return false;
    uint32_t cp = more == 0 ? c : more == 1 ? c & 0x1F : more == 2 ? c & 0x0F : c & 0x07;
    for (int i = 1; i <= more; i++) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    static constexpr uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += more + 1;
  }
  return true;
}

// A caller's name may only name a file in the volume's root, and only one the volume keeps as
// given: no drive, no folders, nothing the FAT module would read as a path, none of the
// characters it refuses (controls, * ? " < > | and 0x7F), only UTF-8, and no trailing dot or
// space (which the volume drops, so that "cfg." would be "cfg").
inline bool PlainFileName(const char* name) {
  if (!name || !*name) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || std::strchr(":/\\*?\"<>|", c)) return false;
  }
  const char last = name[std::strlen(name) - 1];
  if (last == '.' || last == ' ') return false;
  return std::strstr(name, "..") == nullptr && WellFormedUtf8(name);
}

}  // namespace ukey
