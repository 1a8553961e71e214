#include "qevsdk/config_files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qevsdk/device_settings.h"
#include "qevsdk/language.h"
#include "qev/testsupport/test_folder.h"

using qev::testsupport::TestFolder;

namespace {

// The names in a folder, sorted: what a write leaves behind.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class AppConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { AppConfig::GetInstance().SetPath(dir.file("config.ini")); }
  void TearDown() override { AppConfig::GetInstance().SetPath(""); }
  TestFolder dir;
};

TEST_F(AppConfigTest, ReadsNeverCreateTheFileDefaultsDoAndValuesReadBack) {
  auto& cfg = AppConfig::GetInstance();
  EXPECT_EQ(cfg.GetInt("enableSingleWindowMode", 1), 1);
  EXPECT_FALSE(cfg.HasKey("lastMsgTime"));
  EXPECT_FALSE(dir.exists("config.ini"));

  EXPECT_EQ(cfg.CreateDefaults(), ConfigFileState::kCreated);
  EXPECT_EQ(cfg.GetInt("enableFilterGreenRect", -5), 1);
  EXPECT_EQ(cfg.GetInt("debugMode", -5), 0);
  EXPECT_EQ(cfg.GetGroupString("ui", "VideoCaptureProfile", "?"), "MAX");
  EXPECT_FALSE(cfg.HasKey("lastMsgTime"));  // no default: its absence means "never"

  ASSERT_EQ(cfg.Write("lastMsgTime", int64_t{1700000000123}), 0);
  EXPECT_TRUE(cfg.HasKey("lastMsgTime"));
  EXPECT_EQ(cfg.GetInt64("lastMsgTime"), int64_t{1700000000123});
  EXPECT_EQ(cfg.GetInt("enableSingleWindowMode", -5), 1);  // other keys kept
  EXPECT_EQ(cfg.CreateDefaults(), ConfigFileState::kOk);
  EXPECT_EQ(cfg.GetInt64("lastMsgTime"), int64_t{1700000000123});
}

TEST_F(AppConfigTest, MissingKeysAreAddedAndUserValuesKept) {
  dir.write("config.ini", "debugMode = 1;\nui = { VideoCaptureProfile = \"720p\"; };\n");
  EXPECT_EQ(AppConfig::GetInstance().CreateDefaults(), ConfigFileState::kOk);
  EXPECT_EQ(AppConfig::GetInstance().GetInt("debugMode", 0), 1);
  EXPECT_EQ(AppConfig::GetInstance().GetInt("enableSingleWindowMode", -1), 1);
  EXPECT_EQ(AppConfig::GetInstance().GetGroupString("ui", "VideoCaptureProfile", ""), "720p");
  EXPECT_EQ(AppConfig::GetInstance().GetGroupString("ui", "VideoSubscribeProfile", ""), "MAX");
}

TEST_F(AppConfigTest, MalformedFileReportedAndReplacedByDefaults) {
  dir.write("config.ini", "debugMode = = 1 {{{\n");
  auto& cfg = AppConfig::GetInstance();
  EXPECT_EQ(cfg.GetInt("debugMode", 7), 7);  // read: default, no crash
  EXPECT_EQ(cfg.Write("lastMsgTime", 5), -1);  // never overwrites what it cannot read
  EXPECT_EQ(cfg.CreateDefaults(), ConfigFileState::kReplaced);
  EXPECT_TRUE(dir.exists("config.ini.bad"));
  EXPECT_EQ(cfg.GetInt("debugMode", 7), 0);
  EXPECT_EQ(cfg.Write("lastMsgTime", 5), 0);
}

// Runs `write` in a child process whose files may not grow past `limit` bytes (a full disk, in
// effect) and returns what it answered (-100 when the child did not end normally).
int WriteWithFileSizeLimit(rlim_t limit, const std::function<int()>& write) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    rlimit rl{};
    ::getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &rl);
    ::_exit(write() + 100);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -100;
  return WEXITSTATUS(status) - 100;
}

