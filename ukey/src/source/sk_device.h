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
  SharedKeyState* shared;  // null when the shared state could not be had
  HANDLE sharedMapping;
  uint32_t seenWrites;     // the key's write count when this handle last let its lock go
  bool seenValid;
  uint32_t session;        // this handle's session token, 0 when none
};

// PIN tries left on the key (from its status word), read without logging in.
[[nodiscard]] uint32_t SK_GetPinTries(SK_HANDLE hDev, uint32_t* tries);

// Takes the key's device lock for a whole operation of many transfers (the transfers inside take
// it again). *changed tells whether another handle, in this process or another, may have written
// the key since this handle last released it: whatever was read through this handle before may
// be stale. Answers 0 or the lock's wait error.
[[nodiscard]] uint32_t SK_Hold(SK_HANDLE hDev, bool* changed);
void SK_Release(SK_HANDLE hDev);

// Records the handle's login as one session of the key, shared by every process.
void SK_BeginSession(SK_HANDLE hDev);
// Ends the handle's session and logs the key out when no other live session is left (a process
// that ended without ending its sessions counts no more). *loggedOut tells which it did; the
// result is SK_Logout's, or 0 when the key stays logged in for the others.
[[nodiscard]] uint32_t SK_EndSession(SK_HANDLE hDev, bool* loggedOut);

}  // namespace ukey
