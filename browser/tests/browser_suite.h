// What the browser test programs share: the application's main context started once per suite
// on a display of a given scale, with a private folder as its working folder and data folders,
// and test pages served for "qev://" URLs.
#pragma once

#include "app/outside_meeting_setting.h"
#include "app/proxy_setting.h"
#include "browser/main_context_impl.h"
#include "browser/root_window_manager.h"
#include "browser/root_window_win.h"
#include "cef/cef_test.h"
#include "helpers/log.h"
#include "main_thread.h"
#include "qev/testsupport/temp_folder.h"
#include "shared/renderer/client_app_renderer.h"
#include "win32/user_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace browser_test {

// Bounds a wait; never measures speed.
template <typename F>
bool WaitUntil(F condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Serves the page `pick` chooses for a URL (one fixed page when built from a text).
class Pages : public CefSchemeHandlerFactory {
 public:
  explicit Pages(std::function<const char*(const std::string& url)> pick) : pick_(std::move(pick)) {}
  explicit Pages(const char* page) : pick_([page](const std::string&) { return page; }) {}
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefRefPtr<CefRequest> request) override {
    const char* page = pick_(request->GetURL().ToString());
    return new CefStreamResourceHandler("text/html",
                                        CefStreamReader::CreateForData(const_cast<char*>(page), std::strlen(page)));
  }

 private:
  std::function<const char*(const std::string&)> pick_;
  IMPLEMENT_REFCOUNTING(Pages);
};

// How a suite's process is set up.
struct SuiteSetup {
  int dpi = 96;                 // the primary monitor's
  const char* folder = "qev-";  // the private folder's name prefix
  const char* workIn = "";      // the working folder, inside the private folder
  // Variables set to the private folder's path followed by the text given (and unset after).
  std::vector<std::pair<const char*, const char*>> env;
};

// The main context of the suite running now, and its private folder.
class Suite {
 public:
  // Call from SetUpTestSuite (with ASSERT_NO_FATAL_FAILURE).
  static void Start(const SuiteSetup& setup, CefRefPtr<CefSchemeHandlerFactory> pages) {
    auto set = qev::win32::desktop::defaultMonitors();
    set[0].dpi = setup.dpi;
    qev::win32::desktop::setMonitors(set);
    folder_ = std::make_unique<qev::testsupport::TempFolder>(setup.folder);
    previousDir_ = std::filesystem::current_path();
    const std::filesystem::path work = folder_->path() / setup.workIn;
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    env_.clear();
    for (const auto& [name, suffix] : setup.env) {
      setenv(name, (folder_->path().string() + suffix).c_str(), 1);
      env_.push_back(name);
    }
    auto line = CefCommandLine::CreateCommandLine();
    line->InitFromString("BriskoMeeting");
    context_ = std::make_unique<client::MainContextImpl>(line, true);
    CefSettings settings;
    settings.multi_threaded_message_loop = 1;
    ASSERT_TRUE(context_->Initialize(CefMainArgs(), settings, new client::ClientAppRenderer(), nullptr));
    CefRegisterSchemeHandlerFactory("qev", "", pages);
  }
  // Call from TearDownTestSuite.
  static void Stop() {
    context_->Shutdown();
    context_.reset();
    CefShutdown();
    qevOutsideMeetingSetting::GetInstance()->CloseDataBase();
    qevProxySetting::GetInstance()->CloseDataBase();
    std::filesystem::current_path(previousDir_);
    for (const std::string& name : env_) unsetenv(name.c_str());
    folder_.reset();
  }
  static client::MainContextImpl* Context() { return context_.get(); }
  static const std::filesystem::path& Folder() { return folder_->path(); }

 private:
  static inline std::unique_ptr<client::MainContextImpl> context_;
  static inline std::unique_ptr<qev::testsupport::TempFolder> folder_;
  static inline std::filesystem::path previousDir_;
  static inline std::vector<std::string> env_;
};

// Waits until the window's browser exists and its test page has loaded (the test pages keep what
// they hear in window.got); the window, or null.
inline client::RootWindowWin* Loaded(MainThread& main, client::RootWindowWin* win) {
  if (!win) return nullptr;
  CefRefPtr<CefBrowser> browser;
  if (!WaitUntil([&] { return (browser = main.On([&] { return win->GetBrowser(); })) != nullptr; })) return nullptr;
  if (!cef_test::WaitForScript(browser, "document.readyState === 'complete' && Array.isArray(window.got)"))
    return nullptr;
  return win;
}

// A root window made from `config` by the suite's window manager, once its page has loaded.
inline client::RootWindowWin* Open(MainThread& main, std::unique_ptr<client::RootWindowConfig> config) {
  auto window = main.On([&] { return Suite::Context()->GetRootWindowManager()->CreateRootWindow(std::move(config)); });
  return Loaded(main, dynamic_cast<client::RootWindowWin*>(window.get()));
}

// What the window's page heard so far, once the window's own "ping" has arrived behind it (events
// sent earlier from the main thread reach the page first); then forgotten. "(no ping)" when the
// ping never came.
inline std::vector<std::string> Heard(MainThread& main, client::RootWindowWin* win) {
  static int pings = 0;
  const std::string marker = "ping " + std::to_string(++pings);
  main.On([&] { win->CallJsFunction("ping", std::to_string(pings)); });
  CefRefPtr<CefBrowser> browser = main.On([&] { return win->GetBrowser(); });
  if (!cef_test::WaitForScript(browser, "window.got.includes('" + marker + "')")) return {"(no ping)"};
  std::string text;
  cef_test::RunScript(browser, "JSON.stringify(window.got.filter((e) => !e.startsWith('ping')))", &text);
  std::vector<std::string> out;
  CefRefPtr<CefValue> value = CefParseJSON(text, JSON_PARSER_RFC);
  // RunScript hands back the JSON of the string.
  if (value && value->GetType() == VTYPE_STRING) value = CefParseJSON(value->GetString(), JSON_PARSER_RFC);
  if (!value || value->GetType() != VTYPE_LIST) return out;
  CefRefPtr<CefListValue> list = value->GetList();
  for (size_t i = 0; i < list->GetSize(); ++i) out.push_back(list->GetString(i).ToString());
  cef_test::RunScript(browser, "window.got = []; 0");
  return out;
}

// Closes every root window of `manager` and ends the main thread.
inline void CloseAllWindows(MainThread& main, client::RootWindowManager* manager) {
  main.On([&] { manager->CloseAllWindows(true); });
  main.Join();
}

// Log lines written, on any thread, while `fn` runs on this one.
template <typename F>
std::vector<std::string> LinesWhile(F fn) {
  // Shared with the capture, which a writer may still be calling when it is replaced.
  auto lines = std::make_shared<std::vector<std::string>>();
  auto m = std::make_shared<std::mutex>();
  qevlog::SetCapture([lines, m](qevlog::Severity, const std::string& line) {
    std::lock_guard<std::mutex> lock(*m);
    lines->push_back(line);
  });
  fn();
  qevlog::SetCapture(nullptr);
  std::lock_guard<std::mutex> lock(*m);
  return *lines;
}

// Log lines written while `fn` runs on the main thread.
template <typename F>
std::vector<std::string> LinesOf(MainThread& main, F fn) {
  return LinesWhile([&] { main.On([&] { fn(); }); });
}

}  // namespace browser_test
