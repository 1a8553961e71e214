// The main window's own page actions and its tray icon over the real browser: window state and
// exit by login state, version and device-model answers, the calendar file, links, the
// energy-saving window, cookies, the feedback's result, and the tray icon's clicks and menu in
// three UI languages. The SDK is the recording double; the display runs at 125 %; the shell
// records instead of starting anything.
#include "app/app_base_info.h"
#include "app/hardware_level_identifier.h"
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
#include "qevsdk/qev_sdk.h"
#include "sdk_double.h"
#include "shared/renderer/client_app_renderer.h"
#include "win32/locale_test.h"
#include "win32/registry.h"
#include "win32/tray_test.h"
#include "win32/user_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

namespace {

using client::JsCallRecord;
using client::RootWindowWin;
namespace fs = std::filesystem;

// Page events as "name text" and answers as "answer <name> <text>", white space removed.
const char kPage[] =
    "<title>Page</title><script>window.got = [];"
    "for (const n of ['feedbackResult', 'ping'])"
    "  CefWebInstance.register(n, (t) => window.got.push(n + ' ' + String(t).replace(/\\s/g, '')));"
    "window.ask = (name, params) => CefWebInstance.call(name, params,"
    "  (a) => window.got.push('answer ' + name + ' ' + String(a).replace(/\\s/g, '')));"
    "</script>";



using browser_test::WaitUntil;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// "Name(arg[, 'text'])" of each SDK call but the pages' size reports.
std::vector<std::string> SdkCalls() {
  std::vector<std::string> out;
  for (const sdk_double::Call& c : sdk_double::Detailed()) {
    if (c.arg == "h5.adjustPageWH") continue;
    out.push_back(c.name + (c.arg.empty() ? "" : "(" + c.arg + (c.null_text ? "" : ", '" + c.text + "'") + ")"));
  }
  return out;
}

class AppActions : public browser_test::SuiteTest {
 protected:
  static void SetUpTestSuite() {
    // The shell only writes down what it was asked to open.
    ASSERT_NO_FATAL_FAILURE(browser_test::Suite::Start(
        {120, "qev-app-actions-", "cwd", browser_test::AppFolders({{"QEV_WIN32_SHELL_RECORD", "/shell.txt"}})},
        new browser_test::Pages(kPage)));
  }
  void SetUp() override {
    SuiteTest::SetUp();
    qev::win32::tray::reset();
    fs::remove(ShellRecord());
    AppBaseInfo::GetInstance().SetLoginState(false);
  }
  void TearDown() override {
    SuiteTest::TearDown();
    qev::win32::locale::setUserLanguage(0);
  }

  static fs::path ShellRecord() { return browser_test::Suite::Folder() / "shell.txt"; }

  // A root window on the test page, once it has loaded.
  RootWindowWin* Open(MainThread& main, const std::string& name, CefRect bounds = CefRect(100, 50, 800, 600)) {
    return OpenPage(main, name, "qev://localhost/page.html", bounds);
  }
  CefRefPtr<CefBrowser> BrowserOf(MainThread& main, RootWindowWin* win) {
    return main.On([&] { return win->GetBrowser(); });
  }

