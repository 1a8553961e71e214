#include <atomic>
#include <cstring>
#include <map>
#include <set>

#include <windows.h>

#include "test_support.h"

using namespace meettest;
namespace sim = orvortc::sim;

namespace {

// Keeps what the last frames looked like and whose picture they were.
struct FrameSink : orvortc::RtcRenderSink {
  struct Seen {
    sim::FrameTag tag;
    int width = 0, height = 0;
    bool lumaMatches = false;
    uint8_t u = 0;
  };
  std::mutex mu;
  std::vector<Seen> frames;
  std::set<std::thread::id> threads;

  int onRenderSetup(int32_t, int32_t) override { return 0; }
  int onRenderData(const uint8_t* data, int length, const orvortc::VideoFrameDesc* desc) override {
    Seen s;
    if (!sim::readFrameTag(data, length, desc, &s.tag)) return 0;
    s.width = desc->width;
    s.height = desc->height;
    // Check the picture beyond the tag: last Y byte and the middle of the Y plane.
    const uint8_t luma = sim::memberLuma(s.tag.userId, s.tag.streamId);
    const int ySize = desc->strides[0] * desc->height;
    s.lumaMatches = desc->type == orvortc::kVideoFrameTypeI420 && desc->planeCount == 3 &&
                    desc->offsets[0] + ySize <= length && data[desc->offsets[0] + ySize - 1] == luma &&
                    data[desc->offsets[0] + ySize / 2 + desc->width / 2] == luma;
    s.u = data[desc->offsets[1] + desc->strides[1]];  // second row: untouched by the tag
    std::lock_guard lock(mu);
    frames.push_back(s);
    threads.insert(std::this_thread::get_id());
    return 0;
  }
  size_t count() {
    std::lock_guard lock(mu);
    return frames.size();
  }
  Seen last() {
    std::lock_guard lock(mu);
    return frames.back();
  }
};

struct VideoEvents : orvortc::OrvoVideo::Callback {
  EventLog log;
  void onVideoStartResult(int streamId, int result) override {
    log.add("start " + std::to_string(streamId) + " " + std::to_string(result));
  }
  void onVideoSubscribeResult(uint64_t userId, int streamId, int result) override {
    log.add("subscribed " + std::to_string(userId) + " " + std::to_string(streamId) + " " + std::to_string(result));
  }
  void onUserVideoStateChanged(const orvortc::UserVideoState* e, int count) override {
    for (int i = 0; i < count; ++i)
      log.add("video " + std::to_string(e[i].userId) + " " + std::to_string(e[i].streamId) + " " + std::to_string(e[i].state));
  }
  void onFirstVideoFrameRendered(uint64_t userId, int streamId) override {
    log.add("rendered " + std::to_string(userId) + " " + std::to_string(streamId));
  }
  void onVideoCaptureStateChanged(int streamId, const char* deviceId, int state) override {
    log.add("capture " + std::to_string(streamId) + " " + deviceId + " " + std::to_string(state));
  }
  void onVideoDeviceStateChanged(const char* id, int type, int state) override {
    log.add("device " + std::string(id) + " " + std::to_string(type) + " " + std::to_string(state));
  }
};

struct MessageEvents : orvortc::OrvoMessage::Callback {
  EventLog log;
  void onTopicMessage(const char* topic, uint64_t userId, const char* body, int length, int64_t value) override {
    log.add(std::string(topic) + "|" + std::to_string(userId) + "|" + std::string(body, length) + "|" +
            std::to_string(value));
  }
  void onPublishTopicMessageFailed(const char* topic, int64_t, int kind, int reason) override {
    log.add("failed " + std::string(topic) + " " + std::to_string(kind) + " " + std::to_string(reason));
  }
};

class RoomTest : public MeetingTest {};

}  // namespace

