// The first instance's life through the browser host shell: RunMain opens "OutMeetingWindow" on
// the local start page through the root window manager, a later start's link reaches that page,
// and closing the window ends the loop, the runtime and its browser program.
#include "browser_shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/run_main.h"
#include "cef/cef_test.h"
#include "helpers/log.h"
#include "qev/testsupport/namespace.h"
#include "qev/testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Bounds a wait; never measures speed.
template <typename F>
bool WaitUntil(F condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The application log's lines while a test runs.
std::mutex g_log_lock;
std::vector<std::string> g_log;
std::vector<std::string> LogLines() {
  std::lock_guard<std::mutex> lock(g_log_lock);
  return g_log;
}

TEST(BrowserShell, RunMainOpensTheStartPageInTheNativeWindowAndEndsWithIt) {
  qev::testsupport::Win32Namespace space;
  qev::testsupport::TempFolder dir("qev-shell-");
  fs::create_directories(dir.path() / "prog");
  ::setenv("QEV_MODULE_DIR", (dir.path() / "prog").c_str(), 1);
  ::setenv("QEV_FOLDER_LOCAL_APPDATA", (dir.path() / "local").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  // The network detection of the start page's window resolves only loopback names.
  std::ofstream(dir.path() / "prog/config_app.ini") << "use_pak_skin = 0;\nlogLevel = 4;\n"
                                                       "reachabilityHosts = \"localhost\";\n";
  client::SetBrowserShellFactory(&client::MakeBrowserShell);
  qevlog::SetCapture([](qevlog::Severity, const std::string& line) {
    std::lock_guard<std::mutex> lock(g_log_lock);
    g_log.push_back(line);
  });

  // The start-up runs on this thread, as in the program; the checks run beside it and close the
  // window at the end whatever they found.
  const DWORD main_thread = GetCurrentThreadId();
  HWND window = nullptr;
  std::thread checks([&] {
    auto run = [&] {
      ASSERT_TRUE(WaitUntil([&] { return (window = FindWindowW(L"briskomeeting", nullptr)) != nullptr; }));
      CefRefPtr<CefBrowser> browser;
      ASSERT_TRUE(WaitUntil([&] {
        auto all = cef_test::Browsers();
        if (!all.empty()) browser = all.front();
        return browser != nullptr;
      }));
      // The start page of the local web application, with the page bridge.
      EXPECT_TRUE(cef_test::WaitForScript(browser, "document.getElementById('state').textContent === 'Ready'"));
      EXPECT_EQ(browser->GetMainFrame()->GetURL().ToString(), "qev://localhost/dist/index.html");
      // The browser lives in the native window, which has the start-up's size (960 x 680 at
      // scale 1, borders 2) inside the work area.
      EXPECT_EQ(GetAncestor(browser->GetHost()->GetWindowHandle(), GA_ROOT), window);
      RECT rect{};
      GetWindowRect(window, &rect);
      EXPECT_EQ(rect.right - rect.left, 964);
      EXPECT_EQ(rect.bottom - rect.top, 684);
      EXPECT_GE(rect.left, 0);
      EXPECT_GE(rect.top, 0);
      // A later start's record: the link reaches the page, then the network state.
      char link[] = "meeting/20240501";
      COPYDATASTRUCT record{1, sizeof link, link};
      SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
      EXPECT_TRUE(cef_test::WaitForScript(browser,
                                          "window.meetingLink === 'meeting/20240501' && "
                                          "document.getElementById('network').textContent !== ''"));
    };
    run();
    // Closing the window runs the close handshake; the loop ends, then the runtime with it.
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    else PostThreadMessageW(main_thread, WM_QUIT, 1, 0);
  });
  const int result = client::RunMain(nullptr, SW_SHOW);
  checks.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(cef_test::Browsers().empty());
  EXPECT_EQ(cef_test::BrowserProgramPid(), 0);
  // The window's close went through its browser, and the shutdown kept its order; the link
  // stayed out of the log.
  std::vector<std::string> order;
  for (const std::string& line : LogLines()) {
    EXPECT_EQ(line.find("meeting/20240501"), std::string::npos) << line;
    for (const char* step : {"WM_COPYDATA", "begin close browser", "message_loop run finish", "UninitExceptionHandler",
                             "context.reset();"})
      if (line.find(step) != std::string::npos) order.push_back(step);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"WM_COPYDATA", "begin close browser", "message_loop run finish",
                                             "UninitExceptionHandler", "context.reset();"}));
  qevlog::SetCapture(nullptr);
  client::SetBrowserShellFactory(nullptr);
  fs::current_path(previous);
}

}  // namespace
