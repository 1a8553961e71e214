// The wrapper object and its lifecycle: instance, init records and options, join, leave, uninit,
// the meeting-level requests and the quantum key.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "qev/testsupport/temp_folder.h"
#include "qevsdk/common_info.h"
#include "qevtestbed/engine_test_support.h"

using namespace enginetest;
using ::testing::_;


class LifecycleTest : public EngineTest {
 protected:
  void SetUp() override {
    if (sim::lastEngineId() == 0) {
      // A fresh process (ctest runs each case alone): before any init, one object from two
      // calls, and it already holds a meeting object.
      freshInstance = OrvoMeetEngine::GetInstance();
      freshMeeting = freshInstance->GetMeeting();
    }
    EngineTest::SetUp();
  }
  void TearDown() override {
    CommonInfo::GetInstance()->SetProxyInfo(nullptr);
    EngineTest::TearDown();
  }
  OrvoMeetEngine* freshInstance = nullptr;
  orvortc::OrvoMeeting* freshMeeting = nullptr;
};

TEST_F(LifecycleTest, OneInstanceWithAMeetingObjectBeforeInit) {
  if (freshInstance) {
    EXPECT_EQ(freshInstance, OrvoMeetEngine::GetInstance());
    EXPECT_NE(freshMeeting, nullptr);
  }
  EXPECT_EQ(OrvoMeetEngine::GetInstance(), OrvoMeetEngine::GetInstance());
  EXPECT_NE(engine->GetMeeting(), nullptr);
  EXPECT_NE(engine->getAudio(), nullptr);
  EXPECT_NE(engine->getVideo(), nullptr);
  EXPECT_NE(engine->GetWhiteboard(), nullptr);
  EXPECT_FALSE(engine->IsJoined());
}

TEST_F(LifecycleTest, InitRegistersAndSetsOptionsEachTime) {
  // Init again on the same meeting object: registers again, initialises again, options again.
  orvortc::OrvoMeeting* before = engine->GetMeeting();
  ASSERT_EQ(engine->init(&view, "app-2", "https://other.example"), 0);
  EXPECT_EQ(engine->GetMeeting(), before);
  EXPECT_EQ(sim::lastEngineId(), eid);
  const int layers = CommonInfo::GetInstance()->GetMaxSimulcastLayerNum();
  const std::vector<std::string> expected = {
      "enableStats enable=1",
      "initialize appId=app-2, serverUrl=https://other.example, settings=1,0,0, proxyType=, proxyHost=, "
      "proxyPort=0, proxyUser=, proxyPassword=",
      "setOption id=19, size=4, value=3500",
      "setOption id=34, size=4, value=3",
      "setOption id=35, size=4, value=3",
      "setOption id=36, size=4, value=3",
      "setOption id=26, size=4, value=" + std::to_string(layers),
  };
  EXPECT_EQ(CallsOf(eid, {"enableStats", "initialize", "setOption"}), expected);
  EXPECT_TRUE(layers == 2 || layers == 3);
  EXPECT_TRUE(log.has({"orvo version:1.7.7.0"}));
  EXPECT_FALSE(log.anyContains("proxy info:"));
  // Six callbacks: meeting, audio, video, sharing, role, message; statistics observer; nothing for
  // the network part. Events of each registered part reach the view.
  sim::post(eid, [](orvortc::IRtcEngineEventHandler& h) {
    h.onCloseResult(5);
    h.onAudioDefaultDeviceChanged("mic-x", 1);
    h.onVideoStartResult(3, 0);
    h.onSharingStartResult(0);
    h.onTopicMessage("t", 7, "hi", 2, 0);
  });
  ASSERT_TRUE(PumpUntil([&] { return view.has("topic t 7 [hi]"); }));
  EXPECT_TRUE(view.has("close 5"));
  EXPECT_TRUE(view.has("adefault [mic-x] 1"));
  EXPECT_TRUE(view.has("vresult 3 0"));
  EXPECT_TRUE(view.has("sharestart 1"));
}

TEST_F(LifecycleTest, FailedCoreInitIsReturnedAndSetsNoOption) {
  sim::setNextResult("initialize", -42, eid);
  EXPECT_EQ(engine->init(&view, "app", "srv"), -42);
  EXPECT_TRUE(CallsOf(eid, {"setOption"}).empty());
}