TEST_F(RoomTest, TwoMembersSeeEachOtherAndReceiveEachOthersFrames) {
  // Callbacks and sinks outlive the meetings that call them.
  VideoEvents av, bv;
  FrameSink aSink, bSink;
  Participant a(5'000'000'001ull), b(5'000'000'002ull);
  a.meeting->getVideo()->setCallback(&av);
  b.meeting->getVideo()->setCallback(&bv);
  ASSERT_TRUE(a.joinAndWait("pair-room"));
  ASSERT_EQ(a.meeting->getVideo()->startVideo(0, nullptr, orvortc::High), 0);
  ASSERT_TRUE(av.log.waitFor("start 0 0"));
  ASSERT_TRUE(b.joinAndWait("pair-room"));
  ASSERT_EQ(sim::members("pair-room").size(), 2u);
  // The newcomer learns of the camera already on; the other side learns of the newcomer's.
  EXPECT_TRUE(bv.log.waitFor("video 5000000001 0 0"));
  ASSERT_EQ(b.meeting->getVideo()->startVideo(-1, nullptr, orvortc::Medium), 0);
  EXPECT_TRUE(av.log.waitFor("video 5000000002 0 0"));

  ASSERT_EQ(b.meeting->getVideo()->subscribe(a.userId, 0, &bSink, orvortc::Low), 0);
  ASSERT_EQ(a.meeting->getVideo()->subscribe(b.userId, -1, &aSink, orvortc::HD1080P), 0);
  ASSERT_TRUE(eventually([&] { return aSink.count() >= 3 && bSink.count() >= 3; }));
  auto seenByB = bSink.last();
  EXPECT_EQ(seenByB.tag.userId, a.userId);
  EXPECT_EQ(seenByB.width, 320);  // 720p capture, 180p asked
  EXPECT_EQ(seenByB.height, 180);
  EXPECT_TRUE(seenByB.lumaMatches);
  auto seenByA = aSink.last();
  EXPECT_EQ(seenByA.tag.userId, b.userId);
  EXPECT_EQ(seenByA.width, 640);  // never above what the sender captures
  EXPECT_EQ(seenByA.height, 360);
  EXPECT_TRUE(seenByA.lumaMatches);
  EXPECT_NE(sim::memberLuma(a.userId, 0), sim::memberLuma(b.userId, 0));
  EXPECT_TRUE(bv.log.waitFor("rendered 5000000001 0"));
  for (auto tid : bSink.threads) EXPECT_NE(tid, std::this_thread::get_id());

  // Leaving shows as the member's camera stopping, and the room shrinks.
  ASSERT_EQ(a.meeting->leave(), 0);
  EXPECT_TRUE(bv.log.waitFor("video 5000000001 0 1"));
  EXPECT_EQ(sim::members("pair-room").size(), 1u);
  EXPECT_EQ(b.meeting->getVideo()->unsubscribe(a.userId, 0), 0);
  EXPECT_EQ(b.meeting->getVideo()->unsubscribe(a.userId, 0), orvortc::kOrvoNotFound);
}

TEST_F(RoomTest, TopicMessageReachesOtherSubscribedMemberWithExactBytes) {
  MessageEvents am, bm;
  Participant a(21), b(22);
  a.meeting->getMessage()->setCallback(&am);
  EXPECT_EQ(b.meeting->getMessage()->setCallback(&bm), 0);
  ASSERT_TRUE(a.joinAndWait("chat-room"));
  ASSERT_TRUE(b.joinAndWait("chat-room"));
  ASSERT_EQ(a.meeting->getMessage()->subscribe("chat-room"), 0);
  ASSERT_EQ(b.meeting->getMessage()->subscribe("chat-room"), 0);
  EXPECT_TRUE(hasLogLine("MessageService::subscribe, topic=chat-room, ret=0"));

  ASSERT_EQ(a.meeting->getMessage()->publish("chat-room", "hello \xE4\xBD\xA0\xE5\xA5\xBD", 100), 0);
  ASSERT_TRUE(bm.log.waitFor("chat-room|21|hello \xE4\xBD\xA0\xE5\xA5\xBD|100"));

  // A refused publication comes back to the sender later, on the same event thread as any copy
  // of the first message would have: once it is in, nothing else came before it.
  sim::failNextPublish(a.engineId, -20);
  ASSERT_EQ(a.meeting->getMessage()->publish("chat-room", "x", 100), 0);
  EXPECT_TRUE(am.log.waitFor("failed chat-room 100 -20"));
  EXPECT_EQ(am.log.events(), std::vector<std::string>{"failed chat-room 100 -20"});  // never to the sender

  EXPECT_EQ(b.meeting->getMessage()->unsubscribe("chat-room"), 0);
  EXPECT_TRUE(hasLogLine("MessageService::unsubscribe, topic=chat-room, ret=0"));
  EXPECT_EQ(b.meeting->getMessage()->unsubscribe("chat-room"), orvortc::kRtcNotFound);
  EXPECT_TRUE(hasLogLine("MessageService::unsubscribe, topic=chat-room, ret=-8"));
}

