#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "qev/testsupport/temp_folder.h"
#include "rttrace.h"

namespace {
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream f(m_Path);
    f << "# framework settings\n"
         "[LOG]\n"
         "  LOG_DIR = \"d:/x\"\n"
         "quoted = 'abc'\n"
         "semi = abc;\n"
         "   # hidden = 1\n"
         "flag = TRUE\n"
         "one = 1\n"
         "num = 42\n"
         "[SSL]\n"
         "certCount = 2\n"
         "[log]\n"
         "late = yes\n";
    f.close();
    SetConfigFilePath(m_Path.c_str());
  }
  void TearDown() override { SetConfigFilePath("NULL"); }
  std::string Get(const char* aSection, const char* aKey) {
    char buf[64];
    GetConfigString(aSection, aKey, buf, sizeof(buf));
    return buf;
  }
  qev::testsupport::TempFolder m_Folder{"rtcfg-"};
  std::string m_Path = (m_Folder / "config.ini").string();
};
}  // namespace

TEST_F(ConfigTest, ReaderRules) {
  EXPECT_EQ(Get("log", "log_dir"), "d:/x");
  EXPECT_EQ(Get("LOG", "quoted"), "abc");
  EXPECT_EQ(Get("LOG", "semi"), "abc");
  EXPECT_EQ(Get("LOG", "hidden"), "");
  EXPECT_EQ(Get("LOG", "late"), "");  // a second [LOG] section is never read
  EXPECT_EQ(Get("SSL", "certCount"), "2");
  EXPECT_EQ(Get("NONE", "x"), "");
  EXPECT_TRUE(GetConfigBool("LOG", "flag", false));
  EXPECT_FALSE(GetConfigBool("LOG", "one", true));
  EXPECT_TRUE(GetConfigBool("LOG", "missing", true));
  EXPECT_EQ(GetConfigInt("LOG", "num"), 42);
  EXPECT_EQ(GetConfigInt("LOG", "missing"), 0);
  EXPECT_EQ(GetConfigUInt("SSL", "certCount"), 2u);
  EXPECT_EQ(GetConfigIntFromFile("SSL", "certCount", 7, m_Path.c_str()), 2);
  EXPECT_EQ(GetConfigIntFromFile("SSL", "none", 7, m_Path.c_str()), 7);
  EXPECT_EQ(GetConfigIntFromFile("SSL", "certCount", 7, "/nonexistent/config.ini"), 7);
  char tiny[3];
  EXPECT_TRUE(GetConfigString("LOG", "quoted", tiny, sizeof(tiny)));
  EXPECT_STREQ(tiny, "ab");
}

TEST(TraceHelpers, TextPathAndFileHelpers) {
  char text[] = " \t value \r\n";
  EXPECT_STREQ(TrimBlanks(text), "value");
  EXPECT_TRUE(IsCommentLine("   # x"));
  EXPECT_FALSE(IsCommentLine("   "));
  EXPECT_FALSE(IsCommentLine("a # b"));
  EXPECT_NE(std::string(GetModulePath()).find("commonmodules_src_platform_network"), std::string::npos);
  EXPECT_EQ(std::string(GetModuleDir()) + "/" + GetProgramFileName(), GetModulePath());

  const qev::testsupport::TempFolder base("rtdir-");
  std::string nested = (base / "a/b/c").string();
  EXPECT_EQ(CreateDirectoryEx(nested.c_str()), RT_OK);
  EXPECT_NE(CreateDirectoryEx(nested.c_str()), RT_OK);  // already there
  std::string file = nested + "/head.txt";
  EXPECT_EQ(WriteTextFile(file.c_str(), std::string("hello\0world", 11)), RT_OK);
  EXPECT_EQ(ReadFileHead(file.c_str()), "hello");
  EXPECT_EQ(ReadFileHead("/nonexistent/file"), "");
  RemoveDirectoryFiles(nested.c_str());
  EXPECT_NE(access(nested.c_str(), F_OK), 0);
}
