// SK functions: the key as a block device with a PIN.
#include "sk_device.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

#include <openssl/crypto.h>

#include "sm3.h"

using namespace ukey;

namespace {

SkDevice* Check(SK_HANDLE h) {
  auto* d = static_cast<SkDevice*>(h);
  if (!d || d->magic != kSkMagic) return nullptr;
  return d;
}

std::atomic<uint32_t> g_nextSession{1};

bool ProcessLives(uint32_t pid) {
  if (pid == GetCurrentProcessId()) return true;
  HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!p) return false;
  DWORD code = 0;
  const bool lives = GetExitCodeProcess(p, &code) && code == STILL_ACTIVE;
  CloseHandle(p);
  return lives;
}

// Under the device lock: frees the handle's session slot and answers whether a live session of
// another handle is left; slots of ended processes are freed on the way.
bool DropSession(SkDevice* d) {
  bool others = false;
  if (!d->shared) return false;
  const uint32_t self = GetCurrentProcessId();
  for (KeySessionSlot& s : d->shared->sessions) {
    if (!s.pid) continue;
    if (d->session && s.pid == self && s.token == d->session) {
      s = KeySessionSlot{};
    } else if (ProcessLives(s.pid)) {
      others = true;
    } else {
      s = KeySessionSlot{};
    }
  }
  d->session = 0;
  return others;
}

void CloseRecord(SkDevice* d) {
  if (d->session && WaitDeviceLock(d->lock) == 0) {
    DropSession(d);
    ReleaseDeviceLock(d->lock);
  }
  delete d->device;
  d->device = nullptr;
  if (d->lock) CloseHandle(d->lock);
  d->lock = nullptr;
  CloseSharedKeyState(d->shared, d->sharedMapping);
  // The challenge digest with a proof gives the PIN back.
  OPENSSL_cleanse(d, sizeof *d);
  delete d;
}

SkDevice* NewRecord() {
  auto* d = new (std::nothrow) SkDevice;
  if (!d) return nullptr;
  std::memset(d, 0, sizeof *d);
  d->magic = kSkMagic;
  return d;
}

uint32_t Proof(SkDevice* d, const char* text, uint8_t out[32]) {
  if (d->challengeLength == 0) {
    // The firmware asks for 1-31 challenge bytes; the length needs no secrecy.
    std::random_device rd;
    uint32_t n = rd() % 31 + 1;
    uint8_t ch[32] = {};
    uint32_t rv = SendKeyCommand(d->device, CmdChallenge(static_cast<uint8_t>(n)), nullptr, ch, n);
    if (rv == 0) Sm3(ch, n, d->challengeDigest);
    OPENSSL_cleanse(ch, sizeof ch);
    if (rv != 0) return rv;
    d->challengeLength = n;
  }
  uint8_t digest[32];
  Sm3(text, std::strlen(text), digest);
  for (int i = 0; i < 32; i++) out[i] = digest[i] ^ d->challengeDigest[i];
  OPENSSL_cleanse(digest, sizeof digest);
  return 0;
}

// Opens and identifies the key of a letter; on success the record holds the device, the lock
// and the opcodes, and `table` and `version` the key's answers.
uint32_t Identify(SkDevice* d, char letter, uint8_t table[32], uint8_t version[33], bool* identifyFailed) {
  *identifyFailed = false;
  d->lock = AcquireDeviceLock(letter);
  d->shared = OpenSharedKeyState(letter, &d->sharedMapping);
  uint32_t rv = WaitDeviceLock(d->lock);
  if (rv != 0) return rv;
  std::unique_ptr<ukeydev::VolumeDevice> dev;
  rv = ukeydev::OpenVolume(letter, &dev);
  if (rv != 0) {
    ReleaseDeviceLock(d->lock);
    return rv;
  }
  d->device = dev.release();
  rv = SendKeyCommand(d->device, CmdAreaTable(), nullptr, table, 32);
  if (rv != 0) {
    ReleaseDeviceLock(d->lock);
    *identifyFailed = true;
    return rv;
  }
  std::memset(version, 0, 33);
  rv = SendKeyCommand(d->device, CmdVersion(), nullptr, version, 32);
  ReleaseDeviceLock(d->lock);
  if (rv != 0) {
    std::printf("SK_GetVersion:%d\n", static_cast<int>(rv));
    return rv;
  }
  ChooseOpcodes(version, &d->readOpcode, &d->writeOpcode);
  return 0;
}

