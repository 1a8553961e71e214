#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include <atomic>
#include <cstring>

#include "test_support.h"

using namespace meettest;
namespace sim = orvortc::sim;

namespace {

std::vector<sim::Call> callsOf(int engineId, const std::string& op) {
  std::vector<sim::Call> out;
  for (auto& c : sim::calls(engineId))
    if (c.op == op) out.push_back(c);
  return out;
}

}  // namespace

TEST_F(MeetingTest, LifecycleReportsStatesOnEngineThreadAndLogsEachStep) {
  Participant p(1001);
  ASSERT_NE(p.meeting, nullptr);
  EXPECT_TRUE(logContains("OrvoMeeting::setCallback, cb=0x"));

  // Without a proxy no proxy line; with one, the line names type, host and port only.
  ASSERT_EQ(p.init(), 0);
  EXPECT_FALSE(logContains("OrvoMeeting::init with proxy:"));
  orvortc::OrvoMeetingInitConfig cfg{"app-1", "https://meet.invalid", nullptr, 1, 0, 0,
                                     "socks5", "10.0.0.7", 1080, "proxy-user", "s3cret-pw"};
  ASSERT_EQ(p.meeting->init(&cfg), 0);  // a second init re-initialises
  EXPECT_TRUE(hasLogLine("OrvoMeeting::init with proxy:socks5://10.0.0.7:1080"));
  EXPECT_FALSE(logContains("s3cret-pw"));
  for (auto& c : sim::calls(p.engineId)) {
    EXPECT_EQ(c.args.find("s3cret-pw"), std::string::npos) << c.op;
  }
  auto inits = callsOf(p.engineId, "initialize");
  ASSERT_EQ(inits.size(), 2u);
  EXPECT_NE(inits[1].args.find("settings=1,0,0"), std::string::npos);
  EXPECT_NE(inits[1].args.find("proxyUser=proxy-user"), std::string::npos);

  EXPECT_EQ(p.meeting->getMeetingState(), orvortc::kMeetingStateIdle);
  auto slow = sim::settings();
  slow.joinDelayMs = 1000;  // the joining state must be seen before the room answers, even under load
  sim::configure(slow);
  ASSERT_EQ(p.join("lifecycle-room"), 0);
  EXPECT_EQ(p.meeting->getMeetingState(), orvortc::kMeetingStateJoining);  // at once
  EXPECT_TRUE(hasLogLine("OrvoMeeting::join, meetingId=lifecycle-room"));
  ASSERT_TRUE(p.events.log.waitFor(st(2, 0)));
  EXPECT_EQ(p.meeting->getMeetingState(), orvortc::kMeetingStateJoined);

  ASSERT_EQ(p.meeting->leave(), 0);
  EXPECT_TRUE(hasLogLine("OrvoMeeting::leave, joined=1, rtmsState=1, msState=2"));
  ASSERT_TRUE(p.events.log.waitFor(st(8, 0)));
  EXPECT_EQ(p.events.log.events(), (std::vector<std::string>{st(1, 0), st(2, 0), st(8, 0)}));
  for (auto tid : p.events.log.threads()) {
    EXPECT_NE(tid, std::this_thread::get_id());
  }

  p.meeting->destroy();
  p.meeting = nullptr;
  EXPECT_TRUE(hasLogLine("OrvoMeeting::destroy"));
  EXPECT_TRUE(hasLogLine("OrvoMeeting::destroy, done"));
  // The engine keeps its own log file once started.
  EXPECT_TRUE(std::filesystem::exists(logFolder() / ("OrvoMeet_" + std::to_string(::getpid()) + ".log")));
}

TEST_F(MeetingTest, MetricsServerIsSentAsEscapedJson) {
  Participant p(1002);
  orvortc::OrvoMeetingInitConfig cfg{"app-1", "https://meet.invalid", "https://m.invalid/a\"b", 1, 0, 0,
                                     nullptr, nullptr, 0, nullptr, nullptr};
  ASSERT_EQ(p.meeting->init(&cfg), 0);
  auto params = callsOf(p.engineId, "setParameters");
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].args, R"({"customer_config": {"metricsServer": "https://m.invalid/a\"b"}})");

  // A refused start sends no configuration.
  sim::setNextResult("initialize", -7, p.engineId);
  EXPECT_EQ(p.meeting->init(&cfg), -7);
  EXPECT_EQ(callsOf(p.engineId, "setParameters").size(), 1u);
}

struct JoinOutcome {
  const char* name;
  std::function<void(Participant&, const std::string& room)> script;  // runs after the join
  std::string token;
  int syncResult;
  std::vector<std::string> states;  // callbacks expected, in order
  int finalState;
};

