// OrvoMeetEngine: the SDK's one road into the meeting core. It owns the core's meeting object,
// is the callback object of the meeting and of its sub-objects, and offers the requests of the
// in-meeting windows and the API object: lifecycle, audio and devices, local video, remote
// video subscriptions with simulcast profiles and screen sharing.
//
// Threading: GetInstance from any thread; every request on the SDK's UI thread (the thread that
// initialised UiTaskDispatcher). The core calls the callback bases on its own threads; the
// wrapper logs there, applies the few side effects the meeting state asks for, copies what the
// view needs and posts a task that reaches the RtcViewController on the UI thread. The stored
// event lists are guarded by the statistics lock; the in-meeting flag is atomic. The object
// lives until process exit; at exit it leaves and destroys a meeting that uninit did not end.
//
// Results: integer requests return the core's result (0 success) or the wrapper's own codes
// below; boolean requests are true exactly on 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "orvortc/orvo_meet.h"
#include "qevsdk/rtc_view_controller.h"
#include "qevsdk/sdk_hooks.h"

class BeautyEffectWorker;

// Wrapper result codes.
inline constexpr int kEngineFailed = -1;          // no meeting object (some requests); not bound
inline constexpr int kEngineUnavailable = -4;     // no meeting object, device manager or controller
inline constexpr int kEngineNotInMeeting = -11;   // not in the meeting, or no meeting object
inline constexpr int kEngineAlreadyBound = -18;   // the window is already bound to that stream

// Fixed buffers of the engine's text arguments.
inline constexpr size_t kEngineDeviceIdBuffer = 256;
inline constexpr size_t kEngineQuantumKeyBuffer = 512;
inline constexpr size_t kEngineSoundFileBuffer = 1024;

// Engine options the wrapper sets.
inline constexpr int kOptionFlag = 1;
inline constexpr int kOptionAutoGain = 14;
inline constexpr int kOption19 = 19;
inline constexpr int kOptionMaxSimulcastLayers = 26;
inline constexpr int kOption34 = 34;
inline constexpr int kOption35 = 35;
inline constexpr int kOption36 = 36;
inline constexpr int kOptionQuantumKey = 37;

struct MeetingJoinParam {
  std::string meetingNumber;
  std::string channelToken;
  uint64_t userId = 0;
  std::string userName;
};

// What a video view asks of a subscription.
struct VideoSubscribeConfig {
  int profileType = 2;  // a VideoProfileType; 5 is taken as 4
  bool flag = false;    // not read by the wrapper
  int renderMode = 0;
  bool mirror = false;
};

// Local video profile record of the camera start: the first value is the profile type.
struct LocalVideoProfile {
  int32_t profileType = 0;
  int32_t reserved[3] = {0, 0, 0};
};
static_assert(sizeof(LocalVideoProfile) == sizeof(orvortc::VideoProfile));

// The engine receives a remote user's subscribed stream into this sink, which drops the frames;
// the bound windows are painted by the engine's render binding. Called on render threads.
class qevVirtualSink final : public orvortc::RtcRenderSink {
 public:
  explicit qevVirtualSink(uint64_t userId) : userId_(userId) {}
  int onRenderSetup(int32_t, int32_t) override { return 0; }
  int onRenderData(const uint8_t*, int, const orvortc::VideoFrameDesc*) override { return 0; }
  uint64_t userId() const { return userId_; }

 private:
  [[maybe_unused]] int32_t reserved_ = 0;
  uint64_t userId_;
};

// Per user, the virtual sink of its subscriptions. Sinks are created on the UI thread and never
// removed or freed: an engine render thread may still hold one.
extern std::map<uint64_t, qevVirtualSink*>& g_mapUserID2VirtualSink;

