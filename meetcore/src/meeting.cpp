#include <cstdio>
#include <new>

#include "meeting_impl.h"

namespace orvortc::core {
namespace {

std::string text(const char* s) { return s ? std::string(s) : std::string(); }

std::string pointerText(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

}  // namespace

std::string jsonQuote(const std::string& in) {
  std::string out = "\"";
  for (unsigned char c : in) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

int OrvoMeetingImpl::setCallback(Callback* cb) {
  rtcLog("OrvoMeeting::setCallback, cb=" + pointerText(cb));
  callback_.set(cb);
  return kOrvoOk;
}

int OrvoMeetingImpl::init(const OrvoMeetingInitConfig* cfg) {
  if (!cfg) return kOrvoInvalidArgument;
  RtcEngineConfig config;
  config.appId = text(cfg->appId);
  config.serverUrl = text(cfg->serverUrl);
  config.handler = this;
  config.settingA = cfg->settingA;
  config.settingB = cfg->settingB;
  config.settingC = cfg->settingC;
  config.proxyType = text(cfg->proxyType);
  config.proxyHost = text(cfg->proxyHost);
  config.proxyPort = cfg->proxyPort;
  config.proxyUser = text(cfg->proxyUser);
  config.proxyPassword = text(cfg->proxyPassword);
  if (!config.proxyType.empty() && !config.proxyHost.empty())
    rtcLog("OrvoMeeting::init with proxy:" + config.proxyType + "://" + config.proxyHost + ":" +
           std::to_string(config.proxyPort));
  const int ret = engine_->initialize(config);
  if (ret == kOrvoOk && cfg->metricsServer) {
    const std::string json =
        "{\"customer_config\": {\"metricsServer\": " + jsonQuote(cfg->metricsServer) + "}}";
    engine_->setParameters(json.c_str());
  }
  return ret;
}

int OrvoMeetingImpl::join(const OrvoMeetingJoinConfig* cfg) {
  if (!cfg) return kOrvoInvalidArgument;
  const std::string meetingId = text(cfg->meetingId);
  rtcLog("OrvoMeeting::join, meetingId=" + meetingId);
  RtcJoinConfig jc;
  jc.joinFlag = cfg->joinFlag;
  jc.userName = text(cfg->userName);
  jc.trailingSetting = cfg->trailingSetting;
  std::lock_guard lock(stateMu_);
  const int ret = engine_->joinChannel(cfg->token, cfg->meetingId, cfg->userId, cfg->joinMode, jc);
  if (ret != kOrvoOk) {
    rtcLog("OrvoMeeting::join, failed, meetingId=" + meetingId);
    return ret;
  }
  meetingId_ = meetingId;
  userName_ = jc.userName;
  userData_ = text(cfg->userData);
  localUserId_ = cfg->userId;
  const int old = state_.exchange(kMeetingStateJoining);
  if (old != kMeetingStateJoining)
    rtcLog("OrvoMeeting::setState old=" + std::to_string(old) + " new=1 reason=0");
  return kOrvoOk;
}

int OrvoMeetingImpl::leave() {
  std::lock_guard lock(stateMu_);
  const int state = state_.load();
  const bool joined = isInMeetingState(state);
  // The message service runs while the meeting is joined.
  const int rtmsState = joined ? 1 : 0;
  rtcLog("OrvoMeeting::leave, joined=" + std::to_string(joined) + ", rtmsState=" + std::to_string(rtmsState) +
         ", msState=" + std::to_string(state));
  const int ret = engine_->leaveChannel();
  audio_.resetLocalState();
  video_.resetLocalState();
  return ret;
}

int OrvoMeetingImpl::updateUserName(const char* name) {
  rtcLog("OrvoMeeting::updateUserName, name=" + text(name));
  const int ret = engine_->updateUserName(name);
  if (ret == kOrvoOk) {
    std::lock_guard lock(stateMu_);
    userName_ = text(name);
  }
  return ret;
}

int OrvoMeetingImpl::setOption(int optionId, const void* value, int size) {
  return engine_->setOption(optionId, value, size);
}

int OrvoMeetingImpl::setMediaStatsObserver(MeetingStatsObserver* observer) {
  stats_.set(observer);
  return engine_->enableStats(observer != nullptr);
}

int OrvoMeetingImpl::sendFeedback(const OrvoFeedback* feedback) { return engine_->sendFeedback(feedback); }

void OrvoMeetingImpl::destroy() {
  rtcLog("OrvoMeeting::destroy");
  // release() joins the engine's threads: no event reaches this object afterwards.
  engine_->release();
  engine_ = nullptr;
  delete this;
  rtcLog("OrvoMeeting::destroy, done");
}

int OrvoMeetingImpl::lock() {
  const int ret = engine_->lockChannel();
  rtcLog("OrvoMeeting::lock, ret=" + std::to_string(ret));
  return ret;
}

int OrvoMeetingImpl::unlock() {
  const int ret = engine_->unlockChannel();
  rtcLog("OrvoMeeting::unlock, ret=" + std::to_string(ret));
  return ret;
}

void OrvoMeetingImpl::setState(int state, int reason) {
  {
    std::lock_guard lock(stateMu_);
    const int old = state_.exchange(state);
    if (old != state || reason != 0)
      rtcLog("OrvoMeeting::setState old=" + std::to_string(old) + " new=" + std::to_string(state) +
             " reason=" + std::to_string(reason));
  }
  callback_.call([&](Callback& cb) { cb.onMeetingStateChanged(state, reason); });
}

// Engine events.

void OrvoMeetingImpl::onConnectionStateChanged(int state) {
  switch (state) {
    case kRtcConnecting: setState(kMeetingStateJoining, 0); break;
    case kRtcConnected: setState(kMeetingStateJoined, 0); break;
    case kRtcReconnecting: setState(kMeetingStateReconnecting, 0); break;
    case kRtcReconnected: setState(kMeetingStateReconnected, 0); break;
    default: break;
  }
}

void OrvoMeetingImpl::onChannelFailed(int reason) { setState(kMeetingStateFailed, reason); }
void OrvoMeetingImpl::onLeaveChannel(int reason) { setState(kMeetingStateLeft, reason); }

void OrvoMeetingImpl::onLockStatusChanged(bool locked) {
  setState(locked ? kMeetingStateLocked : kMeetingStateUnlocked, 0);
}

void OrvoMeetingImpl::onCloseResult(int result) {
  callback_.call([&](Callback& cb) { cb.onMeetingCloseResult(result); });
}

void OrvoMeetingImpl::onActiveSpeakers(const uint64_t* ids, int count) {
  callback_.call([&](Callback& cb) { cb.onActiveSpeakerListChanged(ids, count); });
}

void OrvoMeetingImpl::onMediaStateChanged(int mediaState, int reason) {
  callback_.call([&](Callback& cb) { cb.onMediaStateChanged(mediaState, reason); });
}

void OrvoMeetingImpl::onAudioLevels(const AudioLevelEntry* entries, int count) {
  audio_.indicator.call([&](AudioIndicator& ind) { ind.onAudioLevels(entries, count); });
}

void OrvoMeetingImpl::onAudioDeviceStateChanged(const char* id, int type, int state) {
  audio_.callback.call([&](OrvoAudio::Callback& cb) { cb.onAudioDeviceStateChanged(id, type, state); });
}

void OrvoMeetingImpl::onAudioDefaultDeviceChanged(const char* id, int type) {
  audio_.callback.call([&](OrvoAudio::Callback& cb) { cb.onAudioDefaultDeviceChanged(id, type); });
}

void OrvoMeetingImpl::onVideoStartResult(int streamId, int result) {
  video_.callback.call([&](OrvoVideo::Callback& cb) { cb.onVideoStartResult(streamId, result); });
}

void OrvoMeetingImpl::onVideoSubscribeResult(uint64_t userId, int streamId, int result) {
  video_.callback.call([&](OrvoVideo::Callback& cb) { cb.onVideoSubscribeResult(userId, streamId, result); });
}

void OrvoMeetingImpl::onUserVideoState(const UserVideoState* entries, int count) {
  video_.callback.call([&](OrvoVideo::Callback& cb) { cb.onUserVideoStateChanged(entries, count); });
}

void OrvoMeetingImpl::onFirstVideoDataReceived(uint64_t userId, int streamId) {
  video_.callback.call([&](OrvoVideo::Callback& cb) { cb.onFirstVideoDataReceived(userId, streamId); });
}

void OrvoMeetingImpl::onFirstVideoFrameRendered(uint64_t userId, int streamId) {
  video_.callback.call([&](OrvoVideo::Callback& cb) { cb.onFirstVideoFrameRendered(userId, streamId); });
}

void OrvoMeetingImpl::onVideoCaptureStateChanged(int streamId, const char* deviceId, int state) {
  video_.callback.call([&](OrvoVideo::Callback& cb) { cb.onVideoCaptureStateChanged(streamId, deviceId, state); });
}

void OrvoMeetingImpl::onVideoDeviceStateChanged(const char* id, int type, int state) {
  video_.callback.call([&](OrvoVideo::Callback& cb) { cb.onVideoDeviceStateChanged(id, type, state); });
}

void OrvoMeetingImpl::onSharingStartResult(int result) {
  sharing_.callback.call([&](OrvoSharing::Callback& cb) { cb.onSharingStartResult(result); });
}

void OrvoMeetingImpl::onSharingCaptureStateChanged(int state, int reason) {
  sharing_.callback.call([&](OrvoSharing::Callback& cb) { cb.onSharingCaptureStateChanged(state, reason); });
}

void OrvoMeetingImpl::onSharingSubscribeResult(uint64_t userId, int result) {
  sharing_.callback.call([&](OrvoSharing::Callback& cb) { cb.onSharingSubscribeResult(userId, result); });
}

void OrvoMeetingImpl::onUserSharingState(const UserSharingState* entries, int count) {
  sharing_.callback.call([&](OrvoSharing::Callback& cb) { cb.onUserSharingStateChanged(entries, count); });
}

void OrvoMeetingImpl::onFirstSharingDataReceived(uint64_t userId) {
  sharing_.callback.call([&](OrvoSharing::Callback& cb) { cb.onFirstSharingDataReceived(userId); });
}

void OrvoMeetingImpl::onFirstSharingFrameRendered(uint64_t userId) {
  sharing_.callback.call([&](OrvoSharing::Callback& cb) { cb.onFirstSharingFrameRendered(userId); });
}

void OrvoMeetingImpl::onCaptureRegionChanged(int x, int y, int width, int height) {
  sharing_.observer_.call([&](ScreenCaptureObserver& o) { o.onCaptureRegionChanged(x, y, width, height); });
}

void OrvoMeetingImpl::onCaptureVisibility(int visible) {
  sharing_.observer_.call([&](ScreenCaptureObserver& o) { o.onCaptureVisibility(visible, 0); });
}

void OrvoMeetingImpl::onScreenCaptureEvent(int type, int a, int b) {
  sharing_.observer_.call([&](ScreenCaptureObserver& o) { o.onScreenCaptureEvent(type, a, b); });
}

void OrvoMeetingImpl::onUserMessage(uint64_t userId, const void* data, int length) {
  message_.callback.call([&](OrvoMessage::Callback& cb) { cb.onUserMessage(userId, data, length); });
}

void OrvoMeetingImpl::onTopicMessage(const char* topic, uint64_t userId, const char* body, int length, int64_t value) {
  message_.callback.call([&](OrvoMessage::Callback& cb) { cb.onTopicMessage(topic, userId, body, length, value); });
}

void OrvoMeetingImpl::onPublishTopicMessageFailed(const char* topic, int64_t value, int kind, int reason) {
  message_.callback.call([&](OrvoMessage::Callback& cb) { cb.onPublishTopicMessageFailed(topic, value, kind, reason); });
}

void OrvoMeetingImpl::onUserCommand(uint64_t userId, const char* command, const void* data, int length) {
  message_.callback.call([&](OrvoMessage::Callback& cb) { cb.onUserCommand(userId, command, data, length); });
}

void OrvoMeetingImpl::onMediaStats(const MeetingMediaStats* stats) {
  stats_.call([&](MeetingStatsObserver& o) { o.onMediaStats(stats); });
}

void OrvoMeetingImpl::onNetworkQuality(const NetworkQualityEntry* entries, int count) {
  stats_.call([&](MeetingStatsObserver& o) { o.onNetworkQuality(entries, count); });
}

}  // namespace orvortc::core

extern "C" {

ORVOMEET_API orvortc::OrvoMeeting* createOrvoMeeting() {
  orvortc::RtcEngine* engine = orvortc::RtcEngine::create();
  if (!engine) return nullptr;
  auto* meeting = new (std::nothrow) orvortc::core::OrvoMeetingImpl(engine);
  if (!meeting) engine->release();
  return meeting;
}

ORVOMEET_API const char* getOrvoMeetVersion() { return "1.7.7.0"; }

}
