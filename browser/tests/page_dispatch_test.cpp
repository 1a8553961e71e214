// The main window's page calls and the meeting SDK's events over the real browser: dispatch by
// name, answers, page events and their routing to the in-meeting page, the SDK's start and join,
// and the event sink. The SDK is the recording double; the display runs at 125 %.
#include "app/app_base_info.h"
#include "app/client_app_config.h"
#include "app/proxy_setting.h"
#include "app/outside_meeting_setting.h"
#include "browser/main_context_impl.h"
#include "browser/meeting_sdk_sink.h"
#include "browser/native_call_record.h"
#include "browser/root_window_manager.h"
#include "browser/root_window_win.h"
#include "browser/url_decode.h"
#include "browser_suite.h"
#include "cef/cef_test.h"
#include "helpers/log.h"
#include "main_thread.h"
#include "qev/testsupport/temp_folder.h"
#include "qevsdk/qev_sdk.h"
#include "sdk_double.h"
#include "shared/renderer/client_app_renderer.h"
#include "vlksdk/vlksdk_test.h"
#include "win32/user_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <tuple>

namespace {

using client::JsCallRecord;
using client::MeetingSdkSink;
using client::RootWindowWin;

// Each page event the page hears, as "name text" (white space removed), then " bytes:" and the
// bytes when an array buffer came with it; the meeting-event script's argument as "meeting_event
// <json>"; the answers to page calls as "answer <name>[#<meetingNo>] <text>".
const char kPage[] =
    "<title>Page</title><script>window.got = [];"
    "for (const n of ['leaveMeetingNotify', 'meetingCtrol', 'kickoff', 'onVideoStart', 'dispatchResult',"
    "  'joinMeetingByWeb', 'OnNetWorkChanged', 'updateCameraState', 'moveMemberToWaitingroom',"
    "  'onUserHasJoinedMeeting', 'notifyOpenDocState', 'notifyDocDownloadInfo', 'joinMeeting',"
    "  'gotoMeetingDetail', 'outMeetingToastMessage', 'sendMetricsData', 'ping'])"
    "  CefWebInstance.register(n, (t, d) => window.got.push(n + ' ' + String(t).replace(/\\s/g, '') +"
    "    (d === undefined ? '' : ' bytes:' + Array.from(new Uint8Array(d)).join(','))));"
    "window.halvora = {meeting_event: (e) => window.got.push('meeting_event ' + JSON.stringify(e))};"
    "window.ask = (name, params) => CefWebInstance.call(name, params,"
    "  (a) => window.got.push('answer ' + name + (params.meetingNo ? '#' + params.meetingNo : '') + ' ' + a));"
    "</script>";



using browser_test::LinesOf;
using browser_test::WaitUntil;

// SDK calls other than the pages' size reports.
std::vector<sdk_double::Call> SdkCalls() {
  std::vector<sdk_double::Call> calls = sdk_double::Detailed();
  calls.erase(std::remove_if(calls.begin(), calls.end(),
                             [](const sdk_double::Call& c) { return c.arg == "h5.adjustPageWH"; }),
              calls.end());
  return calls;
}

std::string One(const sdk_double::Call& c) {
  return c.name + "(" + c.arg + (c.null_text ? "" : ", '" + c.text + "'") + (c.flag ? ", true" : "") + ")";
}
std::string Show(const std::vector<sdk_double::Call>& calls) {
  std::string out;
  for (const auto& c : calls) out += One(c) + " ";
  return out;
}

class PageCalls : public browser_test::OutWindowTest {
 protected:
  static void SetUpTestSuite() {
    // "config_app.ini" is read from the program folder, anew on every call.
    ASSERT_NO_FATAL_FAILURE(browser_test::Suite::Start({120, "qev-dispatch-", "", browser_test::AppFolders()},
                                                       new browser_test::Pages(kPage)));
  }
  void SetUp() override {
    WriteConfig("");
    OutWindowTest::SetUp();
  }

  static void WriteConfig(const std::string& text) { std::ofstream(browser_test::Suite::Folder() / "config_app.ini") << text; }

  // A root window on the test page, once it has loaded.
  RootWindowWin* Open(MainThread& main, const std::string& name, HWND owner = nullptr) {
    return OpenPage(main, name, "qev://localhost/page.html", CefRect(100, 50, 800, 600),
                    [owner](client::RootWindowConfig& c) { c.owner_window = owner; });
  }

