// The key's command protocol and the SK device functions against the emulated key.
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "PlovkSkfUkey.h"
#include "key_command.h"
#include "sk_device.h"
#include "ukey_test_util.h"

using namespace ukeytest;

namespace {

struct Recorded {
  std::vector<uint8_t> head;  // header and sense area: the first 80 bytes
  std::vector<uint8_t> data;  // data area as sent
  uint32_t inLength;
  uint32_t outLength;
};

// Records every request and passes it on.
class RecordingDevice final : public ukeydev::VolumeDevice {
 public:
  RecordingDevice(std::unique_ptr<ukeydev::VolumeDevice> inner, std::vector<Recorded>* log)
      : inner_(std::move(inner)), log_(log) {}
  uint32_t PassThrough(uint8_t* buf, uint32_t inLength, uint32_t outLength, uint32_t* returned) override {
    Recorded r;
    r.head.assign(buf, buf + 80);
    uint32_t len;
    std::memcpy(&len, buf + 12, 4);
    r.data.assign(buf + 80, buf + 80 + len);
    r.inLength = inLength;
    r.outLength = outLength;
    log_->push_back(r);
    return inner_->PassThrough(buf, inLength, outLength, returned);
  }

 private:
  std::unique_ptr<ukeydev::VolumeDevice> inner_;
  std::vector<Recorded>* log_;
};

class SkDeviceTest : public KeyFixture {
 protected:
  void SetUp() override {
    KeyFixture::SetUp();
    img_ = AddKey('E', config_);
  }
  void TearDown() override {
    ukeydev::SetDeviceWrapperForTest(nullptr);
    KeyFixture::TearDown();
  }
  void Record() {
    ukeydev::SetDeviceWrapperForTest([this](char, std::unique_ptr<ukeydev::VolumeDevice> d) {
      return std::unique_ptr<ukeydev::VolumeDevice>(new RecordingDevice(std::move(d), &requests_));
    });
  }
  SK_HANDLE OpenE() {
    SK_HANDLE h = nullptr;
    EXPECT_EQ(SK_Open("E:", &h), 0u);
    return h;
  }
  SK_HANDLE OpenLoggedIn() {
    SK_HANDLE h = OpenE();
    uint32_t tries = 0;
    EXPECT_EQ(SK_Login(h, "123456", &tries), 0u);
    return h;
  }
  ukeydev::KeyConfig config_;
  std::string img_;
  std::vector<Recorded> requests_;
};

TEST_F(SkDeviceTest, RequestHeaderAndCommandBlocksAreExact) {
  Record();
  SK_HANDLE h = OpenLoggedIn();
  uint8_t sector[512];
  ASSERT_EQ(SK_Read(h, 7, sector, 1), 0u);
  ASSERT_EQ(SK_Logout(h), 0u);
  SK_Close(h);

  // Open: area table, version; login: challenge, login, status; read: status, select, read, release.
  ASSERT_EQ(requests_.size(), 10u);
  struct Expect {
    const char* what;
    std::vector<uint8_t> cdb;  // the bytes that are not zero, as (index, value) pairs flattened
    uint8_t dir;
    uint32_t len;
  };
  auto cdb = [](const Recorded& r) { return std::vector<uint8_t>(r.head.begin() + 28, r.head.begin() + 44); };
  auto C2 = [](uint8_t sub) {
    std::vector<uint8_t> c(16, 0);
    c[0] = 0xC2;
    c[13] = sub;
    return c;
  };
  std::vector<uint8_t> login = C2(0xA3), release(16, 0), select(16, 0), read(16, 0);
  select[0] = 0xD1, select[1] = 0x06, select[2] = 0, select[3] = 1;  // the data area is area 1
  release[0] = 0xD1, release[1] = 0x06, release[2] = 1, release[3] = 0xFF;
  read[0] = 0xE3, read[5] = 7, read[8] = 1;  // "USBFirmware 1.0.13": vendor opcodes
  std::vector<Expect> want = {
      {"area table", C2(0xA1), 1, 512}, {"version", C2(0xBB), 1, 512}, {"challenge", {}, 1, 512},
      {"login", login, 0, 512},         {"status", C2(0xA2), 1, 512},  {"status", C2(0xA2), 1, 512},
      {"select", select, 2, 0},         {"read", read, 1, 512},        {"release", release, 2, 0},
      {"logout", {}, 2, 0}};
  for (size_t i = 0; i < want.size(); i++) {
    const Recorded& r = requests_[i];
    SCOPED_TRACE(want[i].what);
    // Fixed header fields of every request.
    EXPECT_EQ(r.head[0] | (r.head[1] << 8), 44);
    EXPECT_EQ(r.head[3], 0);   // path
    EXPECT_EQ(r.head[4], 1);   // target
    EXPECT_EQ(r.head[5], 0);   // logical unit
    EXPECT_EQ(r.head[6], 16);  // command-block length
    EXPECT_EQ(r.head[7], 24);  // sense length
    uint32_t v;
    std::memcpy(&v, &r.head[16], 4);
    EXPECT_EQ(v, 10000u);
    std::memcpy(&v, &r.head[20], 4);
    EXPECT_EQ(v, 80u);
    std::memcpy(&v, &r.head[24], 4);
    EXPECT_EQ(v, 48u);
    EXPECT_EQ(r.head[8], want[i].dir);
    std::memcpy(&v, &r.head[12], 4);
    EXPECT_EQ(v, want[i].len);
    EXPECT_EQ(r.inLength, 65616u);
    EXPECT_EQ(r.outLength, 80 + want[i].len);
    if (!want[i].cdb.empty()) {
      EXPECT_EQ(cdb(r), want[i].cdb);
    }
  }
  std::vector<uint8_t> ch = cdb(requests_[2]);
  EXPECT_EQ(ch[0], 0xC2);
  EXPECT_EQ(ch[13], 0xA8);
  EXPECT_GE(ch[8], 1);
  EXPECT_LE(ch[8], 31);
  std::vector<uint8_t> logout = cdb(requests_[9]);
  EXPECT_EQ(logout[13], 0xA3);
  EXPECT_EQ(logout[14], 1);
}

TEST_F(SkDeviceTest, LongestTransferSendsSixtyFourKiB) {
  Record();
  SK_HANDLE h = OpenLoggedIn();
  std::vector<uint8_t> data(128 * 512, 0x5A);
  ASSERT_EQ(SK_Write(h, 100, data.data(), 128), 0u);
  const Recorded* w = nullptr;
  for (const Recorded& r : requests_) {
    if (r.head[28] == 0xE4) w = &r;
  }
  ASSERT_NE(w, nullptr);
  uint32_t len;
  std::memcpy(&len, &w->head[12], 4);
  EXPECT_EQ(len, 65536u);
  EXPECT_EQ(w->outLength, 65616u);
  EXPECT_EQ(w->head[35], 0x00);  // count 128 big-endian in bytes 7-8
  EXPECT_EQ(w->head[36], 0x80);
  std::vector<uint8_t> back(128 * 512);
  ASSERT_EQ(SK_Read(h, 100, back.data(), 128), 0u);
  EXPECT_EQ(back, data);
  // The data area is the image file itself.
  std::string img = ReadAll(img_);
  EXPECT_EQ(std::memcmp(img.data() + 100 * 512, data.data(), data.size()), 0);
  SK_Close(h);
}

TEST(KeyCommand, OpcodesFollowTheFirmwareVersion) {
  struct Case {
    const char* version;
    uint8_t read, write;
  } cases[] = {
      {"USBFirmware 1.0.13", 0xE3, 0xE4},
      {"USBFirmware 1.0.12", 0xD3, 0xD4},
      {"Firmware 2.1.13 xx", 0xD3, 0xD4},
      {"USBFirmware 1.0.19 build", 0xE3, 0xE4},
  };
  for (const Case& c : cases) {
    uint8_t v[32] = {};
    std::memcpy(v, c.version, std::strlen(c.version));
    uint8_t r = 0, w = 0;
    ukey::ChooseOpcodes(v, &r, &w);
    EXPECT_EQ(r, c.read) << c.version;
    EXPECT_EQ(w, c.write) << c.version;
  }
  EXPECT_EQ(ukey::CmdSelectArea(0xFF).cdb[2], 1);
  EXPECT_EQ(ukey::CmdSelectArea(2).cdb[2], 0);
}

TEST_F(SkDeviceTest, OlderFirmwareGetsTheOtherOpcodesEndToEnd) {
  ukeydev::KeyConfig old;
  old.version = "USBFirmware 1.0.12";
  std::string img = AddKey('F', old);
  SK_HANDLE h = nullptr;
  ASSERT_EQ(SK_Open("F:", &h), 0u);
  uint32_t tries;
  ASSERT_EQ(SK_Login(h, "123456", &tries), 0u);
  uint8_t s[512] = {1, 2, 3};
  EXPECT_EQ(SK_Write(h, 0, s, 1), 0u);  // the emulator refuses the wrong opcode pair
  SK_Close(h);
}

TEST_F(SkDeviceTest, ScsiStatusBecomesNegativeCode) {
  SK_HANDLE h = OpenE();
  ukeydev::KeyImage::SetFault(img_, {0xA7, 2, 0});
  char q[32];
  EXPECT_EQ(static_cast<int32_t>(SK_GetQuestion(h, q)), -998);
  ukeydev::KeyImage::SetFault(img_, {0, 0, 31});  // the request itself fails: a Windows error
  EXPECT_EQ(SK_GetQuestion(h, q), 31u);
  ukeydev::KeyImage::SetFault(img_, {});
  SK_Close(h);
}

TEST_F(SkDeviceTest, RangeChecks) {
  SK_HANDLE h = OpenLoggedIn();
  uint32_t cap = 0;
  ASSERT_EQ(SK_GetCapacity(h, &cap), 0u);
  EXPECT_EQ(cap, config_.capacitySectors);
  std::vector<uint8_t> buf(129 * 512);
  EXPECT_EQ(SK_Read(h, cap - 1, buf.data(), 1), 0u);
  EXPECT_EQ(SK_Read(h, cap, buf.data(), 1), SK_ERR_RANGE);
  EXPECT_EQ(SK_Read(h, 0, buf.data(), 129), SK_ERR_RANGE);
  EXPECT_EQ(SK_Read(h, 0xFFFFFFFF, buf.data(), 2), SK_ERR_RANGE);  // no wrap-around
  EXPECT_EQ(SK_Read(h, 0, nullptr, 1), SK_ERR_NULL_BUFFER);
  ukeydev::KeyCounters before{}, after{};
  ukeydev::KeyImage::GetCounters(img_, &before);
  EXPECT_EQ(SK_Read(h, 0, buf.data(), 0), 0u);
  ukeydev::KeyImage::GetCounters(img_, &after);
  EXPECT_EQ(after.commands, before.commands);  // count 0 does not touch the key
  SK_Close(h);
}

TEST_F(SkDeviceTest, EveryFunctionRefusesABadHandle) {
  uint32_t bogus[16] = {0x004F4F48};  // not 'G','O','O',0
  uint32_t n = 0;
  char text[64];
  uint8_t buf[512];
  for (SK_HANDLE h : {static_cast<SK_HANDLE>(nullptr), static_cast<SK_HANDLE>(bogus)}) {
    EXPECT_EQ(SK_Close(h), SK_ERR_HANDLE);
    EXPECT_EQ(SK_GetCapacity(h, &n), SK_ERR_HANDLE);
    EXPECT_EQ(SK_Read(h, 0, buf, 1), SK_ERR_HANDLE);
    EXPECT_EQ(SK_Write(h, 0, buf, 1), SK_ERR_HANDLE);
    EXPECT_EQ(SK_Login(h, "1", &n), SK_ERR_HANDLE);
    EXPECT_EQ(SK_Logout(h), SK_ERR_HANDLE);
    EXPECT_EQ(SK_ChangePIN(h, "1", "2", &n), SK_ERR_HANDLE);
    EXPECT_EQ(SK_SetQuestion(h, "1", "q", "a", &n), SK_ERR_HANDLE);
    EXPECT_EQ(SK_GetQuestion(h, text), SK_ERR_HANDLE);
    EXPECT_EQ(SK_UnlockPIN(h, "a", "1", &n), SK_ERR_HANDLE);
  }
}

TEST_F(SkDeviceTest, WrongPinReportsTriesLeftAndRightPinLogsIn) {
  SK_HANDLE h = OpenE();
  uint32_t tries = 99;
  EXPECT_EQ(SK_Login(h, "000000", &tries), SK_ERR_PIN);
  EXPECT_EQ(tries, config_.pinTries - 1u);
  EXPECT_EQ(SK_Login(h, "000000", &tries), SK_ERR_PIN);
  EXPECT_EQ(tries, config_.pinTries - 2u);
  uint8_t s[512];
  EXPECT_EQ(SK_Read(h, 0, s, 1), SK_ERR_NOT_LOGGED_IN);
  EXPECT_EQ(SK_Login(h, "123456", &tries), 0u);
  EXPECT_EQ(SK_Read(h, 0, s, 1), 0u);
  // Two proofs on one handle share one challenge; a new handle fetches its own.
  ukeydev::KeyCounters c{};
  ukeydev::KeyImage::GetCounters(img_, &c);
  EXPECT_EQ(c.challenges, 1u);
  EXPECT_EQ(c.logins, 3u);
  SK_HANDLE h2 = OpenE();
  EXPECT_EQ(SK_Login(h2, "123456", &tries), 0u);
  ukeydev::KeyImage::GetCounters(img_, &c);
  EXPECT_EQ(c.challenges, 2u);
  // Logging out clears the key's state; the next transfer asks the key again.
  EXPECT_EQ(SK_Logout(h2), 0u);
  EXPECT_EQ(SK_Read(h2, 0, s, 1), SK_ERR_NOT_LOGGED_IN);
  SK_Close(h2);
  SK_Close(h);
}

TEST_F(SkDeviceTest, PinChangeQuestionAndUnlock) {
  SK_HANDLE h = OpenE();
  uint32_t tries = 0;
  EXPECT_EQ(SK_ChangePIN(h, "123456", "654321", &tries), 0u);
  EXPECT_EQ(SK_Login(h, "123456", &tries), SK_ERR_PIN);
  EXPECT_EQ(SK_Login(h, "654321", &tries), 0u);
  std::string q31(31, 'q'), q32(32, 'q');
  ukeydev::KeyCounters before{}, after{};
  ukeydev::KeyImage::GetCounters(img_, &before);
  EXPECT_EQ(SK_SetQuestion(h, "654321", q32.c_str(), "blue", &tries), SK_ERR_TEXT_LENGTH);
  ukeydev::KeyImage::GetCounters(img_, &after);
  EXPECT_EQ(after.commands, before.commands);
  EXPECT_EQ(SK_SetQuestion(h, "654321", q31.c_str(), "blue", &tries), 0u);
  char q[32] = {};
  EXPECT_EQ(SK_GetQuestion(h, q), 0u);
  EXPECT_EQ(std::string(q), q31);
  // Block the PIN, then unlock it with the answer and a new PIN.
  ukeydev::KeyImage::SetPinTries(img_, 0);
  EXPECT_EQ(SK_Login(h, "654321", &tries), SK_ERR_PIN);
  EXPECT_EQ(tries, 0u);
  EXPECT_EQ(SK_UnlockPIN(h, "green", "111111", &tries), SK_ERR_ANSWER);
  EXPECT_EQ(tries, 9u);
  EXPECT_EQ(SK_UnlockPIN(h, "blue", "111111", &tries), 0u);
  EXPECT_EQ(SK_Login(h, "111111", &tries), 0u);
  SK_Close(h);
}

TEST_F(SkDeviceTest, OverlongDeviceQuestionIsCutToTheKeysLimit) {
  SK_HANDLE h = OpenE();
  ukeydev::KeyImage::SetRawQuestion(img_, std::string(500, 'X'));  // no terminator within the answer
  struct {
    char q[32];
    char guard[32];
  } out;
  std::memset(&out, 0x7E, sizeof out);
  ASSERT_EQ(SK_GetQuestion(h, out.q), 0u);
  EXPECT_EQ(std::string(out.q), std::string(31, 'X'));
  EXPECT_EQ(out.guard[0], 0x7E);
  SK_Close(h);
}

TEST_F(SkDeviceTest, OpenProbesAndRefusesOddAreaTables) {
  EXPECT_EQ(SK_Open("E:", nullptr), 0u);  // identifies and closes again
  EXPECT_EQ(SK_Open("Q:", nullptr), 2u);  // no such drive: the Windows error
  ukeydev::KeyImage::SetAreaCount(img_, 4);
  SK_HANDLE h = nullptr;
  EXPECT_EQ(SK_Open("E:", &h), SK_ERR_AREA_COUNT);
  EXPECT_EQ(h, nullptr);
  ukeydev::KeyConfig noData;
  noData.dataAreaPresent = false;
  AddKey('G', noData);
  ASSERT_EQ(SK_Open("G:", &h), 0u);
  uint32_t tries, cap = 1;
  ASSERT_EQ(SK_Login(h, "123456", &tries), 0u);
  EXPECT_EQ(SK_GetCapacity(h, &cap), 0u);
  EXPECT_EQ(cap, 0u);
  uint8_t s[512];
  EXPECT_EQ(SK_Read(h, 0, s, 1), SK_ERR_RANGE);
  SK_Close(h);
}

TEST_F(SkDeviceTest, GetDeviceFindsTheFirstKeyOfTheType) {
  char drive[2] = {'?', '?'};
  setenv("QEV_UKEY_DRIVES", "", 1);
  EXPECT_EQ(SK_GetDevice(ukeydev::kDriveRemovable, drive), SK_ERR_NO_DEVICE);
  drives_.clear();
  AddDrive("C:fixed");
  AddDrive("D:removable");  // a plain stick: answers no vendor command
  AddKey('H');
  EXPECT_EQ(SK_GetDevice(ukeydev::kDriveRemovable, drive), 0u);
  EXPECT_EQ(drive[0], 'H');
  EXPECT_EQ(drive[1], '\0');
  EXPECT_EQ(SK_GetDevice(ukeydev::kDriveCdrom, drive), SK_ERR_NO_DEVICE);
  SK_HANDLE h = nullptr;
  EXPECT_EQ(SK_Open("D:", &h), SK_ERR_IDENTIFY);
}

TEST_F(SkDeviceTest, PinTriesAreReadWithoutSpendingOne) {
  SK_HANDLE h = OpenE();
  uint32_t tries = 0;
  ASSERT_EQ(ukey::SK_GetPinTries(h, &tries), 0u);
  EXPECT_EQ(tries, config_.pinTries);
  uint8_t left = 0;
  ukeydev::KeyImage::GetPinTries(img_, &left);
  EXPECT_EQ(left, config_.pinTries);
  SK_Close(h);
}

}  // namespace
