// libQevSdk.so driven as a host drives it: dlopen, the exports by name, a sink of our own.
// ctest runs every case in a process of its own; the cases also pass all in one process, where a
// case that changes process-wide state for good runs in a child process (InOwnProcess).
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <windows.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "loopback_http_server.h"
#include "qev/testsupport/temp_folder.h"
#include "qevsdk/qev_sdk.h"
#include "coreaudio/endpoints.h"
#include "orvortc/rtc_sim.h"
#include "sessionkit/sk_sim.h"
#include "tracekit/trace_kit.h"
#include "win32/clock.h"

namespace fs = std::filesystem;

namespace {

class RecordingSink : public qevSdkEventCallBack {
 public:
  void OnJoinedMeeting() override { got.push_back("joined"); }
  void OnMeetingEvent(int code, void* data) override {
    // Only some codes carry texts.
    const bool text = code == 0 || code == 5 || code == 11 || code == 12 || (code >= 21 && code <= 24) || code >= 26;
    if ((code == 9 || code == 10) && data) {
      // The whole 1,024-byte record: the id terminated inside it, zeros after it.
      const auto* r = static_cast<const DeviceVolumeReport*>(data);
      const size_t n = strnlen(r->deviceId, sizeof(r->deviceId));
      const bool zeros = n < sizeof(r->deviceId) &&
                         std::all_of(r->deviceId + n, r->deviceId + sizeof(r->deviceId), [](char c) { return c == 0; });
      got.push_back("event " + std::to_string(code) + " " + std::string(r->deviceId, n) + " " + std::to_string(r->level) +
                    (zeros ? "" : " unterminated"));
      return;
    }
    if (code == 13 && data) {
      got.push_back("event 13 " + std::to_string(*static_cast<const int32_t*>(data)));
      return;
    }
    got.push_back("event " + std::to_string(code) + (text && data ? std::string(" ") + static_cast<const char*>(data) : ""));
  }
  void OnLeaveMeeting() override { got.push_back("left"); }
  void OnError(int code, const char* text) override { got.push_back("error " + std::to_string(code) + " " + text); }
  // The engine's frame thread.
  void OnVideoStart(int, int, int, void*) override { ++frames; }
  void OnToolbarRequest() override { got.push_back("toolbar"); }
  void OnMeetingControlRequest() override { got.push_back("control"); }
  std::vector<std::string> got;
  std::atomic<int> frames{0};
};

struct Sdk {
  void* lib = nullptr;
  QevInitSDKFn init = nullptr;
  QevReleaseSDKFn release = nullptr;
  QevJoinMeetingFn join = nullptr;
  QevInvokeNativeCmdFn invoke = nullptr;
  QevRunSettingCommondFn setting = nullptr;
  QevSetLanguageFn language = nullptr;
  QevNoArgIntFn popup = nullptr;
  QevJoinMeetingFn wireless = nullptr;
  QevNoArgIntFn atom = nullptr;
  QevNoArgIntFn flush = nullptr;
  QevTextVoidFn initStats = nullptr;
  QevEnableConfigStatsLogFn enableStats = nullptr;
  QevTextVoidFn statsEvent = nullptr;
  QevSetStatsEventFn setStats = nullptr;
  QevShutdownStatsEventFn shutdownStats = nullptr;

  template <typename F>
  void Resolve(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    ASSERT_NE(f, nullptr) << name;
  }
  void Load() {
    lib = dlopen(QEV_SDK_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    Resolve(init, "InitSDK");
    Resolve(release, "ReleaseSDK");
    Resolve(join, "JoinMeeting");
    Resolve(invoke, "InvokeNativeCmd");
    Resolve(setting, "RunSettingCommond");
    Resolve(language, "SetLanguage");
    Resolve(popup, "PopupMeetingWidget");
    Resolve(wireless, "WirelessScreen");
    Resolve(atom, "EnableAtomSdkMode");
    Resolve(flush, "FlushLog");
    Resolve(initStats, "InitStatsLog");
    Resolve(enableStats, "EnableConfigStatsLog");
    Resolve(statsEvent, "OnStatsEvent");
    Resolve(setStats, "SetStatsEvent");
    Resolve(shutdownStats, "ShutdownStatsEvent");
  }
};

// Runs the messages queued for this (the SDK's UI) thread.
void PumpPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Pumps this thread until `done` holds; the limit only bounds a hang.
[[nodiscard]] bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    PumpPending();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Pumps like Pump on the manual clock, moving it on by 100 ms for every 10 ms of real time, up to
// `ahead` in all: the SDK's window timers (a delay before the exit, a countdown) fire without
// their seconds waited, at a pace the work between them keeps up with on a loaded machine.
[[nodiscard]] bool PumpAdvancing(const std::function<bool()>& done, std::chrono::milliseconds ahead) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (auto moved = std::chrono::milliseconds(0);;) {
    if (Pump(done, std::chrono::milliseconds(0))) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    if (moved < ahead) {
      qev::win32::clock::advance(std::chrono::milliseconds(100));
      moved += std::chrono::milliseconds(100);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The packed-skin mode stays on for the process, the SDK's log stays where it was first opened,
// and the beauty worker is made once for the process (it reads the module folder then) and keeps
// its effects across releases: a case that switches the mode on, or needs the process's first
// log or worker, runs as a child process of this program that runs only that case, unless it is
// the only case this process runs, once (as under ctest). True in the parent, which then only
// checks the child's exit.
bool InOwnProcess() {
  static const char* const kChild = "QEV_SDK_HOST_TEST_CHILD";
  if (std::getenv(kChild) ||
      (::testing::UnitTest::GetInstance()->test_to_run_count() == 1 && GTEST_FLAG_GET(repeat) == 1))
    return false;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kChild) + "=1");
  std::vector<char*> envp, argv = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()), nullptr};
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0) {
    ADD_FAILURE() << "could not start the child process";
    return true;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the case failed in its own process";
  return true;
}

bool Has(const std::vector<std::string>& got, const std::string& what) {
  return std::find(got.begin(), got.end(), what) != got.end();
}

// The largest visible top-level window of the kit: the meeting window.
HWND MeetingWindow() {
  struct Best {
    HWND hwnd = nullptr;
    long area = 0;
  } best;
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* b = reinterpret_cast<Best*>(lp);
        wchar_t cls[64] = {};
        GetClassNameW(h, cls, 64);
        RECT r{};
        GetWindowRect(h, &r);
        const long area = static_cast<long>(r.right - r.left) * (r.bottom - r.top);
        if (IsWindowVisible(h) && std::wstring(cls) == L"HalvoraUI" && area > b->area) *b = Best{h, area};
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&best));
  return best.hwnd;
}

class SdkHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The SDK log goes under the module folder: a private one.
    if (const char* dir = std::getenv("QEV_MODULE_DIR")) moduleDirBefore_ = dir;
    cwdBefore_ = fs::current_path();  // cases that work in their folder go there
    setenv("QEV_MODULE_DIR", (tmp_.path().string() + "/").c_str(), 1);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    // The language packages sit next to the module, as installed.
    fs::create_directories(tmp_ / "skin");
    fs::copy(fs::path(QEV_BIN_DIR) / "skin/lang", tmp_ / "skin/lang", fs::copy_options::recursive);
    // The simulated signalling server outlives the SDK, as a real one does: built first, it goes
    // last at exit.
    sessionkit::sim::reset();
    sdk_.Load();
  }
  void TearDown() override {
    // A case that stopped inside its meeting (a failed check) leaves it, so that the next case
    // finds the SDK released rather than failing in turn.
    if (sdk_.release && sdk_.release() != 0) {
      LeaveAsAUser();
      EXPECT_EQ(sdk_.release(), 0) << "the SDK could not be released";
    }
    if (moduleDirBefore_) setenv("QEV_MODULE_DIR", moduleDirBefore_->c_str(), 1);
    else unsetenv("QEV_MODULE_DIR");
    fs::current_path(cwdBefore_);
  }
  // Leaves as a user does: closes the meeting window and confirms in the leave/end dialog; waits
  // for the host's OnLeaveMeeting.
  void LeaveAsAUser() {
    HWND main = MeetingWindow();
    ASSERT_NE(main, nullptr);
    PostMessageW(main, WM_CLOSE, 0, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(Pump([&] { return (dialog = FindWindowW(nullptr, L"end_meeting")) && IsWindowVisible(dialog); }));
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);  // what the user sees is painted
    RECT client{};
    GetClientRect(dialog, &client);
    // The confirm button: right-aligned in the bottom row (80 wide inside the 16-pixel inset), the
    // row's height depending on which of the host's and participant's parts show.
    for (int y = client.bottom - 12 - 16; y > 100 && IsWindowVisible(dialog); y -= 8) {
      const LPARAM at = MAKELPARAM(client.right - 16 - 40, y);
      SendMessageW(dialog, WM_MOUSEMOVE, 0, at);
      SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, at);
      SendMessageW(dialog, WM_LBUTTONUP, 0, at);
      PumpPending();
    }
    ASSERT_TRUE(Pump([&] { return Has(sink_.got, "left"); })) << ::testing::PrintToString(sink_.got);
  }
  static std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  qev::testsupport::TempFolder tmp_{"qev-sdk-host-"};
  std::optional<std::string> moduleDirBefore_;
  fs::path cwdBefore_;
  Sdk sdk_;
  RecordingSink sink_;
};

TEST_F(SdkHostTest, ExportResultsByState) {
  if (InOwnProcess()) return;
  // The API-object exports whose result the state alone decides.
  struct Export {
    const char* name;
    std::function<int()> call;
    int initialised;
  };
  const std::vector<Export> exports = {
      {"JoinMeeting", [&] { return sdk_.join(nullptr); }, 0},
      {"SetLanguage", [&] { return sdk_.language(nullptr); }, 0},
      {"EnableAtomSdkMode", [&] { return sdk_.atom(); }, 0},
      {"InvokeNativeCmd", [&] { return sdk_.invoke(nullptr, nullptr, false) == -1 ? -1 : 1; }, 1},
      {"PopupMeetingWidget", [&] { return sdk_.popup() == -1 ? -1 : 1; }, 1},
  };
  // EnableAtomSdkMode unpacks into the current folder: keep it private.
  auto inTmp = [&] { ASSERT_EQ(chdir(tmp_.path().c_str()), 0); };
  for (const auto& e : exports) EXPECT_EQ(e.call(), -1) << e.name << " before InitSDK";
  ASSERT_EQ(sdk_.init(&sink_, nullptr, nullptr), 0);
  inTmp();
  for (const auto& e : exports) EXPECT_EQ(e.call(), e.initialised) << e.name << " initialised";
  ASSERT_EQ(sdk_.release(), 0);
  for (const auto& e : exports) EXPECT_EQ(e.call(), -1) << e.name << " after ReleaseSDK";
  EXPECT_EQ(sdk_.flush(), 0);  // the log stays open after a release
  // Only the initialised JoinMeeting reached the object: a null text is an empty description.
  EXPECT_EQ(sink_.got, (std::vector<std::string>{"error 1058 join meeting json parse error",
                                                 "error 1058 join meeting json parse error: \"userInfo\""}));
}

