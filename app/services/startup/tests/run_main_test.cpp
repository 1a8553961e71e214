// The first instance's life through a recording browser shell, and the plain-window shell's loop.
#include "app/run_main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/outside_meeting_setting.h"
#include "app/proxy_setting.h"
#include "helpers/log.h"
#include "qev/testsupport/temp_folder.h"

#include <duilib/UIManager.h>

namespace {

namespace fs = std::filesystem;

struct Record {
  std::vector<std::string> calls;
  client::ShellWindowConfig window;
  client::MessageLoopKind loop = client::MessageLoopKind::Standard;
  client::BrowserSettings settings;
  int subProcessCode = -1;
  bool multiThreaded = false;
  bool initializes = true;
};
Record g_record;

class RecordingShell : public client::BrowserShell {
 public:
  void EnableHighDpiSupport() override { Note("dpi"); }
  int ExecuteProcess(HINSTANCE) override {
    Note("execute");
    return g_record.subProcessCode;
  }
  void PopulateSettings(client::BrowserSettings& s) override {
    Note("populate");
    g_record.settings = s;
    s.multi_threaded_message_loop = g_record.multiThreaded;
  }
  bool Initialize(HINSTANCE, const client::BrowserSettings&, client::MessageLoopKind loop) override {
    Note("initialize");
    g_record.loop = loop;
    return g_record.initializes;
  }
  void RegisterSchemeHandlers() override { Note("schemes"); }
  bool HasSwitch(const std::string& name) override { return name == "always-on-top"; }
  HWND CreateRootWindow(const client::ShellWindowConfig& config) override {
    Note("window");
    g_record.window = config;
    return reinterpret_cast<HWND>(0x1234);
  }
  int RunMessageLoop() override {
    Note("loop");
    return 7;
  }
  void ShutdownContext() override { Note("shutdown"); }
  void DestroyMessageLoop() override { Note("destroy loop"); }
  void DestroyContext() override { Note("destroy context"); }

 private:
  static void Note(const char* call) { g_record.calls.emplace_back(call); }
};

// The program folder and the working folder lie under this folder, which lasts as long as the
// process: AppBaseInfo keeps the first program folder it finds for the life of the process, so a
// second run of the suite must find its configuration and skin in the same place.
const fs::path& RunMainRoot() {
  static const qev::testsupport::TempFolder folder("qev_runmain_");
  return folder.path();
}

class RunMainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = RunMainRoot();
    // The program folder has a Chinese name: its configuration, skin and watcher are found by the
    // file system's own bytes.
    prog_ = dir_ / "\xe7\xa8\x8b\xe5\xba\x8f\xe7\x9b\xae\xe5\xbd\x95";  // 程序目录
    fs::create_directories(prog_ / "config");
    for (auto& [name, value] : env_) {
      const char* v = ::getenv(name);
      value = v ? std::optional<std::string>(v) : std::nullopt;
    }
    ::setenv("QEV_MODULE_DIR", prog_.c_str(), 1);
    ::setenv("QEV_FOLDER_LOCAL_APPDATA", (dir_ / "local").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    old_ = fs::current_path();
    fs::current_path(dir_);
    std::ofstream(prog_ / "config_app.ini") << "use_pak_skin = 0;\n";
    client::SetBrowserShellFactory([]() -> std::unique_ptr<client::BrowserShell> {
      return std::make_unique<RecordingShell>();
    });
  }
  // The process as the suite found it: its folders, the outside-meeting database that the first
  // window's sizing opened in the working folder closed, and the log off with the severity a
  // process starts with (a configuration without a level switches the log off).
  static void TearDownTestSuite() {
    client::SetBrowserShellFactory(nullptr);
    qevOutsideMeetingSetting::GetInstance()->CloseDataBase();
    fs::current_path(old_);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    for (const auto& [name, value] : env_) {
      if (value) ::setenv(name, value->c_str(), 1);
      else ::unsetenv(name);
    }
    qevlog::Shutdown();
    qevlog::SetMaxSeverity(qevlog::info);
  }
  void SetUp() override { g_record = Record{}; }
  static inline fs::path dir_, prog_, old_;
  static inline std::pair<const char*, std::optional<std::string>> env_[] = {
      {"QEV_MODULE_DIR", {}}, {"QEV_FOLDER_LOCAL_APPDATA", {}}, {"XDG_DATA_HOME", {}}, {"XDG_CONFIG_HOME", {}}};
};

