// The simulated engine object and the engine objects it hands out. Everything marked "world" is
// guarded by world().mu; handlers are never called with that lock held.
#pragma once

#include <cstdio>

#include "orvortc_capture/host_share.h"
#include "sim_internal.h"

namespace orvortc::simimpl {

class SimEngine;

class SimAudioDevices final : public IAudioDeviceManager {
 public:
  explicit SimAudioDevices(SimEngine& e) : e_(e) {}
  void enumRecordingDevices(DeviceEnumCallback cb, void* ctx) override;
  void enumPlayoutDevices(DeviceEnumCallback cb, void* ctx) override;
  int setRecordingDevice(const char id[kDeviceIdSize]) override;
  int selectDefaultRecordingDevice() override;
  void getRecordingDevice(char buf[kDeviceIdSize]) override;
  int setPlayoutDevice(const char id[kDeviceIdSize]) override;
  int selectDefaultPlayoutDevice() override;
  void getPlayoutDevice(char buf[kDeviceIdSize]) override;
  void setPlayoutVolume(int volume) override;
  int getPlayoutVolume(int* volume) override;
  int muteRecordingDevice(bool mute) override;
  int startPlayoutTest(const char id[kDeviceIdSize], const char soundFile[kSoundFileSize]) override;
  int stopPlayoutTest() override;
  int startRecordingTest(const char id[kDeviceIdSize]) override;
  int stopRecordingTest() override;
  int getPlayoutLevel(int* level) override;
  int getRecordingLevel(int* level) override;
  int mutePlayoutDevice(bool mute) override;

  // world
  std::string mic, speaker;
  int volume = 80;
  bool micMuted = false, speakerMuted = false, playoutTest = false, recordingTest = false;

 private:
  SimEngine& e_;
};

class SimVideoDevices final : public IVideoDeviceManager {
 public:
  explicit SimVideoDevices(SimEngine& e) : e_(e) {}
  void enumCaptureDevices(DeviceEnumCallback cb, void* ctx) override;
  void getCurrentCaptureDevice(char buf[kDeviceIdSize]) override;
  int startPreview(const char id[kDeviceIdSize], RtcRenderSink* sink, int profileType) override;
  void stopPreview(const char id[kDeviceIdSize]) override;

 private:
  SimEngine& e_;
};

class SimRenderBinding final : public IRenderBinding {
 public:
  explicit SimRenderBinding(SimEngine& e) : e_(e) {}
  int bind(uint64_t userId, int streamId, void* window, const VideoRenderOption* opt) override;
  int unbind(uint64_t userId, int streamId, void* window) override;
  // Paints a subscribed frame into every window bound to its user and stream (render thread).
  void paint(const RenderJob& job);

  std::map<std::tuple<uint64_t, int, void*>, VideoRenderOption> bindings;  // world

 private:
  SimEngine& e_;
};

class SimScreenSource final : public IScreenSource {
 public:
  explicit SimScreenSource(SimEngine& e) : e_(e) {}
  void setFilterSelfApp(bool filter) override;
  void setFilterWindows(bool filter) override;
  void setControllerFlag(bool flag) override;
  int setSource(intptr_t sourceId, int sourceType) override;
  void enumDisplays(ScreenSourceEnumCallback cb, void* ctx) override;
  void enumApplications(ScreenSourceEnumCallback cb, void* ctx) override;
  void enumWindows(ScreenSourceEnumCallback cb, void* ctx) override;
  int addWindow(intptr_t window) override;
  int removeWindow(intptr_t window) override;

  // world
  bool filterSelf = false, filterWindows = false, controllerFlag = false;
  intptr_t sourceId = 0;
  int sourceType = 0;
  std::set<intptr_t> registered;

  // The capture side (ShareCapture::Hosts): the Win32 stand-in's monitors, windows and processes.
  static bool capturing();
  enum class List { Displays, Applications, Windows };
  std::vector<std::pair<intptr_t, std::string>> desktopSources(List list);
  // What the hosts are told besides the source. world
  capture::Options captureOptionsLocked() const;
  int setCapturedSource(intptr_t id, int type);
  // A running captured share takes the registered windows again (the source record).
  void refreshCapturedSource();

