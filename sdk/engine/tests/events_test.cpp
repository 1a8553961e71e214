// Engine events: injected on the engine's event thread (and, for the burst, on test threads
// that call the callback interfaces), delivered to the view on the UI thread.
#include <map>
#include <set>

#include "qevtestbed/engine_test_support.h"

using namespace enginetest;
using orvortc::IRtcEngineEventHandler;

class EventsTest : public EngineTest {
 protected:
  void Fire(std::function<void(IRtcEngineEventHandler&)> ev) { sim::post(eid, std::move(ev)); }
  // Fires the events, then a marker, and pumps until the marker arrived.
  void FireAndWait(std::function<void(IRtcEngineEventHandler&)> ev) {
    Fire(std::move(ev));
    Fire([](IRtcEngineEventHandler& h) { h.onCloseResult(-999); });
    ASSERT_TRUE(PumpUntil([&] { return view.has("close -999"); }));
    auto e = view.events();
    e.erase(std::remove(e.begin(), e.end(), "close -999"), e.end());
    got = e;
    view.clear();
  }
  std::vector<std::string> got;
};

TEST_F(EventsTest, JoinedThenFailedStateSubscribesTopicAndMovesIndicatorAndFlag) {
  ASSERT_TRUE(engine->joinMeeting(MeetingJoinParam{"m-ev", "token", 1001, "Me"}));
  ASSERT_TRUE(PumpUntil([&] { return view.has("state 2 0"); }));
  EXPECT_TRUE(engine->IsJoined());
  EXPECT_EQ(CallsOf(eid, {"subscribeTopic", "enableAudioIndication"}),
            (std::vector<std::string>{"subscribeTopic m-ev", "enableAudioIndication enable=1"}));
  // The indicator is in: a level event of the room reaches the view.
  sim::setSpeaking("m-ev", 1001, 40);
  auto s = sim::settings();
  s.speakerIntervalMs = 10;
  sim::configure(s);
  sim::kick("m-ev", 1001, -104);
  ASSERT_TRUE(PumpUntil([&] { return view.has("state 7 -104"); }));
  EXPECT_FALSE(engine->IsJoined());
  EXPECT_EQ(sim::countCalls(eid, "subscribeTopic"), 1);
  EXPECT_EQ(CallsOf(eid, {"enableAudioIndication"}).back(), "enableAudioIndication enable=0");
  std::vector<std::string> states;
  for (auto& e : view.events())
    if (e.rfind("state ", 0) == 0) states.push_back(e);
  EXPECT_EQ(states, (std::vector<std::string>{"state 1 0", "state 2 0", "state 7 -104"}));
  EXPECT_TRUE(log.has({"meeting state changed:2,0"}));
}

