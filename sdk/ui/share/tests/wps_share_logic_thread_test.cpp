// The presentation follow-up: a real worker on the real clock over the in-memory desktop's
// program windows (scan timing, switching, ending, restarting, destruction with tasks queued),
// and over an X display with copies of the fixture X client running as "WPS.EXE" and "WPP.EXE".
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qev/testsupport/display.h"
#include "qev/testsupport/temp_folder.h"
#include "qev/testsupport/xfixture.h"
#include "qevmain/main_children.h"
#include "qevshare/wps_share_logic_thread.h"
#include "qevsdk/sysinfo_test.h"
#include "qevsdk/ui_msg_center.h"
#include "qevsdk/ui_task_dispatcher.h"
#include "win32/user_test.h"
#include "win32/x11.h"

namespace {

namespace fs = std::filesystem;
namespace desktop = qev::win32::desktop;
using Clock = std::chrono::steady_clock;

// Process ids of the in-memory programs, past every id of a real process.
constexpr DWORD kWpsPid = sysinfo_test::ProgramPid(101);
constexpr DWORD kWppPid = sysinfo_test::ProgramPid(102);
constexpr DWORD kOtherPid = sysinfo_test::ProgramPid(103);

// Bounds a hang only.
template <typename F>
[[nodiscard]] bool PumpUntil(F done, int seconds = 30) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    if (!qev::win32::x11::displayName().empty()) qev::win32::x11::sync();
    desktop::pumpPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Receives the switch requests on the UI thread.
class SwitchRecorder : public qevUICallBack {
 public:
  SwitchRecorder() { RegisterMsg(qevWPSShareLogicThread::kSwitchSourceMsg); }
  void OnMsg(int, void* payload, intptr_t value) override {
    pids.push_back(static_cast<int>(reinterpret_cast<intptr_t>(payload)));
    values.push_back(value);
  }
  bool Has(int pid) const { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }
  std::vector<int> pids;
  std::vector<intptr_t> values;
};

// The checks before each scan, as the worker reports them.
class ScanLog {
 public:
  std::function<void(int)> Hook() {
    return [this](int checks) {
      std::lock_guard<std::mutex> lock(mu_);
      scans_.push_back(checks);
    };
  }
  std::vector<int> Scans() {
    std::lock_guard<std::mutex> lock(mu_);
    return scans_;
  }
  size_t Count() { return Scans().size(); }

 private:
  std::mutex mu_;
  std::vector<int> scans_;
};

HWND Program(const wchar_t* title, DWORD pid, const char* exe, RECT rect) {
  sysinfo_test::ProgramWindow w;
  w.title = title;
  w.pid = pid;
  w.exeName = exe;
  w.rect = rect;
  return sysinfo_test::AddProgramWindow(w);
}

RECT PrimaryMonitor() {
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
  return mi.rcMonitor;
}

void MoveNoActivate(HWND w, RECT r) {
  ::SetWindowPos(w, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE | SWP_NOZORDER);
}

class WpsShareLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::reset();
    sysinfo_test::reset();
    UiTaskDispatcher::Instance().Init();
    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.lpszClassName = L"WpsShareLogicTestOwn";
    ::RegisterClassW(&wc);
  }
  void TearDown() override {
    qev::mainui::SetPresentationWatcherCreator(nullptr);
    UiTaskDispatcher::Instance().ClearPending();
    for (HWND w : programs_) sysinfo_test::RemoveProgramWindow(w);
    if (own_) ::DestroyWindow(own_);
    sysinfo_test::reset();
  }
  HWND Add(const wchar_t* title, DWORD pid, const char* exe, RECT rect) {
    programs_.push_back(Program(title, pid, exe, rect));
    return programs_.back();
  }
  void Remove(HWND w) {
    sysinfo_test::RemoveProgramWindow(w);
    programs_.erase(std::find(programs_.begin(), programs_.end(), w));
  }
  // A window of this process that holds the foreground for the whole test.
  void HoldForeground() {
    own_ = ::CreateWindowExW(0, L"WpsShareLogicTestOwn", L"own", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                             nullptr, nullptr, nullptr, nullptr);
    ::SetForegroundWindow(own_);
    desktop::pumpPending();
    ASSERT_EQ(::GetForegroundWindow(), own_);
  }

  SwitchRecorder switches_;
  ScanLog scans_;
  std::vector<HWND> programs_;
  HWND own_ = nullptr;
  std::mutex pidsMu_;
  std::vector<int> sharePids_;  // the shared process after each scan
};