TEST_F(RoomTest, PublishRefusesEmptyTopicOrText) {
  Participant a(31);
  ASSERT_TRUE(a.joinAndWait("empty-room"));
  struct Case {
    const char* topic;
    const char* text;
  } cases[] = {{nullptr, "x"}, {"", "x"}, {"t", nullptr}, {"t", ""}, {nullptr, nullptr}};
  for (const auto& c : cases) {
    EXPECT_EQ(a.meeting->getMessage()->publish(c.topic, c.text, 100), orvortc::kOrvoEmptyText);
  }
  EXPECT_EQ(sim::countCalls(a.engineId, "publishTopic"), 0);
}

struct Addressing {
  int streamId;
  bool viaStreamManager;
};

class StreamAddressingTest : public MeetingTest, public ::testing::WithParamInterface<Addressing> {};

TEST_P(StreamAddressingTest, PositiveIdsGoToStreamManagerOthersToDefaultVideo) {
  const auto c = GetParam();
  Participant p(41);
  ASSERT_EQ(p.init(), 0);
  auto* video = p.meeting->getVideo();
  int created = 0;
  ASSERT_EQ(video->createVideoStream("sim-cam-2", &created), 0);
  ASSERT_EQ(created, 1);
  const auto op = [&](const char* plain, const char* managed) { return std::string(c.viaStreamManager ? managed : plain); };
  const int known = c.streamId == 7 ? orvortc::kRtcNotFound : 0;  // 7 was never created

  EXPECT_EQ(video->setVideoCaptureDevice(c.streamId, "sim-cam-2"), known);
  EXPECT_EQ(sim::countCalls(p.engineId, op("setVideoCaptureDevice", "streamManager.setCaptureDevice")), 1);
  char buf[orvortc::kDeviceIdSize] = "untouched";
  EXPECT_EQ(video->getVideoCaptureDevice(c.streamId, buf), known);
  if (known == 0) {
    EXPECT_STREQ(buf, "sim-cam-2");
  }
  EXPECT_EQ(video->startVideo(c.streamId, nullptr, orvortc::Medium), known);
  EXPECT_EQ(sim::countCalls(p.engineId, op("startVideo", "streamManager.startStream")), 1);
  EXPECT_EQ(video->stopVideo(c.streamId), known);
  EXPECT_EQ(sim::countCalls(p.engineId, op("stopVideo", "streamManager.stopStream")), 1);
  FrameSink sink;
  EXPECT_EQ(video->subscribe(99, c.streamId, &sink, orvortc::Low), 0);
  EXPECT_EQ(sim::countCalls(p.engineId, op("subscribeVideo", "streamManager.subscribe")), 1);
  EXPECT_EQ(video->unsubscribe(99, c.streamId), 0);
  EXPECT_EQ(video->unsubscribe(99, c.streamId), orvortc::kOrvoNotFound);
}

INSTANTIATE_TEST_SUITE_P(Table, StreamAddressingTest,
                         ::testing::Values(Addressing{-1, false}, Addressing{0, false}, Addressing{1, true},
                                           Addressing{7, true}),
                         [](const auto& info) {
                           return info.param.streamId < 0 ? std::string("minus1") : std::to_string(info.param.streamId);
                         });

TEST_F(RoomTest, StreamIdsOfLocalUserComeFromCoreTableAndOfOthersFromEngine) {
  Participant a(51), b(52);
  ASSERT_TRUE(a.joinAndWait("ids-room"));
  ASSERT_TRUE(b.joinAndWait("ids-room"));
  auto* video = a.meeting->getVideo();
  int s1 = 0, s2 = 0;
  ASSERT_EQ(video->createVideoStream("sim-cam-1", &s1), 0);
  ASSERT_EQ(video->createVideoStream("sim-cam-2", &s2), 0);
  ASSERT_EQ(video->startVideo(s2, nullptr, orvortc::Low), 0);
  ASSERT_EQ(video->startVideo(0, nullptr, orvortc::Low), 0);
  int ids[4] = {};
  ASSERT_EQ(video->getStreamIds(a.userId, ids, 4), 1);
  EXPECT_EQ(ids[0], s2);
  EXPECT_EQ(b.meeting->getVideo()->getStreamIds(a.userId, ids, 4), 1);
  EXPECT_EQ(ids[0], s2);
  EXPECT_EQ(video->getStreamIds(a.userId, ids, 0), 0);
  // Leaving resets the local table.
  ASSERT_EQ(a.meeting->leave(), 0);
  EXPECT_EQ(video->getStreamIds(a.userId, ids, 4), 0);
}