TEST_F(SdkHostTest, InitTwiceReleaseTwiceAndASecondCycle) {
  EXPECT_EQ(sdk_.release(), 0);  // nothing to release
  EXPECT_EQ(sdk_.join("{}"), -1);
  EXPECT_TRUE(sink_.got.empty());
  RecordingSink other;
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    EXPECT_EQ(sdk_.init(&sink_, "app", "https://127.0.0.1:1"), 0);
    EXPECT_EQ(sdk_.init(&other, "app", "https://127.0.0.1:1"), -1);
    EXPECT_EQ(sdk_.release(), 0);
    EXPECT_EQ(sdk_.release(), 0);
  }
  EXPECT_TRUE(other.got.empty());
}

TEST_F(SdkHostTest, SetStatsEventClosesTheEventLogOnlyForACrashCode) {
  struct Case {
    const char* event;
    const char* field;
    bool closes;
  };
  for (const Case& c : {Case{"error", "crash_error_code", true}, Case{"error", "orvo_error_code", false},
                        Case{"crash", "crash_error_code", false}}) {
    SCOPED_TRACE(std::string(c.event) + "/" + c.field);
    trace_kit::testing::reset();
    sdk_.enableStats(true);
    sdk_.initStats("{}");
    ASSERT_EQ(trace_kit::testing::initCount(), 1);
    sdk_.setStats(c.event, c.field, 7);
    auto events = trace_kit::testing::events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, c.event);
    EXPECT_EQ(events[0].node.intOf(c.field), 7);
    EXPECT_EQ(trace_kit::testing::shutdownCount(), c.closes ? 1 : 0);
    sdk_.shutdownStats();
    EXPECT_EQ(trace_kit::testing::shutdownCount(), 1);
  }
  // A performance report carries what the machine measures: this process's memory at least.
  trace_kit::testing::reset();
  sdk_.enableStats(true);
  sdk_.initStats("{}");
  ASSERT_EQ(sdk_.init(&sink_, "", ""), 0);
  EXPECT_EQ(sdk_.invoke("perf_data_report", nullptr, false), 0);
  auto events = trace_kit::testing::events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "perf_data_report");
  const auto* memory = events[0].node.objectOf("memory_usage");
  ASSERT_NE(memory, nullptr);
  EXPECT_GT(memory->intOf("app_memory_usage"), 0);
  EXPECT_GT(memory->intOf("total_memory_usage"), 0);
  sdk_.shutdownStats();
  // Null texts count as empty.
  sdk_.setStats(nullptr, nullptr, 1);
  sdk_.statsEvent(nullptr);
}

void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (auto& [name, data] : entries) {
    zip_fileinfo zi{};
    ASSERT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    if (!data.empty()) zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
}

TEST_F(SdkHostTest, AtomModeUnpacksTheSkinArchiveInsideTheCurrentFolderOnly) {
  if (InOwnProcess()) return;
  ASSERT_EQ(sdk_.init(&sink_, "", ""), 0);
  const fs::path work = tmp_ / "work";
  fs::create_directories(work);
  // Without an archive: the mode is on, nothing is written.
  ASSERT_EQ(chdir(work.c_str()), 0);
  EXPECT_EQ(sdk_.atom(), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 0);
  // An archive with layouts, and one whose next entry climbs out.
  MakeZip((work / "skin.pak").string(),
          {{"skin/", ""}, {"skin/layout.xml", "<Window/>"}, {"../x", "escaped"}, {"late.txt", "after"}});
  EXPECT_EQ(sdk_.atom(), 0);
  EXPECT_EQ(ReadFile(work / "skin/layout.xml"), "<Window/>");
  EXPECT_FALSE(fs::exists(tmp_ / "x"));
  EXPECT_FALSE(fs::exists(work / "late.txt"));  // unpacking stops at the refused entry
}

TEST_F(SdkHostTest, AtomModeUnpacksTheBuiltSkinArchive) {
  if (InOwnProcess()) return;
  ASSERT_EQ(sdk_.init(&sink_, "", ""), 0);
  const fs::path work = tmp_ / "packed";
  fs::create_directories(work);
  fs::copy_file(fs::path(QEV_BIN_DIR) / "skin.pak", work / "skin.pak");
  ASSERT_EQ(chdir(work.c_str()), 0);
  EXPECT_EQ(sdk_.atom(), 0);
  // The layouts, images and language packages the windows load, as built.
  for (const char* f : {"skin/layout/meetingui_main.xml", "skin/layout/meeting_entry.xml",
                        "skin/lang/ChineseTraditional/zh-HK.lng", "skin/lang/English/en-US.lng"}) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(fs::exists(work / f));
    EXPECT_EQ(ReadFile(work / f), ReadFile(fs::path(QEV_BIN_DIR) / f));
  }
}

TEST_F(SdkHostTest, FlushLogWritesTheBackupAndLoggingGoesOn) {
  if (InOwnProcess()) return;
  EXPECT_EQ(sdk_.flush(), 0);  // no logger yet
  ASSERT_EQ(sdk_.init(&sink_, "", ""), 0);
  const fs::path folder = tmp_ / "log/qevsdk";
  std::vector<fs::path> logs;
  for (auto& e : fs::directory_iterator(folder)) logs.push_back(e.path());
  ASSERT_EQ(logs.size(), 1u);
  const fs::path log = logs[0];
  EXPECT_EQ(log.filename().string().rfind("qevsdk_", 0), 0u);
  EXPECT_EQ(sdk_.flush(), 0);
  const fs::path backup = folder / (log.stem().string() + "_backup" + log.extension().string());
  const std::string copied = ReadFile(backup);
  EXPECT_NE(copied.find(" version: 2.2.01 type: 125"), std::string::npos) << copied;
  EXPECT_NE(copied.find("curl_global_init_ret:0"), std::string::npos);
  ASSERT_EQ(sdk_.release(), 0);
  EXPECT_EQ(sdk_.flush(), 0);
  // The release's line landed in the same file after the backup was taken.
  const std::string after = ReadFile(log);
  EXPECT_GT(after.size(), copied.size());
  EXPECT_NE(after.find("ClearSDK]"), std::string::npos);
}

// What a host sends: the simulated engine, the local user as host.
std::string JoinText(const std::string& meetingOptions) {
  return std::string(R"({"userInfo":{"nid":"1001","nickname":"Ada","ctoken":"media-secret","token":"signal-secret",)"
                     R"("loginToken":"login-secret"},"meetingServerOptions":{"appid":"app","domain":"127.0.0.1",)"
                     R"("meetingSDKWSUrl":"wss://127.0.0.1:1/ws"},"joinMeetingOptions":{"openCamera":false},)") +
         meetingOptions + "}";
}

TEST_F(SdkHostTest, RefusedJoinsReportAndChangeNothing) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"not JSON", "{not json",
       {"error 1058 join meeting json parse error", "error 1058 join meeting json parse error: \"userInfo\""}},
      {"no meetingOptions", JoinText(R"("other":1)"), {"error 1058 join meeting json parse error:\"meetingOption\""}},
      {"a wrong-typed member", JoinText(R"("meetingOptions":{"id":"seven"})"),
       {"error 1058 join meeting json parse error"}},
  };
  ASSERT_EQ(sdk_.init(&sink_, "", ""), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sink_.got.clear();
    EXPECT_EQ(sdk_.join(c.text.c_str()), 0);
    EXPECT_EQ(sink_.got, c.want);
  }
  // No window was built and the status stayed idle: the release is allowed.
  EXPECT_EQ(sdk_.release(), 0);
}

TEST_F(SdkHostTest, JoinReportsInitBuildsTheMeetingAndLogsNoSecret) {
  ASSERT_EQ(sdk_.init(&sink_, "", ""), 0);
  EXPECT_EQ(sdk_.join(JoinText(R"("meetingOptions":{"id":7,"cid":"c-7","meetPasswd":"pass-secret","lzKeyId":"key-secret","meetingName":"Review","host":"1001"})").c_str()),
            0);
  ASSERT_FALSE(sink_.got.empty());
  EXPECT_EQ(sink_.got.front(), "event 0 init");
  // Connecting: the meeting must be left before a release.
  EXPECT_EQ(sdk_.release(), -1);
  // A second join of the same meeting while connecting changes nothing and reports nothing.
  sink_.got.clear();
  EXPECT_EQ(sdk_.join(JoinText(R"("meetingOptions":{"cid":"c-7"})").c_str()), 0);
  EXPECT_TRUE(sink_.got.empty());
  EXPECT_EQ(sessionkit::sim::openSessions(), 1);  // the signalling handle, not yet connected
  sdk_.flush();
  const fs::path folder = tmp_ / "log/qevsdk";
  std::string all;
  for (auto& e : fs::directory_iterator(folder)) all += ReadFile(e.path());
  EXPECT_NE(all.find("Review"), std::string::npos);  // the description was logged
  for (const char* secret : {"media-secret", "signal-secret", "login-secret", "pass-secret", "key-secret"}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret;
  }
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "joined"); })) << ::testing::PrintToString(sink_.got);
  LeaveAsAUser();
  EXPECT_EQ(sdk_.release(), 0);
}

TEST_F(SdkHostTest, JoinEnterLeaveAndReleaseAsAHostDoes) {
  ASSERT_EQ(sdk_.init(&sink_, "app", "127.0.0.1"), 0);
  const std::string join = std::string(R"({"userInfo":{"nid":"1001","nickname":"Ada","ctoken":"c","token":"t"},)") +
                           R"("meetingServerOptions":{"appid":"app","domain":"127.0.0.1","meetingSDKWSUrl":"wss://signal.localhost/ws"},)" +
                           R"("joinMeetingOptions":{"openCamera":false,"muteMic":true},)" +
                           R"("meetingOptions":{"id":7001,"cid":"api-road-1","meetingName":"Road","host":"1001"}})";
  ASSERT_EQ(sdk_.join(join.c_str()), 0);
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "joined"); })) << ::testing::PrintToString(sink_.got);
  ASSERT_GE(sink_.got.size(), 3u);
  EXPECT_EQ(sink_.got[0], "event 0 init");
  const auto joined = std::find(sink_.got.begin(), sink_.got.end(), "joined");
  ASSERT_NE(joined + 1, sink_.got.end());
  EXPECT_EQ(*(joined + 1), "event 18");
  EXPECT_EQ(sdk_.release(), -1);  // joined
  EXPECT_EQ(sessionkit::sim::openSessions(), 1);

  LeaveAsAUser();
  // The meeting's signalling session went with it.
  EXPECT_EQ(sessionkit::sim::openSessions(), 0);
  EXPECT_EQ(sdk_.release(), 0);
}

