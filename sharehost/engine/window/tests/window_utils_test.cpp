// Window and process utilities and display affinity.
#include "jix/window_utils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "jix/host_helpers.h"
#include "log_capture.h"
#include "qev/testsupport/temp_folder.h"
#include "window_fixture.h"

namespace jix {
namespace {

using testing::NamedProcess;
using testing::WinSpec;
namespace os = qev::win32::os;
namespace desktop = qev::win32::desktop;

class WindowUtilsTest : public testing::WindowModelTest {
 protected:
  testing::LogCapture log_;
};

TEST_F(WindowUtilsTest, IgnoredWindows) {
  HWND plain = windows_.make({});
  EXPECT_FALSE(isWindowIgnored(plain));
  WinSpec hidden;
  hidden.style = WS_POPUP;
  EXPECT_TRUE(isWindowIgnored(windows_.make(hidden)));
  HWND cloaked = windows_.make({});
  os::setWindowCloaked(cloaked, 1);
  EXPECT_TRUE(isWindowIgnored(cloaked));
  HWND minimised = windows_.make({});
  ShowWindow(minimised, SW_MINIMIZE);
  RECT r{};
  GetWindowRect(minimised, &r);
  EXPECT_EQ(r.left, -32000);
  EXPECT_TRUE(isWindowIgnored(minimised));
  WinSpec empty;
  empty.rect = {10, 10, 10, 50};
  EXPECT_TRUE(isWindowIgnored(windows_.make(empty)));
  WinSpec overlay;
  overlay.cls = L"Shell_LightDismissOverlay";
  EXPECT_TRUE(isWindowIgnored(windows_.make(overlay)));
  // A cloaked window counts only from Windows 8 on.
  testing::setRelease(6, 1, 7601);
  EXPECT_FALSE(isWindowIgnored(cloaked));
}

TEST_F(WindowUtilsTest, ClassNamesMatchWhole) {
  struct Case {
    const wchar_t* cls;
    const wchar_t* wanted;
    bool match;
  } cases[] = {
      {L"ApplicationFrameWindow", L"ApplicationFrameWindow", true},
      {L"Application", L"ApplicationFrameWindow", false},  // a leading part is another class
      {L"ApplicationFrameWindowX", L"ApplicationFrameWindow", false},
      {L"S", L"Shell_LightDismissOverlay", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isWindowOfClass(windows_.make({c.cls}), c.wanted), c.match) << c.cls;
  EXPECT_FALSE(classNameMatches(L"", L"Shell_LightDismissOverlay")) << "an unreadable name matches nothing";
  EXPECT_FALSE(isShellOverlayClass(L"Edge", 4));
  EXPECT_TRUE(isShellOverlayClass(L"EdgeUiInputWndClass", 19));
  EXPECT_FALSE(isShellOverlayClass(L"", 0));
  EXPECT_FALSE(isWindowOfClass(reinterpret_cast<HWND>(0x7777), L"")) << "a dead window has no class";
}

TEST_F(WindowUtilsTest, ProcessOfUwpFramesOnTenAndEightOne) {
  NamedProcess host("ApplicationFrameHost.exe");
  const DWORD app = 5151;
  WinSpec frame{L"ApplicationFrameWindow"};
  frame.pid = static_cast<DWORD>(host.pid());
  HWND f = windows_.make(frame);
  WinSpec core{L"Windows.UI.Core.CoreWindow"};
  core.parent = f;
  core.pid = app;
  windows_.make(core);
  int32_t pid = 0;
  EXPECT_NE(getWindowProcessId(f, &pid), 0u);
  EXPECT_EQ(pid, static_cast<int32_t>(app)) << "the frame answers for its core window";
  EXPECT_TRUE(isUwpFrameWindow(f));

  testing::setRelease(6, 3, 9600);
  EXPECT_EQ(getAppFrameHostPid(), kNoProcess);
  EXPECT_FALSE(isUwpFrameWindow(f));
  getWindowProcessId(f, &pid);
  EXPECT_EQ(pid, host.pid());
  EXPECT_EQ(getWindowProcessId(nullptr, &pid), 0u);
  EXPECT_EQ(pid, kNoProcess);
  EXPECT_EQ(getWindowProcessId(f, nullptr), 0u);
}

TEST_F(WindowUtilsTest, ProcessLookupByNameOnTheRealProcessList) {
  EXPECT_EQ(findProcessIdByName(L"SYSTEM"), static_cast<int32_t>(qev::win32::kSystemProcessId));
  EXPECT_EQ(getSystemPid(), static_cast<int32_t>(qev::win32::kSystemProcessId));
  EXPECT_EQ(getDwmPid(), kNoProcess);
  {
    NamedProcess probe("QevProbe.exe");
    EXPECT_EQ(findProcessIdByName(L"QEVPROBE.EXE"), probe.pid()) << "case is ignored";
    NamedProcess dwm("dwm.exe");
    EXPECT_EQ(getDwmPid(), dwm.pid()) << "a failed lookup is asked again";
  }
  EXPECT_NE(getDwmPid(), kNoProcess) << "a found one is kept";
  EXPECT_EQ(findProcessIdByName(L"no-such-program.exe"), kNoProcess);
}

// A named process keeps nothing in the temporary folder while it runs, and the folder a killed test
// program left is removed by the next one.
TEST_F(WindowUtilsTest, NamedProcessesLeaveNothingInTheTemporaryFolder) {
  namespace fs = std::filesystem;
  qev::testsupport::TempFolder tmp;
  tmp.useAsTmpdir();
  pid_t gone = -1;
  char arg0[] = "true";
  char* const argv[] = {arg0, nullptr};
  ASSERT_EQ(posix_spawn(&gone, "/bin/true", nullptr, nullptr, argv, environ), 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const fs::path left = tmp / ("jix-proc-" + std::to_string(gone) + "-a1b2c3");
  fs::create_directories(left);
  std::ofstream(left / "dwm.exe") << "a copy";
  const fs::path alive = tmp / ("jix-proc-" + std::to_string(getpid()) + "-d4e5f6");  // a running program's
  fs::create_directories(alive);
  {
    NamedProcess probe("QevProbe.exe");
    EXPECT_EQ(findProcessIdByName(L"QevProbe.exe"), probe.pid());
    std::vector<fs::path> inside;
    for (const auto& e : fs::directory_iterator(tmp.path())) inside.push_back(e.path());
    EXPECT_EQ(inside, std::vector<fs::path>{alive});
  }
}

TEST_F(WindowUtilsTest, ApplicationIdsOfProcessesAndLongIds) {
  std::wstring id;
  EXPECT_FALSE(getProcessAumid(static_cast<int32_t>(getpid()), id));
  os::setProcessAumid(static_cast<DWORD>(getpid()), L"Maker.Notes_8wekyb!App");
  ASSERT_TRUE(getProcessAumid(static_cast<int32_t>(getpid()), id));
  EXPECT_EQ(id, L"Maker.Notes_8wekyb!App");
  for (std::size_t n : {1023u, 1024u, 1025u, 3000u}) {
    const std::wstring longId(n, L'a');
    os::setProcessAumid(static_cast<DWORD>(getpid()), longId);
    ASSERT_TRUE(getProcessAumid(static_cast<int32_t>(getpid()), id)) << n;
    EXPECT_EQ(id, longId) << n;
  }
  testing::setRelease(6, 1, 7601);
  EXPECT_FALSE(getProcessAumid(static_cast<int32_t>(getpid()), id)) << "no function before Windows 8";
}

TEST_F(WindowUtilsTest, UwpFrameOfACoreWindowFoundThroughApplicationIds) {
  NamedProcess host("ApplicationFrameHost.exe");
  const DWORD app = static_cast<DWORD>(getpid());  // the core window's process has an id to ask
  os::setProcessAumid(app, L"Maker.Notes_8wekyb!App");
  WinSpec other{L"ApplicationFrameWindow"};
  other.pid = static_cast<DWORD>(host.pid());
  HWND otherFrame = windows_.make(other);
  os::setWindowAumid(otherFrame, L"Maker.Mail_8wekyb!App");
  HWND frame = windows_.make(other);
  os::setWindowAumid(frame, L"Maker.Notes_8wekyb!App");
  WinSpec core{L"Windows.UI.Core.CoreWindow"};
  core.rect = {10, 10, 50, 50};
  HWND c = windows_.make(core);  // a top-level core window: its frame is found by id
  EXPECT_EQ(getUwpFrameWindow(c), frame);
  EXPECT_EQ(getUwpFrameWindow(frame), nullptr) << "not a core window";
  std::wstring id;
  ASSERT_TRUE(getWindowAumid(frame, id));
  EXPECT_EQ(id, L"Maker.Notes_8wekyb!App");
  EXPECT_FALSE(getWindowAumid(c, id)) << "no id on the window";
  ShowWindow(frame, SW_MINIMIZE);
  EXPECT_TRUE(bringWindowToTop(c));
  EXPECT_EQ(GetForegroundWindow(), frame) << "the frame is restored and brought up";
  EXPECT_FALSE(IsIconic(frame));
  EXPECT_FALSE(bringWindowToTop(reinterpret_cast<HWND>(0x7777)));
  testing::setRelease(6, 1, 7601);
  EXPECT_EQ(getUwpFrameWindow(c), nullptr) << "nothing before Windows 8";
}

TEST_F(WindowUtilsTest, BringAppToTopPicksTheEarliestThreadOrTheUwpFrame) {
  const DWORD mainTid = static_cast<DWORD>(getpid());  // the process's first thread
  DWORD laterTid = 0;
  std::thread t([&] { laterTid = GetCurrentThreadId(); });
  t.join();  // a thread id that no longer runs: its times can't be read
  std::atomic<bool> stop{false};
  std::atomic<DWORD> liveTid{0};
  std::thread live([&] {
    liveTid = GetCurrentThreadId();
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (liveTid == 0) std::this_thread::yield();
  const DWORD pid = static_cast<DWORD>(getpid());
  WinSpec a;
  a.pid = pid;
  a.tid = liveTid;
  HWND newer = windows_.make(a);
  a.tid = mainTid;
  HWND older = windows_.make(a);
  WinSpec b = a;
  b.tid = liveTid;
  windows_.make(b);
  HWND other = windows_.make({});
  qev::win32::os::setWindowProcess(other, 999999, 0);
  SetForegroundWindow(other);
  EXPECT_TRUE(bringAppToTop(static_cast<int32_t>(pid)));
  EXPECT_EQ(GetForegroundWindow(), older);
  (void)newer;
  stop = true;
  live.join();

  NamedProcess host("ApplicationFrameHost.exe");
  WinSpec frame{L"ApplicationFrameWindow"};
  frame.pid = static_cast<DWORD>(host.pid());
  HWND f = windows_.make(frame);
  WinSpec core{L"Windows.UI.Core.CoreWindow"};
  core.parent = f;
  core.pid = 4242;
  windows_.make(core);
  EXPECT_TRUE(bringAppToTop(4242));
  EXPECT_EQ(GetForegroundWindow(), f);

  WinSpec hidden;
  hidden.style = WS_POPUP;
  hidden.pid = 777;
  windows_.make(hidden);
  EXPECT_FALSE(bringAppToTop(777));
  (void)laterTid;
}

TEST_F(WindowUtilsTest, WindowBoundsAwareUnawareAndBorderFallback) {
  desktop::Monitor m;
  m.primary = true;
  m.rcMonitor = {0, 0, 1280, 800};
  m.rcWork = m.rcMonitor;
  m.physical = {0, 0, 1920, 1200};
  desktop::setMonitors({m});
  MonitorManager::instance().update();
  WinSpec s;
  s.rect = {0, 0, 1000, 700};
  HWND w = windows_.make(s);
  os::setWindowFrameBounds(w, {0, 0, 1500, 900});
  RECT b = getWindowBounds(w);
  EXPECT_TRUE(testing::rectEq(b, {0, 0, 1000, 600})) << rectToString(toRect(b));

  SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
  testing::resetDpiAwarenessCache();
  b = getWindowBounds(w);
  EXPECT_TRUE(testing::rectEq(b, {0, 0, 1500, 900})) << "an aware process takes the bounds as they are";
  SetProcessDpiAwareness(PROCESS_DPI_UNAWARE);
  testing::resetDpiAwarenessCache();

  // A monitor the manager does not know yet: the border rule on the nearest monitor's scale (1.0).
  testing::resetMonitorManager();
  os::setWindowFrameBounds(w, {0, 0, 1200, 900});
  b = getWindowBounds(w);
  EXPECT_TRUE(testing::rectEq(b, {7, 0, 993, 693})) << "wider bounds: the default borders of 7 " << rectToString(toRect(b));
  os::setWindowFrameBounds(w, {0, 0, 1900, 1400});
  b = getWindowBounds(w);
  EXPECT_TRUE(testing::rectEq(b, {7, 0, 993, 693})) << rectToString(toRect(b));
  os::setWindowFrameBounds(w, {7, 0, 1007, 693});
  b = getWindowBounds(w);
  EXPECT_TRUE(testing::rectEq(b, {7, 0, 1007, 693})) << "not wider than W: F as it is";

  // Composition off on Windows 7: the window rectangle.
  testing::setRelease(6, 1, 7601);
  os::Profile p = os::profile();
  p.composition = false;
  os::setProfile(p);
  b = getWindowBounds(w);
  EXPECT_TRUE(testing::rectEq(b, {0, 0, 1000, 700}));
}

TEST_F(WindowUtilsTest, RegionOfAShapedWindow) {
  WinSpec s;
  s.rect = {100, 100, 300, 200};
  HWND w = windows_.make(s);
  EXPECT_TRUE(testing::rectEq(getWindowRegion(w).getBox(), {100, 100, 300, 200}));
  HRGN shape = CreateRectRgn(0, 0, 50, 50);
  HRGN second = CreateRectRgn(150, 50, 200, 100);
  CombineRgn(shape, shape, second, RGN_OR);
  DeleteObject(second);
  SetWindowRgn(w, shape, FALSE);
  const Region r = getWindowRegion(w);
  const auto rects = r.getRects();
  ASSERT_EQ(rects.size(), 2u) << regionToString(r);
  EXPECT_TRUE(testing::rectEq(rects[0], {100, 100, 150, 150}));
  EXPECT_TRUE(testing::rectEq(rects[1], {250, 150, 300, 200}));
}

TEST_F(WindowUtilsTest, AffinityFollowsTheListAndRestoresWhatItChanged) {
  HWND a = windows_.make({});
  HWND b = windows_.make({});
  HWND c = windows_.make({});
  SetWindowDisplayAffinity(c, WDA_EXCLUDEFROMCAPTURE);  // set by someone else
  auto wda = std::make_unique<WdaAffinityWindows>();
  const int base = os::displayAffinitySetCount();
  EXPECT_TRUE(wda->update({a, b, c}));
  EXPECT_EQ(os::displayAffinitySetCount(), base + 4) << "c is reset first, then set";
  EXPECT_EQ(log_.takeStarting("WDA::update"), std::vector<std::string>{"WDA::update, nc=3, oc=0, dr=0, da=3"});
  EXPECT_TRUE(wda->update({a, b, c}));
  EXPECT_EQ(os::displayAffinitySetCount(), base + 4) << "the same list: no call";
  EXPECT_TRUE(wda->update({c, a, b}));
  EXPECT_EQ(os::displayAffinitySetCount(), base + 4) << "reordered: nothing added or dropped";
  EXPECT_EQ(log_.takeStarting("WDA::update"), std::vector<std::string>{"WDA::update, nc=3, oc=3, dr=0, da=0"});

  EXPECT_TRUE(wda->update({a, b}));
  DWORD aff = 0;
  GetWindowDisplayAffinity(c, &aff);
  EXPECT_EQ(aff, static_cast<DWORD>(WDA_NONE)) << "c left: restored";

  HWND refusing = windows_.make({});
  os::setDisplayAffinityRefused(refusing, true);
  EXPECT_FALSE(wda->update({a, b, refusing}));
  auto errors = log_.takeStarting("WdaAffinityWindows::update, failed to set da, wid=");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "WdaAffinityWindows::update, failed to set da, wid=" + hexId(refusing) + ", err=5");
  const int before = os::displayAffinitySetCount();
  EXPECT_TRUE(wda->update({a, b, refusing})) << "the same list is not tried again";
  EXPECT_EQ(os::displayAffinitySetCount(), before);
  EXPECT_EQ(wda->affinityWindows().size(), 2u);

  wda.reset();  // destruction clears
  GetWindowDisplayAffinity(a, &aff);
  EXPECT_EQ(aff, static_cast<DWORD>(WDA_NONE));
  GetWindowDisplayAffinity(b, &aff);
  EXPECT_EQ(aff, static_cast<DWORD>(WDA_NONE));
}

}  // namespace
}  // namespace jix
