// The drive catalogue and the emulated key's own rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "key_emulator.h"
#include "ukeydev.h"

namespace {

TEST(DriveCatalogue, LettersTypesAndImages) {
  setenv("QEV_UKEY_DRIVES", "C:fixed;e:removable=/tmp/k.img;Z:cdrom;bad;F:", 1);
  std::vector<ukeydev::DriveEntry> d = ukeydev::ListDrives();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[1].letter, 'E');
  EXPECT_EQ(d[1].type, ukeydev::kDriveRemovable);
  EXPECT_EQ(d[1].image, "/tmp/k.img");
  EXPECT_EQ(d[3].type, ukeydev::kDriveUnknown);
  char buf[64];
  uint32_t n = ukeydev::GetLogicalDriveStringsA(sizeof buf, buf);
  ASSERT_EQ(n, 16u);
  EXPECT_EQ(std::string(buf, 17), std::string("C:\\\0E:\\\0Z:\\\0F:\\\0\0", 17));
  EXPECT_EQ(ukeydev::GetLogicalDriveStringsA(8, buf), 17u);  // too small: the size needed
  EXPECT_EQ(ukeydev::GetDriveTypeA("Z:\\"), ukeydev::kDriveCdrom);
  EXPECT_EQ(ukeydev::GetDriveTypeA("Q:\\"), ukeydev::kDriveNoRootDir);
  std::unique_ptr<ukeydev::VolumeDevice> dev;
  EXPECT_EQ(ukeydev::OpenVolume('Q', &dev), 2u);
  EXPECT_EQ(ukeydev::OpenVolume('c', &dev), 0u);
  unsetenv("QEV_UKEY_DRIVES");
}

// A request for the emulated key: header fields as the library fills them.
std::vector<uint8_t> Request(const uint8_t cdb[16], uint8_t dir, uint32_t len) {
  std::vector<uint8_t> b(65616, 0);
  b[0] = 44;
  b[8] = dir;
  std::memcpy(&b[12], &len, 4);
  uint32_t ofs = 80;
  std::memcpy(&b[20], &ofs, 4);
  std::memcpy(&b[28], cdb, 16);
  return b;
}

TEST(EmulatedKey, RefusesTransfersBeforeLoginAndOutsideTheSelectedArea) {
  std::string img = (std::filesystem::temp_directory_path() / ("ukeydev_" + std::to_string(getpid()) + ".img")).string();
  ASSERT_TRUE(ukeydev::KeyImage::Create(img, {}));
  auto dev = ukeydev::OpenEmulatedKey(img);
  uint8_t read[16] = {0xE3, 0, 0, 0, 0, 0, 0, 0, 1};
  std::vector<uint8_t> r = Request(read, 1, 512);
  uint32_t got = 0;
  ASSERT_EQ(dev->PassThrough(r.data(), 65616, 592, &got), 0u);
  EXPECT_EQ(r[2], 2);  // check condition: not logged in, no area selected
  ukeydev::KeyImage::SetLoggedIn(img, true);
  uint8_t select[16] = {0xD1, 0x06, 0, 1};
  std::vector<uint8_t> s = Request(select, 2, 0);
  ASSERT_EQ(dev->PassThrough(s.data(), 65616, 80, &got), 0u);
  EXPECT_EQ(s[2], 0);
  r = Request(read, 1, 512);
  ASSERT_EQ(dev->PassThrough(r.data(), 65616, 592, &got), 0u);
  EXPECT_EQ(r[2], 0);
  uint8_t wrongOpcode[16] = {0xD3, 0, 0, 0, 0, 0, 0, 0, 1};
  r = Request(wrongOpcode, 1, 512);
  ASSERT_EQ(dev->PassThrough(r.data(), 65616, 592, &got), 0u);
  EXPECT_EQ(r[2], 2);  // this firmware takes the other opcode pair
  uint8_t beyond[16] = {0xE3, 0, 0, 0x02, 0, 0, 0, 0, 1};  // sector 131072 of 131072
  r = Request(beyond, 1, 512);
  ASSERT_EQ(dev->PassThrough(r.data(), 65616, 592, &got), 0u);
  EXPECT_EQ(r[2], 2);
  std::filesystem::remove(img);
  std::filesystem::remove(img + ".key");
}

}  // namespace
