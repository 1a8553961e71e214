// The FAT module's disk functions over the SK device functions.
#include <cstring>

#include "adaptor.h"
#include "diskio.h"
#include "ukey_log.h"
#include "ukey_test_util.h"

using namespace ukey;
using namespace ukeytest;

namespace {

class AdaptorTest : public KeyFixture {
 protected:
  void SetUp() override {
    KeyFixture::SetUp();
    hal_forget_login_failures();
  }
  void TearDown() override {
    for (const char* n : {"E:", "F:", "G:"}) hal_device_close(n);
    unsetenv("PLOVK_UKEY_PIN");
    ReloadSettingsForTest();
    KeyFixture::TearDown();
  }
};

TEST_F(AdaptorTest, DiskFunctionsReachTheBoundKey) {
  ukeydev::KeyConfig big;
  big.capacitySectors = 4194304;  // 2 GiB, sparse
  std::string img = AddKey('E', big);
  ASSERT_EQ(hal_device_open("E:"), 0u);
  ASSERT_EQ(hal_bindDrvByDevName("E:", 3), 0);
  EXPECT_NE(LogText().find("Capcity: 2048 MB"), std::string::npos);
  EXPECT_EQ(disk_status(3), 0);
  EXPECT_EQ(disk_initialize(3), 0);
  LBA_t count = 0;
  EXPECT_EQ(disk_ioctl(3, GET_SECTOR_COUNT, &count), RES_OK);
  EXPECT_EQ(count, 4194304u);
  WORD ss = 0;
  EXPECT_EQ(disk_ioctl(3, GET_SECTOR_SIZE, &ss), RES_OK);
  EXPECT_EQ(ss, 512);
  DWORD bs = 0;
  EXPECT_EQ(disk_ioctl(3, GET_BLOCK_SIZE, &bs), RES_OK);
  EXPECT_EQ(bs, 1u);
  EXPECT_EQ(disk_ioctl(3, 9, &bs), RES_ERROR);
  // A recognisable secret in a sector never reaches the log.
  BYTE out[1024], in[1024];
  for (int i = 0; i < 1024; i++) out[i] = static_cast<BYTE>(0xC0 ^ (i * 7));
  ASSERT_EQ(disk_write(3, out, 8, 2), RES_OK);
  ASSERT_EQ(disk_read(3, in, 8, 2), RES_OK);
  EXPECT_EQ(std::memcmp(out, in, sizeof out), 0);
  ASSERT_EQ(disk_read(3, in, 8, 1), RES_OK);
  char hex[33];
  HexText(out, 16, hex);
  EXPECT_EQ(LogText().find(hex), std::string::npos);
  // Drive numbers without a node, or beyond 9.
  EXPECT_EQ(disk_read(4, in, 0, 1), RES_ERROR);
  EXPECT_EQ(disk_ioctl(4, GET_SECTOR_COUNT, &count), RES_ERROR);
  EXPECT_EQ(disk_initialize(4), STA_NODISK);
  ukeydev::KeyCounters before{}, after{};
  ukeydev::KeyImage::GetCounters(img, &before);
  EXPECT_EQ(disk_initialize(10), STA_NODISK);
  EXPECT_EQ(disk_status(10), STA_NODISK);
  EXPECT_EQ(disk_read(10, in, 0, 1), RES_PARERR);
  EXPECT_EQ(disk_write(10, in, 0, 1), RES_PARERR);
  EXPECT_EQ(disk_ioctl(10, CTRL_SYNC, nullptr), RES_ERROR);
  ukeydev::KeyImage::GetCounters(img, &after);
  EXPECT_EQ(after.commands, before.commands);
}

TEST_F(AdaptorTest, ReopeningAKnownNameReplacesItsHandle) {
  AddKey('E');
  ASSERT_EQ(hal_device_open("E:"), 0u);
  int count = drvList.count;
  SK_HANDLE first = reinterpret_cast<DrvNode*>(drvList.last)->skHandle;
  ASSERT_EQ(hal_device_open("E:"), 0u);
  EXPECT_EQ(drvList.count, count);
  EXPECT_NE(reinterpret_cast<DrvNode*>(drvList.last)->skHandle, first);
  EXPECT_NE(LogText().find("Warning: device E: already exist"), std::string::npos);
  EXPECT_EQ(hal_device_close("E:"), 0u);
  EXPECT_EQ(hal_device_close("E:"), static_cast<uint32_t>(-1));
}

TEST_F(AdaptorTest, AWrongPinIsTriedOnceAndNeverBlocksTheKey) {
  std::string img = AddKey('E');
  setenv("PLOVK_UKEY_PIN", "999999", 1);
  ReloadSettingsForTest();
  int count = drvList.count;
  EXPECT_EQ(hal_device_open("E:"), SK_ERR_PIN);
  EXPECT_EQ(drvList.count, count);
  uint8_t tries = 0;
  ukeydev::KeyImage::GetPinTries(img, &tries);
  EXPECT_EQ(tries, 9);
  // Not tried again in this process.
  EXPECT_EQ(hal_device_open("E:"), SK_ERR_PIN);
  ukeydev::KeyImage::GetPinTries(img, &tries);
  EXPECT_EQ(tries, 9);
  // A key close to blocking is not tried at all, even with the right PIN.
  std::string img2 = AddKey('F');
  ukeydev::KeyImage::SetPinTries(img2, 1);
  unsetenv("PLOVK_UKEY_PIN");
  ReloadSettingsForTest();
  EXPECT_EQ(hal_device_open("F:"), SK_ERR_PIN);
  ukeydev::KeyImage::GetPinTries(img2, &tries);
  EXPECT_EQ(tries, 1);
  // The PIN comes from the setting: a key set up with another PIN opens with it.
  ukeydev::KeyConfig other;
  other.pin = "246810";
  AddKey('G', other);
  setenv("PLOVK_UKEY_PIN", "246810", 1);
  ReloadSettingsForTest();
  EXPECT_EQ(hal_device_open("G:"), 0u);
}

}  // namespace