TEST_F(RoomTest, RenderBindingUnbindOfUnknownIsNotFound) {
  Participant p(61);
  ASSERT_EQ(p.init(), 0);
  auto* binding = p.meeting->getVideo()->getRenderBinding();
  void* window = reinterpret_cast<void*>(intptr_t{0x501});
  const orvortc::VideoRenderOption opt{1, true};
  EXPECT_EQ(binding->bind(9, 0, window, &opt), 0);
  EXPECT_EQ(binding->unbind(9, -1, window), 0);  // -1 and 0 are the same default video
  EXPECT_EQ(binding->unbind(9, 0, window), orvortc::kOrvoNotFound);
}

struct StatsRecorder : orvortc::MeetingStatsObserver {
  std::mutex mu;
  std::vector<uint64_t> remoteAudioIds, remoteVideoIds, qualityIds;
  std::vector<int> counts;
  int64_t audioBitrate = 0;
  std::atomic<int> stats{0}, quality{0};
  void onMediaStats(const orvortc::MeetingMediaStats* s) override {
    std::lock_guard lock(mu);
    counts = {s->localVideoCount, s->remoteAudioCount, s->remoteVideoCount, s->remoteShareCount, s->fourthCount};
    remoteAudioIds.clear();
    for (int i = 0; i < s->remoteAudioCount; ++i) remoteAudioIds.push_back(s->remoteAudio[i].userId);
    remoteVideoIds.clear();
    for (int i = 0; i < s->remoteVideoCount; ++i) remoteVideoIds.push_back(s->remoteVideo[i].userId);
    audioBitrate = s->audioSendBitrate;
    ++stats;
  }
  void onNetworkQuality(const orvortc::NetworkQualityEntry* e, int count) override {
    std::lock_guard lock(mu);
    qualityIds.clear();
    for (int i = 0; i < count; ++i) qualityIds.push_back(e[i].userId);
    ++quality;
  }
};

struct LevelRecorder : orvortc::AudioIndicator {
  EventLog log;
  void onAudioLevels(const orvortc::AudioLevelEntry* e, int count) override {
    for (int i = 0; i < count; ++i) log.add(std::to_string(e[i].userId) + " " + std::to_string(e[i].level));
  }
};

TEST_F(RoomTest, ScriptedStatisticsArriveIntact) {
  StatsRecorder rec;
  Participant p(71);
  ASSERT_EQ(p.init(), 0);
  ASSERT_EQ(p.meeting->setMediaStatsObserver(&rec), 0);
  const uint64_t big = (uint64_t{1} << 32) + 5;
  orvortc::LocalStreamStats local[2] = {};
  orvortc::RemoteAudioStats audio[3] = {};
  orvortc::RemoteVideoStats video[1] = {};
  orvortc::Stats16 fourth[4] = {};
  for (int i = 0; i < 3; ++i) audio[i].userId = big + i;
  video[0].userId = big + 10;
  orvortc::MeetingMediaStats s{};
  s.audioSendBitrate = 48000;
  s.localVideo = local, s.localVideoCount = 2;
  s.remoteAudio = audio, s.remoteAudioCount = 3;
  s.remoteVideo = video, s.remoteVideoCount = 1;
  s.remoteShare = nullptr, s.remoteShareCount = 0;
  s.fourth = fourth, s.fourthCount = 4;
  sim::pushMediaStats(p.engineId, s);
  ASSERT_TRUE(eventually([&] { return rec.stats.load() == 1; }));
  std::lock_guard lock(rec.mu);
  EXPECT_EQ(rec.counts, (std::vector<int>{2, 3, 1, 0, 4}));
  EXPECT_EQ(rec.remoteAudioIds, (std::vector<uint64_t>{big, big + 1, big + 2}));
  EXPECT_EQ(rec.remoteVideoIds, (std::vector<uint64_t>{big + 10}));
  EXPECT_EQ(rec.audioBitrate, 48000);
}

