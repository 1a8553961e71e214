// The drive seam of the USB-key library: the machine's drive letters with their types, and the
// volume device of a drive that takes SCSI pass-through requests. Behind it stands an emulated key
// (key_emulator.h) for every drive that the catalogue maps to a key image.
//
// The catalogue comes from the environment variable QEV_UKEY_DRIVES, read at every call:
//   "C:fixed;E:removable=/path/key.img;F:removable"
// a letter, ':', the drive type (removable, fixed, remote, cdrom, ramdisk) and, for a key, '=' and
// the key image. A drive without an image answers every vendor command with a check condition.
//
// Threading: distinct devices safe, one device used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace ukeydev {

// Windows drive-type codes.
constexpr uint32_t kDriveUnknown = 0;
constexpr uint32_t kDriveNoRootDir = 1;
constexpr uint32_t kDriveRemovable = 2;
constexpr uint32_t kDriveFixed = 3;
constexpr uint32_t kDriveRemote = 4;
constexpr uint32_t kDriveCdrom = 5;
constexpr uint32_t kDriveRamdisk = 6;

// Layout of the pass-through header (the 32-bit SCSI_PASS_THROUGH) inside a request buffer.
namespace spt {
constexpr uint32_t kLength = 0;          // u16
constexpr uint32_t kScsiStatus = 2;      // u8
constexpr uint32_t kPathId = 3;
constexpr uint32_t kTargetId = 4;
constexpr uint32_t kLun = 5;
constexpr uint32_t kCdbLength = 6;
constexpr uint32_t kSenseInfoLength = 7;
constexpr uint32_t kDataIn = 8;
constexpr uint32_t kDataTransferLength = 12;  // u32
constexpr uint32_t kTimeOutValue = 16;        // u32
constexpr uint32_t kDataBufferOffset = 20;    // u32
constexpr uint32_t kSenseInfoOffset = 24;     // u32
constexpr uint32_t kCdb = 28;                 // 16 bytes
constexpr uint32_t kHeaderSize = 44;
constexpr uint8_t kDataOut = 0;
constexpr uint8_t kDataInDir = 1;
constexpr uint8_t kNoData = 2;
}  // namespace spt

struct DriveEntry {
  char letter;
  uint32_t type;
  std::string image;  // empty: not a key
};

std::vector<DriveEntry> ListDrives();

// GetLogicalDriveStrings: "X:\\\0" per drive and a final zero; returns the length without the
// final zero, or the size needed when the buffer is too small.
uint32_t GetLogicalDriveStringsA(uint32_t bufferLength, char* buffer);
uint32_t GetDriveTypeA(const char* rootPath);

class VolumeDevice {
 public:
  virtual ~VolumeDevice() = default;
  // Sends one IOCTL_SCSI_PASS_THROUGH request; buffer holds the header, sense and data areas.
  // Returns 0 or a Windows error code (the request's ScsiStatus byte tells the SCSI outcome).
  virtual uint32_t PassThrough(uint8_t* buffer, uint32_t inLength, uint32_t outLength, uint32_t* returned) = 0;
};

// Opens "\\.\X:" for the letter. Returns 0 or a Windows error code (2 when there is no such drive).
uint32_t OpenVolume(char letter, std::unique_ptr<VolumeDevice>* out);

// Test hook: wraps each newly opened device (for example to record requests); null resets.
using DeviceWrapper = std::function<std::unique_ptr<VolumeDevice>(char letter, std::unique_ptr<VolumeDevice>)>;
void SetDeviceWrapperForTest(DeviceWrapper wrapper);

}  // namespace ukeydev

#pragma GCC visibility pop
