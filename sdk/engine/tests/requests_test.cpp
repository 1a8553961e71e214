// Requests of the wrapper (audio, devices, local video, screen share): one table of operation x
// (no meeting object, core result 0, core result non-zero) with the return value, the engine's
// call sequence and whether onEngineError follows; then the cases the table does not show.
#include <atomic>
#include "qev/testsupport/temp_folder.h"
#include "qevtestbed/engine_test_support.h"

using namespace enginetest;

namespace {

using V = std::vector<std::string>;

struct Row {
  const char* name;
  std::function<int(OrvoMeetEngine&)> call;  // booleans as 0/1, no result as 0
  int noMeeting;
  int ok;
  V okCalls;
  const char* failOp;  // the engine call programmed to fail with -5
  int failed;
  V failCalls;
  bool reported;
};

// Engine calls except the core's own media-state reports.
V RequestCalls(int eid) {
  V out;
  for (auto& c : CallsOf(eid))
    if (c.rfind("reportLocalMediaState", 0) != 0 && c.rfind("enableStats", 0) != 0) out.push_back(c);
  sim::clearCalls();
  return out;
}

// The engine writes the dump: into a folder of this program's own, removed at its exit.
const std::string& DumpPath() {
  static const qev::testsupport::TempFolder folder("engine-requests-");
  static const std::string path = (folder / "q.audiodump").string();
  return path;
}

const std::string kId255(255, 'd');
const std::string kId256(256, 'd');

std::vector<Row> Rows() {
  return {
      {"muteAudio", [](auto& e) { return int(e.muteAudio()); }, 0, 1, V{"muteLocalAudio mute=1"}, "muteLocalAudio", 0,
       V{}, false},
      {"unmuteAudio", [](auto& e) { return int(e.unmuteAudio()); }, 0, 1, V{"startLocalAudio", "muteLocalAudio mute=0"},
       "muteLocalAudio", 0, V{"startLocalAudio"}, true},
      {"unmuteAudioWhenStartFails", [](auto& e) { return int(e.unmuteAudio()); }, 0, 1,
       V{"startLocalAudio", "muteLocalAudio mute=0"}, "startLocalAudio", 1, V{"muteLocalAudio mute=0"}, false},
      {"startAudioStream", [](auto& e) { return e.startAudioStream(); }, -4, 0,
       V{"startLocalAudio", "muteLocalAudio mute=0"}, "muteLocalAudio", -4, V{"startLocalAudio"}, true},
      {"stopAudioStream", [](auto& e) { return e.stopAudioStream(); }, -4, 0, V{"muteLocalAudio mute=1"},
       "muteLocalAudio", -4, V{}, false},
      {"muteMicrophone", [](auto& e) { return int(e.muteMicrophone()); }, 0, 1, V{"audio.muteRecordingDevice 1"},
       "audio.muteRecordingDevice", 0, V{}, true},
      {"unmuteMicrophone", [](auto& e) { return int(e.unmuteMicrophone()); }, 0, 1, V{"audio.muteRecordingDevice 0"},
       "audio.muteRecordingDevice", 0, V{}, true},
      {"muteSpeaker", [](auto& e) { return int(e.muteSpeaker()); }, 0, 1, V{"audio.mutePlayoutDevice 1"},
       "audio.mutePlayoutDevice", 0, V{}, false},
      {"unmuteSpeaker", [](auto& e) { return int(e.unmuteSpeaker()); }, 0, 1, V{"audio.mutePlayoutDevice 0"},
       "audio.mutePlayoutDevice", 0, V{}, true},
      {"startAudioDump", [](auto& e) { return e.startAudioDump(DumpPath()); }, -1, 0,
       V{"startAudioDump path=" + DumpPath() + ", maxSize=-1, maxTime=-1"}, "startAudioDump", -5, V{}, false},
      {"stopAudioDump", [](auto& e) { return e.stopAudioDump(); }, -1, 0, V{"stopAudioDump"}, "stopAudioDump", -5, V{},
       false},
      {"startSoundCardShareMicClosed", [](auto& e) { return e.startSoundCardShare(false); }, -1, 0,
       V{"startLocalAudio", "muteLocalAudio mute=1", "startSoundCardShare"}, "startSoundCardShare", -5,
       V{"startLocalAudio", "muteLocalAudio mute=1"}, false},
      {"stopSoundCardShareMicClosed", [](auto& e) { return e.stopSoundCardShare(false); }, -1, 0,
       V{"stopSoundCardShare", "muteLocalAudio mute=1"}, "stopSoundCardShare", -5, V{"muteLocalAudio mute=1"}, false},
      {"startSoundCardShareMicOpen", [](auto& e) { return e.startSoundCardShare(true); }, -1, 0,
       V{"startSoundCardShare"}, "startSoundCardShare", -5, V{}, false},
      {"stopSoundCardShareMicOpen", [](auto& e) { return e.stopSoundCardShare(true); }, -1, 0, V{"stopSoundCardShare"},
       "stopSoundCardShare", -5, V{}, false},
      {"startRecordTest", [](auto& e) { return e.startRecordTest("sim-mic-2"); }, -4, 0,
       V{"audio.startRecordingTest sim-mic-2"}, "audio.startRecordingTest", -5, V{}, false},
      {"stopRecordTestIgnoresItsId", [](auto& e) { return e.stopRecordTest("whatever"); }, -4, 0,
       V{"audio.stopRecordingTest"}, "audio.stopRecordingTest", -5, V{}, false},
      {"startPlayoutTest", [](auto& e) { return e.startPlayoutTest("sim-spk-2", "/tmp/ring.wav"); }, -4, 0,
       V{"audio.startPlayoutTest sim-spk-2"}, "audio.startPlayoutTest", -5, V{}, false},
      {"stopPlayoutTestIgnoresItsId", [](auto& e) { return e.stopPlayoutTest("whatever"); }, -4, 0,
       V{"audio.stopPlayoutTest"}, "audio.stopPlayoutTest", -5, V{}, false},
      {"playoutTestWithTooLongSoundFile",
       [](auto& e) { return e.startPlayoutTest("sim-spk-2", std::string(1024, 'f')); }, -4, -4, V{}, "none", -4, V{},
       false},
      {"autoGainOff", [](auto& e) { return e.SetAudioAutoGain(false), 0; }, 0, 0, V{"setOption id=14, size=4, value=2"},
       "setOption", 0, V{}, false},
      {"playoutDeviceDefault", [](auto& e) { return e.setAudioPlayoutDevice("default"), 0; }, 0, 0,
       V{"audio.selectDefaultPlayoutDevice"}, "audio.selectDefaultPlayoutDevice", 0, V{}, false},
      {"recordDevice255", [](auto& e) { return e.setAudioRecordDevice(kId255), 0; }, 0, 0,
       V{"audio.setRecordingDevice " + kId255}, "audio.setRecordingDevice", 0, V{}, false},
      {"recordDevice256IsRefused", [](auto& e) { return e.setAudioRecordDevice(kId256), 0; }, 0, 0, V{}, "none", 0, V{},
       false},
      {"createVideoStreamEmptyId", [](auto& e) { return e.createVideoStream(""); }, -1, -1, V{}, "none", -1, V{}, false},
      {"createVideoStream", [](auto& e) { return e.createVideoStream("sim-cam-2"); }, -1, 1,
       V{"streamManager.createCaptureStream sim-cam-2"}, "streamManager.createCaptureStream", -1, V{}, true},
      {"createVideoStream256IsRefused", [](auto& e) { return e.createVideoStream(kId256); }, -1, -1, V{}, "none", -1,
       V{}, false},
      {"startPreview",
       [](auto& e) {
         static qevVirtualSink sink(0);
         const int r = e.startPreview("sim-cam-1", 3, &sink);
         e.stopPreview("sim-cam-1");
         return r;
       },
       0, 1, V{"video.startPreview sim-cam-1, profile=3", "video.stopPreview sim-cam-1"}, "video.startPreview", 0,
       V{"video.stopPreview sim-cam-1"}, true},
      {"setScreenSource", [](auto& e) { return e.SetScreenSource(1, 4242); }, -4, 0,
       V{"screen.setSource id=4242, type=1"}, "screen.setSource", -5, V{}, false},
      {"startScreenSourceRefused", [](auto& e) { return e.startScreen(2, 999, true, false); }, -1, -2,
       V{"screen.setControllerFlag 0", "screen.setSource id=999, type=2"}, "none", -2,
       V{"screen.setControllerFlag 0", "screen.setSource id=999, type=2"}, false},
      {"pauseScreenWhileNotSharing", [](auto& e) { return e.pauseScreen(); }, -1, -8, V{"pauseShare"}, "pauseShare", -5,
       V{}, false},
  };
}

}  // namespace

class RequestsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Join("m-req", 1001);
    sim::clearCalls();
    view.clear();
  }
};

TEST_F(RequestsTest, RequestTable) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    int r = row.call(*engine);
    if (std::string(row.name) == "createVideoStream") r = r > 0;  // a stream id
    EXPECT_EQ(r, row.ok);
    EXPECT_EQ(RequestCalls(eid), row.okCalls);
    sim::setNextResult(row.failOp, -5, eid);
    EXPECT_EQ(row.call(*engine), row.failed);
    EXPECT_EQ(RequestCalls(eid), row.failCalls);
    Drain();
    EXPECT_EQ(view.count("error -5"), row.reported ? 1u : 0u);
    sim::reset();  // drops a programmed result the row did not use
    view.clear();
  }
  engine->uninit();
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(*engine), row.noMeeting);
  }
  Drain();
  EXPECT_TRUE(view.events().empty());
}

TEST_F(RequestsTest, LogLinesOfRequests) {
  engine->muteAudio();
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::muteAudio]line:", " type:4, data:{ m_number:", ", m_avtype:0, m_operationType:0, m_result:0 }"}));
  engine->SetAudioAutoGain(true);
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::SetAudioAutoGain]line:", " bGain = 1 ret = 0"}, qevlog::error));
  engine->setAudioPlayoutDevice("default");
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::setAudioPlayoutDevice]line:", " type:125, data:{ m_deviceId:default, m_result:0 }"}));
  log.clear();
  EXPECT_EQ(engine->createVideoStream(""), -1);
  EXPECT_FALSE(log.anyContains("createVideoStream"));
  sim::setNextResult("streamManager.createCaptureStream", -5, eid);
  EXPECT_EQ(engine->createVideoStream("sim-cam-1"), -1);
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::createVideoStream]line:", " type:4, data:{ m_number:", ", m_avtype:1, m_operationType:1, strDeviceId:sim-cam-1, m_result:-5, streamId:-1 }"}));
  const int stream = engine->createVideoStream("sim-cam-1");
  ASSERT_GT(stream, 0);
  for (bool valueForm : {true, false}) {
    LocalVideoProfile profile{3};
    sim::clearCalls();
    EXPECT_EQ(engine->StartSelfVideoStream(stream, nullptr, &profile, valueForm), 0);
    EXPECT_EQ(CallsOf(eid, {"streamManager.startStream"}),
              V{"streamManager.startStream stream=" + std::to_string(stream) + ", profile=3"});
  }
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::StartSelfVideoStream]line:", ", streamId:" + std::to_string(stream) + ", profileType:3, m_result:0 }"}));
  EXPECT_EQ(engine->stopVideoStream(stream), 0);
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::stopVideoStream]line:", " [*stop self videostream*]:" + std::to_string(stream) + " ,result:0"}));
  engine->uninit();
  log.clear();
  qevVirtualSink sink(0);
  EXPECT_FALSE(engine->startPreview("sim-cam-1", 3, &sink));
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::startPreview]line:", " type:125, data:{ strDeviceId:sim-cam-1 }"}));
}

