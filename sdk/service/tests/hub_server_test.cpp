// With the simulated server: the join road as the UI thread sees it, a second member (a session
// opened through the library's C API, with a meeting object of its own) muted by the host and
// removed from the meeting when the host ends it, word checks matched by id, and the hub's
// teardown with events in flight, in a process of its own.
#include <json/json.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "orvortc/orvo_codes.h"
#include "orvortc/orvo_meet.h"
#include "qevtestbed/hub_test_support.h"

namespace hubtest {
namespace {

using testing::HasSubstr;
using testing::Ne;

// Another member: a session through the C API and a meeting object in the same room.
class OtherMember {
 public:
  OtherMember(const std::string& room, uint64_t id) : id_(std::to_string(id)) {
    meeting_ = createOrvoMeeting();
    meeting_->setCallback(&callback_);
    orvortc::OrvoMeetingInitConfig cfg{};
    cfg.appId = "hub-test";
    cfg.serverUrl = "https://media.localhost";
    meeting_->init(&cfg);
    orvortc::OrvoMeetingJoinConfig jc{};
    jc.token = "media-token";
    jc.meetingId = room.c_str();
    jc.userId = id;
    jc.joinFlag = 1;
    jc.userName = "Other";
    jc.trailingSetting = -1;
    meeting_->join(&jc);

    table_.OnConnectSuccess = [](void* u) { static_cast<State*>(u)->connected = true; };
    table_.OnDisConnect = [](int64_t code, const char*, void* u) { static_cast<State*>(u)->disconnect = code; };
    table_.OnMuteMicrophone = [](void* u) { ++static_cast<State*>(u)->muted; };
    handle_ = mc_new_controlSignal();
    mc_set_eventCallBack(handle_, &table_, &state_);
    mc_connect(handle_, room.c_str(), id_.c_str(), "wss://signal.test/ws", "other-token");
  }
  ~OtherMember() {
    mc_close(handle_);
    meeting_->leave();
    meeting_->destroy();
  }
  struct State {
    std::atomic<bool> connected{false};
    std::atomic<int64_t> disconnect{0};
    std::atomic<int> muted{0};
  };
  struct Media : orvortc::OrvoMeeting::Callback {
    void onMeetingStateChanged(int state, int) override { last = state; }
    std::atomic<int> last{0};
  };
  State& state() { return state_; }
  int mediaState() const { return callback_.last; }

 private:
  std::string id_;
  orvortc::OrvoMeeting* meeting_ = nullptr;
  Media callback_;
  EventCallBackTable table_{};
  State state_;
  mc_handle handle_ = 0;
};

TEST_F(HubTest, JoinMuteAndEndWithTheServer) {
  const std::string room = "server-room";
  sessionkit::sim::setRoomConfig(room, R"({"ChatPermission":"free"})");
  NiceMock<MockMeetingEngineEvent> handler;
  const auto ui = std::this_thread::get_id();
  std::vector<std::string> seen;
  auto onUi = [&](const std::string& what) {
    EXPECT_EQ(std::this_thread::get_id(), ui) << what;
    seen.push_back(what);
  };
  EXPECT_CALL(handler, OnConnectedStateChanged(0, std::string("signal connected"))).WillOnce([&] { onUi("connected"); });
  EXPECT_CALL(handler, OnConnectedStateChanged(Ne(0), _)).Times(0);  // not even at the host's own close
  EXPECT_CALL(handler, OnMemberListReceived(HasSubstr("\"Id\":\"1001\""))).WillOnce([&] { onUi("members"); });
  EXPECT_CALL(handler, OnChatPermissionChanged(3)).WillOnce([&] { onUi("chat free"); });
  EXPECT_CALL(handler, OnMeetingConfigUpdate(HasSubstr("free"))).WillOnce([&] { onUi("configuration"); });
  EXPECT_CALL(handler, OnMemberChanged("add", _, "2002", _)).WillOnce([&] { onUi("member added"); });
  hub->SetEventHandler(&handler);

  hub->Init(true, false);
  const mc_handle self = LastHandle();
  ASSERT_EQ(hub->Connect2WSS(room.c_str(), "1001", "wss://signal.test/ws", "token-1"), 0);
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 4; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"connected", "members", "chat free", "configuration"}));
  EXPECT_EQ(hub->GetMeetingService()->GetChatPermission(), Halvora::kChatFree);

  OtherMember other(room, 2002);
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 5; }));
  EXPECT_EQ(hub->GetMemberController()->GetOnlineCount(), 2);
  hub->GetAudioController()->MuteAudioStream(2002);
  ASSERT_TRUE(PumpUntil([&] { return other.state().muted == 1; }));

  ASSERT_TRUE(PumpUntil([&] { return other.mediaState() == orvortc::kMeetingStateJoined; }));
  hub->CloseMeeting();
  const bool ended = PumpUntil([&] { return other.state().disconnect == 2002 && other.mediaState() == orvortc::kMeetingStateLeft; }, 5s);
  ASSERT_TRUE(ended) << other.state().disconnect << " " << other.mediaState();
  ASSERT_TRUE(PumpUntil([&] { return sessionkit::sim::countCalls("mc_close", self) == 1; }));
  EXPECT_FALSE(sessionkit::sim::session(self).exists);  // closed
  Drain();
}

