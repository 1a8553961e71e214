#include "app/app_base_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "helpers/log.h"
#include "helpers/text.h"
#include "qev/testsupport/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The program folder of every case: AppBaseInfo keeps the first program folder it finds for the
// life of the process, so all cases, in any order and in every pass, share this one, emptied
// before and after each case. Its name is Chinese: the folder is named by the file system's own
// bytes (UTF-8), in every path made from it.
const std::string& ProgramFolder() {
  static const qev::testsupport::TempFolder folder("qev_appinfo_");
  static const std::string path = [] {
    const fs::path p = folder.path() / "\xe7\xa8\x8b\xe5\xba\x8f\xe7\x9b\xae\xe5\xbd\x95";  // 程序目录
    fs::create_directory(p);
    return p.string();
  }();
  return path;
}

class AppBaseInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ProgramFolder();
    Empty();
    ::setenv("QEV_MODULE_DIR", dir_.c_str(), 1);
    ::setenv("QEV_FOLDER_LOCAL_APPDATA", (dir_ + "/local").c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    AppBaseInfo::UseLastWriteAsCreationTime(true);
    // The page facts a case changes are put back after it.
    language_ = info.GetAppLanguage();
    servers_ = info.GetCrashServers();
    login_ = info.IsLogin();
    nid_ = info.GetNid();
  }
  void TearDown() override {
    info.SetAppLanguage(language_);
    info.SetCrashServers(servers_);
    info.SetLoginState(login_);
    info.SetNid(nid_);
    AppBaseInfo::UseLastWriteAsCreationTime(false);
    Empty();
  }
  void Empty() {
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
  }
  void Write(const std::string& rel, const std::string& text, int64_t mtime = -1) {
    fs::path p = fs::path(dir_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (mtime >= 0) {
      struct timespec t[2];
      t[0].tv_sec = t[1].tv_sec = mtime;
      t[0].tv_nsec = t[1].tv_nsec = 0;
      ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
    }
  }
  std::string dir_;
  AppBaseInfo& info = AppBaseInfo::GetInstance();
  std::string language_, nid_;
  std::vector<CrashServerEntry> servers_;
  bool login_ = false;
};

TEST_F(AppBaseInfoTest, ProtocolLinkTable) {
  const std::pair<const wchar_t*, const char*> cases[] = {
      {L"app.exe halvora2.0://abc/", "abc"},
      {L"app.exe xhalvora2.0://abc/", "abc"},                    // prefix not at the start
      {L"app.exe halvora2.0://join?cid=123", "join?cid=123"},    // last character kept
      {L"app.exe \"halvora2.0://join?cid=1&n=a b/\"", "join?cid=1&n=a b"},
      {L"app.exe halvora2.0://", ""},
      {L"app.exe --flag", "join?cid=7"},                         // unchanged
      {L"app.exe", ""},
  };
  for (auto& [line, link] : cases) {
    info.ParseProtocolArgument(L"app.exe halvora2.0://join?cid=7");
    info.ParseProtocolArgument(line);
    EXPECT_EQ(info.GetProtocolArgument(), link) << std::string(line, line + wcslen(line));
  }
}

TEST_F(AppBaseInfoTest, FoldersAndVersionFiles) {
  EXPECT_EQ(info.GetModuleDir(), dir_ + "/");
  EXPECT_TRUE(fs::is_directory(info.GetModuleDir()));
  EXPECT_EQ(info.GetLogDir(), Utf8ToUnicode(dir_) + L"/log");
  EXPECT_EQ(info.JoinModulePathW(L"a.exe"), Utf8ToUnicode(dir_) + L"/a.exe");
  struct Case {
    const char* text;
    std::string bit;
    bool json;
  };
  const Case cases[] = {
      {"{\"version\": \"2.2.01\", \"bit\": \"32\"}", "2.2.01:32", true},
      {"// build info\n{\"version\": \"3.0\"}", "3.0:", true},
      {"{\"version\": \"2.2.01\", \"bit\": {\"x\": 1}}", "", true},
      {"[1, 2]", "", true},
      {"version = 2.2.01", "", false},
      {nullptr, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "missing");
    fs::remove(dir_ + "/config/version.json");
    if (c.text) Write("config/version.json", c.text);
    EXPECT_EQ(info.GetVersionBit(), c.bit);
    std::string styled = info.GetVersionJson();
    EXPECT_EQ(!styled.empty(), c.json);
    if (c.json) { EXPECT_NE(styled.find('\n'), std::string::npos); }
  }
  Write("config/version.json", "// build info\n{\"version\": \"3.0\"}");
  EXPECT_NE(info.GetVersionJson().find("// build info"), std::string::npos);  // comments kept
}

