// Settings of the USB-key library, read from the environment once per process (the first call).
//
// PLOVK_UKEY_PIN          login PIN of the key's drive; default "123456", the PIN keys are set up with.
// PLOVK_UKEY_MIN_TRIES    the drive is logged in only while the key has at least this many PIN tries
//                         left (1-255, default 2), so a wrong PIN never blocks a key.
// PLOVK_UKEY_VENDOR_LIB   absolute path of the vendor SKF library; default: "libSKF_usb.so" in the
//                         folder of this library. A relative path is refused.
// PLOVK_UKEY_LOCK_WAIT_MS longest wait for a key's device lock in ms (default 30000).
// Threading: Settings() may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace ukey {

struct UkeySettings {
  std::string pin = "123456";
  uint32_t minPinTries = 2;
  std::string vendorLibrary;  // absolute, or empty when none can be found
  uint32_t lockWaitMs = 30000;
};

const UkeySettings& Settings();
// Tests: read the environment again.
void ReloadSettingsForTest();

}  // namespace ukey