TEST_F(RoomTest, PeriodicLevelsAndQualityKeepWideUserIds) {
  auto s = sim::settings();
  s.statsIntervalMs = 30;
  s.speakerIntervalMs = 20;
  sim::configure(s);
  const uint64_t ua = (uint64_t{7} << 32) + 1, ub = (uint64_t{7} << 32) + 2;
  StatsRecorder rec;
  LevelRecorder levels;
  Participant a(ua), b(ub);
  a.meeting->setMediaStatsObserver(&rec);
  a.meeting->getAudio()->setAudioIndicator(&levels);
  ASSERT_TRUE(a.joinAndWait("levels-room"));
  ASSERT_TRUE(b.joinAndWait("levels-room"));
  ASSERT_EQ(b.meeting->getAudio()->startAudio(), 0);
  sim::setSpeaking("levels-room", ub, 60);
  EXPECT_TRUE(levels.log.waitFor(std::to_string(ub) + " 60"));
  EXPECT_TRUE(a.events.log.waitFor("speakers " + std::to_string(ub)));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(rec.mu);
    return rec.qualityIds.size() == 2 && rec.remoteAudioIds == std::vector<uint64_t>{ub};
  }));
  std::lock_guard lock(rec.mu);
  EXPECT_EQ(rec.qualityIds, (std::vector<uint64_t>{ua, ub}));

  // Removing the indicator stops the levels. A second speaker changes the speaker list, which is
  // reported on the same tick right after the levels: once it is in, a tick has passed.
  a.meeting->getAudio()->setAudioIndicator(nullptr);
  const size_t frozen = levels.log.size();
  sim::setSpeaking("levels-room", ua, 30);
  EXPECT_TRUE(a.events.log.waitFor("speakers " + std::to_string(ub) + " " + std::to_string(ua)));
  EXPECT_EQ(levels.log.size(), frozen);
}

TEST_F(RoomTest, MuteIsReportedOnlyWhileLocalAudioRuns) {
  Participant p(81);
  ASSERT_TRUE(p.joinAndWait("mute-room"));
  auto* audio = p.meeting->getAudio();
  EXPECT_EQ(audio->muteAudio(), 0);  // stopped: nothing to report
  EXPECT_EQ(sim::countCalls(p.engineId, "reportLocalMediaState"), 0);
  ASSERT_EQ(audio->startAudio(), 0);
  ASSERT_EQ(audio->muteAudio(), 0);
  auto m = sim::members("mute-room");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_TRUE(m[0].audioOn);
  EXPECT_TRUE(m[0].audioMuted);
  ASSERT_EQ(audio->unmuteAudio(), 0);
  EXPECT_FALSE(sim::members("mute-room")[0].audioMuted);
  sim::setNextResult("muteLocalAudio", -5, p.engineId);
  EXPECT_EQ(audio->muteAudio(), -5);  // the engine's code unchanged, nothing recorded
  EXPECT_FALSE(sim::members("mute-room")[0].audioMuted);
}