 private:
  void enumerate(const std::vector<std::pair<intptr_t, std::string>> sim::ScreenSources::*list,
                 ScreenSourceEnumCallback cb, void* ctx);
  SimEngine& e_;
};

class SimWhiteboard final : public RtcWhiteboard {
 public:
  explicit SimWhiteboard(SimEngine& e) : e_(e) {}
  int setCallback(Callback* cb) override;
  int setRoleType(int role) override;
  int open(intptr_t parentWindow) override;
  int close() override;
  int32_t getToolType() override;
  int32_t getCurrentPageNumber() override;
  int32_t getTotalPageCount() override;
  float getZoomScale() override;
  int setZoomScale(float scale) override;
  float getMinZoomScale() override { return kMinZoom; }
  float getMaxZoomScale() override { return kMaxZoom; }
  int setBackgroundImage(const char* pathOrAddress) override;
  int setBackgroundImageScaling(int mode) override;
  int setToolType(int toolType) override;
  int setLineWidth(int32_t width) override;
  int setFillType(int fillType) override;
  int setFillColor(WhiteboardColor color) override;
  int setStrokeColor(WhiteboardColor color) override;
  int setFontStyle(int32_t style) override;
  int setFontSize(int32_t size) override;
  int addStamp(WhiteboardStamp stamp) override;
  int setStamp(const char* stampId) override;
  int undo() override;
  int redo() override;
  int nextPage() override;
  int prevPage() override;
  int addPage(int count) override;
  int removePage(int pageNumber, int flag) override;
  int addImageFile(const char* utf8Path) override;
  int addAudioFile(const char* utf8Path) override;
  int addVideoFile(const char* utf8Path) override;
  int clearContents(bool currentPage, int contentKind) override;
  int clearUserContents(uint64_t userId, bool currentPage, int contentKind) override;
  int snapshot(int mode, const char* folder) override;
  int setCanvasSize(WhiteboardCanvasSize size) override;
  int setOption(int optionId, const void* value, int size) override;

  // Raises an event on the engine's event thread to the callback of that moment.
  void emit(std::function<void(Callback&)> ev);

  static constexpr const wchar_t* kRenderWindowClass = L"OrvoWhiteboardRender";
  static constexpr float kMinZoom = 0.5f;
  static constexpr float kMaxZoom = 3.0f;

  // world
  int role = kWhiteboardRoleViewer, tool = 0, page = 1, snapshots = 0;
  float zoom = 1.0f;
  intptr_t window = 0;
  std::string owner;

 private:
  int simple(const char* op, std::string args);
  std::recursive_mutex cbMu_;  // held while an event runs, so setCallback waits for it
  Callback* cb_ = nullptr;
  SimEngine& e_;
};

class SimStreams final : public IStreamManager {
 public:
  explicit SimStreams(SimEngine& e) : e_(e) {}
  int createCaptureStream(const char* deviceId, int* streamId) override;
  int setCaptureDevice(int streamId, const char* deviceId) override;
  int getCaptureDevice(int streamId, char buf[kDeviceIdSize]) override;
  int startStream(int streamId, void* view, const VideoProfile* profile) override;
  int stopStream(int streamId) override;
  int subscribe(uint64_t userId, int streamId, void* target, int profileType) override;
  int unsubscribe(uint64_t userId, int streamId) override;

 private:
  SimEngine& e_;
};

class SimWhiteboardEngine final : public IWhiteboardEngine {
 public:
  explicit SimWhiteboardEngine(SimEngine& e) : e_(e) {}
  int selectOwner(const char* ownerUserId) override;
  RtcWhiteboard* getWhiteboard() override;

 private:
  SimEngine& e_;
};

struct LocalStream {
  std::string device;
  bool started = false;
  bool suspended = false;  // camera taken by another program
  int profile = Medium;
  void* view = nullptr;
  RtcExternalVideoProcessor* processor = nullptr;
  bool processorFlag = false;
  uint32_t sequence = 0;
};

struct Subscription {
  void* target = nullptr;
  int profile = 0;
  bool firstData = false;
  bool firstRendered = false;
};

struct Preview {
  RtcRenderSink* sink = nullptr;
  int profile = 0;
  uint32_t sequence = 0;
};

enum class Channel { None, Joining, Joined };

class SimEngine final : public RtcEngine {
 public:
  SimEngine();

  int initialize(const RtcEngineConfig& config) override;
  int setParameters(const char* json) override;
  void release() override;
  int joinChannel(const char* token, const char* channelId, uint64_t userId, int joinMode,
                  const RtcJoinConfig& config) override;
  int leaveChannel() override;
  int lockChannel() override { return setLock(true); }
  int unlockChannel() override { return setLock(false); }
  int updateUserName(const char* name) override;
  int setOption(int optionId, const void* value, int size) override;
  int sendFeedback(const OrvoFeedback* feedback) override;
  int reportLocalMediaState(bool audioOn, bool audioMuted) override;
  int subscribeTopic(const char* topic) override;
  int unsubscribeTopic(const char* topic) override;
  int publishTopic(const char* topic, const void* data, int length, int64_t value) override;
  int startLocalAudio() override;
  int muteLocalAudio(bool mute) override;
  int unsubscribeUserAudio(uint64_t userId) override;
  int startAudioDump(const char* path, int maxSize, int maxTime) override;
  int stopAudioDump() override;
  int startSoundCardShare() override;
  int stopSoundCardShare() override;
  int enableAudioIndication(bool enable) override;
  IAudioDeviceManager* getAudioDeviceManager() override { return &audioDevices; }
  int setVideoCaptureDevice(const char* deviceId) override { return setDevice(0, deviceId, "setVideoCaptureDevice"); }
  int getVideoCaptureDevice(char buf[kDeviceIdSize]) override { return getDevice(0, buf); }
  int startVideo(void* view, const VideoProfile* profile) override { return startStream(0, view, profile, "startVideo"); }
  int stopVideo() override { return stopStream(0, "stopVideo"); }
  int subscribeVideo(uint64_t userId, void* target, int profileType) override {
    return subscribeTo(userId, 0, target, profileType, "subscribeVideo");
  }
  int unsubscribeVideo(uint64_t userId) override { return unsubscribeFrom(userId, 0, "unsubscribeVideo"); }
  IStreamManager* getStreamManager() override { return &streams; }
  int setExternalVideoProcessor(int streamId, RtcExternalVideoProcessor* processor, bool engineFlag) override;
  int getUserStreamIds(uint64_t userId, int* ids, int capacity) override;
  IVideoDeviceManager* getVideoDeviceManager() override { return &videoDevices; }
  IRenderBinding* getRenderBinding() override { return &binding; }
  int setShareMode(bool mode) override;
  int startShare(RtcRenderSink* sink, const ScreenShareConfig* config) override;
  int stopShare() override;
  int pauseShare() override { return setShareState(1, "pauseShare"); }
  int resumeShare() override { return setShareState(2, "resumeShare"); }
  int subscribeShare(uint64_t userId, void* target) override {
    return subscribeTo(userId, sim::kShareStream, target, 0, "subscribeShare");
  }
  int unsubscribeShare(uint64_t userId) override { return unsubscribeFrom(userId, sim::kShareStream, "unsubscribeShare"); }
  IScreenSource* getScreenSource() override { return &screenSource; }
  IWhiteboardEngine* getWhiteboardEngine() override;
  int enableStats(bool enable) override;

