// Network detection of the main window and the proxy the page starts, over the real browser: the
// online state on change only and after a suspend, the proxy rule, the test ping through
// tinyproxy to a service on 127.0.0.1, the preference of every window and the page's next request
// through the proxy, failures, stale test results, and the ping's body and headers.
#include "app/app_base_info.h"
#include "app/proxy_setting.h"
#include "app/outside_meeting_setting.h"
#include "browser/main_context_impl.h"
#include "browser/proxy_ping.h"
#include "browser/root_window_manager.h"
#include "browser/root_window_win.h"
#include "browser_suite.h"
#include "cef/cef_test.h"
#include "helpers/log.h"
#include "main_thread.h"
#include "qev/testsupport/local_web.h"
#include "qev/testsupport/temp_folder.h"
#include "sdk_double.h"
#include "shared/renderer/client_app_renderer.h"
#include "win32/clock.h"
#include "win32/power.h"
#include "win32/wininet_test.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

namespace {

using client::JsCallRecord;
using client::RootWindowWin;

const char kResult[] = "OnProxyStartedResult";

const char kPage[] =
    "<title>Page</title><script>window.got = [];"
    "for (const n of ['OnNetWorkChanged', 'OnProxyStartedResult', 'ping'])"
    "  CefWebInstance.register(n, (t) => window.got.push(n + ' ' + String(t).replace(/\\s/g, '')));"
    "window.load = (url) => fetch(url, {mode: 'no-cors', cache: 'no-store'}).then(() => 'ok', () => 'fail');"
    "</script>";

using browser_test::WaitUntil;

// Log lines, kept from construction until destruction.
class Lines {
 public:
  Lines() {
    qevlog::SetCapture([this](qevlog::Severity, const std::string& line) {
      std::lock_guard<std::mutex> lock(m_);
      lines_.push_back(line);
    });
  }
  ~Lines() { qevlog::SetCapture(nullptr); }
  bool Has(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  bool WaitFor(const std::string& text) { return WaitUntil([&] { return Has(text); }); }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

class NetworkAndProxy : public browser_test::SuiteTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(browser_test::Suite::Start({96, "qev-netproxy-", "", browser_test::AppFolders()},
                                                       new browser_test::Pages(kPage)));
    std::ofstream(browser_test::Suite::Folder() / "config_app.ini") << "reachabilityHosts = \"localhost\";\n";
  }
  void SetUp() override {
    SuiteTest::SetUp();
    // A stop as the page's, whatever an earlier test left: the stored proxy off, and the windows'
    // shared request context, which outlives them, direct again.
    qevProxySetting::GetInstance()->StopProxy();
    {
      MainThread main;
      main.On([] { RootWindowWin::ClearProxyPreference(Manager()->GetRequestContext(nullptr)); });
    }
    AppBaseInfo::GetInstance().SetLoginState(false);
  }
  void TearDown() override {
    SuiteTest::TearDown();
    qev::win32::net::setConnectedProbe({});
  }

  RootWindowWin* Open(MainThread& main, const std::string& name) {
    return OpenPage(main, name, "qev://localhost/page.html", CefRect(100, 50, 640, 480));
  }

  // Waits until the page heard an event that starts with the text.
  bool PageHears(MainThread& main, RootWindowWin* win, const std::string& start) {
    CefRefPtr<CefBrowser> browser = main.On([&] { return win->GetBrowser(); });
    return cef_test::WaitForScript(browser, "window.got.some((e) => e.startsWith('" + start + "'))", 60000);
  }

  std::string Load(MainThread& main, RootWindowWin* win, const std::string& url) {
    CefRefPtr<CefBrowser> browser = main.On([&] { return win->GetBrowser(); });
    std::string result;
    cef_test::RunScript(browser, "window.load('" + url + "')", &result, 60000);
    return result;
  }

