#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dispatch_double.h"
#include "transc/crash_report.h"
#include "transc/main_dlg.h"
#include "transc/orvo_transcoding.h"
#include "transc/ui_thread_executor.h"
#include "wtl/atldlgs.h"
#include "zqr/recording_writer.h"

extern WTL::CAppModule _Module;

namespace {

namespace fs = std::filesystem;
using zqr::Bytes;

void initControls() {
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
}

std::string tempDir(const std::string& name) {
  const std::string dir = testing::TempDir() + "/app_" + std::to_string(getpid()) + "_" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A recording of PCM blocks (media: the double opens an output) or of events only.
std::string writeRecording(const std::string& dir, const std::string& name, bool media) {
  Bytes b;
  orvortc::RecordingFileHeader h;
  zqr::appendHeader(b, h);
  for (int i = 0; i < 20; ++i) {
    if (media) {
      zqr::appendBlock(b, 0, static_cast<uint32_t>(i * 20), zqr::pcmAudioBody(1, 2, 2, 48000, Bytes(64, 0)));
    } else {
      zqr::appendBlock(b, 4, static_cast<uint32_t>(i), {1, 1});
    }
  }
  const std::string path = dir + "/" + name;
  EXPECT_TRUE(zqr::writeFile(path, b));
  return path;
}

TEST(CommandLineTest, PathTable) {
  struct Row {
    const char* text;
    const char* path;
  } rows[] = {
      {"", ""},
      {"     ", ""},
      {"  /rec/a b.zqr  ", "/rec/a b.zqr  "},
      {"\t/rec/a.zqr", "\t/rec/a.zqr"},
      {"  \"/rec/a b.zqr\" trailing text", "/rec/a b.zqr"},
      {"\"/rec/lone.zqr", "\"/rec/lone.zqr"},
      {"\"\"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(commandLinePath(r.text), r.path) << "[" << r.text << "]";
}

// A UI thread's pieces: a loop registered with the module and a window the executor binds.
class UiFixture : public testing::Test {
 protected:
  void SetUp() override {
    initControls();
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    ASSERT_TRUE(_Module.AddMessageLoop(&loop_));
  }
  void TearDown() override { _Module.RemoveMessageLoop(); }
  // Runs the loop until a task posted last asks it to quit.
  void runUntilIdle(UIThreadExecutorWin& executor) {
    executor.post([] { PostQuitMessage(0); });
    loop_.Run();
  }
  WTL::CMessageLoop loop_;
};

TEST_F(UiFixture, ExecutorOrderInlineNestedAndDiscard) {
  HWND window = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  auto executor = std::make_unique<UIThreadExecutorWin>();
  ASSERT_TRUE(executor->attach(window));
  EXPECT_TRUE(executor->isUIThread());

  std::vector<std::string> log;
  bool inlineRan = false;
  executor->execute([&] { inlineRan = true; });
  EXPECT_TRUE(inlineRan);

  // Three tasks from another thread before the UI thread wakes; execute there only queues.
  std::thread other([&] {
    EXPECT_FALSE(executor->isUIThread());
    for (int i = 0; i < 3; ++i) executor->execute([&log, i] { log.push_back("t" + std::to_string(i)); });
    EXPECT_TRUE(log.empty());
  });
  other.join();
  EXPECT_TRUE(executor->hasPending());
  // A task that posts a task: the second runs at a later wake-up, after the rest of this pass.
  executor->post([&] {
    log.push_back("outer");
    executor->post([&] { log.push_back("inner"); });
  });
  executor->post([&] { log.push_back("same pass"); });
  runUntilIdle(*executor);
  EXPECT_EQ(log, (std::vector<std::string>{"t0", "t1", "t2", "outer", "same pass", "inner"}));

  // executeSync from another thread returns after the UI thread ran the task.
  std::atomic<bool> syncDone{false};
  int syncValue = 0;
  std::thread syncCaller([&] {
    executor->executeSync([&] { syncValue = 42; });
    syncDone = true;
  });
  while (!executor->hasPending()) std::this_thread::yield();
  runUntilIdle(*executor);
  syncCaller.join();
  EXPECT_TRUE(syncDone);
  EXPECT_EQ(syncValue, 42);

  // Destroying the executor discards what is queued, unrun.
  auto token = std::make_shared<int>(0);
  bool ran = false;
  executor->post([token, &ran] { ran = true; });
  EXPECT_EQ(token.use_count(), 2);
  executor.reset();
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_FALSE(ran);
  // Its wake-up message is still queued and now passes through the loop harmlessly.
  PostQuitMessage(0);
  loop_.Run();
  DestroyWindow(window);
}

class DialogFixture : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    dispatchDouble().reset();
    dir_ = tempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    registerMainDialogTemplate();
  }
  void TearDown() override {
    transcodingStop();
    reportBridge().dialog = nullptr;
    reportBridge().executor.reset();
    UiFixture::TearDown();
    fs::remove_all(dir_);
  }
  std::string text(CMainDlg& dlg, int id) { return dlg.GetDlgItem(id).GetWindowText(); }
  int progress(CMainDlg& dlg) { return static_cast<int>(dlg.GetDlgItem(IDC_PROGRESS).SendMessage(PBM_GETPOS)); }
  bool visible(CMainDlg& dlg, int id) { return GetWindowLongW(dlg.GetDlgItem(id), GWL_STYLE) & WS_VISIBLE; }
  void bind(CMainDlg& dlg) {
    reportBridge().executor = std::make_unique<UIThreadExecutorWin>();
    reportBridge().executor->attach(dlg);
    reportBridge().dialog = &dlg;
  }
  std::string dir_;
};

TEST_F(DialogFixture, ReportsChangeStatusProgressAndButtonInBothModes) {
  const std::string rec = writeRecording(dir_, "held.zqr", true);
  struct Row {
    const char* name;
    bool automatic;
    std::vector<std::pair<int32_t, uint32_t>> reports;
    bool stopFirst;  // the user stops the job before the reports arrive
    const char* status;
    const char* button;
    int progress;
    int quit;  // exit code of a close that the reports caused, or -1
  };
  const Row rows[] = {
      {"progress", false, {{1, 10}, {1, 40}}, false, "Transcoding...", "Stop Transcode", 40, -1},
      {"failed", false, {{1, 40}, {3, 0}}, false, "Transcoding Error", "Stop Transcode", 40, -1},
      {"done", false, {{1, 100}, {2, 0}}, false, "Transcoding Done", "Start Transcode", 100, -1},
      {"late_end_after_stop", false, {{2, 0}, {3, 0}}, true, "Transcoding Stopped!", "Start Transcode", 0, -1},
      {"unknown", false, {{7, 5}}, false, "Transcoding...", "Stop Transcode", 0, -1},
      {"auto_progress", true, {{1, 55}}, false, "Transcoding...", "Start Transcode", 55, -1},
      {"auto_done", true, {{2, 0}}, false, "Transcoding Done", "Start Transcode", 0, 0},
      {"auto_failed", true, {{3, 0}}, false, "Transcoding Error", "Start Transcode", 0, kExitJobFailed},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dispatchDouble().blockInPush = true;  // the job stays running until it is stopped
    CMainDlg dlg(r.automatic ? rec : "");
    ASSERT_TRUE(dlg.Create(nullptr));
    bind(dlg);
    EXPECT_EQ(visible(dlg, IDC_PATH), !r.automatic);
    EXPECT_EQ(visible(dlg, IDC_BROWSE), !r.automatic);
    EXPECT_EQ(visible(dlg, IDC_STARTSTOP), !r.automatic);
    if (r.automatic) {
      dlg.startAutomatic();
    } else {
      dlg.GetDlgItem(IDC_PATH).SetWindowText(rec);
      dlg.GetDlgItem(IDC_STARTSTOP).SendMessage(BM_CLICK);
      EXPECT_EQ(text(dlg, IDC_STARTSTOP), "Stop Transcode");
    }
    EXPECT_TRUE(dlg.running());
    if (r.stopFirst) dlg.GetDlgItem(IDC_STARTSTOP).SendMessage(BM_CLICK);
    for (auto [type, value] : r.reports) onTranscodeReport(type, value, &reportBridge());
    EXPECT_EQ(text(dlg, IDC_STATUS), r.status);
    EXPECT_EQ(text(dlg, IDC_STARTSTOP), r.button);
    EXPECT_EQ(progress(dlg), r.progress);
    // A close that the reports asked for runs in the loop and gives the exit code.
    reportBridge().executor->post([] { PostQuitMessage(-1); });
    EXPECT_EQ(loop_.Run(), r.quit);
    dispatchDouble().blockInPush = false;
    if (dlg.IsWindow()) dlg.DestroyWindow();
    reportBridge().dialog = nullptr;
    reportBridge().executor.reset();
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
}

TEST_F(DialogFixture, StartWithEmptyPathDoesNothingAndBrowseFillsThePath) {
  CMainDlg dlg("");
  ASSERT_TRUE(dlg.Create(nullptr));
  bind(dlg);
  dlg.GetDlgItem(IDC_STARTSTOP).SendMessage(BM_CLICK);
  EXPECT_FALSE(dlg.running());
  EXPECT_EQ(text(dlg, IDC_STATUS), "");
  WTL::test::clearFileDialogs();
  WTL::test::setFileDialogAnswer(true, dir_ + "/picked.zqr");
  dlg.GetDlgItem(IDC_BROWSE).SendMessage(BM_CLICK);
  WTL::test::setFileDialogAnswer(false);
  EXPECT_EQ(text(dlg, IDC_PATH), dir_ + "/picked.zqr");
  const auto asked = WTL::test::fileDialogs();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].filter, (std::vector<std::string>{"ZQR files (*.zqr)", "*.zqr;", "All Files (*.*)", "*.*"}));
  EXPECT_TRUE(asked[0].flags & OFN_HIDEREADONLY);
  EXPECT_TRUE(asked[0].flags & OFN_FILEMUSTEXIST);
  EXPECT_TRUE(asked[0].flags & OFN_PATHMUSTEXIST);
  EXPECT_EQ(asked[0].maxFile, 260u);
  // The file does not exist: the start is refused.
  dlg.GetDlgItem(IDC_STARTSTOP).SendMessage(BM_CLICK);
  EXPECT_EQ(text(dlg, IDC_STATUS), "Transcoding Error!");
  EXPECT_EQ(text(dlg, IDC_STARTSTOP), "Start Transcode");
  dlg.DestroyWindow();
}

// Runs the whole program loop on this thread; `drive` runs on a helper thread once the dialog
// window exists.
int runProgram(const std::string& commandLine, std::function<void(HWND)> drive) {
  std::atomic<bool> finished{false};
  std::thread helper;
  if (drive) {
    helper = std::thread([&] {
      HWND dlg = nullptr;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      // Run shows the window once the dialog, its controls and the executor are ready.
      while (!finished && std::chrono::steady_clock::now() < deadline) {
        dlg = FindWindowA("#32770", "OrvoTranscoder");
        if (dlg && IsWindowVisible(dlg)) break;
        dlg = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (dlg) drive(dlg);
    });
  }
  const int code = Run(commandLine, SW_SHOW);
  finished = true;
  if (helper.joinable()) helper.join();
  return code;
}

TEST(ProgramTest, ExitCodesOfCloseEnterEscapeAndAutomaticRuns) {
  initControls();
  dispatchDouble().reset();
  const std::string dir = tempDir("exit");
  const std::string good = writeRecording(dir, "good.zqr", true);
  const std::string eventsOnly = writeRecording(dir, "events.zqr", false);
  EXPECT_EQ(runProgram("", [](HWND d) { PostMessageA(d, WM_CLOSE, 0, 0); }), 0);
  EXPECT_EQ(runProgram("", [](HWND d) { PostMessageA(GetDlgItem(d, IDC_PATH), WM_KEYDOWN, VK_RETURN, 0); }), 1);
  EXPECT_EQ(runProgram("", [](HWND d) { PostMessageA(GetDlgItem(d, IDC_PATH), WM_KEYDOWN, VK_ESCAPE, 0); }), 2);
  testing::internal::CaptureStdout();
  EXPECT_EQ(runProgram("\"" + dir + "/missing.zqr\" more", nullptr), kExitJobFailed);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("could not open file"), std::string::npos);
  EXPECT_EQ(runProgram("\"" + dir, nullptr), kExitJobFailed);  // the lone quote stays in the path
  EXPECT_EQ(runProgram(good, nullptr), 0);
  EXPECT_EQ(runProgram(eventsOnly, nullptr), 0);  // finished, with no MP4
  // A close during an automatic job (the close box, Alt+F4, a WM_CLOSE from outside) leaves the
  // job unfinished: not the exit of a finished one.
  dispatchDouble().blockInPush = true;
  EXPECT_EQ(runProgram(good, [](HWND d) {
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
              while (!dispatchDouble().insidePush && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
              }
              PostMessageA(d, WM_CLOSE, 0, 0);
            }),
            kExitJobFailed);
  EXPECT_TRUE(dispatchDouble().insidePush);
  dispatchDouble().reset();
  // A dialog that cannot be made runs no job: the program does not exit as finished.
  registerMainDialogTemplate();
  const WTL::DialogTemplate goodTemplate = *WTL::FindDialogTemplate(IDD_MAINDLG);
  WTL::DialogTemplate broken = goodTemplate;
  broken.items.push_back({"NoSuchControlClass", 999, "", 0, 0, 1, 1, 0, 0});
  WTL::RegisterDialogTemplate(IDD_MAINDLG, broken);
  EXPECT_EQ(runProgram(good, nullptr), kExitJobFailed);
  EXPECT_EQ(runProgram("", nullptr), kExitJobFailed);
  WTL::RegisterDialogTemplate(IDD_MAINDLG, goodTemplate);
  EXPECT_TRUE(fs::exists(good));
  testing::internal::CaptureStdout();
  EXPECT_EQ(transcoderMain("--help", SW_SHOW), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Usage: OrvoTranscoder [PATH]"), std::string::npos);
  EXPECT_EQ(FindWindowA("#32770", "OrvoTranscoder"), nullptr);
  EXPECT_EQ(FindWindowA("#32770", "OrvoTranscoder"), nullptr);
  fs::remove_all(dir);
}

TEST(CrashReportTest, DumpNameFromLocalTime) {
  char name[40];
  // 2022-03-04 09:05:07.042 UTC
  transc::crash::dumpFileName(1646384707042LL, 0, name);
  EXPECT_STREQ(name, "2022-03-04T09_05_07.042.dmp");
  transc::crash::dumpFileName(1646384707042LL, 8 * 3600, name);
  EXPECT_STREQ(name, "2022-03-04T17_05_07.042.dmp");
  transc::crash::dumpFileName(1646384707042LL, -10 * 3600, name);
  EXPECT_STREQ(name, "2022-03-03T23_05_07.042.dmp");
  transc::crash::dumpFileName(951782400999LL, 0, name);  // a leap day
  EXPECT_STREQ(name, "2000-02-29T00_00_00.999.dmp");
}

std::vector<std::string> dumps(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

[[noreturn]] void faultAfterInstall(const std::string& dir) {
  transc::crash::install(dir);
  // The address comes through a volatile so the compiler neither warns about nor drops the store.
  volatile std::uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
  _exit(0);
}

TEST(CrashReportTest, FaultingChildWritesOneDumpAndATracedChildNone) {
  const std::string dir = tempDir("crash");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) faultAfterInstall(dir);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const auto files = dumps(dir);
  ASSERT_EQ(files.size(), 1u);
  // YYYY-MM-DDTHH_MM_SS.mmm.dmp
  const std::string pattern = "####-##-##T##_##_##.###.dmp";
  ASSERT_EQ(files[0].size(), pattern.size()) << files[0];
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '#') {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(files[0][i]))) << files[0];
    } else {
      EXPECT_EQ(files[0][i], pattern[i]) << files[0];
    }
  }
  std::ifstream in(dir + "/" + files[0]);
  const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(report.find("Signal: SIGSEGV (11)"), std::string::npos) << report;
  EXPECT_NE(report.find("Address: 0x10"), std::string::npos) << report;
  EXPECT_NE(report.find("transcoder_app_tests+0x"), std::string::npos) << report;
  fs::remove(dir + "/" + files[0]);

  // The same fault under a tracer leaves no dump.
  const pid_t traced = fork();
  ASSERT_GE(traced, 0);
  if (traced == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(77);
    raise(SIGSTOP);
    faultAfterInstall(dir);
  }
  bool skipped = false;
  for (;;) {
    ASSERT_EQ(waitpid(traced, &status, 0), traced);
    if (WIFEXITED(status)) {
      skipped = WEXITSTATUS(status) == 77;
      break;
    }
    if (WIFSIGNALED(status)) break;
    const int sig = WSTOPSIG(status);
    ptrace(PTRACE_CONT, traced, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(sig == SIGSTOP ? 0 : sig)));
  }
  if (skipped) GTEST_SKIP() << "ptrace is not allowed here";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(dumps(dir).empty());
  fs::remove_all(dir);
}

}  // namespace