  // A page call as the page makes it (through the renderer, the client handler and message 9011).
  void Ask(MainThread& main, RootWindowWin* win, const std::string& name, const std::string& params_js) {
    CefRefPtr<CefBrowser> browser = main.On([&] { return win->GetBrowser(); });
    cef_test::RunScript(browser, "window.ask('" + name + "', " + params_js + "); 0");
  }

  void CloseAll(MainThread& main) { browser_test::CloseAllWindows(main, Manager()); }
};

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

bool AnyHas(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST_F(PageCalls, NamesTheDispatcherHandlesForwardsOrHandsToTheSettingCommands) {
  AppBaseInfo::GetInstance().SetBaseUrl("https://kept.example/");
  const std::string doc = "{\"doc\":1}";
  const struct {
    const char* name;
    std::string params;
    std::vector<std::string> calls;  // "Name(arg, 'text', true)" as Show writes them
    bool logged;
  } rows[] = {
      {"h5.notify.open.doc", doc, {"InvokeNativeCmd(notify_opendoc, '{\"doc\":1}', true)"}, true},
      {"h5.notify.doclist.opened", doc, {"InvokeNativeCmd(notify_doclist_opened, '{\"doc\":1}', true)"}, true},
      {"h5.notify.doc.deleted", doc, {"InvokeNativeCmd(notify_doc_deleted, '{\"doc\":1}', true)"}, true},
      {"h5.meeting.invite", doc, {"InvokeNativeCmd(notify_invite_notification, '{\"doc\":1}', true)"}, false},
      {"h5.meeting.record.complete", doc, {"InvokeNativeCmd(notify_record_notification, '{\"doc\":1}', true)"}, true},
      {"h5.meeting.info.update", doc, {"InvokeNativeCmd(notify_meetingupdate_notification, '{\"doc\":1}', true)"},
       false},
      {"h5.meeting.transfer.remind", doc, {"InvokeNativeCmd(notify_transfer_reminder, '{\"doc\":1}', true)"}, true},
      // An empty base URL leaves the stored one; the text goes on unchanged.
      {"h5.set.configInfo", "{\"baseUrl\":\"\"}", {"InvokeNativeCmd(notify_doc_configinfo, '{\"baseUrl\":\"\"}', true)"},
       true},
      {"h5.set.configInfo", "{\"baseUrl\":7}", {"InvokeNativeCmd(notify_doc_configinfo, '{\"baseUrl\":7}', true)"}, true},
      {"h5.set.configInfo", "not json", {}, true},
      // Outside the table: the setting commands get the page's text in a buffer of their own.
      {"get.recordLevel", "{}", {"RunSettingCommond(get.recordLevel, '{}')"}, true},
      {"get.playoutLevel", "", {"RunSettingCommond(get.playoutLevel, '')"}, true},
      {"h5.adjustPageWH", "{\"width\":1}", {"RunSettingCommond(h5.adjustPageWH, '{\"width\":1}')"}, false},
      {"no.such.call", "{\"a\":[1]}", {"RunSettingCommond(no.such.call, '{\"a\":[1]}')"}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + row.params);
    sdk_double::Clear();
    // The SDK writes a 4-byte level into the buffer of "get.*Level" (ASan checks the buffer).
    sdk_double::SetSettingHook([](const char* name, void* buffer) {
      if (std::strstr(name, "Level")) {
        const int32_t level = 16384;
        std::memcpy(buffer, &level, sizeof level);
      }
      return 0;
    });
    auto lines = LinesOf(main, [&] { out->HandleJsCallFunction(JsCallRecord{row.name, row.params, 3}); });
    std::vector<std::string> calls;
    for (const auto& c : sdk_double::Detailed())
      if (c.text.find("outerWidth") == std::string::npos) calls.push_back(One(c));  // the page's own size report
    EXPECT_EQ(calls, row.calls);
    EXPECT_EQ(AnyHas(lines, std::string(" func:") + row.name + "  params:"), row.logged);
  }
  EXPECT_EQ(AppBaseInfo::GetInstance().GetBaseUrl(), "https://kept.example/");

  // The two notifications left out of the dispatcher's line write their name alone.
  auto lines = LinesOf(main, [&] { out->HandleJsCallFunction(JsCallRecord{"h5.meeting.invite", "{}", 1}); });
  const std::string alone = "HandleJsCallFunction@";
  const std::string tail = "] h5.meeting.invite";
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(alone) != std::string::npos && l.size() >= tail.size() &&
           l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
  })) << (lines.empty() ? "" : lines.back());
  main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.set.configInfo", "{\"baseUrl\":\"https://docs.example/\"}", 2}); });
  EXPECT_EQ(AppBaseInfo::GetInstance().GetBaseUrl(), "https://docs.example/");
  lines = LinesOf(main, [&] { out->HandleJsCallFunction(JsCallRecord{"h5.set.configInfo", "{", 2}); });
  EXPECT_TRUE(AnyHas(lines, "parse param error"));
}