// Whether this machine can make the surfaceless EGL display the effect's worker draws on.
bool EglUsable() {
  void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!egl) return false;
  using GetPlatformDisplay = void* (*)(unsigned, void*, const intptr_t*);
  using Initialize = unsigned (*)(void*, int*, int*);
  auto get = reinterpret_cast<GetPlatformDisplay>(dlsym(egl, "eglGetPlatformDisplay"));
  auto init = reinterpret_cast<Initialize>(dlsym(egl, "eglInitialize"));
  const intptr_t none[] = {0x3038};  // EGL_NONE
  void* display = get ? get(0x31DD, nullptr, none) : nullptr;  // EGL_PLATFORM_SURFACELESS_MESA
  int major = 0, minor = 0;
  return display && init && init(display, &major, &minor);  // the library stays loaded, as the SDK's
}

// Another member of the room, on the simulated engine: the mean luma of each frame it receives of
// one member (the tag row left out).
class OtherMember : public orvortc::IRtcEngineEventHandler, public orvortc::RtcRenderSink {
 public:
  OtherMember(const char* room, uint64_t self) : engine_(orvortc::RtcEngine::create()) {
    orvortc::RtcEngineConfig config;
    config.appId = "app";
    config.serverUrl = "srv";
    config.handler = this;
    engine_->initialize(config);
    orvortc::RtcJoinConfig join;
    join.userName = "Peer";
    engine_->joinChannel("t", room, self, 0, join);
  }
  ~OtherMember() override {
    engine_->leaveChannel();
    engine_->release();
  }
  int Subscribe(uint64_t user, int stream) {
    return stream == 0 ? engine_->subscribeVideo(user, static_cast<orvortc::RtcRenderSink*>(this), orvortc::Low)
                       : engine_->getStreamManager()->subscribe(user, stream, static_cast<orvortc::RtcRenderSink*>(this),
                                                                orvortc::Low);
  }
  int onRenderSetup(int32_t, int32_t) override { return 0; }
  int onRenderData(const uint8_t* data, int length, const orvortc::VideoFrameDesc* desc) override {
    orvortc::sim::FrameTag tag;
    if (!orvortc::sim::readFrameTag(data, length, desc, &tag) || desc->height < 2) return 0;
    const uint8_t* y = data + desc->offsets[0];
    double sum = 0;
    for (int r = 1; r < desc->height; ++r)
      for (int c = 0; c < desc->width; ++c) sum += y[static_cast<size_t>(r) * desc->strides[0] + c];
    std::lock_guard lock(mu_);
    lumas_.push_back(sum / (double(desc->width) * (desc->height - 1)));
    return 0;
  }
  std::vector<double> Lumas() {
    std::lock_guard lock(mu_);
    return lumas_;
  }

 private:
  orvortc::RtcEngine* engine_;
  std::mutex mu_;
  std::vector<double> lumas_;
};

// The beauty and background of the join description apply from the start: the custom image is
// saved beside the program, and the other member sees the camera's picture brightened by the beauty
// level (the camera's picture holds no keyed background for the image to replace).
TEST_F(SdkHostTest, TheJoinsVideoEffectReachesTheOtherMembersPicture) {
  ASSERT_TRUE(EglUsable()) << "no EGL display can be made (Mesa: libegl-mesa0, libgl1-mesa-dri of tools/packages.txt)";
  if (InOwnProcess()) return;  // the process's first beauty worker, under this case's folder
  // As installed: the effect's model folder and the backgrounds' folder.
  fs::create_directories(tmp_ / "resource/model");
  fs::create_directories(tmp_ / "resource/backgroundImage");
  // A white picture of 2 x 2.
  const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAADklEQVR4nGP4DwYMEAoAU7oL9ZisIGcAAAAASUVORK5CYII=";
  ASSERT_EQ(sdk_.init(&sink_, "app", "127.0.0.1"), 0);
  const std::string join =
      std::string(R"({"userInfo":{"nid":"1001","nickname":"Ada","ctoken":"c","token":"t"},)") +
      R"("meetingServerOptions":{"appid":"app","domain":"127.0.0.1","meetingSDKWSUrl":"wss://signal.localhost/ws"},)" +
      R"("joinMeetingOptions":{"openCamera":true,"muteMic":true,"beautyPramas":{"beautyNum":50,"backType":2,)" +
      R"("img":{"url":"data:image/png;base64,)" + png + R"("}}},)" +
      R"("meetingOptions":{"id":7005,"cid":"api-effects","meetingName":"Effects","host":"1001"}})";
  ASSERT_EQ(sdk_.join(join.c_str()), 0);
  const std::string saved = ReadFile(tmp_ / "resource/backgroundImage/custom_img.png");
  EXPECT_EQ(saved.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(saved.size(), 71u);
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "joined"); })) << ::testing::PrintToString(sink_.got);

  int stream = -1;
  ASSERT_TRUE(Pump([&] {
    for (const auto& m : orvortc::sim::members("api-effects"))
      if (m.userId == 1001 && !m.videoStreams.empty()) stream = m.videoStreams.front();
    return stream >= 0;
  })) << "the camera of the join never started";
  {
    OtherMember other("api-effects", 2002);
    ASSERT_EQ(other.Subscribe(1001, stream), 0);
    ASSERT_TRUE(Pump([&] { return other.Lumas().size() >= 3; })) << "no frames reached the other member";
    const double plain = orvortc::sim::memberLuma(1001, stream);
    ASSERT_LT(plain, 200) << "room above the camera's own picture for the brightening to show";
    for (double luma : other.Lumas()) EXPECT_GT(luma, plain + 8) << "plain " << plain;
  }
  LeaveAsAUser();
  EXPECT_EQ(sdk_.release(), 0);
}

// The one signalling session the SDK opened.
mc_handle SdkSession() {
  for (const auto& c : sessionkit::sim::calls())
    if (sessionkit::sim::session(c.handle).exists) return c.handle;
  return 0;
}

std::string RoadJoin(const std::string& wsUrl, const std::string& cid = "api-road-2") {
  return std::string(R"({"userInfo":{"nid":"1001","nickname":"Ada","ctoken":"c","token":"road-token"},)") +
         R"("meetingServerOptions":{"appid":"app","domain":"127.0.0.1","meetingSDKWSUrl":")" + wsUrl + R"("},)" +
         R"("joinMeetingOptions":{"openCamera":false,"muteMic":true},)" +
         R"("meetingOptions":{"id":7002,"cid":")" + cid + R"(","meetingName":"Road","host":"1001"}})";
}

// A second meeting in the same process, after the first ended by the user, by a lost connection,
// by the server or by the media engine: nothing of the first one reaches the second.
class SecondMeetingTest : public SdkHostTest, public ::testing::WithParamInterface<int> {};

TEST_P(SecondMeetingTest, RunsUntilLeft) {
  // 0: the user leaves; above 0: the signalling disconnect state; below 0: the engine's code.
  const int firstEnding = GetParam();
  ASSERT_EQ(sdk_.init(&sink_, "", ""), 0);
  ASSERT_EQ(sdk_.language("en-US"), 0);
  ASSERT_EQ(sdk_.join(RoadJoin("wss://signal.localhost/ws", "api-twice-1").c_str()), 0);
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "joined"); })) << ::testing::PrintToString(sink_.got);
  if (firstEnding == 0) {
    LeaveAsAUser();
  } else if (firstEnding < 0) {
    orvortc::sim::kick("api-twice-1", 1001, firstEnding);
    ASSERT_TRUE(Pump([&] { return Has(sink_.got, "left"); })) << ::testing::PrintToString(sink_.got);
  } else {
    ASSERT_TRUE(sessionkit::sim::inject(SdkSession(), 2, {int64_t{firstEnding}, std::string("ended")}));
    ASSERT_TRUE(Pump([&] { return Has(sink_.got, "left"); })) << ::testing::PrintToString(sink_.got);
  }

  sink_.got.clear();
  ASSERT_EQ(sdk_.join(RoadJoin("wss://signal.localhost/ws", "api-twice-2").c_str()), 0);
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "joined"); })) << ::testing::PrintToString(sink_.got);
  const mc_handle h = SdkSession();
  ASSERT_NE(h, 0u);
  EXPECT_EQ(sessionkit::sim::session(h).meetingId, "api-twice-2");
  EXPECT_EQ(sessionkit::sim::session(h).state, "connected");
  LeaveAsAUser();
  EXPECT_FALSE(std::any_of(sink_.got.begin(), sink_.got.end(), [](const std::string& g) { return g.rfind("error", 0) == 0; }))
      << ::testing::PrintToString(sink_.got);
  EXPECT_EQ(sdk_.release(), 0);
}

INSTANTIATE_TEST_SUITE_P(FirstEnding, SecondMeetingTest, ::testing::Values(0, 5, 2001, -152, -104));

// Connection failures end the meeting and report the state.
class ConnectionFailureTest : public SdkHostTest, public ::testing::WithParamInterface<std::pair<int, std::string>> {};

TEST_P(ConnectionFailureTest, LeavesAndReportsTheState) {
  const auto& [state, message] = GetParam();
  ASSERT_EQ(sdk_.init(&sink_, "", ""), 0);
  ASSERT_EQ(sdk_.language("en-US"), 0);
  ASSERT_EQ(sdk_.join(RoadJoin("wss://signal.localhost/ws").c_str()), 0);
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "joined"); })) << ::testing::PrintToString(sink_.got);
  const mc_handle h = SdkSession();
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(sessionkit::sim::inject(h, 2, {int64_t{state}, message}));
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "left"); })) << ::testing::PrintToString(sink_.got);
  const std::string want = state == 1003 ? "error 1003 " + message
                                         : "error " + std::to_string(state) + " The meeting ended unexpectedly (error " +
                                               std::to_string(state) + ")";
  EXPECT_TRUE(Has(sink_.got, want)) << ::testing::PrintToString(sink_.got);
  EXPECT_EQ(sdk_.release(), 0);
}

INSTANTIATE_TEST_SUITE_P(States, ConnectionFailureTest,
                         ::testing::Values(std::make_pair(5, std::string("lost")), std::make_pair(1003, std::string("full"))));

TEST_F(SdkHostTest, KickedOffElsewhereReportsAndLeaves) {
  ASSERT_EQ(sdk_.init(&sink_, "", ""), 0);
  ASSERT_EQ(sdk_.join(RoadJoin("wss://signal.localhost/ws").c_str()), 0);
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "joined"); })) << ::testing::PrintToString(sink_.got);
  ASSERT_TRUE(sessionkit::sim::inject(SdkSession(), 2, {int64_t{2004}, std::string("signed in elsewhere")}));
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "event 11 signed in elsewhere"); })) << ::testing::PrintToString(sink_.got);
  EXPECT_FALSE(std::any_of(sink_.got.begin(), sink_.got.end(), [](const std::string& g) { return g.rfind("error", 0) == 0; }));
  // The window leaves the meeting on its own.
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "left"); })) << ::testing::PrintToString(sink_.got);
  EXPECT_EQ(sdk_.release(), 0);
}