TEST_F(RequestsTest, PlayoutVolumeIsRaisedFromZeroOnly) {
  auto* adm = engine->getAudioDeviceManager();
  ASSERT_NE(adm, nullptr);
  struct VolumeRow {
    int volume;
    const char* failRead;
    V calls;
    bool reported;
  };
  for (VolumeRow row : {VolumeRow{0, nullptr, V{"audio.getPlayoutVolume", "audio.setPlayoutVolume 100"}, false},
                        VolumeRow{35, nullptr, V{"audio.getPlayoutVolume"}, false},
                        VolumeRow{0, "audio.getPlayoutVolume", V{}, true}}) {
    adm->setPlayoutVolume(row.volume);
    sim::clearCalls();
    if (row.failRead) sim::setNextResult(row.failRead, -5, eid);
    std::string out = "unchanged";
    engine->getAudioPlayoutDevice(out);
    EXPECT_EQ(out, "sim-spk-1");
    EXPECT_EQ(RequestCalls(eid), row.calls);
    Drain();
    EXPECT_EQ(view.count("error -5"), row.reported ? 1u : 0u);
    view.clear();
  }
  std::string mic;
  engine->getAudioRecordDevice(mic);
  EXPECT_EQ(mic, "sim-mic-1");
  EXPECT_GE(engine->getRecordLevel(), 0);
}