TEST_F(RoomTest, WhiteboardFacadeFollowsTheSession) {
  Participant p(91);
  ASSERT_EQ(p.init(), 0);
  auto* wb = p.meeting->getWhiteboard();
  EXPECT_EQ(wb->selectWhiteboard("91"), orvortc::kOrvoNoWhiteboardEngine);
  EXPECT_EQ(wb->getRtcWhiteboard(), nullptr);
  ASSERT_TRUE(p.joinAndWait("board-room"));
  EXPECT_EQ(wb->selectWhiteboard("91"), 0);
  EXPECT_EQ(wb->selectWhiteboard("9x1"), orvortc::kRtcInvalidArgument);
  orvortc::RtcWhiteboard* board = wb->getRtcWhiteboard();
  ASSERT_NE(board, nullptr);

  struct BoardEvents : orvortc::RtcWhiteboard::Callback {
    EventLog log;
    void onUserJoined(uint64_t userId, const char* name) override { log.add("joined " + std::to_string(userId) + " " + name); }
    void onRenderWindowCreated(int32_t id) override { log.add("window " + std::to_string(id != 0)); }
    void onPageNumberChanged(int cur, int count) override { log.add("page " + std::to_string(cur) + "/" + std::to_string(count)); }
    void onSnapshotComplete(int result, const char* path) override { log.add("snapshot " + std::to_string(result) + " " + path); }
  } events;
  board->setCallback(&events);
  // The board draws into a child of the window it is opened on.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.lpszClassName = L"BoardParent";
  ::RegisterClassExW(&wc);
  HWND parent = ::CreateWindowExW(0, L"BoardParent", L"board", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(board->open(reinterpret_cast<intptr_t>(parent)), 0);
  ASSERT_TRUE(events.log.waitFor("window 1"));
  EXPECT_NE(events.log.threads()[0], std::this_thread::get_id());
  EXPECT_EQ(board->addPage(1), 0);  // the board turns to the added page
  EXPECT_TRUE(events.log.waitFor("page 2/2"));
  EXPECT_EQ(board->prevPage(), 0);
  EXPECT_TRUE(events.log.waitFor("page 1/2"));
  {
    Participant other(92);  // a newcomer shows on the board
    ASSERT_TRUE(other.joinAndWait("board-room"));
    EXPECT_TRUE(events.log.waitFor("joined 92 user-92"));
    EXPECT_EQ(other.meeting->getWhiteboard()->getRtcWhiteboard()->getTotalPageCount(), 2);
  }
  // Into a folder of the test's own: nothing of it stays in the shared temporary folder.
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / ("board_snapshot_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  EXPECT_EQ(board->snapshot(0, folder.c_str()), 0);
  const bool written = eventually([&] {
    for (auto& e : events.log.events())
      if (e.rfind("snapshot 0 ", 0) == 0) return std::filesystem::exists(e.substr(11));
    return false;
  });
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(written);
  board->setCallback(nullptr);
  board->close();
  ::DestroyWindow(parent);

  // A session without a whiteboard engine.
  auto s = sim::settings();
  s.whiteboardAvailable = false;
  sim::configure(s);
  EXPECT_EQ(wb->selectWhiteboard("91"), orvortc::kOrvoNoWhiteboardEngine);
  EXPECT_EQ(wb->getRtcWhiteboard(), nullptr);
}

struct ShareEvents : orvortc::OrvoSharing::Callback, orvortc::ScreenCaptureObserver {
  EventLog log;
  void onSharingStartResult(int result) override { log.add("start " + std::to_string(result)); }
  void onUserSharingStateChanged(const orvortc::UserSharingState* e, int count) override {
    for (int i = 0; i < count; ++i) log.add("share " + std::to_string(e[i].userId) + " " + std::to_string(e[i].state));
  }
  void onCaptureRegionChanged(int32_t x, int32_t y, int32_t w, int32_t h) override {
    log.add("region " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h));
  }
  void onCaptureVisibility(int visible, int) override { log.add("visible " + std::to_string(visible)); }
};

TEST_F(RoomTest, RemoteShareReachesAWindowTargetWithItsStates) {
  ShareEvents as, bs;
  Participant a(101), b(102);
  a.meeting->getSharing()->setCallback(&as);
  a.meeting->getSharing()->setScreenCaptureObserver(&as);
  b.meeting->getSharing()->setCallback(&bs);
  ASSERT_TRUE(a.joinAndWait("share-room"));
  ASSERT_TRUE(b.joinAndWait("share-room"));
  auto* controller = a.meeting->getSharing()->getCaptureController();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->setSource(2001, orvortc::kScreenSourceWindow), 0);
  EXPECT_EQ(controller->setSource(77, orvortc::kScreenSourceApplication), orvortc::kRtcInvalidArgument);  // none 77
  const orvortc::ScreenShareConfig cfg{1, 2};
  ASSERT_EQ(a.meeting->getSharing()->start(nullptr, &cfg), 0);
  EXPECT_TRUE(as.log.waitFor("start 0"));
  EXPECT_TRUE(as.log.waitFor("region 0,0,1920,1080"));
  EXPECT_TRUE(as.log.waitFor("visible 1"));
  EXPECT_TRUE(bs.log.waitFor("share 101 0"));

  const intptr_t window = 0x0BEEF;
  ASSERT_EQ(b.meeting->getSharing()->subscribe(a.userId, reinterpret_cast<void*>(window)), 0);
  sim::WindowSurface surface;
  ASSERT_TRUE(eventually([&] { return sim::windowSurface(window, &surface) && surface.frames >= 2; }));
  EXPECT_EQ(surface.lastTag.userId, a.userId);
  EXPECT_EQ(surface.lastTag.streamId, sim::kShareStream);
  EXPECT_EQ(surface.width, 1280);
  EXPECT_EQ(surface.height, 720);

  EXPECT_EQ(a.meeting->getSharing()->pause(), 0);
  EXPECT_TRUE(bs.log.waitFor("share 101 1"));
  EXPECT_EQ(a.meeting->getSharing()->resume(), 0);
  EXPECT_TRUE(bs.log.waitFor("share 101 2"));
  EXPECT_EQ(a.meeting->getSharing()->stop(), 0);
  EXPECT_TRUE(bs.log.waitFor("share 101 4"));
  EXPECT_EQ(a.meeting->getSharing()->stop(), orvortc::kRtcNotFound);
  a.meeting->getSharing()->setScreenCaptureObserver(nullptr);
}