TEST_F(SdkHostTest, ASignallingAddressOtherThanWssGetsNoToken) {
  ASSERT_EQ(sdk_.init(&sink_, "", ""), 0);
  ASSERT_EQ(sdk_.join(RoadJoin("ws://signal.localhost/ws").c_str()), 0);
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "left"); })) << ::testing::PrintToString(sink_.got);
  EXPECT_FALSE(Has(sink_.got, "joined"));
  EXPECT_EQ(sessionkit::sim::countCalls("mc_connect"), 0);
  // The prepared session never went anywhere.
  for (const auto& c : sessionkit::sim::calls()) {
    const auto info = sessionkit::sim::session(c.handle);
    EXPECT_TRUE(info.url.empty()) << info.url;
  }
  EXPECT_TRUE(std::any_of(sink_.got.begin(), sink_.got.end(), [](const std::string& g) { return g.rfind("error -1 ", 0) == 0; }))
      << ::testing::PrintToString(sink_.got);
  EXPECT_EQ(sdk_.release(), 0);
}


// Members already in the room, each on a signalling session of its own.
struct RoomMembers {
  RoomMembers(const std::string& meetingId, int count) {
    for (int i = 0; i < count; ++i) {
      const std::string id = std::to_string(5000 + i);
      mc_handle h = mc_new_controlSignal();
      mc_set_eventCallBack(h, &table, nullptr);
      mc_connect(h, meetingId.c_str(), id.c_str(), "wss://signal.localhost/ws", "member-token");
      handles.push_back(h);
    }
  }
  ~RoomMembers() {
    for (mc_handle h : handles) mc_close(h);
  }
  EventCallBackTable table{};
  std::vector<mc_handle> handles;
};

HWND EntryView() { return FindWindowW(L"qevMeetingEntryWidget", nullptr); }

TEST_F(SdkHostTest, TheMemberListArrivesInPagesThenReady) {
  ASSERT_EQ(sdk_.init(&sink_, "", ""), 0);
  ASSERT_EQ(sdk_.language("en-US"), 0);
  sessionkit::sim::setHost("api-members", 1001);
  RoomMembers others("api-members", 19);
  const std::string join = std::string(R"({"userInfo":{"nid":"1001","nickname":"Ada","ctoken":"c","token":"t"},)") +
                           R"("meetingServerOptions":{"appid":"app","domain":"127.0.0.1","meetingSDKWSUrl":"wss://signal.localhost/ws"},)" +
                           R"("joinMeetingOptions":{"openCamera":false,"muteMic":true,"splitScreenNum":9},)" +
                           R"("meetingOptions":{"id":7003,"cid":"api-members","meetingName":"Pages","host":"1001"}})";
  ASSERT_EQ(sdk_.join(join.c_str()), 0);
  EXPECT_NE(EntryView(), nullptr);  // while joining
  const fs::path folder = tmp_ / "log/qevsdk";
  auto log = [&] {
    sdk_.flush();
    std::string all;
    for (auto& e : fs::directory_iterator(folder))
      if (e.path().string().find("_backup") == std::string::npos) all += ReadFile(e.path());
    return all;
  };
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "joined") && log().find("member list ready") != std::string::npos; }))
      << ::testing::PrintToString(sink_.got);
  // The pages in order, the first at once and the rest one per delivery, then "ready".
  std::vector<std::string> pages;
  const std::string all = log();
  for (size_t at = 0; (at = all.find(" member ", at)) != std::string::npos; ++at) {
    const size_t end = all.find('\n', at);
    const std::string what = all.substr(at + 8, end - at - 8);
    if (what.rfind("batch:", 0) == 0 || what == "list ready") pages.push_back(what);
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"batch:9", "batch:9", "batch:2", "list ready"}));
  EXPECT_EQ(EntryView(), nullptr);  // it went with "ready"
  LeaveAsAUser();
  EXPECT_EQ(sdk_.release(), 0);
}


// Server endings of the signalling connection: what the host hears, and the meeting ends (2001
// removed by the host, 2002 closed after the countdown, 2003 the time is up, 2006 moved to the
// waiting room, 2009 the projection ended by us, or malformed and so handled as 2002).
struct Ending {
  int state;
  std::string message;
  std::vector<std::string> want;  // in order, among what the host heard
};
class ServerEndingTest : public SdkHostTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(ServerEndingTest, TheHostHearsAndTheMeetingEnds) {
  const Ending& e = GetParam();
  ASSERT_EQ(sdk_.init(&sink_, "", ""), 0);
  ASSERT_EQ(sdk_.language("en-US"), 0);
  ASSERT_EQ(sdk_.join(RoadJoin("wss://signal.localhost/ws").c_str()), 0);
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "joined"); })) << ::testing::PrintToString(sink_.got);
  sink_.got.clear();
  {
    qev::win32::clock::ManualScope clock;
    ASSERT_TRUE(sessionkit::sim::inject(SdkSession(), 2, {int64_t{e.state}, e.message}));
    // The longest road: a five-second countdown after the dialog opens.
    ASSERT_TRUE(PumpAdvancing([&] { return Has(sink_.got, "left"); }, std::chrono::seconds(8)))
        << ::testing::PrintToString(sink_.got);
  }
  // None of these is a failure of the connection.
  EXPECT_FALSE(std::any_of(sink_.got.begin(), sink_.got.end(), [](const std::string& g) { return g.rfind("error", 0) == 0; }))
      << ::testing::PrintToString(sink_.got);
  size_t at = 0;
  for (const auto& w : e.want) {
    const auto it = std::find(sink_.got.begin() + at, sink_.got.end(), w);
    ASSERT_NE(it, sink_.got.end()) << w << " in " << ::testing::PrintToString(sink_.got);
    at = static_cast<size_t>(it - sink_.got.begin()) + 1;
  }
  EXPECT_EQ(sdk_.release(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, ServerEndingTest,
    ::testing::Values(Ending{2001, "removed", {"left"}}, Ending{2002, "closed", {"left"}},
                      Ending{2003, "time is up", {"left"}}, Ending{2006, "to the waiting room", {"event 17", "left"}},
                      Ending{2009, "{\"meetingMode\":1,\"nid\":\"1001\",\"name\":\"Ada\"}", {"left"}},
                      Ending{2009, "not json", {"left"}}),
    [](const ::testing::TestParamInfo<Ending>& info) {
      return std::to_string(info.param.state) + "_" + std::to_string(info.index);
    });

// The server closed meeting A (2002) and its countdown runs when the page joins B: B follows A's
// end, and A's countdown does not end B.
TEST_F(SdkHostTest, AJoinDuringTheEndCountdownFollowsTheEndedMeeting) {
  ASSERT_EQ(sdk_.init(&sink_, "", ""), 0);
  ASSERT_EQ(sdk_.language("en-US"), 0);
  ASSERT_EQ(sdk_.join(RoadJoin("wss://signal.localhost/ws", "api-ending-a").c_str()), 0);
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "joined"); })) << ::testing::PrintToString(sink_.got);
  sink_.got.clear();
  auto failed = [&] {
    return std::any_of(sink_.got.begin(), sink_.got.end(), [](const std::string& g) { return g.rfind("error", 0) == 0; });
  };
  {
    qev::win32::clock::ManualScope clock;
    ASSERT_TRUE(sessionkit::sim::inject(SdkSession(), 2, {int64_t{2002}, std::string("closed")}));
    ASSERT_TRUE(Pump([] {
      HWND countdown = FindWindowW(nullptr, L"MeetingCountDown");
      return countdown && IsWindowVisible(countdown);
    }));
    ASSERT_EQ(sdk_.join(RoadJoin("wss://signal.localhost/ws", "api-ending-b").c_str()), 0);
    ASSERT_TRUE(PumpAdvancing([&] { return Has(sink_.got, "joined") || failed(); }, std::chrono::seconds(8)))
        << ::testing::PrintToString(sink_.got);
    ASSERT_FALSE(failed()) << ::testing::PrintToString(sink_.got);
    // A ended first, B joined after it.
    EXPECT_LT(std::find(sink_.got.begin(), sink_.got.end(), "left"), std::find(sink_.got.begin(), sink_.got.end(), "joined"))
        << ::testing::PrintToString(sink_.got);
    // Past the countdown's time, B is still on.
    for (int i = 0; i < 120; ++i) {
      qev::win32::clock::advance(std::chrono::milliseconds(100));
      PumpPending();
    }
    EXPECT_EQ(std::count(sink_.got.begin(), sink_.got.end(), "left"), 1) << ::testing::PrintToString(sink_.got);
    const mc_handle h = SdkSession();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(sessionkit::sim::session(h).meetingId, "api-ending-b");
    EXPECT_EQ(sessionkit::sim::session(h).state, "connected");
    EXPECT_EQ(sdk_.invoke("get_is_in_meeting", nullptr, false), 0);
  }
  sink_.got.clear();
  LeaveAsAUser();
  EXPECT_FALSE(failed()) << ::testing::PrintToString(sink_.got);
  EXPECT_EQ(sdk_.release(), 0);
}


// The media engine's endings of the meeting: what the host hears (not in packed-skin mode, so no
// OnError except for codes the table does not know), and the meeting ends. The engine has already
// left, so the window's exit completes the leave before the report that follows it.
struct EngineEnding {
  const char* what;
  std::function<void()> cause;
  std::vector<std::string> want;  // in order, among what the host heard
  bool error;                     // an OnError is expected
};
class EngineEndingTest : public SdkHostTest, public ::testing::WithParamInterface<EngineEnding> {};