TEST_F(PageCalls, TheLogLineMasksSecretsWhereverTheySit) {
  const struct {
    std::string params;
    std::vector<std::string> shown, hidden;
  } rows[] = {
      {R"({"ip":"10.0.0.1","port":"8080","username":"u","password":"hunter2","type":"http"})",
       {"10.0.0.1", "\"username\":\"u\"", "\"password\":\"***\""}, {"hunter2"}},
      {R"({"appId":"a1","appSecretKey":"s3cr3t","meetingOptions":{"joinToken":"tok9","lzKeyId":"g7"}})",
       {"\"appId\":\"a1\"", "\"appSecretKey\":\"***\"", "\"joinToken\":\"***\""}, {"s3cr3t", "tok9", "g7"}},
      {R"([{"Token":"x1"},{"API_KEY":"x2"}])", {"\"Token\":\"***\""}, {"x1", "x2"}},
      // Not JSON: shown as it came, unless a secret's name shows in it.
      {"plain text", {"plain text"}, {}},
      {R"({"password":"hunter2",})", {"<not JSON, 23 bytes>"}, {"hunter2"}},
      {R"(password=hunter2)", {"<not JSON, 16 bytes>"}, {"hunter2"}},
      // JSON inside a string is masked inside it; another string naming a secret is not shown.
      {R"("{\"token\":\"tok9\",\"id\":7}")", {R"(\"token\":\"***\")", R"(\"id\":7)"}, {"tok9"}},
      {R"("my password is hunter2")", {"<a string naming a secret, 24 bytes>"}, {"hunter2"}},
      {R"("hello")", {"\"hello\""}, {}},
      {"42", {"params:42"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.params);
    auto lines = LinesOf(main, [&] { out->HandleJsCallFunction(JsCallRecord{"log.check", row.params, 1}); });
    auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find(" func:log.check") != std::string::npos; });
    ASSERT_NE(line, lines.end());
    for (const auto& text : row.shown) EXPECT_NE(line->find(text), std::string::npos) << *line;
    for (const auto& text : row.hidden) EXPECT_EQ(line->find(text), std::string::npos) << *line;
  }
}

TEST_F(PageCalls, DeviceTestsRunTheirLevelTimersUntilStopped) {
  std::vector<std::string> names;
  main.On([&] {
    HWND w = out->GetWindowHandle();
    auto call = [&](const char* name) { out->HandleJsCallFunction(JsCallRecord{name, "{}", 1}); };
    // KillTimer answers whether the timer was running (and stops it).
    call("start.playoutTest");
    EXPECT_TRUE(KillTimer(w, client::kPlayoutLevelTimer));
    call("start.playoutTest");
    call("stop.playoutTest");
    EXPECT_FALSE(KillTimer(w, client::kPlayoutLevelTimer));
    call("start.recordTest");
    call("start.playoutTest");
    call("open.camera");
    EXPECT_FALSE(KillTimer(w, client::kPlayoutLevelTimer + 100));
    call("stop.recordTest");
    EXPECT_FALSE(KillTimer(w, client::kRecordLevelTimer));
    // Read on the main thread, before the speaker test's level timer (still running) can fire.
    for (const auto& c : SdkCalls()) names.push_back(c.arg);
  });
  EXPECT_EQ(names, (std::vector<std::string>{"start.playoutTest", "start.playoutTest", "stop.playoutTest",
                                             "start.recordTest", "start.playoutTest", "open.camera",
                                             "stop.recordTest"}));
  // What still runs is stopped when the browser goes: the speaker test and the camera.
  sdk_double::Clear();
  CloseAll(main);
  names.clear();
  for (const auto& c : SdkCalls()) names.push_back(c.arg);
  EXPECT_NE(std::find(names.begin(), names.end(), "stop.playoutTest"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "close.camera"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "stop.recordTest"), names.end());
}

