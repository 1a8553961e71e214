// Helpers shared by the exports with behaviour of their own.
#pragma once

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

// A caller's name may only name a file in the volume's root: no drive, no folders, nothing the
// FAT module would read as a path.
inline bool PlainFileName(const char* name) {
  if (!name || !*name) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == ':' || c == '/' || c == '\\') return false;
  }
  return std::strstr(name, "..") == nullptr;
}

}  // namespace ukey