  // The window's "proxy" preference as "mode server".
  std::string Preference(MainThread& main, RootWindowWin* win) {
    return main.On([&] {
      CefRefPtr<CefRequestContext> context = win->request_context();
      CefRefPtr<CefValue> v = context ? context->GetPreference("proxy") : nullptr;
      if (!v || v->GetType() != VTYPE_DICTIONARY) return std::string("(none)");
      CefRefPtr<CefDictionaryValue> d = v->GetDictionary();
      return d->GetString("mode").ToString() + (d->HasKey("server") ? " " + d->GetString("server").ToString() : "");
    });
  }

  static std::string StartText(const std::string& ip, int port, const std::string& type) {
    Json::Value v;
    v["ip"] = ip;
    v["port"] = std::to_string(port);
    v["username"] = "u";
    v["password"] = "p";
    v["type"] = type;
    return Json::FastWriter().write(v);
  }

  static std::vector<sdk_double::Call> Commands(const std::string& name) {
    std::vector<sdk_double::Call> out;
    for (auto& c : sdk_double::Detailed())
      if (c.name == "InvokeNativeCmd" && c.arg == name) out.push_back(c);
    return out;
  }
};

TEST(ProxyUrl, RuleOfEachRecord) {
  const struct {
    const char* type;
    const char* ip;
    const char* port;
    const char* url;
  } rows[] = {
      {"http", "10.0.0.1", "8080", "http=10.0.0.1:8080;10.0.0.1:8080"},
      {"socks5", "127.0.0.1", "1080", "socks5://127.0.0.1:1080"},
      {"http", "proxy.corp-1.example", "3128", "http=proxy.corp-1.example:3128;proxy.corp-1.example:3128"},
      {"http", "::1", "3128", "http=[::1]:3128;[::1]:3128"},
      {"socks4", "10.0.0.1", "1080", ""},
      {"", "10.0.0.1", "1080", ""},
      {"http", "", "8080", ""},
      {"http", "10.0.0.1", "", ""},
      // Page text cannot add rules of its own.
      {"http", "10.0.0.1;https=evil.example", "8080", ""},
      {"http", "10.0.0.1", "8080;https=evil.example:1", ""},
      {"http", "a=b", "8080", ""},
      {"http", "-bad.example", "8080", ""},
      {"http", "10.0.0.1", "0", ""},
      {"http", "10.0.0.1", "65536", ""},
      {"http", "10.0.0.1", "65535", "http=10.0.0.1:65535;10.0.0.1:65535"},
  };
  for (const auto& row : rows) {
    auto info = std::make_shared<ProxyInfo>();
    info->type = row.type, info->ip = row.ip, info->port = row.port;
    EXPECT_EQ(RootWindowWin::GetProxyUrl(info), row.url) << row.type << " " << row.ip << " " << row.port;
  }
  Lines lines;
  EXPECT_EQ(RootWindowWin::GetProxyUrl(nullptr), "");
  EXPECT_TRUE(lines.Has("proxy is null"));
  auto bad = std::make_shared<ProxyInfo>();
  bad->type = "http", bad->ip = "1.2.3.4;x", bad->port = "80";
  RootWindowWin::GetProxyUrl(bad);
  EXPECT_TRUE(lines.Has("proxy info is invalid:1.2.3.4;x,80,http"));
}

// The zone header: whole hours east of UTC, rounded toward zero.
TEST(ProxyPing, ZoneOfTheSystemTimeZone) {
  const char* old = std::getenv("TZ");
  const std::string kept = old ? old : "";
  const struct {
    const char* tz;
    int hours;
  } rows[] = {{"Asia/Kolkata", 5}, {"America/Sao_Paulo", -3}, {"Asia/Shanghai", 8}, {"<-0330>3:30", -3}, {"UTC", 0}};
  for (const auto& row : rows) {
    setenv("TZ", row.tz, 1);
    EXPECT_EQ(client::LocalUtcOffsetHours(), row.hours) << row.tz;
  }
  if (old) setenv("TZ", kept.c_str(), 1);
  else unsetenv("TZ");
}

// The ping as the service sees it through tinyproxy: headers in order, the same millisecond value
// three times, "auth" and "nid" from the facts taken when it started.
TEST(ProxyPing, BodyAndHeadersThroughTheProxy) {
  qev::testsupport::TempFolder folder("qev-ping-");
  qev::testsupport::HttpService service;
  qev::testsupport::Tinyproxy tiny(folder.path().string());
  ASSERT_NE(tiny.port, 0) << "tinyproxy did not start (Debian package tinyproxy, tools/packages.txt)";
  const char* old_tz = std::getenv("TZ");
  const std::string kept_tz = old_tz ? old_tz : "";
  setenv("TZ", "Asia/Kolkata", 1);
  // Once without a proxy (headers exactly as sent), once through tinyproxy after a login.
  ProxyInfo direct;
  ProxyInfo proxy;
  proxy.type = "http", proxy.ip = "127.0.0.1", proxy.port = std::to_string(tiny.port);
  client::ProxyPingFacts facts;
  facts.base_url = service.Url();
  EXPECT_TRUE(client::RunProxyPing(direct, facts));
  facts.login = true, facts.nid = "n-42", facts.version = "{\n\t\"version\" : \"1.2\"\n}\n";
  EXPECT_TRUE(client::RunProxyPing(proxy, facts));
  if (old_tz) setenv("TZ", kept_tz.c_str(), 1);
  else unsetenv("TZ");
  ASSERT_TRUE(service.WaitForRequests(2));
  const auto requests = service.Requests();
  // Ours in this order, then the client's JSON type.
  const std::string& head = requests[0].head;
  const size_t vendor = head.find("\r\nvendor: 95\r\n"), time = head.find("\r\ntime: "),
               zone = head.find("\r\nzone: 5\r\n"), lng = head.find("\r\nlng: "),
               type = head.find("\r\nContent-Type:application/json;charset=UTF-8");
  ASSERT_NE(vendor, std::string::npos) << head;
  ASSERT_NE(zone, std::string::npos) << head;
  EXPECT_TRUE(vendor < time && time < zone && zone < lng && lng < type) << head;
  EXPECT_EQ(requests[0].Header("via"), "");
  EXPECT_NE(requests[1].Header("via").find("tinyproxy"), std::string::npos);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto& r = requests[i];
    EXPECT_EQ(r.head.compare(0, 25, "POST /api/auth.ping HTTP/"), 0) << r.head;
    EXPECT_EQ(r.Header("vendor"), "95");
    EXPECT_EQ(r.Header("zone"), "5");
    Json::Value body;
    ASSERT_TRUE(Json::Reader().parse(r.body, body)) << r.body;
    ASSERT_TRUE(body["id"].isInt64());
    ASSERT_TRUE(body["params"]["randomId"].isString());
    const std::string ms = std::to_string(body["id"].asInt64());
    EXPECT_EQ(body["params"]["randomId"].asString(), ms);
    EXPECT_EQ(r.Header("time"), ms);
    EXPECT_EQ(body["type"], 0);
    EXPECT_EQ(body["jsonrpc"], "2.0");
    EXPECT_EQ(body["params"]["clientType"], "windows");
    EXPECT_EQ(body["params"]["auth"], i == 0 ? 0 : 1);
    EXPECT_EQ(body["params"]["nid"], i == 0 ? "" : "n-42");
    EXPECT_EQ(body["version"], i == 0 ? "" : facts.version);
  }
  // Styled, keys sorted.
  EXPECT_LT(requests[0].body.find("\"id\" : "), requests[0].body.find("\"jsonrpc\""));
  EXPECT_NE(requests[0].body.find('\n'), std::string::npos);
}