  // A page call as the page makes it (through the renderer, the client handler and message 9011).
  void Ask(MainThread& main, RootWindowWin* win, const std::string& name, const std::string& params_js) {
    cef_test::RunScript(BrowserOf(main, win), "window.ask('" + name + "', " + params_js + "); 0");
  }
  // The same, then the answer the page got.
  std::string AskFor(MainThread& main, RootWindowWin* win, const std::string& name, const std::string& params_js) {
    Ask(main, win, name, params_js);
    CefRefPtr<CefBrowser> browser = BrowserOf(main, win);
    if (!cef_test::WaitForScript(browser, "window.got.some((e) => e.startsWith('answer " + name + " '))"))
      return "(no answer)";
    for (const std::string& e : Heard(main, win))
      if (e.rfind("answer " + name + " ", 0) == 0) return e.substr(8 + name.size());
    return "(no answer)";
  }
};

// Log lines written while fn runs on the test thread, up to a barrier on the main thread.
template <typename F>
std::vector<std::string> LinesOf(MainThread& main, F fn) {
  return browser_test::LinesWhile([&] {
    fn();
    main.On([] {});
  });
}

bool AnyHas(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST_F(AppActions, WindowStateAndQuitFollowTheLoginState) {
  MainThread main;
  RootWindowWin* out = Open(main, "OutMeetingWindow");
  ASSERT_TRUE(out);
  const HWND hwnd = main.On([&] { return out->GetWindowHandle(); });
  main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.wnd.min", "", 1}); });
  EXPECT_TRUE(main.On([&] { return IsIconic(hwnd); }));
  main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.wnd.max", "", 1}); });
  EXPECT_TRUE(main.On([&] { return IsZoomed(hwnd) && !IsIconic(hwnd); }));
  main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.wnd.normal", "", 1}); });
  EXPECT_TRUE(main.On([&] { return !IsZoomed(hwnd) && !IsIconic(hwnd) && IsWindowVisible(hwnd); }));

  // Logged in: the window only hides.
  AppBaseInfo::GetInstance().SetLoginState(true);
  sdk_double::Clear();
  main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.wnd.quit", "", 1}); });
  EXPECT_FALSE(main.On([&] { return IsWindowVisible(hwnd); }));
  EXPECT_TRUE(main.On([&] { return IsWindow(hwnd); }));
  EXPECT_EQ(SdkCalls(), std::vector<std::string>{});

  // Logged out: the application exits, the energy-saving window first.
  RootWindowWin* green = Open(main, "GreenEnergyWindow", CefRect(0, 0, 300, 300));
  ASSERT_TRUE(green);
  AppBaseInfo::GetInstance().SetLoginState(false);
  main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.wnd.quit", "", 1}); });
  EXPECT_EQ(main.Join(), 1);  // every window closed: the loop ended
  const auto calls = SdkCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "ShutdownStatsEvent");
}

TEST_F(AppActions, AnswersOfVersionDeviceModelCalendarAndProcessor) {
  MainThread main;
  RootWindowWin* out = Open(main, "OutMeetingWindow");
  ASSERT_TRUE(out);
  const fs::path version = browser_test::Suite::Folder() / "config" / "version.json";
  fs::create_directories(version.parent_path());
  const HKEY root = HKEY_LOCAL_MACHINE;
  const std::wstring bios = L"HARDWARE\\DESCRIPTION\\System\\BIOS";

  const struct {
    const char* name;
    std::function<void()> before;
    std::string answer;
  } rows[] = {
      {"h5.getVersion", [&] { std::ofstream(version) << "{\"version\": \"1.2.3\", \"bit\": 64}"; },
       "{\"code\":512,\"data\":{\"bit\":64,\"version\":\"1.2.3\"},\"msg\":\"OK\"}"},
      {"h5.getVersion", [&] { std::ofstream(version) << "{\"version\": "; },
       "{\"code\":-1,\"msg\":\"getappversionfailed\"}"},
      {"h5.getVersion", [&] { fs::remove(version); }, "{\"code\":-1,\"msg\":\"getappversionfailed\"}"},
      {"h5.get.devmodel", [&] { qev::win32::registry::setString(root, bios, L"SystemFamily", L"ThinkStation"); },
       "{\"code\":512,\"data\":\"ThinkStation\",\"msg\":\"OK\"}"},
      // No such value: the registry's error code, also in the text.
      {"h5.get.devmodel", [&] { qev::win32::registry::removeValue(root, bios, L"SystemFamily"); },
       "{\"code\":2,\"data\":\"\",\"msg\":\"getdevmodelfaild:2\"}"},
      {"h5.calendar.call", [] {}, "{\"code\":0,\"data\":true,\"msg\":\"\"}"},
      {"h5.calendar.permissions", [] {}, "{\"code\":0,\"data\":true,\"msg\":\"\"}"},
  };
  for (const auto& row : rows) {
    row.before();
    EXPECT_EQ(AskFor(main, out, row.name, "{}"), row.answer) << row.name;
  }
  qev::win32::registry::reset();

  const std::string cpu = AskFor(main, out, "h5.get.cpu", "{}");
  EXPECT_NE(cpu.find("{\"data\":{\"cores\":" + std::to_string(qevHardwareLevelIdentifier::getProcessorCount())),
            std::string::npos)
      << cpu;
  EXPECT_NE(cpu.find("\"identification\":"), std::string::npos) << cpu;
  EXPECT_EQ(cpu.find("\"code\""), std::string::npos) << cpu;
  CloseAll(main);
}

TEST_F(AppActions, TheCalendarFileHasItsLinesAndPageTextCannotAddAny) {
  MainThread main;
  RootWindowWin* out = Open(main, "OutMeetingWindow");
  ASSERT_TRUE(out);
  const fs::path ics = fs::current_path() / "meeting.ics";
  fs::remove(ics);
  main.On([&] {
    out->HandleJsCallFunction(JsCallRecord{
        "h5.calendar.meeting",
        R"({"beginTime": "2024-03-05 09:30:00", "endTime": "2024-03-05 10:45:00",
            "shareUrl": "https://meet.example/j/42\r\nATTACH:file:///etc/passwd",
            "shareCopy": {"title": "Weekly\nEND:VEVENT", "content": "line one\nline two"}})",
        1});
  });
  EXPECT_EQ(ReadFile(ics),
            "BEGIN:VCALENDAR\r\nMETHOD:PUBLISH\r\nVERSION:2.0\r\nX-WR-CALNAME:meeting\r\n"
            "X-APPLE-CALENDAR-COLOR:#540EB9\r\nBEGIN:VEVENT\r\nDTSTART:20240305T093000\r\nDTEND:20240305T104500\r\n"
            "SUMMARY:Weekly\\nEND:VEVENT\r\nBEGIN:VALARM\r\nTRIGGER:-PT30M\r\nACTION:DISPLAY\r\n"
            "DESCRIPTION:Reminder\r\nEND:VALARM\r\nDESCRIPTION:line one\\nline two\r\n"
            "LOCATION:https://meet.example/j/42\\nATTACH:file:///etc/passwd\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  // Opened with the shell's default action, by its relative name.
  EXPECT_EQ(ReadFile(ShellRecord()), "open\tmeeting.ics\t\t1\n");

  // Members of the wrong type count as absent; text that is no JSON writes nothing.
  main.On([&] {
    out->HandleJsCallFunction(JsCallRecord{"h5.calendar.meeting", R"({"beginTime": 5, "shareCopy": "x"})", 1});
  });
  const std::string sparse = ReadFile(ics);
  EXPECT_NE(sparse.find("\r\nDTSTART:\r\nDTEND:\r\nSUMMARY:\r\n"), std::string::npos) << sparse;
  fs::remove(ics);
  main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.calendar.meeting", "{\"beginTime\":", 1}); });
  EXPECT_FALSE(fs::exists(ics));
  CloseAll(main);
}