// A disk that fills while the new file is written: the write fails, and the file read before is
// still there whole.
TEST_F(AppConfigTest, WriteCutShortByAFullDiskFailsAndKeepsTheFile) {
  std::string text = "debugMode = 1;\n";
  for (int i = 0; i < 40; ++i) text += "userKey" + std::to_string(i) + " = " + std::to_string(1000 + i) + ";\n";
  dir.write("config.ini", text);
  auto& cfg = AppConfig::GetInstance();
  EXPECT_EQ(WriteWithFileSizeLimit(64, [&] { return cfg.Write("lastMsgTime", int64_t{42}); }), -1);
  EXPECT_EQ(dir.read("config.ini"), text);
  EXPECT_EQ(cfg.GetInt("userKey39", 0), 1039);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"config.ini"});

  auto& anti = AntiFraudConfig::GetInstance();
  anti.SetPath(dir.file("config_anti_fraud.ini"));
  ASSERT_EQ(anti.Write("LastShareInfoLeakWarning", std::string(200, '7')), 0);
  EXPECT_EQ(WriteWithFileSizeLimit(64, [&] { return anti.SetInt("NotShowShareSelectWarning", 1); }), -1);
  EXPECT_EQ(anti.GetString("LastShareInfoLeakWarning"), std::string(200, '7'));
  anti.SetPath("");
}

// Two writers of one file (here the two libconfig files pointed at one path): the second writes
// and replaces the file while the first holds its whole text just before its own replace. Neither
// may write into the other's temporary or find it gone.
int g_innerWrite = 1;
bool g_holding = false;
void WriteAgainInside(const std::string&) {
  if (g_holding) return;
  g_holding = true;
  g_innerWrite = AntiFraudConfig::GetInstance().Write("inner", "second writer");
}

TEST_F(AppConfigTest, TwoWritersOfOneFileKeepTheirTemporariesApart) {
  dir.write("config.ini", "debugMode = 1;\n");
  auto& anti = AntiFraudConfig::GetInstance();
  anti.SetPath(dir.file("config.ini"));
  g_holding = false;
  SetConfigWriteHoldForTesting(&WriteAgainInside);
  const int outer = AppConfig::GetInstance().Write("outer", int64_t{7});
  SetConfigWriteHoldForTesting(nullptr);
  anti.SetPath("");
  ASSERT_TRUE(g_holding);
  EXPECT_EQ(g_innerWrite, 0);
  EXPECT_EQ(outer, 0);
  // The last replace wins whole: the first writer's text, read before the second wrote.
  auto& cfg = AppConfig::GetInstance();
  EXPECT_EQ(cfg.GetInt64("outer"), 7);
  EXPECT_EQ(cfg.GetInt("debugMode", 0), 1);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"config.ini"});
}

