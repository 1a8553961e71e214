// The crash report: reply test, copies, packing, the upload over two servers on loopback and the
// crash dialog with its shadow layout.
#include "app/crash_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "app/app_base_info.h"
#include "app/system_info.h"
#include "qev/testsupport/temp_folder.h"
#include "recording_server.h"

namespace {

namespace fs = std::filesystem;
using namespace DuiLib;

void Write(const fs::path& p, const std::string& text, int ageDays = 0) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * ageDays) - std::chrono::minutes(ageDays ? 0 : 1));
}

std::array<LONG, 4> Box(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// The value of one multipart field.
std::string Field(const std::string& body, const std::string& name) {
  const std::string key = "name=\"" + name + "\"";
  std::size_t at = body.find(key);
  if (at == std::string::npos) return "<missing>";
  at = body.find("\r\n\r\n", at) + 4;
  return body.substr(at, body.find("\r\n", at) - at);
}

TEST(CrashReplyCheck, AcceptsOnlyJsonWithoutCode) {
  const struct {
    const char* reply;
    bool accepted;
  } cases[] = {{"{\"data\":{}}", true}, {"{\"code\":500}", false}, {"{\"code\":null}", true},
               {"null", false},         {"not json", false},    {"", false}};
  for (const auto& c : cases) EXPECT_EQ(qevExceptionHandler::CheckSendState(c.reply), c.accepted) << c.reply;
}

// The program folder lies under this folder, which lasts as long as the process: AppBaseInfo keeps
// the first program folder it finds for the life of the process, so a second pass of the suite
// must find its files in the same place.
const fs::path& ProcessRoot() {
  static const qev::testsupport::TempFolder folder("qev_crash_report_");
  return folder.path();
}

class CrashReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = ProcessRoot();
    // A program folder with a Chinese name: the report finds its logs by the file system's bytes.
    ::setenv("QEV_MODULE_DIR", (root_ / kProgram).c_str(), 1);
    ::setenv("QEV_FOLDER_LOCAL_APPDATA", (root_ / "local").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    Write(root_ / kProgram / "config/version.json", R"({"version":"2.1.0","bit":"64"})");
    AppBaseInfo::UseLastWriteAsCreationTime(true);
  }
  static void TearDownTestSuite() {
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
  }
  void SetUp() override {
    log_ = root_ / kProgram / "log";
    fs::remove_all(log_);
    fs::remove_all(root_ / "local");
    Write(log_ / "meeting/meeting_old.log", "old app log", 2);
    Write(log_ / "meeting/meeting_new.log", "new app log");
    Write(log_ / "qevsdk/qevsdk_1.log", "sdk log");
    Write(log_ / (dump_ + ".dmp"), "dump bytes");
    Write(root_ / "local/Temp/orvo_logs/OrvoMeet_1.log", "engine log");
    dialogs_ = 0;
    stats_ = 0;
    client::SetCrashDialogRunner(&Dialog);
    client::SetCrashStatsEvent(&Stats);
  }
  static unsigned Dialog() {
    ++dialogs_;
    archiveAtDialog_ = fs::exists(log_ / (dump_ + ".zip"));
    return client::kCrashNoRestart;
  }
  static void Stats(const char* event, const char* field, int value) {
    if (std::string(event) == "error" && std::string(field) == "crash_error_code" && value == -1) ++stats_;
  }
  static constexpr const char* kProgram = "\xe7\xa8\x8b\xe5\xba\x8f\xe7\x9b\xae\xe5\xbd\x95";  // 程序目录
  static inline fs::path root_, log_;
  static inline std::string dump_ = "crash_20240501_080910_pid4242.dmp";
  static inline int dialogs_ = 0, stats_ = 0;
  static inline bool archiveAtDialog_ = false;
};

TEST_F(CrashReport, CopyRefusesSourcesAboveTheLimitOnlyWhenAsked) {
  const fs::path big = log_ / "big", target = log_ / "copy";
  { std::ofstream(big) << ""; }
  fs::resize_file(big, 104857601);
  EXPECT_FALSE(CopyFileLimited(big.string(), target.string(), true));
  EXPECT_FALSE(fs::exists(target));
  Write(target, "stale");
  EXPECT_TRUE(CopyFileLimited((log_ / "qevsdk/qevsdk_1.log").string(), target.string(), true));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "sdk log");
}

