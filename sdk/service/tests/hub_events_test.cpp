// Signalling events from a session's thread to the handler on the UI thread, through the bridge,
// a controller and the hub: one table of injected entries and the events (with their arguments)
// that arrive; the events raised directly on the CallBack interfaces; closing on the answers to
// ending and hanging up.
#include "qevsdk/qev_websocket_bridge.h"
#include "qevtestbed/hub_test_support.h"

namespace hubtest {
namespace {

using sessionkit::sim::Value;
using H = StrictMock<MockMeetingEngineEvent>;

TEST_F(HubTest, InjectedEntriesArriveAsTheirEvents) {
  const int64_t k2p32 = int64_t{1} << 32;
  const std::string config = R"({"ChatPermission":"free"})";
  const struct {
    const char* name;
    int entry;
    std::vector<Value> values;
    std::function<void(H&)> expect;
    bool packedSkin = false;
  } cases[] = {
      {"hand up 2", 20, {std::string("123"), std::string("Ann"), 2, 0},
       [](H& h) { EXPECT_CALL(h, OnUserHandup(123, true, false)); }},
      {"hand down, rejected", 20, {std::string("9"), nullptr, 0, 1},
       [](H& h) { EXPECT_CALL(h, OnUserHandup(9, false, true)); }},
      {"code 2^32+5", 2, {k2p32 + 5, std::string("lost")},
       [](H& h) { EXPECT_CALL(h, OnConnectedStateChanged(5, std::string("lost"))); }},
      {"code 0", 2, {int64_t{0}, std::string("zero")},
       [](H& h) { EXPECT_CALL(h, OnConnectedStateChanged(-1, std::string("zero"))); }},
      {"code 2^32", 2, {k2p32, std::string("high")},
       [](H& h) { EXPECT_CALL(h, OnConnectedStateChanged(-1, std::string("high"))); }},
      {"code -2", 2, {int64_t{-2}, nullptr}, [](H& h) { EXPECT_CALL(h, OnConnectedStateChanged(-2, std::string())); }},
      {"set speaker layout", 11, {std::string("9"), std::string("Bo"), 0},
       [](H& h) { EXPECT_CALL(h, OnSpeakerLayoutChanged("9", true, false)); }},
      {"cancel speaker layout", 13, {std::string("9"), std::string("Bo")},
       [](H& h) { EXPECT_CALL(h, OnSpeakerLayoutChanged("9", false, true)); }},
      {"set focus layout", 12, {std::string("8"), std::string("Bo")},
       [](H& h) { EXPECT_CALL(h, OnFocusLayoutChanged("8", true)); }},
      {"cancel focus layout", 14, {std::string("8"), std::string("Bo")},
       [](H& h) { EXPECT_CALL(h, OnFocusLayoutChanged("8", false)); }},
      {"content share, no user name", 15,
       {std::string("5"), std::string("Cy"), 3, std::string("first"), std::string("second"), 0, 0},
       [](H& h) { EXPECT_CALL(h, OnContentShareChanged("5", 1, 3, "first", "second")); }},
      {"whiteboard share, id and status", 17, {std::string("6"), std::string("Di"), 0, 0},
       [](H& h) { EXPECT_CALL(h, OnWhiteboardShareChanged("6", 1)); }},
      {"null title", 10, {nullptr}, [](H& h) { EXPECT_CALL(h, OnMeetingTitleChanged("")); }},
      {"empty configuration", 7, {std::string()}, [](H&) {}},
      {"null configuration", 7, {nullptr}, [](H&) {}},
      {"configuration", 7, {config},
       [config](H& h) {
         testing::InSequence order;
         EXPECT_CALL(h, OnChatPermissionChanged(3));
         EXPECT_CALL(h, OnMeetingConfigUpdate(config));
       }},
      {"entry 34", 34, {std::string("t34")}, [](H& h) { EXPECT_CALL(h, OnVoteCancelPublish("t34")); }},
      {"entry 35", 35, {std::string("t35")}, [](H& h) { EXPECT_CALL(h, OnVoteCancel("t35")); }},
      {"entry 43", 43, {std::string("t43")}, [](H& h) { EXPECT_CALL(h, OnCloudRecordEvent("t43")); }},
      {"host, largest id", 19, {std::string("18446744073709551615"), std::string("H")},
       [](H& h) { EXPECT_CALL(h, OnHostChanged(-1)); }},
      {"host, not a number", 19, {std::string("abc"), std::string("H")}, [](H& h) { EXPECT_CALL(h, OnHostChanged(0)); }},
      {"word check", 75, {uint64_t{7}, std::string("{}")},
       [](H& h) { EXPECT_CALL(h, OnCheckSensitiveWordsResult(7, "{}")); }},
      {"host mutes", 3, {}, [](H& h) { EXPECT_CALL(h, onRequestMuteAudioByHost()); }},
      {"camera off", 4, {}, [](H& h) { EXPECT_CALL(h, OnRequestMuteVideoByHost()); }},
      {"asked to unmute", 5, {}, [](H& h) { EXPECT_CALL(h, onRequestUnmuteAudioByHost()); }},
      {"asked to open camera", 6, {}, [](H& h) { EXPECT_CALL(h, OnRequestUnMuteVideoByHost()); }},
      {"speaker closed", 61, {}, [](H& h) { EXPECT_CALL(h, OnCloseSpeaker()); }},
      {"asked to open speaker", 62, {}, [](H& h) { EXPECT_CALL(h, OnRequestOpenSpeaker()); }},
      {"extend result", 44, {1, int64_t{0}, std::string("ok")},
       [](H& h) { EXPECT_CALL(h, OnMeetingExtendResult(1, 0, "ok")); }},
      {"time extended", 46, {int64_t{600}, int64_t{1700000600}, 2, nullptr},
       [](H& h) { EXPECT_CALL(h, OnMeetingTimeExtend(600, 1700000600, 2, "")); }},
      {"member added", 37, {std::string("add"), std::string("{}"), std::string("2002"), std::string("Eve")},
       [](H& h) { EXPECT_CALL(h, OnMemberChanged("add", "{}", "2002", "Eve")); }},
      {"member renamed", 39, {std::string("5"), std::string("Zo\xc3\xab"), 1},
       [](H& h) { EXPECT_CALL(h, OnMemberNameChanged("5", "Zo\xc3\xab", 1)); }},
      {"broadcast", 21, {std::string("5"), std::string("hi")}, [](H& h) { EXPECT_CALL(h, OnBroadcastMessage("5", "hi")); }},
      {"send failed", 9, {std::string("SetHost"), int64_t{403}, std::string("no")},
       [](H& h) { EXPECT_CALL(h, OnMeetingControlSendFailed("SetHost", 403, "no")); }},
      {"send failed, no method", 9, {std::string(), int64_t{403}, std::string("no")}, [](H&) {}},
      {"record status", 42, {nullptr, 4}, [](H& h) { EXPECT_CALL(h, OnRecordStatusChanged("", 4)); }},
      {"countdown", 66,
       {std::string("create"), std::string("down"), 5, std::string("all"), int64_t{1}, int64_t{2}, std::string("a"),
        std::string("b")},
       [](H& h) { EXPECT_CALL(h, OnCountDownNotify("create", "down", 5, "all", 1, 2, "a", "b")); }},
      {"reconnecting", 24, {}, [](H&) {}},
      {"vote", 29, {std::string("v")}, [](H& h) { EXPECT_CALL(h, OnVoteStart("v")); }},
      {"packed skin: vote dropped", 29, {std::string("v")}, [](H&) {}, true},
      {"packed skin: waiting room dropped", 71, {std::string("w")}, [](H&) {}, true},
      {"packed skin: member kept", 37, {std::string("remove"), std::string("{}"), std::string("2"), std::string("F")},
       [](H& h) { EXPECT_CALL(h, OnMemberChanged("remove", "{}", "2", "F")); }, true},
  };
  const mc_handle h = Connect();
  ASSERT_NE(h, 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommonInfo::GetInstance()->SetAtomSdkMode(c.packedSkin ? 1 : 0);
    H handler;
    hub->SetEventHandler(&handler);
    c.expect(handler);
    EXPECT_TRUE(InjectAndWait(h, c.entry, c.values, handler));
    hub->SetEventHandler(nullptr);
  }
}

TEST_F(HubTest, EventsRaisedDirectlyOnTheCallBacks) {
  H handler;
  hub->SetEventHandler(&handler);
  auto* member = static_cast<Halvora::IQevMemberController::CallBack*>(hub);
  auto* service = static_cast<Halvora::IQevMeetingService::CallBack*>(hub);
  {
    testing::InSequence order;
    EXPECT_CALL(handler, OnMeetingExtendResult(1, 7, "m"));
    EXPECT_CALL(handler, OnMeetingExtendResult(0, 8, "s"));
    EXPECT_CALL(handler, OnMeetingTimeExtend(60, 100, 1, "m"));
    EXPECT_CALL(handler, OnMeetingTimeExtend(61, 101, 2, "s"));
    EXPECT_CALL(handler, OnWhiteboardShareChanged("6", 0));
    EXPECT_CALL(handler, OnMemberMapChanged(testing::ElementsAre(testing::Key(-1), testing::Key(3))));
  }
  // Raised on the UI thread, each is delivered inside its call.
  member->OnMeetingExtendResult(1, 7, "m");
  service->OnMeetingExtendResult(0, 8, "s");
  member->OnMeetingTimeExtend(60, 100, 1, "m");
  service->OnMeetingTimeExtend(61, 101, 2, "s");
  member->OnMemberNotify(1, 2, 3);  // nothing
  service->OnWhiteboardShareChanged("6", "Di", 0);
  member->OnMemberMapChanged({{UINT64_MAX, {"max"}}, {3, {"three"}}});
  testing::Mock::VerifyAndClearExpectations(&handler);
  // A bridge of its own over a member controller that reports to the hub: the member notify
  // reaches nothing, and without the other controllers their events are only logged.
  Halvora::qevMemberControllerImpl memberController;
  memberController.SetCallBack(hub);
  Halvora::qevWebsocketBridge bridge;
  bridge.InitControllers(nullptr, nullptr, &memberController, nullptr, nullptr);
  EXPECT_CALL(handler, OnUserHandup(4, true, false));
  std::thread([&] {
    bridge.OnMemberNotify(1, 2, 3);
    bridge.OnMuteMicrophone();
    bridge.OnConnectSuccess();
    bridge.OnHandsUp("4", "G", 1, false);
  }).join();
  Drain();
  testing::Mock::VerifyAndClearExpectations(&handler);
  bridge.UnInitControllers();
  std::thread([&] { bridge.OnHandsUp("4", "G", 1, false); }).join();
  Drain();
  hub->SetEventHandler(nullptr);
}

// The answers to ending the meeting ("CLoseMeeting") and hanging up close the session.
TEST_F(HubTest, ClosingOnTheAnswersToEndingAndHangingUp) {
  const struct {
    const char* name;
    int entry;
    std::vector<Value> values;
    int closes;
    bool relayed;
  } cases[] = {
      {"CLoseMeeting success", 8, {std::string("CLoseMeeting")}, 1, false},
      {"Hangup success", 8, {std::string("Hangup")}, 1, false},
      {"CloseMeeting success", 8, {std::string("CloseMeeting")}, 0, false},
      {"empty success", 8, {std::string()}, 0, false},
      {"empty failure", 9, {std::string(), int64_t{500}, std::string("x")}, 0, false},
      {"Hangup failure", 9, {std::string("Hangup"), int64_t{500}, std::string("x")}, 0, true},
      {"CLoseMeeting failure", 9, {std::string("CLoseMeeting"), int64_t{500}, std::string("x")}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const mc_handle h = Connect();
    ASSERT_NE(h, 0u);
    NiceMock<MockMeetingEngineEvent> handler;
    int closesAtRelay = -1;
    if (c.relayed) {
      EXPECT_CALL(handler, OnMeetingControlSendFailed(_, 500, "x")).WillOnce([&] {
        closesAtRelay = sessionkit::sim::countCalls("mc_close", h);
      });
    } else {
      EXPECT_CALL(handler, OnMeetingControlSendFailed(_, _, _)).Times(0);
    }
    hub->SetEventHandler(&handler);
    if (c.closes) {
      ASSERT_TRUE(sessionkit::sim::inject(h, c.entry, c.values));
      EXPECT_TRUE(PumpUntil([&] { return sessionkit::sim::countCalls("mc_close", h) == 1; }));
      if (c.relayed) {
        EXPECT_TRUE(PumpUntil([&] { return closesAtRelay >= 0; }));
      }
      EXPECT_EQ(closesAtRelay, c.relayed ? 1 : -1);  // closed, then relayed
      // The close is recorded as it starts; the session is gone once it returns.
      EXPECT_TRUE(PumpUntil([] { return sessionkit::sim::openSessions() == 0; }));
    } else {
      EXPECT_TRUE(InjectAndWait(h, c.entry, c.values, handler));
      EXPECT_EQ(sessionkit::sim::countCalls("mc_close", h), 0);
      if (c.relayed) {
        EXPECT_EQ(closesAtRelay, 0);
      }
    }
    hub->SetEventHandler(nullptr);
    Drain();
  }
}

}  // namespace
}  // namespace hubtest
