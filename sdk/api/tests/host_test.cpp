// libQevSdk.so driven as a host drives it: dlopen, the exports by name, a sink of our own.
// Every case runs in a process of its own (ctest), so process-wide state starts fresh.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qev/testsupport/temp_folder.h"
#include "qevsdk/qev_sdk.h"
#include "tracekit/trace_kit.h"

namespace fs = std::filesystem;

namespace {

class RecordingSink : public qevSdkEventCallBack {
 public:
  void OnJoinedMeeting() override { got.push_back("joined"); }
  void OnMeetingEvent(int code, void*) override { got.push_back("event " + std::to_string(code)); }
  void OnLeaveMeeting() override { got.push_back("left"); }
  void OnError(int code, const char* text) override { got.push_back("error " + std::to_string(code) + " " + text); }
  void OnVideoStart(int, int, int, void*) override { got.push_back("video"); }
  void OnToolbarRequest() override { got.push_back("toolbar"); }
  void OnMeetingControlRequest() override { got.push_back("control"); }
  std::vector<std::string> got;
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

class SdkHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The SDK log goes under the module folder: a private one.
    setenv("QEV_MODULE_DIR", (tmp_.path().string() + "/").c_str(), 1);
    sdk_.Load();
  }
  void TearDown() override {
    if (sdk_.release) sdk_.release();
  }
  static std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  qev::testsupport::TempFolder tmp_{"qev-sdk-host-"};
  Sdk sdk_;
  RecordingSink sink_;
};

TEST_F(SdkHostTest, ExportResultsByState) {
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
      {"InvokeNativeCmd", [&] { return sdk_.invoke(nullptr, nullptr, false) == -1 ? -1 : 1; }, -1},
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
  EXPECT_TRUE(sink_.got.empty());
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

TEST_F(SdkHostTest, FlushLogWritesTheBackupAndLoggingGoesOn) {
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

}  // namespace
