// Node lists and the device registry; the log port's lines, folder and rotation.
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cstring>
#include <regex>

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
  const std::string time = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3})";
  EXPECT_TRUE(std::regex_search(log, std::regex("\nE/UKEY     " + time + R"(\] error line 1\n)"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("\nI/UKEY     " + time + R"(\] info line\n)"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("\nD/UKEY     " + time + R"( pid:\d{4,5}  tid:\d{4}\] debug line\n)"))) << log;
  EXPECT_EQ(log.find("verbose line"), std::string::npos);
  EXPECT_TRUE(std::regex_search(log, std::regex("\nI/LONGTAGNAME " + time + R"(\] long tag line\n)"))) << log;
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