TEST_F(AppConfigTest, DeviceStoreReadsProfilesOnReset) {
  struct Case {
    const char* file;  // null: no file
    const char* capture;
    int resolution;
  };
  const Case cases[] = {
      {nullptr, "MAX", 4},
      {"ui = { VideoCaptureProfile = \"360p\"; };", "360p", 2},
      {"ui = { VideoSubscribeProfile = \"720p\"; };", "MAX", 4},
      {"ui = { VideoCaptureProfile = \"90p\"; };", "90p", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    std::filesystem::remove(dir.file("config.ini"));
    if (c.file) dir.write("config.ini", c.file);
    DeviceSettings::Instance().SetMirror(true);
    DeviceSettings::Instance().SetAudioRecordDeviceId("mic-2");
    DeviceSettings::Instance().ResetDevices();
    EXPECT_EQ(DeviceSettings::Instance().GetCaptureProfile(), c.capture);
    EXPECT_EQ(DeviceSettings::Instance().GetCaptureResolution(), c.resolution);
    EXPECT_EQ(DeviceSettings::Instance().GetAudioRecordDevice(), "default");
    EXPECT_FALSE(DeviceSettings::Instance().IsMirror());
  }
}

TEST(ProfileLevelTest, NamesMapToLevels) {
  const std::pair<const char*, int> cases[] = {{"1080p", 4}, {"720p", 3}, {"480p", 2}, {"360p", 2},
                                               {"240p", 1},  {"180p", 1}, {"120p", 0}, {"90p", 0},
                                               {"MAX", 4},   {"", 4},     {"720P", 4}};
  for (auto& [name, level] : cases) EXPECT_EQ(DeviceSettings::ProfileLevel(name), level) << name;
}

TEST(AntiFraudConfigTest, WritesCreateTheFileReadsDoNot) {
  TestFolder dir;
  auto& cfg = AntiFraudConfig::GetInstance();
  cfg.SetPath(dir.file("sub/config_anti_fraud.ini"));
  EXPECT_EQ(cfg.GetString("LastShareInfoLeakWarning"), "");
  EXPECT_EQ(cfg.GetInt("NotShowShareSelectWarning", 0), 0);
  EXPECT_FALSE(dir.exists("sub/config_anti_fraud.ini"));
  ASSERT_EQ(cfg.Write("LastShareInfoLeakWarning", "1700000000"), 0);
  ASSERT_EQ(cfg.SetInt("NotShowShareSelectWarning", 1), 0);
  ASSERT_EQ(cfg.Write("LastShareInfoLeakWarning", "1700000001"), 0);  // set again
  EXPECT_EQ(cfg.GetString("LastShareInfoLeakWarning"), "1700000001");
  EXPECT_EQ(cfg.GetInt("NotShowShareSelectWarning", 0), 1);
  EXPECT_EQ(cfg.Write("bad key\";x", "v"), -1);  // a key can never inject syntax
  cfg.SetPath("");
}

class UiConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { UiConfig::GetInstance().SetPath(dir.file("skin/uiconfig.ini")); }
  void TearDown() override { UiConfig::GetInstance().SetPath(""); }
  TestFolder dir;
};

TEST_F(UiConfigTest, GetIntClampsAndFallsBack) {
  struct Case {
    const char* file;  // null: missing
    int expected;
  };
  const Case cases[] = {
      {nullptr, 960},
      {"[ui]\nMainDefaultHeight=700\n", 960},        // key missing
      {"[ui]\nMainDefaultWidth=1280\n", 1280},
      {"[ui]\nMainDefaultWidth=100\n", 600},          // below min
      {"[ui]\nMainDefaultWidth=123456\n", 9999},      // above max
      {"[ui]\nMainDefaultWidth=wide\n", 960},         // not a number
      {"[ui]\nMainDefaultWidth=0800\n", 800},         // decimal, never octal
      {"[ui\nMainDefaultWidth=1280\n", 960},          // malformed file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "missing");
    std::filesystem::remove(dir.file("skin/uiconfig.ini"));
    if (c.file) dir.write("skin/uiconfig.ini", c.file);
    UiConfig::GetInstance().Load();
    EXPECT_EQ(UiConfig::GetInstance().GetInt("ui", "MainDefaultWidth", 960, 600, 9999), c.expected);
  }
}

TEST_F(UiConfigTest, CreateDefaultsFillsMissingKeysAndReplacesMalformedFile) {
  dir.write("skin/uiconfig.ini", "[ui]\nSplitNum=16\nMainDefaultWidth=1000\n");
  EXPECT_EQ(UiConfig::GetInstance().CreateDefaults(), ConfigFileState::kOk);
  ASSERT_TRUE(UiConfig::GetInstance().Load());
  EXPECT_EQ(UiConfig::GetInstance().GetInt("ui", "MainDefaultWidth", 0, 0, 9999), 1000);
  EXPECT_EQ(UiConfig::GetInstance().GetInt("ui", "MinSetFocusUserCnt", 0, 0, 9999), 3);
  EXPECT_EQ(UiConfig::GetInstance().GetInt("ui", "SplitNum", 0, 0, 9999), 16);

  dir.write("skin/uiconfig.ini", "[ui\ngarbage");
  EXPECT_EQ(UiConfig::GetInstance().CreateDefaults(), ConfigFileState::kReplaced);
  ASSERT_TRUE(UiConfig::GetInstance().Load());
  EXPECT_EQ(UiConfig::GetInstance().GetInt("ui", "VideoSubscribeProfile", 0, 0, 9999), 4);
}