TEST_F(PageCalls, ThePageStartsTheSdkJoinsAndHearsTheJoinedMeeting) {
  main.On([&] { MeetingSdkSink::Get().SetWindow(nullptr); });

  // Joined before any join call: the answer goes to id -1, which no callback holds.
  main.On([&] { out->OnJoinedMeeting(); });
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{});
  main.On([&] { out->Show(client::RootWindow::ShowNormal); });

  Ask(main, out, "h5.sdkinit", "{appId: 'app-1', sdkUrl: 'https://sdk.example', lang: 'en-US'}");
  Ask(main, out, "h5.joinmeeting", "{meetingNo: '123'}");
  Ask(main, out, "h5.joinmeeting", "{meetingNo: '456'}");
  ASSERT_TRUE(WaitUntil([] {
    auto calls = SdkCalls();
    return std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.name == "JoinMeeting"; }) == 2;
  }));
  auto calls = SdkCalls();
  ASSERT_GE(calls.size(), 4u) << Show(calls);
  EXPECT_EQ(calls[0].name + " " + calls[0].arg, "InitSDK app-1 https://sdk.example");
  EXPECT_EQ(calls[1].name + " " + calls[1].arg, "SetLanguage en-US");
  EXPECT_EQ(calls.back().text, "{\"meetingNo\":\"456\"}");
  // The SDK holds the application's sink, which reaches this window.
  ASSERT_EQ(sdk_double::Sink(), &MeetingSdkSink::Get());
  main.On([&] { EXPECT_EQ(MeetingSdkSink::Get().window(), out); });

  // A record posted with another call id is dropped (and freed: ASan).
  main.On([&] {
    auto* record = new client::NativeCallRecord{5, "h5.app.unknown", "{}"};
    SendMessageW(out->GetWindowHandle(), client::kNativeCallMessage, 6, reinterpret_cast<LPARAM>(record));
  });
  calls = SdkCalls();
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const auto& c) { return c.arg == "h5.app.unknown"; }));

  // The SDK reports the join: the window outside meetings hides, the latest join call is answered.
  main.On([&] { sdk_double::Sink()->OnJoinedMeeting(); });
  // Only the latest join call's callback hears it.
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{"answer h5.joinmeeting#456 "});
  main.On([&] { EXPECT_FALSE(IsWindowVisible(out->GetWindowHandle())); });
  main.On([&] { MeetingSdkSink::Get().SetWindow(nullptr); });
}