TEST_P(EngineEndingTest, TheHostHearsAndTheMeetingEnds) {
  const EngineEnding& e = GetParam();
  ASSERT_EQ(sdk_.init(&sink_, "", ""), 0);
  ASSERT_EQ(sdk_.language("en-US"), 0);
  ASSERT_EQ(sdk_.join(RoadJoin("wss://signal.localhost/ws", "api-engine").c_str()), 0);
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "joined"); })) << ::testing::PrintToString(sink_.got);
  sink_.got.clear();
  {
    // A closed room ends through the meeting-end dialog's countdown.
    qev::win32::clock::ManualScope clock;
    e.cause();
    ASSERT_TRUE(PumpAdvancing([&] { return Has(sink_.got, "left"); }, std::chrono::seconds(8)))
        << ::testing::PrintToString(sink_.got);
  }
  ASSERT_TRUE(Pump([&] { return sink_.got.size() >= e.want.size(); }, std::chrono::seconds(5)))
      << ::testing::PrintToString(sink_.got);
  const bool anyError =
      std::any_of(sink_.got.begin(), sink_.got.end(), [](const std::string& g) { return g.rfind("error", 0) == 0; });
  EXPECT_EQ(anyError, e.error) << ::testing::PrintToString(sink_.got);
  size_t at = 0;
  for (const auto& w : e.want) {
    const auto it = std::find(sink_.got.begin() + at, sink_.got.end(), w);
    ASSERT_NE(it, sink_.got.end()) << w << " in " << ::testing::PrintToString(sink_.got);
    at = static_cast<size_t>(it - sink_.got.begin()) + 1;
  }
  EXPECT_EQ(sdk_.release(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, EngineEndingTest,
    ::testing::Values(
        EngineEnding{"kicked", [] { orvortc::sim::kick("api-engine", 1001, -104); },
                     {"left", "event 11 You were removed from the meeting"}, false},
        EngineEnding{"token refused", [] { orvortc::sim::kick("api-engine", 1001, -301); }, {"left"}, false},
        EngineEnding{"timeout", [] { orvortc::sim::kick("api-engine", 1001, -152); }, {"left"}, false},
        EngineEnding{"unreachable", [] { orvortc::sim::kick("api-engine", 1001, -103); }, {"left"}, false},
        EngineEnding{"unknown", [] { orvortc::sim::kick("api-engine", 1001, -5); },
                     {"left", "error -5 The meeting ended unexpectedly (error -5)"}, true},
        EngineEnding{"room closed", [] { orvortc::sim::closeRoom("api-engine"); }, {"left"}, false}),
    [](const ::testing::TestParamInfo<EngineEnding>& info) {
      std::string n = info.param.what;
      std::replace(n.begin(), n.end(), ' ', '_');
      return n;
    });


// ---- native commands ----

std::string SdkLog(const fs::path& tmp) {
  std::string all;
  for (auto& e : fs::directory_iterator(tmp / "log/qevsdk")) {
    if (e.path().string().find("_backup") != std::string::npos) continue;  // the flush's copy
    std::ifstream in(e.path());
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  return all;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(SdkHostTest, NativeCommandsOutsideAMeeting) {
  ASSERT_EQ(sdk_.init(&sink_, "app", "127.0.0.1"), 0);
  struct Row {
    const char* cmd;
    const char* param;
    int result;
  };
  const std::vector<Row> rows = {
      {"get_is_in_meeting", nullptr, 1},
      {"meeting_scheduling", "{not json", 2},
      {"meeting_scheduling", "null", 2},
      // No meeting and a handle that names no window: the prompt, owned by nothing, counts down and
      // the dispatch completes.
      {"meeting_scheduling", R"({"hwnd":12345,"cid":"c-9","dialDuration":0})", 0},
      {"notify_doc_deleted", "[broken", 0},
      {"notify_doc_configinfo", R"({"enabledMetricsFlag":0})", 0},      // no reporter: nothing
      {"notify_doc_configinfo", R"({"baseUrl":"","enabledMetricsFlag":1})", 0},  // stops before the switch
      {"notify_doc_configinfo", R"({"token":"","enabledMetricsFlag":1})", 0},
      {"notify_doc_configinfo", R"({"baseUrl":"https://docs.localhost","enabledMetricsFlag":1})", 0},
      {"notify_doc_configinfo", R"({"enabledMetricsFlag":1})", 0},  // the one reporter stays
      {"beginQuestionFeedBack", nullptr, 0},
      {"endQuestionFeedBack", R"({"code":512})", 0},  // no meeting: no toast
      {"setProxyInfo", R"({"ip":"127.0.0.1","password":"proxy-secret-1")", 0},  // does not parse
      {"setProxyInfo", R"({"ip":"127.0.0.1","port":"3128","password":"proxy-secret-2"})", 0},
      {"clearProxyInfo", nullptr, 0},
      {"set_quantum_info", "quantum-secret", 0},
      {"notify_leave_meeting", nullptr, 0},
      {"notify_show_meeting_widget", nullptr, 0},
      {"perf_data_report", nullptr, 0},
      {"shutdownTRACEKIT", nullptr, 0},
      {"setGpuDoNotSupportWhiteBoard", nullptr, 0},
      {"no_such_command", "x", 0},
  };
  for (const auto& r : rows) EXPECT_EQ(sdk_.invoke(r.cmd, const_cast<char*>(r.param), false), r.result) << r.cmd << " " << (r.param ? r.param : "");
  EXPECT_TRUE(sink_.got.empty()) << ::testing::PrintToString(sink_.got);
  // No meeting window: nothing to bring forward, and a refused projection join answers -1.
  EXPECT_EQ(sdk_.popup(), 2);
  EXPECT_EQ(sdk_.wireless("{}"), -1);
  sdk_.flush();
  const std::string log = SdkLog(tmp_.path());
  EXPECT_EQ(Count(log, "metrics reporter started"), 1u);
  EXPECT_EQ(Count(log, "base url is null"), 1u);
  EXPECT_EQ(Count(log, "token is null"), 1u);
  for (const char* secret : {"proxy-secret-1", "proxy-secret-2", "quantum-secret"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  // A reporter that was switched on goes with the object.
  EXPECT_EQ(sdk_.release(), 0);
}

// "save_local_file_info" takes the application's record of two texts, not a text: the SDK reads
// the description first, the saved path second, and only during the call.
TEST_F(SdkHostTest, SavedFileCommandReadsTheApplicationsRecord) {
  struct SavedFileRecord {
    std::string description;
    std::string localPath;
  };
  ASSERT_EQ(sdk_.init(&sink_, "app", "127.0.0.1"), 0);
  // Longer than a short string's own storage, so a member read from the wrong place shows.
  const std::string path = (tmp_ / "QEDownloadFile/uploadfile/doc-record-1/quarterly plan.pdf").string();
  {
    SavedFileRecord saved{R"({"code":"doc-record-1","name":"quarterly plan","docExt":"pdf","size":12})",
                          path};
    EXPECT_EQ(sdk_.invoke("save_local_file_info", &saved, true), 0);
    SavedFileRecord broken{"{not json: description-record-2", (tmp_ / "second.pdf").string()};
    EXPECT_EQ(sdk_.invoke("save_local_file_info", &broken, true), 0);
  }  // the records are gone: nothing of the SDK may still read them
  EXPECT_EQ(sdk_.invoke("save_local_file_info", nullptr, true), 0);
  PumpPending();
  sdk_.flush();
  const std::string log = SdkLog(tmp_.path());
  EXPECT_NE(log.find("save upload file to:" + path), std::string::npos) << log;
  EXPECT_NE(log.find("save upload file to:" + (tmp_ / "second.pdf").string()), std::string::npos);
  EXPECT_NE(log.find("parse param error,{not json: description-record-2"), std::string::npos);
  // The first record's description parsed: only the broken one is refused.
  EXPECT_EQ(Count(log, "parse param error"), 1u);
  EXPECT_EQ(sdk_.release(), 0);
}

TEST_F(SdkHostTest, FieldsOfTheWrongTypeGetTheCommandsErrorAnswer) {
  ASSERT_EQ(sdk_.init(&sink_, "app", "127.0.0.1"), 0);
  struct Row {
    bool setting;  // RunSettingCommond, else InvokeNativeCmd
    const char* cmd;
    const char* param;
    int result;
    const char* field;  // named in the log line; null: no such line
  };
  const std::vector<Row> rows = {
      {true, "open.camera", R"({"isMirroring":"yes","deviceID":"default"})", -1, "isMirroring"},
      {true, "open.camera", R"({"isMirroring":true,"deviceID":{"id":1}})", -1, "deviceID"},
      {true, "setting.isMirroring", R"({"data":"yes"})", -1, "data"},
      {true, "setting.uniformPicture", R"({"data":{"n":1}})", -1, "data"},
      {true, "set.playoutVolume", R"({"value":"50","deviceId":"default"})", -1, "value"},
      {true, "set.recordVolume", R"({"value":1e40,"deviceId":"default"})", -1, "value"},  // out of range
      {true, "get.recordVolume", R"({"deviceId":[1]})", -1, "deviceId"},
      {true, "setting.isAuto", R"({"data":"on"})", -1, "data"},
      {true, "setting.isAuto", "[true]", -1, "(not an object)"},
      {true, "setting.enableDoubleScreen", R"({"enable":"no"})", -1, "enable"},
      {true, "setting.meetingAlert", R"({"voiceAlert":true,"textAlert":"x"})", -1, "textAlert"},
      {true, "change.camera", R"({"beautyNum":"5","backType":1,"img":"bokeh"})", -1, "beautyNum"},
      {true, "change.camera", R"({"beautyNum":5,"backType":2,"img":{"url":[7]}})", -1, "url"},
      {true, "start.playoutTest", R"({"deviceId":{}})", -1, "deviceId"},
      {true, "h5.userInfo", R"({"nid":{},"name":"x","paytype":1})", -1, "nid"},
      {false, "notify_doc_configinfo", R"({"baseUrl":"https://docs.localhost","enabledMetricsFlag":"1"})", 0,
       "enabledMetricsFlag"},
      {false, "notify_doc_deleted", R"({"doc_code":{"x":1}})", 0, "doc_code"},
      {false, "setProxyInfo", R"({"ip":["127.0.0.1"],"port":"3128"})", 0, "ip"},
      {false, "meeting_scheduling", R"({"hwnd":"12","cid":"c-9"})", 2, "hwnd"},
      {false, "meeting_scheduling", R"({"hwnd":0,"cid":"c-9","dialDuration":1e30})", 2, "dialDuration"},
      // Missing fields read as their defaults; numbers and booleans read as texts.
      {true, "setting.isAuto", "{}", 0, nullptr},
      {true, "setting.uniformPicture", R"({"data":3})", 0, nullptr},
      // Nested deeper than the reader goes: a text that does not parse.
      {true, "setting.isAuto", nullptr, -1, nullptr},
  };
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  for (const Row& r : rows) {
    const char* param = r.param ? r.param : deep.c_str();
    SCOPED_TRACE(std::string(r.cmd) + " " + param);
    EXPECT_EQ(r.setting ? sdk_.setting(r.cmd, const_cast<char*>(param)) : sdk_.invoke(r.cmd, const_cast<char*>(param), false),
              r.result);
  }
  sdk_.flush();
  const std::string log = SdkLog(tmp_.path());
  for (const Row& r : rows) {
    if (r.field) {
      EXPECT_NE(log.find(std::string(" wrong type of field ") + r.field), std::string::npos) << r.cmd << " " << r.field;
    }
  }
  // Answered by the commands themselves, not by the exports' last resort.
  EXPECT_EQ(log.find("] failed"), std::string::npos);
  // A wrong-typed proxy text changes no setting: the proxy is still unset, so no reporter started.
  EXPECT_EQ(Count(log, "metrics reporter started"), 0u);
  EXPECT_EQ(sdk_.release(), 0);
}

// A sink that calls the exports that build or tear down the SDK from inside its callbacks.
class ReenteringSink : public RecordingSink {
 public:
  void OnError(int code, const char* text) override {
    RecordingSink::OnError(code, text);
    answers.push_back(sdk->release());
    answers.push_back(sdk->init(this, "", ""));
    answers.push_back(sdk->join("{}"));
    answers.push_back(sdk->invoke("notify_leave_meeting", nullptr, false));
    // Every other export still works here.
    answers.push_back(sdk->invoke("get_is_in_meeting", nullptr, false));
  }
  Sdk* sdk = nullptr;
  std::vector<int> answers;
};

TEST_F(SdkHostTest, ExportsThatBuildOrTearDownTheSdkAreRefusedInsideACallback) {
  ReenteringSink sink;
  sink.sdk = &sdk_;
  ASSERT_EQ(sdk_.init(&sink, "", ""), 0);
  // A refused join reports OnError while JoinMeeting is on the stack.
  EXPECT_EQ(sdk_.join("{not json"), 0);
  EXPECT_EQ(sink.answers, (std::vector<int>{kQevSdkInCallback, kQevSdkInCallback, kQevSdkInCallback, kQevSdkInCallback, 1,
                                            kQevSdkInCallback, kQevSdkInCallback, kQevSdkInCallback, kQevSdkInCallback, 1}));
  // The SDK is whole, and the calls work once the callback has returned.
  EXPECT_EQ(sdk_.invoke("get_is_in_meeting", nullptr, false), 1);
  EXPECT_EQ(sdk_.release(), 0);
  EXPECT_EQ(sdk_.init(&sink, "", ""), 0);
  EXPECT_EQ(sdk_.release(), 0);
  // (The meeting's callbacks, "init", OnJoinedMeeting and OnLeaveMeeting, are the C host's road.)
}

TEST_F(SdkHostTest, NotificationCommandsWithAndWithoutAMeetingId) {
  ASSERT_EQ(sdk_.init(&sink_, "app", "127.0.0.1"), 0);
  for (const char* cmd : {"notify_invite_notification", "notify_record_notification", "notify_meetingupdate_notification",
                          "notify_transfer_reminder"}) {
    EXPECT_EQ(sdk_.invoke(cmd, const_cast<char*>(R"({"meetingId":"m-1"})"), false), 0) << cmd;
    EXPECT_EQ(sdk_.invoke(cmd, const_cast<char*>("not json"), false), 0) << cmd;
  }
  // An invitation is logged, its meeting password never.
  EXPECT_EQ(sdk_.invoke("notify_invite_notification",
                        const_cast<char*>(R"({"cid":"c-8","action":"invite","mid":"m-8","name":"Planning","meetPasswd":"invite-secret"})"),
                        false),
            0);
  sdk_.flush();
  const std::string log = SdkLog(tmp_.path());
  EXPECT_NE(log.find("Planning"), std::string::npos);
  EXPECT_EQ(log.find("invite-secret"), std::string::npos);
  // The window is made once, by the first notification command.
  int windows = 0;
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        wchar_t title[64] = {};
        GetWindowTextW(h, title, 64);
        if (std::wstring(title) == L"notificationwnd") ++*reinterpret_cast<int*>(lp);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(sdk_.release(), 0);
}

std::string SchedulingJoin() {
  return std::string(R"({"userInfo":{"nid":"1001","nickname":"Ada","ctoken":"c","token":"t"},)") +
         R"("meetingServerOptions":{"appid":"app","domain":"127.0.0.1","meetingSDKWSUrl":"wss://signal.localhost/ws"},)" +
         R"("joinMeetingOptions":{"openCamera":false,"muteMic":true},)" +
         R"("meetingOptions":{"id":7003,"cid":"api-dispatch","meetingName":"Road","host":"1001"}})";
}

// What a timer inside the prompt's loop reaches.
int g_releaseInPrompt = 0;
QevReleaseSDKFn g_release = nullptr;

TEST_F(SdkHostTest, DispatchDuringAMeetingPromptsLeavesAndReportsEvent20) {
  ASSERT_EQ(sdk_.init(&sink_, "app", "127.0.0.1"), 0);
  ASSERT_EQ(sdk_.join(SchedulingJoin().c_str()), 0);
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "joined"); })) << ::testing::PrintToString(sink_.got);
  EXPECT_EQ(sdk_.invoke("get_is_in_meeting", nullptr, false), 0);
  // The meeting the user is in: nothing to do.
  EXPECT_EQ(sdk_.invoke("meeting_scheduling", const_cast<char*>(R"({"cid":"api-dispatch","dialDuration":5})"), false), 1);

  // Another meeting: the prompt counts down (0 s: closes at its first tick) while the host tries
  // to release the SDK from inside the prompt's loop.
  g_releaseInPrompt = 99;
  g_release = sdk_.release;
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    g_releaseInPrompt = g_release();
  });
  ASSERT_NE(timer, 0u);
  EXPECT_EQ(sdk_.invoke("meeting_scheduling",
                        const_cast<char*>(R"({"hwnd":0,"cid":"api-other","dialDuration":0,"meeting_name":"Other","dispatcher_name":"Desk"})"), false),
            2);
  EXPECT_EQ(g_releaseInPrompt, -1);
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "event 20"); })) << ::testing::PrintToString(sink_.got);
  EXPECT_TRUE(Has(sink_.got, "left"));
  EXPECT_EQ(sdk_.invoke("get_is_in_meeting", nullptr, false), 1);
  EXPECT_EQ(sdk_.release(), 0);
}

