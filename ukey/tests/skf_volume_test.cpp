// Device connection, applications, application files and the dynamic info store, with the
// emulated key, the vendor library stand-in and the FAT module together; images checked with
// dosfstools and mtools.
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>
#include <set>

#include "PlovkSkfUkey.h"
#include "adaptor.h"
#include "devlist.h"
#include "ukey_test_util.h"

using namespace ukeytest;

namespace {

using PFN_CreateFile = ULONG (*)(HAPPLICATION, LPSTR, ULONG, ULONG, ULONG);

class VolumeTest : public KeyFixture {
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
  void Enum() {
    ULONG size = 0;
    ASSERT_EQ(SKF_EnumDev(1, nullptr, &size), SAR_OK);
  }
  ULONG Connect(char letter, DEVHANDLE* h) {
    char name[3] = {letter, ':', 0};
    ULONG rv = SKF_ConnectDev(name, h);
    if (rv == SAR_OK) connected_.insert(*h);
    return rv;
  }
  DEVHANDLE MustConnect(char letter) {
    DEVHANDLE h = nullptr;
    EXPECT_EQ(Connect(letter, &h), SAR_OK);
    return h;
  }
  void Disconnect(DEVHANDLE h) {
    EXPECT_EQ(SKF_DisConnectDev(h), SAR_OK);
    connected_.erase(h);
  }
  HAPPLICATION CreateApp(DEVHANDLE h, const char* name) {
    HAPPLICATION app = nullptr;
    char n[64], pin[] = "111111";
    std::snprintf(n, sizeof n, "%s", name);
    EXPECT_EQ(SKF_CreateApplication(h, n, pin, 10, pin, 10, 0xFF, &app), SAR_OK);
    return app;
  }
  // A file of the volume, copied out with mtools.
  std::string VolumeFile(const std::string& img, const std::string& name) {
    std::string out = (dir_ / "copied_out").string();
    std::error_code ec;
    fs::remove(out, ec);
    CmdResult r = RunCmd("mcopy -n -i " + img + " '::" + name + "' " + out);
    if (r.status != 0) return "<mcopy: " + r.out + ">";
    return ReadAll(out);
  }
  static int DrvOf(DEVHANDLE h) {
    for (ukey::Node* n = ukey::lstNext(&ukey::devList); n; n = ukey::lstNext(n)) {
      auto* d = reinterpret_cast<ukey::DevNode*>(n);
      if (d->hDev == h) return d->drvNum;
    }
    return -1;
  }
  VendorSim sim_;
  std::set<DEVHANDLE> connected_;
};

TEST_F(VolumeTest, BlankKeyIsFormattedMountedAndKeepsItsFiles) {
  QEV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  QEV_REQUIRE_TOOL("mdir", "mtools");
  std::string img = AddKey('E');
  Enum();
  DEVHANDLE h = MustConnect('E');
  CmdResult fsck = RunCmd("fsck.fat -n " + img);
  EXPECT_EQ(fsck.status, 0) << fsck.out;
  HAPPLICATION app = CreateApp(h, "solo");
  char file[] = "notes.bin";
  ASSERT_EQ(SKF_CreateFile(app, file, 0, 0xFF, 0xFF), SAR_OK);
  BYTE data[] = "persisted";
  ASSERT_EQ(SKF_WriteFile(app, file, 0, data, 9), SAR_OK);
  Disconnect(h);
  // Connecting again mounts what is there; nothing is formatted away.
  h = MustConnect('E');
  app = nullptr;
  char name[] = "solo";
  ASSERT_EQ(SKF_OpenApplication(h, name, &app), SAR_OK);
  BYTE back[16] = {};
  ULONG len = 0;
  EXPECT_EQ(SKF_ReadFile(app, file, 0, sizeof back, back, &len), SAR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), len), "persisted");
  EXPECT_EQ(sim_.callCount("SKF_ConnectDev"), 2);
}

TEST_F(VolumeTest, KeyWithUnreadableFileSystemIsNotFormatted) {
  std::string img = AddKey('E');
  {
    std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(5 * 512);
    f << "user data that must survive";
  }
  const std::size_t before = FileDigest(img);
  Enum();
  int drives = ukey::drvList.count;
  DEVHANDLE h = nullptr;
  EXPECT_EQ(Connect('E', &h), SAR_FAIL);
  EXPECT_EQ(FileDigest(img), before) << "the key's data area was changed";
  EXPECT_EQ(ukey::drvList.count, drives);  // the drive was closed again
  EXPECT_EQ(sim_.callCount("SKF_DisConnectDev"), 1);
  EXPECT_NE(LogText().find("holds data but no file system"), std::string::npos);
}