// Marks the U plane, as a beauty step would change the picture.
struct Marker : orvortc::RtcExternalVideoProcessor {
  std::atomic<int> calls{0};
  std::atomic<bool> onEventThread{false};
  int onProcessSetup(int32_t, int32_t) override { return 0; }
  int process(uint8_t* data, int, const orvortc::VideoFrameDesc* desc) override {
    const int cw = desc->strides[1];
    std::memset(data + desc->offsets[1], 77, static_cast<size_t>(cw) * ((desc->height + 1) / 2));
    ++calls;
    return 0;
  }
};

TEST_F(RoomTest, ExternalProcessorChangesWhatOthersSeeAndCanBeRemovedSafely) {
  FrameSink sink;
  Participant a(111), b(112);
  ASSERT_TRUE(a.joinAndWait("beauty-room"));
  ASSERT_TRUE(b.joinAndWait("beauty-room"));
  auto* marker = new Marker;
  ASSERT_EQ(a.meeting->getVideo()->setExternalVideoProcessor(0, 1, marker, 0), 0);
  ASSERT_EQ(a.meeting->getVideo()->startVideo(0, nullptr, orvortc::Medium), 0);
  ASSERT_EQ(b.meeting->getVideo()->subscribe(a.userId, 0, &sink, orvortc::Medium), 0);
  ASSERT_TRUE(eventually([&] { return sink.count() >= 2; }));
  EXPECT_EQ(sink.last().u, 77);
  EXPECT_TRUE(sink.last().lumaMatches);
  // Removing waits for a frame in the processor, so it can be freed at once.
  ASSERT_EQ(a.meeting->getVideo()->setExternalVideoProcessor(0, 1, nullptr, 0), 0);
  const int calls = marker->calls.load();
  delete marker;
  EXPECT_GT(calls, 0);
  ASSERT_TRUE(eventually([&] { return sink.count() >= 6 && sink.last().u != 77; }));
}

TEST_F(RoomTest, CameraOccupiedAndHotPlugRaiseVideoEvents) {
  VideoEvents ve;
  Participant p(121);
  p.meeting->getVideo()->setCallback(&ve);
  ASSERT_TRUE(p.joinAndWait("camera-room"));
  ASSERT_EQ(p.meeting->getVideo()->setVideoCaptureDevice(0, "sim-cam-1"), 0);
  ASSERT_EQ(p.meeting->getVideo()->startVideo(0, nullptr, orvortc::Medium), 0);
  ASSERT_TRUE(ve.log.waitFor("start 0 0"));
  sim::cameraOccupied("sim-cam-1", true);
  EXPECT_TRUE(ve.log.waitFor("capture 0 sim-cam-1 2"));
  ASSERT_EQ(p.meeting->getVideo()->stopVideo(0), 0);
  ASSERT_EQ(p.meeting->getVideo()->startVideo(0, nullptr, orvortc::Medium), 0);
  EXPECT_TRUE(ve.log.waitFor("start 0 -401"));
  sim::plugCamera({"USB Camera", "usb-cam-9"}, true);
  EXPECT_TRUE(ve.log.waitFor("device usb-cam-9 1 0"));
  sim::plugCamera({"USB Camera", "usb-cam-9"}, false);
  EXPECT_TRUE(ve.log.waitFor("device usb-cam-9 1 1"));
}

TEST_F(MeetingTest, EnumerationsCallBackSynchronouslyOncePerItem) {
  Participant p(131);  // not even initialised
  struct Collected {
    std::vector<std::string> items;
    std::thread::id thread;
  };
  auto onDevice = [](void* ctx, const char* name, const char* id) {
    auto* c = static_cast<Collected*>(ctx);
    c->items.push_back(std::string(name) + "=" + id);
    c->thread = std::this_thread::get_id();
    return true;
  };
  auto onSource = [](void* ctx, intptr_t id, const char* name) {
    auto* c = static_cast<Collected*>(ctx);
    c->items.push_back(std::to_string(id) + "=" + name);
    c->thread = std::this_thread::get_id();
    return true;
  };
  Collected mics, speakers, cams, displays, apps, windows;
  p.meeting->getAudio()->getAudioDeviceManager()->enumRecordingDevices(onDevice, &mics);
  p.meeting->getAudio()->getAudioDeviceManager()->enumPlayoutDevices(onDevice, &speakers);
  p.meeting->getVideo()->getVideoDeviceManager()->enumCaptureDevices(onDevice, &cams);
  auto* screen = p.meeting->getSharing()->getCaptureController();
  screen->enumDisplays(onSource, &displays);
  screen->enumApplications(onSource, &apps);
  screen->enumWindows(onSource, &windows);
  EXPECT_EQ(mics.items.size(), sim::audioDevices(1).size());
  EXPECT_EQ(speakers.items.size(), sim::audioDevices(2).size());
  EXPECT_EQ(cams.items, (std::vector<std::string>{"Sim Camera=sim-cam-1", "Sim Camera 2=sim-cam-2"}));
  EXPECT_EQ(displays.items, (std::vector<std::string>{"1001=Display 1", "1002=Display 2"}));
  EXPECT_EQ(apps.items, (std::vector<std::string>{"4242=Notes"}));
  EXPECT_EQ(windows.items.size(), 2u);
  for (auto* c : {&mics, &speakers, &cams, &displays, &apps, &windows}) {
    EXPECT_EQ(c->thread, std::this_thread::get_id());
  }
}