TEST_F(RequestsTest, SoundCardFlagIsSetEvenWhenTheShareFails) {
  sim::setNextResult("startSoundCardShare", -5, eid);
  EXPECT_EQ(engine->startSoundCardShare(true), -5);
  EXPECT_TRUE(engine->soundCardSharing());
  engine->stopSoundCardShare(true);
  EXPECT_FALSE(engine->soundCardSharing());
}

TEST_F(RequestsTest, StartWithEffectsMakesOneProcessorAndStartsTheStream) {
  const int stream = engine->createVideoStream("sim-cam-1");
  ASSERT_GT(stream, 0);
  LocalVideoProfile profile{2};
  CommonInfo::GetInstance()->SetEngineFlag(0);
  sim::clearCalls();
  EXPECT_EQ(engine->StartSelfVideoStreamWithEffect(stream, nullptr, &profile, false), 0);
  orvortc::RtcExternalVideoProcessor* first = engine->beautyProcessor();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(engine->StartSelfVideoStreamWithEffect(stream, nullptr, &profile, false), 0);
  EXPECT_EQ(engine->beautyProcessor(), first);
  const std::string s = std::to_string(stream);
  EXPECT_EQ(CallsOf(eid, {"setExternalVideoProcessor", "streamManager.startStream"}),
            (V{"setExternalVideoProcessor stream=" + s + ", processor=set, flag=0",
               "streamManager.startStream stream=" + s + ", profile=2",
               "setExternalVideoProcessor stream=" + s + ", processor=set, flag=0",
               "streamManager.startStream stream=" + s + ", profile=2"}));
  EXPECT_TRUE(CommonInfo::GetInstance()->GetEngineFlag());
  // No worker yet: the processor leaves the frames alone while the engine runs it.
  std::vector<uint8_t> frame(64 * 48 * 3 / 2, 77);
  orvortc::VideoFrameDesc desc{orvortc::kVideoFrameTypeI420, 0, 64, 48, 3, {64, 32, 32, 0}, {0, 3072, 3840, 0}, 0};
  EXPECT_EQ(first->process(frame.data(), static_cast<int>(frame.size()), &desc), 0);
  EXPECT_EQ(frame, std::vector<uint8_t>(frame.size(), 77));
}