// Through the creator the main window uses: the first scan runs before any sleep, so a sharing
// process other than the open "WPS.EXE" one is switched although the interval is ten minutes; the
// switch carries the process id as payload and value 0. Stop does not wait out the sleep.
TEST_F(WpsShareLogicTest, FirstScanAtOnceThroughTheMainWindowsCreator) {
  Add(L"Deck - WPS", kWpsPid, "wps.exe", RECT{50, 50, 650, 450});
  RegisterPresentationWatcher();
  std::unique_ptr<qev::mainui::qevPresentationWatcherApi> watcher(qev::mainui::CreatePresentationWatcher(nullptr));
  ASSERT_NE(watcher, nullptr);
  watcher->Start(kOtherPid, 600000, 4000);
  ASSERT_TRUE(PumpUntil([&] { return !switches_.pids.empty(); }));
  EXPECT_EQ(switches_.pids, std::vector<int>{int(kWpsPid)});
  EXPECT_EQ(switches_.values, std::vector<intptr_t>{0});
  const auto stopAt = Clock::now();
  watcher->Stop();
  EXPECT_LT(Clock::now() - stopAt, std::chrono::seconds(60));  // far below the 600 s sleep
}

// With the foreground window unchanged, a scan comes every rescan / interval checks: a slide show
// that became full-screen without taking the foreground is found at the 20th check. It is switched
// to and its largest window brought to the front no sooner than half a second after; when the show
// shrinks back the "WPS.EXE" process is shared again; with no presentation window left the worker
// ends by itself.
TEST_F(WpsShareLogicTest, FollowsTheSlideShowAndBackThenEnds) {
  const RECT monitor = PrimaryMonitor();
  HWND wps = Add(L"Deck - WPS", kWpsPid, "WPS.EXE", RECT{50, 50, 650, 450});
  HWND show = Add(L"Slide show", kWppPid, "wpp.exe", RECT{100, 100, 500, 400});
  HWND notes = Add(L"Notes", kWppPid, "wpp.exe", RECT{120, 120, 320, 220});  // above the show
  HoldForeground();
  auto logic = qevWPSShareLogicThread::Create();
  auto hook = scans_.Hook();
  logic->SetScanHookForTesting([this, hook, raw = logic.get()](int checks) {
    {
      std::lock_guard<std::mutex> lock(pidsMu_);
      sharePids_.push_back(raw->GetSharePid());
    }
    hook(checks);
  });
  logic->Start(kWpsPid, 100, 2000);
  // The first scan, then the one the first check makes (a foreground where none was seen).
  ASSERT_TRUE(PumpUntil([&] { return scans_.Count() >= 2; }));
  EXPECT_EQ(scans_.Scans()[0], 0);
  EXPECT_TRUE(logic->IsRunning());

  const auto shown = Clock::now();
  MoveNoActivate(show, monitor);
  ASSERT_TRUE(PumpUntil([&] { return switches_.Has(int(kWppPid)); }));
  EXPECT_EQ(switches_.pids, std::vector<int>{int(kWppPid)});
  EXPECT_EQ(logic->GetSharePid(), int(kWppPid));
  ASSERT_TRUE(PumpUntil([&] { return ::GetForegroundWindow() == show; }));
  EXPECT_GE(Clock::now() - shown, std::chrono::milliseconds(qevWPSShareLogicThread::kBringToFrontDelayMs));
  // From the second scan on the foreground stays until the show is found, so every scan comes
  // after 20 checks.
  const auto scans = scans_.Scans();
  std::vector<int> pids;
  {
    std::lock_guard<std::mutex> lock(pidsMu_);
    pids = sharePids_;
  }
  const auto found = std::find(pids.begin(), pids.end(), int(kWppPid)) - pids.begin();
  ASSERT_GE(found, 2);
  ASSERT_LT(size_t(found), scans.size());
  EXPECT_EQ(scans[1], 1);
  for (long i = 2; i <= found; ++i) EXPECT_EQ(scans[size_t(i)], 20) << "scan " << i;
  EXPECT_NE(::GetForegroundWindow(), notes);

  // The show leaves full screen: back to the editor's process.
  MoveNoActivate(show, RECT{100, 100, 500, 400});
  ASSERT_TRUE(PumpUntil([&] { return switches_.pids.size() == 2; }));
  EXPECT_EQ(switches_.pids.back(), int(kWpsPid));

  // Nothing of the presentation programs is left.
  Remove(show);
  Remove(notes);
  Remove(wps);
  ASSERT_TRUE(PumpUntil([&] { return !logic->IsRunning(); }));
  EXPECT_EQ(switches_.pids.size(), 2u);
}

