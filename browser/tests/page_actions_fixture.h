// A main context over the headless browser with root windows on a small test page that records
// the page events and call answers it hears, for the meeting page actions and the device lists.
// The SDK is the recording double. Pages under /dist/ are the application's own files.
#pragma once

#include "app/outside_meeting_setting.h"
#include "app/proxy_setting.h"
#include "browser/main_context_impl.h"
#include "browser/root_window_manager.h"
#include "browser/root_window_win.h"
#include "browser_suite.h"
#include "cef/cef_test.h"
#include "helpers/log.h"
#include "main_thread.h"
#include "qev/testsupport/temp_folder.h"
#include "sdk_double.h"
#include "shared/renderer/client_app_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace {

using client::JsCallRecord;
using client::RootWindowWin;

// Each event as "name text" (white space removed), each answer as "answer <name> <text>" (white
// space removed; the answer's own function name when it carries one, after '@').
const char kActionsPage[] =
    "<title>Page</title><script>window.got = [];"
    "for (const n of ['dispatchResult', 'updateRecordList', 'updatePlayoutList', 'setSettingSelect',"
    "  'updateSpeakerNum', 'updateMicNum', 'setPlayoutLevel', 'setRecordLevel', 'ping'])"
    "  CefWebInstance.register(n, (t) => window.got.push(n + ' ' + String(t).replace(/\\s/g, '')));"
    "window.answers = 0;"
    "window.ask = (name, params) => CefWebInstance.call(name, params, (a) => {"
    "  window.got.push('answer ' + name + ' ' + String(a).replace(/\\s/g, '')); window.answers++; });"
    "</script>";

class ActionPages : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&,
                                       CefRefPtr<CefRequest> request) override {
    const std::string url = request->GetURL().ToString();
    const std::string dist = "qev://localhost/dist/";
    if (url.rfind(dist, 0) == 0) {
      std::string file = url.substr(dist.size());
      file = file.substr(0, file.find_first_of("?#"));
      std::ifstream in(std::string(QEV_DIST_DIR) + "/" + file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      const std::string body = text.str();  // the reader keeps a copy
      return new CefStreamResourceHandler("text/html", CefStreamReader::CreateForData(body.data(), body.size()));
    }
    return new CefStreamResourceHandler(
        "text/html", CefStreamReader::CreateForData(const_cast<char*>(kActionsPage), std::strlen(kActionsPage)));
  }
  IMPLEMENT_REFCOUNTING(ActionPages);
};

using browser_test::LinesOf;
using browser_test::WaitUntil;

bool AnyHas(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// The double's calls as "Name(arg, 'text')", the pages' size reports left out.
std::vector<std::string> SdkCalls() {
  std::vector<std::string> out;
  for (const auto& c : sdk_double::Detailed()) {
    if (c.arg == "h5.adjustPageWH") continue;
    out.push_back(c.name + "(" + c.arg + (c.null_text ? "" : ", '" + c.text + "'") + (c.flag ? ", true" : "") + ")");
  }
  return out;
}

class PageActions : public browser_test::OutWindowTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(
        browser_test::Suite::Start({96, "qev-actions-", "", browser_test::AppFolders()}, new ActionPages()));
  }
  static const std::filesystem::path& Folder() { return browser_test::Suite::Folder(); }

  // A root window on the test page (or the given address), once the page is `ready`.
  RootWindowWin* Open(MainThread& main, const std::string& name, const std::string& url = "qev://localhost/page.html",
                      const std::string& ready = browser_test::kPageReady) {
    return OpenPage(main, name, url, CefRect(100, 50, 800, 600), nullptr, ready);
  }

  // A page call as the page makes it (renderer, client handler, message 9011); waits for its answer.
  bool Ask(MainThread& main, RootWindowWin* win, const std::string& name, const std::string& params_js) {
    CefRefPtr<CefBrowser> browser = main.On([&] { return win->GetBrowser(); });
    cef_test::RunScript(browser, "window.want = window.answers + 1; window.ask('" + name + "', " + params_js + "); 0");
    return cef_test::WaitForScript(browser, "window.answers >= window.want");
  }
};

}  // namespace
