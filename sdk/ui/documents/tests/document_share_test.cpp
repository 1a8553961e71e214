// Sharing a document: which of the program's windows is handed to the chooser, on the stand-in's
// program windows, with the program's windows and titles changing on the manual clock while the
// controller waits.
#include <windows.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "documents_testbed.h"
#include "orvortc/orvo_meet.h"
#include "orvortc/rtc_sim.h"
#include "qev/testsupport/display.h"
#include "qevdocuments/document_share.h"
#include "qevframe/frame_hooks.h"
#include "qevmain/main_children.h"
#include "qevsdk/sdk_hooks.h"
#include "qevsdk/sysinfo_test.h"
#include "qevsdk/ui_msg_center.h"
#include "win32/clock.h"
#include "win32/shell_test.h"
#include "win32/system_test.h"
#include "win32/x11.h"

namespace fs = std::filesystem;
namespace clk = qev::win32::clock;

namespace {

using qevdoc_test::RecordingChooser;

// Answers 132097 as the main window would.
class FakeMain : public IQevMainWindow, public qevUICallBack {
 public:
  FakeMain() { RegisterMsg(132097); }
  ~FakeMain() { UnregisterAllMsg(); }
  void OnMsg(int id, void* payload, intptr_t) override {
    if (id == 132097 && payload) *static_cast<IQevMainWindow**>(payload) = this;
  }
  HWND GetMainHwnd() override { return nullptr; }
  std::shared_ptr<qevMemberListInfo> GetMemberListInfo() override { return {}; }
  HWND GetVideoViewHwnd() override { return nullptr; }
  HWND GetShareToolbarHwnd() override { return nullptr; }
  RECT GetVideoRegionRect() override { return {}; }
  qevNetWorkStatistics* GetNetWorkStatisticsWnd(bool) override { return nullptr; }
};

constexpr DWORD kLaunched = 0xFFFFFFF0;  // the process the shell starts
constexpr int kBefore = -1;  // in the program before the document is opened
constexpr int kAtLaunch = 0; // appears as the shell opens the document

struct Win {
  DWORD pid;
  std::wstring title;
  int appearsAt = kBefore;  // ms of manual time after the start, or the two marks above
  int retitleAt = -1;       // ms of manual time at which the title becomes `later`
  std::wstring later{};
};

// With a folder: the shell opens word-processor files with a program that stays until ended
// ("tail -f"), through XDG associations under the folder, instead of recording.
class XdgScope {
 public:
  explicit XdgScope(const fs::path& xdg) {
    if (xdg.empty()) return;
    for (const char* v : {"QEV_WIN32_SHELL_RECORD", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::unsetenv("QEV_WIN32_SHELL_RECORD");
    ::setenv("XDG_CONFIG_HOME", (xdg / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (xdg / "etc").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (xdg / "home").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (xdg / "data").c_str(), 1);
    Write(xdg / "data" / "mime" / "globs2",
          "50:application/vnd.openxmlformats-officedocument.wordprocessingml.document:*.docx\n");
    Write(xdg / "data" / "applications" / "follow.desktop", "[Desktop Entry]\nExec=tail -f %f\n");
    Write(xdg / "config" / "mimeapps.list",
          "[Default Applications]\n"
          "application/vnd.openxmlformats-officedocument.wordprocessingml.document=follow.desktop\n");
  }
  ~XdgScope() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  static void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class DocumentShareTest : public qevdoc_test::CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    storePtr_ = std::make_unique<qevDocumentInfoMgr>();
    ::setenv("ORVO_LOG_DIR", dir_.path().c_str(), 1);
    ::setenv("QEV_WIN32_SHELL_RECORD", (dir_.path() / "shell.txt").c_str(), 1);
    orvortc::sim::reset();
    meeting_ = createOrvoMeeting();
    orvortc::OrvoMeetingInitConfig cfg{"app-1", "https://meet.invalid", nullptr, 1, 0, 0,
                                       nullptr, nullptr, 0, nullptr, nullptr};
    ASSERT_EQ(meeting_->init(&cfg), 0);
    qev::sdk::Hooks h;
    h.meeting = [this] { return meeting_; };
    qev::sdk::SetHooks(h);
    qevDocumentShareController::SetChooserAccess([this](IQevMainWindow*) { return &chooser_; });
    file_ = dir_.path() / "Report.docx";
    std::ofstream{file_};
  }
  void TearDown() override {
    shell_test::setLaunchObserver(nullptr);
    for (DWORD pid : launched_) ::kill(static_cast<pid_t>(pid), SIGTERM);
    qevDocumentShareController::SetChooserAccess(nullptr);
    for (HWND w : windows_) sysinfo_test::RemoveProgramWindow(w);
    sysinfo_test::reset();
    qev::sdk::SetHooks({});
    if (meeting_) meeting_->destroy();
    orvortc::sim::reset();
    ::unsetenv("QEV_WIN32_SHELL_RECORD");
    clk::useReal();
    storePtr_.reset();
    CurrentFolderTest::TearDown();
  }

  qevDocumentInfoPtr FileDoc(const std::string& name = "Report") {
    auto d = std::make_shared<qevDocumentInfo>();
    d->id = "doc-file";
    d->name = name;
    d->type = kDocTypeWord;
    d->path = file_.string();
    return d;
  }
  static qevDocumentInfoPtr OnlineDoc(const std::string& name, const std::string& url) {
    auto d = std::make_shared<qevDocumentInfo>();
    d->id = "doc-online";
    d->name = name;
    d->type = kDocTypeOnline;
    d->url = url;
    return d;
  }

  void Publish(int upTo) {
    orvortc::sim::ScreenSources src;
    for (size_t i = 0; i < wins_.size(); ++i) {
      if (wins_[i].appearsAt <= upTo) src.windows.push_back({reinterpret_cast<intptr_t>(windows_[i]), "w"});
    }
    orvortc::sim::setScreenSources(src);
  }

  // Runs StartShare on a worker thread while this thread (the windows' owner) plays the program:
  // each time the controller sleeps, the windows and titles due in the next 500 ms are applied and
  // the clock advances. Returns the result; elapsed_ is the manual time the share took.
  bool Share(const std::vector<Win>& wins, const qevDocumentInfoPtr& doc, const std::string& exe,
             const std::string& programExe = "writer.exe") {
    wins_ = wins;
    for (const Win& w : wins) {
      sysinfo_test::ProgramWindow spec;
      spec.title = w.title;
      spec.pid = w.pid;
      spec.exeName = programExe;
      HWND h = sysinfo_test::AddProgramWindow(spec);
      qev::win32::os::setWindowProcess(h, w.pid, w.pid);
      windows_.push_back(h);
    }
    Publish(kBefore);
    shell_test::setLaunchObserver([this](const std::string&, DWORD pid) {
      for (size_t i = 0; i < wins_.size(); ++i) {
        if (wins_[i].pid == kLaunched) qev::win32::os::setWindowProcess(windows_[i], pid, pid);
      }
      if (pid != 0) launched_.push_back(pid);
      Publish(kAtLaunch);
    });
    clk::ManualScope manual;
    const auto start = clk::now();
    std::atomic<bool> done{false};
    bool result = false;
    unsigned seen = clk::manualSleepCalls();
    std::thread worker([&] {
      result = qevDocumentShareController(*storePtr_).StartShare(doc, exe);
      done = true;
    });
    int t = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done && std::chrono::steady_clock::now() < limit) {
      if (clk::manualSleepCalls() == seen) {
        std::this_thread::yield();
        continue;
      }
      ++seen;
      t += 500;
      for (size_t i = 0; i < wins_.size(); ++i) {
        if (wins_[i].retitleAt > 0 && wins_[i].retitleAt <= t && wins_[i].retitleAt > t - 500)
          ::SetWindowTextW(windows_[i], wins_[i].later.c_str());
      }
      Publish(t);
      clk::advanceMs(500);
    }
    EXPECT_TRUE(done) << "the share did not end within its bound";  // said before a join that may hang
    worker.join();
    elapsed_ = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(clk::now() - start).count());
    return result;
  }