// The main window's detection on the project clock: an event on each change only, nothing while
// suspended but {"status": 0}, and the first result after the resume again.
TEST_F(NetworkAndProxy, DetectionReportsChangesOnlyAndStartsAgainAfterSuspend) {
  std::atomic<int> probes{0};
  std::atomic<bool> online{true};
  qev::win32::net::setConnectedProbe([&] {
    ++probes;
    return online.load();
  });
  // Each test is 5 waits of 500 ms after the one before; a result is posted before the next probe.
  auto through = [&](int count) {
    return WaitUntil([&] {
      if (probes >= count) return true;
      qev::win32::clock::advanceMs(500);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return false;
    });
  };
  MainThread main;
  RootWindowWin* settings = Open(main, "InMeetingWindow_setting");
  ASSERT_TRUE(settings);
  main.On([&] { settings->StartNetWorkDetection(); });
  RootWindowWin* out = Open(main, "OutMeetingWindow");
  ASSERT_TRUE(out);
  std::optional<qev::win32::clock::ManualScope> manual;
  manual.emplace();
  ASSERT_TRUE(through(2));
  EXPECT_EQ(main.On([&] { return out->network_status(); }), 1);
  // Only the main window tests; the settings window never learns a state.
  EXPECT_EQ(main.On([&] { return settings->network_status(); }), -1);
  Heard(main, settings);
  int seen = probes;
  ASSERT_TRUE(through(seen + 2));  // the same result again
  EXPECT_EQ(Heard(main, settings), std::vector<std::string>{}) << "in-meeting page: nothing new";
  online = false;
  seen = probes;
  ASSERT_TRUE(through(seen + 2));
  // While an in-meeting window is open, its page hears the main window's events.
  EXPECT_EQ(Heard(main, settings), std::vector<std::string>{"OnNetWorkChanged {\"status\":0}"});

  main.On([&] { out->HandleMessage(WM_POWERBROADCAST, PBT_APMSUSPEND, 0); });
  EXPECT_EQ(main.On([&] { return out->network_status(); }), -1);
  EXPECT_EQ(Heard(main, settings), std::vector<std::string>{"OnNetWorkChanged {\"status\":0}"});
  // Stopped: the clock goes on and nothing probes.
  seen = probes;
  for (int i = 0; i < 20; ++i) qev::win32::clock::advanceMs(500);
  EXPECT_EQ(probes.load(), seen);
  main.On([&] { out->HandleMessage(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0); });
  ASSERT_TRUE(through(seen + 2));
  // Offline as before the suspend, and said again since the state was unknown.
  EXPECT_EQ(Heard(main, settings), std::vector<std::string>{"OnNetWorkChanged {\"status\":0}"});
  EXPECT_EQ(main.On([&] { return out->network_status(); }), 0);
  manual.reset();
  CloseAll(main);
}

