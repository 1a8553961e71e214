// The wrapper's connection: session, connect options, client description, flag and log function.
#include <json/json.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qev/testsupport/temp_folder.h"
#include "service_test_support.h"

namespace servicetest {
namespace {

Json::Value parse(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errors)) << text;
  return v;
}

struct ProxyCase {
  const char* name;
  std::shared_ptr<ProxyInfo> proxy;
  const char* expected;  // the whole options object
  bool warning;
};

TEST_F(WraperTest, ConnectOptionsByProxySettings) {
  auto ci = CommonInfo::GetInstance();
  const std::vector<ProxyCase> cases = {
      {"no proxy", nullptr,
       R"({"dialType":3,"dialCode":"86","jobExpiredEnable":1,"serverTimeStamp":18446744073709551615})", false},
      // What clearing the proxy leaves: no proxy either, not one at ":".
      {"cleared", std::make_shared<ProxyInfo>(),
       R"({"dialType":3,"dialCode":"86","jobExpiredEnable":1,"serverTimeStamp":18446744073709551615})", false},
      {"socks5 with a user", std::make_shared<ProxyInfo>(ProxyInfo{"socks5", "10.0.0.1", "1080", "ann", "pw1"}),
       R"({"dialType":3,"dialCode":"86","jobExpiredEnable":1,"serverTimeStamp":18446744073709551615,
           "proxyEnable":1,"proxyMode":1,"proxyServerAddress":"10.0.0.1:1080",
           "proxyAuth":1,"proxyServeruser":"ann","proxyServerPassword":"pw1"})", false},
      {"http with user and password", std::make_shared<ProxyInfo>(ProxyInfo{"http", "proxy.test", "3128", "bob", "pw2"}),
       R"({"dialType":3,"dialCode":"86","jobExpiredEnable":1,"serverTimeStamp":18446744073709551615,
           "proxyEnable":1,"proxyMode":1,"proxyServerAddress":"proxy.test:3128",
           "proxyAuth":1,"proxyServeruser":"bob","proxyServerPassword":"pw2"})", true},
      {"empty user", std::make_shared<ProxyInfo>(ProxyInfo{"socks5", "10.0.0.2", "1081", "", "unused"}),
       R"({"dialType":3,"dialCode":"86","jobExpiredEnable":1,"serverTimeStamp":18446744073709551615,
           "proxyEnable":1,"proxyMode":1,"proxyServerAddress":"10.0.0.2:1081"})", false},
  };
  ci->SetDialType(3);
  ci->SetDialCode("86");
  ci->SetServerTimeStamp(UINT64_MAX);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ci->SetProxyInfo(c.proxy);
    log.clear();
    wraper.Init(false, true);
    sessionkit::sim::setNextResult("mc_connect", 0);  // no connection: the next case connects again
    ASSERT_EQ(wraper.Connect2WSS("m", "7", "wss://signal.test/ws", "t"), 0);
    const std::string options = sessionkit::sim::session(handle()).options;
    EXPECT_EQ(parse(options), parse(c.expected));
    EXPECT_EQ(options, parse(options).toStyledString());  // the styled writer's text
    EXPECT_EQ(log.has("qevWebsocketWraper::Connect2WSS|not support"), c.warning);
    EXPECT_EQ(log.severityOf("qevWebsocketWraper::Connect2WSS|not support"), c.warning ? qevlog::warning : qevlog::none);
  }
}

TEST_F(WraperTest, ClientDescriptionGoesToTheLibraryInOrder) {
  auto ci = CommonInfo::GetInstance();
  CommonInfo::ClientInfoSources sources;
  sources.osVersion = [](int* major, int* minor) {
    *major = 10;
    *minor = 0;
    return true;
  };
  sources.is64bit = [] { return true; };
  sources.processorBrand = [] { return std::string("Test CPU"); };
  sources.timeZoneHours = [] { return 8; };
  sources.moduleFolder = "/nonexistent-module-folder/";
  ci->SetClientInfoSources(sources);
  struct Edition {
    const char* language;
    std::string bytes;
  };
  for (const Edition& e : {Edition{"zh-CN", "local-\xB9\xFA\xC4\xDA\xB0\xE6"}, Edition{"en-US", "intl-\xB9\xFA\xBC\xCA\xB0\xE6"}}) {
    SCOPED_TRACE(e.language);
    ci->SetLanguage(e.language);
    const std::string language = ci->GetClientInfo().language;
    wraper.Init(true, true);
    sessionkit::sim::setNextResult("mc_connect", 0);
    wraper.Connect2WSS("m", "7", "wss://signal.test/ws", "t");
    EXPECT_EQ(sessionkit::sim::session(handle()).clientInfo,
              (std::vector<std::string>{"windows", language, e.bytes, "8", "Windows 10 64bit  |  Test CPU", ""}));
  }
  ci->SetClientInfoSources({});
}