TEST_F(VolumeTest, BlankKeyOfAnOldCardWithTwoApplicationsIsRefused) {
  AddKey('E');
  Enum();
  // Two applications exist at the vendor before the volume is ever made.
  using PFN_Connect = ULONG (*)(LPSTR, DEVHANDLE*);
  using PFN_CreateApp = ULONG (*)(DEVHANDLE, LPSTR, LPSTR, DWORD, LPSTR, DWORD, DWORD, HAPPLICATION*);
  auto vconnect = sim_.Fn<PFN_Connect>("SKF_ConnectDev");
  auto vcreate = sim_.Fn<PFN_CreateApp>("SKF_CreateApplication");
  DEVHANDLE vh = nullptr;
  char dev[] = "E:", a1[] = "one", a2[] = "two", pin[] = "1";
  HAPPLICATION ha;
  ASSERT_EQ(vconnect(dev, &vh), SAR_OK);
  ASSERT_EQ(vcreate(vh, a1, pin, 3, pin, 3, 0, &ha), SAR_OK);
  ASSERT_EQ(vcreate(vh, a2, pin, 3, pin, 3, 0, &ha), SAR_OK);
  DEVHANDLE h = nullptr;
  EXPECT_EQ(Connect('E', &h), SAR_FAIL);
  EXPECT_NE(LogText().find("this is an old SE card,but f_mount failed"), std::string::npos);
}

TEST_F(VolumeTest, ConnectionLimitsAndBadArguments) {
  for (char c = 'E'; c < 'E' + 11; c++) {
    ukeydev::KeyConfig small;
    small.capacitySectors = 4096;  // 2 MiB
    AddKey(c, small);
  }
  Enum();
  char empty[] = "";
  DEVHANDLE h = nullptr;
  EXPECT_EQ(SKF_ConnectDev(empty, &h), SAR_INVALIDPARAMERR);
  EXPECT_EQ(sim_.callCount("SKF_ConnectDev"), 0);
  EXPECT_EQ(SKF_DisConnectDev(reinterpret_cast<DEVHANDLE>(0x7777)), SAR_FAIL);
  EXPECT_EQ(sim_.callCount("SKF_DisConnectDev"), 0);
  std::set<int> drvs;
  for (char c = 'E'; c < 'E' + 10; c++) {
    DEVHANDLE hd = MustConnect(c);
    drvs.insert(DrvOf(hd));
  }
  EXPECT_EQ(drvs.size(), 10u);  // every key on its own drive number 0-9
  EXPECT_EQ(*drvs.begin(), 0);
  EXPECT_EQ(*drvs.rbegin(), 9);
  EXPECT_EQ(Connect('O', &h), SAR_FAIL);
  EXPECT_NE(LogText().find("list node add failed!"), std::string::npos);
  EXPECT_EQ(ukey::drvList.count, 10);  // the eleventh key's drive was closed again
}

TEST_F(VolumeTest, EleventhApplicationIsClosedAndDeletedAtTheVendor) {
  AddKey('E');
  Enum();
  DEVHANDLE h = MustConnect('E');
  for (int i = 0; i < 10; i++) CreateApp(h, ("app" + std::to_string(i)).c_str());
  HAPPLICATION app = nullptr;
  char name[] = "app10", pin[] = "1";
  EXPECT_EQ(SKF_CreateApplication(h, name, pin, 3, pin, 3, 0, &app), SAR_FAIL);
  EXPECT_EQ(sim_.callCount("SKF_CloseApplication"), 1);
  EXPECT_EQ(sim_.callCount("SKF_DeleteApplication"), 1);
  char list[512];
  ULONG size = sizeof list;
  ASSERT_EQ(SKF_EnumApplication(h, list, &size), SAR_OK);
  EXPECT_EQ(std::string(list, size).find("app10"), std::string::npos);
  // A name that would be cut to share a slot is refused before the vendor sees it.
  std::string longName(32, 'L');
  EXPECT_EQ(SKF_CreateApplication(h, longName.data(), pin, 3, pin, 3, 0, &app), SAR_NAMELENERR);
  EXPECT_EQ(sim_.callCount("SKF_CreateApplication"), 11);
}

