// Stand-in windows of other programs for the window-model tests: windows of any class, placed
// and styled as a test says, reporting the process and thread a test gives them; and helper
// processes started under a chosen executable name.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "jix/monitor_manager.h"
#include "jix/win_hooks.h"
#include "jix/win_sys_api.h"
#include "jix/window_utils.h"
#include "win32/clock.h"
#include "win32/system_test.h"
#include "win32/user_test.h"

namespace jix::testing {

struct WinSpec {
  const wchar_t* cls = L"QevTestWindow";
  RECT rect{0, 0, 100, 100};
  DWORD pid = 0;  // 0: this process
  DWORD tid = 0;
  DWORD style = WS_POPUP | WS_VISIBLE;
  DWORD exStyle = 0;
  HWND owner = nullptr;
  HWND parent = nullptr;  // a child window when set
};

inline void registerClass(const wchar_t* name) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = name;
  RegisterClassW(&wc);  // a second registration fails harmlessly
}

// Windows made here are destroyed with the fixture. New windows go to the top of the z-order.
class Windows {
 public:
  ~Windows() { destroyAll(); }
  HWND make(const WinSpec& s) {
    registerClass(s.cls);
    const DWORD style = s.parent != nullptr ? (s.style | WS_CHILD) & ~static_cast<DWORD>(WS_POPUP) : s.style;
    HWND h = CreateWindowExW(s.exStyle, s.cls, L"", style, s.rect.left, s.rect.top, s.rect.right - s.rect.left,
                             s.rect.bottom - s.rect.top, s.parent != nullptr ? s.parent : s.owner, nullptr, nullptr,
                             nullptr);
    EXPECT_NE(h, nullptr);
    if (s.pid != 0 || s.tid != 0) qev::win32::os::setWindowProcess(h, s.pid, s.tid);
    if (s.parent == nullptr) made_.push_back(h);
    return h;
  }
  void destroyAll() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) DestroyWindow(*it);
    made_.clear();
    qev::win32::desktop::pumpPending();
  }

 private:
  std::vector<HWND> made_;
};

// A process that runs under the executable name given (a copy of cat reading a pipe that only this
// process writes to), until destroyed or until this process ends, however it ends: the pipe closes
// with this process and the copy ends at the end of its input, so a process id looked up once
// stays this copy's for as long as this process runs, and no copy outlives it. The copy's file goes
// as soon as it runs (the process keeps its image, and the process list names it all the same), so
// a test killed meanwhile leaves nothing in the temporary folder but, at worst, a folder that the
// next NamedProcess of any test program removes once its maker is gone.
class NamedProcess {
 public:
  explicit NamedProcess(const std::string& exeName) {
    namespace fs = std::filesystem;
    removeLeftovers();
    const std::string base = fs::temp_directory_path().string() + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> pattern(base.begin(), base.end());
    pattern.push_back('\0');
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "no folder for " << exeName;
      return;
    }
    dir_ = pattern.data();
    const fs::path exe = dir_ / exeName;
    fs::copy_file("/bin/cat", exe, fs::copy_options::overwrite_existing);
    // Both ends close on exec: the copy gets the reading end as its input and no other program
    // started from this one keeps the writing end open.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipe for " << exeName;
      return;
    }
    input_ = ends[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Spawned rather than forked: a fork of this sanitized program copies its page tables and
    // makes it fault on every page it writes until the child has replaced its image.
    std::string arg0 = exeName;
    char* const argv[] = {arg0.data(), nullptr};
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
    EXPECT_GT(pid_, 0) << "no process " << exeName;
    // Wait until the child runs the new image (bounded against a hang: a failure, not a pass).
    bool running = false;
    for (int i = 0; pid_ > 0 && !running && i < 20000; ++i) {
      char buf[4096];
      const ssize_t n = readlink(("/proc/" + std::to_string(pid_) + "/exe").c_str(), buf, sizeof buf);
      running = n > 0 && std::string(buf, static_cast<std::size_t>(n)) == exe.string();
      if (!running) usleep(1000);
    }
    EXPECT_TRUE(running) << exeName << " never ran";
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  ~NamedProcess() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  NamedProcess(const NamedProcess&) = delete;
  NamedProcess& operator=(const NamedProcess&) = delete;
  int32_t pid() const { return static_cast<int32_t>(pid_); }

 private:
  static constexpr const char* kPrefix = "jix-proc-";

  // Folders of programs that ended before they could remove their copy: "jix-proc-<pid>-..." whose
  // process is gone.
  static void removeLeftovers() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(kPrefix, 0) != 0) continue;
      const long owner = std::strtol(name.c_str() + std::strlen(kPrefix), nullptr, 10);
      if (owner > 0 && kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
    }
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int input_ = -1;  // the writing end of the copy's input
};

inline void setRelease(DWORD major, DWORD minor, DWORD build) {
  qev::win32::os::Profile p;
  p.major = major;
  p.minor = minor;
  p.build = build;
  qev::win32::os::setProfile(p);
  uninitWinSysApi();
  resetWindowsVersionCache();
  resetDpiAwarenessCache();
  resetProcessIdCache();
  initWinSysApi();
}

// A fresh desktop, OS profile and system-function table for every test.
class WindowModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qev::win32::desktop::reset();
    qev::win32::os::reset();
    resetMonitorManager();
    setRelease(10, 0, 19045);
    // Helper processes of test programs running side by side must not answer our lookups.
    qev::win32::os::limitProcessListToOwnChildren(true);
  }
  void TearDown() override {
    windows_.destroyAll();
    SetProcessDpiAwareness(PROCESS_DPI_UNAWARE);
    qev::win32::desktop::reset();
    qev::win32::os::reset();
    resetMonitorManager();
    setRelease(10, 0, 19045);
  }
  Windows windows_;
};

// Waits until the hook thread has handled every window event raised so far. A task alone is no
// barrier (the thread may run it straight after an earlier task, before its queued events), so
// the task lets the thread take its incoming events first.
inline void syncHookThread() {
  ASSERT_TRUE(WinHookMgr::instance().msgThread.sendTask([] {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }));
}

inline bool rectEq(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace jix::testing