TEST_F(WraperTest, ConnectBeforeInitFillsTheTableAndCallsNothing) {
  EXPECT_EQ(wraper.Connect2WSS("m", "7", "wss://signal.test/ws", "t"), -1);
  EXPECT_TRUE(sessionkit::sim::calls().empty());
  EXPECT_EQ(wraper.SetLocalCameraMicrophoneStatus(true, true), -1);
  EXPECT_TRUE(sessionkit::sim::calls().empty());
  EXPECT_TRUE(log.linesOf("qevWebsocketWraper::SetLocalCameraMicrophoneStatus").empty());
}

TEST_F(WraperTest, InitCreatesTheSessionAndSendsTheStatus) {
  EXPECT_EQ(wraper.Init(true, true), 0);
  EXPECT_EQ(sessionkit::sim::calls().at(0).fn, "mc_new_controlSignal");
  EXPECT_EQ(sessionkit::sim::calls().at(1).args, "\"open\", \"close\"");
  EXPECT_TRUE(log.has("qevWebsocketWraper::Init| openCamera: 1 muteMic: 1"));
  EXPECT_TRUE(log.has("qevWebsocketWraper::SetLocalCameraMicrophoneStatus| cameraStatus: open muteMicStatus: close"));
  sessionkit::sim::setNextResult("mc_setLocalCameraMicrophoneStatus", -9);
  EXPECT_EQ(wraper.SetLocalCameraMicrophoneStatus(false, false), -9);
}

TEST_F(WraperTest, ConnectTwiceBeforeTheAnswerConnectsTwiceAndAfterItIsRefused) {
  wraper.Init(true, false);
  sessionkit::sim::setNextResult("mc_connect", 0);
  sessionkit::sim::setNextResult("mc_connect", 0);
  EXPECT_EQ(wraper.Connect2WSS("m", "7", "wss://signal.test/ws", "t"), 0);
  EXPECT_EQ(wraper.Connect2WSS("m", "7", "wss://signal.test/ws", "t"), 0);
  EXPECT_EQ(sessionkit::sim::countCalls("mc_connect"), 2);
  EXPECT_EQ(sessionkit::sim::countCalls("mc_init"), 2);
  EXPECT_EQ(sessionkit::sim::countCalls("mc_set_eventCallBack"), 2);
  EXPECT_EQ(sessionkit::sim::countCalls("mc_setLogCallBck"), 2);

  ASSERT_TRUE(sessionkit::sim::inject(handle(), 0, {}));
  ASSERT_TRUE(eventually([&] { return !receiver.lines().empty(); }));
  EXPECT_EQ(wraper.Connect2WSS("m", "7", "wss://signal.test/ws", "t"), -1);
  EXPECT_EQ(sessionkit::sim::countCalls("mc_connect"), 2);
  EXPECT_TRUE(log.has("qevWebsocketWraper::Connect2WSS| status error!"));
  EXPECT_EQ(log.severityOf("qevWebsocketWraper::Connect2WSS| status error!"), qevlog::error);
}

TEST_F(WraperTest, TextsReachTheLibraryUnchanged) {
  ASSERT_TRUE(connect("77", "room-77"));
  const auto s = sessionkit::sim::session(handle());
  EXPECT_EQ(s.meetingId, "room-77");
  EXPECT_EQ(s.userId, 77u);
  EXPECT_EQ(s.url, "wss://signal.test/ws");
  EXPECT_EQ(s.state, "connected");
}

TEST_F(WraperTest, ConnectTimeoutOnlyOnceConnected) {
  wraper.Init(true, false);
  sessionkit::sim::setNextResult("mc_connect", 0);
  wraper.Connect2WSS("m", "7", "wss://signal.test/ws", "t");
  wraper.SetConnectTimeout(30);
  EXPECT_EQ(sessionkit::sim::countCalls("mc_setConnectTimeout"), 0);
  sessionkit::sim::inject(handle(), 0, {});
  ASSERT_TRUE(eventually([&] { return !receiver.lines().empty(); }));
  wraper.SetConnectTimeout(30);
  EXPECT_EQ(sessionkit::sim::session(handle()).connectTimeout, 30);
  EXPECT_TRUE(log.has("qevWebsocketWraper::SetConnectTimeout| timeoutSec: 30"));
}