// A proxy that passes its test: stored enabled, every window's preference, the SDK told, the
// page's next request through the proxy; a window opened later takes it too; the stop goes
// direct everywhere.
TEST_F(NetworkAndProxy, StartedProxyCarriesEveryWindowUntilStopped) {
  qev::testsupport::HttpService service;
  qev::testsupport::Tinyproxy tiny(browser_test::Suite::Folder().string());
  ASSERT_NE(tiny.port, 0) << "tinyproxy did not start (Debian package tinyproxy, tools/packages.txt)";
  AppBaseInfo::GetInstance().SetBaseUrl(service.Url());
  MainThread main;
  RootWindowWin* out = Open(main, "OutMeetingWindow");
  RootWindowWin* other = Open(main, "SecondWindow");
  ASSERT_TRUE(out && other);
  EXPECT_EQ(Load(main, out, service.Url("/before")), "\"ok\"");
  ASSERT_TRUE(service.WaitForRequests(1));
  EXPECT_EQ(service.Requests().back().Header("via"), "");

  const std::string text = StartText("127.0.0.1", tiny.port, "http");
  const std::string rule = "http=127.0.0.1:" + std::to_string(tiny.port) + ";127.0.0.1:" + std::to_string(tiny.port);
  Heard(main, out);
  main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.start.proxy", text, 4}); });
  ASSERT_TRUE(PageHears(main, out, "OnProxyStartedResult"));
  EXPECT_EQ(Heard(main, out, kResult), std::vector<std::string>{"OnProxyStartedResult {\"result\":true}"});
  ASSERT_TRUE(service.WaitForRequests(2));
  EXPECT_EQ(service.Requests()[1].Path(), "/api/auth.ping");
  auto current = qevProxySetting::GetInstance()->GetCurrentProxy();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->port, std::to_string(tiny.port));
  EXPECT_EQ(Preference(main, out), "fixed_servers " + rule);
  EXPECT_EQ(Preference(main, other), "fixed_servers " + rule);
  const auto set = Commands("setProxyInfo");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].text, text);  // the page's text as it came, password included
  EXPECT_TRUE(set[0].flag);
  EXPECT_EQ(Load(main, other, service.Url("/after")), "\"ok\"");
  ASSERT_TRUE(service.WaitForRequests(3));
  EXPECT_EQ(service.Requests()[2].Path(), "/after");
  EXPECT_NE(service.Requests()[2].Header("via").find("tinyproxy"), std::string::npos);

  RootWindowWin* later = Open(main, "LaterWindow");
  ASSERT_TRUE(later);
  EXPECT_EQ(Preference(main, later), "fixed_servers " + rule);

  main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.stop.proxy", "{}", 5}); });
  EXPECT_EQ(Preference(main, out), "direct");
  EXPECT_EQ(Preference(main, later), "direct");
  EXPECT_FALSE(qevProxySetting::GetInstance()->GetCurrentProxy());
  const auto clear = Commands("clearProxyInfo");
  ASSERT_EQ(clear.size(), 1u);
  EXPECT_TRUE(clear[0].null_text);
  EXPECT_EQ(Load(main, out, service.Url("/stopped")), "\"ok\"");
  ASSERT_TRUE(service.WaitForRequests(4));
  EXPECT_EQ(service.Requests()[3].Header("via"), "");
  CloseAll(main);
}

