// The main window's meeting page actions and the settings pages' devices over the real browser:
// crash server, statistics, user and login, meeting dispatch, language, quantum information,
// volumes, device lists and level meters, closing the settings page, and the settings page itself.
// The SDK is the recording double; its synchronous events are sent from its hooks, as the SDK does.
#include "app/app_base_info.h"
#include "app/quantum_manager.h"
#include "page_actions_fixture.h"
#include "qevsdk/qev_sdk.h"
#include "vlksdk/vlksdk_test.h"
#include "win32/user.h"

#include <json/json.h>

#include <sys/stat.h>

namespace {

// Two microphones, one camera, two speakers, as the SDK writes them.
const char kDevices[] = R"({
  "audiodefault" : "mic-2",
  "audiodevices" : [ { "id" : "default", "name" : "Default", "num" : 50 },
                     { "id" : "mic-2", "name" : "Desk-mic", "num" : 25 } ],
  "playoutdefault" : "spk-1",
  "playoutdevices" : [ { "id" : "default", "name" : "Default", "num" : 0 },
                       { "id" : "spk-1", "name" : "Speakers", "num" : 70 } ],
  "videodefault" : "cam-1",
  "videodevices" : [ { "id" : "cam-1", "name" : "Front camera", "num" : 0 } ]
})";

DeviceVolumeReport Report(int32_t level, const std::string& id) {
  DeviceVolumeReport r;
  std::memset(&r, 0, sizeof r);
  r.level = level;
  std::memcpy(r.deviceId, id.data(), std::min(id.size(), sizeof r.deviceId));
  return r;
}

std::string Styled(const char* json) {
  Json::Value v;
  Json::Reader().parse(json, v);
  return v.toStyledString();
}

std::string Servers() {
  std::string out;
  for (const auto& s : AppBaseInfo::GetInstance().GetCrashServers()) {
    out += s.id + "|" + s.status + "|" + s.accessMode + "|" + s.appId + "|" + s.appSecretKey + "|";
    for (const auto& u : s.urls) out += u + ",";
    out += ";";
  }
  return out;
}

TEST_F(PageActions, CrashServerIsTheLastCrashEntryUntilAnEntryIsBroken) {
  AppBaseInfo::GetInstance().SetCrashServers({});
  const std::string kept = "crash|b|m2|i2|k2|https://c2,https://c3,;";
  const struct {
    std::string params;
    std::string servers;  // afterwards
    const char* line;     // error line written, or null for none of them
  } rows[] = {
      {R"([{"id":"other","server":{"urls":["u0"]}},
          {"id":"crash","status":"a","server":{"accessMode":"m1","appId":"i1","appSecretKey":"k1","urls":["https://c1"]}},
          {"id":"crash","status":"b","server":{"accessMode":"m2","appId":"i2","appSecretKey":"k2",
                                               "urls":["https://c2","https://c3"]}}])",
       kept, nullptr},
      // A broken entry ends the handler: later entries are not looked at, the kept one stays.
      {R"([{"id":"crash","server":"x"},{"id":"crash","status":"c","server":{"urls":["u"]}}])", kept,
       "crash server is not object"},
      {R"([{"id":"crash","server":{"urls":"u"}}])", kept, "crash server urls is not ready"},
      {R"([{"id":"crash","server":{}}])", kept, "crash server urls is not ready"},
      {R"([{"id":"crash","server":{"urls":[]}}])", kept, "crash server url is empty"},
      {R"({"id":"crash"})", kept, "server config data is not array"},
      {"[{", kept, nullptr},
      // Wrong types count as absent; scalar addresses are taken as text, others skipped.
      {R"([{"id":["crash"],"server":{"urls":["no"]}},
          {"id":"crash","status":1,"server":{"accessMode":2,"appId":"i3","urls":[7,{"u":1},"https://c4",[1]]}}])",
       "crash|||i3||7,https://c4,;", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.params);
    auto lines = LinesOf(main, [&] { out->HandleJsCallFunction(JsCallRecord{"h5.app.serverConfig", row.params, 1}); });
    EXPECT_EQ(Servers(), row.servers);
    for (const char* line : {"crash server is not object", "crash server urls is not ready", "crash server url is empty",
                             "server config data is not array"})
      EXPECT_EQ(AnyHas(lines, line), row.line && std::string(row.line) == line) << line;
  }
  // The secret never shows in the dispatcher's line.
  auto lines = LinesOf(main, [&] {
    out->HandleJsCallFunction(JsCallRecord{"h5.app.serverConfig", rows[0].params, 1});
  });
  EXPECT_FALSE(AnyHas(lines, "k2"));
}