  orvortc::OrvoMeeting* meeting_ = nullptr;
  std::unique_ptr<qevDocumentInfoMgr> storePtr_;
  qevDocumentInfoMgr* storeRaw_ = nullptr;
  RecordingChooser chooser_;
  FakeMain main_;
  fs::path file_;
  std::vector<Win> wins_;
  std::vector<HWND> windows_;
  std::vector<DWORD> launched_;
  int elapsed_ = 0;
};

TEST(DocumentShareTitleTest, TitleIsCutBeforeItsFirstDashBeyondTheSecondCharacter) {
  struct Case {
    const char* name;
    const char* title;
    bool matches;
  } cases[] = {
      {"Quarterly plan", "Quartzy-ly", true},     // dash at 7: the first 5 characters, "Quart"
      {"Quar plan", "Quartzy-ly", false},         // five, not four
      {"xa-bcx", "a-bc", true},                   // dash at 1: used whole
      {"ab", "a-bc", false},
      {"zab-cz", "ab-c", true},                   // dash at 2: used whole
      {"ab", "ab-c", false},
      {"Plan", "Plan - Browser", true},           // dash at 5: "Pla"
      {"Anything", "", true},
      {"", "Plan", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qevDocumentShareController::TitleMatchesName(c.name, c.title), c.matches) << c.name << " / " << c.title;
  }
}

// The choice among the program's windows, one row per rule of the order.
TEST_F(DocumentShareTest, WindowChoiceTable) {
  struct Row {
    const char* what;
    std::vector<Win> wins;
    bool online;
    int expectWindow;  // index into wins; -1: StartShare fails
    int expectElapsedMs;
    bool launches = false;  // the shell starts a real process (else it records and starts none)
  };
  const std::vector<Row> rows = {
      {"not running: lowest process id's first window, found on the fourth scan",
       {{502, L"B - Writer", 1500}, {501, L"A - Writer", 1500}, {501, L"A2 - Writer", 1500}}, false, 1, 1500},
      {"not running: a window on the tenth scan is still taken",
       {{501, L"A - Writer", 4500}}, false, 0, 4500},
      {"not running: no window within 10 attempts", {{501, L"A - Writer", 5000}}, false, -1, 5000},
      {"running with one window: taken without reading its title",
       {{600, L"http://loading"}}, false, 0, 0},
      {"running: the expected title in a window it already had",
       {{600, L"Notes - Writer"}, {600, L"Report - Writer"}, {600, L"Draft - Writer", kAtLaunch}}, false, 1, 0},
      {"running: a new title", {{600, L"Notes - Writer"}, {600, L"Plan - Writer"}, {600, L"Document3 - Writer", kAtLaunch}},
       false, 2, 0},
      {"running: an untitled window becomes the document after two waits",
       {{600, L"Notes - Writer"}, {600, L"无标题 - Writer", kBefore, 1000, L"Report - Writer"}}, false, 1, 1000},
      {"running: the last candidate when no rule takes one",
       {{600, L"Notes - Writer"}, {600, L"Plan - Writer"}}, false, 1, 0},
      {"running: a window of a process that had none is passed over",
       {{600, L"Notes - Writer"}, {600, L"Plan - Writer"}, {601, L"Report - Writer", kAtLaunch}}, false, 1, 0},
      {"running: the launched process's window goes first",
       {{600, L"Notes - Writer"}, {600, L"Plan - Writer"}, {kLaunched, L"Document3 - Writer", kAtLaunch},
        {600, L"New - Writer", kAtLaunch}}, false, 2, 0, true},
      {"online: the cut title is in the document name",
       {{700, L"Mail - Browser"}, {700, L"Quarterly - Browser"}, {700, L"News - Browser"}}, true, 1, 0},
      {"online: a window still titled with its address is re-read every 500 ms",
       {{700, L"Mail - Browser"}, {700, L"http://docs.test/q", kBefore, 1000, L"Quarterly - Browser"}}, true, 1, 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    chooser_.shared.clear();
    auto doc = row.online ? OnlineDoc("Quarterly plan", "https://docs.test/q") : FileDoc();
    XdgScope xdg(row.launches ? dir_.path() / "xdg" : fs::path());
    const bool ok = Share(row.wins, doc, row.online ? "browser.exe" : "writer.exe",
                          row.online ? "browser.exe" : "writer.exe");
    if (row.expectWindow < 0) {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(chooser_.shared.empty());
    } else {
      EXPECT_TRUE(ok);
      ASSERT_EQ(chooser_.shared.size(), 1u);
      EXPECT_EQ(chooser_.shared[0].docId, doc->id);
      EXPECT_EQ(chooser_.shared[0].window, windows_[row.expectWindow]);
      const DWORD pid = row.wins[row.expectWindow].pid;
      EXPECT_EQ(chooser_.shared[0].pid, pid == kLaunched ? launched_.at(0) : pid);
    }
    EXPECT_EQ(elapsed_, row.expectElapsedMs);
    shell_test::setLaunchObserver(nullptr);
    for (DWORD p : launched_) ::kill(static_cast<pid_t>(p), SIGTERM);
    launched_.clear();
    for (HWND w : windows_) sysinfo_test::RemoveProgramWindow(w);
    windows_.clear();
    sysinfo_test::reset();
  }
}

TEST_F(DocumentShareTest, ExecutableNameIsComparedIgnoringCase) {
  EXPECT_TRUE(Share({{600, L"Notes - Writer"}}, FileDoc(), "WRITER.EXE", "Writer.exe"));
  ASSERT_EQ(chooser_.shared.size(), 1u);
  EXPECT_EQ(chooser_.shared[0].window, windows_[0]);
}

TEST_F(DocumentShareTest, NoWindowLeftToTakeFailsInsteadOfReportingAShare) {
  // The program's windows are no longer shareable once the document is opened.
  std::vector<Win> wins = {{600, L"Notes - Writer"}, {600, L"Plan - Writer"}};
  shell_test::setLaunchObserver(nullptr);
  wins_ = wins;
  for (const Win& w : wins) {
    sysinfo_test::ProgramWindow spec;
    spec.title = w.title;
    spec.pid = w.pid;
    spec.exeName = "writer.exe";
    HWND h = sysinfo_test::AddProgramWindow(spec);
    qev::win32::os::setWindowProcess(h, w.pid, w.pid);
    windows_.push_back(h);
  }
  Publish(kBefore);
  shell_test::setLaunchObserver([](const std::string&, DWORD) { orvortc::sim::setScreenSources({}); });
  EXPECT_FALSE(qevDocumentShareController(*storePtr_).StartShare(FileDoc(), "writer.exe"));
  EXPECT_TRUE(log_.Has("not found shared process"));
  EXPECT_TRUE(chooser_.shared.empty());
}

TEST_F(DocumentShareTest, OnlineWindowTitleIsRememberedAndFindsTheWindowNextTime) {
  const auto doc = OnlineDoc("Budget", "https://docs.test/b");
  ASSERT_TRUE(Share({{700, L"Mail - Browser"}, {700, L"News - Browser"}, {700, L"Sheet 4 - Browser", kAtLaunch}}, doc,
                    "browser.exe", "browser.exe"));
  EXPECT_EQ(chooser_.shared.at(0).window, windows_[2]);
  EXPECT_EQ(storePtr_->GetProcessWndName("https://docs.test/b", "browser.exe"), "Sheet 4 - Browser");
  // Next time the remembered title picks an old window ahead of the rules behind it.
  for (HWND w : windows_) sysinfo_test::RemoveProgramWindow(w);
  windows_.clear();
  chooser_.shared.clear();
  ASSERT_TRUE(Share({{700, L"Mail - Browser"}, {700, L"Sheet 4 - Browser"}, {700, L"New - Browser", kAtLaunch}}, doc,
                    "browser.exe", "browser.exe"));
  EXPECT_EQ(chooser_.shared.at(0).window, windows_[1]);
}

TEST_F(DocumentShareTest, WaitForWindowTitleGivesUpAfterSixWaits) {
  struct Case {
    std::wstring title;
    std::string expect;
  } cases[] = {{L"无标题 - Writer", ""}, {L"http://docs.test/x", "http://docs.test/x"}, {L"Ready", "Ready"}};
  for (const Case& c : cases) {
    sysinfo_test::ProgramWindow spec;
    spec.title = c.title;
    spec.pid = 600;
    HWND h = sysinfo_test::AddProgramWindow(spec);
    windows_.push_back(h);
    clk::ManualScope manual;
    const auto start = clk::now();
    std::string got;
    std::atomic<bool> done{false};
    unsigned seen = clk::manualSleepCalls();
    std::thread worker([&] {
      got = qevDocumentShareController(*storePtr_).WaitForWindowTitle(h);
      done = true;
    });
    while (!done) {
      if (clk::manualSleepCalls() == seen) {
        std::this_thread::yield();
        continue;
      }
      ++seen;
      clk::advanceMs(500);
    }
    worker.join();
    EXPECT_EQ(got, c.expect);
    EXPECT_EQ(clk::now() - start, std::chrono::milliseconds(c.expect == "Ready" ? 0 : 3000));
  }
}

TEST_F(DocumentShareTest, RefusedTargetsAndAMissingMainWindowFail) {
  std::ofstream(dir_.path() / "run.sh") << "#!/bin/sh\n";
  std::ofstream(dir_.path() / "app.desktop") << "[Desktop Entry]\n";
  struct Case {
    qevDocumentInfoPtr doc;
  } cases[] = {
      {FileDoc()}, {FileDoc()}, {FileDoc()}, {OnlineDoc("x", "javascript:alert(1)")}, {OnlineDoc("x", "file:///etc/passwd")}};
  cases[0].doc->path = (dir_.path() / "run.sh").string();
  cases[1].doc->path = (dir_.path() / "app.desktop").string();
  cases[2].doc->path = (dir_.path() / "Missing.docx").string();
  for (const Case& c : cases) {
    EXPECT_FALSE(qevDocumentShareController(*storePtr_).StartShare(c.doc, "writer.exe"));
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "shell.txt"));  // nothing was opened

  // Without a main window the share is not handed over.
  main_.UnregisterAllMsg();
  EXPECT_FALSE(Share({{600, L"Notes - Writer"}}, FileDoc(), "writer.exe"));
  EXPECT_TRUE(log_.Has("not found main frame"));
  EXPECT_TRUE(chooser_.shared.empty());
}

}  // namespace

