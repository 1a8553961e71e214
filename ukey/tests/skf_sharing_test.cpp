// One key shared by several applications, spellings and programs: every file stays its owner's.
// The emulated key, the vendor library stand-in and the FAT module together; a second program is
// the helper process; images checked with dosfstools and mtools.
#include <signal.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "PlovkSkfUkey.h"
#include "adaptor.h"
#include "devlist.h"
#include "ukey_test_util.h"

using namespace ukeytest;

namespace {

using PFN_CreateFile = ULONG (*)(HAPPLICATION, LPSTR, ULONG, ULONG, ULONG);
using PFN_EnumFiles = ULONG (*)(HAPPLICATION, LPSTR, ULONG*);

constexpr const char* kAssist = "fillkey.bin";

class SharedKeyTest : public KeyFixture {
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
  // A key of 2 MiB on the letter, connected.
  DEVHANDLE NewKey(char letter, std::string* img = nullptr) {
    ukeydev::KeyConfig small;
    small.capacitySectors = 4096;
    std::string path = AddKey(letter, small);
    if (img) *img = path;
    ULONG size = 0;
    EXPECT_EQ(SKF_EnumDev(1, nullptr, &size), SAR_OK);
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
  static std::string Drive(DEVHANDLE h) {
    for (ukey::Node* n = ukey::lstNext(&ukey::devList); n; n = ukey::lstNext(n)) {
      auto* d = reinterpret_cast<ukey::DevNode*>(n);
      if (d->hDev == h) return std::to_string(d->drvNum) + ":";
    }
    return "?:";
  }
  // Makes the application, closed; a multi-application one also gets its vendor assist file and
  // its key file on the volume (opened when the volume has it already under another case).
  void Provision(DEVHANDLE h, const std::string& name, bool multi) {
    HAPPLICATION app = nullptr;
    std::string n = name;
    char pin[] = "111111";
    ASSERT_EQ(SKF_CreateApplication(h, n.data(), pin, 10, pin, 10, 0xFF, &app), SAR_OK) << name;
    if (multi) {
      char assist[] = "fillkey.bin";
      ASSERT_EQ(sim_.Fn<PFN_CreateFile>("SKF_CreateFile")(app, assist, 4, 0xFF, 0xFF), SAR_OK);
      FIL f;
      ASSERT_EQ(f_open(&f, (Drive(h) + name + "_" + kAssist).c_str(), FA_OPEN_ALWAYS | FA_WRITE), FR_OK);
      ASSERT_EQ(f_close(&f), FR_OK);
    }
    ASSERT_EQ(SKF_CloseApplication(app), SAR_OK);
  }
  HAPPLICATION Open(DEVHANDLE h, const std::string& name) {
    HAPPLICATION app = nullptr;
    std::string n = name;
    EXPECT_EQ(SKF_OpenApplication(h, n.data(), &app), SAR_OK) << name;
    return app;
  }
  static ULONG Create(HAPPLICATION app, const std::string& file) {
    std::string n = file;
    return SKF_CreateFile(app, n.data(), 0, 0xFF, 0xFF);
  }
  static ULONG Write(HAPPLICATION app, const std::string& file, const std::string& data) {
    std::string n = file, d = data;
    return SKF_WriteFile(app, n.data(), 0, reinterpret_cast<BYTE*>(d.data()), static_cast<ULONG>(d.size()));
  }
  static ULONG Put(HAPPLICATION app, const std::string& file, const std::string& data) {
    const ULONG rv = Create(app, file);
    return rv != SAR_OK ? rv : Write(app, file, data);
  }
  // The file's bytes, or "<rv>" when the read fails.
  static std::string Get(HAPPLICATION app, const std::string& file) {
    std::string n = file;
    BYTE out[64] = {};
    ULONG len = 0;
    const ULONG rv = SKF_ReadFile(app, n.data(), 0, sizeof out, out, &len);
    return rv == SAR_OK ? std::string(reinterpret_cast<char*>(out), len) : "<" + std::to_string(rv) + ">";
  }
  // The application's marker files at the vendor, its assist file left out.
  std::set<std::string> VendorFiles(HAPPLICATION app) {
    char list[1024] = {};
    ULONG size = sizeof list;
    EXPECT_EQ(sim_.Fn<PFN_EnumFiles>("SKF_EnumFiles")(app, list, &size), SAR_OK);
    std::set<std::string> names;
    for (const char* n = list; *n; n += std::strlen(n) + 1)
      if (std::strcmp(n, kAssist) != 0) names.insert(n);
    return names;
  }
  // The names in the volume's root, key files left out.
  static std::set<std::string> VolumeFiles(DEVHANDLE h) {
    std::set<std::string> names;
    DIR dir;
    EXPECT_EQ(f_opendir(&dir, Drive(h).c_str()), FR_OK);
    FILINFO info;
    while (f_readdir(&dir, &info) == FR_OK && info.fname[0]) {
      std::string n = info.fname, tail = n.size() >= 12 ? n.substr(n.size() - 12) : "";
      for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (tail != std::string("_") + kAssist) names.insert(n);
    }
    f_closedir(&dir);
    return names;
  }
  // The volume file's bytes, read around the library.
  static std::string VolumeBytes(DEVHANDLE h, const std::string& name) {
    FIL f;
    if (f_open(&f, (Drive(h) + name).c_str(), FA_READ) != FR_OK) return "<none>";
    char buf[64] = {};
    UINT br = 0;
    f_read(&f, buf, sizeof buf, &br);
    f_close(&f);
    return std::string(buf, br);
  }
  static long long FreeBytes(const std::string& img) {
    CmdResult r = RunCmd("mdir -i " + img + " ::");
    const size_t at = r.out.find("bytes free");
    if (at == std::string::npos) return -1;
    const size_t line = r.out.rfind('\n', at);
    std::string digits;
    for (size_t i = line == std::string::npos ? 0 : line; i < at; i++)
      if (std::isdigit(static_cast<unsigned char>(r.out[i]))) digits.push_back(r.out[i]);
    return digits.empty() ? -1 : std::stoll(digits);
  }
  VendorSim sim_;
  std::set<DEVHANDLE> connected_;
};

// Pairs of application and file names in multi-application mode that the volume could take for
// one file. Each stays its owner's: either both are files of their own, or the one that would
// share is refused before anything is made; what each reads is its own, and the volume holds
// exactly the files the vendor's markers name.
TEST_F(SharedKeyTest, ApplicationAndFileNamesTheVolumeFoldsStayApart) {
  struct Case {
    const char* what;
    const char *app1, *file1, *app2, *file2;
    ULONG create1, create2;
  };
  const Case cases[] = {
      {"applications B and b", "B", "cfg", "b", "cfg", SAR_OK, SAR_FILE_ALREADY_EXIST},
      {"applications b and B", "b", "cfg", "B", "cfg", SAR_OK, SAR_FILE_ALREADY_EXIST},
      // "A_B_x" is application A_B's file x, whichever comes first.
      {"A's B_x, then A_B's x", "A", "B_x", "A_B", "x", SAR_FILE_ALREADY_EXIST, SAR_OK},
      {"A_B's x, then A's B_x", "A_B", "x", "A", "B_x", SAR_OK, SAR_FILE_ALREADY_EXIST},
      {"cfg and CFG", "B", "cfg", "B", "CFG", SAR_OK, SAR_FILE_ALREADY_EXIST},
      {"CFG and cfg", "B", "CFG", "B", "cfg", SAR_OK, SAR_FILE_ALREADY_EXIST},
      {"cfg and cfg.", "B", "cfg", "B", "cfg.", SAR_OK, SAR_INVALIDPARAMERR},
      {"cfg and cfg with a trailing space", "B", "cfg", "B", "cfg ", SAR_OK, SAR_INVALIDPARAMERR},
      {"a long name and its 8.3 alias", "B", "config.txt", "B", "CONF~1.TXT", SAR_OK, SAR_FILE_ALREADY_EXIST},
      {"one file name in two applications", "A", "x", "B", "x", SAR_OK, SAR_OK},
  };
  char letter = 'E';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DEVHANDLE h = NewKey(letter++);
    ASSERT_NE(h, nullptr);
    std::set<std::string> apps = {c.app1, c.app2};
    if (apps.count("A")) apps.insert("A_B");  // in every case that names A: A_B's prefix is A's too
    for (const std::string& a : apps) Provision(h, a, true);
    ASSERT_FALSE(HasFatalFailure());
    HAPPLICATION a1 = Open(h, c.app1), a2 = std::string(c.app1) == c.app2 ? a1 : Open(h, c.app2);
    const std::string bytes1 = std::string(c.app1) + "/" + c.file1, bytes2 = std::string(c.app2) + "/" + c.file2;
    EXPECT_EQ(Create(a1, c.file1), c.create1);
    if (c.create1 == SAR_OK) {
      EXPECT_EQ(Write(a1, c.file1, bytes1), SAR_OK);
    }
    EXPECT_EQ(Create(a2, c.file2), c.create2);
    if (c.create2 == SAR_OK) {
      EXPECT_EQ(Write(a2, c.file2, bytes2), SAR_OK);
    } else {
      EXPECT_NE(Write(a2, c.file2, bytes2), SAR_OK);
    }
    EXPECT_EQ(Get(a1, c.file1), c.create1 == SAR_OK ? bytes1 : "<" + std::to_string(SAR_FILE_NOT_EXIST) + ">");
    if (c.create2 == SAR_OK) {
      EXPECT_EQ(Get(a2, c.file2), bytes2);
    } else {
      EXPECT_NE(Get(a2, c.file2), bytes1) << "the refused name reads the other file";
    }
    std::set<std::string> named;
    for (const char* app : {c.app1, c.app2}) {
      for (const std::string& m : VendorFiles(std::string(app) == c.app1 ? a1 : a2)) named.insert(std::string(app) + "_" + m);
    }
    EXPECT_EQ(VolumeFiles(h), named) << "the vendor's markers and the volume's files disagree";
    Disconnect(h);
  }
}

// Each application keeps the mode its opening found, whichever is opened last: B's files carry its
// name, A's do not, and neither reaches the other's.
TEST_F(SharedKeyTest, EachApplicationKeepsItsModeInEitherOrder) {
  char letter = 'E';
  for (bool multiFirst : {true, false}) {
    SCOPED_TRACE(multiFirst ? "B (multi) opened first" : "A (single) opened first");
    DEVHANDLE h = NewKey(letter++);
    ASSERT_NE(h, nullptr);
    Provision(h, "B", true);
    Provision(h, "A", false);
    ASSERT_FALSE(HasFatalFailure());
    HAPPLICATION b = nullptr, a = nullptr;
    if (multiFirst) {
      b = Open(h, "B");
      a = Open(h, "A");
    } else {
      a = Open(h, "A");
      b = Open(h, "B");
    }
    EXPECT_EQ(Put(b, "cfg", "B-secret"), SAR_OK);
    EXPECT_EQ(Put(a, "cfg", "A-data"), SAR_OK);
    EXPECT_EQ(Get(b, "cfg"), "B-secret");
    EXPECT_EQ(Get(a, "cfg"), "A-data");
    EXPECT_EQ(Write(b, "cfg", "B-again!"), SAR_OK);
    EXPECT_EQ(Get(a, "cfg"), "A-data");
    EXPECT_EQ(VolumeBytes(h, "B_cfg"), "B-again!");
    EXPECT_EQ(VolumeBytes(h, "cfg"), "A-data");
    EXPECT_EQ(VendorFiles(b), std::set<std::string>{"cfg"});
    // The single-mode application cannot reach into B's files nor its key file by their volume names.
    EXPECT_EQ(Create(a, "B_cfg"), SAR_FILE_ALREADY_EXIST);
    EXPECT_EQ(Create(a, "b_fillkey.bin"), SAR_FILE_ALREADY_EXIST);
    EXPECT_EQ(Get(a, "B_cfg"), "<" + std::to_string(SAR_FILE_NOT_EXIST) + ">");
    EXPECT_EQ(Get(b, "cfg"), "B-again!");
    Disconnect(h);
  }
}

// Two programs on one key, each with its copy of the file system: they create files at once,
// every file is there with its bytes and the volume is sound; one program leaves and the other
// goes on, still logged in.
TEST_F(SharedKeyTest, TwoProgramsCreateFilesAtOnceAndOneLeavesWhileTheOtherGoesOn) {
  QEV_REQUIRE_TOOL("fsck.fat", "dosfstools");
  constexpr int kCount = 8;
  std::string img;
  DEVHANDLE h = NewKey('E', &img);
  ASSERT_NE(h, nullptr);
  Provision(h, "parent", false);
  ASSERT_FALSE(HasFatalFailure());
  HAPPLICATION app = Open(h, "parent");
  // Read the root directory into this program's copy before the other program writes it.
  ASSERT_EQ(Put(app, "p_first", "p_first-data"), SAR_OK);
  Child c = SpawnHelper({"files", "E", "c", std::to_string(kCount)});
  ASSERT_EQ(ReadAnswer(c.out), "ready");
  WriteLine(c.in, "go");
  for (int i = 0; i < kCount; i++) {
    const std::string n = "p" + std::to_string(i);
    EXPECT_EQ(Put(app, n, n + "-data"), SAR_OK) << n;
  }
  EXPECT_EQ(ReadAnswer(c.out), "made 0");
  std::vector<std::string> names = {"p_first"};
  for (int i = 0; i < kCount; i++) {
    names.push_back("p" + std::to_string(i));
    names.push_back("c" + std::to_string(i));
  }
  for (const std::string& n : names) EXPECT_EQ(Get(app, n), n + "-data") << n;
  CmdResult fsck = RunCmd("fsck.fat -n " + img);
  EXPECT_EQ(fsck.status, 0) << fsck.out;

  WriteLine(c.in, "quit");
  EXPECT_EQ(ReadAnswer(c.out), "gone 0");
  int st = 0;
  EXPECT_EQ(waitpid(c.pid, &st, 0), c.pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  close(c.in);
  close(c.out);
  EXPECT_EQ(Put(app, "after", "after-data"), SAR_OK);
  EXPECT_EQ(Get(app, "after"), "after-data");
  EXPECT_EQ(Get(app, "c0"), "c0-data");
  fsck = RunCmd("fsck.fat -n " + img);
  EXPECT_EQ(fsck.status, 0) << fsck.out;
}

// The key is logged out when the last program's session ends: a program that ended without
// disconnecting (killed) keeps it logged in for nobody.
TEST_F(SharedKeyTest, TheLastProgramToLeaveLogsTheKeyOut) {
  std::string img;
  DEVHANDLE h = NewKey('E', &img);
  ASSERT_NE(h, nullptr);
  Child c = SpawnHelper({"files", "E", "c", "1"});
  ASSERT_EQ(ReadAnswer(c.out), "ready");
  kill(c.pid, SIGKILL);
  int st = 0;
  EXPECT_EQ(waitpid(c.pid, &st, 0), c.pid);
  close(c.in);
  close(c.out);
  bool loggedIn = false;
  ASSERT_TRUE(ukeydev::KeyImage::GetLoggedIn(img, &loggedIn));
  EXPECT_TRUE(loggedIn);
  Disconnect(h);
  ASSERT_TRUE(ukeydev::KeyImage::GetLoggedIn(img, &loggedIn));
  EXPECT_FALSE(loggedIn) << "the ended program's session kept the key logged in";
}

// A second connect of the live key that fails (the vendor refuses it, or refuses the other case
// of its letter) leaves the live connection as it was: its files read and write.
TEST_F(SharedKeyTest, ARefusedSecondConnectLeavesTheLiveOneWorking) {
  DEVHANDLE h = NewKey('E');
  ASSERT_NE(h, nullptr);
  Provision(h, "A", false);
  ASSERT_FALSE(HasFatalFailure());
  HAPPLICATION app = Open(h, "A");
  ASSERT_EQ(Put(app, "cfg", "live"), SAR_OK);
  struct Case {
    const char* what;
    const char* name;
    bool forced;
  };
  const Case cases[] = {{"the vendor refuses E:", "E:", true}, {"e:, a name the vendor does not know", "e:", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.forced) sim_.setResult("SKF_ConnectDev", SAR_FAIL);
    std::string name = c.name;
    DEVHANDLE second = nullptr;
    EXPECT_NE(SKF_ConnectDev(name.data(), &second), SAR_OK);
    if (c.forced) sim_.setResult("SKF_ConnectDev", 0xFFFFFFFF);
    EXPECT_EQ(Get(app, "cfg"), "live");
    EXPECT_EQ(Write(app, "cfg", "LIVE"), SAR_OK);
    EXPECT_EQ(Get(app, "cfg"), "LIVE");
    EXPECT_EQ(Put(app, "new", "new"), SAR_OK);
    EXPECT_EQ(Write(app, "cfg", "live"), SAR_OK);
  }
  std::string longName = "E:" + std::string(30, 'x');  // 32 characters: more than the registry keeps
  DEVHANDLE other = nullptr;
  const int vendorConnects = sim_.callCount("SKF_ConnectDev");
  const int drives = ukey::drvList.count;
  EXPECT_EQ(SKF_ConnectDev(longName.data(), &other), SAR_NAMELENERR);
  EXPECT_EQ(sim_.callCount("SKF_ConnectDev"), vendorConnects);
  EXPECT_EQ(ukey::drvList.count, drives);
  longName.pop_back();  // 31 characters: the vendor decides
  EXPECT_NE(SKF_ConnectDev(longName.data(), &other), SAR_NAMELENERR);
  EXPECT_EQ(sim_.callCount("SKF_ConnectDev"), vendorConnects + 1);
  EXPECT_EQ(Get(app, "cfg"), "live");
}

// A write whose end the volume has no room for is refused before the file grows: the free space
// and the file stay as they were. A write that fits still extends the file.
TEST_F(SharedKeyTest, AWriteThatTheVolumeHasNoRoomForTakesNoSpace) {
  QEV_REQUIRE_TOOL("mdir", "mtools");
  std::string img;
  DEVHANDLE h = NewKey('E', &img);
  ASSERT_NE(h, nullptr);
  Provision(h, "A", false);
  ASSERT_FALSE(HasFatalFailure());
  HAPPLICATION app = Open(h, "A");
  ASSERT_EQ(Create(app, "fill"), SAR_OK);
  std::vector<BYTE> mib(1 << 20, 0x5A);
  ASSERT_EQ(SKF_WriteFile(app, const_cast<char*>("fill"), 0, mib.data(), static_cast<ULONG>(mib.size())), SAR_OK);
  ASSERT_EQ(Create(app, "big"), SAR_OK);
  struct Case {
    const char* what;
    ULONG offset;
    ULONG result;
  };
  const Case cases[] = {
      {"far past the end of any FAT volume", 0x7FFFFFFF, SAR_FILEERR},
      {"inside the key but past its free space", 3u << 19, SAR_FILEERR},  // 1.5 MiB of a 2 MiB key
      {"inside the free space", 1u << 18, SAR_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const long long before = FreeBytes(img);
    ASSERT_GT(before, 0);
    FILEATTRIBUTE info{};
    ASSERT_EQ(SKF_GetFileInfo(app, const_cast<char*>("big"), &info), SAR_OK);
    const ULONG size = info.FileSize;
    BYTE one = 1;
    EXPECT_EQ(SKF_WriteFile(app, const_cast<char*>("big"), c.offset, &one, 1), c.result);
    ASSERT_EQ(SKF_GetFileInfo(app, const_cast<char*>("big"), &info), SAR_OK);
    if (c.result == SAR_OK) {
      EXPECT_EQ(info.FileSize, c.offset + 1);
      EXPECT_LT(FreeBytes(img), before);
    } else {
      EXPECT_EQ(info.FileSize, size);
      EXPECT_EQ(FreeBytes(img), before);
    }
  }
  EXPECT_EQ(Put(app, "small", "fits"), SAR_OK);
}

// Names the volume refuses or would change are refused before the vendor's marker or the volume
// file is made, in both modes; a marker of such a name that an older release left behind can
// still be deleted.
TEST_F(SharedKeyTest, NamesTheVolumeRefusesLeaveNoMarker) {
  DEVHANDLE h = NewKey('E');
  ASSERT_NE(h, nullptr);
  Provision(h, "B", true);
  Provision(h, "A", false);
  ASSERT_FALSE(HasFatalFailure());
  HAPPLICATION b = Open(h, "B"), a = Open(h, "A");
  const char* names[] = {"a*b", "q?", "x\"y", "l<", "g>", "p|", "d\x7F", "\xC4\xE3\xBA\xC3" /* GBK */,
                         "\xFF", "\xC0\xAF" /* overlong "/" */, "cfg.", "cfg "};
  const int vendorCreates = sim_.callCount("SKF_CreateFile");
  for (const char* n : names) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Create(b, n), SAR_INVALIDPARAMERR);
    EXPECT_EQ(Create(a, n), SAR_INVALIDPARAMERR);
  }
  EXPECT_EQ(sim_.callCount("SKF_CreateFile"), vendorCreates);
  EXPECT_TRUE(VendorFiles(b).empty());
  EXPECT_TRUE(VolumeFiles(h).empty());
  char stuck[] = "a*b";
  ASSERT_EQ(sim_.Fn<PFN_CreateFile>("SKF_CreateFile")(b, stuck, 10, 0xFF, 0xFF), SAR_OK);
  EXPECT_EQ(SKF_DeleteFile(b, stuck), SAR_OK);
  EXPECT_TRUE(VendorFiles(b).empty());
  EXPECT_EQ(Put(b, "cfg", "fine"), SAR_OK);
  EXPECT_EQ(Get(b, "cfg"), "fine");
}

}  // namespace
