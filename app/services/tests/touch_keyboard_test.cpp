// The touch keyboard over the stand-in's host object, input pane, windows and real processes.
#include "app/touch_keyboard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <windows.h>
#include <win32/clock.h>
#include <win32/shell_test.h>
#include <win32/system_test.h>

#include "qev/testsupport/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace touch = qev::win32::touch;

const char kTabTipLine[] = "C:\\Program Files\\Common Files\\Microsoft Shared\\ink\\TabTip.exe";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TouchKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QEV_WIN32_SHELL_RECORD", record_.c_str(), 1);
    // Whether a "TabTip.exe" or "osk.exe" runs is asked of the process list: the helper processes of
    // test programs running beside this one (this case's "TabTip.exe" of another tree's run) must
    // not answer it.
    qev::win32::os::limitProcessListToOwnChildren(true);
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    for (HWND h : windows_)
      if (IsWindow(h)) DestroyWindow(h);
    ::unsetenv("QEV_WIN32_SHELL_RECORD");
    shell_test::setLaunchObserver(nullptr);
    touch::reset();
    qev::win32::os::reset();
  }
  static void setRelease(DWORD major, DWORD minor, bool wow64 = false) {
    auto p = qev::win32::os::profile();
    p.major = major;
    p.minor = minor;
    p.wow64 = wow64;
    qev::win32::os::setProfile(p);
  }
  // A real process whose executable is named `name` (a copy of sleep).
  pid_t startProcessNamed(const std::string& name) {
    const fs::path exe = dir_ / name;
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    fs::permissions(exe, fs::perms::owner_all);
    std::string arg0 = name, arg1 = "600";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    children_.push_back(pid);
    // The snapshot sees the process once it has run its image.
    const std::wstring wide = qev::text::toWide(name);
    for (int i = 0; i < 6000 && FindProcessIdByName(wide) != static_cast<unsigned long>(pid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
  }
  HWND window(HWND parent, const wchar_t* cls, const wchar_t* title) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = cls;
    RegisterClassExW(&wc);
    HWND h = CreateWindowExW(0, cls, title, parent ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                             parent, nullptr, nullptr, nullptr);
    windows_.push_back(h);
    return h;
  }
  qev::testsupport::TempFolder folder_{"qev_touch_"};
  const fs::path dir_ = folder_.path();
  const fs::path record_ = dir_ / "record.txt";
  std::vector<pid_t> children_;
  std::vector<HWND> windows_;
};

TEST_F(TouchKeyboard, VersionNumber) {
  const struct {
    DWORD major, minor;
    float number;
  } cases[] = {{10, 0, 10.0f}, {6, 3, 6.3f}, {6, 2, 6.2f}, {6, 1, 6.1f}, {5, 1, 5.1f}};
  for (const auto& c : cases) {
    setRelease(c.major, c.minor);
    EXPECT_FLOAT_EQ(GetWindowsVersionNumber(), c.number) << c.major << "." << c.minor;
  }
}

