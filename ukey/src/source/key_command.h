// Vendor commands of the key, each wrapped in one SCSI pass-through request to the key's volume
// device, and the machine-wide device lock of a drive letter.
//
// Threading: a device is used by one thread at a time; the device lock serialises processes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "ukeydev.h"
#include <windows.h>

namespace ukey {

constexpr uint32_t kRequestSize = 65616;  // header 44 (+4), sense 24 (+8), data 65,536
constexpr uint32_t kSenseOffset = 48;
constexpr uint32_t kDataOffset = 80;
constexpr uint32_t kMaxTransferSectors = 128;

constexpr uint32_t STATUS_PIN_VERIFIED = 0x800000;
constexpr uint32_t STATUS_CHECK_PASSED = 0x400000;

enum class Direction : uint8_t {
  kOut = 0,   // data to the key
  kIn = 1,    // data from the key
  kNone = 2,  // no data
};

struct KeyCommand {
  std::array<uint8_t, 16> cdb{};
  Direction direction = Direction::kNone;
  uint32_t length = 0;
};

// Command blocks.
KeyCommand CmdAreaTable();
KeyCommand CmdStatus();
KeyCommand CmdLogin();
KeyCommand CmdLogout();
KeyCommand CmdChangePin();
KeyCommand CmdSetQuestion();
KeyCommand CmdUnlock();
KeyCommand CmdGetQuestion();
KeyCommand CmdChallenge(uint8_t n);
KeyCommand CmdVersion();
KeyCommand CmdSelectArea(uint8_t area);
KeyCommand CmdTransfer(uint8_t opcode, bool write, uint32_t sector, uint16_t count);

// Sends one command. For kOut, `data` holds `length` bytes to send; for kIn, `answer` receives
// up to `answerSize` bytes of the answer's data area. Returns 0, the Windows error of the request,
// or the SCSI status minus 1000.
[[nodiscard]] uint32_t SendKeyCommand(ukeydev::VolumeDevice* device, const KeyCommand& cmd, const void* data,
                                      void* answer, uint32_t answerSize);

// Reads the 24-bit status word.
[[nodiscard]] uint32_t ReadStatusWord(ukeydev::VolumeDevice* device, uint32_t* status);

// Sends a login-type command and checks its outcome with Status: 0 when accepted, else
// `refusal` with the tries left (PIN tries, or answer tries when `answerTries`) stored in *tries.
[[nodiscard]] uint32_t SendCheckedCommand(ukeydev::VolumeDevice* device, const KeyCommand& cmd, const void* data,
                                          uint32_t refusal, bool answerTries, uint32_t* tries);

// Transfer opcodes from the firmware version text (32 bytes, not necessarily terminated).
void ChooseOpcodes(const uint8_t version[32], uint8_t* readOpcode, uint8_t* writeOpcode);

// The device lock "Global\VUZO_DEVICE_<letter>", the letter in upper case as the volume device
// takes it: created (or opened when creation is refused), null when neither works; waits are
// bounded by the configured time.
HANDLE AcquireDeviceLock(char letter);

// What the processes that use one key share beside its lock, read and changed only by the
// lock's holder: the count of volume writes (a process whose copy of the file system was read
// before the last write must read it again) and the logged-in sessions (the key is logged out
// only when the last one ends).
struct KeySessionSlot {
  uint32_t pid;    // 0: free
  uint32_t token;  // the session within its process
};
constexpr int kMaxKeySessions = 32;
struct SharedKeyState {
  uint32_t writes;
  KeySessionSlot sessions[kMaxKeySessions];
};
// The shared state "Global\VUZO_DEVICE_<letter>_STATE", zero when first made; null when it can
// be neither made nor opened. *mapping receives the handle to close with the view.
SharedKeyState* OpenSharedKeyState(char letter, HANDLE* mapping);
void CloseSharedKeyState(SharedKeyState* state, HANDLE mapping);
// 0 when held (an owner that ended without releasing counts as released), else a Windows error.
[[nodiscard]] uint32_t WaitDeviceLock(HANDLE lock);
void ReleaseDeviceLock(HANDLE lock);

}  // namespace ukey