TEST_F(PageActions, StatisticsReachTheSdkOnlyWhileNoProxyIsInUse) {
  const std::string event = R"({"event":"join","cost":12})";
  auto send = [&] {
    sdk_double::Clear();
    main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.statsEvent", event, 1}); });
    return SdkCalls();
  };
  const std::vector<std::string> sent = {"OnStatsEvent(, '" + event + "')"};
  EXPECT_EQ(send(), sent);
  browser_test::StoreProxy(true);
  EXPECT_EQ(send(), std::vector<std::string>{});
  // A stored proxy that is switched off is no proxy in use.
  qevProxySetting::GetInstance()->StopProxy();
  EXPECT_EQ(send(), sent);
}

TEST_F(PageActions, UserInfoKeepsTheNidAndStartsTheQuantumKeysThatTheConditionsThenReport) {
  // The key service's credentials, as the deployment gives them.
  const auto conf = Folder() / "qevHalvora" / "quantum.conf";
  std::filesystem::create_directories(conf.parent_path());
  std::ofstream(conf) << "appId = \"app\";\nappKey = \"key\";\ncode = \"code\";\n";
  ASSERT_EQ(chmod(conf.c_str(), 0600), 0);
  qev::vlksdk::reset();
  QuantumManager::GetInstance()->SetAuthenticated(false);
  qev::vlksdk::KeyState keys;
  keys.phone = "13800000000";
  keys.totalKeySize = 100;
  keys.remainKeySize = 40;
  keys.nextGroupId = "grp-1";
  qev::vlksdk::setState(keys);

  // Before the manager has started: status false, sizes 0, no phone, no group.
  EXPECT_TRUE(Ask(main, out, "h5.quantum.getConditions", "{}"));
  EXPECT_TRUE(Ask(main, out, "h5.quantum.getGroupId", "{}"));
  EXPECT_EQ(Heard(main, out),
            (std::vector<std::string>{
                R"(answer h5.quantum.getConditions {"data":{"phone":"","remainKeySize":0,"status":false,"totalKeySize":0}})",
                R"(answer h5.quantum.getGroupId {"data":{"groupId":""}})"}));

  AppBaseInfo::GetInstance().SetNid("before");
  const struct {
    std::string params;
    const char* nid;  // kept afterwards
    bool to_sdk;
    bool started;  // the key service was asked to register and authenticate
  } rows[] = {
      {R"({"nid":"u-7","name":"Ada","lzEnabled":false})", "u-7", true, false},
      {R"({"nid":5,"lzEnabled":"true"})", "", true, false},
      {"{nid", "", false, false},
      {R"({"nid":"u-8","lzEnabled":true})", "u-8", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.params);
    sdk_double::Clear();
    qev::vlksdk::clearCalls();
    auto lines = LinesOf(main, [&] { out->HandleJsCallFunction(JsCallRecord{"h5.userInfo", row.params, 1}); });
    EXPECT_EQ(AppBaseInfo::GetInstance().GetNid(), row.nid);
    EXPECT_EQ(SdkCalls(), row.to_sdk ? std::vector<std::string>{"RunSettingCommond(h5.userInfo, '" + row.params + "')"}
                                     : std::vector<std::string>{});
    EXPECT_EQ(AnyHas(lines, " parse json err"), !row.to_sdk);
    const auto asked = qev::vlksdk::calls();
    const bool started = std::any_of(asked.begin(), asked.end(), [](const std::string& c) { return c.rfind("initAuth", 0) == 0; });
    EXPECT_EQ(started, row.started);
  }
  EXPECT_TRUE(QuantumManager::GetInstance()->IsAuthenticated());

  EXPECT_TRUE(Ask(main, out, "h5.quantum.getConditions", "{}"));
  EXPECT_TRUE(Ask(main, out, "h5.quantum.getGroupId", "{}"));
  EXPECT_EQ(Heard(main, out),
            (std::vector<std::string>{
                R"(answer h5.quantum.getConditions {"data":{"phone":"13800000000","remainKeySize":40,"status":true,"totalKeySize":100}})",
                R"(answer h5.quantum.getGroupId {"data":{"groupId":"grp-1"}})"}));
  QuantumManager::GetInstance()->SetAuthenticated(false);
  qev::vlksdk::reset();
  std::filesystem::remove(conf);
}