TEST(ClientVersionTest, CutBeforeTheLastDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"{\"version\":\"2.2.01.3\"}", "2.2.01"},
      {"{\"version\":\"7\"}", "0"},
      {"{\"version\":\"7.\"}", "0"},
      {"not json", "0"},
      {"{\"other\":1}", "0"},
  };
  for (auto& [json, expected] : cases) {
    TestFolder dir;
    dir.write("config/version.json", json);
    EXPECT_EQ(ReadClientVersion(dir.path()), expected) << json;
  }
  TestFolder empty;
  EXPECT_EQ(ReadClientVersion(empty.path()), "");
}

// ---- language files ----

std::string Package(int count, const std::string& extra = "") {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Language>\n<Group>\n";
  for (int i = 0; i < count; ++i)
    xml += "  <Text id=\"" + std::to_string(30000 + i) + "\" text=\"text " + std::to_string(i) +
           "\" tooltip=\"tip " + std::to_string(i) + "\"/>\n";
  xml += extra + "</Group>\n</Language>\n";
  return xml;
}

TEST(LanguageManagerTest, PackagesByCodeWithFallbackAndFirstDefinitionWins) {
  TestFolder dir;
  dir.write("skin/lang/ChineseSimplified/zh-CN.lng",
            Package(12, "<TEXT ID=\"30000\" TEXT=\"dup\"/><text id=\"30112\" text=\"%d 分钟\" "
                        "tipvalue=\"tv\"/><Text text=\"no id\"/>"));
  dir.write("skin/lang/English/en-US.lng", Package(9));
  qevLanguageManager lm(dir.path());
  lm.SetLanguage("fr-FR", false);  // unknown code: the zh-CN package
  EXPECT_TRUE(lm.IsLanguagePackageLoadingSuccess());
  EXPECT_EQ(lm.ResolvedCode(), "zh-CN");
  EXPECT_EQ(lm.GetText(30000), L"text 0");
  EXPECT_EQ(lm.GetToolTip(30001), L"tip 1");
  EXPECT_EQ(lm.GetTipValue(30112), L"tv");
  EXPECT_EQ(lm.GetText(30112), L"%d 分钟");
  EXPECT_EQ(lm.GetTipValue(30000), L"");  // tooltip-less / absent attribute
  EXPECT_EQ(lm.GetText(1), L"");          // unknown id: empty

  lm.SetLanguage("en-US", false);  // nine texts: a failed load
  EXPECT_FALSE(lm.IsLanguagePackageLoadingSuccess());
  lm.SetLanguage("zh-CN", true);  // the cached package again
  EXPECT_TRUE(lm.IsLanguagePackageLoadingSuccess());
  lm.Reset();
  EXPECT_FALSE(lm.IsLanguagePackageLoadingSuccess());
  EXPECT_EQ(lm.GetText(30000), L"");
}

TEST(LangParserTest, IniLanguageFilesByCode) {
  TestFolder dir;
  dir.write("skin/lang/kit/zh-CN.lng", "[lang]\nok=确定\ncancel=取消\n");
  dir.write("skin/lang/kit/english.lng", "[lang]\nok=OK\n");
  auto& p = CLangParser::GetInstance();
  p.SetRoot(dir.path());
  ASSERT_TRUE(p.SelectLanguage("EN"));
  EXPECT_EQ(p.GetText("ok"), "OK");
  EXPECT_EQ(p.GetText("cancel"), "");
  ASSERT_TRUE(p.SelectLanguage("XX"));  // anything else: zh-CN
  EXPECT_EQ(p.GetText("cancel"), "取消");
  dir.write("skin/lang/kit/english.lng", "[lang\nok");
  EXPECT_FALSE(p.SelectLanguage("EN"));
  EXPECT_EQ(p.GetText("ok"), "");
  p.SetRoot("");
}

}  // namespace