TEST_F(PageCalls, SdkStartTakesTheConfiguredValuesFirstAndSetsTheLanguageEachTime) {
  const struct {
    const char* ini;
    const char* params;
    const char* init;      // "appId url"
    const char* language;  // SetLanguage
    const char* stored;    // the application's language afterwards
  } rows[] = {
      {"meidaAppId = \"cfg-app\";\nmeidaUrl = \"\";\n", R"({"appId":"page-app","sdkUrl":"https://page","lang":"en-US"})",
       "cfg-app https://page", "en-US", "en-US"},
      {"meidaAppId = \"cfg-app\";\nmeidaUrl = \"https://cfg\";\n", R"({"appId":"page-app","sdkUrl":"https://page"})",
       "cfg-app https://cfg", "zh-CN", "en-US"},
      {"", R"({"appId":"page-app","sdkUrl":"https://page","lang":"zh-HK"})", "page-app https://page", "zh-HK", "zh-HK"},
      // Nothing given: empty values, "zh-CN", the stored language kept.
      {"", "{}", " ", "zh-CN", "zh-HK"},
      // Members of the wrong type count as absent.
      {"", R"({"appId":{"x":1},"sdkUrl":5,"lang":["en"]})", " ", "zh-CN", "zh-HK"},
      {"", "[1,2]", " ", "zh-CN", "zh-HK"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.params);
    sdk_double::Clear();
    WriteConfig(row.ini);
    main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.sdkinit", row.params, 1}); });
    auto calls = SdkCalls();
    ASSERT_EQ(calls.size(), 2u) << Show(calls);
    EXPECT_EQ(calls[0].name + " " + calls[0].arg, std::string("InitSDK ") + row.init);
    EXPECT_EQ(calls[1].name + " " + calls[1].arg, std::string("SetLanguage ") + row.language);
    EXPECT_EQ(AppBaseInfo::GetInstance().GetAppLanguage(), row.stored);
  }
  // Text that does not parse: nothing at all.
  sdk_double::Clear();
  main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.sdkinit", "{appId", 1}); });
  EXPECT_TRUE(SdkCalls().empty()) << Show(SdkCalls());

  // An enabled current proxy goes to the SDK; the whiteboard restriction as a bare command.
  const ProxyInfo proxy = browser_test::StoreProxy(true, "", "pw");
  ClientAppConfig::GetInstance().SetGpuDoNotSupportWhiteBoard(true);
  sdk_double::Clear();
  main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.sdkinit", "{}", 1}); });
  ClientAppConfig::GetInstance().SetGpuDoNotSupportWhiteBoard(false);
  qevProxySetting::GetInstance()->StopProxy();
  auto calls = SdkCalls();
  ASSERT_EQ(calls.size(), 4u) << Show(calls);
  EXPECT_EQ(calls[2].arg, "setProxyInfo");
  EXPECT_EQ(calls[2].text, RootWindowWin::BuildProxyInfoText(proxy));
  EXPECT_TRUE(calls[2].flag);
  EXPECT_EQ(calls[3].arg, "setGpuDoNotSupportWhiteBoard");
  EXPECT_TRUE(calls[3].null_text);
  main.On([&] { MeetingSdkSink::Get().SetWindow(nullptr); });
}

TEST_F(PageCalls, JoinHandsTheQuantumKeyOverFirstWhenTheMeetingAsksForOne) {
  qev::vlksdk::KeyState keys;
  keys.keys = {{"g1", "KEY-ONE"}, {std::string(127, 'k'), "KEY-LONG"}, {std::string(128, 'k'), "KEY-TOO-LONG"}};
  qev::vlksdk::setState(keys);
  const std::string long_id(128, 'k');
  const struct {
    std::string params;
    const char* quantum;  // text of "set_quantum_info"; null: no quantum step
    bool asked;           // the key service was asked
  } rows[] = {
      {R"({"meetingOptions":{"lzFlag":1,"lzKeyId":"g1"}})", "KEY-ONE", true},
      {R"({"meetingOptions":{"lzFlag":1,"lzKeyId":"unknown"}})", "", true},
      {R"({"meetingOptions":{"lzFlag":1,"lzKeyId":")" + std::string(127, 'k') + R"("}})", "KEY-LONG", true},
      // A group id of 128 characters or more is never passed on: no key.
      {R"({"meetingOptions":{"lzFlag":1,"lzKeyId":")" + long_id + R"("}})", "", false},
      {R"({"meetingOptions":{"lzFlag":2,"lzKeyId":"g1"}})", nullptr, false},
      {R"({"lzFlag":1,"lzKeyId":"g1"})", nullptr, false},
      {R"({"meetingOptions":{"lzFlag":"1","lzKeyId":"g1"}})", nullptr, false},
      {R"({"meetingOptions":{"lzFlag":1,"lzKeyId":["g1"]}})", "", true},
      {R"({"meetingOptions":[1]})", nullptr, false},
      {"not json", nullptr, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.params.substr(0, 80));
    sdk_double::Clear();
    qev::vlksdk::clearCalls();
    main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.joinmeeting", row.params, 9}); });
    auto calls = SdkCalls();
    ASSERT_EQ(calls.size(), row.quantum ? 2u : 1u) << Show(calls);
    if (row.quantum) {
      EXPECT_EQ(calls[0].arg, "set_quantum_info");
      EXPECT_EQ(calls[0].text, row.quantum);
      EXPECT_TRUE(calls[0].flag);
    }
    EXPECT_EQ(calls.back().name, "JoinMeeting");
    EXPECT_EQ(calls.back().text, row.params);
    auto asked = qev::vlksdk::calls();
    EXPECT_EQ(std::any_of(asked.begin(), asked.end(), [](const std::string& c) { return c.rfind("getQMKeyWithGroupId", 0) == 0; }),
              row.asked);
  }
  qev::vlksdk::reset();
}

TEST_F(PageCalls, PageEventsGoToTheInMeetingPageWhileItIsOpen) {
  const unsigned char bytes[] = {7, 8, 9};
  auto send_all = [&] {
    testing::internal::CaptureStdout();
    main.On([&] {
      out->SendEventToPage("leaveMeetingNotify", "{ \"a\" : 1 }");
      out->SendEventToPage("meetingCtrol", "ctl");
      out->SendEventWithDataToPage("meetingCtrol", "data", bytes, sizeof bytes);
      out->NotifyKickoff();
      out->NotifyMeetingEventToJs("OnError", 11, "x");
    });
    return testing::internal::GetCapturedStdout();
  };
  const std::string script = send_all();
  // Scripts and page events travel apart: their order on arrival is not kept.
  EXPECT_EQ(Sorted(Heard(main, out)),
            Sorted({"leaveMeetingNotify {\"a\":1}", "meetingCtrol ctl", "meetingCtrol data bytes:7,8,9",
                                      "kickoff ",
                                      "meeting_event {\"method\":\"OnError\",\"params\":{\"code\":11,\"msg\":\"x\"}}"}));
  const std::string prefix = "notifyJs:if(halvora.meeting_event) halvora.meeting_event(";
  ASSERT_EQ(script.rfind(prefix, 0), 0u) << script;
  ASSERT_GE(script.size(), prefix.size() + 3);
  EXPECT_EQ(script.substr(script.size() - 3), ");\n");
  CefRefPtr<CefValue> arg = CefParseJSON(script.substr(prefix.size(), script.size() - prefix.size() - 3), JSON_PARSER_RFC);
  ASSERT_TRUE(arg && arg->GetType() == VTYPE_DICTIONARY);
  EXPECT_EQ(arg->GetDictionary()->GetString("method").ToString(), "OnError");
  EXPECT_EQ(arg->GetDictionary()->GetDictionary("params")->GetInt("code"), 11);

  // With an in-meeting window open, everything but "meetingCtrol" (text form) and the meeting
  // script reaches its page.
  RootWindowWin* in = Open(main, "InMeetingWindow");
  ASSERT_TRUE(in);
  send_all();
  EXPECT_EQ(Sorted(Heard(main, out)),
            Sorted({"meetingCtrol ctl", "meeting_event {\"method\":\"OnError\",\"params\":{\"code\":11,\"msg\":\"x\"}}"}));
  EXPECT_EQ(Heard(main, in), (std::vector<std::string>{"leaveMeetingNotify {\"a\":1}", "meetingCtrol data bytes:7,8,9",
                                                       "kickoff "}));
}

// A MeetingWindowRequest as the SDK lays it out: handles as 32-bit values, UTF-16 address.
std::vector<unsigned char> RequestBytes(uint32_t owner, uint32_t main_window, const std::u16string& url) {
  std::vector<unsigned char> b(2072, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  put32(0, owner);
  for (int i = 0; i < 4; ++i) put32(4 + 4 * i, 9999);  // the SDK's client rectangle: not used
  put32(20, main_window);
  for (size_t i = 0; i < url.size() && i < 1023; ++i) {
    b[24 + 2 * i] = static_cast<unsigned char>(url[i] & 0xff);
    b[25 + 2 * i] = static_cast<unsigned char>(url[i] >> 8);
  }
  return b;
}

TEST(UrlDecodeWide, EscapesBecomeUnitsAndATruncatedOneEmptiesTheResult) {
  const struct {
    std::u16string in, want;
  } rows[] = {
      {u"qev://localhost/in.html", u"qev://localhost/in.html"},
      {u"a%2Fb%3fc%3D1", u"a/b?c=1"},
      {u"%E4%B8", u"\u00e4\u00b8"},  // one unit per escape, not UTF-8 decoding
      {u"100%zz", u"100%zz"},
      {u"abc%4", u""},
      {u"abc%", u""},
      {u"", u""},
  };
  for (const auto& row : rows) EXPECT_EQ(client::UrlDecodeWide(row.in), row.want);
}

TEST_F(PageCalls, MeetingEventsBecomePageEventsAndWindowActions) {
  int32_t camera = 1;
  char text[] = "t";
  const struct {
    int code;
    void* data;
    std::vector<std::string> heard;
  } rows[] = {
      {11, text, {"kickoff "}},
      {12, text, {"meetingCtrol t"}},
      {13, &camera, {"updateCameraState 1"}},
      {13, nullptr, {}},
      {17, text, {"moveMemberToWaitingroom t"}},
      {18, nullptr, {"onUserHasJoinedMeeting "}},
      {20, nullptr, {"dispatchResult {\"join\":true}"}},
      {21, text, {"notifyOpenDocState t"}},
      {22, text, {"notifyDocDownloadInfo t"}},
      {23, text, {"joinMeeting t"}},
      {24, text, {"gotoMeetingDetail t"}},
      {26, text, {"outMeetingToastMessage t"}},
      {27, text, {"sendMetricsData t"}},
      {9, nullptr, {}},
      {10, nullptr, {}},
      {14, text, {}},
      {15, text, {}},
      {16, text, {}},
      {19, nullptr, {}},
      {28, text, {}},
      {-1, text, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    auto lines = LinesOf(main, [&] { out->OnMeetingEvent(row.code, row.data); });
    EXPECT_TRUE(AnyHas(lines, "event:" + std::to_string(row.code)));
    EXPECT_EQ(Heard(main, out), row.heard);
  }
  // 0 hides the window that handles it; 25 restores a minimised one, leaves a shown one alone.
  main.On([&] {
    HWND w = out->GetWindowHandle();
    out->OnMeetingEvent(0, text);
    EXPECT_FALSE(IsWindowVisible(w));
    ShowWindow(w, SW_SHOWMINIMIZED);
    out->OnMeetingEvent(25, nullptr);
    EXPECT_FALSE(IsIconic(w));
    EXPECT_TRUE(IsWindowVisible(w));
    RECT before, after;
    GetWindowRect(w, &before);
    out->OnMeetingEvent(25, nullptr);
    GetWindowRect(w, &after);
    EXPECT_EQ(std::make_tuple(before.left, before.top, before.right, before.bottom),
              std::make_tuple(after.left, after.top, after.right, after.bottom));
  });
}

TEST_F(PageCalls, WindowRequestsOpenOneCentredInMeetingPageAndForwardingFollowsIt) {
  // The SDK's meeting window (to centre on) and its video view (the owner).
  HWND sdk_main = nullptr, video = nullptr;
  main.On([&] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"qev-test-sdk-window";
    RegisterClassExW(&wc);
    sdk_main = CreateWindowExW(0, wc.lpszClassName, L"sdk", WS_OVERLAPPEDWINDOW, 100, 100, 1000, 700, nullptr, nullptr,
                               nullptr, nullptr);
    video = CreateWindowExW(0, wc.lpszClassName, L"video", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
  });
  ASSERT_TRUE(sdk_main && video);
  auto handle = [](HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); };
  ASSERT_EQ(reinterpret_cast<HWND>(static_cast<uintptr_t>(handle(video))), video);

  const struct {
    int code;
    const char* name;
    int width, height;  // at 125 %
  } rows[] = {
      {1, "InMeetingWindow", 800, 696},
      {2, "InMeetingWindow", 600, 694},
      {3, "InMeetingWindow_setting", 900, 638},
      {4, "InMeetingWindow", 600, 525},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    auto bytes = RequestBytes(handle(video), handle(sdk_main), u"qev%3A//localhost/in.html%3Fcode%3D" +
                                                                   std::u16string(1, u'0' + row.code));
    std::weak_ptr<client::RootWindow> before = main.On([&] { return Manager()->GetRootWindowByName("InMeetingWindow"); });
    main.On([&] { out->OnMeetingEvent(row.code, bytes.data()); });
    // The one before is closed for it and leaves the manager.
    ASSERT_TRUE(WaitUntil([&] { return before.expired(); }));
    auto in = main.On([&] { return Manager()->GetRootWindowByName("InMeetingWindow"); });
    ASSERT_TRUE(in);
    ASSERT_TRUE(Loaded(main, dynamic_cast<RootWindowWin*>(in.get())));
    main.On([&] {
      EXPECT_EQ(in->GetWindowName(), row.name);
      RECT rc;
      GetWindowRect(in->GetWindowHandle(), &rc);
      EXPECT_EQ(rc.right - rc.left, row.width);
      EXPECT_EQ(rc.bottom - rc.top, row.height);
      EXPECT_EQ(rc.left, 100 + (1000 - row.width) / 2);
      EXPECT_EQ(rc.top, 100 + (700 - row.height) / 2);
      EXPECT_EQ(GetWindow(in->GetWindowHandle(), GW_OWNER), video);
      EXPECT_EQ(in->GetBrowser()->GetMainFrame()->GetURL().ToString(),
                "qev://localhost/in.html?code=" + std::to_string(row.code));
    });
  }
  // An in-meeting page is open: every event but 12 is its window's to handle.
  std::shared_ptr<client::RootWindow> in_window = main.On([&] { return Manager()->GetRootWindowByName("InMeetingWindow"); });
  auto* in = dynamic_cast<RootWindowWin*>(in_window.get());
  ASSERT_TRUE(in);
  char text[] = "t";
  main.On([&] {
    out->OnMeetingEvent(17, text);
    out->OnMeetingEvent(12, text);
    out->OnMeetingEvent(0, text);  // hides the window that handles it: the in-meeting one
    EXPECT_TRUE(IsWindowVisible(out->GetWindowHandle()));
    EXPECT_FALSE(IsWindowVisible(in->GetWindowHandle()));
  });
  EXPECT_EQ(Heard(main, in), std::vector<std::string>{"moveMemberToWaitingroom t"});
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{"meetingCtrol t"});

  // Leaving: the in-meeting window closes (its page heard the leave first), the window outside
  // comes back.
  main.On([&] {
    out->Hide();
    out->OnLeaveMeeting();
    EXPECT_TRUE(IsWindowVisible(out->GetWindowHandle()));
    EXPECT_FALSE(in->GetWindowHandle());
  });
  in_window.reset();
  EXPECT_TRUE(WaitUntil([&] { return main.On([&] { return !Manager()->HasInMeetingWindow(); }); }));
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{});

  // An error: the line on standard output and in the log, the meeting script, the window shown.
  testing::internal::CaptureStdout();
  main.On([&] {
    out->Hide();
    out->OnError(7, "no room");
    EXPECT_TRUE(IsWindowVisible(out->GetWindowHandle()));
  });
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("[client::RootWindowWin::OnError]line:"), std::string::npos) << printed;
  EXPECT_NE(printed.find(" errorCode:7  msg:no room"), std::string::npos) << printed;
  EXPECT_EQ(Heard(main, out),
            std::vector<std::string>{"meeting_event {\"method\":\"OnError\",\"params\":{\"code\":7,\"msg\":\"no room\"}}"});
  main.On([&] {
    DestroyWindow(sdk_main);
    DestroyWindow(video);
  });
}