void PrintTo(const JoinOutcome& c, std::ostream* os) { *os << c.name; }

class JoinOutcomeTest : public MeetingTest, public ::testing::WithParamInterface<JoinOutcome> {};

TEST_P(JoinOutcomeTest, GivesStatesAndReasons) {
  const auto& c = GetParam();
  const std::string room = std::string("outcome-") + c.name;
  Participant p(4'000'000'000'123ull);
  ASSERT_EQ(p.init(), 0);
  sim::refuseToken("bad-token", orvortc::kReasonTokenRefused);
  if (c.syncResult != 0) sim::setNextResult("joinChannel", c.syncResult, p.engineId);
  const int ret = p.join(room, c.token);
  EXPECT_EQ(ret, c.syncResult);
  if (ret != 0) {
    EXPECT_TRUE(hasLogLine("OrvoMeeting::join, failed, meetingId=" + room));
  } else if (c.script) {
    ASSERT_TRUE(p.events.log.waitFor(st(2, 0)));
    c.script(p, room);
  }
  if (!c.states.empty()) {
    ASSERT_TRUE(p.events.log.waitFor(c.states.back()));
  }
  // Nothing further may follow: a marker queued on the engine's event thread now runs after
  // everything the join and the script left there.
  sim::post(p.engineId, [](orvortc::IRtcEngineEventHandler& h) { h.onMediaStateChanged(99, 0); });
  ASSERT_TRUE(p.events.log.waitFor("media 99 0"));
  auto expected = c.states;
  expected.push_back("media 99 0");
  EXPECT_EQ(p.events.log.events(), expected);
  EXPECT_EQ(p.meeting->getMeetingState(), c.finalState);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JoinOutcomeTest,
    ::testing::Values(
        JoinOutcome{"accepted", nullptr, "good-token", 0, {st(1, 0), st(2, 0)}, 2},
        JoinOutcome{"refusedAtOnce", nullptr, "good-token", -3, {}, 0},
        JoinOutcome{"tokenRefused", nullptr, "bad-token", 0, {st(1, 0), st(7, -301)}, 7},
        JoinOutcome{"kicked", [](Participant& p, const std::string& r) { sim::kick(r, p.userId, -104); },
                    "good-token", 0, {st(1, 0), st(2, 0), st(7, -104)}, 7},
        JoinOutcome{"timeout", [](Participant& p, const std::string& r) { sim::kick(r, p.userId, -152); },
                    "good-token", 0, {st(1, 0), st(2, 0), st(7, -152)}, 7},
        JoinOutcome{"unreachable", [](Participant& p, const std::string& r) { sim::kick(r, p.userId, -103); },
                    "good-token", 0, {st(1, 0), st(2, 0), st(7, -103)}, 7},
        JoinOutcome{"serverClosed", [](Participant&, const std::string& r) { sim::closeRoom(r); },
                    "good-token", 0, {st(1, 0), st(2, 0), st(8, -151)}, 8},
        JoinOutcome{"lockUnlock",
                    [](Participant& p, const std::string&) {
                      EXPECT_EQ(p.meeting->lock(), 0);
                      ASSERT_TRUE(p.events.log.waitFor(st(3, 0)));
                      EXPECT_EQ(p.meeting->getMeetingState(), orvortc::kMeetingStateLocked);
                      EXPECT_EQ(p.meeting->unlock(), 0);
                    },
                    "good-token", 0, {st(1, 0), st(2, 0), st(3, 0), st(4, 0)}, 4},
        JoinOutcome{"reconnect",
                    [](Participant& p, const std::string&) {
                      sim::networkLoss(p.engineId);
                      ASSERT_TRUE(p.events.log.waitFor(st(5, 0)));
                      sim::networkRecover(p.engineId);
                    },
                    "good-token", 0, {st(1, 0), st(2, 0), st(5, 0), st(6, 0)}, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeetingTest, RefusedJoinKeepsStateAndProgrammedResultIsUsedOnce) {
  Participant p(1003);
  ASSERT_EQ(p.init(), 0);
  sim::setNextResult("joinChannel", -3, p.engineId);
  EXPECT_EQ(p.join("refused-room"), -3);
  EXPECT_EQ(p.meeting->getMeetingState(), orvortc::kMeetingStateIdle);
  EXPECT_EQ(p.join("refused-room"), 0);  // the next join runs normally
  EXPECT_TRUE(p.events.log.waitFor(st(2, 0)));
}

TEST_F(MeetingTest, LockOutsideMeetingReturnsEngineCodeAndLogsIt) {
  Participant p(1004);
  ASSERT_EQ(p.init(), 0);
  EXPECT_EQ(p.meeting->lock(), orvortc::kRtcNotJoined);
  EXPECT_TRUE(hasLogLine("OrvoMeeting::lock, ret=-9"));
  EXPECT_EQ(p.meeting->unlock(), orvortc::kRtcNotJoined);
  EXPECT_TRUE(hasLogLine("OrvoMeeting::unlock, ret=-9"));
  EXPECT_EQ(p.meeting->leave(), orvortc::kRtcNotJoined);
  EXPECT_TRUE(hasLogLine("OrvoMeeting::leave, joined=0, rtmsState=0, msState=0"));
}

TEST_F(MeetingTest, LockByAnotherMemberReachesEveryMember) {
  Participant a(11), b(12);
  ASSERT_TRUE(a.joinAndWait("lock-room"));
  ASSERT_TRUE(b.joinAndWait("lock-room"));
  sim::lockRoom("lock-room", true);
  EXPECT_TRUE(a.events.log.waitFor(st(3, 0)));
  EXPECT_TRUE(b.events.log.waitFor(st(3, 0)));
  EXPECT_TRUE(sim::roomLocked("lock-room"));
  // A newcomer to a locked room learns it right after joining.
  Participant c(13);
  ASSERT_TRUE(c.joinAndWait("lock-room"));
  EXPECT_TRUE(c.events.log.waitFor(st(3, 0)));
}

// A callback that is slow and counts; destroy with a flood of events queued and one running.
struct SlowCounter : orvortc::OrvoMeeting::Callback {
  std::atomic<int> calls{0};
  std::atomic<pid_t> thread{0};  // the kernel's id of the thread that called last
  void onActiveSpeakerListChanged(const uint64_t*, int) override {
    thread = ::gettid();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    ++calls;
  }
  void onMediaStateChanged(int, int) override { ++calls; }
};

TEST_F(MeetingTest, NoCallbackArrivesAfterDestroyReturns) {
  for (int round = 0; round < 10; ++round) {
    auto* counter = new SlowCounter;
    orvortc::OrvoMeeting* m = createOrvoMeeting();
    const int id = sim::lastEngineId();
    m->setCallback(counter);
    orvortc::OrvoMeetingInitConfig cfg{"app", "url", nullptr, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr};
    ASSERT_EQ(m->init(&cfg), 0);
    for (int i = 0; i < 2000; ++i) {
      sim::post(id, [](orvortc::IRtcEngineEventHandler& h) {
        uint64_t ids[2] = {1, 2};
        h.onActiveSpeakers(ids, 2);
      });
    }
    ASSERT_TRUE(eventually([&] { return counter->calls.load() > 0; }));
    m->destroy();
    const int after = counter->calls.load();
    EXPECT_LT(after, 2000);  // the flood was still in flight
    // The thread that delivered the flood has ended, so none of the rest can come later.
    const pid_t tid = counter->thread.load();
    EXPECT_FALSE(std::filesystem::exists("/proc/self/task/" + std::to_string(tid))) << "thread " << tid;
    delete counter;  // freed at once: anything later would be a use after free
    sim::post(id, [](orvortc::IRtcEngineEventHandler& h) { h.onMediaStateChanged(1, 0); });
  }
}

TEST_F(MeetingTest, ReplacedCallbackReceivesNothingAfterSetCallbackReturns) {
  SlowCounter first, second;  // outlive the meeting that calls them
  Participant p(1005);
  ASSERT_EQ(p.init(), 0);
  p.meeting->setCallback(&first);
  for (int i = 0; i < 500; ++i)
    sim::post(p.engineId, [](orvortc::IRtcEngineEventHandler& h) { h.onActiveSpeakers(nullptr, 0); });
  ASSERT_TRUE(eventually([&] { return first.calls.load() > 0; }));
  p.meeting->setCallback(&second);
  const int frozen = first.calls.load();
  ASSERT_TRUE(eventually([&] { return first.calls.load() + second.calls.load() >= 500; }));
  EXPECT_EQ(first.calls.load(), frozen);
}

TEST_F(MeetingTest, GettersWorkBeforeAndAfterInitAndJoin) {
  Participant p(1006);
  orvortc::OrvoMeeting* m = p.meeting;
  auto* audio = m->getAudio();
  auto* video = m->getVideo();
  auto* sharing = m->getSharing();
  auto* wb = m->getWhiteboard();
  auto* msg = m->getMessage();
  auto* role = m->getRole();
  for (void* obj : {static_cast<void*>(audio), static_cast<void*>(video), static_cast<void*>(sharing),
                    static_cast<void*>(wb), static_cast<void*>(msg), static_cast<void*>(role)})
    EXPECT_NE(obj, nullptr);
  EXPECT_NE(audio->getAudioDeviceManager(), nullptr);
  EXPECT_NE(video->getVideoDeviceManager(), nullptr);
  EXPECT_NE(video->getRenderBinding(), nullptr);
  EXPECT_NE(sharing->getCaptureController(), nullptr);
  EXPECT_EQ(wb->getRtcWhiteboard(), nullptr);  // no session yet
  ASSERT_TRUE(p.joinAndWait("getter-room"));
  EXPECT_EQ(m->getAudio(), audio);
  EXPECT_EQ(m->getVideo(), video);
  EXPECT_EQ(m->getSharing(), sharing);
  EXPECT_EQ(m->getWhiteboard(), wb);
  EXPECT_EQ(m->getMessage(), msg);
  EXPECT_EQ(m->getRole(), role);
  EXPECT_NE(wb->getRtcWhiteboard(), nullptr);
}

TEST_F(MeetingTest, OptionsAndFeedbackReachTheEngineUnchanged) {
  Participant p(1007);
  ASSERT_EQ(p.init(), 0);
  const int32_t layers = 3;
  EXPECT_EQ(p.meeting->setOption(26, &layers, 4), 0);
  const uint8_t flag = 1;
  EXPECT_EQ(p.meeting->setOption(1, &flag, 1), 0);
  char key[512] = {};
  std::memset(key, 'k', 511);
  EXPECT_EQ(p.meeting->setOption(37, key, 511), 0);
  EXPECT_EQ(sim::optionValue(p.engineId, 26), (std::vector<uint8_t>{3, 0, 0, 0}));
  EXPECT_EQ(sim::optionValue(p.engineId, 1), (std::vector<uint8_t>{1}));
  EXPECT_EQ(sim::optionValue(p.engineId, 37).size(), 511u);
  for (auto& c : sim::calls(p.engineId)) {
    EXPECT_EQ(c.args.find("kkkk"), std::string::npos);
  }
  EXPECT_EQ(p.meeting->setOption(37, nullptr, 4), orvortc::kRtcInvalidArgument);

  orvortc::OrvoFeedback fb{0, "halvora", "the picture froze", 0, 0, 1};
  EXPECT_EQ(p.meeting->sendFeedback(&fb), 0);
  auto sent = callsOf(p.engineId, "sendFeedback");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].args, "kind=0, product=halvora, description=the picture froze, flag=1");
}

