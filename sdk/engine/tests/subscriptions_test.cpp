// Remote video subscriptions: one scenario table of steps, each with the engine calls it makes and
// the three maps after it.
#include <sstream>

#include "qevtestbed/engine_test_support.h"

using namespace enginetest;

namespace {

constexpr uint64_t kSelf = 1001, kRemote = 2002;
constexpr int kStream = 5;

void* W(int n) { return reinterpret_cast<void*>(intptr_t{n}); }

std::string Windows(const std::set<void*>& set) {
  std::string s = "[";
  for (void* w : set) s += (s.size() > 1 ? "," : "") + std::to_string(reinterpret_cast<intptr_t>(w));
  return s + "]";
}

// "renders{user/stream:[w..]} lst{user:{p:[w..]}} prof{user:p}"
std::string Maps(const OrvoMeetEngine& e) {
  std::ostringstream os;
  os << "renders{";
  for (auto& [k, set] : e.streamRenders()) os << k.first << "/" << k.second << ":" << Windows(set) << " ";
  os << "} lst{";
  for (auto& [u, m] : e.profileWindows()) {
    os << u << ":{";
    for (auto& [p, set] : m) os << p << ":" << Windows(set) << " ";
    os << "} ";
  }
  os << "} prof{";
  for (auto& [u, p] : e.subscribedProfiles()) os << u << ":" << p << " ";
  os << "}";
  return os.str();
}

std::string Sub(int profile) {
  return "streamManager.subscribe userId=2002, stream=5, profile=" + std::to_string(profile) + ", target=sink";
}
const std::string kBind = "render.bind userId=2002, stream=5, mode=0, mirror=0";
const std::string kUnbind = "render.unbind userId=2002, stream=5";
const std::string kUnsub = "streamManager.unsubscribe userId=2002, stream=5";

}  // namespace

class SubscriptionsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Join("m-sub", kSelf);
    sim::clearCalls();
  }
  int Subscribe(uint64_t user, int window, int profile, bool force = false) {
    VideoSubscribeConfig cfg{profile};
    return engine->subscribeVideoStream(user, user == kSelf ? 3 : kStream, W(window), &cfg, false, force);
  }
  int Unsubscribe(uint64_t user, int window, int profile) {
    return engine->unsubscribeVideoStream(user, user == kSelf ? 3 : kStream, W(window), profile, false);
  }
  std::vector<std::string> Calls() {
    auto c = CallsOf(eid, {"streamManager.", "render."});
    sim::clearCalls();
    return c;
  }
};