TEST_F(SdkHostTest, LeaveMeetingCommandOpensTheLeaveDialog) {
  ASSERT_EQ(sdk_.init(&sink_, "app", "127.0.0.1"), 0);
  ASSERT_EQ(sdk_.join(SchedulingJoin().c_str()), 0);
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "joined"); })) << ::testing::PrintToString(sink_.got);
  EXPECT_EQ(sdk_.invoke("notify_leave_meeting", nullptr, false), 0);
  HWND dialog = nullptr;
  EXPECT_TRUE(Pump([&] { return (dialog = FindWindowW(nullptr, L"end_meeting")) && IsWindowVisible(dialog); }));
  LeaveAsAUser();
  EXPECT_EQ(sdk_.release(), 0);
}


// Share, whiteboard, recording, failure and host events from the signalling server reach the API
// object through the service layer with their arguments in place.
TEST_F(SdkHostTest, ServerShareAndDocumentEventsReachTheApiObject) {
  ASSERT_EQ(sdk_.init(&sink_, "app", "127.0.0.1"), 0);
  ASSERT_EQ(sdk_.language("en-US"), 0);
  ASSERT_EQ(sdk_.join(RoadJoin("wss://signal.localhost/ws", "api-shares").c_str()), 0);
  ASSERT_TRUE(Pump([&] { return Has(sink_.got, "joined"); })) << ::testing::PrintToString(sink_.got);
  const mc_handle h = SdkSession();
  ASSERT_NE(h, 0u);
  using V = sessionkit::sim::Value;
  const std::vector<std::pair<int, std::vector<V>>> entries = {
      {15, {std::string("2002"), std::string("Bob"), 2, std::string("first"), std::string("deck"), 0, 0}},
      {16, {std::string("2002"), std::string("Bob")}},
      {17, {std::string("3003"), std::string("Cy"), 0, 0}},
      {43, {std::string(R"({"action":"durationTimeTooShort"})")}},
      {41, {int64_t{30}, std::string("no share")}},
      {54, {std::string("[]")}},
      {19, {std::string("2002"), std::string("Bob")}},
  };
  for (const auto& [entry, values] : entries) ASSERT_TRUE(sessionkit::sim::inject(h, entry, values)) << entry;
  // (operation, what its line says)
  const std::vector<std::pair<std::string, std::string>> want = {
      {"OnContentShareChanged", "userId:2002 status:1"},
      {"OnContentShareChanged", "userId:2002 status:0"},
      {"OnWhiteboardShareChanged", " id = 3003 status = open"},
      {"OnCloudRecordEvent", "record failed:durationTimeTooShort"},
      {"OnStartShareContentFailed", " code:30 message:no share"},
      {"OnHostChanged", " id = 2002"}};
  auto logged = [](const std::string& log, const std::pair<std::string, std::string>& w) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      if (line.find("qevApiImpl::" + w.first) != std::string::npos && line.find(w.second) != std::string::npos) return true;
    return false;
  };
  std::string log;
  ASSERT_TRUE(Pump([&] {
    sdk_.flush();
    log = SdkLog(tmp_.path());
    return std::all_of(want.begin(), want.end(), [&](const auto& w) { return logged(log, w); });
  })) << log;
  LeaveAsAUser();
  EXPECT_EQ(sdk_.release(), 0);
}

// ---- setting commands ----

class SettingCommandTest : public SdkHostTest {
 protected:
  void SetUp() override {
    SdkHostTest::SetUp();
    orvortc::sim::reset();
    coreaudio::testing::Reset();
    coreaudio::testing::AddEndpoint(coreaudio::DataFlow::Render, {L"sim-spk-1", L"Speakers", 0.5f});
    coreaudio::testing::AddEndpoint(coreaudio::DataFlow::Render, {L"sim-spk-2", L"Headset", 0.25f});
    coreaudio::testing::AddEndpoint(coreaudio::DataFlow::Capture, {L"sim-mic-1", L"Microphone", 0.75f});
    ASSERT_EQ(sdk_.init(&sink_, "app", "127.0.0.1"), 0);
    ASSERT_EQ(sdk_.language("en-US"), 0);
  }
  int Run(const char* cmd, const char* param) { return sdk_.setting(cmd, const_cast<char*>(param)); }
};

TEST_F(SettingCommandTest, DeviceListTextsByType) {
  const std::vector<std::pair<const char*, std::string>> goldens = {
      {"0", R"j({
	"audiodefault" : "default",
	"audiodevices" : 
	[
		{
			"id" : "default",
			"name" : "System default",
			"num" : 75
		},
		{
			"id" : "sim-mic-1",
			"name" : "Microphone (Sim Audio)",
			"num" : 75
		},
		{
			"id" : "sim-mic-2",
			"name" : "Headset Microphone (Sim Audio)",
			"num" : 0
		}
	],
	"playoutdefault" : "default",
	"playoutdevices" : 
	[
		{
			"id" : "default",
			"name" : "System default",
			"num" : 50
		},
		{
			"id" : "sim-spk-1",
			"name" : "Speakers (Sim Audio)",
			"num" : 50
		},
		{
			"id" : "sim-spk-2",
			"name" : "Headset (Sim Audio)",
			"num" : 25
		}
	],
	"videodefault" : "default",
	"videodevices" : 
	[
		{
			"id" : "default",
			"name" : "System default",
			"num" : 0
		},
		{
			"id" : "sim-cam-1",
			"name" : "Sim Camera",
			"num" : 0
		},
		{
			"id" : "sim-cam-2",
			"name" : "Sim Camera 2",
			"num" : 0
		}
	]
}
)j"},
      {"1", R"j({
	"videodefault" : "default",
	"videodevices" : 
	[
		{
			"id" : "default",
			"name" : "System default",
			"num" : 0
		},
		{
			"id" : "sim-cam-1",
			"name" : "Sim Camera",
			"num" : 0
		},
		{
			"id" : "sim-cam-2",
			"name" : "Sim Camera 2",
			"num" : 0
		}
	]
}
)j"},
      {"2", R"j({
	"playoutdefault" : "default",
	"playoutdevices" : 
	[
		{
			"id" : "default",
			"name" : "System default",
			"num" : 50
		},
		{
			"id" : "sim-spk-1",
			"name" : "Speakers (Sim Audio)",
			"num" : 50
		},
		{
			"id" : "sim-spk-2",
			"name" : "Headset (Sim Audio)",
			"num" : 25
		}
	]
}
)j"},
      {"3", R"j({
	"audiodefault" : "default",
	"audiodevices" : 
	[
		{
			"id" : "default",
			"name" : "System default",
			"num" : 75
		},
		{
			"id" : "sim-mic-1",
			"name" : "Microphone (Sim Audio)",
			"num" : 75
		},
		{
			"id" : "sim-mic-2",
			"name" : "Headset Microphone (Sim Audio)",
			"num" : 0
		}
	]
}
)j"},
      {"5", R"j(null
)j"},
  };
  for (const auto& [type, text] : goldens) {
    sink_.got.clear();
    EXPECT_EQ(Run("deviceList", type), 0);
    EXPECT_EQ(sink_.got, std::vector<std::string>{"event 5 " + text}) << "type " << type;
  }
  // No camera at all: the array is null and the selection empty.
  orvortc::sim::plugCamera({"Sim Camera", "sim-cam-1"}, false);
  orvortc::sim::plugCamera({"Sim Camera 2", "sim-cam-2"}, false);
  sink_.got.clear();
  EXPECT_EQ(Run("deviceList", "1"), 0);
  EXPECT_EQ(sink_.got, std::vector<std::string>{"event 5 {\n\t\"videodefault\" : \"\",\n\t\"videodevices\" : null\n}\n"});
}