TEST_F(CrashReport, UploadsTheNewestFilesToTheFirstServerThatAcceptsThenDeletesTheArchive) {
  RecordingServer rejecting("{\"code\":500}"), accepting("{\"data\":{}}"), unused("{\"data\":{}}");
  AppBaseInfo::GetInstance().SetCrashServers({
      {"other", {unused.Url("")}, "", "", "0", "disable"},
      {"secret", {rejecting.Url(""), accepting.Url(""), unused.Url("")}, "", "", "1", "enable"},
  });
  UploadCrashReport(std::wstring(dump_.begin(), dump_.end()));

  EXPECT_EQ(stats_, 1);
  EXPECT_EQ(dialogs_, 1);
  EXPECT_TRUE(archiveAtDialog_);
  EXPECT_FALSE(fs::exists(log_ / (dump_ + ".zip")));
  EXPECT_FALSE(fs::exists(log_ / "crash"));
  EXPECT_TRUE(unused.Requests().empty());
  ASSERT_EQ(rejecting.Requests().size(), 1u);
  const auto accepted = accepting.Requests();
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].first.rfind("POST /log/file/upload ", 0), 0u) << accepted[0].first;
  const std::string& body = accepted[0].second;
  // Zip entry names are stored uncompressed.
  for (const char* name : {"crash/meeting_new.log", "crash/qevsdk_1.log", "crash/OrvoMeet_1.log"})
    EXPECT_NE(body.find(name), std::string::npos) << name;
  EXPECT_NE(body.find("crash/" + dump_ + ".dmp"), std::string::npos);
  EXPECT_EQ(body.find("meeting_old.log"), std::string::npos);
  EXPECT_EQ(Field(body, "QEV-SUPPORT-VERSION"), "2.1.0:64");
  EXPECT_EQ(Field(body, "ver"), "2.1.0:64");
  EXPECT_EQ(Field(body, "QEV-SUPPORT-LEVEL"), "ERROR");
  const std::string time = Field(body, "QEV-SUPPORT-TIME");
  MD5 token("halvora#user#" + time + "#WIN#2.1.0:64#HALVORA2.0#" + GetWindowsVersionName() + "#secret");
  EXPECT_EQ(Field(body, "QEV-SUPPORT-TOKEN"), token.ToString());
  // Still there: the dump and the logs themselves.
  EXPECT_TRUE(fs::exists(log_ / (dump_ + ".dmp")));
}

TEST_F(CrashReport, WithoutAnEnabledServerNothingIsSentAndTheDialogStillShows) {
  RecordingServer server;
  AppBaseInfo::GetInstance().SetCrashServers({{"k", {server.Url("")}, "", "", "0", "disable"}});
  UploadCrashReport(std::wstring(dump_.begin(), dump_.end()));
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(dialogs_, 1);
  EXPECT_FALSE(fs::exists(log_ / (dump_ + ".zip")));
}

TEST_F(CrashReport, PackingLeavesOutWhatCannotBeCopiedAndAnEngineLogAboveTheLimit) {
  fs::remove_all(log_ / "qevsdk");
  fs::resize_file(root_ / "local/Temp/orvo_logs/OrvoMeet_1.log", 104857601);
  const std::string root = log_.string();
  ASSERT_TRUE(PackCrashFiles(root, "out.zip", dump_));
  const std::string list = root_.string() + "/list.txt";
  ASSERT_EQ(std::system(("unzip -Z1 '" + root + "/out.zip' > '" + list + "'").c_str()), 0);
  std::ifstream in(list);
  const std::string names(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(names, "crash/" + dump_ + ".dmp\ncrash/meeting_new.log\n");
  EXPECT_FALSE(fs::exists(log_ / "crash"));
}

// The dialog: layout by language, buttons and their results.
class ExceptionWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"meetinggui_exception.xml", "meetinggui_exception_EN.xml"}) {
      const std::string lang = std::string(file).find("EN") != std::string::npos ? "en" : "zh";
      Write(dir_ / "skin/layout" / file,
            "<Window size=\"300,200\"><SharderLayout name=\"" + lang +
                "\" bordersize=\"3\"><Button name=\"btn_close\"/><Button name=\"btn_cancel\"/>"
                "<Button name=\"btn_cancel1\"/><Unknown name=\"u\"/></SharderLayout></Window>");
    }
    CPaintManagerUI::SetResourcePath(dir_.wstring().c_str());
  }
  qev::testsupport::TempFolder folder_{"qev_exception_wnd_"};
  const fs::path dir_ = folder_.path();
};