uint32_t Transfer(SkDevice* d, bool write, uint32_t sector, void* data, uint32_t count) {
  if (!(d->area & kAreaLoggedIn)) {
    uint32_t status = 0;
    uint32_t rv = ReadStatusWord(d->device, &status);
    if (rv != 0) return rv;
    if (!(status & STATUS_PIN_VERIFIED)) return SK_ERR_NOT_LOGGED_IN;
    d->area |= kAreaLoggedIn;
  }
  uint32_t rv = SendKeyCommand(d->device, CmdSelectArea(static_cast<uint8_t>(d->area & 7)), nullptr, nullptr, 0);
  if (rv != 0) return rv;
  // Counted before the transfer: a write that fails half way may still have changed the key.
  if (write && d->shared) d->shared->writes++;
  KeyCommand cmd = CmdTransfer(write ? d->writeOpcode : d->readOpcode, write, sector, static_cast<uint16_t>(count));
  rv = SendKeyCommand(d->device, cmd, write ? data : nullptr, write ? nullptr : data, count * 512);
  (void)SendKeyCommand(d->device, CmdSelectArea(0xFF), nullptr, nullptr, 0);
  return rv;
}

uint32_t ReadWrite(SK_HANDLE h, uint32_t sector, void* data, uint32_t count, bool write) {
  SkDevice* d = Check(h);
  if (!d) return SK_ERR_HANDLE;
  if (!data) return SK_ERR_NULL_BUFFER;
  if (count == 0) return 0;
  if (count > kMaxTransferSectors || static_cast<uint64_t>(sector) + count > d->capacity) return SK_ERR_RANGE;
  uint32_t rv = WaitDeviceLock(d->lock);
  if (rv != 0) return rv;
  rv = Transfer(d, write, sector, data, count);
  ReleaseDeviceLock(d->lock);
  return rv;
}

}  // namespace

uint32_t SK_GetDevice(uint32_t driveType, char* szDrive) {
  if (!szDrive) return SK_ERR_NULL_BUFFER;
  char strings[260] = {};
  uint32_t len = ukeydev::GetLogicalDriveStringsA(sizeof strings, strings);
  if (len == 0 || len >= sizeof strings) return SK_ERR_NO_DEVICE;
  uint32_t drives = len / 4;
  for (uint32_t i = 0; i < drives; i++) {
    const char* root = strings + i * 4;
    if (ukeydev::GetDriveTypeA(root) != driveType) continue;
    SkDevice* d = NewRecord();
    if (!d) return 8;
    uint8_t table[32], version[33];
    bool identifyFailed;
    uint32_t rv = Identify(d, root[0], table, version, &identifyFailed);
    if (rv != 0) {
      CloseRecord(d);
      continue;
    }
    CloseRecord(d);
    std::printf("ver:%s\n", reinterpret_cast<char*>(version));
    szDrive[0] = root[0];
    szDrive[1] = 0;
    return 0;
  }
  return SK_ERR_NO_DEVICE;
}