// Tests that fail: an HTML answer and a refused proxy. The new proxy stays stored but disabled,
// nothing is applied, the SDK hears nothing; a text that is no JSON object starts nothing.
TEST_F(NetworkAndProxy, FailedTestsLeaveTheProxyStoredAndDisabled) {
  qev::testsupport::HttpService service;
  qev::testsupport::Tinyproxy tiny(browser_test::Suite::Folder().string());
  ASSERT_NE(tiny.port, 0) << "tinyproxy did not start (Debian package tinyproxy, tools/packages.txt)";
  service.Answer(200, "text/html", "<html><body>proxy says no</body></html>");
  AppBaseInfo::GetInstance().SetBaseUrl(service.Url());
  qev::testsupport::SilentPort closed;
  const int refused = closed.port;
  closed.Close();
  MainThread main;
  RootWindowWin* out = Open(main, "OutMeetingWindow");
  ASSERT_TRUE(out);
  const std::string before = Preference(main, out);
  for (int port : {tiny.port, refused}) {
    SCOPED_TRACE(port);
    Heard(main, out);
    main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.start.proxy", StartText("127.0.0.1", port, "http"), 4}); });
    ASSERT_TRUE(PageHears(main, out, "OnProxyStartedResult"));
    EXPECT_EQ(Heard(main, out, kResult), std::vector<std::string>{"OnProxyStartedResult {\"result\":false}"});
    EXPECT_FALSE(qevProxySetting::GetInstance()->GetCurrentProxy());
    auto stored = qevProxySetting::GetInstance()->GetCacheProxy();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->port, std::to_string(port));
    EXPECT_FALSE(stored->enabled);
    EXPECT_EQ(Preference(main, out), before);
  }
  EXPECT_EQ(service.Requests().size(), 1u);  // the HTML answer's ping
  EXPECT_TRUE(Commands("setProxyInfo").empty());
  Lines lines;
  main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.start.proxy", "{\"ip\":", 6}); });
  EXPECT_TRUE(lines.Has("param error"));
  EXPECT_EQ(qevProxySetting::GetInstance()->GetCacheProxy()->port, std::to_string(refused));
  CloseAll(main);
}

