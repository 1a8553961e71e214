// The SK handle record and the library's own SK calls beyond the exports.
#pragma once

#include <cstdint>

#include "PlovkSkfUkey.h"
#include "key_command.h"

namespace ukey {

constexpr uint32_t kSkMagic = 0x004F4F47;  // 'G', 'O', 'O', 0
constexpr uint32_t kAreaLoggedIn = 0x80;

struct SkDevice {
  uint32_t magic;
  ukeydev::VolumeDevice* device;  // owned
  uint32_t capacity;
  uint32_t area;                  // bits 0-2: data area index; bit 7: known to be logged in
  HANDLE lock;
  uint8_t challengeDigest[32];
  uint32_t challengeLength;
  uint8_t writeOpcode;
  uint8_t readOpcode;
};

// PIN tries left on the key (from its status word), read without logging in.
[[nodiscard]] uint32_t SK_GetPinTries(SK_HANDLE hDev, uint32_t* tries);

}  // namespace ukey
