#include "key_command.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "ukey_config.h"

namespace ukey {
namespace {

constexpr uint32_t kErrorTimeout = 1460;  // ERROR_TIMEOUT

KeyCommand C2(uint8_t sub, Direction dir, uint32_t len) {
  KeyCommand c;
  c.cdb[0] = 0xC2;
  c.cdb[13] = sub;
  c.direction = dir;
  c.length = len;
  return c;
}

void PutU32(uint8_t* p, uint32_t v) {
  std::memcpy(p, &v, 4);  // the header is little-endian
}

}  // namespace

KeyCommand CmdAreaTable() { return C2(0xA1, Direction::kIn, 512); }
KeyCommand CmdStatus() { return C2(0xA2, Direction::kIn, 512); }
KeyCommand CmdLogin() {
  KeyCommand c = C2(0xA3, Direction::kOut, 512);
  c.cdb[14] = 0;
  return c;
}
KeyCommand CmdLogout() {
  KeyCommand c = C2(0xA3, Direction::kNone, 0);
  c.cdb[14] = 1;
  return c;
}
KeyCommand CmdChangePin() { return C2(0xA4, Direction::kOut, 512); }
KeyCommand CmdSetQuestion() { return C2(0xA5, Direction::kOut, 512); }
KeyCommand CmdUnlock() { return C2(0xA6, Direction::kOut, 512); }
KeyCommand CmdGetQuestion() { return C2(0xA7, Direction::kIn, 512); }
KeyCommand CmdChallenge(uint8_t n) {
  KeyCommand c = C2(0xA8, Direction::kIn, 512);
  c.cdb[8] = n;
  return c;
}
KeyCommand CmdVersion() { return C2(0xBB, Direction::kIn, 512); }
KeyCommand CmdSelectArea(uint8_t area) {
  KeyCommand c;
  c.cdb[0] = 0xD1;
  c.cdb[1] = 0x06;
  c.cdb[2] = area == 0xFF ? 1 : 0;
  c.cdb[3] = area;
  return c;
}
KeyCommand CmdTransfer(uint8_t opcode, bool write, uint32_t sector, uint16_t count) {
  KeyCommand c;
  c.cdb[0] = opcode;
  c.cdb[2] = static_cast<uint8_t>(sector >> 24);
  c.cdb[3] = static_cast<uint8_t>(sector >> 16);
  c.cdb[4] = static_cast<uint8_t>(sector >> 8);
  c.cdb[5] = static_cast<uint8_t>(sector);
  c.cdb[7] = static_cast<uint8_t>(count >> 8);
  c.cdb[8] = static_cast<uint8_t>(count);
  c.direction = write ? Direction::kOut : Direction::kIn;
  c.length = static_cast<uint32_t>(count) * 512;
  return c;
}

uint32_t SendKeyCommand(ukeydev::VolumeDevice* device, const KeyCommand& cmd, const void* data, void* answer,
                        uint32_t answerSize) {
  if (!device || cmd.length > kRequestSize - kDataOffset) return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> buf(kRequestSize, 0);
  uint8_t* h = buf.data();
  h[ukeydev::spt::kLength] = 44;
  h[ukeydev::spt::kPathId] = 0;
  h[ukeydev::spt::kTargetId] = 1;
  h[ukeydev::spt::kLun] = 0;
  h[ukeydev::spt::kCdbLength] = 16;
  h[ukeydev::spt::kSenseInfoLength] = 24;
  h[ukeydev::spt::kDataIn] = static_cast<uint8_t>(cmd.direction);
  PutU32(h + ukeydev::spt::kDataTransferLength, cmd.length);
  PutU32(h + ukeydev::spt::kTimeOutValue, 10000);
  PutU32(h + ukeydev::spt::kDataBufferOffset, kDataOffset);
  PutU32(h + ukeydev::spt::kSenseInfoOffset, kSenseOffset);
  std::memcpy(h + ukeydev::spt::kCdb, cmd.cdb.data(), 16);
  if (cmd.direction == Direction::kOut && data) std::memcpy(h + kDataOffset, data, cmd.length);
  uint32_t returned = 0;
  uint32_t err = device->PassThrough(h, kRequestSize, kDataOffset + cmd.length, &returned);
  uint8_t scsi = h[ukeydev::spt::kScsiStatus];
  if (err == 0 && scsi != 0) err = static_cast<uint32_t>(static_cast<int32_t>(scsi) - 1000);
  if (err == 0 && cmd.direction == Direction::kIn && answer) {
    std::memcpy(answer, h + kDataOffset, answerSize < cmd.length ? answerSize : cmd.length);
  }
  // The request carries PIN proofs, challenges and file contents: none stays in freed memory. Past
  // the command's data and what the device returned, the buffer holds the zeros it was made with.
  const uint32_t used = kDataOffset + (returned > cmd.length ? returned : cmd.length);
  OPENSSL_cleanse(buf.data(), used < kRequestSize ? used : kRequestSize);
  return err;
}

uint32_t ReadStatusWord(ukeydev::VolumeDevice* device, uint32_t* status) {
  uint8_t a[3] = {};
  uint32_t rv = SendKeyCommand(device, CmdStatus(), nullptr, a, sizeof a);
  if (rv == 0) *status = (static_cast<uint32_t>(a[0]) << 16) | (static_cast<uint32_t>(a[1]) << 8) | a[2];
  return rv;
}

uint32_t SendCheckedCommand(ukeydev::VolumeDevice* device, const KeyCommand& cmd, const void* data,
                            uint32_t refusal, bool answerTries, uint32_t* tries) {
  uint32_t rv = SendKeyCommand(device, cmd, data, nullptr, 0);
  if (rv != 0) return rv;
  uint32_t status = 0;
  rv = ReadStatusWord(device, &status);
  if (rv != 0) return rv;
  if (status & STATUS_CHECK_PASSED) return 0;
  if (tries) *tries = answerTries ? (status & 0xFF) : ((status >> 8) & 0xFF);
  return refusal;
}

void ChooseOpcodes(const uint8_t version[32], uint8_t* readOpcode, uint8_t* writeOpcode) {
  std::string text(reinterpret_cast<const char*>(version), strnlen(reinterpret_cast<const char*>(version), 32));
  if (text.find("USBFirmware 1.0.") != std::string::npos && version[17] >= '3') {
    *readOpcode = 0xE3;
    *writeOpcode = 0xE4;
  } else {
    *readOpcode = 0xD3;
    *writeOpcode = 0xD4;
  }
}

namespace {
char LockLetter(char letter) { return static_cast<char>(std::toupper(static_cast<unsigned char>(letter))); }
}  // namespace

HANDLE AcquireDeviceLock(char letter) {
  char name[64];
  std::snprintf(name, sizeof name, "Global\\VUZO_DEVICE_%c", LockLetter(letter));
  // Default security: only the creating account and the system may use the lock, so no other
  // account can take a user's key hostage by holding it.
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.lpSecurityDescriptor = nullptr;
  sa.bInheritHandle = TRUE;
  HANDLE h = CreateMutexA(&sa, FALSE, name);
  if (h) return h;
  DWORD err = GetLastError();
  if (err == ERROR_ACCESS_DENIED) return OpenMutexA(MUTEX_ALL_ACCESS, TRUE, name);
  std::printf("CreateMutex error : %d\n", static_cast<int>(err));
  return nullptr;
}

uint32_t WaitDeviceLock(HANDLE lock) {
  if (!lock) return 0;  // no lock: run without it
  DWORD w = WaitForSingleObject(lock, Settings().lockWaitMs);
  if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) return 0;
  if (w == WAIT_TIMEOUT) return kErrorTimeout;
  return GetLastError() ? GetLastError() : ERROR_INVALID_HANDLE;
}

void ReleaseDeviceLock(HANDLE lock) {
  if (lock) ReleaseMutex(lock);
}

SharedKeyState* OpenSharedKeyState(char letter, HANDLE* mapping) {
  *mapping = nullptr;
  char name[64];
  std::snprintf(name, sizeof name, "Global\\VUZO_DEVICE_%c_STATE", LockLetter(letter));
  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedKeyState), name);
  if (!m && GetLastError() == ERROR_ACCESS_DENIED) m = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
  if (!m) return nullptr;
  void* view = MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedKeyState));
  if (!view) {
    CloseHandle(m);
    return nullptr;
  }
  *mapping = m;
  return static_cast<SharedKeyState*>(view);
}

void CloseSharedKeyState(SharedKeyState* state, HANDLE mapping) {
  if (state) UnmapViewOfFile(state);
  if (mapping) CloseHandle(mapping);
}

}  // namespace ukey