TEST_F(EventsTest, EventTable) {
  Join();  // installs the level indicator
  view.clear();
  using V = std::vector<std::string>;
  struct Row {
    const char* name;
    std::function<void(IRtcEngineEventHandler&)> fire;
    V expected;
  };
  const orvortc::UserVideoState states[3] = {{5, 11, 0, 7, 0}, {5, 12, 3, 0, 0}, {5, 11, 1, 0, 0}};
  const orvortc::UserSharingState shares[2] = {{6, 0, 1}, {6, 4, 0}};
  const uint64_t speakers[2] = {31, 32};
  const orvortc::AudioLevelEntry levels[2] = {{41, 80, 0}, {42, 20, 0}};
  const orvortc::NetworkQualityEntry quality[1] = {{51, 2, 0}};
  const std::vector<Row> rows = {
      {"UserVideoStates", [&](auto& h) { h.onUserVideoState(states, 3); }, V{"vstart 5 11 7", "vstop 5 11"}},
      {"CameraStateOneIsDropped", [](auto& h) { h.onVideoCaptureStateChanged(3, "cam", 1); }, V{}},
      {"CameraSuspendedWithNullId", [](auto& h) { h.onVideoCaptureStateChanged(3, nullptr, 2); },
       V{"capture 3 [] 2"}},
      {"Speakers", [&](auto& h) { h.onActiveSpeakers(speakers, 2); }, V{"speakers 2 31 32"}},
      {"NoSpeakersKeepTheList", [](auto& h) { h.onActiveSpeakers(nullptr, 0); }, V{}},
      {"Levels", [&](auto& h) { h.onAudioLevels(levels, 2); }, V{"levels 2 41:80 42:20"}},
      {"NoLevelsRepeatThePreviousList", [](auto& h) { h.onAudioLevels(nullptr, 0); }, V{"levels 2 41:80 42:20"}},
      {"Quality", [&](auto& h) { h.onNetworkQuality(quality, 1); }, V{"quality 1 51:2"}},
      {"NoQualityIsNull", [](auto& h) { h.onNetworkQuality(nullptr, 0); }, V{"quality 0 null"}},
      {"SharingEntries", [&](auto& h) { h.onUserSharingState(shares, 2); }, V{"usershare 6 0 1", "usershare 6 4 0"}},
      {"SharingStartFailed", [](auto& h) { h.onSharingStartResult(-2); }, V{"sharestart 0"}},
      {"CaptureStartedOrStoppedHere", [](auto& h) { h.onSharingCaptureStateChanged(1, 0), h.onSharingCaptureStateChanged(0, 0); }, V{}},
      {"CaptureEndedByTheEngine", [](auto& h) { h.onSharingCaptureStateChanged(0, -18); }, V{"captureended -18"}},
      {"DeviceEventsWithNullIds",
       [](auto& h) {
         h.onAudioDeviceStateChanged(nullptr, 1, 1);
         h.onVideoDeviceStateChanged("cam-9", 1, 0);
       },
       V{"adev [] 1 1", "vdev [cam-9] 1 0"}},
      {"TopicWithoutBodyIsDropped", [](auto& h) { h.onTopicMessage("m", 9, nullptr, 3, 0); }, V{}},
      {"TopicBodyStopsAtZero", [](auto& h) { h.onTopicMessage("m", 9, "ab\0cd", 5, 0); }, V{"topic m 9 [ab]"}},
      {"UserMessageIsCopied", [](auto& h) { h.onUserMessage(8, "xyz", 3); }, V{"usermsg 8 [xyz]"}},
      {"PublishFailure", [](auto& h) { h.onPublishTopicMessageFailed("m", 0, 100, -77); }, V{"error -77"}},
      {"MediaStateReason", [](auto& h) { h.onMediaStateChanged(1, -12); }, V{"error -12"}},
      {"MediaStateWithoutReason", [](auto& h) { h.onMediaStateChanged(1, 0); }, V{}},
      {"VideoSubscribeFailure", [](auto& h) { h.onVideoSubscribeResult(5, 11, -21); }, V{"error -21"}},
      {"ShareSubscribeFailure", [](auto& h) { h.onSharingSubscribeResult(5, -22); }, V{"error -22"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FireAndWait(row.fire);
    EXPECT_EQ(got, row.expected);
  }
  EXPECT_TRUE(log.has({"no active speaker, but notify"}, qevlog::error));
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::onPublishTopicMessageFailed]line:", " failed reason:-77"}, qevlog::error));
  EXPECT_TRUE(log.has({"camera suspended"}));
}

TEST_F(EventsTest, StatisticsCopyOwnsItsListsAndNullsAnEmptyOne) {
  // The core's buffers are freed right after the call; the view reads the copy later (ASan).
  auto* local = new orvortc::LocalStreamStats[2]{};
  local[1].width = 640;
  auto* audio = new orvortc::RemoteAudioStats[1]{};
  audio[0].userId = 77;
  auto* share = new orvortc::RemoteVideoStats[1]{};
  share[0].frameRate = 15;
  auto* fourth = new orvortc::Stats16[1]{};
  fourth[0].bytes[3] = 9;
  orvortc::MeetingMediaStats st{};
  st.cpuLoad = 33;
  st.localVideo = local;
  st.localVideoCount = 2;
  st.remoteAudio = audio;
  st.remoteAudioCount = 1;
  st.remoteVideo = share;  // a stale pointer with count 0
  st.remoteVideoCount = 0;
  st.remoteShare = share;
  st.remoteShareCount = 1;
  st.fourth = fourth;
  st.fourthCount = 1;
  engine->onMediaStats(&st);
  delete[] local;
  delete[] audio;
  delete[] share;
  delete[] fourth;
  ASSERT_TRUE(PumpUntil([&] { return view.has("stats"); }));
  const auto& c = view.lastStats;
  EXPECT_EQ(c.cpuLoad, 33);
  ASSERT_EQ(c.localVideoCount, 2);
  EXPECT_EQ(c.localVideo[1].width, 640);
  EXPECT_EQ(c.remoteAudio[0].userId, 77u);
  EXPECT_EQ(c.remoteVideo, nullptr);
  EXPECT_EQ(c.remoteShare[0].frameRate, 15);
  EXPECT_EQ(c.fourth[0].bytes[3], 9);
}

TEST_F(EventsTest, CaptureRegionsAndVisibility) {
  // The observer is registered by startScreen; here the events go to it directly.
  auto* obs = static_cast<orvortc::ScreenCaptureObserver*>(engine);
  std::thread([&] {
    obs->onCaptureRegionChanged(1, 2, 3, 4);
    obs->onCaptureVisibility(0, 0);
    obs->onCaptureRegionChanged(5, 6, 7, 8);
    obs->onCaptureVisibility(1, 0);
    obs->onCaptureVisibility(1, 0);
  }).join();
  Drain();
  EXPECT_EQ(view.events(), (std::vector<std::string>{"region 1,2,3,4", "region 0,0,0,0", "region 5,6,7,8",
                                                     "region 5,6,7,8"}));
}

TEST_F(EventsTest, RegionWithoutViewIsNeitherDeliveredNorStored) {
  auto* obs = static_cast<orvortc::ScreenCaptureObserver*>(engine);
  std::thread([&] { obs->onCaptureRegionChanged(1, 1, 10, 10); }).join();
  Drain();
  ASSERT_EQ(engine->init(nullptr, "app", "srv"), 0);  // no view controller now
  std::thread([&] {
    obs->onCaptureRegionChanged(2, 2, 20, 20);
    obs->onCaptureVisibility(0, 0);
  }).join();
  Drain();
  ASSERT_EQ(engine->init(&view, "app", "srv"), 0);
  std::thread([&] { obs->onCaptureVisibility(1, 0); }).join();
  Drain();
  // R1 delivered; R2 neither delivered nor stored; the visible event re-delivers R1.
  EXPECT_EQ(view.events(), (std::vector<std::string>{"region 1,1,10,10", "region 1,1,10,10"}));
}

TEST_F(EventsTest, NothingReachesTheViewAfterUninit) {
  Fire([](auto& h) { h.onCloseResult(1); });
  engine->uninit();  // the event may still be queued or already posted; either way no delivery
  auto* cb = static_cast<orvortc::OrvoMeeting::Callback*>(engine);
  std::thread([&] { cb->onMeetingCloseResult(2); }).join();
  Drain();
  EXPECT_FALSE(view.has("close 2"));
  EXPECT_FALSE(view.has("close 1"));
}

TEST_F(EventsTest, FourThreadsKeepTheirOrderAndLoseNothing) {
  constexpr int kPerThread = 500;
  // Thread 0 is the engine's own event thread; threads 1-3 call the callback interface.
  std::thread engineThread([&] {
    for (int i = 0; i < kPerThread; ++i) {
      const orvortc::UserVideoState e{100, i, 0, 0, 0};
      sim::post(eid, [e](IRtcEngineEventHandler& h) { h.onUserVideoState(&e, 1); });
    }
  });
  std::vector<std::thread> callers;
  for (uint64_t t = 1; t <= 3; ++t)
    callers.emplace_back([&, t] {
      auto* cb = static_cast<orvortc::OrvoVideo::Callback*>(engine);
      for (int i = 0; i < kPerThread; ++i) {
        const orvortc::UserVideoState e{100 + t, i, 0, 0, 0};
        cb->onUserVideoStateChanged(&e, 1);
      }
    });
  const auto ui = std::this_thread::get_id();
  ASSERT_TRUE(PumpUntil([&] { return view.events().size() >= 4 * kPerThread; }));
  engineThread.join();
  for (auto& c : callers) c.join();
  Drain();
  std::map<uint64_t, std::vector<int>> seen;
  for (auto& e : view.events()) {
    uint64_t user;
    int stream, value;
    ASSERT_EQ(std::sscanf(e.c_str(), "vstart %lu %d %d", &user, &stream, &value), 3) << e;
    seen[user].push_back(stream);
  }
  for (auto& t : view.threads()) EXPECT_EQ(t, ui);
  ASSERT_EQ(seen.size(), 4u);
  for (auto& [user, streams] : seen) {
    ASSERT_EQ(streams.size(), static_cast<size_t>(kPerThread)) << user;
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(streams[i], i) << user;
  }
}

// The view may end the meeting from inside the call that reports to it: a leave lets the left
// state follow; an uninit (the view closing) ends delivery there, with the statistics lock held
// for the list calls.
TEST_F(EventsTest, ViewLeavesOrUninitsInsideItsOwnCall) {
  using ::testing::_;
  using ::testing::Invoke;
  struct Row {
    const char* name;
    bool uninit;  // else leave
    std::function<void(OrvoMeetEngine*, int eid)> fire;
    std::function<void(NiceMock<MockView>&, std::function<void()>)> arm;
  };
  const uint64_t speakers[1] = {31};
  const Row rows[] = {
      {"leave in joined state", false, nullptr,
       [](auto& v, auto act) {
         ON_CALL(v, onMeetingStateChanged(orvortc::kMeetingStateJoined, 0)).WillByDefault(Invoke([act](int, int) { act(); }));
       }},
      {"uninit in joined state", true, nullptr,
       [](auto& v, auto act) {
         ON_CALL(v, onMeetingStateChanged(orvortc::kMeetingStateJoined, 0)).WillByDefault(Invoke([act](int, int) { act(); }));
       }},
      {"uninit in speaker list", true,
       [&](OrvoMeetEngine*, int id) { sim::post(id, [&](auto& h) { h.onActiveSpeakers(speakers, 1); }); },
       [](auto& v, auto act) { ON_CALL(v, onActiveSpeakerListChanged(_, _)).WillByDefault(Invoke([act](const uint64_t*, int) { act(); })); }},
      {"uninit in capture region", true,
       [](OrvoMeetEngine* e, int) {
         std::thread([e] { static_cast<orvortc::ScreenCaptureObserver*>(e)->onCaptureRegionChanged(1, 2, 3, 4); }).join();
       },
       [](auto& v, auto act) { ON_CALL(v, onScreenCaptureRegionChanged(_)).WillByDefault(Invoke([act](ScreenCaptureRegion) { act(); })); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NiceMock<MockView> acting;
    std::atomic<int> acted{0};
    row.arm(acting, [&, uninit = row.uninit] {
      if (acted.fetch_add(1) != 0) return;
      if (uninit)
        engine->uninit();
      else
        EXPECT_TRUE(engine->leaveMeeting());
    });
    engine->uninit();
    ASSERT_EQ(engine->init(&acting, "app", "https://media.example"), 0);
    const int id = sim::lastEngineId();
    ASSERT_TRUE(engine->joinMeeting(MeetingJoinParam{"m-re", "token", 1001, "Me"}));
    if (row.fire) {
      ASSERT_TRUE(PumpUntil([&] { return acting.has("state 2 0"); }));
      row.fire(engine, id);
    }
    ASSERT_TRUE(PumpUntil([&] { return acted.load() == 1; }));
    if (row.uninit) {
      Drain();
      EXPECT_FALSE(engine->IsJoined());
      EXPECT_EQ(engine->GetMeeting(), nullptr);
      EXPECT_FALSE(acting.has("state 8 0"));
    } else {
      EXPECT_TRUE(PumpUntil([&] { return acting.has("state 8 0"); }));
      EXPECT_FALSE(engine->IsJoined());
    }
    engine->uninit();
    Drain();
  }
  ASSERT_EQ(engine->init(&view, "app", "https://media.example"), 0);
}