// Two starts in quick succession: the first one's late success belongs to a proxy that is no
// longer waiting and must not enable the second, untested one. The second's own result counts.
TEST_F(NetworkAndProxy, AStaleResultIsIgnored) {
  qev::testsupport::HttpService service;
  qev::testsupport::Tinyproxy tiny(browser_test::Suite::Folder().string());
  ASSERT_NE(tiny.port, 0) << "tinyproxy did not start (Debian package tinyproxy, tools/packages.txt)";
  AppBaseInfo::GetInstance().SetBaseUrl(service.Url());
  qev::testsupport::SilentPort silent;  // takes the second test's request and never answers
  MainThread main;
  RootWindowWin* out = Open(main, "OutMeetingWindow");
  ASSERT_TRUE(out);
  const std::string before = Preference(main, out);
  Heard(main, out);
  service.Hold(true);
  main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.start.proxy", StartText("127.0.0.1", tiny.port, "http"), 1}); });
  ASSERT_TRUE(service.WaitForRequests(1));
  main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.start.proxy", StartText("127.0.0.1", silent.port, "http"), 2}); });
  {
    Lines lines;
    service.Hold(false);
    ASSERT_TRUE(lines.WaitFor("stale proxy test result ignored"));
  }
  EXPECT_FALSE(qevProxySetting::GetInstance()->GetCurrentProxy());
  EXPECT_EQ(Preference(main, out), before);
  EXPECT_TRUE(Commands("setProxyInfo").empty());
  EXPECT_EQ(Heard(main, out, kResult), std::vector<std::string>{});
  silent.Close();  // the second test fails now
  ASSERT_TRUE(PageHears(main, out, "OnProxyStartedResult"));
  EXPECT_EQ(Heard(main, out, kResult), std::vector<std::string>{"OnProxyStartedResult {\"result\":false}"});
  EXPECT_EQ(qevProxySetting::GetInstance()->GetCacheProxy()->port, std::to_string(silent.port));
  CloseAll(main);
}

// Started from the settings window: the main window takes the test and its result; without a
// main window the start fails at once.
TEST_F(NetworkAndProxy, StartFromTheSettingsWindowGoesToTheMainWindow) {
  qev::testsupport::HttpService service;
  qev::testsupport::Tinyproxy tiny(browser_test::Suite::Folder().string());
  ASSERT_NE(tiny.port, 0) << "tinyproxy did not start (Debian package tinyproxy, tools/packages.txt)";
  AppBaseInfo::GetInstance().SetBaseUrl(service.Url());
  MainThread main;
  RootWindowWin* settings = Open(main, "InMeetingWindow_setting");
  ASSERT_TRUE(settings);
  {
    Lines lines;
    main.On([&] {
      settings->HandleJsCallFunction(JsCallRecord{"h5.start.proxy", StartText("127.0.0.1", tiny.port, "http"), 1});
    });
    EXPECT_TRUE(lines.Has("not found outmeeting window"));
  }
  EXPECT_EQ(Heard(main, settings, kResult), std::vector<std::string>{"OnProxyStartedResult {\"result\":false}"});
  RootWindowWin* out = Open(main, "OutMeetingWindow");
  ASSERT_TRUE(out);
  const std::string text = StartText("127.0.0.1", tiny.port, "http");
  main.On([&] { settings->HandleJsCallFunction(JsCallRecord{"h5.start.proxy", text, 2}); });
  // The in-meeting page hears the main window's events.
  ASSERT_TRUE(PageHears(main, settings, "OnProxyStartedResult"));
  EXPECT_EQ(Heard(main, settings, kResult), std::vector<std::string>{"OnProxyStartedResult {\"result\":true}"});
  const auto set = Commands("setProxyInfo");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].text, text);
  EXPECT_TRUE(qevProxySetting::GetInstance()->GetCurrentProxy());
  CloseAll(main);
}

}  // namespace