TEST_F(RunMainTest, BrowserProcessRunsTheShellInOrderAndAnswersTheLoopsResult) {
  g_record.multiThreaded = true;
  EXPECT_EQ(client::RunMain(nullptr, SW_SHOW), 7);
  const std::vector<std::string> order = {"dpi",  "execute",  "populate",    "initialize",   "schemes",
                                          "window", "loop", "shutdown", "destroy loop", "destroy context"};
  EXPECT_EQ(g_record.calls, order);
  EXPECT_EQ(g_record.settings.no_sandbox, 1);
  EXPECT_EQ(g_record.settings.remote_debugging_port, 0) << "not in debug mode";
  EXPECT_EQ(g_record.settings.background_color, 0x000000FFu);
  EXPECT_EQ(g_record.settings.log_severity, 99);
  EXPECT_EQ(g_record.loop, client::MessageLoopKind::MultiThreaded);
  const client::ShellWindowConfig& w = g_record.window;
  EXPECT_TRUE(w.always_on_top);
  EXPECT_FALSE(w.with_controls);
  EXPECT_EQ(w.window_name, L"OutMeetingWindow");
  EXPECT_EQ(w.url, "qev://localhost/dist/index.html");
  EXPECT_EQ(w.border_width, 2);
  EXPECT_EQ(w.border_height, 2);
  EXPECT_EQ(w.bounds.right - w.bounds.left, 964);
  EXPECT_EQ(w.bounds.bottom - w.bounds.top, 684);
}

// The shutdown lines among the shell's calls; a browser library that does not initialise skips the
// window and the loop, keeps the release order and ends with -1.
TEST_F(RunMainTest, ShutdownReleasesInOrderWithItsLogLines) {
  std::ofstream(prog_ / "config_app.ini") << "use_pak_skin = 0;\nlogLevel = 4;\n";
  qevlog::SetCapture([](qevlog::Severity, const std::string& line) {
    for (const char* text : {"browser library initialization failed", "message_loop run finish",
                             "UninitExceptionHandler", "CloseHandle(hMapFile);", "message_loop.reset();",
                             "context.reset();"})
      if (line.size() >= std::strlen(text) && line.compare(line.size() - std::strlen(text), std::string::npos, text) == 0)
        g_record.calls.emplace_back(text);
  });
  const std::vector<std::string> shutdown = {"message_loop run finish", "UninitExceptionHandler", "shutdown",
                                             "CloseHandle(hMapFile);",  "destroy loop",           "message_loop.reset();",
                                             "destroy context",         "context.reset();"};
  const struct {
    bool initializes;
    int result;
    std::vector<std::string> steps;
  } rows[] = {
      {true, 7, {"dpi", "execute", "populate", "initialize", "schemes", "window", "loop"}},
      {false, -1, {"dpi", "execute", "populate", "initialize", "schemes", "browser library initialization failed"}},
  };
  for (const auto& row : rows) {
    g_record = Record{};
    g_record.initializes = row.initializes;
    EXPECT_EQ(client::RunMain(nullptr, SW_SHOW), row.result);
    std::vector<std::string> order = row.steps;
    order.insert(order.end(), shutdown.begin(), shutdown.end());
    EXPECT_EQ(g_record.calls, order) << "initialises: " << row.initializes;
  }
  qevlog::SetCapture(nullptr);
  qevlog::Shutdown();
  std::ofstream(prog_ / "config_app.ini") << "use_pak_skin = 0;\n";
}

// The process-dump watcher and the browser's debugging port belong to debug mode only; the watcher
// is the program folder's own, started without a shell.
TEST_F(RunMainTest, DebugModeAloneOpensTheDebuggingPortAndStartsTheWatcher) {
  const fs::path launches = dir_ / "launches.txt";
  ::setenv("QEV_WIN32_SHELL_RECORD", launches.c_str(), 1);
  const struct {
    const char* config;
    int port;
    bool watcher;
  } rows[] = {
      {"use_pak_skin = 0;\n", 0, false},
      {"use_pak_skin = 0;\ndebugMode = 0;\nrunProcdump = 1;\n", 0, false},
      {"use_pak_skin = 0;\ndebugMode = 1;\nrunProcdump = 0;\n", 1890, false},
      {"use_pak_skin = 0;\ndebugMode = 1;\nrunProcdump = 1;\n", 1890, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.config);
    g_record = Record{};
    fs::remove(launches);
    std::ofstream(prog_ / "config_app.ini") << row.config;
    EXPECT_EQ(client::RunMain(nullptr, SW_SHOW), 7);
    EXPECT_EQ(g_record.settings.remote_debugging_port, row.port);
    std::ifstream in(launches);
    const std::string recorded(std::istreambuf_iterator<char>(in), {});
    const std::string expected =
        row.watcher ? "open\t" + (prog_ / "procdump").string() + "\t-mp -e BriskoMeeting\t0\n" : "";
    EXPECT_EQ(recorded, expected);
  }
  ::unsetenv("QEV_WIN32_SHELL_RECORD");
  std::ofstream(prog_ / "config_app.ini") << "use_pak_skin = 0;\n";
}

