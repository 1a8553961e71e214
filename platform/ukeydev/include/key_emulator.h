// An emulated USB key: a data-area image file plus a state file ("<image>.key") holding the
// firmware state (areas, version text, PIN and answer digests with their tries, question, the
// login state and recent challenges). Several processes may use one key: every command runs under
// an exclusive lock of the state file.
//
// The image file is the key's data area exactly, so FAT tools can read it directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ukeydev.h"

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace ukeydev {

struct KeyConfig {
  uint32_t capacitySectors = 131072;        // data area: 64 MiB
  std::string version = "USBFirmware 1.0.13 QEV";
  std::string pin = "123456";
  uint8_t pinTries = 10;
  std::string answer = "";
  uint8_t answerTries = 10;
  std::string question = "";
  uint8_t areaCount = 2;                   // area 0: a small read-only area (type 2); area 1: data (type 1)
  bool dataAreaPresent = true;
};

// Faults the emulated firmware can be told to show, for tests.
struct KeyFault {
  uint8_t opcode = 0;         // with cdb[13] (0xC2 commands) or cdb[0] (others); 0 = none
  uint8_t scsiStatus = 0;     // status to answer for that command
  uint32_t ioctlError = 0;    // Windows error for every request (0 = none)
};

struct KeyCounters {
  uint32_t commands;
  uint32_t challenges;
  uint32_t logins;
  uint32_t sectorsRead;
  uint32_t sectorsWritten;
};

class KeyImage {
 public:
  // Makes a new key (a sparse image and its state). Returns false on a file error.
  static bool Create(const std::string& image, const KeyConfig& config);

  // Changes of state, each under the key's lock.
  static bool SetPinTries(const std::string& image, uint8_t tries);
  static bool SetFault(const std::string& image, const KeyFault& fault);
  static bool SetAreaCount(const std::string& image, uint8_t count);
  static bool SetRawQuestion(const std::string& image, const std::string& bytes);  // up to 508 bytes, no zero added
  static bool SetLoggedIn(const std::string& image, bool loggedIn);
  static bool GetPinTries(const std::string& image, uint8_t* tries);
  static bool GetCounters(const std::string& image, KeyCounters* out);
  static bool GetLoggedIn(const std::string& image, bool* loggedIn);
};

// The device for a key image.
std::unique_ptr<VolumeDevice> OpenEmulatedKey(const std::string& image);
// The device of a drive that is not a key.
std::unique_ptr<VolumeDevice> OpenPlainDrive();

}  // namespace ukeydev

#pragma GCC visibility pop