// Entries 0, 2 and 25 change the flag whether or not a receiver is registered.
TEST_F(WraperTest, ConnectionEntriesFlipTheFlag) {
  for (bool withReceiver : {true, false}) {
    SCOPED_TRACE(withReceiver ? "with a receiver" : "without a receiver");
    qevWebsocketWraper w;
    RecordingCallBack rec;
    if (withReceiver) w.RegisterCallBack(&rec);
    w.Init(true, false);
    sessionkit::sim::setNextResult("mc_connect", 0);
    w.Connect2WSS("m", "7", "wss://signal.test/ws", "t");
    const mc_handle h = handle();
    auto connected = [&] {
      // Only a connected wrapper sends requests.
      const int before = sessionkit::sim::countCalls("mc_getOnlineCount");
      w.GetOnlineCount();
      return sessionkit::sim::countCalls("mc_getOnlineCount") > before;
    };
    EXPECT_FALSE(connected());
    sessionkit::sim::inject(h, 0, {});
    EXPECT_TRUE(eventually(connected));
    sessionkit::sim::inject(h, 2, {int64_t{5}, std::string("lost")});
    EXPECT_TRUE(eventually([&] { return !connected(); }));
    sessionkit::sim::inject(h, 25, {});
    EXPECT_TRUE(eventually(connected));
    // The flag changes before the log line and the receiver's call: wait for those too.
    EXPECT_TRUE(eventually([&] { return log.has("qevWebsocketWraper::OnReconnectSuccess| m_isConnected:1"); }));
    if (withReceiver) {
      EXPECT_TRUE(eventually([&] { return rec.lines().size() >= 3; }));
      EXPECT_EQ(rec.lines(), (std::vector<std::string>{"OnConnectSuccess()", "OnDisConnect(5, \"lost\")", "OnReconnectSuccess()"}));
    }
    EXPECT_TRUE(log.has("qevWebsocketWraper::OnConnectSuccess| m_isConnected:1"));
    EXPECT_TRUE(log.has("qevWebsocketWraper::OnDisConnect| m_isConnected:0"));
    EXPECT_TRUE(log.has("qevWebsocketWraper::OnReconnectSuccess| m_isConnected:1"));
    sessionkit::sim::reset();
    log.clear();
  }
}

TEST_F(WraperTest, LibraryLogLinesExceptDebugGoToTheSdkLog) {
  wraper.Init(true, false);
  sessionkit::sim::setNextResult("mc_connect", 0);
  wraper.Connect2WSS("m", "7", "wss://signal.test/ws", "t");
  sessionkit::sim::injectLog(handle(), "D", "debug detail");
  sessionkit::sim::injectLog(handle(), "W", "slow server");
  sessionkit::sim::injectLog(handle(), "", "no level");
  ASSERT_TRUE(eventually([&] { return log.has("OnLogInfo_internal|wss:,no level"); }));
  EXPECT_EQ(log.linesOf("OnLogInfo_internal"),
            (std::vector<std::string>{"OnLogInfo_internal|wss:W,slow server", "OnLogInfo_internal|wss:,no level"}));
}

// The log file of a connect through a proxy with a password holds neither the password nor the token.
TEST_F(WraperTest, SdkLogFileHoldsNoSecrets) {
  const qev::testsupport::TempFolder folder("service-log-secrets-");
  ASSERT_EQ(qevlog::Init(folder.path().string(), "qevsdk", qevlog::verbose), 0);
  CommonInfo::GetInstance()->SetProxyInfo(
      std::make_shared<ProxyInfo>(ProxyInfo{"http", "proxy.test", "3128", "bob", "Proxy-Pass-41"}));
  const bool connected = connect("7", "secret-room");
  wraper.HandUp(true);
  wraper.LeaveMeeting();
  wraper.CloseConnect();
  const std::string file = qevlog::CurrentFile();
  qevlog::Shutdown();
  qevlog::SetMaxSeverity(qevlog::info);
  ASSERT_TRUE(connected);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  EXPECT_NE(all.find("wss:I,connect meeting=secret-room"), std::string::npos);  // the library's lines are there
  EXPECT_NE(all.find("qevWebsocketWraper::Connect2WSS"), std::string::npos);
  EXPECT_EQ(all.find("Proxy-Pass-41"), std::string::npos);
  EXPECT_EQ(all.find("token-1"), std::string::npos);
}

}  // namespace
}  // namespace servicetest