namespace {

// On a real display: the shell opens the document with the program the desktop associates with
// it (the fixture X client), whose window the controller finds and hands over.
class DocumentShareDisplayTest : public DocumentShareTest {
 protected:
  void SetUp() override {
    DocumentShareTest::SetUp();
    if (HasFatalFailure()) return;
    ::unsetenv("QEV_WIN32_SHELL_RECORD");
    QEV_START_XVFB(xvfb_, 800, 600);
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
    for (const char* v : {"DISPLAY", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    const fs::path xdg = dir_.path() / "xdg";
    ::setenv("DISPLAY", xvfb_.display().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (xdg / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (xdg / "etc").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (xdg / "home").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (xdg / "data").c_str(), 1);
    auto write = [](const fs::path& p, const std::string& text) {
      fs::create_directories(p.parent_path());
      std::ofstream(p) << text;
    };
    const std::string fixture = std::string(QEV_BIN_DIR) + "/qev_xfixture";
    write(xdg / "data" / "mime" / "globs2",
          "50:application/vnd.openxmlformats-officedocument.wordprocessingml.document:*.docx\n");
    write(xdg / "data" / "applications" / "fixture-writer.desktop",
          "[Desktop Entry]\nType=Application\nExec=" + fixture + " -open %f\n");
    write(xdg / "data" / "applications" / "fixture-browser.desktop",
          "[Desktop Entry]\nType=Application\nExec=" + fixture + " -open %u\n");
    write(xdg / "config" / "mimeapps.list",
          "[Default Applications]\n"
          "application/vnd.openxmlformats-officedocument.wordprocessingml.document=fixture-writer.desktop\n"
          "x-scheme-handler/https=fixture-browser.desktop\n");
  }
  void TearDown() override {
    for (pid_t pid : started_) ::kill(pid, SIGTERM);
    qev::win32::x11::closeDisplay();
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    xvfb_.stop();
    DocumentShareTest::TearDown();
  }

  static std::vector<HWND> WindowsOf(DWORD pid) {
    std::pair<DWORD, std::vector<HWND>> ctx{pid, {}};
    ::EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          auto* c = reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(p);
          DWORD owner = 0;
          ::GetWindowThreadProcessId(w, &owner);
          if (owner == c->first) c->second.push_back(w);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    return ctx.second;
  }

  // Shares the document; whenever the controller waits, the program's windows (once it has one)
  // become the engine's shareable windows before the clock moves on.
  bool ShareOnDisplay(const qevDocumentInfoPtr& doc, DWORD* launched) {
    std::atomic<DWORD> pid{0};
    shell_test::setLaunchObserver([&pid](const std::string&, DWORD p) { pid = p; });
    orvortc::sim::setScreenSources({});
    clk::ManualScope manual;
    std::atomic<bool> done{false};
    bool result = false;
    unsigned seen = clk::manualSleepCalls();
    std::thread worker([&] {
      result = qevDocumentShareController(*storePtr_).StartShare(doc, "QEV_XFIXTURE");
      done = true;
    });
    while (!done) {
      if (clk::manualSleepCalls() == seen) {
        std::this_thread::yield();
        continue;
      }
      ++seen;
      // Bounds a hang only: the program gets as long as it needs to map its window.
      std::vector<HWND> windows;
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (pid != 0 && windows.empty() && std::chrono::steady_clock::now() < limit) {
        qev::win32::x11::sync();
        windows = WindowsOf(pid);
        if (windows.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      orvortc::sim::ScreenSources src;
      for (HWND w : windows) src.windows.push_back({reinterpret_cast<intptr_t>(w), "fixture"});
      orvortc::sim::setScreenSources(src);
      clk::advanceMs(500);
    }
    worker.join();
    shell_test::setLaunchObserver(nullptr);
    *launched = pid;
    if (pid != 0) started_.push_back(static_cast<pid_t>(pid));
    return result;
  }

  qev::testsupport::Xvfb xvfb_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::vector<pid_t> started_;
};

TEST_F(DocumentShareDisplayTest, OpenedDocumentsProgramWindowGoesToTheChooser) {
  struct Case {
    qevDocumentInfoPtr doc;
    std::string title;
  } cases[] = {{FileDoc(), "Report.docx - Fixture"}, {OnlineDoc("Budget", "https://docs.test/Budget"), "Budget - Fixture"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    chooser_.shared.clear();
    DWORD launched = 0;
    EXPECT_TRUE(ShareOnDisplay(c.doc, &launched));
    ASSERT_NE(launched, 0u);  // a real process of the program
    ASSERT_EQ(chooser_.shared.size(), 1u);
    EXPECT_EQ(chooser_.shared[0].docId, c.doc->id);
    EXPECT_EQ(chooser_.shared[0].pid, launched);
    char title[260] = {};
    ::GetWindowTextA(chooser_.shared[0].window, title, sizeof title);
    EXPECT_EQ(std::string(title), c.title);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(chooser_.shared[0].window, &owner);
    EXPECT_EQ(owner, launched);
    // Ended before the next document: that one starts the program anew.
    ::kill(static_cast<pid_t>(launched), SIGTERM);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!WindowsOf(launched).empty() && std::chrono::steady_clock::now() < limit) {
      qev::win32::x11::sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(WindowsOf(launched).empty()) << "the program's window outlived its end";
  }
  EXPECT_EQ(storePtr_->GetProcessWndName("https://docs.test/Budget", "QEV_XFIXTURE"), "Budget - Fixture");
}

}  // namespace