TEST_F(MeetingTest, UpdateUserNameLogsAndReachesTheRoom) {
  Participant p(1008);
  ASSERT_TRUE(p.joinAndWait("rename-room"));
  EXPECT_EQ(p.meeting->updateUserName("Ada"), 0);
  EXPECT_TRUE(hasLogLine("OrvoMeeting::updateUserName, name=Ada"));
  auto members = sim::members("rename-room");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "Ada");
}

TEST_F(MeetingTest, SharedLibraryExportsOnlyTheTwoEntryPointsAndWorks) {
  void* lib = dlopen((std::string(QEV_BIN_DIR) + "/libOrvoMeet.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto version = reinterpret_cast<const char* (*)()>(dlsym(lib, "getOrvoMeetVersion"));
  auto create = reinterpret_cast<orvortc::OrvoMeeting* (*)()>(dlsym(lib, "createOrvoMeeting"));
  ASSERT_NE(version, nullptr);
  ASSERT_NE(create, nullptr);
  EXPECT_STREQ(version(), "1.7.7.0");
  EXPECT_EQ(version(), version());  // the same constant text every time
  EXPECT_EQ(dlsym(lib, "_ZN7orvortc4core15OrvoMeetingImpl4joinEPKNS_21OrvoMeetingJoinConfigE"), nullptr);

  orvortc::OrvoMeeting* m = create();
  ASSERT_NE(m, nullptr);
  MeetingEvents events;
  m->setCallback(&events);
  orvortc::OrvoMeetingInitConfig cfg{"app", "url", nullptr, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr};
  ASSERT_EQ(m->init(&cfg), 0);
  orvortc::OrvoMeetingJoinConfig jc{};
  jc.token = "t";
  jc.meetingId = "dl-room";
  jc.userId = 77;
  jc.joinFlag = 1;
  jc.userName = "dl";
  jc.trailingSetting = -1;
  ASSERT_EQ(m->join(&jc), 0);
  EXPECT_TRUE(events.log.waitFor(st(2, 0)));
  // The library shares the process's engine: the room sees the member.
  EXPECT_EQ(sim::members("dl-room").size(), 1u);
  m->destroy();
  dlclose(lib);
}
