// Application files of a multi-application key whose volume refuses a step of a file's creation:
// what the failed call leaves behind, and the retry.
#include <cstring>
#include <set>
#include <string>

#include "PlovkSkfUkey.h"
#include "adaptor.h"
#include "devlist.h"
#include "ukey_test_util.h"

using namespace ukeytest;

namespace {

using PFN_VendorCreateFile = ULONG (*)(HAPPLICATION, LPSTR, ULONG, ULONG, ULONG);
using PFN_VendorEnumFiles = ULONG (*)(HAPPLICATION, LPSTR, ULONG*);

class FileCreationTest : public KeyFixture {
 protected:
  void SetUp() override {
    KeyFixture::SetUp();
    ASSERT_NE(sim_.handle, nullptr) << dlerror();
    sim_.reset();
    ukey::hal_forget_login_failures();
  }
  void TearDown() override {
    for (DEVHANDLE h : connected_) SKF_DisConnectDev(h);
    connected_.clear();
    sim_.reset();
    KeyFixture::TearDown();
  }
  DEVHANDLE Connect(char letter) {
    char name[3] = {letter, ':', 0};
    DEVHANDLE h = nullptr;
    EXPECT_EQ(SKF_ConnectDev(name, &h), SAR_OK);
    if (h) connected_.insert(h);
    return h;
  }
  void Disconnect(DEVHANDLE h) {
    EXPECT_EQ(SKF_DisConnectDev(h), SAR_OK);
    connected_.erase(h);
  }
  static int DrvOf(DEVHANDLE h) {
    for (ukey::Node* n = ukey::lstNext(&ukey::devList); n; n = ukey::lstNext(n)) {
      auto* d = reinterpret_cast<ukey::DevNode*>(n);
      if (d->hDev == h) return d->drvNum;
    }
    return -1;
  }
  // Application "B" in multi mode: the vendor holds its assist file, the volume its key file.
  void MakeMultiApplication(DEVHANDLE h) {
    HAPPLICATION app = nullptr;
    char name[] = "B", pin[] = "111111", assist[] = "fillkey.bin";
    ASSERT_EQ(SKF_CreateApplication(h, name, pin, 10, pin, 10, 0xFF, &app), SAR_OK);
    ASSERT_EQ(sim_.Fn<PFN_VendorCreateFile>("SKF_CreateFile")(app, assist, 4, 0xFF, 0xFF), SAR_OK);
    ASSERT_EQ(SKF_CloseApplication(app), SAR_OK);
    FIL f;
    ASSERT_EQ(f_open(&f, (std::to_string(DrvOf(h)) + ":B_fillkey.bin").c_str(), FA_CREATE_ALWAYS | FA_WRITE), FR_OK);
    UINT bw = 0;
    ASSERT_EQ(f_write(&f, "key", 3, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
  }
  VendorSim sim_;
  std::set<DEVHANDLE> connected_;
};

// The application's file is made read-only on the volume (by another machine), so creating it
// again fails at the volume, after the vendor step, and the undo cannot remove the volume file.
// The file is still the application's: the marker names it and it reads as before. Once the
// attribute is gone, the retry creates it (emptied) and leaves marker and volume file together.
TEST_F(FileCreationTest, ACreationTheVolumeRefusesKeepsTheFileNamedAndTheRetryCompletesIt) {
  QEV_REQUIRE_TOOL("mattrib", "mtools");
  QEV_REQUIRE_TOOL("mdir", "mtools");
  QEV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  std::string img = AddKey('E');
  ULONG size = 0;
  ASSERT_EQ(SKF_EnumDev(1, nullptr, &size), SAR_OK);
  DEVHANDLE h = Connect('E');
  ASSERT_NE(h, nullptr);
  MakeMultiApplication(h);
  ASSERT_FALSE(HasFatalFailure());
  char nameB[] = "B", cfg[] = "cfg";
  HAPPLICATION b = nullptr;
  ASSERT_EQ(SKF_OpenApplication(h, nameB, &b), SAR_OK);
  ASSERT_EQ(SKF_CreateFile(b, cfg, 0, 0xFF, 0xFF), SAR_OK);
  BYTE five[] = {'1', '2', '3', '4', '5'};
  ASSERT_EQ(SKF_WriteFile(b, cfg, 0, five, 5), SAR_OK);

  // Volume attributes are changed with the key disconnected, as another machine would.
  const auto setAttribute = [&](const char* change) {
    Disconnect(h);
    CmdResult r = RunCmd("mattrib -i " + img + " " + change + " ::B_cfg");
    EXPECT_EQ(r.status, 0) << r.out;
    h = Connect('E');
    ASSERT_EQ(SKF_OpenApplication(h, nameB, &b), SAR_OK);
  };
  const auto onVolume = [&] { return RunCmd("mdir -b -i " + img + " ::B_cfg").status == 0; };
  const auto atVendor = [&] {
    char list[256] = {};
    ULONG len = sizeof list;
    EXPECT_EQ(sim_.Fn<PFN_VendorEnumFiles>("SKF_EnumFiles")(b, list, &len), SAR_OK);
    for (const char* n = list; *n; n += std::strlen(n) + 1)
      if (std::strcmp(n, cfg) == 0) return true;
    return false;
  };
  const auto contents = [&] {
    BYTE out[32] = {};
    ULONG len = 0;
    const ULONG rv = SKF_ReadFile(b, cfg, 0, sizeof out, out, &len);
    return rv == SAR_OK ? std::string(reinterpret_cast<char*>(out), len) : "<SKF_ReadFile " + std::to_string(rv) + ">";
  };

  setAttribute("+r");
  ASSERT_FALSE(HasFatalFailure());
  const int markerDeletes = sim_.callCount("SKF_DeleteFile");
  EXPECT_EQ(SKF_CreateFile(b, cfg, 0, 0xFF, 0xFF), SAR_FILEERR);
  EXPECT_TRUE(onVolume());
  EXPECT_TRUE(atVendor()) << "the marker went while the volume kept the file";
  EXPECT_EQ(sim_.callCount("SKF_DeleteFile"), markerDeletes);
  EXPECT_EQ(contents(), "12345");

  setAttribute("-r");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(SKF_CreateFile(b, cfg, 0, 0xFF, 0xFF), SAR_OK);
  EXPECT_TRUE(onVolume());
  EXPECT_TRUE(atVendor());
  EXPECT_EQ(contents(), "") << "created again: emptied";
  Disconnect(h);
  CmdResult fsck = RunCmd("fsck.fat -n " + img);
  EXPECT_EQ(fsck.status, 0) << fsck.out;
  h = Connect('E');
  ASSERT_EQ(SKF_OpenApplication(h, nameB, &b), SAR_OK);
  EXPECT_EQ(SKF_DeleteFile(b, cfg), SAR_OK);
  EXPECT_FALSE(onVolume());
  EXPECT_FALSE(atVendor());
}

}  // namespace