TEST_F(ExceptionWindow, ButtonsEndItWithTheirResultsAndTheLanguagePicksTheLayout) {
  const struct {
    const char* language;
    const wchar_t* button;
    const wchar_t* layout;
    unsigned result;
  } cases[] = {{"zh-CN", L"btn_close", L"zh", client::kCrashRestart},
               {"CN", L"btn_cancel", L"en", client::kCrashNoRestart},
               {"en", L"btn_cancel1", L"en", client::kCrashNoRestart}};
  for (const auto& c : cases) {
    AppBaseInfo::GetInstance().SetAppLanguage(c.language);
    qevExceptionWnd wnd;
    ASSERT_NE(wnd.Create(nullptr, L"qevExceptionWnd", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                         WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_WINDOWEDGE),
              nullptr);
    EXPECT_NE(wnd.m_pm.FindControl(c.layout), nullptr) << c.language;
    EXPECT_EQ(wnd.m_pm.FindControl(L"u"), nullptr);
    EXPECT_EQ(::GetWindowLongW(wnd.GetHWND(), GWL_STYLE) & WS_CAPTION, 0);
    // Another control's click does nothing; the button's ends the modal loop.
    wnd.m_pm.SendNotify(wnd.m_pm.FindControl(c.layout), L"click", 0, 0, true);
    wnd.m_pm.SendNotify(wnd.m_pm.FindControl(c.button), L"click", 0, 0, true);
    EXPECT_EQ(wnd.ShowModal(), c.result) << c.language;
  }
}

// The layouts the program ships in its skin: the three buttons inside the shadow layout.
TEST_F(ExceptionWindow, ShippedLayoutsHoldTheButtonsInTheShadowLayout) {
  CPaintManagerUI::SetResourcePath((fs::path(QEV_BIN_DIR).wstring() + L"/").c_str());
  for (const char* language : {"zh-CN", "en"}) {
    AppBaseInfo::GetInstance().SetAppLanguage(language);
    qevExceptionWnd wnd;
    ASSERT_NE(wnd.Create(nullptr, L"qevExceptionWnd", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW), nullptr)
        << language;
    CControlUI* body = wnd.m_pm.FindControl(L"body");
    ASSERT_NE(body, nullptr) << language;
    EXPECT_STREQ(body->GetClass(), L"SharderLayout") << language;
    for (const wchar_t* button : {L"btn_close", L"btn_cancel", L"btn_cancel1"})
      EXPECT_NE(wnd.m_pm.FindControl(button), nullptr) << language;
    wnd.m_pm.SendNotify(wnd.m_pm.FindControl(L"btn_cancel"), L"click", 0, 0, true);
    EXPECT_EQ(wnd.ShowModal(), client::kCrashNoRestart) << language;
  }
}

TEST(SharderLayoutPaint, RingsFadeFromTheStartColourThenTheBorder) {
  const struct {
    const wchar_t* text;
    int bottom;  // of the first ring
  } cases[] = {{L"", 100}, {L"t", 93}};
  for (const auto& c : cases) {
    SharderLayout layout;
    layout.SetAttribute(L"bordersize", L"3");
    layout.SetAttribute(L"borderround", L"8,8");
    layout.SetAttribute(L"bordercolor", L"#FF112233");
    layout.SetAttribute(L"startcolor", L"#10000000");
    layout.SetAttribute(L"endcolor", L"#40000000");
    layout.SetText(c.text);
    layout.SetPos({0, 0, 100, 100}, false);
    CRecordingCanvas canvas;
    layout.PaintBorder(canvas);
    const auto rings = canvas.OpsOf(PaintOpKind::RoundRect);
    ASSERT_EQ(rings.size(), 4u);
    const DWORD alphas[] = {0x28, 0x40, 0x58};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(rings[i].color, alphas[i] << 24) << i;
      EXPECT_EQ(Box(rings[i].rc), Box({i, i, 100 - i, c.bottom - i}));
      EXPECT_EQ(rings[i].rx, 4);
    }
    EXPECT_EQ(rings[3].color, 0xFF112233u);
    EXPECT_EQ(Box(rings[3].rc), Box({3, 3, 97, c.bottom - 3}));
    EXPECT_EQ(Box(layout.GetPos()), Box({0, 0, 100, 100}));
  }
}

}  // namespace