TEST_F(RequestsTest, ScreenShare) {
  auto info = CommonInfo::GetInstance();
  const auto values = std::vector<int>{info->GetShareValue1(), info->GetShareValue2(), info->GetShareValue3(),
                                       info->GetShareValue4()};
  // Mode flag set: values 1 and 2, mode switched with false; clear: 3 and 4 with true.
  for (bool mode : {true, false}) {
    SCOPED_TRACE(mode);
    view.clear();
    EXPECT_EQ(engine->startScreen(0, 1001, mode, true), 0);
    const std::string cfg = mode ? std::to_string(values[0]) + "," + std::to_string(values[1])
                                 : std::to_string(values[2]) + "," + std::to_string(values[3]);
    EXPECT_EQ(RequestCalls(eid), (V{"screen.setControllerFlag 1", "screen.setSource id=1001, type=0",
                                    std::string("setShareMode mode=") + (mode ? "0" : "1"),
                                    "startShare sink=none, config=" + cfg}));
    // The observer is in: the start's region reaches the view.
    ASSERT_TRUE(PumpUntil([&] { return view.has("region 0,0,1920,1080"); }));
    EXPECT_EQ(engine->stopScreen(), 0);
    EXPECT_EQ(RequestCalls(eid), V{"stopShare"});
    // The engine's events run in order on its one event thread: once a marker posted after the
    // stop has run, the stop's visibility was handled and cannot reach the next round's observer.
    std::atomic<bool> marker{false};
    sim::post(eid, [&](orvortc::IRtcEngineEventHandler&) { marker = true; });
    ASSERT_TRUE(PumpUntil([&] { return marker.load(); }));
    Drain();
    for (auto& e : view.events()) EXPECT_NE(e, "region 0,0,0,0");  // removed before the stop
  }
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::startScreen]line:", " type:6, data:{ m_number:", ", m_shareState:1 }"}));
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::stopScreen]line:", " type:6, data:{ m_number:", ", m_shareState:0 }"}));
  EXPECT_EQ(engine->SetScreenSource(2, 77), -2);  // unknown to the engine, but handed over as (77, 2)
  EXPECT_EQ(RequestCalls(eid), V{"screen.setSource id=77, type=2"});
  engine->setFilterSelfApp(true);
  engine->setFilterWindows(false);
  EXPECT_EQ(RequestCalls(eid), (V{"screen.setFilterSelfApp 1", "screen.setFilterWindows 0"}));
  EXPECT_EQ(engine->subscribeScreen(2002, reinterpret_cast<void*>(intptr_t{55})), 0);
  EXPECT_EQ(engine->unsubscribeScreen(2002), 0);
}

TEST_F(RequestsTest, ShareRequestsOutsideTheMeeting) {
  EXPECT_TRUE(engine->leaveMeeting());
  ASSERT_TRUE(PumpUntil([&] { return view.has("state 8 0"); }));
  log.clear();
  EXPECT_EQ(engine->stopScreen(), kEngineNotInMeeting);
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::stopScreen]line:", " type:125may not joining"}, qevlog::error));
  EXPECT_EQ(engine->subscribeScreen(2002, reinterpret_cast<void*>(intptr_t{55})), kEngineNotInMeeting);
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::subscribeScreen]line:", " type:125may is joining"}, qevlog::error));
  EXPECT_EQ(engine->unsubscribeScreen(2002), kEngineNotInMeeting);
  EXPECT_TRUE(log.has({"[OrvoMeetEngine::unsubscribeScreen]line:", " type:125may not joining"}, qevlog::error));
  EXPECT_TRUE(CallsOf(eid, {"stopShare", "subscribeShare", "unsubscribeShare"}).empty());
  // Before any join (a fresh meeting object) the same.
  engine->uninit();
  ASSERT_EQ(engine->init(&view, "app", "srv"), 0);
  EXPECT_EQ(engine->stopScreen(), kEngineNotInMeeting);
}

TEST_F(RequestsTest, HooksReachTheWrapper) {
  qev::sdk::Hooks hooks;
  OrvoMeetEngine::FillHooks(hooks);
  ASSERT_TRUE(hooks.inMeeting && hooks.meeting && hooks.setAudioRecordDevice && hooks.setAudioPlayoutDevice &&
              hooks.setVideoCaptureDevice);
  EXPECT_TRUE(hooks.inMeeting());
  EXPECT_EQ(hooks.meeting(), engine->GetMeeting());
  hooks.setAudioRecordDevice("sim-mic-2");
  hooks.setAudioPlayoutDevice("default");
  hooks.setVideoCaptureDevice(0, "sim-cam-2");
  EXPECT_EQ(RequestCalls(eid), (V{"audio.setRecordingDevice sim-mic-2", "audio.selectDefaultPlayoutDevice",
                                  "setVideoCaptureDevice stream=0, device=sim-cam-2"}));
  std::string cam;
  engine->getVideoCaptureDevice(0, cam);
  EXPECT_EQ(cam, "sim-cam-2");
}
