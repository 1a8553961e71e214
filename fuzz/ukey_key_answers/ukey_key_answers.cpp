// The key's answers to the vendor commands, as the USB-key library reads them: every request to
// the drive gets a SCSI status and an answer area from the input (area table, firmware version,
// status word, question text, challenge, sector data). The library opens the key, logs in, reads
// its question and sectors and changes the PIN as it does for a real key.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "PlovkSkfUkey.h"
#include "key_command.h"
#include "ukeydev.h"

namespace {

const uint8_t* g_data;
size_t g_size;
size_t g_at;

// Answers from the input: a status byte (0 or a SCSI status), then as many bytes of the data area
// as the request reads back.
class InputDevice final : public ukeydev::VolumeDevice {
 public:
  uint32_t PassThrough(uint8_t* buffer, uint32_t inLength, uint32_t outLength, uint32_t* returned) override {
    if (g_at >= g_size) return 31;  // ERROR_GEN_FAILURE: the key is gone
    const uint8_t status = g_data[g_at++];
    buffer[ukeydev::spt::kScsiStatus] = status < 0xC0 ? 0 : static_cast<uint8_t>(status & 0x3F);
    if (buffer[ukeydev::spt::kDataIn] == ukeydev::spt::kDataInDir) {
      uint32_t want;
      std::memcpy(&want, buffer + ukeydev::spt::kDataTransferLength, 4);
      if (want > inLength - ukey::kDataOffset) want = inLength - ukey::kDataOffset;
      const size_t n = g_size - g_at < want ? g_size - g_at : want;
      std::memcpy(buffer + ukey::kDataOffset, g_data + g_at, n);
      g_at += n;
    }
    if (returned) *returned = outLength;
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string tmp = "/tmp/qevfuzz_ukey_" + std::to_string(getpid());
  setenv("XDG_CONFIG_HOME", tmp.c_str(), 1);
  static std::string dir = tmp;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  setenv("QEV_WIN32_NAMESPACE", ("qevfuzz" + std::to_string(getpid())).c_str(), 1);
  setenv("QEV_UKEY_DRIVES", "E:removable", 1);
  ukeydev::SetDeviceWrapperForTest([](char, std::unique_ptr<ukeydev::VolumeDevice>) {
    return std::unique_ptr<ukeydev::VolumeDevice>(new InputDevice);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_data = data;
  g_size = size;
  g_at = 0;
  SK_HANDLE h = nullptr;
  if (SK_Open("E:", &h) != 0 || !h) return 0;
  uint32_t sectors = 0, tries = 0;
  SK_GetCapacity(h, &sectors);
  SK_Login(h, "123456", &tries);
  char question[64] = {};
  SK_GetQuestion(h, question);
  static uint8_t sector[128 * 512];
  SK_Read(h, 0, sector, 2);
  if (sectors > 8) SK_Read(h, sectors - 8, sector, 8);
  SK_Write(h, 1, sector, 1);
  SK_ChangePIN(h, "123456", "654321", &tries);
  SK_UnlockPIN(h, "answer", "123456", &tries);
  SK_Logout(h);
  SK_Close(h);
  return 0;
}