TEST_F(HubTest, MemberRequestsNeedTheHost) {
  const std::string room = "rights-room";
  OtherMember host(room, 3003);  // first in the room: the host
  ASSERT_TRUE(PumpUntil([&] { return host.state().connected.load(); }));
  StrictMock<MockMeetingEngineEvent> handler;
  ASSERT_NE(Connect("1001", room), 0u);
  hub->SetEventHandler(&handler);
  bool refused = false;
  EXPECT_CALL(handler, OnMeetingControlSendFailed(_, 403, _)).WillOnce([&] { refused = true; });
  hub->GetAudioController()->MuteAudioStream(3003);
  EXPECT_TRUE(PumpUntil([&] { return refused; }));
  EXPECT_EQ(host.state().muted, 0);
  hub->SetEventHandler(nullptr);
}

TEST_F(HubTest, WordChecksAreMatchedById) {
  ASSERT_NE(Connect(), 0u);
  sessionkit::sim::scriptWordCheck("slow words", 300, 1);
  sessionkit::sim::scriptWordCheck("fast words", 0, 0);
  StrictMock<MockMeetingEngineEvent> handler;
  hub->SetEventHandler(&handler);
  std::vector<std::pair<int64_t, Json::Value>> answers;
  EXPECT_CALL(handler, OnCheckSensitiveWordsResult(_, _)).Times(2).WillRepeatedly([&](int64_t id, const std::string& r) {
    Json::Value v;
    Json::Reader().parse(r, v);
    answers.emplace_back(id, v);
  });
  hub->GetBroadcastService()->CheckSensitiveWords(1, 0, "slow words");
  hub->GetBroadcastService()->CheckSensitiveWords(2, 0, "fast words");
  ASSERT_TRUE(PumpUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[0].first, 2);  // answered in reverse order
  EXPECT_EQ(answers[1].first, 1);
  for (const auto& [id, v] : answers)
    EXPECT_EQ(v["message"].asString(), id == 1 ? "slow words" : "fast words");
  EXPECT_EQ(answers[1].second["invalidWords"].asInt(), 1);

  // Not connected: nothing goes out, so no answer ever comes.
  hub->CloseConnect();
  const int sent = sessionkit::sim::countCalls("mc_checkMessageWords");
  hub->GetBroadcastService()->CheckSensitiveWords(3, 0, "fast words");
  EXPECT_EQ(sessionkit::sim::countCalls("mc_checkMessageWords"), sent);
  hub->SetEventHandler(nullptr);
}

// The hub goes with the process: events keep coming while it is torn down. The check runs after
// the hub's teardown (registered before the hub is built, so it runs after it).
TEST(HubTeardown, ClosesTheSessionWithEventsInFlight) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        sessionkit::sim::reset();
        std::atexit([] {
          const int open = sessionkit::sim::openSessions();
          std::fprintf(stderr, "open sessions after teardown: %d\n", open);
          std::_Exit(open == 0 ? 0 : 3);
        });
        UiTaskDispatcher::Instance().Init();
        auto* hub = qevMeetingEngine::GetInstance();
        static NiceMock<MockMeetingEngineEvent> handler;
        hub->SetEventHandler(&handler);
        hub->Init(true, false);
        const mc_handle h = LastHandle();
        hub->Connect2WSS("teardown-room", "1001", "wss://signal.test/ws", "token-1");
        if (!PumpUntil([&] { return sessionkit::sim::session(h).state == "connected"; })) {
          std::fprintf(stderr, "the session never connected\n");
          std::_Exit(4);
        }
        for (int i = 0; i < 2000; ++i) {
          sessionkit::sim::inject(h, 37, {std::string("update"), std::string("{}"), std::string("1001"), std::string("n")});
          sessionkit::sim::inject(h, 7, {std::string(R"({"ChatPermission":"free"})")});
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "open sessions after teardown: 0");
}

}  // namespace
}  // namespace hubtest
