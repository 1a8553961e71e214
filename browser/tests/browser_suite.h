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
#include "sdk_double.h"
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

using Env = std::vector<std::pair<const char*, const char*>>;

// The application's local data, program and configuration folders, all the private folder; `more`
// after them.
inline Env AppFolders(const Env& more = {}) {
  Env env = {{"QEV_FOLDER_LOCAL_APPDATA", ""}, {"QEV_MODULE_DIR", "/"}, {"XDG_CONFIG_HOME", ""}};
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// Stores an HTTP proxy on 127.0.0.1:3128 with the account given as the current proxy, switched on
// or off; that proxy.
inline ProxyInfo StoreProxy(bool enabled, const std::string& user = "", const std::string& password = "") {
  ProxyInfo proxy;
  proxy.type = "http";
  proxy.ip = "127.0.0.1";
  proxy.port = "3128";
  proxy.username = user;
  proxy.password = password;
  proxy.enabled = enabled;
  qevProxySetting::GetInstance()->SetCurrentProxy(proxy);
  return proxy;
}

// How a suite's process is set up.
struct SuiteSetup {
  int dpi = 96;                 // the primary monitor's
  const char* folder = "qev-";  // the private folder's name prefix
  const char* workIn = "";      // the working folder, inside the private folder
  // Variables set to the private folder's path followed by the text given (and unset after).
  Env env;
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
    if (pages) CefRegisterSchemeHandlerFactory("qev", "", pages);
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

// What makes a test page ready besides its document: the test pages keep what they hear in window.got.
inline constexpr char kPageReady[] = "Array.isArray(window.got)";

// Waits until the window's browser exists and its page has loaded and is `ready` (a script's
// condition); the window, or null.
inline client::RootWindowWin* Loaded(MainThread& main, client::RootWindowWin* win,
                                     const std::string& ready = kPageReady) {
  if (!win) return nullptr;
  CefRefPtr<CefBrowser> browser;
  if (!WaitUntil([&] { return (browser = main.On([&] { return win->GetBrowser(); })) != nullptr; })) return nullptr;
  if (!cef_test::WaitForScript(browser, "document.readyState === 'complete' && " + ready)) return nullptr;
  return win;
}

// A root window made from `config` by the suite's window manager, once its page is `ready`.
inline client::RootWindowWin* Open(MainThread& main, std::unique_ptr<client::RootWindowConfig> config,
                                   const std::string& ready = kPageReady) {
  auto window = main.On([&] { return Suite::Context()->GetRootWindowManager()->CreateRootWindow(std::move(config)); });
  return Loaded(main, dynamic_cast<client::RootWindowWin*>(window.get()), ready);
}

// What the window's page heard so far (of the events whose text starts with `only`), once the
// window's own "ping" has arrived behind it (events sent earlier from the main thread reach the page
// first); then forgotten. "(no ping)" when the ping never came.
inline std::vector<std::string> Heard(MainThread& main, client::RootWindowWin* win, const std::string& only = "") {
  static int pings = 0;
  const std::string marker = "ping " + std::to_string(++pings);
  main.On([&] { win->CallJsFunction("ping", std::to_string(pings)); });
  CefRefPtr<CefBrowser> browser = main.On([&] { return win->GetBrowser(); });
  if (!cef_test::WaitForScript(browser, "window.got.includes('" + marker + "')")) return {"(no ping)"};
  std::string text;
  cef_test::RunScript(browser,
                      "JSON.stringify(window.got.filter((e) => !e.startsWith('ping') && e.startsWith('" + only + "')))",
                      &text);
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

// The fixtures of suites that start the Suite in their SetUpTestSuite: the stop, each test's clean
// start, the window manager and root windows on a test page.
class SuiteTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { Suite::Stop(); }
  // Each test starts with no SDK calls recorded and leaves no log capture behind.
  void SetUp() override { sdk_double::Clear(); }
  void TearDown() override {
    sdk_double::Clear();
    qevlog::SetCapture(nullptr);
  }
  static client::RootWindowManager* Manager() { return Suite::Context()->GetRootWindowManager(); }
  // A root window without controls on `url`, once the page is `ready`; `more` changes the other
  // settings first.
  static client::RootWindowWin* OpenPage(MainThread& main, const std::string& name, const std::string& url,
                                         CefRect bounds,
                                         const std::function<void(client::RootWindowConfig&)>& more = nullptr,
                                         const std::string& ready = kPageReady) {
    auto config = std::make_unique<client::RootWindowConfig>();
    config->window_name = name;
    config->url = url;
    config->bounds = bounds;
    config->with_controls = false;
    if (more) more(*config);
    return browser_test::Open(main, std::move(config), ready);
  }
  static client::RootWindowWin* Loaded(MainThread& main, client::RootWindowWin* win) {
    return browser_test::Loaded(main, win);
  }
  static std::vector<std::string> Heard(MainThread& main, client::RootWindowWin* win, const std::string& only = "") {
    return browser_test::Heard(main, win, only);
  }
  static void CloseAll(MainThread& main) { CloseAllWindows(main, Manager()); }
};

// A suite whose tests each start on a main thread of their own with the out-of-meeting window open
// on the test page, and end with every window closed (unless the test ended the main thread).
class OutWindowTest : public SuiteTest {
 protected:
  void SetUp() override {
    SuiteTest::SetUp();
    out = OpenPage(main, "OutMeetingWindow", "qev://localhost/page.html", CefRect(100, 50, 800, 600));
    ASSERT_TRUE(out);
  }
  void TearDown() override {
    if (main.Running()) CloseAll(main);
    SuiteTest::TearDown();
  }

  MainThread main;
  client::RootWindowWin* out = nullptr;
};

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