// The skin archive of step 10 with its lines (the build's own "skin.pak", which carries the crash
// dialog's layouts), the version line, and the kit's shared fonts and default attributes of step 11.
TEST_F(RunMainTest, SkinArchiveIsUnpackedUnlessSwitchedOffAndAFailureSaysWhetherItExists) {
  const fs::path prog = prog_, pak = prog / "skin.pak";
  const fs::path built = fs::path(QEV_BIN_DIR) / "skin.pak";
  ASSERT_TRUE(fs::exists(built));
  const struct {
    const char* name;
    const char* config;
    const char* archive;  // "zip": the build's archive, "junk": not one, nullptr: none
    const char* switchLine;
    const char* failureLine;  // nullptr: none
    bool unpacked;
  } rows[] = {
      {"switched off", "use_pak_skin = 0;\nlogLevel = 4;\n", "zip", "use pak skin:0", nullptr, false},
      {"key missing, archive present", "logLevel = 4;\n", "zip", "use pak skin:-1", nullptr, true},
      {"archive missing", "use_pak_skin = 1;\nlogLevel = 4;\n", nullptr, "use pak skin:1", ", pak file exists:0", false},
      {"archive broken", "use_pak_skin = 1;\nlogLevel = 4;\n", "junk", "use pak skin:1", ", pak file exists:1", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    g_record = Record{};
    fs::remove_all(prog / "skin");
    fs::remove(pak);
    if (row.archive && std::string(row.archive) == "zip") fs::copy_file(built, pak);
    if (row.archive && std::string(row.archive) == "junk") std::ofstream(pak) << "not an archive";
    std::ofstream(prog / "config_app.ini") << row.config;
    std::vector<std::string> lines;
    qevlog::SetCapture([&lines](qevlog::Severity, const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(client::RunMain(nullptr, SW_SHOW), 7);
    qevlog::SetCapture(nullptr);
    qevlog::Shutdown();
    auto has = [&lines](const std::string& text) {
      for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
      return false;
    };
    EXPECT_TRUE(has(" APP VERSION:"));
    EXPECT_TRUE(has(row.switchLine));
    EXPECT_EQ(has("unzip skin pak file failed:"), row.failureLine != nullptr);
    if (row.failureLine != nullptr) {
      EXPECT_TRUE(has(row.failureLine));
    }
    EXPECT_EQ(fs::exists(prog / "skin/layout/meetinggui_exception.xml"), row.unpacked);
    EXPECT_EQ(fs::exists(prog / "skin/layout/meetinggui_exception_EN.xml"), row.unpacked);
  }
  fs::remove(pak);
  fs::remove_all(prog / "skin");
  std::ofstream(prog / "config_app.ini") << "use_pak_skin = 0;\n";

  DuiLib::CPaintManagerUI kit;
  for (int id : {2, 31, 60}) {
    DuiLib::TFontInfo* font = kit.GetFontInfo(id);
    ASSERT_NE(font, kit.GetDefaultFontInfo()) << id;
    EXPECT_EQ(font->iSize, id);
    EXPECT_STREQ(font->sFontName.GetData(), L"微软雅黑");
  }
  EXPECT_EQ(kit.GetFontInfo(61), kit.GetDefaultFontInfo());
  const wchar_t* attributes = kit.GetDefaultAttributeList(L"defaultImageShadow");
  ASSERT_NE(attributes, nullptr);
  const std::wstring shadow = attributes;
  EXPECT_NE(shadow.find(L"shadowimage=\"skin/images/shadow1.png\""), std::wstring::npos) << shadow.c_str();
}

TEST_F(RunMainTest, SubProcessEndsWithItsCodeBeforeTheContext) {
  g_record.subProcessCode = 3;
  EXPECT_EQ(client::RunMain(nullptr, SW_SHOW), 3);
  const std::vector<std::string> order = {"dpi", "execute"};
  EXPECT_EQ(g_record.calls, order);
}

TEST(PlainWindowShell, LoopEndsWhenItsWindowCloses) {
  auto shell = client::MakePlainWindowShell();
  shell->Initialize(nullptr, {}, client::MessageLoopKind::Standard);
  client::ShellWindowConfig config;
  config.window_name = L"OutMeetingWindow";
  config.bounds = {0, 0, 300, 200};
  const HWND hwnd = shell->CreateRootWindow(config);
  ASSERT_NE(hwnd, nullptr);
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"OutMeetingWindow");
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(shell->RunMessageLoop(), 0);
  EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