// A "WPP.EXE" window that does not cover its monitor, with no "WPS.EXE" window, ends the worker
// at its first scan without a switch; a worker restarted while one runs joins the old one first.
TEST_F(WpsShareLogicTest, EndsWithoutPresentationAndRestartJoinsTheOldWorker) {
  Add(L"Slide editor", kWppPid, "WPP.EXE", RECT{100, 100, 500, 400});
  auto logic = qevWPSShareLogicThread::Create();
  logic->SetScanHookForTesting(scans_.Hook());
  logic->Start(kWppPid, 100, 4000);
  ASSERT_TRUE(PumpUntil([&] { return !logic->IsRunning(); }));
  EXPECT_EQ(scans_.Scans(), std::vector<int>{0});

  HWND wps = Add(L"Deck - WPS", kWpsPid, "WPS.EXE", RECT{50, 50, 650, 450});
  (void)wps;
  logic->Start(kWpsPid, 600000, 4000);
  ASSERT_TRUE(PumpUntil([&] { return scans_.Count() == 2; }));
  EXPECT_TRUE(logic->IsRunning());
  // The first worker sleeps its ten minutes: the restart wakes and joins it (a thread left
  // running would end the program here).
  logic->Start(kOtherPid, 600000, 4000);
  ASSERT_TRUE(PumpUntil([&] { return scans_.Count() == 3 && switches_.Has(int(kWpsPid)); }));
  EXPECT_EQ(scans_.Scans(), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(switches_.pids, std::vector<int>{int(kWpsPid)});
  logic->Stop();
  EXPECT_FALSE(logic->IsRunning());
  EXPECT_EQ(logic->GetSharePid(), 0);
}

// The object destroyed while its switch task waits for the UI thread and its bring-to-front waits
// on the event loop: neither runs against it (AddressSanitizer reports a task that does).
TEST_F(WpsShareLogicTest, DestroyedWithTasksQueued) {
  Add(L"Deck - WPS", kWpsPid, "WPS.EXE", RECT{50, 50, 650, 450});
  Add(L"Slide show", kWppPid, "WPP.EXE", PrimaryMonitor());
  auto logic = qevWPSShareLogicThread::Create();
  std::atomic<bool> scanned{false};
  logic->SetScanHookForTesting([&](int) { scanned = true; });
  logic->Start(kOtherPid, 600000, 4000);
  // Not pumping: the switch stays queued for the UI thread.
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (!scanned && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(scanned);
  ASSERT_GE(UiTaskDispatcher::Instance().PendingCount(), 1u);
  logic.reset();
  ASSERT_TRUE(PumpUntil([] { return UiTaskDispatcher::Instance().PendingCount() == 0; }));
  EXPECT_TRUE(switches_.pids.empty());
}

// The object destroyed on the UI thread while its bring-to-front runs and waits for the UI thread
// to take the activation messages (the show's window is this thread's): the destruction does not
// wait for that task, so it returns.
TEST_F(WpsShareLogicTest, DestroyedWhileBringingToFront) {
  Add(L"Slide show", kWppPid, "WPP.EXE", PrimaryMonitor());
  auto logic = qevWPSShareLogicThread::Create();
  std::atomic<bool> scanned{false};
  logic->SetScanHookForTesting([&](int) { scanned = true; });
  logic->Start(kOtherPid, 600000, 4000);
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (!scanned && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(scanned);
  // Not pumping until the bring-to-front is under way: it has sent this thread the activation
  // messages it waits for.
  const auto sent = [] { return (::GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE) != 0; };
  const auto due = Clock::now() + std::chrono::seconds(30);
  while (!sent() && Clock::now() < due) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(sent());
  logic.reset();
  ASSERT_TRUE(PumpUntil([] { return UiTaskDispatcher::Instance().PendingCount() == 0; }));
  EXPECT_TRUE(switches_.pids.empty());
}

// Real processes on an X display: copies of the fixture X client named as the presentation
// programs, found through the process table read at each scan.
class WpsShareLogicDisplayTest : public WpsShareLogicTest {
 protected:
  void SetUp() override {
    WpsShareLogicTest::SetUp();
    QEV_START_XVFB(xvfb_, 1024, 768);
    ASSERT_TRUE(qev::win32::x11::useDisplay(xvfb_.display()));
    for (const char* name : {"WPS.EXE", "WPP.EXE"}) {
      fs::copy_file(fs::path(QEV_BIN_DIR) / "qev_xfixture", dir_.path() / name);
      fs::permissions(dir_.path() / name, fs::perms::owner_all);
    }
  }
  void TearDown() override {
    wpp_.stop();
    wps_.stop();
    qev::win32::x11::closeDisplay();
    xvfb_.stop();
    WpsShareLogicTest::TearDown();
  }
  bool Launch(qev::testsupport::XFixture& f, const char* exe, const std::vector<std::string>& windows) {
    return f.start((dir_.path() / exe).string(), xvfb_.display(), windows);
  }
  static HWND WindowTitled(const wchar_t* title) { return ::FindWindowW(nullptr, title); }
  // The window as a scan sees it: shown and of the process. The stand-in learns a window's title,
  // mapping and process from separate X events, so its title can be known before the rest.
  static bool Shown(const wchar_t* title, pid_t pid) {
    HWND w = WindowTitled(title);
    DWORD owner = 0;
    return w != nullptr && ::IsWindowVisible(w) && ::GetWindowThreadProcessId(w, &owner) != 0 &&
           owner == static_cast<DWORD>(pid);
  }

  qev::testsupport::Xvfb xvfb_;
  qev::testsupport::TempFolder dir_;
  qev::testsupport::XFixture wps_;
  qev::testsupport::XFixture wpp_;
};

TEST_F(WpsShareLogicDisplayTest, SlideShowStartedAfterTheWorkerIsFollowed) {
  ASSERT_TRUE(Launch(wps_, "WPS.EXE", {"name=doc,rect=40,40,500,400,title=Deck - WPS"})) << wps_.why();
  // A worker whose first scan finds no presentation window ends there (by design).
  ASSERT_TRUE(PumpUntil([&] { return Shown(L"Deck - WPS", wps_.pid()); }));
  auto logic = qevWPSShareLogicThread::Create();
  logic->SetScanHookForTesting(scans_.Hook());
  logic->Start(wps_.pid(), 100, 500);
  ASSERT_TRUE(PumpUntil([&] { return scans_.Count() >= 1; }));
  EXPECT_TRUE(switches_.pids.empty());
  ASSERT_TRUE(logic->IsRunning());

  // The slide show: a process that did not exist when the worker began, its full-screen window
  // under a smaller one of its own (mapped later, so on top).
  const auto started = Clock::now();
  ASSERT_TRUE(Launch(wpp_, "WPP.EXE",
                     {"name=show,rect=0,0,1024,768,title=Slide Show,color=203040",
                      "name=notes,rect=600,500,300,200,title=Presenter Notes,color=ffffff"}))
      << wpp_.why();
  ASSERT_TRUE(PumpUntil([&] { return switches_.Has(wpp_.pid()); }));
  EXPECT_EQ(switches_.pids, std::vector<int>{wpp_.pid()});
  HWND show = WindowTitled(L"Slide Show");
  ASSERT_NE(show, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return ::GetForegroundWindow() == show; }));
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(qevWPSShareLogicThread::kBringToFrontDelayMs));

  // The slide show ends: back to the editor's process.
  ASSERT_TRUE(wpp_.command("close show"));
  ASSERT_TRUE(wpp_.command("close notes"));
  ASSERT_TRUE(PumpUntil([&] { return switches_.pids.size() == 2; }));
  EXPECT_EQ(switches_.pids.back(), wps_.pid());
  EXPECT_TRUE(logic->IsRunning());

  // The editor quits: nothing left, the worker ends.
  wps_.stop();
  ASSERT_TRUE(PumpUntil([&] { return !logic->IsRunning(); }));
  EXPECT_EQ(switches_.pids.size(), 2u);
}

}  // namespace