// One case for everything that depends on whether a "TabTip.exe" runs (cases of this program may
// run side by side).
TEST_F(TouchKeyboard, ToggleStartsTheProgramOnlyWhenItIsNotRunning) {
  touch::setModel(touch::Model{});
  setRelease(10, 0);
  // Outside the manual clock's scope: after a failure below, the clock is real again before the
  // toggle's thread is waited for, and its sleep ends.
  std::future<bool> started;
  {
    // Not running: started through the shell, 600 ms on the project clock, then one toggle. The
    // clock moves once the toggle sleeps: an advance made between the shell's answer and the sleep
    // would be before the sleep's deadline is fixed, which then never comes. The shell's answer is
    // held until the test has read it, so that the test meets that moment every time.
    qev::win32::clock::ManualScope manual;
    std::promise<void> recordRead;
    shell_test::setLaunchObserver([held = recordRead.get_future().share()](const std::string&, DWORD) { held.wait(); });
    const unsigned sleeps = qev::win32::clock::manualSleepCalls();
    started = std::async(std::launch::async, [] { return ToggleTouchKeyboard(); });
    for (int i = 0; i < 6000 && ReadAll(record_).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadAll(record_), std::string("open\t") + kTabTipLine + "\t\t1\n");
    EXPECT_EQ(qev::win32::clock::manualSleepCalls(), sleeps);
    recordRead.set_value();
    for (int i = 0; i < 6000 && qev::win32::clock::manualSleepCalls() == sleeps; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(qev::win32::clock::manualSleepCalls(), sleeps + 1);
    EXPECT_EQ(touch::toggleCount(), 0);  // the clock stands: still waiting
    qev::win32::clock::advanceMs(600);
    ASSERT_EQ(started.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(started.get());
    EXPECT_EQ(touch::toggleCount(), 1);
    EXPECT_EQ(touch::lastToggled(), GetDesktopWindow());
  }

  const pid_t tabtip = startProcessNamed("TabTip.exe");
  EXPECT_EQ(FindProcessIdByName(L"TabTip.exe"), static_cast<unsigned long>(tabtip));
  EXPECT_EQ(FindProcessIdByName(L"tabtip.exe"), 0u);
  {
    // Running: toggled without starting or waiting (the clock never moves).
    fs::remove(record_);
    qev::win32::clock::ManualScope manual;
    auto toggled = std::async(std::launch::async, [] { return ToggleTouchKeyboard(); });
    ASSERT_EQ(toggled.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(toggled.get());
    EXPECT_EQ(touch::toggleCount(), 2);
    EXPECT_FALSE(fs::exists(record_));
  }
  // The host object cannot be made, or its toggle fails: false.
  touch::Model failing;
  failing.toggleResult = E_FAIL;
  touch::setModel(failing);
  EXPECT_FALSE(ToggleTouchKeyboard());
  touch::reset();
  EXPECT_FALSE(ToggleTouchKeyboard());
  EXPECT_EQ(qev::win32::com::initCount(), 0);
  EXPECT_EQ(touch::liveObjects(), 0);
}

// (A library of the application: it writes nothing on the program's standard output or error.)
TEST_F(TouchKeyboard, BeforeTenOnlyTheShellOpensTheProgram) {
  touch::setModel(touch::Model{});
  for (auto [major, minor] : {std::pair<DWORD, DWORD>{6, 3}, {6, 1}}) {
    fs::remove(record_);
    setRelease(major, minor);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(ToggleTouchKeyboard());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ReadAll(record_), std::string("open\t") + kTabTipLine + "\t\t1\n");
  }
  EXPECT_EQ(touch::toggleCount(), 0);
}

TEST_F(TouchKeyboard, VisibleWhenTheKeyboardWindowIsNotCloaked) {
  EXPECT_FALSE(IsTouchKeyboardVisible());  // no "ApplicationFrameWindow"
  HWND frame = window(nullptr, L"ApplicationFrameWindow", L"");
  EXPECT_FALSE(IsTouchKeyboardVisible());  // no keyboard window in it
  window(frame, L"Windows.UI.Core.CoreWindow", L"Other Application");
  EXPECT_FALSE(IsTouchKeyboardVisible());
  HWND keyboard = window(frame, L"Windows.UI.Core.CoreWindow", L"Microsoft Text Input Application");
  EXPECT_TRUE(IsTouchKeyboardVisible());
  qev::win32::os::setWindowCloaked(keyboard, 2);
  EXPECT_FALSE(IsTouchKeyboardVisible());
}

TEST_F(TouchKeyboard, InputPaneShownOnlyWithAnArea) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  EXPECT_FALSE(IsInputPaneShown());  // a Linux desktop has no pane
  const struct {
    RECT rect;
    HRESULT location;
    bool shown;
  } cases[] = {
      {{0, 700, 1920, 1080}, S_OK, true},
      {{0, 1080, 1920, 1080}, S_OK, false},  // zero height
      {{0, 700, 0, 1080}, S_OK, false},      // zero width
      {{0, 700, 1920, 1080}, E_FAIL, false},
  };
  for (const auto& c : cases) {
    touch::Model m;
    m.paneRect = c.rect;
    m.locationResult = c.location;
    touch::setModel(m);
    EXPECT_EQ(IsInputPaneShown(), c.shown) << c.rect.top << " " << c.rect.right;
  }
  CoUninitialize();
  EXPECT_EQ(touch::liveObjects(), 0);
}

TEST_F(TouchKeyboard, OnScreenKeyboardThroughTheShell) {
  for (const bool wow64 : {false, true}) {
    fs::remove(record_);
    setRelease(10, 0, wow64);
    EXPECT_TRUE(OpenOnScreenKeyboard()) << wow64;
    EXPECT_EQ(ReadAll(record_), "open\tosk.exe\t\t1\n");
  }
  fs::remove(record_);
  startProcessNamed("osk.exe");
  EXPECT_TRUE(OpenOnScreenKeyboard());
  EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