TEST_F(PageActions, LoginStateIsStoredAndALogoutStopsTheMetrics) {
  const std::string stop_metrics = "InvokeNativeCmd(notify_doc_configinfo, '" + Styled(R"({"enabledMetricsFlag":0})") + "', true)";
  const struct {
    const char* params;
    std::vector<std::string> calls;
    bool login;
    const char* nid;
  } rows[] = {
      {R"({"isLogin":true})", {}, true, "n1"},
      {R"({"isLogin":false})", {stop_metrics}, false, ""},
      // Absent, of the wrong type or not JSON: nothing at all.
      {R"({"isLogin":"false"})", {}, true, "n1"},
      {R"({"isLogin":0})", {}, true, "n1"},
      {"{}", {}, true, "n1"},
      {"[false]", {}, true, "n1"},
      {"nope", {}, true, "n1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.params);
    AppBaseInfo::GetInstance().SetLoginState(true);
    AppBaseInfo::GetInstance().SetNid("n1");
    sdk_double::Clear();
    main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.login.state", row.params, 1}); });
    EXPECT_EQ(SdkCalls(), row.calls);
    EXPECT_EQ(AppBaseInfo::GetInstance().IsLogin(), row.login);
    EXPECT_EQ(AppBaseInfo::GetInstance().GetNid(), row.nid);
  }
}

TEST_F(PageActions, DispatchDeferredUntilTheMeetingEndsIsNotRepeatedAndAnsweredOnce) {
  std::atomic<int> answer{2};
  std::vector<std::string> payloads;
  sdk_double::SetCommandHook([&](const char* command, void* payload) {
    if (std::strcmp(command, "meeting_scheduling") != 0) return 0;
    payloads.push_back(static_cast<const char*>(payload));
    return answer.load();
  });
  const std::string dispatch = R"({"dialDuration":30,"meeting_name":"Weekly","dispatcher_name":"Lee"})";
  auto run = [&](const std::string& params) {
    payloads.clear();
    return LinesOf(main, [&] { out->HandleJsCallFunction(JsCallRecord{"h5.notify.dispatch.command", params, 4}); });
  };

  // 2: the SDK joins once the current meeting is left; nothing is answered yet.
  auto lines = run(dispatch);
  EXPECT_TRUE(AnyHas(lines, "begin dispatch meeting"));
  ASSERT_EQ(payloads.size(), 1u);
  Json::Value sent;
  ASSERT_TRUE(Json::Reader().parse(payloads[0], sent));
  EXPECT_EQ(payloads[0], sent.toStyledString());
  const HWND hwnd = main.On([&] { return out->GetWindowHandle(); });
  EXPECT_EQ(sent["hwnd"].asInt64(), static_cast<Json::Int64>(reinterpret_cast<intptr_t>(hwnd)));
  EXPECT_EQ(sent["meeting_name"].asString(), "Weekly");
  EXPECT_EQ(sent["dialDuration"].asInt(), 30);
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{});

  // The same dispatch again while it waits: only the line.
  lines = run(dispatch);
  EXPECT_TRUE(AnyHas(lines, "had dispatch,need to wait"));
  EXPECT_FALSE(AnyHas(lines, "begin dispatch meeting"));
  EXPECT_TRUE(payloads.empty());

  // The meeting was left: the page hears the join, and the same text is a new dispatch again.
  main.On([&] { out->OnMeetingEvent(kQevEventLeftForDispatch, nullptr); });
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{R"(dispatchResult {"join":true})"});
  const struct {
    int result;
    const char* heard;
  } results[] = {{0, R"(dispatchResult {"join":true})"}, {1, R"(dispatchResult {"join":false})"},
                 {-1, R"(dispatchResult {"join":false})"}};
  for (const auto& r : results) {
    SCOPED_TRACE(r.result);
    answer = r.result;
    run(dispatch);
    EXPECT_EQ(payloads.size(), 1u);
    EXPECT_EQ(Heard(main, out), std::vector<std::string>{r.heard});
  }
  // Texts the SDK cannot use never reach it.
  for (const char* bad : {"not json", "null", "[1]", "7"}) {
    SCOPED_TRACE(bad);
    lines = run(bad);
    EXPECT_TRUE(AnyHas(lines, "json param error"));
    EXPECT_TRUE(payloads.empty());
  }
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{});
}