class OrvoMeetEngine : public orvortc::OrvoMeeting::Callback,
                       public orvortc::OrvoAudio::Callback,
                       public orvortc::OrvoVideo::Callback,
                       public orvortc::OrvoSharing::Callback,
                       public orvortc::OrvoNetwork::Callback,
                       public orvortc::OrvoRole::Callback,
                       public orvortc::MeetingStatsObserver,
                       public orvortc::OrvoMessage::Callback,
                       public orvortc::ScreenCaptureObserver,
                       public orvortc::AudioIndicator {
 public:
  static OrvoMeetEngine* GetInstance();

  // Fills the engine's members of a hook record (device selection, in-meeting flag, meeting
  // object); the caller merges the other layers' members and calls qev::sdk::SetHooks once.
  static void FillHooks(qev::sdk::Hooks& hooks);

  // Lifecycle.
  int init(RtcViewController* viewController, const std::string& appId, const std::string& serverUrl);
  bool joinMeeting(MeetingJoinParam param);
  bool leaveMeeting();
  void uninit();

  // Accessors.
  orvortc::OrvoMeeting* GetMeeting() const { return m_meeting; }
  orvortc::OrvoAudio* getAudio() const;
  orvortc::OrvoVideo* getVideo() const;
  orvortc::OrvoWhiteboard* GetWhiteboard() const;
  bool IsJoined() const { return m_inMeeting.load(); }

  // Meeting-level requests.
  bool updateUserName(const char* name);
  bool sendFeedback(const orvortc::OrvoFeedback* feedback);
  void subscribeTopic(const std::string& topic);
  int publishTopicMessage(const std::string& topic, const std::string& message);
  // The key is neither stored nor logged; empty or longer than 511 characters: ignored.
  void SetQuantumKey(const std::string& key);
  bool setOptionFlag(bool on);

  // Audio and devices.
  bool muteAudio();
  bool unmuteAudio();
  int startAudioStream();
  int stopAudioStream();
  bool muteMicrophone();
  bool unmuteMicrophone();
  bool muteSpeaker();
  bool unmuteSpeaker();
  void SetAudioAutoGain(bool on);
  int startAudioDump(const std::string& path);
  int stopAudioDump();
  int startSoundCardShare(bool microphoneOpen);
  int stopSoundCardShare(bool microphoneOpen);
  orvortc::IAudioDeviceManager* getAudioDeviceManager() const;
  void getAudioRecordDevice(std::string& out);
  void getAudioPlayoutDevice(std::string& out);
  // Ids of 256 characters or more are refused (no call), as every fixed-buffer text below.
  void setAudioRecordDevice(const std::string& id);
  void setAudioPlayoutDevice(const std::string& id);
  int getRecordLevel();
  int getPlayoutLevel();
  int startRecordTest(const std::string& id);
  int stopRecordTest(const std::string& id);
  int startPlayoutTest(const std::string& id, const std::string& soundFile);
  int stopPlayoutTest(const std::string& id);

  // Local video and preview.
  int createVideoStream(const std::string& deviceId);
  int StartSelfVideoStream(int streamId, void* view, LocalVideoProfile* profile, bool valueForm);
  int StartSelfVideoStreamWithEffect(int streamId, void* view, LocalVideoProfile* profile, bool valueForm);
  int stopVideoStream(int streamId);
  bool startPreview(const std::string& deviceId, int profileType, orvortc::RtcRenderSink* sink);
  void stopPreview(const std::string& deviceId);
  void getVideoCaptureDevice(std::string& out);
  void getVideoCaptureDevice(int streamId, std::string& out);
  void setVideoCaptureDevice(int streamId, const std::string& deviceId);
  void SetVideoMirror(uint64_t userId, bool mirror);
  orvortc::IVideoDeviceManager* getVideoDeviceManager() const;
  // The processor attached by the camera start with effects (null before the first one).
  orvortc::RtcExternalVideoProcessor* beautyProcessor() const { return m_beautyProcessor; }

  // Remote video subscriptions. `target` is a window handle, or an RtcRenderSink* when
  // targetIsSink.
  int subscribeVideoStream(uint64_t userId, int streamId, void* target, VideoSubscribeConfig* config,
                           bool targetIsSink, bool force);
  int unsubscribeVideoStream(uint64_t userId, int streamId, void* target, int profileType, bool targetIsSink);
  void adjustMapUserID2ProfiletypeLst(uint64_t userId, void* target);
  int GetVideoStreamId(uint64_t userId);
  int UpdateOrvoMaxSimulcastLayerNum();
  void _ClearCache();

  // Screen sharing.
  int SetScreenSource(int sourceType, intptr_t sourceId);
  int startScreen(int sourceType, intptr_t sourceId, bool modeFlag, bool controllerFlag);
  int pauseScreen();
  int continueScreen();
  int stopScreen();
  int subscribeScreen(uint64_t userId, void* target);
  int unsubscribeScreen(uint64_t userId);
  void setFilterSelfApp(bool enable);
  void setFilterWindows(bool enable);

  // Reports a failed engine call to the view controller (onEngineError) on the UI thread.
  void reportError(int code);

  // Bookkeeping, for the views and the tests (UI thread).
  using StreamKey = std::pair<uint64_t, int>;
  const std::map<StreamKey, std::set<void*>>& streamRenders() const { return m_mapStreamRenders; }
  const std::map<uint64_t, std::map<int, std::set<void*>>>& profileWindows() const {
    return m_mapUserID2ProfiletypeLst;
  }
  const std::map<uint64_t, int>& subscribedProfiles() const { return m_mapUserID2Profiletype; }
  bool soundCardSharing() const { return m_soundCardSharing; }

  // orvortc::OrvoMeeting::Callback
  void onMeetingStateChanged(int state, int reason) override;
  void onMeetingCloseResult(int result) override;
  void onActiveSpeakerListChanged(const uint64_t* ids, int count) override;
  void onMediaStateChanged(int mediaState, int reason) override;
  // orvortc::OrvoAudio::Callback
  void onAudioDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) override;
  void onAudioDefaultDeviceChanged(const char* deviceId, int deviceType) override;
  // orvortc::OrvoVideo::Callback
  void onVideoStartResult(int streamId, int result) override;
  void onVideoSubscribeResult(uint64_t userId, int streamId, int result) override;
  void onUserVideoStateChanged(const orvortc::UserVideoState* entries, int count) override;
  void onFirstVideoDataReceived(uint64_t userId, int streamId) override;
  void onFirstVideoFrameRendered(uint64_t userId, int streamId) override;
  void onVideoSnapshotCompleted(int32_t, int32_t, int32_t, int32_t, int32_t) override;
  void onVideoCaptureStateChanged(int streamId, const char* deviceId, int state) override;
  void onVideoDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) override;
  // orvortc::OrvoSharing::Callback
  void onSharingStartResult(int result) override;
  void onSharingCaptureStateChanged(int state, int reason) override;
  void onSharingSubscribeResult(uint64_t userId, int result) override;
  void onUserSharingStateChanged(const orvortc::UserSharingState* entries, int count) override;
  void onFirstSharingDataReceived(uint64_t userId) override;
  void onFirstSharingFrameRendered(uint64_t userId) override;
  // orvortc::OrvoNetwork::Callback (never registered)
  void onNetworkTestComplete(int32_t a, int32_t b, int32_t c, int32_t d) override;
  // orvortc::MeetingStatsObserver
  void onMediaStats(const orvortc::MeetingMediaStats* stats) override;
  void onNetworkQuality(const orvortc::NetworkQualityEntry* entries, int count) override;
  // orvortc::OrvoMessage::Callback
  void onUserMessage(uint64_t userId, const void* data, int length) override;
  void onTopicMessage(const char* topic, uint64_t userId, const char* body, int bodyLength, int64_t value) override;
  void onPublishTopicMessageFailed(const char* topic, int64_t value, int kind, int reason) override;
  // orvortc::ScreenCaptureObserver
  void onCaptureRegionChanged(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void onCaptureVisibility(int visible, int unused) override;
  void onScreenCaptureEvent(int type, int a, int b) override;
  // orvortc::AudioIndicator
  void onAudioLevels(const orvortc::AudioLevelEntry* entries, int count) override;

  OrvoMeetEngine(const OrvoMeetEngine&) = delete;
  OrvoMeetEngine& operator=(const OrvoMeetEngine&) = delete;

 private:
  OrvoMeetEngine();
  ~OrvoMeetEngine() override;

  // Runs `call` on the UI thread with the view controller, when one is set then.
  template <class F>
  void postToView(F call);
  void registerCallbacks();
  void unregisterCallbacks();
  int setOption(int option, int32_t value);
  orvortc::IRenderBinding* renderBinding() const;
  qevVirtualSink* virtualSink(uint64_t userId);
  void logProfileDump(uint64_t userId, const char* prefix, int line);

  orvortc::OrvoMeeting* m_meeting = nullptr;
  std::atomic<RtcViewController*> m_viewController{nullptr};
  std::string m_meetingNumber;
  std::string m_channelToken;
  uint64_t m_localUserId = 0;
  std::string m_userName;
  // Written on the core's threads, read on the UI thread.
  std::atomic<bool> m_inMeeting{false};
  std::map<StreamKey, std::set<void*>> m_mapStreamRenders;
  std::map<uint64_t, std::map<int, std::set<void*>>> m_mapUserID2ProfiletypeLst;
  std::map<uint64_t, int> m_mapUserID2Profiletype;
  // Created at most once and never deleted: the capture thread may hold it.
  orvortc::RtcExternalVideoProcessor* m_beautyProcessor = nullptr;
  ScreenCaptureRegion m_lastCaptureRegion;  // UI thread
  bool m_captureHidden = false;             // UI thread
  bool m_soundCardSharing = false;

  std::mutex m_statsMutex;  // guards the statistics copy and the three lists
  std::vector<orvortc::NetworkQualityEntry> m_networkQuality;
  orvortc::MeetingMediaStats m_mediaStats{};
  std::vector<orvortc::LocalStreamStats> m_statsLocalVideo;
  std::vector<orvortc::RemoteAudioStats> m_statsRemoteAudio;
  std::vector<orvortc::RemoteVideoStats> m_statsRemoteVideo;
  std::vector<orvortc::RemoteVideoStats> m_statsRemoteShare;
  std::vector<orvortc::Stats16> m_statsFourth;
  std::vector<orvortc::AudioLevelEntry> m_audioLevels;
  std::vector<uint64_t> m_activeSpeakers;
};
