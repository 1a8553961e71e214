// The real-time engine under the meeting core (simulated on this build, see README.md).
//
// Threading: distinct engines are independent; one engine may be called from any thread. Events
// reach the IRtcEngineEventHandler on the engine's event thread, in the order the engine produced
// them, never inside the call that caused them. Frames reach render sinks on the engine's render
// thread and external processors on its capture thread. release() stops and joins all three
// threads before it returns, so no event or frame follows it; it must not be called from one of
// the engine's own threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "orvortc/rtc_devices.h"
#include "orvortc/rtc_types.h"
#include "orvortc/rtc_whiteboard.h"

#pragma GCC visibility push(default)

namespace orvortc {

// Engine result codes (0 is success).
enum RtcCode : int {
  kRtcOk = 0,
  kRtcFailed = -1,
  kRtcInvalidArgument = -2,
  kRtcEmptyArgument = -3,     // empty topic or text
  kRtcNotAvailable = -4,      // the object does not exist (no whiteboard engine, no controller)
  kRtcNotInitialized = -7,
  kRtcNotFound = -8,          // nothing to remove; harmless for callers
  kRtcNotJoined = -9,
  kRtcKicked = -104,          // the local user was removed
  kRtcTokenRefused = -301,
  kRtcJoinTimeout = -152,
  kRtcServerUnreachable = -103,
  kRtcServerClosed = -151,    // the server closed the meeting
  kRtcCameraStartFailed = -401,
};

// Connection states of onConnectionStateChanged.
enum RtcConnectionState : int {
  kRtcConnecting = 1,
  kRtcConnected = 2,
  kRtcReconnecting = 5,
  kRtcReconnected = 6,
};

// Events of one engine. Every operation has a harmless default.
class IRtcEngineEventHandler {
 public:
  // Channel.
  virtual void onConnectionStateChanged(int state) { (void)state; }
  // A refused join or a removal from the channel (kick, lost channel).
  virtual void onChannelFailed(int reason) { (void)reason; }
  virtual void onLeaveChannel(int reason) { (void)reason; }  // reason 0 or kRtcServerClosed
  virtual void onLockStatusChanged(bool locked) { (void)locked; }
  virtual void onCloseResult(int result) { (void)result; }
  virtual void onActiveSpeakers(const uint64_t* ids, int count) { (void)ids, (void)count; }
  virtual void onMediaStateChanged(int mediaState, int reason) { (void)mediaState, (void)reason; }
  virtual void onRemoteUserJoined(uint64_t userId, const char* name) { (void)userId, (void)name; }
  virtual void onRemoteUserLeft(uint64_t userId) { (void)userId; }
  // Audio.
  virtual void onAudioLevels(const AudioLevelEntry* entries, int count) { (void)entries, (void)count; }
  virtual void onAudioDeviceStateChanged(const char* id, int type, int state) { (void)id, (void)type, (void)state; }
  virtual void onAudioDefaultDeviceChanged(const char* id, int type) { (void)id, (void)type; }
  // Video.
  virtual void onVideoStartResult(int streamId, int result) { (void)streamId, (void)result; }
  virtual void onVideoSubscribeResult(uint64_t userId, int streamId, int result) { (void)userId, (void)streamId, (void)result; }
  virtual void onUserVideoState(const UserVideoState* entries, int count) { (void)entries, (void)count; }
  virtual void onFirstVideoDataReceived(uint64_t userId, int streamId) { (void)userId, (void)streamId; }
  virtual void onFirstVideoFrameRendered(uint64_t userId, int streamId) { (void)userId, (void)streamId; }
  virtual void onVideoCaptureStateChanged(int streamId, const char* deviceId, int state) { (void)streamId, (void)deviceId, (void)state; }
  virtual void onVideoDeviceStateChanged(const char* id, int type, int state) { (void)id, (void)type, (void)state; }
  // Sharing.
  virtual void onSharingStartResult(int result) { (void)result; }
  virtual void onSharingCaptureStateChanged(int state, int reason) { (void)state, (void)reason; }
  virtual void onSharingSubscribeResult(uint64_t userId, int result) { (void)userId, (void)result; }
  virtual void onUserSharingState(const UserSharingState* entries, int count) { (void)entries, (void)count; }
  virtual void onFirstSharingDataReceived(uint64_t userId) { (void)userId; }
  virtual void onFirstSharingFrameRendered(uint64_t userId) { (void)userId; }
  virtual void onCaptureRegionChanged(int x, int y, int width, int height) { (void)x, (void)y, (void)width, (void)height; }
  virtual void onCaptureVisibility(int visible) { (void)visible; }
  virtual void onScreenCaptureEvent(int type, int a, int b) { (void)type, (void)a, (void)b; }
  // Messages.
  virtual void onUserMessage(uint64_t userId, const void* data, int length) { (void)userId, (void)data, (void)length; }
  virtual void onTopicMessage(const char* topic, uint64_t userId, const char* body, int length, int64_t value) { (void)topic, (void)userId, (void)body, (void)length, (void)value; }
  virtual void onPublishTopicMessageFailed(const char* topic, int64_t value, int kind, int reason) { (void)topic, (void)value, (void)kind, (void)reason; }
  virtual void onUserCommand(uint64_t userId, const char* command, const void* data, int length) { (void)userId, (void)command, (void)data, (void)length; }
  // Statistics.
  virtual void onMediaStats(const MeetingMediaStats* stats) { (void)stats; }
  virtual void onNetworkQuality(const NetworkQualityEntry* entries, int count) { (void)entries, (void)count; }
  virtual ~IRtcEngineEventHandler() = default;
};

struct RtcEngineConfig {
  std::string appId;
  std::string serverUrl;
  IRtcEngineEventHandler* handler = nullptr;  // must outlive the engine's release()
  int32_t settingA = 0;
  int32_t settingB = 0;
  int32_t settingC = 0;
  std::string proxyType;
  std::string proxyHost;
  uint16_t proxyPort = 0;
  std::string proxyUser;
  std::string proxyPassword;
};

struct RtcJoinConfig {
  uint8_t joinFlag = 0;
  std::string userName;
  int32_t trailingSetting = 0;
};

// The engine's capture streams other than its default video.
class IStreamManager {
 public:
  virtual int createCaptureStream(const char* deviceId, int* streamId) = 0;
  virtual int setCaptureDevice(int streamId, const char* deviceId) = 0;
  virtual int getCaptureDevice(int streamId, char buf[kDeviceIdSize]) = 0;
  virtual int startStream(int streamId, void* view, const VideoProfile* profile) = 0;
  virtual int stopStream(int streamId) = 0;
  virtual int subscribe(uint64_t userId, int streamId, void* target, int profileType) = 0;
  virtual int unsubscribe(uint64_t userId, int streamId) = 0;
  virtual ~IStreamManager() = default;
};

// The whiteboard engine of the joined session.
class IWhiteboardEngine {
 public:
  virtual int selectOwner(const char* ownerUserId) = 0;  // decimal user id text
  virtual RtcWhiteboard* getWhiteboard() = 0;
  virtual ~IWhiteboardEngine() = default;
};

// Render targets (void*) are either a window handle or an RtcRenderSink*: window handles are small
// integers below 2^32, so any larger value is a sink.
class RtcEngine {
 public:
  [[nodiscard]] static RtcEngine* create();