TEST_F(SubscriptionsTest, ScenarioTable) {
  using V = std::vector<std::string>;
  struct Step {
    const char* name;
    std::function<int()> run;
    int result;
    V calls;
    std::string maps;
  };
  const std::vector<Step> steps = {
      {"FirstWindowAt1", [&] { return Subscribe(kRemote, 101, 1); }, 0, V{Sub(1), kBind},
       "renders{2002/5:[101] } lst{2002:{1:[101] } } prof{2002:1 }"},
      {"SecondAt4Raises", [&] { return Subscribe(kRemote, 102, 4); }, 0, V{Sub(4), kBind},
       "renders{2002/5:[101,102] } lst{2002:{1:[101] 4:[102] } } prof{2002:4 }"},
      {"ThirdAt1IsRecordedUnder1", [&] { return Subscribe(kRemote, 103, 1); }, 0, V{kBind},
       "renders{2002/5:[101,102,103] } lst{2002:{1:[101,103] 4:[102] } } prof{2002:4 }"},
      {"FiveIsTakenAsFourSameProfileNothing", [&] { return Subscribe(kRemote, 104, 5); }, 0, V{kBind},
       "renders{2002/5:[101,102,103,104] } lst{2002:{1:[101,103] 4:[102,104] } } prof{2002:4 }"},
      {"SameProfileForcedResubscribes", [&] { return Subscribe(kRemote, 105, 4, true); }, 0, V{Sub(4), kBind},
       "renders{2002/5:[101,102,103,104,105] } lst{2002:{1:[101,103] 4:[102,104,105] } } prof{2002:4 }"},
      {"BoundTwice", [&] { return Subscribe(kRemote, 102, 4); }, kEngineAlreadyBound, V{},
       "renders{2002/5:[101,102,103,104,105] } lst{2002:{1:[101,103] 4:[102,104,105] } } prof{2002:4 }"},
      {"HigherWindowLeavesOthersAt4Remain", [&] { return Unsubscribe(kRemote, 102, 4); }, 0, V{Sub(4), kUnbind},
       "renders{2002/5:[101,103,104,105] } lst{2002:{1:[101,103] 4:[104,105] } } prof{2002:4 }"},
      {"WindowAt5LeavesWithItsOwnProfile", [&] { return Unsubscribe(kRemote, 104, 5); }, 0, V{Sub(4), kUnbind},
       "renders{2002/5:[101,103,105] } lst{2002:{1:[101,103] 4:[105] } } prof{2002:4 }"},
      {"LastHighLeavesStreamComesDownTo1", [&] { return Unsubscribe(kRemote, 105, 4); }, 0, V{Sub(1), kUnbind},
       "renders{2002/5:[101,103] } lst{2002:{1:[101,103] } } prof{2002:1 }"},
      {"OneOfTwoLowLeaves", [&] { return Unsubscribe(kRemote, 103, 1); }, 0, V{Sub(1), kUnbind},
       "renders{2002/5:[101] } lst{2002:{1:[101] } } prof{2002:1 }"},
      {"LastWindowLeaves", [&] { return Unsubscribe(kRemote, 101, 1); }, 0, V{kUnbind, kUnsub},
       "renders{} lst{} prof{}"},
      {"NeverBound", [&] { return Unsubscribe(kRemote, 109, 1); }, kEngineFailed, V{}, "renders{} lst{} prof{}"},
      {"LocalWindowBoundWithoutSubscription", [&] { return Subscribe(kSelf, 107, 4); }, 0,
       V{"render.bind userId=1001, stream=3, mode=0, mirror=0"}, "renders{1001/3:[107] } lst{} prof{}"},
      {"LocalWindowUnbound", [&] { return Unsubscribe(kSelf, 107, 4); }, 0, V{"render.unbind userId=1001, stream=3"},
       "renders{} lst{} prof{}"},
      {"FailedFirstSubscribeChangesNothing",
       [&] {
         sim::setNextResult("streamManager.subscribe", -7, eid);
         return Subscribe(kRemote, 101, 2);
       },
       -7, V{}, "renders{} lst{} prof{}"},
      {"FailedFirstBindIsUndone",
       [&] {
         sim::setNextResult("render.bind", -5, eid);
         return Subscribe(kRemote, 101, 2);
       },
       -5, V{Sub(2), kUnsub}, "renders{} lst{} prof{}"},
      {"AgainAt1", [&] { return Subscribe(kRemote, 101, 1); }, 0, V{Sub(1), kBind},
       "renders{2002/5:[101] } lst{2002:{1:[101] } } prof{2002:1 }"},
      {"FailedBindOfAHigherSecondWindowBringsTheStreamBack",
       [&] {
         sim::setNextResult("render.bind", -5, eid);
         return Subscribe(kRemote, 106, 4);
       },
       -5, V{Sub(4), Sub(1)}, "renders{2002/5:[101] } lst{2002:{1:[101] } } prof{2002:1 }"},
      {"FailedBindOfASecondWindowAtTheSameProfileListsItNowhere",
       [&] {
         sim::setNextResult("render.bind", -5, eid);
         return Subscribe(kRemote, 106, 1);
       },
       -5, V{}, "renders{2002/5:[101] } lst{2002:{1:[101] } } prof{2002:1 }"},
      {"AgainAt4", [&] { return Subscribe(kRemote, 102, 4); }, 0, V{Sub(4), kBind},
       "renders{2002/5:[101,102] } lst{2002:{1:[101] 4:[102] } } prof{2002:4 }"},
      {"FailedResubscribeKeepsTheStoredProfile",
       [&] {
         sim::setNextResult("streamManager.subscribe", -6, eid);
         return Unsubscribe(kRemote, 102, 4);
       },
       0, V{kUnbind}, "renders{2002/5:[101] } lst{2002:{1:[101] } } prof{2002:4 }"},
      {"NotFoundFromUnbindAndUnsubscribeIsSilent",
       [&] {
         sim::setNextResult("render.unbind", -8, eid);
         sim::setNextResult("streamManager.unsubscribe", -8, eid);
         return Unsubscribe(kRemote, 101, 1);
       },
       -8, V{}, "renders{} lst{} prof{}"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.run(), step.result);
    EXPECT_EQ(Calls(), step.calls);
    EXPECT_EQ(Maps(*engine), step.maps);
  }
  EXPECT_TRUE(log.has({"need to decrease profile:4,1"}));
  EXPECT_TRUE(log.has({" do nothing"}, qevlog::error));
  EXPECT_TRUE(log.has({"not found stream: 2002,5"}, qevlog::error));
  EXPECT_FALSE(log.anyContains("bind stream failed:"));
  EXPECT_FALSE(log.anyContains("unsubscribe failed:"));
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::unsubscribeVideoStream]line:", " type:5, data:{ m_number:", ", m_avtype:1",
                       ", m_operationType:0, m_userId:2002, m_videoStreamId:5, m_result:-1 }"}));
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::subscribeVideoStream]line:",
                       " subsribe with profile,userId:2002 streamId:5 profile:5, bForce:0"}));
  // One virtual sink per remote user, the same one each time.
  ASSERT_EQ(g_mapUserID2VirtualSink.count(kRemote), 1u);
  EXPECT_EQ(g_mapUserID2VirtualSink.count(kSelf), 0u);
  EXPECT_EQ(g_mapUserID2VirtualSink[kRemote]->userId(), kRemote);
}