uint32_t SK_Open(const char* szDevName, SK_HANDLE* phDev) {
  if (!szDevName || !szDevName[0]) return SK_ERR_NULL_BUFFER;
  SkDevice* d = NewRecord();
  if (!d) return 8;
  uint8_t table[32], version[33];
  bool identifyFailed;
  uint32_t rv = Identify(d, szDevName[0], table, version, &identifyFailed);
  if (rv != 0) {
    CloseRecord(d);
    return identifyFailed ? SK_ERR_IDENTIFY : rv;
  }
  if (!phDev) {
    CloseRecord(d);
    std::printf("ver:%s\n", reinterpret_cast<char*>(version));
    return 0;
  }
  uint8_t count = table[0];
  if (count > 3) {
    CloseRecord(d);
    return SK_ERR_AREA_COUNT;
  }
  for (uint32_t i = 0; i < count; i++) {
    if (table[1 + i] == 1) {
      d->area = i;
      const uint8_t* c = table + 4 + 8 * i;
      d->capacity = (static_cast<uint32_t>(c[0]) << 24) | (static_cast<uint32_t>(c[1]) << 16) |
                    (static_cast<uint32_t>(c[2]) << 8) | c[3];
    }
  }
  *phDev = d;
  std::printf("ver:%s\n", reinterpret_cast<char*>(version));
  return 0;
}

uint32_t SK_Close(SK_HANDLE hDev) {
  SkDevice* d = Check(hDev);
  if (!d) return SK_ERR_HANDLE;
  CloseRecord(d);
  return 0;
}

uint32_t SK_GetCapacity(SK_HANDLE hDev, uint32_t* pulSectors) {
  SkDevice* d = Check(hDev);
  if (!d) return SK_ERR_HANDLE;
  if (!pulSectors) return SK_ERR_NULL_BUFFER;
  *pulSectors = d->capacity;
  return 0;
}

uint32_t SK_Read(SK_HANDLE hDev, uint32_t ulSector, void* pbData, uint32_t ulCount) {
  return ReadWrite(hDev, ulSector, pbData, ulCount, false);
}

uint32_t SK_Write(SK_HANDLE hDev, uint32_t ulSector, const void* pbData, uint32_t ulCount) {
  return ReadWrite(hDev, ulSector, const_cast<void*>(pbData), ulCount, true);
}

uint32_t SK_Login(SK_HANDLE hDev, const char* szPin, uint32_t* pulRetry) {
  SkDevice* d = Check(hDev);
  if (!d) return SK_ERR_HANDLE;
  if (!szPin) return SK_ERR_NULL_BUFFER;
  uint8_t proof[512] = {};
  uint32_t rv = Proof(d, szPin, proof);
  if (rv == 0) rv = SendCheckedCommand(d->device, CmdLogin(), proof, SK_ERR_PIN, false, pulRetry);
  OPENSSL_cleanse(proof, sizeof proof);
  return rv;
}

uint32_t SK_Logout(SK_HANDLE hDev) {
  SkDevice* d = Check(hDev);
  if (!d) return SK_ERR_HANDLE;
  uint32_t rv = SendKeyCommand(d->device, CmdLogout(), nullptr, nullptr, 0);
  if (rv == 0) d->area &= ~kAreaLoggedIn;
  return rv;
}

uint32_t SK_ChangePIN(SK_HANDLE hDev, const char* szOldPin, const char* szNewPin, uint32_t* pulRetry) {
  SkDevice* d = Check(hDev);
  if (!d) return SK_ERR_HANDLE;
  if (!szOldPin || !szNewPin) return SK_ERR_NULL_BUFFER;
  uint8_t data[512] = {};
  uint32_t rv = Proof(d, szOldPin, data);
  if (rv == 0) rv = Proof(d, szNewPin, data + 32);
  if (rv == 0) rv = SendCheckedCommand(d->device, CmdChangePin(), data, SK_ERR_PIN, false, pulRetry);
  OPENSSL_cleanse(data, sizeof data);
  return rv;
}

uint32_t SK_SetQuestion(SK_HANDLE hDev, const char* szPin, const char* szQuestion, const char* szAnswer,
                        uint32_t* pulRetry) {
  SkDevice* d = Check(hDev);
  if (!d) return SK_ERR_HANDLE;
  if (!szPin || !szQuestion || !szAnswer) return SK_ERR_NULL_BUFFER;
  size_t qlen = std::strlen(szQuestion);
  if (qlen >= 32) return SK_ERR_TEXT_LENGTH;
  uint8_t data[512] = {};
  uint32_t rv = Proof(d, szPin, data);
  if (rv == 0) rv = Proof(d, szAnswer, data + 32);
  if (rv == 0) {
    uint32_t withZero = static_cast<uint32_t>(qlen + 1);
    std::memcpy(data + 64, &withZero, 4);
    std::memcpy(data + 68, szQuestion, withZero);
    rv = SendCheckedCommand(d->device, CmdSetQuestion(), data, SK_ERR_PIN, false, pulRetry);
  }
  OPENSSL_cleanse(data, sizeof data);
  return rv;
}

