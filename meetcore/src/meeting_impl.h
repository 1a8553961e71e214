// Implementation classes of the meeting core over the engine.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "orvortc/orvo_meet.h"
#include "orvortc/rtc_engine.h"

namespace orvortc::core {

// Holds one callback pointer. A call runs under the slot's lock, so set() from another thread
// waits for a call in progress; set() from inside the call (same thread) does not.
template <class T>
class CallbackSlot {
 public:
  void set(T* cb) {
    std::lock_guard lock(mu_);
    cb_ = cb;
  }
  bool empty() {
    std::lock_guard lock(mu_);
    return cb_ == nullptr;
  }
  template <class F>
  void call(F&& f) {
    std::lock_guard lock(mu_);
    if (cb_) f(*cb_);
  }

 private:
  std::recursive_mutex mu_;
  T* cb_ = nullptr;
};

class OrvoMeetingImpl;

class OrvoAudioImpl final : public OrvoAudio {
 public:
  explicit OrvoAudioImpl(OrvoMeetingImpl& m) : m_(m) {}
  ~OrvoAudioImpl() override = default;
  int setCallback(Callback* cb) override;
  int startAudio() override;
  int muteAudio() override;
  int unmuteAudio() override;
  int startAudioDump(const char* path, int maxSize, int maxTime) override;
  int stopAudioDump() override;
  int startSoundCardShare() override;
  int stopSoundCardShare() override;
  void setAudioIndicator(AudioIndicator* indicator) override;
  IAudioDeviceManager* getAudioDeviceManager() override;
  int unsubscribeUserAudio(uint64_t userId) override;

  void resetLocalState();

  CallbackSlot<Callback> callback;
  CallbackSlot<AudioIndicator> indicator;

 private:
  int setMuted(bool muted);
  OrvoMeetingImpl& m_;
  std::mutex mu_;
  bool started_ = false;
  bool muted_ = false;
};

class OrvoVideoImpl final : public OrvoVideo {
 public:
  explicit OrvoVideoImpl(OrvoMeetingImpl& m) : m_(m) {}
  ~OrvoVideoImpl() override = default;
  void setCallback(Callback* cb) override { callback.set(cb); }
  int createVideoStream(const char* deviceId, int* streamId) override;
  int setVideoCaptureDevice(int streamId, const char* deviceId) override;
  int getVideoCaptureDevice(int streamId, char buf[kDeviceIdSize]) override;
  int startVideo(int streamId, void* view, int profileType) override;
  int startVideo(int streamId, void* view, const VideoProfile* profile) override;
  int stopVideo(int streamId) override;
  int setExternalVideoProcessor(int streamId, int kind, RtcExternalVideoProcessor* processor, int unused) override;
  int subscribe(uint64_t userId, int streamId, void* target, int profileType) override;
  int unsubscribe(uint64_t userId, int streamId) override;
  int getStreamIds(uint64_t userId, int* ids, int capacity) override;
  IVideoDeviceManager* getVideoDeviceManager() override;
  IRenderBinding* getRenderBinding() override;

  void resetLocalState();

  CallbackSlot<Callback> callback;

 private:
  OrvoMeetingImpl& m_;
  std::mutex mu_;
  std::map<int, bool> streams_;  // stream id (0 = default video) -> started
};

class OrvoSharingImpl final : public OrvoSharing {
 public:
  explicit OrvoSharingImpl(OrvoMeetingImpl& m) : m_(m) {}
  ~OrvoSharingImpl() override = default;
  void setCallback(Callback* cb) override { callback.set(cb); }
  int setShareMode(bool mode) override;
  int start(RtcRenderSink* sink, const ScreenShareConfig* cfg) override;
  int stop() override;
  int pause() override;
  int resume() override;
  int subscribe(uint64_t userId, void* target) override;
  int unsubscribe(uint64_t userId) override;
  IScreenSource* getCaptureController() override;
  void setScreenCaptureObserver(ScreenCaptureObserver* observer) override { observer_.set(observer); }

  CallbackSlot<Callback> callback;
  CallbackSlot<ScreenCaptureObserver> observer_;

 private:
  OrvoMeetingImpl& m_;
};

class OrvoWhiteboardImpl final : public OrvoWhiteboard {
 public:
  explicit OrvoWhiteboardImpl(OrvoMeetingImpl& m) : m_(m) {}
  ~OrvoWhiteboardImpl() override = default;
  int selectWhiteboard(const char* ownerUserId) override;
  RtcWhiteboard* getRtcWhiteboard() override;

 private:
  OrvoMeetingImpl& m_;
};

class OrvoMessageImpl final : public OrvoMessage {
 public:
  explicit OrvoMessageImpl(OrvoMeetingImpl& m) : m_(m) {}
  ~OrvoMessageImpl() override = default;
  int setCallback(Callback* cb) override;
  int subscribe(const char* topic) override;
  int unsubscribe(const char* topic) override;
  int publish(const char* topic, const char* text, int value) override;