TEST_F(PageCalls, TheSinkOutlivesItsWindowAndVideoFramesReachThePageFromTheirThread) {
  RootWindowWin* starter = out;
  RootWindowWin* other = Open(main, "tab");
  ASSERT_TRUE(other);
  main.On([&] {
    MeetingSdkSink::Get().SetWindow(nullptr);
    starter->HandleJsCallFunction(JsCallRecord{"h5.sdkinit", "{}", 1});
  });
  qevSdkEventCallBack* sink = sdk_double::Sink();
  ASSERT_EQ(sink, &MeetingSdkSink::Get());

  // A frame from the SDK's frame thread: the page gets the sizes and a copy of the bytes.
  {
    std::vector<unsigned char> frame = {1, 2, 3, 4, 5, 6};
    std::thread([&] { sink->OnVideoStart(2, 2, 6, frame.data()); }).join();
    std::fill(frame.begin(), frame.end(), 0);  // the SDK's buffer, reused once the call returns
  }
  EXPECT_EQ(Heard(main, starter),
            std::vector<std::string>{"onVideoStart {\"height\":2,\"size\":6,\"width\":2} bytes:1,2,3,4,5,6"});
  {
    std::vector<unsigned char> frame = {9};
    std::thread([&] { other->OnVideoStart(1, 1, 1, frame.data()); }).join();
  }
  EXPECT_EQ(Heard(main, other), std::vector<std::string>{"onVideoStart {\"height\":1,\"size\":1,\"width\":1} bytes:9"});

  // The window that started the SDK goes; the SDK's later events are dropped with a line.
  std::weak_ptr<client::RootWindow> gone = main.On([&] { return Manager()->GetRootWindowByName("OutMeetingWindow"); });
  main.On([&] { starter->Close(true); });
  ASSERT_TRUE(WaitUntil([&] { return gone.expired(); }));
  char text[] = "t";
  auto lines = LinesOf(main, [&] {
    sink->OnMeetingEvent(12, text);
    sink->OnJoinedMeeting();
    sink->OnLeaveMeeting();
    sink->OnError(1, "e");
  });
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("dropped") != std::string::npos; }), 4);
  std::thread([&] { sink->OnVideoStart(1, 1, 1, text); }).join();
  EXPECT_EQ(Heard(main, other), std::vector<std::string>{});
}

}  // namespace