TEST_F(AppActions, ACalendarFileThatCannotBeWrittenIsNotOpened) {
  MainThread main;
  RootWindowWin* out = Open(main, "OutMeetingWindow");
  ASSERT_TRUE(out);
  // The name is taken by a folder: the file cannot be made.
  const fs::path ics = fs::current_path() / "meeting.ics";
  fs::remove(ics);
  ASSERT_TRUE(fs::create_directory(ics));
  main.On([&] {
    out->HandleJsCallFunction(JsCallRecord{
        "h5.calendar.meeting",
        R"({"beginTime": "2024-03-05 09:30:00", "endTime": "2024-03-05 10:45:00", "shareUrl": "https://meet.example/j/42",
            "shareCopy": {"title": "Weekly", "content": "agenda"}})",
        1});
  });
  EXPECT_FALSE(fs::exists(ShellRecord())) << ReadFile(ShellRecord());
  EXPECT_TRUE(fs::is_directory(ics));
  fs::remove(ics);
  CloseAll(main);
}

TEST_F(AppActions, OnlyWebAddressesReachTheShell) {
  MainThread main;
  RootWindowWin* out = Open(main, "OutMeetingWindow");
  ASSERT_TRUE(out);
  const struct {
    std::string params;
    bool opened;
  } rows[] = {
      {R"({"href": "https://example.com/a?b=1"})", true},
      {R"({"href": "HTTP://example.com"})", true},
      {R"({"href": "file:///x"})", false},
      {R"({"href": "/usr/bin/xterm"})", false},
      {R"({"href": "C:\\Windows\\System32\\calc.exe"})", false},
      {R"x({"href": "javascript:alert(1)"})x", false},
      {R"({"href": "http:///etc/passwd"})", false},
      {R"({"href": "https://example.com/a b"})", false},
      {R"({"href": 7})", false},
      {"not json", false},
  };
  for (const auto& row : rows) {
    fs::remove(ShellRecord());
    auto lines = LinesOf(main, [&] {
      main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.openUrl", row.params, 1}); });
    });
    const std::string record = ReadFile(ShellRecord());
    if (row.opened) {
      const std::string href = row.params.substr(10, row.params.size() - 12);
      EXPECT_EQ(record, "open\t" + href + "\t\t5\n") << row.params;
      EXPECT_TRUE(AnyHas(lines, "open url:")) << row.params;
    } else {
      EXPECT_EQ(record, "") << row.params;
      EXPECT_TRUE(AnyHas(lines, "open url refused")) << row.params;
    }
  }
  CloseAll(main);
}

TEST_F(AppActions, OneEnergySavingWindowCentredAndCutAtItsOpenersBottom) {
  MainThread main;
  RootWindowWin* out = Open(main, "OutMeetingWindow", CefRect(100, 50, 800, 600));
  ASSERT_TRUE(out);
  Ask(main, out, "h5OpenGreenEnergy", "{url: 'qev://localhost/energy.html?first'}");
  std::shared_ptr<client::RootWindow> green;
  ASSERT_TRUE(WaitUntil([&] { return (green = main.On([&] { return Manager()->GetRootWindowByName("GreenEnergyWindow"); })) != nullptr; }));
  RootWindowWin* win = Loaded(main, dynamic_cast<RootWindowWin*>(green.get()));
  ASSERT_TRUE(win);
  // 380 x 600 at 125 % is 475 x 750, centred on 800 x 600 at (100, 50); its bottom is cut at 650.
  RECT rc = main.On([&] {
    RECT r{};
    GetWindowRect(win->GetWindowHandle(), &r);
    return r;
  });
  EXPECT_EQ(rc.left, 262);
  EXPECT_EQ(rc.top, -25);
  EXPECT_EQ(rc.right, 262 + 475);
  EXPECT_EQ(rc.bottom, 650);
  EXPECT_TRUE(main.On([&] { return (GetWindowLongPtrW(win->GetWindowHandle(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }));

  // A second call only brings the open one up, with its first page.
  main.On([&] { ShowWindow(win->GetWindowHandle(), SW_HIDE); });
  main.On([&] {
    out->HandleJsCallFunction(JsCallRecord{"h5OpenGreenEnergy", "{\"url\": \"qev://localhost/energy.html?second\"}", 1});
  });
  EXPECT_TRUE(main.On([&] { return Manager()->GetRootWindowByName("GreenEnergyWindow"); }) == green);
  EXPECT_TRUE(main.On([&] { return IsWindowVisible(win->GetWindowHandle()) != FALSE; }));
  EXPECT_EQ(main.On([&] { return win->GetBrowser()->GetMainFrame()->GetURL().ToString(); }),
            "qev://localhost/energy.html?first");
  // No url, or no JSON: nothing opens.
  for (const char* params : {"{\"url\": 3}", "{"}) {
    main.On([&] { green->Close(true); });
    ASSERT_TRUE(WaitUntil([&] { return main.On([&] { return Manager()->GetRootWindowByName("GreenEnergyWindow"); }) == nullptr; }));
    main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5OpenGreenEnergy", params, 1}); });
    EXPECT_TRUE(main.On([&] { return Manager()->GetRootWindowByName("GreenEnergyWindow"); }) == nullptr) << params;
  }
  main.On([&] { green.reset(); });
  CloseAll(main);
}

TEST_F(AppActions, DeletingCookiesEmptiesThePagesCookies) {
  MainThread main;
  RootWindowWin* out = Open(main, "OutMeetingWindow");
  ASSERT_TRUE(out);
  CefRefPtr<CefBrowser> browser = BrowserOf(main, out);
  ASSERT_TRUE(cef_test::RunScript(browser, "document.cookie = 'session=abc; path=/'; document.cookie.length"));
  ASSERT_TRUE(cef_test::WaitForScript(browser, "document.cookie.includes('session=abc')"));
  Ask(main, out, "h5.delcookies", "{}");
  EXPECT_TRUE(cef_test::WaitForScript(browser, "document.cookie === ''"));
  CloseAll(main);
}

TEST_F(AppActions, TheFeedbackResultGoesToAPageUnlessOnlyTheSdksMeetingWindowIsOpen) {
  MainThread main;
  RootWindowWin* out = Open(main, "OutMeetingWindow");
  ASSERT_TRUE(out);
  // A refused upload: the client's error text is the result.
  const std::string request = "{uri: 'http://127.0.0.1:1/feedback', content: 'it froze', type: 1}";
  auto ended = [] {
    for (const sdk_double::Call& c : sdk_double::Detailed())
      if (c.arg == "endQuestionFeedBack") return c.text;
    return std::string("(none)");
  };
  auto finished = [] {
    for (const sdk_double::Call& c : sdk_double::Detailed())
      if (c.arg == "endQuestionFeedBack") return true;
    return false;
  };

  // In a meeting (the SDK says so), no in-meeting page: the SDK alone hears the result.
  sdk_double::SetNativeAnswer("get_is_in_meeting", 0);
  Ask(main, out, "h5.http.feedback.request", request);
  ASSERT_TRUE(WaitUntil(finished));
  const std::vector<std::string> in_meeting = SdkCalls();
  EXPECT_EQ(in_meeting, (std::vector<std::string>{"FlushLog", "InvokeNativeCmd(beginQuestionFeedBack)",
                                                   "InvokeNativeCmd(get_is_in_meeting)",
                                                   "InvokeNativeCmd(endQuestionFeedBack, '" + ended() + "')"}));
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{});

  // Outside a meeting: the page hears the same text.
  sdk_double::Clear();
  sdk_double::SetNativeAnswer("get_is_in_meeting", 1);
  Ask(main, out, "h5.http.feedback.request", request);
  ASSERT_TRUE(WaitUntil(finished));
  std::string text = ended();
  text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{"feedbackResult " + text});

  // In a meeting with its page open: that page hears it.
  RootWindowWin* in = Open(main, "InMeetingWindow", CefRect(0, 0, 400, 300));
  ASSERT_TRUE(in);
  sdk_double::Clear();
  sdk_double::SetNativeAnswer("get_is_in_meeting", 0);
  Ask(main, out, "h5.http.feedback.request", request);
  ASSERT_TRUE(WaitUntil(finished));
  EXPECT_EQ(Heard(main, in), std::vector<std::string>{"feedbackResult " + text});
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{});
  CloseAll(main);
}

// The tray icon in each UI language: left clicks and menu choices in and out of a meeting, then
// the menu's exit outside a meeting ends the application.
TEST_F(AppActions, TrayIconClicksAndMenuInEachLanguage) {
  const struct {
    LANGID language;
    std::wstring tip, item;
  } rows[] = {{2052, L"布里斯科会议", L"关闭应用"}, {1033, L"Brisko Meeting", L"Exit"}, {3076, L"Brisko Meeting", L"Exit"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.language);
    qev::win32::locale::setUserLanguage(row.language);
    qev::win32::tray::reset();
    MainThread main;
    RootWindowWin* out = Open(main, "OutMeetingWindow");
    ASSERT_TRUE(out);
    const HWND hwnd = main.On([&] { return out->GetWindowHandle(); });
    auto icons = qev::win32::tray::icons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].hwnd, hwnd);
    EXPECT_EQ(icons[0].id, 0u);
    EXPECT_EQ(icons[0].callbackMessage, 2524u);
    EXPECT_EQ(icons[0].flags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(icons[0].tip, row.tip);
    auto visible = [&] { return main.On([&] { return IsWindowVisible(hwnd) != FALSE; }); };

    // Left click outside a meeting: the hidden window comes back.
    sdk_double::Clear();
    sdk_double::SetNativeAnswer("get_is_in_meeting", 1);
    main.On([&] { out->Hide(); });
    auto lines = LinesOf(main, [&] { ASSERT_TRUE(qev::win32::tray::click(hwnd, 0, false)); });
    EXPECT_TRUE(visible());
    EXPECT_TRUE(AnyHas(lines, "now is not in meeting, show meeting widget"));
    EXPECT_EQ(SdkCalls(), std::vector<std::string>{"InvokeNativeCmd(get_is_in_meeting)"});

    // Left click in a meeting: the SDK's meeting window comes forward, this one stays hidden.
    sdk_double::Clear();
    sdk_double::SetNativeAnswer("get_is_in_meeting", 0);
    main.On([&] { out->Hide(); });
    LinesOf(main, [&] { ASSERT_TRUE(qev::win32::tray::click(hwnd, 0, false)); });
    EXPECT_FALSE(visible());
    EXPECT_EQ(SdkCalls(), (std::vector<std::string>{"InvokeNativeCmd(get_is_in_meeting)",
                                                    "InvokeNativeCmd(notify_show_meeting_widget)"}));

    // Right click, menu dismissed: nothing.
    sdk_double::Clear();
    LinesOf(main, [&] { ASSERT_TRUE(qev::win32::tray::click(hwnd, 0, true)); });
    auto menus = qev::win32::tray::shownMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].owner, hwnd);
    EXPECT_EQ(menus[0].flags & TPM_RETURNCMD, static_cast<UINT>(TPM_RETURNCMD));
    ASSERT_EQ(menus[0].items.size(), 1u);
    EXPECT_EQ(menus[0].items[0].id, 2525u);
    EXPECT_EQ(menus[0].items[0].text, row.item);
    EXPECT_EQ(SdkCalls(), std::vector<std::string>{});
    EXPECT_EQ(qev::win32::tray::icons().size(), 1u);

    // Exit in a meeting: the SDK's leave flow; the application and its icon stay.
    qev::win32::tray::chooseMenuCommand(2525);
    lines = LinesOf(main, [&] { ASSERT_TRUE(qev::win32::tray::click(hwnd, 0, true)); });
    EXPECT_EQ(SdkCalls(), (std::vector<std::string>{"InvokeNativeCmd(get_is_in_meeting)",
                                                    "InvokeNativeCmd(notify_show_meeting_widget)",
                                                    "InvokeNativeCmd(notify_leave_meeting)"}));
    EXPECT_TRUE(AnyHas(lines, "it is in meeting, try InvokeNativeCmd(\"notify_show_meeting_widget\" and "
                              "\"notify_leave_meeting\", nullptr)"));
    EXPECT_EQ(qev::win32::tray::icons().size(), 1u);
    EXPECT_TRUE(main.On([&] { return IsWindow(hwnd) != FALSE; }));
    EXPECT_EQ(qev::win32::tray::liveMenus(), 0u);

    // Exit outside a meeting: the icon goes at once and the application ends.
    sdk_double::Clear();
    sdk_double::SetNativeAnswer("get_is_in_meeting", 1);
    qev::win32::tray::chooseMenuCommand(2525);
    // The press alone: the icon may be gone before a release could be sent.
    ASSERT_TRUE(qev::win32::tray::notify(hwnd, 0, WM_RBUTTONDOWN));
    EXPECT_EQ(main.Join(), 1);
    EXPECT_TRUE(qev::win32::tray::icons().empty());
    const auto calls = SdkCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "InvokeNativeCmd(get_is_in_meeting)");
    EXPECT_EQ(calls[1], "ShutdownStatsEvent");
  }
}

}  // namespace
