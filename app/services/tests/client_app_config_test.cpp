#include "app/client_app_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "helpers/log.h"
#include "qev/testsupport/temp_folder.h"

namespace {

class ClientAppConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QEV_MODULE_DIR", dir_.c_str(), 1);
    qevlog::SetCapture([this](qevlog::Severity s, const std::string& line) {
      std::lock_guard<std::mutex> lock(mu_);
      if (s <= qevlog::error) errors_.push_back(line);
    });
  }
  void TearDown() override {
    qevlog::SetCapture(nullptr);
    ::unsetenv("QEV_MODULE_DIR");
  }
  void Write(const std::string& text) { std::ofstream(dir_ + "/config_app.ini", std::ios::binary) << text; }
  std::size_t Errors() {
    std::lock_guard<std::mutex> lock(mu_);
    return errors_.size();
  }
  qev::testsupport::TempFolder folder_{"qev_appcfg_"};
  const std::string dir_ = folder_.path().string();
  std::mutex mu_;
  std::vector<std::string> errors_;
};

TEST_F(ClientAppConfigTest, LookupTable) {
  struct Case {
    const char* what;
    const char* text;
    int logLevel;
    std::string meidaUrl;
    bool error;
  };
  const Case cases[] = {
      {"empty file", "", -1, "", false},
      {"plain", "logLevel = 4;\nmeidaUrl = \"https://m.example\";\n", 4, "https://m.example", false},
      {"a string is no integer", "logLevel = \"4\";\nmeidaUrl = 5;", -1, "", false},
      {"grouped key not looked at", "app : { logLevel = 4; meidaUrl = \"x\"; };", -1, "", false},
      {"later duplicate wins", "logLevel = 2;\n# note\nlogLevel = 5;\nmeidaUrl = \"a\"\nmeidaUrl = \"b\"", 5, "b", false},
      {"duplicates inside a group stay an error", "g = { a = 1; a = 2; };\nlogLevel = 3;", -1, "", true},
      {"duplicate beside nested values", "logLevel = [1, 2];\nx = { logLevel = 9; };\nlogLevel = 6;", 6, "", false},
      {"malformed", "logLevel = = 4;", -1, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.text);
    ClientAppConfig config("config_app.ini");
    std::size_t before = Errors();
    EXPECT_EQ(config.GetInt("logLevel"), c.logLevel);
    EXPECT_EQ(config.GetString("meidaUrl"), c.meidaUrl);
    EXPECT_EQ(Errors() - before, c.error ? 2u : 0u);  // one line per lookup
  }
}

TEST_F(ClientAppConfigTest, FileCreatedEmptyReReadAndGpuFlag) {
  std::string path = dir_ + "/config_app.ini";
  ClientAppConfig config("config_app.ini");
  EXPECT_EQ(config.path(), path);
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  for (const char* key : {"debugMode", "runProcdump", "logLevel", "use_pak_skin"}) EXPECT_EQ(config.GetInt(key), -1) << key;
  EXPECT_EQ(config.GetString("meidaAppId"), "");
  Write("use_pak_skin = 0;");
  EXPECT_EQ(config.GetInt("use_pak_skin"), 0);  // read again at every lookup
  EXPECT_EQ(std::filesystem::file_size(path), 17u);  // never written by the reader
  EXPECT_FALSE(config.GetGpuDoNotSupportWhiteBoard());
  config.SetGpuDoNotSupportWhiteBoard(true);
  EXPECT_TRUE(config.GetGpuDoNotSupportWhiteBoard());
}

TEST_F(ClientAppConfigTest, UncreatableFileReadsEmpty) {
  // A program folder below a plain file: nothing can be created there, even as root.
  std::ofstream(dir_ + "/plain") << "x";
  ::setenv("QEV_MODULE_DIR", (dir_ + "/plain/").c_str(), 1);
  ClientAppConfig config("config_app.ini");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/plain/config_app.ini"));
  std::size_t before = Errors();
  EXPECT_EQ(config.GetInt("logLevel"), -1);
  EXPECT_EQ(config.GetString("meidaAppId"), "");
  EXPECT_EQ(Errors() - before, 2u);
}

TEST(DropEarlierDuplicatesTest, BlanksOnlyEarlierTopLevelSettings) {
  const std::pair<std::string, std::string> cases[] = {
      {"a = 1;\na = 2;", "      \na = 2;"},
      {"a = 1 a = 2", "      a = 2"},
      {"a = \"x;a = 3\"; b = true a = 4", "               b = true a = 4"},
      {"g : { a = 1; };\n/* a = 5; */ a = 2;", "g : { a = 1; };\n/* a = 5; */ a = 2;"},
      {"", ""},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(client::config::DropEarlierDuplicates(in), out) << in;
}

}  // namespace