TEST_F(AppBaseInfoTest, DateRangeAndLatestFile) {
  const int64_t may1 = 1714521600;  // 2024-05-01 00:00:00 UTC
  EXPECT_EQ(AppBaseInfo::ParseDateTime("2024-05-01 00:00:00"), may1);
  EXPECT_EQ(AppBaseInfo::ParseDateTime("2024- 5- 1 00:00:00"), may1);
  Write("log/meeting/c_start.log", "", may1);
  Write("log/meeting/a_last.log", "", may1 + 86399);
  Write("log/meeting/b_next.log", "", may1 + 86400);
  Write("log/meeting/d.txt", "", may1 + 10);
  std::vector<std::string> names{"kept"};
  ASSERT_TRUE(info.FindAppointedRangeDateFile(names, dir_ + "/log/meeting/*.log", "2024-05-01", "2024-05-01"));
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "a_last.log", "c_start.log"}));
  names.clear();
  EXPECT_TRUE(info.FindAppointedRangeDateFile(names, dir_ + "/log/meeting/*.log", "2023-01-01", "2023-01-02"));
  EXPECT_TRUE(names.empty());
  std::vector<std::string> lines;
  std::mutex mu;
  qevlog::SetCapture([&](qevlog::Severity, const std::string& l) {
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back(l);
  });
  EXPECT_FALSE(info.FindAppointedRangeDateFile(names, dir_ + "/log/meeting/*.dmp", "2024-05-01", "2024-05-01"));
  std::string latest = "untouched";
  EXPECT_FALSE(info.FindLastestFile(latest, dir_ + "/nowhere/*"));
  qevlog::SetCapture(nullptr);
  EXPECT_EQ(latest, "untouched");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("FindAppointedRangeDateFile@"), std::string::npos);
  EXPECT_NE(lines[0].find("not found file: " + dir_ + "/log/meeting/*.dmp,"), std::string::npos);
  // Equal times: the first in byte order; a strictly later time wins.
  Write("local/Temp/orvo_logs/OrvoMeet_b.log", "", may1);
  Write("local/Temp/orvo_logs/OrvoMeet_a.log", "", may1);
  Write("local/Temp/orvo_logs/other.log", "", may1 + 500);
  std::string name;
  EXPECT_EQ(info.GetLatestEngineLogPath(name), dir_ + "/local/Temp/orvo_logs/OrvoMeet_a.log");
  EXPECT_EQ(name, "OrvoMeet_a.log");
  Write("local/Temp/orvo_logs/OrvoMeet_0.log", "", may1 + 1);
  EXPECT_EQ(info.GetLatestEngineLogPath(name), dir_ + "/local/Temp/orvo_logs/OrvoMeet_0.log");
  std::string folder;
  names.clear();
  ASSERT_TRUE(info.FindEngineLogsInRange(folder, names, "2024-05-01", "2024-05-01"));
  EXPECT_EQ(folder, dir_ + "/local/Temp/orvo_logs/");
  EXPECT_EQ(names, (std::vector<std::string>{"OrvoMeet_0.log", "OrvoMeet_a.log", "OrvoMeet_b.log"}));
}

TEST_F(AppBaseInfoTest, PageFactsAreCopiedUnderALock) {
  info.SetNid("n-1");
  info.SetLoginState(true);
  EXPECT_EQ(info.GetNid(), "n-1");
  info.SetLoginState(false);
  EXPECT_FALSE(info.IsLogin());
  EXPECT_EQ(info.GetNid(), "");
  EXPECT_EQ(info.GetAppLanguage(), "CN");
  // Readers on upload threads copy the list while the main thread replaces it.
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  auto reader = [&] {
    while (!stop) {
      std::vector<CrashServerEntry> copy = info.GetCrashServers();
      for (auto& e : copy)
        if (e.urls.size() != copy.size() || e.appId != copy.front().appId) ++torn;
    }
  };
  std::thread r1(reader), r2(reader);
  for (int i = 0; i < 3000; ++i) {
    std::vector<CrashServerEntry> list(static_cast<std::size_t>(i % 4 + 1));
    for (auto& e : list) {
      e.appId = "app" + std::to_string(i);
      e.id = "crash";
      e.urls.assign(list.size(), "https://crash.example/" + std::to_string(i));
    }
    info.SetCrashServers(list);
    info.SetAppLanguage(i % 2 ? "zh-CN" : "en");
  }
  stop = true;
  r1.join();
  r2.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