TEST_F(LifecycleTest, InitAfterUninitMakesANewMeetingObject) {
  engine->uninit();
  EXPECT_EQ(engine->GetMeeting(), nullptr);
  EXPECT_EQ(engine->getAudio(), nullptr);
  EXPECT_TRUE(engine->updateUserName("after"));  // true, no call
  ASSERT_EQ(engine->init(&view, "app", "srv"), 0);
  EXPECT_NE(engine->GetMeeting(), nullptr);
  EXPECT_EQ(sim::lastEngineId(), eid + 1);
  EXPECT_EQ(sim::countCalls(eid, "updateUserName"), 0);
}

struct ProxyRow {
  const char* name;
  const char* type;
  const char* port;
  const char* expectedPort;
};

class ProxyTest : public LifecycleTest, public ::testing::WithParamInterface<ProxyRow> {};

TEST_P(ProxyTest, ProxyFieldsReachTheCore) {
  const ProxyRow& row = GetParam();
  auto proxy = std::make_shared<ProxyInfo>();
  proxy->type = row.type;
  proxy->ip = "10.1.2.3";
  proxy->port = row.port;
  proxy->username = "alice";
  proxy->password = "s3cret";
  CommonInfo::GetInstance()->SetProxyInfo(proxy);
  ASSERT_EQ(engine->init(&view, "app", "srv"), 0);
  const auto calls = CallsOf(eid, {"initialize"});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::string("initialize appId=app, serverUrl=srv, settings=1,0,0, proxyType=") + row.type +
                          ", proxyHost=10.1.2.3, proxyPort=" + row.expectedPort +
                          ", proxyUser=alice, proxyPassword=<set>");
  EXPECT_TRUE(log.has({std::string("proxy info:10.1.2.3,") + row.port + "," + row.type}));
  EXPECT_FALSE(log.anyContains("s3cret"));
}

INSTANTIATE_TEST_SUITE_P(Rows, ProxyTest,
                         ::testing::Values(ProxyRow{"Socks5", "socks5", "1080", "1080"},
                                           ProxyRow{"EmptyPort", "http", "", "0"},
                                           ProxyRow{"NotANumber", "http", "80x", "0"},
                                           ProxyRow{"Above16Bits", "http", "70000", "0"},
                                           ProxyRow{"Highest", "http", "65535", "65535"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, RefusedJoinReportsAuthFailureThenEngineErrorAndClearsMaps) {
  Peer peer("m-join", 2002);
  ASSERT_TRUE(RoomHas("m-join", 1));
  Join("m-join", 1001);
  peer.startCamera();
  int w = 9001;
  VideoSubscribeConfig cfg{1};
  ASSERT_TRUE(PumpUntil([&] { return engine->GetVideoStreamId(2002) > 0; }));
  ASSERT_EQ(engine->subscribeVideoStream(2002, engine->GetVideoStreamId(2002), reinterpret_cast<void*>(intptr_t{w}),
                                         &cfg, false, false),
            0);
  ASSERT_FALSE(engine->streamRenders().empty());
  view.clear();
  sim::setNextResult("joinChannel", -3, eid);
  {
    ::testing::InSequence seq;
    EXPECT_CALL(view, onAuthFailure(-3));
    EXPECT_CALL(view, onEngineError(-3));
  }
  EXPECT_FALSE(engine->joinMeeting(MeetingJoinParam{"m-join-2", "bad", 1001, "Me"}));
  // The error is posted; a post from the UI thread runs at once, so both are in before the return.
  std::vector<std::string> got;
  for (auto& e : view.events())
    if (e.rfind("auth", 0) == 0 || e.rfind("error", 0) == 0) got.push_back(e);
  EXPECT_EQ(got, (std::vector<std::string>{"auth -3", "error -3"}));
  EXPECT_TRUE(engine->streamRenders().empty());
  EXPECT_TRUE(engine->profileWindows().empty());
  EXPECT_TRUE(engine->subscribedProfiles().empty());
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::joinMeeting]line:", " type:3, data:{ m_operationType:1 m_number:m-join-2",
                       "m_result:-3 }"}));
}

TEST_F(LifecycleTest, LeaveResults) {
  Join();
  struct Row {
    int code;
    bool reported;
  };
  for (Row row : {Row{-4, false}, Row{-3, true}}) {
    view.clear();
    sim::setNextResult("leaveChannel", row.code, eid);
    EXPECT_FALSE(engine->leaveMeeting());
    Drain();
    EXPECT_EQ(view.count("error " + std::to_string(row.code)), row.reported ? 1u : 0u) << row.code;
  }
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::leaveMeeting]line:", " type:8, data:{ m_number:", "m_result:-3 }"}));
  view.clear();
  EXPECT_TRUE(engine->leaveMeeting());
  EXPECT_EQ(sim::countCalls(eid, "unsubscribeTopic"), 3);
  ASSERT_TRUE(PumpUntil([&] { return view.has("state 8 0"); }));
  EXPECT_FALSE(engine->IsJoined());
}