TEST_F(PageActions, LanguageGoesToTheApplicationAndTheSdk) {
  AppBaseInfo::GetInstance().SetAppLanguage("zh-CN");
  const struct {
    const char* params;
    std::vector<std::string> calls;
    const char* stored;
  } rows[] = {
      {R"({"lang":"en-US"})", {"SetLanguage(en-US)"}, "en-US"},
      {"{lang", {}, "en-US"},
      // A missing member reads as empty text, as does one of the wrong type.
      {R"({"lang":["zh-CN"]})", {"SetLanguage()"}, ""},
      {R"({"lang":"zh-CN"})", {"SetLanguage(zh-CN)"}, "zh-CN"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.params);
    sdk_double::Clear();
    main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.switchLanguage", row.params, 1}); });
    std::vector<std::string> calls;
    for (const auto& c : sdk_double::Detailed())
      if (c.arg != "h5.adjustPageWH") calls.push_back(c.name + "(" + c.arg + ")");
    EXPECT_EQ(calls, row.calls);
    EXPECT_EQ(AppBaseInfo::GetInstance().GetAppLanguage(), row.stored);
  }
}

TEST_F(PageActions, VolumeEventsReachThePageOnlyAfterItHasAskedForAVolume) {
  // The SDK reports the asked volume inside the call (events 9 and 10).
  sdk_double::SetSettingHook([&](const char* name, void*) {
    if (std::strcmp(name, "get.playoutVolume") == 0) {
      auto r = Report(42, "spk-1");
      out->OnMeetingEvent(kQevEventPlayoutVolume, &r);
    } else if (std::strcmp(name, "get.recordVolume") == 0) {
      auto r = Report(17, "mic-1");
      out->OnMeetingEvent(kQevEventRecordVolume, &r);
    }
    return 0;
  });
  auto report = [&](int code, int32_t level, const std::string& id) {
    auto r = Report(level, id);
    main.On([&] { out->OnMeetingEvent(code, &r); });
  };

  // Before the first request the volumes are only stored.
  report(kQevEventPlayoutVolume, 5, "spk-1");
  report(kQevEventRecordVolume, 6, "mic-1");
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{});
  main.On([&] {
    EXPECT_EQ(out->speaker_volume(), 5);
    EXPECT_EQ(out->mic_volume(), 6);
  });

  // The answer is the reported volume; the report inside the call sends no event.
  EXPECT_TRUE(Ask(main, out, "get.playoutVolume", "{deviceId: 'spk-1'}"));
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{"answer get.playoutVolume 42"});
  const auto calls = SdkCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), R"(RunSettingCommond(get.playoutVolume, '{"deviceId":"spk-1"}'))"),
            calls.end());

  // From then on both kinds of report reach the page (the default device's repeat included).
  report(kQevEventPlayoutVolume, 60, "default");
  report(kQevEventRecordVolume, 30, "mic-1");
  EXPECT_EQ(Heard(main, out), (std::vector<std::string>{R"(updateSpeakerNum {"deviceId":"default","num":60})",
                                                        R"(updateMicNum {"deviceId":"mic-1","num":30})"}));
  EXPECT_TRUE(Ask(main, out, "get.recordVolume", "{deviceId: 'mic-1'}"));
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{"answer get.recordVolume 17"});

  // A device id that fills the report is read within it.
  report(kQevEventRecordVolume, 1, std::string(sizeof(DeviceVolumeReport::deviceId), 'a'));
  EXPECT_EQ(Heard(main, out),
            std::vector<std::string>{R"(updateMicNum {"deviceId":")" + std::string(1020, 'a') + R"(","num":1})"});

  // A window whose SDK reports nothing answers 0.
  RootWindowWin* other = Open(main, "tab");
  ASSERT_TRUE(other);
  sdk_double::SetSettingHook([](const char*, void*) { return -1; });
  EXPECT_TRUE(Ask(main, other, "get.playoutVolume", "{}"));
  EXPECT_EQ(Heard(main, other), std::vector<std::string>{"answer get.playoutVolume 0"});
}