// Every request hands the engine's code back unchanged, and reaches the engine operation it names.
TEST_F(RoomTest, EngineCodesPassThroughUnchanged) {
  Participant p(141);
  ASSERT_TRUE(p.joinAndWait("codes-room"));
  orvortc::OrvoMeeting* m = p.meeting;
  FrameSink sink;
  Marker marker;
  const int32_t value = 2;
  const orvortc::OrvoFeedback fb{0, "halvora", "", 0, 0, 1};
  const orvortc::ScreenShareConfig share{1, 2};
  int streamId = 0;
  struct Case {
    const char* engineOp;
    std::function<int()> call;
  };
  const std::vector<Case> cases = {
      {"updateUserName", [&] { return m->updateUserName("n"); }},
      {"setOption", [&] { return m->setOption(26, &value, 4); }},
      {"sendFeedback", [&] { return m->sendFeedback(&fb); }},
      {"enableStats", [&] { return m->setMediaStatsObserver(nullptr); }},
      {"lockChannel", [&] { return m->lock(); }},
      {"unlockChannel", [&] { return m->unlock(); }},
      {"startLocalAudio", [&] { return m->getAudio()->startAudio(); }},
      {"muteLocalAudio", [&] { return m->getAudio()->unmuteAudio(); }},
      {"startAudioDump", [&] { return m->getAudio()->startAudioDump("./log/audiodump", -1, -1); }},
      {"stopAudioDump", [&] { return m->getAudio()->stopAudioDump(); }},
      {"startSoundCardShare", [&] { return m->getAudio()->startSoundCardShare(); }},
      {"stopSoundCardShare", [&] { return m->getAudio()->stopSoundCardShare(); }},
      {"unsubscribeUserAudio", [&] { return m->getAudio()->unsubscribeUserAudio(5); }},
      {"streamManager.createCaptureStream", [&] { return m->getVideo()->createVideoStream("sim-cam-1", &streamId); }},
      {"setExternalVideoProcessor", [&] { return m->getVideo()->setExternalVideoProcessor(0, 1, &marker, 0); }},
      {"subscribeVideo", [&] { return m->getVideo()->subscribe(5, 0, &sink, 1); }},
      {"streamManager.unsubscribe", [&] { return m->getVideo()->unsubscribe(5, 3); }},
      {"setShareMode", [&] { return m->getSharing()->setShareMode(true); }},
      {"startShare", [&] { return m->getSharing()->start(nullptr, &share); }},
      {"pauseShare", [&] { return m->getSharing()->pause(); }},
      {"resumeShare", [&] { return m->getSharing()->resume(); }},
      {"stopShare", [&] { return m->getSharing()->stop(); }},
      {"subscribeShare", [&] { return m->getSharing()->subscribe(5, &sink); }},
      {"unsubscribeShare", [&] { return m->getSharing()->unsubscribe(5); }},
      {"subscribeTopic", [&] { return m->getMessage()->subscribe("t"); }},
      {"unsubscribeTopic", [&] { return m->getMessage()->unsubscribe("t"); }},
      {"publishTopic", [&] { return m->getMessage()->publish("t", "x", 100); }},
      {"whiteboardEngine.selectOwner", [&] { return m->getWhiteboard()->selectWhiteboard("141"); }},
      {"leaveChannel", [&] { return m->leave(); }},
  };
  int code = -1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engineOp);
    sim::setNextResult(c.engineOp, --code, p.engineId);
    // Each code is distinct, so getting it back proves the named operation was reached.
    EXPECT_EQ(c.call(), code);
  }
}
