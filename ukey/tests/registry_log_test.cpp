// Node lists and the device registry; the log port's lines, folder and rotation.
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cctype>
#include <cstring>

#include "devlist.h"
#include "ukey_log.h"
#include "ukey_test_util.h"

using namespace ukey;
using namespace ukeytest;

namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { lstInit(&list_); }
  void TearDown() override {
    while (list_.first) {
      Node* n = list_.first;
      lstDelete(&list_, n);
      delete reinterpret_cast<DevNode*>(n);
    }
  }
  DevNode* Add(int drv, const char* name) {
    DevNode* n = devListAddNode(&list_);
    n->drvNum = static_cast<int8_t>(drv);
    std::snprintf(n->devName, sizeof n->devName, "%s", name);
    return n;
  }
  NodeList list_;
};

TEST_F(Registry, FreeDriveNumbers) {
  char text[8] = "unset";
  EXPECT_EQ(findAvaliableDrvNum(&list_, text), 0);
  EXPECT_STREQ(text, "0:");
  Add(0, "A");
  Add(2, "B");
  EXPECT_EQ(findAvaliableDrvNum(&list_, text), 1);
  EXPECT_STREQ(text, "1:");
  for (int d : {1, 3, 4, 5, 6, 7, 8, 9}) Add(d, "X");
  std::strcpy(text, "unset");
  EXPECT_EQ(findAvaliableDrvNum(&list_, text), -1);
  EXPECT_STREQ(text, "unset");
}

TEST_F(Registry, LookupsByNameHandleAndApplication) {
  DevNode* a = Add(0, "E:");
  DevNode* b = Add(1, "F:");
  a->hDev = reinterpret_cast<DEVHANDLE>(0x10);
  b->hDev = reinterpret_cast<DEVHANDLE>(0x20);
  EXPECT_EQ(findNodeByDevName(&list_, "F:"), b);
  EXPECT_EQ(findNodeByDevName(&list_, "G:"), nullptr);
  EXPECT_EQ(findNodeByhDev(&list_, reinterpret_cast<DEVHANDLE>(0x20)), b);
  EXPECT_EQ(findNodeByhDev(&list_, reinterpret_cast<DEVHANDLE>(0x30)), nullptr);
  ASSERT_EQ(addAppInfoToNode(b, reinterpret_cast<HAPPLICATION>(0x77), "app"), 0);
  int slot = -1;
  EXPECT_EQ(findNodeByhApp(&list_, reinterpret_cast<HAPPLICATION>(0x77), &slot), b);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(getAppIndexByAppName(b, "app"), 0);
  EXPECT_EQ(getAppIndexByAppName(b, "other"), -1);
}

TEST_F(Registry, ApplicationSlots) {
  DevNode* n = Add(0, "E:");
  for (int i = 0; i < 10; i++) {
    ASSERT_EQ(addAppInfoToNode(n, reinterpret_cast<HAPPLICATION>(0x100 + i), ("app" + std::to_string(i)).c_str()), 0);
  }
  AppSlot before[10];
  std::memcpy(before, n->apps, sizeof before);
  EXPECT_EQ(addAppInfoToNode(n, reinterpret_cast<HAPPLICATION>(0x999), "eleventh"), -1);
  EXPECT_EQ(std::memcmp(before, n->apps, sizeof before), 0);
  // An existing name replaces only the handle.
  EXPECT_EQ(addAppInfoToNode(n, reinterpret_cast<HAPPLICATION>(0x555), "app3"), 0);
  EXPECT_EQ(n->apps[3].hApp, reinterpret_cast<HAPPLICATION>(0x555));
  EXPECT_STREQ(n->apps[3].name, "app3");
  // Names are stored cut to 31 characters; the full name then misses.
  DevNode* m = Add(1, "F:");
  std::string forty(40, 'n');
  ASSERT_EQ(addAppInfoToNode(m, reinterpret_cast<HAPPLICATION>(0x1), forty.c_str()), 0);
  EXPECT_EQ(std::string(m->apps[0].name), forty.substr(0, 31));
  EXPECT_EQ(getAppIndexByAppName(m, forty.c_str()), -1);
}

TEST_F(Registry, DeletingANodeNotInTheListChangesNothing) {
  DevNode* a = Add(0, "A");
  DevNode* b = Add(1, "B");
  DevNode stray{};
  stray.links.previous = &a->links;
  testing::internal::CaptureStdout();
  lstDelete(&list_, &stray.links);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("it's a dummy node!"), std::string::npos) << out;
  EXPECT_EQ(list_.count, 2);
  EXPECT_EQ(list_.first, &a->links);
  EXPECT_EQ(list_.last, &b->links);
  EXPECT_EQ(a->links.next, &b->links);
  // A real delete of the middle keeps the links whole.
  DevNode* c = Add(2, "C");
  lstDelete(&list_, &b->links);
  delete b;
  EXPECT_EQ(list_.count, 2);
  EXPECT_EQ(a->links.next, &c->links);
  EXPECT_EQ(c->links.previous, &a->links);
}