TEST_F(SettingCommandTest, CommandsResultsAndEvents) {
  int32_t level = -7;
  struct Row {
    const char* cmd;
    const char* param;
    int result;
    std::vector<std::string> events;
  };
  const std::vector<Row> rows = {
      {nullptr, "{}", -1, {}},
      {"get.playoutVolume", nullptr, -1, {}},
      {"no.such", "{}", -1, {}},
      {"get.playoutVolume", R"({"deviceId":"default"})", 0, {"event 9 default 50"}},
      {"get.playoutVolume", R"({"deviceId":"sim-spk-2"})", 0, {"event 9 sim-spk-2 25"}},
      {"get.playoutVolume", R"({"deviceId":"unplugged"})", 0, {"event 9 unplugged 0"}},
      {"get.recordVolume", R"({"deviceId":"default"})", 0, {"event 10 default 75"}},
      {"get.recordVolume", "[1]", -1, {}},
      {"get.recordVolume", "{oops", -1, {}},
      {"set.playoutVolume", R"({"value":40,"deviceId":"default"})", 0, {}},
      {"set.recordVolume", "{oops", -1, {}},
      {"set.playoutId", R"({"deviceId":"sim-spk-2"})", 0, {"event 9 sim-spk-2 25"}},
      {"set.recordId", R"({"deviceId":"sim-mic-1"})", 0, {"event 10 sim-mic-1 75"}},
      {"set.recordId", "{oops", -1, {}},
      {"open.camera", "{oops", -1, {}},
      {"open.camera", R"({"isMirroring":true,"deviceID":"sim-cam-2"})", 0, {"event 13 0"}},
      {"open.camera", R"({"isMirroring":false,"deviceID":""})", 0, {"event 13 0"}},
      {"close.camera", "", 0, {}},
      {"setting.isMirroring", "not json", 0, {}},
      {"setting.isAuto", R"({"data":true})", 0, {}},
      {"setting.isAuto", "{oops", -1, {}},
      {"start.playoutTest", R"({"deviceId":"default"})", 0, {}},
      {"stop.playoutTest", "", 0, {}},
      {"start.recordTest", R"({"deviceId":"default"})", 0, {}},
      {"stop.recordTest", "", 0, {}},
      {"start.recordTest", "{oops", -1, {}},
      {"setting.uniformPicture", R"({"data":"2"})", 0, {}},
      {"setting.meetingAlert", R"({"voiceAlert":true,"textAlert":true})", 0, {}},
      {"setting.meetingAlert", "{oops", -1, {}},
      {"change.camera", R"({"beautyNum":0,"backType":0,"img":""})", 0, {}},
      {"change.camera", "{oops", -1, {}},
      {"setting.enableDoubleScreen", R"({"enable":true})", 0, {}},
      {"h5.userInfo", R"({"name":"x"})", 0, {}},
      {"h5.userInfo", "{oops", -1, {}},
      {"get.playoutLevel", reinterpret_cast<const char*>(&level), 0, {}},
  };
  for (const auto& r : rows) {
    sink_.got.clear();
    EXPECT_EQ(Run(r.cmd, r.param), r.result) << (r.cmd ? r.cmd : "null") << " " << (r.param && r.param != reinterpret_cast<const char*>(&level) ? r.param : "");
    EXPECT_EQ(sink_.got, r.events) << (r.cmd ? r.cmd : "null");
  }
  // The level went into the caller's int32 (the simulated engine has no playout: 0).
  EXPECT_EQ(level, 0);
  level = -7;
  EXPECT_EQ(Run("get.recordLevel", reinterpret_cast<const char*>(&level)), 0);
  EXPECT_GE(level, 0);
  sdk_.flush();
  const std::string log = SdkLog(tmp_.path());
  EXPECT_EQ(Count(log, "parse json err"), 9u);  // not for the set-volume, test and uniform rows
  // "default" was the default speaker's.
  float volume = 0;
  ASSERT_TRUE(coreaudio::GetEndpointVolume(L"sim-spk-1", &volume));
  EXPECT_FLOAT_EQ(volume, 0.4f);
  // The second preview stopped the first one before it started; "default" is the engine's camera.
  std::vector<std::string> preview;
  for (const auto& c : orvortc::sim::calls())
    if (c.op.find("Preview") != std::string::npos) preview.push_back(c.op + " " + c.args);
  EXPECT_EQ(preview, (std::vector<std::string>{"video.startPreview sim-cam-2, profile=3", "video.stopPreview sim-cam-2",
                                               "video.startPreview sim-cam-1, profile=3", "video.stopPreview sim-cam-1"}));
  EXPECT_EQ(sdk_.release(), 0);
}

TEST_F(SettingCommandTest, ARecordTestThatFailsInAtomModeReportsTheCodeFirst) {
  if (InOwnProcess()) return;
  ASSERT_EQ(chdir(tmp_.path().c_str()), 0);  // the atom mode unpacks into the current folder
  ASSERT_EQ(sdk_.atom(), 0);
  orvortc::sim::setNextResult("audio.startRecordingTest", -9);
  sink_.got.clear();
  EXPECT_EQ(Run("start.recordTest", R"({"deviceId":"sim-mic-2"})"), -1);
  EXPECT_EQ(sink_.got, std::vector<std::string>{"error -9 "});
  EXPECT_EQ(sdk_.release(), 0);
}

TEST_F(SettingCommandTest, PreviewFramesReachTheHostUntilTheRelease) {
  EXPECT_EQ(Run("open.camera", R"({"isMirroring":true,"deviceID":"sim-cam-1"})"), 0);
  // Frames come on the engine's thread: count them there.
  ASSERT_TRUE(Pump([&] { return sink_.frames > 2; }));
  // Released while frames still flow: nothing may reach the object afterwards (ASan).
  EXPECT_EQ(sdk_.release(), 0);
}

// A program folder with a Chinese name: the custom background is written into it and read back
// from it (the file system's own bytes, UTF-8, both ways).
TEST_F(SdkHostTest, ACustomBackgroundInAProgramFolderWithAChineseName) {
  const fs::path folder = tmp_ / "\xe7\xa8\x8b\xe5\xba\x8f\xe7\x9b\xae\xe5\xbd\x95";  // 程序目录
  fs::create_directories(folder / "resource/backgroundImage");
  fs::copy(tmp_ / "skin", folder / "skin", fs::copy_options::recursive);
  setenv("QEV_MODULE_DIR", (folder.string() + "/").c_str(), 1);
  ASSERT_EQ(sdk_.init(&sink_, "app", "127.0.0.1"), 0);
  EXPECT_EQ(sdk_.setting("change.camera", const_cast<char*>(R"({"beautyNum":0,"backType":2,"img":{"url":"data:image/png;base64,QUJDREVG"}})")), 0);
  EXPECT_EQ(ReadFile(folder / "resource/backgroundImage/custom_img.png"), "ABCDEF");
  sdk_.flush();
  const std::string log = SdkLog(folder);
  EXPECT_NE(log.find("backType: 2"), std::string::npos);
  EXPECT_EQ(log.find("backType[2] file not exit"), std::string::npos) << log;
  EXPECT_EQ(sdk_.release(), 0);
}

TEST_F(SettingCommandTest, BackgroundsAndProxyTexts) {
  fs::create_directories(tmp_ / "resource/backgroundImage");
  // The data starts after the first "base64,"; line breaks inside it are skipped.
  EXPECT_EQ(Run("change.camera", R"({"beautyNum":0,"backType":2,"img":{"url":"data:image/png;base64,QUJD\r\nREVG;base64,AAAA"}})"), 0);
  EXPECT_EQ(ReadFile(tmp_ / "resource/backgroundImage/custom_img.png"), "ABCDEF");
  struct Effect {
    const char* param;
    const char* line;  // expected once in the log, or null: none of the three lines
  };
  const std::vector<Effect> effects = {
      {R"({"beautyNum":0,"backType":0,"img":""})", nullptr},
      {R"({"beautyNum":50,"backType":1,"img":"bokeh"})", nullptr},  // missing, but not reported
      {R"({"beautyNum":50,"backType":1,"img":"forest"})", "backType[1] file not exit, file path: "},
      {R"({"beautyNum":50,"backType":1,"img":"../x"})", "background preset is not a plain name"},
  };
  for (const auto& e : effects) {
    const size_t before = SdkLog(tmp_.path()).size();
    EXPECT_EQ(Run("change.camera", e.param), 0);
    sdk_.flush();
    const std::string added = SdkLog(tmp_.path()).substr(before);
    for (const char* line : {"backType[1] file not exit", "backType[2] file not exit", "not a plain name"})
      EXPECT_EQ(added.find(line) != std::string::npos, e.line && std::string(e.line).find(line) != std::string::npos)
          << e.param << " / " << line;
  }
  // Proxy texts: null and broken ones are refused without their text.
  for (const char* proxy : {"null", R"({"ip":"127.0.0.1","password":"proxy-secret-3")", R"({"ip":"127.0.0.1"})"})
    EXPECT_EQ(sdk_.invoke("setProxyInfo", const_cast<char*>(proxy), false), 0);
  sdk_.flush();
  const std::string log = SdkLog(tmp_.path());
  EXPECT_EQ(Count(log, "parse param error,"), 2u);
  EXPECT_EQ(log.find("proxy-secret-3"), std::string::npos);
  EXPECT_EQ(sdk_.release(), 0);
}

}  // namespace