TEST_F(SubscriptionsTest, SinkTargetsAreNotRecorded) {
  qevVirtualSink mine(kRemote);
  VideoSubscribeConfig cfg{3};
  EXPECT_EQ(engine->subscribeVideoStream(kRemote, kStream, &mine, &cfg, true, false), 0);
  EXPECT_EQ(engine->subscribeVideoStream(kSelf, 3, &mine, &cfg, true, false), 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{Sub(3)});
  EXPECT_EQ(Maps(*engine), "renders{} lst{} prof{}");
  engine->GetMeeting()->getVideo()->unsubscribe(kRemote, kStream);  // before `mine` goes
}

TEST_F(SubscriptionsTest, JoinEmptiesTheMapsAndKeepsTheVirtualSinks) {
  ASSERT_EQ(Subscribe(kRemote, 101, 2), 0);
  qevVirtualSink* sink = g_mapUserID2VirtualSink.at(kRemote);
  ASSERT_TRUE(engine->leaveMeeting());
  ASSERT_TRUE(PumpUntil([&] { return view.has("state 8 0"); }));
  ASSERT_TRUE(engine->joinMeeting(MeetingJoinParam{"m-sub-2", "token", kSelf, "Me"}));
  EXPECT_EQ(Maps(*engine), "renders{} lst{} prof{}");
  EXPECT_EQ(g_mapUserID2VirtualSink.at(kRemote), sink);
}

TEST_F(SubscriptionsTest, StreamIdsMirrorAndLayerLimit) {
  EXPECT_EQ(engine->GetVideoStreamId(kRemote), -1);
  EXPECT_TRUE(log.has({"not found stream id:0"}, qevlog::error));
  ASSERT_EQ(Subscribe(kSelf, 107, 2), 0);
  VideoSubscribeConfig cfg{2, false, 2, false};
  ASSERT_EQ(engine->subscribeVideoStream(kSelf, 3, W(108), &cfg, false, false), 0);
  ASSERT_EQ(engine->subscribeVideoStream(kSelf, 7, W(109), &cfg, false, false), 0);
  sim::clearCalls();
  engine->SetVideoMirror(kSelf, true);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"render.bind userId=1001, stream=3, mode=0, mirror=1",
                                               "render.bind userId=1001, stream=3, mode=0, mirror=1"}));
  engine->SetVideoMirror(4242, true);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(engine->UpdateOrvoMaxSimulcastLayerNum(), 0);
  const int n = CommonInfo::GetInstance()->GetMaxSimulcastLayerNum();
  EXPECT_EQ(CallsOf(eid, {"setOption"}), std::vector<std::string>{"setOption id=26, size=4, value=" + std::to_string(n)});
  engine->adjustMapUserID2ProfiletypeLst(kRemote, W(1));  // no entry: nothing
  EXPECT_EQ(Maps(*engine).find("lst{}") != std::string::npos, true);
}

TEST_F(SubscriptionsTest, WithoutAMeetingObject) {
  engine->uninit();
  VideoSubscribeConfig cfg;
  EXPECT_EQ(engine->subscribeVideoStream(kRemote, kStream, W(1), &cfg, false, false), kEngineNotInMeeting);
  EXPECT_EQ(engine->unsubscribeVideoStream(kRemote, kStream, W(1), 2, false), 0);
  EXPECT_EQ(engine->GetVideoStreamId(kRemote), -1);
}
