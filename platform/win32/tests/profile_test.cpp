// Private profile files: reading, creating, replacing and removing entries on a real file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "qev_profile_XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    path_ = dir_ + "/jix.ini";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void put(const std::string& text) { std::ofstream(path_) << text; }
  std::string text() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_, path_;
};

TEST_F(ProfileFile, ReadsIntegersWithTheirDefaults) {
  put("; comment\n[other]\nipcFail=9\n[ MAG ]\n  IpcFail = 12 \nneg=-3\nword=abc\ntail=7x\r\n");
  struct Case {
    const char* section;
    const char* key;
    int def;
    UINT expected;
  } cases[] = {
      {"mag", "ipcFail", 0, 12},  // names match without case and blanks
      {"other", "ipcFail", 0, 9},
      {"mag", "neg", 0, static_cast<UINT>(-3)},
      {"mag", "word", 4, 4},      // no digit: the default
      {"mag", "tail", 0, 7},      // leading digits
      {"mag", "missing", 5, 5},
      {"none", "ipcFail", 6, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetPrivateProfileIntA(c.section, c.key, c.def, path_.c_str()), c.expected) << c.section << "/" << c.key;
  EXPECT_EQ(GetPrivateProfileIntA("mag", "ipcFail", 3, (dir_ + "/absent.ini").c_str()), 3u);
  char buf[4];
  EXPECT_EQ(GetPrivateProfileStringA("mag", "word", "", buf, sizeof buf, path_.c_str()), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(GetPrivateProfileStringA("mag", "IpcFail", "", buf, 2, path_.c_str()), 1u);
  EXPECT_STREQ(buf, "1");
}

TEST_F(ProfileFile, WritesCreateReplaceAndRemove) {
  // A new file and section.
  ASSERT_TRUE(WritePrivateProfileStringA("mag", "ipcFail", "1", path_.c_str()));
  EXPECT_EQ(text(), "[mag]\nipcFail=1\n");
  // Replaced in place; other sections and comments kept.
  put("[a]\nx=1\n\n[mag]\n; keep\nipcFail=1\nother=2\n\n[b]\ny=3\n");
  ASSERT_TRUE(WritePrivateProfileStringA("MAG", "IPCFAIL", "3", path_.c_str()));
  EXPECT_EQ(text(), "[a]\nx=1\n\n[mag]\n; keep\nIPCFAIL=3\nother=2\n\n[b]\ny=3\n");
  EXPECT_EQ(GetPrivateProfileIntA("mag", "ipcFail", 0, path_.c_str()), 3u);
  // A new key goes to the end of its section, before the blank line.
  ASSERT_TRUE(WritePrivateProfileStringA("a", "z", "5", path_.c_str()));
  EXPECT_EQ(text(), "[a]\nx=1\nz=5\n\n[mag]\n; keep\nIPCFAIL=3\nother=2\n\n[b]\ny=3\n");
  // Null value removes the key, null key the section.
  ASSERT_TRUE(WritePrivateProfileStringA("mag", "other", nullptr, path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("b", nullptr, nullptr, path_.c_str()));
  EXPECT_EQ(text(), "[a]\nx=1\nz=5\n\n[mag]\n; keep\nIPCFAIL=3\n\n");
  // Backslashes in the path are folder separators.
  std::string windowsPath = dir_ + "\\jix.ini";
  EXPECT_EQ(GetPrivateProfileIntA("a", "z", 0, windowsPath.c_str()), 5u);
  // A folder that does not exist cannot be written.
  EXPECT_FALSE(WritePrivateProfileStringA("mag", "ipcFail", "1", (dir_ + "/no/such/jix.ini").c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA("mag", "ipcFail", "1", ""));
}

}  // namespace