// The answer text of a "deviceList" call as the page heard it: the ids of the list inside.
std::vector<std::string> AnsweredIds(const std::string& heard, const std::string& prefix) {
  if (heard.rfind(prefix, 0) != 0) return {"(not an answer) " + heard};
  Json::Value root, list;
  if (!Json::Reader().parse(heard.substr(prefix.size()), root) || !root["data"]["deviceList"].isString())
    return {"(no text) " + heard};
  if (!Json::Reader().parse(root["data"]["deviceList"].asString(), list) || !list.isArray()) return {"(no list)"};
  std::vector<std::string> ids;
  for (const auto& item : list) ids.push_back(item["deviceId"].asString());
  return ids;
}

TEST_F(PageActions, DeviceListCallAnswersEachTypeFromTheListTheSdkJustSent) {
  std::vector<std::string> asked;
  sdk_double::SetSettingHook([&](const char* name, void* buffer) {
    if (std::strcmp(name, "deviceList") != 0) return 0;
    asked.push_back(static_cast<const char*>(buffer));
    out->OnMeetingEvent(kQevEventDeviceList, const_cast<char*>(kDevices));
    return 0;
  });
  const struct {
    const char* params;
    const char* type;  // as the SDK was asked
    std::vector<std::string> ids;
  } rows[] = {
      {"{type: 1}", "1", {"cam-1"}},
      {"{type: 2}", "2", {"default", "spk-1"}},
      {"{type: 3}", "3", {"default", "mic-2"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.params);
    asked.clear();
    EXPECT_TRUE(Ask(main, out, "deviceList", row.params));
    auto heard = Heard(main, out);
    EXPECT_EQ(heard.size(), 1u);
    if (heard.empty()) continue;
    EXPECT_EQ(AnsweredIds(heard[0], "answer deviceList "), row.ids);
    EXPECT_EQ(asked, std::vector<std::string>{row.type});
  }
  // Other types: an empty answer; a type of the wrong kind is 0.
  asked.clear();
  EXPECT_TRUE(Ask(main, out, "deviceList", "{type: 5}"));
  EXPECT_TRUE(Ask(main, out, "deviceList", "{type: '1'}"));
  EXPECT_EQ(Heard(main, out), (std::vector<std::string>{"answer deviceList ", "answer deviceList "}));
  EXPECT_EQ(asked, (std::vector<std::string>{"5", "0"}));
  // Text that does not parse: a line and no answer.
  asked.clear();
  auto lines = LinesOf(main, [&] { out->HandleJsCallFunction(JsCallRecord{"deviceList", "{type", 1}); });
  EXPECT_TRUE(AnyHas(lines, " parse json error "));
  EXPECT_TRUE(asked.empty());
}

TEST_F(PageActions, DeviceChangesSendTheFreshListAndTheSelection) {
  std::string devices = kDevices;
  int sdk_answer = 0;
  const std::string mics =
      R"({"deviceId":"mic-2","deviceList":[{"deviceId":"default","deviceName":"Default","num":50},)"
      R"({"deviceId":"mic-2","deviceName":"Desk-mic","num":25}]})";
  const std::string speakers =
      R"({"deviceId":"spk-1","deviceList":[{"deviceId":"default","deviceName":"Default","num":0},)"
      R"({"deviceId":"spk-1","deviceName":"Speakers","num":70}]})";
  const struct {
    int code;
    const char* asked;
    std::vector<std::string> heard;
  } rows[] = {
      {kQevEventMicrophoneChanged, "3", {"updateRecordList " + mics, R"(setSettingSelect {"deviceId":"mic-2","type":"3"})"}},
      {kQevEventSpeakerChanged, "2", {"updatePlayoutList " + speakers, R"(setSettingSelect {"deviceId":"spk-1","type":"2"})"}},
      {kQevEventCameraChanged, "1", {R"(setSettingSelect {"deviceId":"cam-1","type":"1"})"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    sdk_double::Clear();
    sdk_double::SetSettingHook([&](const char* name, void*) {
      if (std::strcmp(name, "deviceList") == 0 && sdk_answer == 0)
        out->OnMeetingEvent(kQevEventDeviceList, devices.data());
      return sdk_answer;
    });
    main.On([&] { out->OnMeetingEvent(row.code, nullptr); });
    EXPECT_EQ(SdkCalls(), std::vector<std::string>{"RunSettingCommond(deviceList, '" + std::string(row.asked) + "')"});
    EXPECT_EQ(Heard(main, out), row.heard);
  }
  // The SDK reports no microphones: an empty list beside the current id kept.
  devices = R"({"playoutdevices":[]})";
  main.On([&] { out->OnMeetingEvent(kQevEventMicrophoneChanged, nullptr); });
  EXPECT_EQ(Heard(main, out), (std::vector<std::string>{R"(updateRecordList {"deviceId":"mic-2","deviceList":[]})",
                                                        R"(setSettingSelect {"deviceId":"mic-2","type":"3"})"}));
  // Without an SDK the kept lists are sent.
  sdk_answer = -1;
  main.On([&] { out->OnMeetingEvent(kQevEventSpeakerChanged, nullptr); });
  EXPECT_EQ(Heard(main, out), (std::vector<std::string>{R"(updatePlayoutList {"deviceId":"spk-1","deviceList":[]})",
                                                        R"(setSettingSelect {"deviceId":"spk-1","type":"2"})"}));
  // The exact text, as jsoncpp styles it.
  main.On([&] {
    std::string text;
    out->BuildDeviceSelectText(3, text);
    EXPECT_EQ(text, "{\n\t\"deviceId\" : \"mic-2\",\n\t\"deviceList\" : []\n}\n");
  });
}

TEST_F(PageActions, LevelTimersReportTheSdksLevelInPercent) {
  int32_t level = 0;
  int sdk_answer = 0;
  sdk_double::SetSettingHook([&](const char* name, void* buffer) {
    // The SDK writes exactly 4 bytes (ASan checks the caller's buffer).
    if (sdk_answer == 0 && std::strstr(name, "Level")) std::memcpy(buffer, &level, sizeof level);
    return sdk_answer;
  });
  const struct {
    int32_t level;
    const char* percent;
  } rows[] = {{0, "0"}, {16384, "50"}, {32767, "100"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level);
    level = row.level;
    main.On([&] {
      SendMessageW(out->GetWindowHandle(), WM_TIMER, client::kPlayoutLevelTimer, 0);
      SendMessageW(out->GetWindowHandle(), WM_TIMER, client::kRecordLevelTimer, 0);
    });
    EXPECT_EQ(Heard(main, out), (std::vector<std::string>{std::string("setPlayoutLevel ") + row.percent,
                                                          std::string("setRecordLevel ") + row.percent}));
  }
  const auto calls = SdkCalls();
  EXPECT_EQ(calls.back(), "RunSettingCommond(get.recordLevel, '')");
  // Without an SDK nothing is written: 0.
  level = 20000;
  sdk_answer = -1;
  main.On([&] { out->UpdateSpeakerLevel(); });
  EXPECT_EQ(Heard(main, out), std::vector<std::string>{"setPlayoutLevel 0"});
}

TEST_F(PageActions, ClosingTheSettingsPageStopsWhatItStartedFirst) {
  // The program goes on while the out-of-meeting window is open.
  const struct {
    std::vector<const char*> started;
    std::vector<std::string> stops;
  } rows[] = {
      {{"start.playoutTest", "start.recordTest", "open.camera"},
       {"RunSettingCommond(stop.playoutTest, '')", "RunSettingCommond(stop.recordTest, '')",
        "RunSettingCommond(close.camera, '')"}},
      {{"start.recordTest"}, {"RunSettingCommond(stop.recordTest, '')"}},
      {{"start.playoutTest", "stop.playoutTest", "open.camera"}, {"RunSettingCommond(close.camera, '')"}},
      {{}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stops.size());
    RootWindowWin* setting = Open(main, "InMeetingWindow_setting");
    ASSERT_TRUE(setting);
    std::weak_ptr<client::RootWindow> weak = main.On([&] { return Manager()->GetRootWindowByName("InMeetingWindow_setting"); });
    main.On([&] {
      for (const char* name : row.started) setting->HandleJsCallFunction(JsCallRecord{name, "{}", 1});
    });
    sdk_double::Clear();
    std::vector<std::string> during_close;
    main.On([&] {
      setting->HandleJsCallFunction(JsCallRecord{"wnd.close", "{}", 2});
      during_close = SdkCalls();
      EXPECT_EQ(setting->GetWindowHandle(), nullptr);
    });
    EXPECT_EQ(during_close, row.stops);
    EXPECT_TRUE(WaitUntil([&] { return weak.expired(); }));
  }
}

TEST_F(PageActions, DualScreenSettingReachesTheSdkTwice) {
  const std::string params = R"({"enable":true})";
  main.On([&] { out->HandleJsCallFunction(JsCallRecord{"h5.setting.enableDoubleScreen", params, 1}); });
  EXPECT_EQ(SdkCalls(), (std::vector<std::string>{"RunSettingCommond(h5.setting.enableDoubleScreen, '" + params + "')",
                                                  "RunSettingCommond(setting.enableDoubleScreen, '" + params + "')"}));
}

TEST_F(PageActions, NoParameterTextMakesAnActionThrow) {
  sdk_double::SetCommandHook([](const char*, void*) { return 2; });
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  const std::vector<std::string> texts = {
      "", "null", "[1]", "3", "\"s\"", "{\"type\":{}}", deep,
      R"({"lang":[1],"isLogin":1,"nid":{},"lzEnabled":"x","type":1e40,"id":"crash","server":[]})",
      R"([{"id":"crash","server":{"urls":[null,{"a":[]},1.5]}}, 7, null])",
  };
  for (const char* name : {"h5.app.serverConfig", "h5.statsEvent", "h5.userInfo", "h5.login.state",
                           "h5.notify.dispatch.command", "h5.switchLanguage", "h5.quantum.getConditions",
                           "h5.quantum.getGroupId", "get.playoutVolume", "get.recordVolume", "deviceList",
                           "h5.setting.enableDoubleScreen"}) {
    for (const auto& text : texts) {
      SCOPED_TRACE(std::string(name) + " " + text.substr(0, 40));
      main.On([&] { EXPECT_NO_THROW(out->HandleJsCallFunction(JsCallRecord{name, text, 1})); });
    }
  }
  // Device-list texts of the SDK, likewise.
  for (const auto& text : texts)
    main.On([&] { EXPECT_NO_THROW(out->OnMeetingEvent(kQevEventDeviceList, const_cast<char*>(text.c_str()))); });
  main.On([&] { EXPECT_NO_THROW(out->OnMeetingEvent(kQevEventDeviceList, nullptr)); });
}

// The application's own settings page in the settings window: lists, volumes, a live level, the
// close button.
TEST_F(PageActions, SettingsPageShowsDevicesVolumesAndLevelsAndClosesItself) {
  int32_t level = 16384;
  sdk_double::SetSettingHook([&](const char* name, void* buffer) {
    const std::string n = name;
    // The SDK's events reach the window that started it, which hands them to the in-meeting one.
    if (n == "deviceList") {
      out->OnMeetingEvent(kQevEventDeviceList, const_cast<char*>(kDevices));
    } else if (n == "get.playoutVolume" || n == "get.recordVolume") {
      Json::Value v;
      Json::Reader().parse(static_cast<const char*>(buffer), v);
      auto r = Report(n == "get.playoutVolume" ? 35 : 64, v["deviceId"].asString());
      out->OnMeetingEvent(n == "get.playoutVolume" ? kQevEventPlayoutVolume : kQevEventRecordVolume, &r);
    } else if (n == "get.playoutLevel" || n == "get.recordLevel") {
      std::memcpy(buffer, &level, sizeof level);
    }
    return 0;
  });
  RootWindowWin* setting = Open(main, "InMeetingWindow_setting", "qev://localhost/dist/setting.html?from=meeting&page=1",
                                "window.settings && window.settings.lists === 3");
  ASSERT_TRUE(setting);
  CefRefPtr<CefBrowser> browser = main.On([&] { return setting->GetBrowser(); });
  auto value = [&](const std::string& script) {
    std::string text;
    cef_test::RunScript(browser, script, &text);
    return text;
  };
  ASSERT_TRUE(cef_test::WaitForScript(browser, "document.getElementById('speaker-volume-text').textContent === '35'"));
  ASSERT_TRUE(cef_test::WaitForScript(browser, "document.getElementById('mic-volume-text').textContent === '64'"));
  EXPECT_EQ(value("[...document.getElementById('microphone').options].map((o) => o.value).join(',')"), "\"default,mic-2\"");
  EXPECT_EQ(value("[...document.getElementById('camera').options].map((o) => o.textContent).join(',')"), "\"Front camera\"");

  // The SDK's changes: the current microphone, a volume of the shown speaker.
  main.On([&] { out->OnMeetingEvent(kQevEventMicrophoneChanged, nullptr); });
  EXPECT_TRUE(cef_test::WaitForScript(browser, "document.getElementById('microphone').value === 'mic-2'"));
  auto r = Report(80, "default");
  main.On([&] { out->OnMeetingEvent(kQevEventPlayoutVolume, &r); });
  EXPECT_TRUE(cef_test::WaitForScript(browser, "document.getElementById('speaker-volume-text').textContent === '80'"));

  // The speaker test: its timer's tick shows the level.
  ASSERT_TRUE(cef_test::Click(browser, "#speaker-test"));
  ASSERT_TRUE(WaitUntil([] {
    auto calls = sdk_double::Calls();
    return std::find(calls.begin(), calls.end(), "RunSettingCommond start.playoutTest") != calls.end();
  }));
  main.On([&] { SendMessageW(setting->GetWindowHandle(), WM_TIMER, client::kPlayoutLevelTimer, 0); });
  EXPECT_TRUE(cef_test::WaitForScript(browser, "document.getElementById('speaker-level-text').textContent === '50'"));
  if (const char* shots = std::getenv("QEV_TEST_SHOTS")) {
    std::vector<unsigned char> png;
    if (cef_test::Screenshot(browser, &png))
      std::ofstream(std::string(shots) + "/setting.png", std::ios::binary).write(reinterpret_cast<char*>(png.data()), png.size());
  }

  // The close button: the test still running is stopped, then the window goes.
  std::weak_ptr<client::RootWindow> weak = main.On([&] { return Manager()->GetRootWindowByName("InMeetingWindow_setting"); });
  sdk_double::Clear();
  ASSERT_TRUE(cef_test::Click(browser, "#close"));
  browser = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return weak.expired(); }));
  // The level timer may still tick meanwhile: its polls left aside.
  std::vector<std::string> calls;
  for (const auto& c : sdk_double::Calls())
    if (c.find("Level") == std::string::npos) calls.push_back(c);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "RunSettingCommond stop.playoutTest");
  EXPECT_EQ(std::find(calls.begin(), calls.end(), "RunSettingCommond stop.recordTest"), calls.end());
}

}  // namespace