uint32_t SK_GetQuestion(SK_HANDLE hDev, char* szQuestion) {
  SkDevice* d = Check(hDev);
  if (!d) return SK_ERR_HANDLE;
  if (!szQuestion) return SK_ERR_NULL_BUFFER;
  uint8_t answer[512] = {};
  uint32_t rv = SendKeyCommand(d->device, CmdGetQuestion(), nullptr, answer, sizeof answer);
  if (rv != 0) return rv;
  // The device's text is cut to what the key accepts (31 characters), whatever it sends.
  size_t n = strnlen(reinterpret_cast<char*>(answer + 4), 31);
  std::memcpy(szQuestion, answer + 4, n);
  szQuestion[n] = 0;
  return 0;
}

uint32_t SK_UnlockPIN(SK_HANDLE hDev, const char* szAnswer, const char* szNewPin, uint32_t* pulRetry) {
  SkDevice* d = Check(hDev);
  if (!d) return SK_ERR_HANDLE;
  if (!szAnswer || !szNewPin) return SK_ERR_NULL_BUFFER;
  uint8_t data[512] = {};
  uint32_t rv = Proof(d, szAnswer, data);
  if (rv == 0) rv = Proof(d, szNewPin, data + 32);
  if (rv == 0) rv = SendCheckedCommand(d->device, CmdUnlock(), data, SK_ERR_ANSWER, true, pulRetry);
  OPENSSL_cleanse(data, sizeof data);
  return rv;
}

namespace ukey {

uint32_t SK_GetPinTries(SK_HANDLE hDev, uint32_t* tries) {
  SkDevice* d = Check(hDev);
  if (!d) return SK_ERR_HANDLE;
  uint32_t status = 0;
  uint32_t rv = ReadStatusWord(d->device, &status);
  if (rv == 0) *tries = (status >> 8) & 0xFF;
  return rv;
}

uint32_t SK_Hold(SK_HANDLE hDev, bool* changed) {
  SkDevice* d = Check(hDev);
  if (!d) return SK_ERR_HANDLE;
  uint32_t rv = WaitDeviceLock(d->lock);
  if (rv != 0) return rv;
  *changed = !d->shared || !d->seenValid || d->shared->writes != d->seenWrites;
  return 0;
}

void SK_Release(SK_HANDLE hDev) {
  SkDevice* d = Check(hDev);
  if (!d) return;
  if (d->shared) {
    d->seenWrites = d->shared->writes;
    d->seenValid = true;
  }
  ReleaseDeviceLock(d->lock);
}

void SK_BeginSession(SK_HANDLE hDev) {
  SkDevice* d = Check(hDev);
  if (!d || !d->shared || d->session || WaitDeviceLock(d->lock) != 0) return;
  for (KeySessionSlot& s : d->shared->sessions) {
    if (!s.pid || !ProcessLives(s.pid)) {
      s.pid = GetCurrentProcessId();
      s.token = g_nextSession.fetch_add(1);
      d->session = s.token;
      break;
    }
  }
  ReleaseDeviceLock(d->lock);
}

uint32_t SK_EndSession(SK_HANDLE hDev, bool* loggedOut) {
  *loggedOut = false;
  SkDevice* d = Check(hDev);
  if (!d) return SK_ERR_HANDLE;
  uint32_t rv = WaitDeviceLock(d->lock);
  if (rv != 0) return rv;
  if (!DropSession(d)) {
    rv = SK_Logout(hDev);
    *loggedOut = true;
  }
  ReleaseDeviceLock(d->lock);
  return rv;
}

}  // namespace ukey