TEST(HexText, LowerCaseTwoDigits) {
  uint8_t bytes[] = {0x00, 0xAB, 0x0F};
  char out[7];
  HexText(bytes, 3, out);
  EXPECT_STREQ(out, "00ab0f");
}

TEST(LogPort, LinesPerLevel) {
  std::string path = LogFilePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path, (UkeyEnvironment::root_ / "config/plovk-app/logs/vlklog/plovk_ukey_s.log").string());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ULOGE("error line %d", 1);
  ULOGI("info line");
  ULOGD("debug line");
  ULOGV("verbose line");
  elog_i("LONGTAGNAME", "long tag line");
  std::string log = LogText();
  // One line of the log that ends with the text, or "" when none does.
  auto lineOf = [&log](const std::string& text) {
    size_t at = log.find(text + "\n");
    if (at == std::string::npos) return std::string();
    size_t start = log.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return log.substr(start, at + text.size() - start);
  };
  // "[yyyy-mm-dd hh:mm:ss:mmm" has digits everywhere but at fixed places.
  auto timeOk = [](const std::string& t) {
    if (t.size() != 24 || t[0] != '[') return false;
    for (size_t i = 1; i < t.size(); i++) {
      bool sep = i == 5 || i == 8 || i == 11 || i == 14 || i == 17 || i == 20;
      if (sep ? !std::strchr("- ::", t[i]) : !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    }
    return true;
  };
  std::string e = lineOf("error line 1");
  ASSERT_FALSE(e.empty()) << log;
  EXPECT_EQ(e.substr(0, 11), "E/UKEY     ");
  EXPECT_TRUE(timeOk(e.substr(11, 24))) << e;
  EXPECT_EQ(e.substr(35), "] error line 1");
  std::string i = lineOf("info line");
  EXPECT_EQ(i.substr(0, 11), "I/UKEY     ");
  EXPECT_TRUE(timeOk(i.substr(11, 24))) << i;
  EXPECT_EQ(i.substr(35), "] info line");
  std::string d = lineOf("debug line");
  EXPECT_EQ(d.substr(0, 11), "D/UKEY     ");
  EXPECT_TRUE(timeOk(d.substr(11, 24))) << d;
  std::string pid = std::to_string(getpid()).substr(0, 5);
  std::string tid = std::to_string(syscall(SYS_gettid)).substr(0, 4);
  std::string pidText = std::string(pid.size() < 4 ? 4 - pid.size() : 0, '0') + pid;
  EXPECT_EQ(d.substr(35), " pid:" + pidText + "  tid:" + std::string(tid.size() < 4 ? 4 - tid.size() : 0, '0') + tid + "] debug line") << d;
  EXPECT_EQ(log.find("verbose line"), std::string::npos);
  std::string l = lineOf("long tag line");
  EXPECT_EQ(l.substr(0, 15), "I/LONGTAGNAME [") << l;
  // A message too long for one line is cut so that the line with its newline fills 4096 bytes.
  std::string huge(5000, 'z');
  ULOGE("%s", huge.c_str());
  log = LogText();
  size_t start = log.rfind("E/UKEY");
  size_t end = log.find('\n', start);
  EXPECT_EQ(end - start + 1, 4096u);
}

TEST(LogPort, RotatesPastTheSizeLimit) {
  std::string path = LogFilePath();
  ASSERT_FALSE(path.empty());
  // Grow the file past the limit from outside; the next line rotates it.
  {
    std::ofstream f(path, std::ios::app | std::ios::binary);
    f << std::string(kLogMaxSize + 10, '.');
  }
  ULOGI("after rotation");
  EXPECT_TRUE(fs::exists(path + ".0"));
  EXPECT_GT(fs::file_size(path + ".0"), static_cast<uintmax_t>(kLogMaxSize));
  std::string fresh = LogText();
  EXPECT_LT(fresh.size(), 200u);
  EXPECT_NE(fresh.find("after rotation"), std::string::npos);
}

}  // namespace

namespace {

TEST(Settings, VendorLibraryOnlyFromAnAbsolutePathAndPinFromTheSetting) {
  setenv("PLOVK_UKEY_VENDOR_LIB", "libSKF_usb.so", 1);
  ukey::ReloadSettingsForTest();
  EXPECT_TRUE(ukey::Settings().vendorLibrary.empty());
  unsetenv("PLOVK_UKEY_VENDOR_LIB");
  ukey::ReloadSettingsForTest();
  EXPECT_EQ(ukey::Settings().vendorLibrary, std::string(QEV_BIN_DIR) + "/libSKF_usb.so");
  EXPECT_EQ(ukey::Settings().pin, "123456");
  setenv("PLOVK_UKEY_MIN_TRIES", "0", 1);  // out of range: the default stays
  ukey::ReloadSettingsForTest();
  EXPECT_EQ(ukey::Settings().minPinTries, 2u);
  unsetenv("PLOVK_UKEY_MIN_TRIES");
  setenv("PLOVK_UKEY_VENDOR_LIB", (std::string(QEV_BIN_DIR) + "/libSKF_usb.so").c_str(), 1);
  ukey::ReloadSettingsForTest();
}

}  // namespace