  // Shared by the default video (key 0) and the stream manager's streams.
  int setDevice(int key, const char* deviceId, const char* op);
  int getDevice(int key, char buf[kDeviceIdSize]);
  int startStream(int key, void* view, const VideoProfile* profile, const char* op);
  int stopStream(int key, const char* op);
  int subscribeTo(uint64_t userId, int streamId, void* target, int profile, const char* op);
  int unsubscribeFrom(uint64_t userId, int streamId, const char* op);

  // Queues an event for this engine's handler on its event thread.
  void postEvent(std::function<void(IRtcEngineEventHandler&)> ev, int delayMs = 0);
  // Posts to every other member of this engine's room. world
  void notifyRoomLocked(const std::function<void(IRtcEngineEventHandler&)>& ev);
  // Leaves the room after a kick or a server close. world
  void forceOutLocked(int reason, bool failed);
  Room* roomLocked();
  bool knownCamera(const std::string& id);
  bool programmed(std::string_view op, int* result);

  const int id;
  FramePool framePool;  // the capture thread's frames; outlives the threads below
  EventLoop loop;
  RenderThread render;
  CaptureThread capture;

  // world
  bool initialized = false;
  bool released = false;
  Channel channel = Channel::None;
  uint64_t generation = 0;
  std::string room;
  uint64_t uid = 0;
  std::string name;
  std::map<int, LocalStream> localStreams;
  int nextStreamId = 1;
  std::map<std::pair<uint64_t, int>, Subscription> subs;
  std::set<std::string> topics;
  bool audioOn = false, audioMuted = false, indication = false, stats = false, lost = false;
  bool soundCardShare = false, shareMode = false;
  int shareState = -1;
  bool shareCaptured = false;  // the running share comes from the capture hosts
  bool hostsLeft = false;      // hosts of an ended share still to be stopped
  uint64_t shareGeneration = 0;
  RtcRenderSink* shareSink = nullptr;
  uint32_t shareSequence = 0;
  // Targets of subscriptions and of the share that a kick or a server close ended. Frames for
  // them may still be queued or in delivery, so the caller's unsubscribe or stopShare purges them.
  std::map<std::pair<uint64_t, int>, void*> endedSubs;
  RtcRenderSink* endedShareSink = nullptr;
  std::map<int, std::vector<uint8_t>> options;
  std::map<std::string, Preview> previews;
  int publishFailure = 0;
  int64_t publishSequence = 0;
  std::set<uint64_t> mutedRemoteAudio;
  std::vector<uint64_t> lastSpeakers;

  SimAudioDevices audioDevices{*this};
  SimVideoDevices videoDevices{*this};
  SimRenderBinding binding{*this};
  SimScreenSource screenSource{*this};
  SimWhiteboard whiteboard{*this};
  SimStreams streams{*this};
  SimWhiteboardEngine whiteboardEngine{*this};

 private:
  ~SimEngine() override = default;
  int setLock(bool locked);
  int setShareState(int state, const char* op);
  void acceptJoin(uint64_t gen, int refusal);
  void leaveRoomLocked();
  std::vector<void*> dropChannelLocked();
  void speakerTick(uint64_t gen);
  void statsTick(uint64_t gen);
  void captureTick();
  void deliver(const RenderJob& job);
  int startCapturedShare(RtcRenderSink* sink);
  void onCapturedFrame(uint64_t gen, const capture::Frame& frame);
  void endCapturedShare(uint64_t gen);
  // Ends hosts that an ended share left running (not under the world lock).
  void stopLeftHosts();

  std::atomic<IRtcEngineEventHandler*> handler_{nullptr};
  std::mutex processingMu_;  // held while processors run, so removing one waits for it
  FILE* dump_ = nullptr;
};

}  // namespace orvortc::simimpl