  CallbackSlot<Callback> callback;

 private:
  OrvoMeetingImpl& m_;
};

class OrvoRoleImpl final : public OrvoRole {
 public:
  ~OrvoRoleImpl() override = default;
  void setCallback(Callback* cb) override { callback.set(cb); }
  CallbackSlot<Callback> callback;
};

class OrvoNetworkImpl final : public OrvoNetwork {
 public:
  ~OrvoNetworkImpl() override = default;
};

// The meeting: forwards requests to the engine and turns the engine's events into the core's
// states and callbacks.
class OrvoMeetingImpl final : public OrvoMeeting, private IRtcEngineEventHandler {
 public:
  explicit OrvoMeetingImpl(RtcEngine* engine) : engine_(engine) {}

  int setCallback(Callback* cb) override;
  int init(const OrvoMeetingInitConfig* cfg) override;
  int join(const OrvoMeetingJoinConfig* cfg) override;
  int leave() override;
  int updateUserName(const char* name) override;
  int getMeetingState() override { return state_.load(); }
  OrvoAudio* getAudio() override { return &audio_; }
  OrvoVideo* getVideo() override { return &video_; }
  OrvoSharing* getSharing() override { return &sharing_; }
  OrvoWhiteboard* getWhiteboard() override { return &whiteboard_; }
  OrvoMessage* getMessage() override { return &message_; }
  OrvoRole* getRole() override { return &role_; }
  int setOption(int optionId, const void* value, int size) override;
  int setMediaStatsObserver(MeetingStatsObserver* observer) override;
  int sendFeedback(const OrvoFeedback* feedback) override;
  void destroy() override;
  int lock() override;
  int unlock() override;

  RtcEngine& engine() { return *engine_; }
  uint64_t localUserId() const { return localUserId_.load(); }

 private:
  ~OrvoMeetingImpl() override = default;

  // The one setter of the meeting state; logs the change and reports it.
  void setState(int state, int reason);

  // IRtcEngineEventHandler, on the engine's event thread.
  void onConnectionStateChanged(int state) override;
  void onChannelFailed(int reason) override;
  void onLeaveChannel(int reason) override;
  void onLockStatusChanged(bool locked) override;
  void onCloseResult(int result) override;
  void onActiveSpeakers(const uint64_t* ids, int count) override;
  void onMediaStateChanged(int mediaState, int reason) override;
  void onAudioLevels(const AudioLevelEntry* entries, int count) override;
  void onAudioDeviceStateChanged(const char* id, int type, int state) override;
  void onAudioDefaultDeviceChanged(const char* id, int type) override;
  void onVideoStartResult(int streamId, int result) override;
  void onVideoSubscribeResult(uint64_t userId, int streamId, int result) override;
  void onUserVideoState(const UserVideoState* entries, int count) override;
  void onFirstVideoDataReceived(uint64_t userId, int streamId) override;
  void onFirstVideoFrameRendered(uint64_t userId, int streamId) override;
  void onVideoCaptureStateChanged(int streamId, const char* deviceId, int state) override;
  void onVideoDeviceStateChanged(const char* id, int type, int state) override;
  void onSharingStartResult(int result) override;
  void onSharingCaptureStateChanged(int state, int reason) override;
  void onSharingSubscribeResult(uint64_t userId, int result) override;
  void onUserSharingState(const UserSharingState* entries, int count) override;
  void onFirstSharingDataReceived(uint64_t userId) override;
  void onFirstSharingFrameRendered(uint64_t userId) override;
  void onCaptureRegionChanged(int x, int y, int width, int height) override;
  void onCaptureVisibility(int visible) override;
  void onScreenCaptureEvent(int type, int a, int b) override;
  void onUserMessage(uint64_t userId, const void* data, int length) override;
  void onTopicMessage(const char* topic, uint64_t userId, const char* body, int length, int64_t value) override;
  void onPublishTopicMessageFailed(const char* topic, int64_t value, int kind, int reason) override;
  void onUserCommand(uint64_t userId, const char* command, const void* data, int length) override;
  void onMediaStats(const MeetingMediaStats* stats) override;
  void onNetworkQuality(const NetworkQualityEntry* entries, int count) override;

  RtcEngine* engine_;
  std::mutex stateMu_;  // held across join and leave, so an early event cannot be overwritten
  std::atomic<int> state_{kMeetingStateIdle};
  std::atomic<uint64_t> localUserId_{0};
  std::string meetingId_, userName_, userData_;

  CallbackSlot<Callback> callback_;
  CallbackSlot<MeetingStatsObserver> stats_;
  OrvoAudioImpl audio_{*this};
  OrvoVideoImpl video_{*this};
  OrvoSharingImpl sharing_{*this};
  OrvoWhiteboardImpl whiteboard_{*this};
  OrvoMessageImpl message_{*this};
  OrvoRoleImpl role_;
  OrvoNetworkImpl network_;
};

std::string jsonQuote(const std::string& text);

}  // namespace orvortc::core