TEST_F(LifecycleTest, UninitLeavesOnlyAnOpenMeeting) {
  engine->uninit();  // state 0: no leave
  EXPECT_EQ(sim::countCalls(eid, "leaveChannel"), 0);
  EXPECT_EQ(sim::countCalls(eid, "release"), 1);
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::uninit]line:", " type:125"}));
  ASSERT_EQ(engine->init(&view, "app", "srv"), 0);
  eid = sim::lastEngineId();
  Join();
  ASSERT_TRUE(engine->IsJoined());
  // The core's left event queued behind other work when the meeting object goes: the events of a
  // destroyed meeting no longer arrive, and the meeting the uninit left is still left.
  sim::post(eid, [](orvortc::IRtcEngineEventHandler&) { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  engine->uninit();
  EXPECT_EQ(sim::countCalls(eid, "leaveChannel"), 1);
  EXPECT_EQ(sim::countCalls(eid, "release"), 1);
  EXPECT_EQ(engine->GetMeeting(), nullptr);
  EXPECT_FALSE(engine->IsJoined());
}

TEST_F(LifecycleTest, MeetingLevelRequests) {
  EXPECT_TRUE(engine->setOptionFlag(true));
  EXPECT_EQ(CallsOf(eid, {"setOption"}), std::vector<std::string>{"setOption id=1, size=1, value=1"});
  sim::setNextResult("setOption", -6, eid);
  EXPECT_FALSE(engine->setOptionFlag(false));
  sim::setNextResult("updateUserName", -5, eid);
  EXPECT_FALSE(engine->updateUserName("New"));
  EXPECT_TRUE(engine->updateUserName("Newer"));
  orvortc::OrvoFeedback fb{0, "halvora", "text", 0, 0, 1};
  EXPECT_TRUE(engine->sendFeedback(&fb));
  sim::setNextResult("sendFeedback", -9, eid);
  EXPECT_FALSE(engine->sendFeedback(&fb));
  EXPECT_EQ(engine->publishTopicMessage("", "x"), orvortc::kOrvoEmptyText);
  Drain();
  EXPECT_EQ(view.events(), (std::vector<std::string>{"error -6", "error -5", "error -9"}));
}

TEST_F(LifecycleTest, RequestsWithoutAMeetingObject) {
  engine->uninit();
  EXPECT_FALSE(engine->joinMeeting(MeetingJoinParam{"m", "t", 1, "n"}));
  EXPECT_FALSE(engine->leaveMeeting());
  EXPECT_FALSE(engine->sendFeedback(nullptr));
  EXPECT_FALSE(engine->setOptionFlag(true));
  EXPECT_EQ(engine->publishTopicMessage("t", "m"), 0);
  engine->subscribeTopic("t");
  engine->SetQuantumKey("key");
  engine->uninit();
  EXPECT_TRUE(engine->updateUserName("x"));
  Drain();
  EXPECT_TRUE(view.events().empty());
}

TEST_F(LifecycleTest, QuantumKeyOf511IsSentAnd512IsNotAndNeverLogged) {
  const qev::testsupport::TempFolder dir("engine-qkey-log-");
  ASSERT_EQ(qevlog::Init(dir.path().string(), "qevsdk", qevlog::verbose), 0);
  std::string key511(511, 'K');
  key511[0] = 'Q';
  engine->SetQuantumKey(key511);
  const std::vector<uint8_t> sent = sim::optionValue(eid, kOptionQuantumKey);
  EXPECT_EQ(std::string(sent.begin(), sent.end()), key511);
  EXPECT_EQ(CallsOf(eid, {"setOption"}), std::vector<std::string>{"setOption id=37, size=511, value="});
  sim::clearCalls();
  engine->SetQuantumKey(std::string(512, 'Z'));
  engine->SetQuantumKey("");
  EXPECT_TRUE(CallsOf(eid, {"setOption"}).empty());
  Join();  // plenty of lines around the key
  qevlog::Shutdown();
  qevlog::SetMaxSeverity(qevlog::info);
  for (auto& f : std::filesystem::recursive_directory_iterator(dir.path())) {
    std::ifstream in(f.path());
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str().find(key511.substr(0, 40)), std::string::npos) << f.path();
  }
  for (auto& line : sim::logTail()) EXPECT_EQ(line.find(key511.substr(0, 40)), std::string::npos);
  EXPECT_FALSE(log.anyContains(key511.substr(0, 40)));
}