  virtual int initialize(const RtcEngineConfig& config) = 0;
  virtual int setParameters(const char* json) = 0;
  virtual void release() = 0;  // stops and joins the engine threads, then deletes the engine

  // Channel.
  virtual int joinChannel(const char* token, const char* channelId, uint64_t userId, int joinMode,
                          const RtcJoinConfig& config) = 0;
  virtual int leaveChannel() = 0;
  virtual int lockChannel() = 0;
  virtual int unlockChannel() = 0;
  virtual int updateUserName(const char* name) = 0;
  virtual int setOption(int optionId, const void* value, int size) = 0;
  virtual int sendFeedback(const OrvoFeedback* feedback) = 0;
  virtual int reportLocalMediaState(bool audioOn, bool audioMuted) = 0;
  virtual int subscribeTopic(const char* topic) = 0;
  virtual int unsubscribeTopic(const char* topic) = 0;
  virtual int publishTopic(const char* topic, const void* data, int length, int64_t value) = 0;

  // Audio.
  virtual int startLocalAudio() = 0;
  virtual int muteLocalAudio(bool mute) = 0;
  virtual int unsubscribeUserAudio(uint64_t userId) = 0;
  virtual int startAudioDump(const char* path, int maxSize, int maxTime) = 0;
  virtual int stopAudioDump() = 0;
  virtual int startSoundCardShare() = 0;
  virtual int stopSoundCardShare() = 0;
  virtual int enableAudioIndication(bool enable) = 0;
  virtual IAudioDeviceManager* getAudioDeviceManager() = 0;

  // Default video and streams.
  virtual int setVideoCaptureDevice(const char* deviceId) = 0;
  virtual int getVideoCaptureDevice(char buf[kDeviceIdSize]) = 0;
  virtual int startVideo(void* view, const VideoProfile* profile) = 0;
  virtual int stopVideo() = 0;
  virtual int subscribeVideo(uint64_t userId, void* target, int profileType) = 0;
  virtual int unsubscribeVideo(uint64_t userId) = 0;
  virtual IStreamManager* getStreamManager() = 0;
  virtual int setExternalVideoProcessor(int streamId, RtcExternalVideoProcessor* processor,
                                        bool engineFlag) = 0;
  virtual int getUserStreamIds(uint64_t userId, int* ids, int capacity) = 0;
  virtual IVideoDeviceManager* getVideoDeviceManager() = 0;
  virtual IRenderBinding* getRenderBinding() = 0;

  // Sharing.
  virtual int setShareMode(bool mode) = 0;
  virtual int startShare(RtcRenderSink* sink, const ScreenShareConfig* config) = 0;
  virtual int stopShare() = 0;
  virtual int pauseShare() = 0;
  virtual int resumeShare() = 0;
  virtual int subscribeShare(uint64_t userId, void* target) = 0;
  virtual int unsubscribeShare(uint64_t userId) = 0;
  virtual IScreenSource* getScreenSource() = 0;

  // Whiteboard engine of the session; null while not in a channel.
  virtual IWhiteboardEngine* getWhiteboardEngine() = 0;

  // Statistics ticks (media statistics and network quality) while in a channel.
  virtual int enableStats(bool enable) = 0;

 protected:
  virtual ~RtcEngine() = default;
};

// Engine log: one line into the engine's log file "OrvoMeet_<pid>.log" (folder from ORVO_LOG_DIR,
// else <local application data>/Temp/orvo_logs/) once an engine was initialised, and into the
// in-memory tail that tests read (rtc_sim.h).
void rtcLog(std::string_view line);

}  // namespace orvortc

#pragma GCC visibility pop