// The page's document commands through InvokeNativeCmd, answered by events 21 and 22: the
// document is downloaded from a loopback server and opened with the program the desktop
// associates with it (a script recording its arguments), as a host's page sees it.
class SdkHostDocumentsTest : public SdkHostTest {
 protected:
  void SetUp() override {
    SdkHostTest::SetUp();
    ASSERT_EQ(chdir(tmp_.path().c_str()), 0);  // the document database lives in the current folder
    for (const char* v : {"QEV_FOLDER_DOWNLOADS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
      saved_.emplace_back(v, std::getenv(v) ? std::optional<std::string>(std::getenv(v)) : std::nullopt);
    const fs::path xdg = tmp_ / "xdg";
    setenv("QEV_FOLDER_DOWNLOADS", (tmp_ / "Downloads").c_str(), 1);
    fs::create_directories(tmp_ / "Downloads");
    setenv("XDG_CONFIG_HOME", (xdg / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (xdg / "etc").c_str(), 1);
    setenv("XDG_DATA_HOME", (xdg / "home").c_str(), 1);
    setenv("XDG_DATA_DIRS", (xdg / "data").c_str(), 1);
    Write(tmp_ / "bin" / "opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/opened\"\n");
    fs::permissions(tmp_ / "bin" / "opener", fs::perms::owner_all);
    Write(xdg / "data" / "mime" / "globs2",
          "50:application/vnd.openxmlformats-officedocument.wordprocessingml.document:*.docx\n");
    Write(xdg / "data" / "applications" / "opener.desktop",
          "[Desktop Entry]\nExec=" + (tmp_ / "bin" / "opener").string() + " %u\n");
    Write(xdg / "config" / "mimeapps.list",
          "[Default Applications]\napplication/vnd.openxmlformats-officedocument.wordprocessingml.document=opener.desktop\n"
          "x-scheme-handler/https=opener.desktop\n");
  }
  void TearDown() override {
    SdkHostTest::TearDown();
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  static void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  // The events of one document, in order: "21 success" / "21 failed <code>" / "22 <progress> <state>".
  std::vector<std::string> EventsOf(const std::string& id) const {
    std::vector<std::string> out;
    static const std::regex progress(R"re("progress" : (\d+)[\s\S]*"state" : (\d+))re");
    static const std::regex failed(R"re("error_msg" : "[^"]*,(-?\d+)")re");
    for (const std::string& g : sink_.got) {
      if (g.find("\"doc_code\" : \"" + id + "\"") == std::string::npos) continue;
      std::smatch m;
      if (g.rfind("event 22 ", 0) == 0 && std::regex_search(g, m, progress)) {
        out.push_back("22 " + m[1].str() + " " + m[2].str());
      } else if (g.rfind("event 21 ", 0) == 0) {
        if (g.find("\"success\" : true") != std::string::npos) out.push_back("21 success");
        else out.push_back("21 failed " + (std::regex_search(g, m, failed) ? m[1].str() : std::string("?")));
      }
    }
    return out;
  }
  // Lines the opener got, once `n` calls arrived (each program run appends its arguments).
  std::vector<std::string> Opened(size_t n) {
    std::vector<std::string> lines;
    EXPECT_TRUE(Pump([&] {
      std::istringstream in(ReadFile(tmp_ / "bin" / "opened"));
      lines.clear();
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      return lines.size() >= n;
    })) << "the opener was called " << lines.size() << " times, not " << n;
    return lines;
  }
  std::string DumpLogs() {
    std::string out;
    for (auto& e : fs::recursive_directory_iterator(tmp_ / "log")) {
      if (e.is_regular_file()) out += ReadFile(e.path());
    }
    return out;
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SdkHostDocumentsTest, OpenCommandsAnswerWithEvents21And22) {
  std::string body(2048, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  LoopbackHttpServer server(body);
  LoopbackHttpServer::Options paced;
  paced.chunk = 256;
  paced.chunkDelayMs = 150;  // eight writes: the transfer lasts over a second, so progress is reported
  server.SetOptions(paced);
  ASSERT_EQ(sdk_.init(&sink_, "", ""), 0);
  const std::string config = R"({"baseUrl":")" + server.Url("") + R"(","token":"t"})";
  ASSERT_EQ(sdk_.invoke("notify_doc_configinfo", const_cast<char*>(config.c_str()), false), 0);

  // A file: downloaded with progress, then opened.
  const std::string file = R"({"doc_code":"d-file","name":"Report","ext_name":"docx","type":"word",)"
                           R"("dlurl":"/files/Report.docx","size":2048,"meeting_id":"m1"})";
  ASSERT_EQ(sdk_.invoke("notify_opendoc", const_cast<char*>(file.c_str()), false), 0);
  ASSERT_TRUE(Pump([&] { return !EventsOf("d-file").empty() && EventsOf("d-file").back().rfind("21", 0) == 0; },
                   std::chrono::seconds(60)))
      << ::testing::PrintToString(sink_.got) << DumpLogs();
  // Progress while it runs (the transfer lasts over a second), the end, then the open.
  const std::vector<std::string> events = EventsOf("d-file");
  ASSERT_GE(events.size(), 3u) << ::testing::PrintToString(events);
  EXPECT_EQ(events[events.size() - 2], "22 0 2");
  EXPECT_EQ(events.back(), "21 success");
  int last = 0;
  for (size_t i = 0; i + 2 < events.size(); ++i) {
    std::istringstream in(events[i]);
    std::string code;
    int progress = -1, state = -1;
    in >> code >> progress >> state;
    EXPECT_EQ(code + " " + std::to_string(state), "22 1") << events[i];
    EXPECT_GE(progress, last);
    EXPECT_LE(progress, 100);
    last = progress;
  }
  const std::vector<std::string> opened = Opened(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], (tmp_ / "Downloads" / "QEDownloadFile" / "m1" / "Report.docx").string());
  EXPECT_EQ(ReadFile(opened[0]), body);

  // An online document: its address goes to the program; one that is not http(s) is refused.
  const std::string web = R"({"doc_code":"d-web","type":"online","online_doc_url":"https://docs.test/w?a=1"})";
  ASSERT_EQ(sdk_.invoke("notify_opendoc", const_cast<char*>(web.c_str()), false), 0);
  const std::string script = R"j({"doc_code":"d-js","type":"online","online_doc_url":"javascript:alert(1)"})j";
  ASSERT_EQ(sdk_.invoke("notify_opendoc", const_cast<char*>(script.c_str()), false), 0);
  // A page naming a script as its upload: not run, and without a download address no document.
  Write(tmp_ / "run.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
  fs::permissions(tmp_ / "run.sh", fs::perms::owner_all);
  const std::string upload = R"({"doc_code":"d-sh","uploadPath":")" + (tmp_ / "run.sh").string() + R"("})";
  ASSERT_EQ(sdk_.invoke("notify_opendoc", const_cast<char*>(upload.c_str()), false), 0);
  ASSERT_TRUE(Pump([&] { return !EventsOf("d-sh").empty(); })) << ::testing::PrintToString(sink_.got);
  EXPECT_EQ(EventsOf("d-web"), std::vector<std::string>{"21 success"});
  EXPECT_EQ(EventsOf("d-js"), std::vector<std::string>{"21 failed 5"});  // ERROR_ACCESS_DENIED
  EXPECT_EQ(EventsOf("d-sh"), std::vector<std::string>{"21 failed -1"});
  const std::vector<std::string> all = Opened(2);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1], "https://docs.test/w?a=1");
  EXPECT_FALSE(fs::exists(tmp_ / "ran"));
}

namespace {

// Notes every callback with the thread it came on, and hands the meeting's own on to the test's
// recording sink; the frames of OnVideoStart come on the engine's frame thread by design and are
// not noted.
class ThreadNotingSink : public qevSdkEventCallBack {
 public:
  explicit ThreadNotingSink(RecordingSink& recording) : recording_(recording) {}
  void OnJoinedMeeting() override {
    Note("joined");
    recording_.OnJoinedMeeting();
  }
  void OnMeetingEvent(int code, void* data) override {
    if (code == kQevEventMetrics) {
      Note("event 27 " + std::string(data ? static_cast<const char*>(data) : ""));
      return;
    }
    Note("event " + std::to_string(code));
    recording_.OnMeetingEvent(code, data);
  }
  void OnLeaveMeeting() override {
    Note("left");
    recording_.OnLeaveMeeting();
  }
  void OnError(int code, const char* text) override {
    Note("error " + std::to_string(code));
    recording_.OnError(code, text);
  }
  void OnVideoStart(int, int, int, void*) override {}
  void OnToolbarRequest() override { Note("toolbar"); }
  void OnMeetingControlRequest() override { Note("control"); }
  struct Call {
    std::string what;
    std::thread::id thread;
  };
  std::vector<Call> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  bool Saw(const std::string& prefix) {
    for (const Call& c : Calls())
      if (c.what.rfind(prefix, 0) == 0) return true;
    return false;
  }

 private:
  void Note(std::string what) {
    std::lock_guard lock(mu_);
    calls_.push_back({std::move(what), std::this_thread::get_id()});
  }
  RecordingSink& recording_;
  std::mutex mu_;
  std::vector<Call> calls_;
};

}  // namespace

// The host's sink is called on the thread that called InitSDK, whichever thread of the SDK the
// news came from: the metrics reporter's batch (its own loop) as much as the meeting's events. The
// meeting number lies above 2^31: the metrics name the session by its unsigned decimal text.
TEST_F(SdkHostTest, EveryCallbackMetricsIncludedArrivesOnTheThreadThatCalledInitSdk) {
  ThreadNotingSink sink(sink_);
  ASSERT_EQ(sdk_.init(&sink, "app", "127.0.0.1"), 0);
  char on[] = R"({"enabledMetricsFlag":1})", off[] = R"({"enabledMetricsFlag":0})";
  ASSERT_EQ(sdk_.invoke("notify_doc_configinfo", on, false), 0);
  const std::string join = std::string(R"({"userInfo":{"nid":"1001","nickname":"Ada","ctoken":"c","token":"t"},)") +
                           R"("meetingServerOptions":{"appid":"app","domain":"127.0.0.1","meetingSDKWSUrl":"wss://signal.localhost/ws"},)" +
                           R"("joinMeetingOptions":{"openCamera":false,"muteMic":true},)" +
                           R"("meetingOptions":{"id":3000000001,"cid":"api-threads-1","meetingName":"Threads","host":"1001"}})";
  ASSERT_EQ(sdk_.join(join.c_str()), 0);
  ASSERT_TRUE(Pump([&] { return sink.Saw("joined"); }));
  // Switched off, the reporter hands over what it holds: the join's record.
  ASSERT_EQ(sdk_.invoke("notify_doc_configinfo", off, false), 0);
  ASSERT_TRUE(Pump([&] { return sink.Saw("event 27 "); }));
  LeaveAsAUser();
  EXPECT_EQ(sdk_.release(), 0);

  const auto calls = sink.Calls();
  std::string metrics;
  for (const auto& c : calls) {
    EXPECT_EQ(c.thread, std::this_thread::get_id()) << c.what.substr(0, 80);
    if (c.what.rfind("event 27 ", 0) == 0) metrics = c.what.substr(9);
  }
  const auto batch = nlohmann::json::parse(metrics, nullptr, false);
  ASSERT_TRUE(batch.is_object()) << metrics;
  ASSERT_TRUE(batch["metrics"].is_array() && !batch["metrics"].empty()) << metrics;
  EXPECT_EQ(batch["metrics"][0]["type"], "meeting");
  EXPECT_EQ(batch["metrics"][0]["session"], "3000000001");
  EXPECT_EQ(batch["metrics"][0]["meetingId"], "api-threads-1");
}