TEST_F(VolumeTest, SingleAndMultiApplicationFiles) {
  QEV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  QEV_REQUIRE_TOOL("mcopy", "mtools");
  std::string img = AddKey('E');
  Enum();
  DEVHANDLE h = MustConnect('E');
  auto vcreateFile = sim_.Fn<PFN_CreateFile>("SKF_CreateFile");

  // Single mode: no vendor file, the volume file has the caller's name.
  HAPPLICATION a = CreateApp(h, "A");
  ASSERT_EQ(SKF_CloseApplication(a), SAR_OK);
  char nameA[] = "A";
  ASSERT_EQ(SKF_OpenApplication(h, nameA, &a), SAR_OK);
  char cfg[] = "cfg";
  ASSERT_EQ(SKF_CreateFile(a, cfg, 0, 0xFF, 0xFF), SAR_OK);
  EXPECT_EQ(sim_.callCount("SKF_CreateFile"), 0);
  BYTE five[] = {'1', '2', '3', '4', '5'};
  ASSERT_EQ(SKF_WriteFile(a, cfg, 0, five, 5), SAR_OK);
  EXPECT_EQ(VolumeFile(img, "cfg"), "12345");
  ASSERT_EQ(SKF_CreateFile(a, cfg, 0, 0xFF, 0xFF), SAR_OK);  // created again: emptied
  EXPECT_EQ(VolumeFile(img, "cfg"), "");

  // Multi mode: the application holds the assist file and its key file is on the volume.
  HAPPLICATION b = CreateApp(h, "B");
  char assist[] = "fillkey.bin";
  ASSERT_EQ(vcreateFile(b, assist, 4, 0xFF, 0xFF), SAR_OK);
  ASSERT_EQ(SKF_CloseApplication(b), SAR_OK);
  char nameB[] = "B";
  int closes = sim_.callCount("SKF_CloseApplication");
  EXPECT_EQ(SKF_OpenApplication(h, nameB, &b), SAR_FAIL);  // no key file yet
  EXPECT_EQ(sim_.callCount("SKF_CloseApplication"), closes + 1);
  // The refused handle left no slot behind.
  EXPECT_EQ(SKF_ReadFile(b, cfg, 0, 1, five, nullptr), SAR_FAIL);
  {
    std::string keyFile = std::to_string(DrvOf(h)) + ":B_fillkey.bin";
    FIL f;
    ASSERT_EQ(f_open(&f, keyFile.c_str(), FA_CREATE_ALWAYS | FA_WRITE), FR_OK);
    UINT bw;
    ASSERT_EQ(f_write(&f, "key", 3, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
  }
  ASSERT_EQ(SKF_OpenApplication(h, nameB, &b), SAR_OK);
  ASSERT_EQ(SKF_CreateFile(b, cfg, 0, 0x11, 0x22), SAR_OK);
  uint64_t args[8];
  ASSERT_EQ(sim_.lastArgs("SKF_CreateFile", args, 8), 5);
  EXPECT_EQ(args[2], 10u);  // the marker is made with size 10
  ASSERT_EQ(SKF_CreateFile(b, cfg, 0, 0x11, 0x22), SAR_OK);  // an existing marker is accepted
  ASSERT_EQ(SKF_WriteFile(b, cfg, 0, five, 5), SAR_OK);
  BYTE abc[] = {'a', 'b', 'c'};
  ASSERT_EQ(SKF_WriteFile(b, cfg, 10, abc, 3), SAR_OK);
  FILEATTRIBUTE info{};
  ASSERT_EQ(SKF_GetFileInfo(b, cfg, &info), SAR_OK);
  EXPECT_EQ(info.FileSize, 13u);
  EXPECT_EQ(VolumeFile(img, "B_cfg"), std::string("12345\0\0\0\0\0abc", 13));
  EXPECT_EQ(VolumeFile(img, "cfg"), "");  // the single-mode file is another file
  BYTE big[100] = {};
  ULONG len = 0;
  ASSERT_EQ(SKF_ReadFile(b, cfg, 0, 100, big, &len), SAR_OK);
  EXPECT_EQ(len, 13u);
  ASSERT_EQ(SKF_ReadFile(b, cfg, 10, 100, big, &len), SAR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(big), len), "abc");
  // The file contents never reach the log.
  EXPECT_EQ(LogText().find("616263"), std::string::npos);
  ASSERT_EQ(SKF_DeleteFile(b, cfg), SAR_OK);
  EXPECT_EQ(SKF_GetFileInfo(b, cfg, &info), SAR_FILE_NOT_EXIST);
  EXPECT_EQ(sim_.callCount("SKF_DeleteFile"), 1);
  CmdResult fsck = RunCmd("fsck.fat -n " + img);
  EXPECT_EQ(fsck.status, 0) << fsck.out;
}

// Multi mode: a delete that fails on either side, the volume or the vendor, leaves the file
// deletable, and the retry after the failure is gone removes it from both.
TEST_F(VolumeTest, MultiApplicationDeleteThatFailedCanBeRetried) {
  QEV_REQUIRE_TOOL("mattrib", "mtools");
  QEV_REQUIRE_TOOL("mdir", "mtools");
  using PFN_EnumFiles = ULONG (*)(HAPPLICATION, LPSTR, ULONG*);
  std::string img = AddKey('E');
  Enum();
  DEVHANDLE h = MustConnect('E');
  auto vcreateFile = sim_.Fn<PFN_CreateFile>("SKF_CreateFile");
  auto venumFiles = sim_.Fn<PFN_EnumFiles>("SKF_EnumFiles");
  char nameB[] = "B", assist[] = "fillkey.bin", cfg[] = "cfg";
  {
    HAPPLICATION b = CreateApp(h, nameB);
    ASSERT_EQ(vcreateFile(b, assist, 4, 0xFF, 0xFF), SAR_OK);
    ASSERT_EQ(SKF_CloseApplication(b), SAR_OK);
    FIL f;
    ASSERT_EQ(f_open(&f, (std::to_string(DrvOf(h)) + ":B_fillkey.bin").c_str(), FA_CREATE_ALWAYS | FA_WRITE), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
  }
  HAPPLICATION b = nullptr;
  auto openB = [&] { ASSERT_EQ(SKF_OpenApplication(h, nameB, &b), SAR_OK); };
  // Volume attributes are changed with the key disconnected, as another machine would.
  auto setAttribute = [&](const char* change) {
    Disconnect(h);
    CmdResult r = RunCmd("mattrib -i " + img + " " + change + " ::B_cfg");
    EXPECT_EQ(r.status, 0) << r.out;
    h = MustConnect('E');
    openB();
  };
  auto onVolume = [&] { return RunCmd("mdir -b -i " + img + " ::B_cfg").status == 0; };
  auto atVendor = [&] {
    char list[256] = {};
    ULONG size = sizeof list;
    EXPECT_EQ(venumFiles(b, list, &size), SAR_OK);
    for (const char* n = list; *n; n += std::strlen(n) + 1)
      if (std::strcmp(n, cfg) == 0) return true;
    return false;
  };
  struct Case {
    const char* name;
    std::function<void()> fail, heal;
    ULONG failure;
    bool leftOnVolume;  // after the failed delete
  };
  const Case cases[] = {
      {"the volume refuses the delete (a read-only file)", [&] { setAttribute("+r"); },
       [&] { setAttribute("-r"); }, SAR_FILEERR, true},
      {"the vendor refuses the marker delete", [&] { sim_.setResult("SKF_DeleteFile", SAR_FAIL); },
       [&] { sim_.setResult("SKF_DeleteFile", 0xFFFFFFFF); }, SAR_FAIL, false},
  };
  openB();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SKF_CreateFile(b, cfg, 0, 0xFF, 0xFF), SAR_OK);
    c.fail();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(SKF_DeleteFile(b, cfg), c.failure);
    EXPECT_EQ(onVolume(), c.leftOnVolume);
    EXPECT_TRUE(atVendor()) << "the marker went before the delete was done";
    c.heal();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(SKF_DeleteFile(b, cfg), SAR_OK);
    EXPECT_FALSE(onVolume());
    EXPECT_FALSE(atVendor());
    FILEATTRIBUTE info{};
    EXPECT_EQ(SKF_GetFileInfo(b, cfg, &info), SAR_FILE_NOT_EXIST);
  }
  // A volume file that no marker names is not the application's to delete.
  {
    FIL f;
    ASSERT_EQ(f_open(&f, (std::to_string(DrvOf(h)) + ":B_cfg").c_str(), FA_CREATE_ALWAYS | FA_WRITE), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
  }
  EXPECT_EQ(SKF_DeleteFile(b, cfg), SAR_FILE_NOT_EXIST);
  EXPECT_TRUE(onVolume());
}

// The application's file is made read-only on the volume (by another machine), so creating it
// again fails at the volume, after the vendor step, and the undo cannot remove the volume file.
// The file is still the application's: the marker names it and it reads as before. Once the
// attribute is gone, the retry creates it (emptied) and leaves marker and volume file together.
TEST_F(VolumeTest, MultiApplicationCreationTheVolumeRefusesKeepsTheFileNamedAndTheRetryCompletesIt) {
  QEV_REQUIRE_TOOL("mattrib", "mtools");
  QEV_REQUIRE_TOOL("mdir", "mtools");
  QEV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  using PFN_EnumFiles = ULONG (*)(HAPPLICATION, LPSTR, ULONG*);
  std::string img = AddKey('E');
  Enum();
  DEVHANDLE h = MustConnect('E');
  ASSERT_NE(h, nullptr);
  char nameB[] = "B", assist[] = "fillkey.bin", cfg[] = "cfg";
  {  // application B in multi mode: the vendor holds its assist file, the volume its key file
    HAPPLICATION app = CreateApp(h, nameB);
    ASSERT_EQ(sim_.Fn<PFN_CreateFile>("SKF_CreateFile")(app, assist, 4, 0xFF, 0xFF), SAR_OK);
    ASSERT_EQ(SKF_CloseApplication(app), SAR_OK);
    FIL f;
    ASSERT_EQ(f_open(&f, (std::to_string(DrvOf(h)) + ":B_fillkey.bin").c_str(), FA_CREATE_ALWAYS | FA_WRITE), FR_OK);
    UINT bw = 0;
    ASSERT_EQ(f_write(&f, "key", 3, &bw), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
  }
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
    h = MustConnect('E');
    ASSERT_EQ(SKF_OpenApplication(h, nameB, &b), SAR_OK);
  };
  const auto onVolume = [&] { return RunCmd("mdir -b -i " + img + " ::B_cfg").status == 0; };
  const auto atVendor = [&] {
    char list[256] = {};
    ULONG len = sizeof list;
    EXPECT_EQ(sim_.Fn<PFN_EnumFiles>("SKF_EnumFiles")(b, list, &len), SAR_OK);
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
  h = MustConnect('E');
  ASSERT_EQ(SKF_OpenApplication(h, nameB, &b), SAR_OK);
  EXPECT_EQ(SKF_DeleteFile(b, cfg), SAR_OK);
  EXPECT_FALSE(onVolume());
  EXPECT_FALSE(atVendor());
}

TEST_F(VolumeTest, FileErrorsAndPathLikeNames) {
  QEV_REQUIRE_TOOL("mcopy", "mtools");
  std::string img = AddKey('E');
  Enum();
  DEVHANDLE h = MustConnect('E');
  HAPPLICATION a = CreateApp(h, "A");
  char never[] = "never";
  BYTE b[4] = {1, 2, 3, 4};
  EXPECT_EQ(SKF_WriteFile(a, never, 0, b, 4), SAR_FILE_NOT_EXIST);
  ULONG len;
  EXPECT_EQ(SKF_ReadFile(a, never, 0, 4, b, &len), SAR_FILE_NOT_EXIST);
  EXPECT_EQ(SKF_DeleteFile(a, never), SAR_OK);  // nothing to delete
  for (const char* bad : {"1:A_fillkey.bin", "../x", "a/b", "a\\b", "..", ".", "x\ny"}) {
    std::string n = bad;
    EXPECT_EQ(SKF_CreateFile(a, n.data(), 0, 0, 0), SAR_INVALIDPARAMERR) << bad;
    EXPECT_EQ(SKF_ReadFile(a, n.data(), 0, 4, b, &len), SAR_INVALIDPARAMERR) << bad;
    EXPECT_EQ(SKF_DeleteDynamicFile(h, n.data()), SAR_INVALIDPARAMERR) << bad;
  }
  std::string longName(64, 'n');
  EXPECT_EQ(SKF_CreateFile(a, longName.data(), 0, 0, 0), SAR_NAMELENERR);
  std::string fits(63, 'n');
  EXPECT_EQ(SKF_CreateFile(a, fits.data(), 0, 0, 0), SAR_OK);
  EXPECT_EQ(VolumeFile(img, fits), "");
  EXPECT_EQ(SKF_CreateFile(reinterpret_cast<HAPPLICATION>(0x4444), never, 0, 0, 0), SAR_FAIL);
}

// A volume damaged elsewhere: the file's cluster chain loops back to its first cluster. Reading
// and writing it are file errors, and neither changes the image; deleting it removes the file and
// gives its clusters back, which leaves a sound volume.
TEST_F(VolumeTest, LoopedClusterChainCannotBeReadOrWrittenButCanBeDeleted) {
  QEV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  std::string img = AddKey('E');
  Enum();
  DEVHANDLE h = MustConnect('E');
  HAPPLICATION a = CreateApp(h, "A");
  char data[] = "data";
  ASSERT_EQ(SKF_CreateFile(a, data, 0, 0xFF, 0xFF), SAR_OK);
  BYTE boot[512];
  {
    std::ifstream in(img, std::ios::binary);
    in.read(reinterpret_cast<char*>(boot), sizeof boot);
  }
  const uint32_t spc = boot[13], rsvd = boot[14] | (boot[15] << 8), nfats = boot[16];
  const uint32_t nroot = boot[17] | (boot[18] << 8), fatsz = boot[22] | (boot[23] << 8);
  uint32_t tsect = boot[19] | (boot[20] << 8);
  if (tsect == 0) tsect = boot[32] | (boot[33] << 8) | (boot[34] << 16) | (uint32_t{boot[35]} << 24);
  ASSERT_NE(fatsz, 0u) << "the key's volume is expected to be FAT12 or FAT16";
  const uint32_t clusters = (tsect - rsvd - nfats * fatsz - nroot / 16) / spc;
  std::vector<BYTE> content(3 * spc * 512 + 10);
  for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<BYTE>(i * 7);
  ASSERT_EQ(SKF_WriteFile(a, data, 0, content.data(), static_cast<ULONG>(content.size())), SAR_OK);
  DWORD first = 0;
  {
    FIL f;
    ASSERT_EQ(f_open(&f, (std::to_string(DrvOf(h)) + ":data").c_str(), FA_READ), FR_OK);
    first = f.sclust;
    f_close(&f);
  }
  Disconnect(h);
  {
    // The third cluster leads back to the first, in every FAT.
    std::fstream io(img, std::ios::binary | std::ios::in | std::ios::out);
    const uint32_t clst = first + 2;
    for (uint32_t k = 0; k < nfats; k++) {
      const std::streamoff fat = static_cast<std::streamoff>(rsvd + k * fatsz) * 512;
      if (clusters <= 4084) {
        const std::streamoff at = fat + clst + clst / 2;
        BYTE b[2];
        io.seekg(at);
        io.read(reinterpret_cast<char*>(b), 2);
        if (clst & 1) {
          b[0] = static_cast<BYTE>((b[0] & 0x0F) | ((first << 4) & 0xF0));
          b[1] = static_cast<BYTE>(first >> 4);
        } else {
          b[0] = static_cast<BYTE>(first);
          b[1] = static_cast<BYTE>((b[1] & 0xF0) | ((first >> 8) & 0x0F));
        }
        io.seekp(at);
        io.write(reinterpret_cast<char*>(b), 2);
      } else {
        const BYTE b[2] = {static_cast<BYTE>(first), static_cast<BYTE>(first >> 8)};
        io.seekp(fat + 2 * clst);
        io.write(reinterpret_cast<const char*>(b), 2);
      }
    }
  }
  CmdResult fsck = RunCmd("fsck.fat -n " + img);
  EXPECT_NE(fsck.out.find("Circular cluster chain"), std::string::npos) << fsck.out;
  h = MustConnect('E');
  char nameA[] = "A";
  ASSERT_EQ(SKF_OpenApplication(h, nameA, &a), SAR_OK);
  const std::size_t before = FileDigest(img);
  std::vector<BYTE> out(content.size());
  ULONG len = 0;
  EXPECT_EQ(SKF_ReadFile(a, data, 0, static_cast<ULONG>(out.size()), out.data(), &len), SAR_FILEERR);
  BYTE more[] = {1, 2, 3};
  EXPECT_EQ(SKF_WriteFile(a, data, static_cast<ULONG>(content.size()), more, 3), SAR_FILEERR);
  EXPECT_EQ(SKF_WriteFile(a, data, 0, more, 3), SAR_FILEERR);
  EXPECT_EQ(FileDigest(img), before);
  EXPECT_EQ(SKF_DeleteFile(a, data), SAR_OK);
  EXPECT_EQ(SKF_ReadFile(a, data, 0, static_cast<ULONG>(out.size()), out.data(), &len), SAR_FILE_NOT_EXIST);
  // All that is left for a disk check is the fourth cluster, which the loop cut off the chain.
  fsck = RunCmd("fsck.fat -n " + img);
  EXPECT_NE(fsck.out.find("Reclaimed 1 unused cluster"), std::string::npos) << fsck.out;
  EXPECT_EQ(fsck.out.find("Circular"), std::string::npos) << fsck.out;
  EXPECT_EQ(fsck.out.find("\n/"), fsck.out.find("\n" + img)) << "no file is named\n" << fsck.out;
}

class DynamicInfoTest : public VolumeTest {
 protected:
  void SetUp() override {
    VolumeTest::SetUp();
    img_ = AddKey('E');
    Enum();
    h_ = MustConnect('E');
  }
  ULONG Save(const std::string& key, const std::string& value) {
    return SKF_SaveDynamicInfo(h_, reinterpret_cast<BYTE*>(const_cast<char*>(key.data())), static_cast<ULONG>(key.size()),
                               reinterpret_cast<BYTE*>(const_cast<char*>(value.data())), static_cast<ULONG>(value.size()));
  }
  ULONG Get(const std::string& key, std::string* value) {
    BYTE buf[256] = {};
    ULONG rv = SKF_GetDynamicInfo(h_, reinterpret_cast<BYTE*>(const_cast<char*>(key.data())),
                                  static_cast<ULONG>(key.size()), buf);
    if (value) *value = std::string(reinterpret_cast<char*>(buf), strnlen(reinterpret_cast<char*>(buf), 256));
    return rv;
  }
  std::string img_;
  DEVHANDLE h_ = nullptr;
};

TEST_F(DynamicInfoTest, FileBytesAfterSaveAndUpdate) {
  QEV_REQUIRE_TOOL("mcopy", "mtools");
  std::string v;
  // Long enough that no random temporary name in the log can contain it by chance.
  const std::string secret = "dynamic-value-7Qz";
  EXPECT_EQ(Get("k", &v), SAR_FILE_NOT_EXIST);
  ASSERT_EQ(Save("k", secret), SAR_OK);
  std::string file = VolumeFile(img_, "DynamicInfo.txt");
  ASSERT_EQ(file.size(), 1280u);
  std::string expect(1280, '\0');
  expect[0] = '1';
  expect[64] = 'k';
  expect.replace(1024, secret.size(), secret);
  EXPECT_TRUE(file == expect);
  ASSERT_EQ(Save("k", "xy"), SAR_OK);
  std::string again = VolumeFile(img_, "DynamicInfo.txt");
  EXPECT_EQ(again.substr(0, 1024), file.substr(0, 1024));  // the head is unchanged
  EXPECT_EQ(again.substr(1024, 3), std::string("xy\0", 3));
  EXPECT_EQ(Get("k", &v), SAR_OK);
  EXPECT_EQ(v, "xy");
  EXPECT_EQ(LogText().find(secret), std::string::npos);  // values never reach the log
}

TEST_F(DynamicInfoTest, KeysMatchExactly) {
  ASSERT_EQ(Save("abc", "value of abc"), SAR_OK);
  ASSERT_EQ(Save("abd", "value of abd"), SAR_OK);
  std::string v;
  EXPECT_EQ(Get("ab", &v), SAR_FAIL);
  ASSERT_EQ(Save("ab", "value of ab"), SAR_OK);  // a new key, not an update of abc
  EXPECT_EQ(Get("abc", &v), SAR_OK);
  EXPECT_EQ(v, "value of abc");
  EXPECT_EQ(Get("ab", &v), SAR_OK);
  EXPECT_EQ(v, "value of ab");
  EXPECT_EQ(Get("zz", &v), SAR_FAIL);
}

TEST_F(DynamicInfoTest, FullStoreAndLengths) {
  for (int i = 0; i < 15; i++) ASSERT_EQ(Save("key" + std::to_string(i), "v" + std::to_string(i)), SAR_OK);
  EXPECT_EQ(Save("key15", "v"), SAR_NO_ROOM);
  ASSERT_EQ(Save("key7", "new seven"), SAR_OK);  // updates still work in a full store
  std::string v;
  EXPECT_EQ(Get("key7", &v), SAR_OK);
  EXPECT_EQ(v, "new seven");
  EXPECT_EQ(Get("key14", &v), SAR_OK);
  EXPECT_EQ(v, "v14");
  EXPECT_EQ(Get("key15", &v), SAR_FAIL);
  std::string k64(64, 'k'), k63(63, 'k');
  BYTE val[4] = {1};
  EXPECT_EQ(SKF_SaveDynamicInfo(h_, reinterpret_cast<BYTE*>(k64.data()), 0x140, val, 1), SAR_INVALIDPARAMERR);
  EXPECT_EQ(SKF_SaveDynamicInfo(h_, reinterpret_cast<BYTE*>(k63.data()), 0x13F, val, 1), SAR_INVALIDPARAMERR);
  std::string longValue(300, 'v');
  EXPECT_EQ(Save("key7", longValue), SAR_INVALIDPARAMERR);  // not stored cut to 44 bytes
  EXPECT_EQ(Save("", "x"), SAR_INVALIDPARAMERR);
  EXPECT_EQ(SKF_SaveDynamicInfo(reinterpret_cast<DEVHANDLE>(0x99), val, 1, val, 1), SAR_FAIL);
  char store[] = "DynamicInfo.txt";
  EXPECT_EQ(SKF_DeleteDynamicFile(h_, store), SAR_OK);
  EXPECT_EQ(Get("key7", &v), SAR_FILE_NOT_EXIST);
  EXPECT_EQ(SKF_DeleteDynamicFile(h_, store), SAR_FILEERR);
}

// A store the volume refuses to change is a file error, not SAR_FAIL (which says the device handle
// is unknown), whether the volume refuses to open it, to move in it or to write it; nothing changes.
TEST_F(DynamicInfoTest, AStoreTheVolumeRefusesToChangeIsAFileError) {
  QEV_REQUIRE_TOOL("mattrib", "mtools");
  QEV_REQUIRE_TOOL("mcopy", "mtools");
  // Points the root entry of TWIN.BIN at the store's first cluster: two entries on one chain, so
  // the store may be read but not written.
  auto shareChain = [&] {
    const std::string src = (dir_ / "twin").string();
    std::ofstream(src) << "x";
    CmdResult c = RunCmd("mcopy -i " + img_ + " " + src + " ::TWIN.BIN");
    ASSERT_EQ(c.status, 0) << c.out;
    std::fstream io(img_, std::ios::binary | std::ios::in | std::ios::out);
    BYTE boot[512];
    io.read(reinterpret_cast<char*>(boot), sizeof boot);
    const uint32_t rsvd = boot[14] | (boot[15] << 8), nfats = boot[16], nroot = boot[17] | (boot[18] << 8);
    const uint32_t fatsz = boot[22] | (boot[23] << 8);
    ASSERT_NE(fatsz, 0u) << "the key's volume is expected to be FAT12 or FAT16";
    std::vector<char> root(nroot * 32);
    const std::streamoff at = static_cast<std::streamoff>(rsvd + nfats * fatsz) * 512;
    io.seekg(at);
    io.read(root.data(), static_cast<std::streamsize>(root.size()));
    std::streamoff twin = -1;
    char first[2] = {};
    for (size_t i = 0; i < root.size(); i += 32) {
      if (std::memcmp(&root[i], "TWIN    BIN", 11) == 0) twin = at + static_cast<std::streamoff>(i);
      if (std::memcmp(&root[i], "DYNAMI", 6) == 0 && std::memcmp(&root[i + 8], "TXT", 3) == 0 && root[i + 11] != 0x0F)
        std::memcpy(first, &root[i + 26], 2);
    }
    ASSERT_GE(twin, 0);
    ASSERT_TRUE(first[0] || first[1]);
    io.seekp(twin + 26);
    io.write(first, 2);
  };
  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"read-only store (the open fails)",
       [&] {
         CmdResult r = RunCmd("mattrib -i " + img_ + " +r ::DynamicInfo.txt");
         ASSERT_EQ(r.status, 0) << r.out;
       }},
      {"store sharing its clusters (the seek and the write fail)", shareChain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char store[] = "DynamicInfo.txt";
    SKF_DeleteDynamicFile(h_, store);
    char twin[] = "TWIN.BIN";
    SKF_DeleteDynamicFile(h_, twin);
    ASSERT_EQ(Save("kept", "old value"), SAR_OK);
    Disconnect(h_);
    c.damage();
    ASSERT_FALSE(HasFatalFailure());
    h_ = MustConnect('E');
    const std::size_t before = FileDigest(img_);
    EXPECT_EQ(Save("kept", "new value"), SAR_FILEERR);  // the value slot of a stored key
    EXPECT_EQ(Save("added", "value"), SAR_FILEERR);     // the head, for a new key
    std::string v;
    EXPECT_EQ(Get("kept", &v), SAR_OK);
    EXPECT_EQ(v, "old value");
    EXPECT_EQ(FileDigest(img_), before);
    if (HasFailure()) return;
    Disconnect(h_);
    CmdResult r = RunCmd("mattrib -i " + img_ + " -r ::DynamicInfo.txt");
    ASSERT_EQ(r.status, 0) << r.out;
    h_ = MustConnect('E');
  }
}

}  // namespace
