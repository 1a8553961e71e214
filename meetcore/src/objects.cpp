// Sub-objects of the meeting.
#include <cstring>

#include "meeting_impl.h"

namespace orvortc::core {

// Audio.

int OrvoAudioImpl::setCallback(Callback* cb) {
  callback.set(cb);
  return kOrvoOk;
}

int OrvoAudioImpl::startAudio() {
  const int ret = m_.engine().startLocalAudio();
  if (ret == kOrvoOk) {
    std::lock_guard lock(mu_);
    started_ = true;
    m_.engine().reportLocalMediaState(true, muted_);
  }
  return ret;
}

int OrvoAudioImpl::setMuted(bool muted) {
  const int ret = m_.engine().muteLocalAudio(muted);
  if (ret != kOrvoOk) return ret;
  std::lock_guard lock(mu_);
  // A stopped microphone has nothing to report; the next start reports the state.
  if (started_) {
    muted_ = muted;
    m_.engine().reportLocalMediaState(true, muted_);
  }
  return ret;
}

int OrvoAudioImpl::muteAudio() { return setMuted(true); }
int OrvoAudioImpl::unmuteAudio() { return setMuted(false); }

int OrvoAudioImpl::startAudioDump(const char* path, int maxSize, int maxTime) {
  return m_.engine().startAudioDump(path, maxSize, maxTime);
}

int OrvoAudioImpl::stopAudioDump() { return m_.engine().stopAudioDump(); }
int OrvoAudioImpl::startSoundCardShare() { return m_.engine().startSoundCardShare(); }
int OrvoAudioImpl::stopSoundCardShare() { return m_.engine().stopSoundCardShare(); }

void OrvoAudioImpl::setAudioIndicator(AudioIndicator* ind) {
  indicator.set(ind);
  m_.engine().enableAudioIndication(ind != nullptr);
}

IAudioDeviceManager* OrvoAudioImpl::getAudioDeviceManager() { return m_.engine().getAudioDeviceManager(); }

int OrvoAudioImpl::unsubscribeUserAudio(uint64_t userId) { return m_.engine().unsubscribeUserAudio(userId); }

void OrvoAudioImpl::resetLocalState() {
  std::lock_guard lock(mu_);
  started_ = false;
  muted_ = false;
}

// Video: ids above 0 go to the stream manager, any other id to the default video.

int OrvoVideoImpl::createVideoStream(const char* deviceId, int* streamId) {
  IStreamManager* sm = m_.engine().getStreamManager();
  const int ret = sm->createCaptureStream(deviceId, streamId);
  if (ret == kOrvoOk) {
    std::lock_guard lock(mu_);
    streams_[*streamId] = false;
  }
  return ret;
}

int OrvoVideoImpl::setVideoCaptureDevice(int streamId, const char* deviceId) {
  if (streamId > 0) return m_.engine().getStreamManager()->setCaptureDevice(streamId, deviceId);
  return m_.engine().setVideoCaptureDevice(deviceId);
}

int OrvoVideoImpl::getVideoCaptureDevice(int streamId, char buf[kDeviceIdSize]) {
  if (streamId > 0) return m_.engine().getStreamManager()->getCaptureDevice(streamId, buf);
  return m_.engine().getVideoCaptureDevice(buf);
}

int OrvoVideoImpl::startVideo(int streamId, void* view, int profileType) {
  const VideoProfile profile{profileType, {0, 0, 0}};
  return startVideo(streamId, view, &profile);
}

int OrvoVideoImpl::startVideo(int streamId, void* view, const VideoProfile* profile) {
  const int ret = streamId > 0 ? m_.engine().getStreamManager()->startStream(streamId, view, profile)
                               : m_.engine().startVideo(view, profile);
  if (ret == kOrvoOk) {
    std::lock_guard lock(mu_);
    streams_[streamId > 0 ? streamId : 0] = true;
  }
  return ret;
}

int OrvoVideoImpl::stopVideo(int streamId) {
  const int ret = streamId > 0 ? m_.engine().getStreamManager()->stopStream(streamId) : m_.engine().stopVideo();
  if (ret == kOrvoOk) {
    std::lock_guard lock(mu_);
    streams_[streamId > 0 ? streamId : 0] = false;
  }
  return ret;
}

int OrvoVideoImpl::setExternalVideoProcessor(int streamId, int kind, RtcExternalVideoProcessor* processor, int) {
  return m_.engine().setExternalVideoProcessor(streamId, processor, kind == 2);
}

int OrvoVideoImpl::subscribe(uint64_t userId, int streamId, void* target, int profileType) {
  if (streamId > 0) return m_.engine().getStreamManager()->subscribe(userId, streamId, target, profileType);
  return m_.engine().subscribeVideo(userId, target, profileType);
}

int OrvoVideoImpl::unsubscribe(uint64_t userId, int streamId) {
  if (streamId > 0) return m_.engine().getStreamManager()->unsubscribe(userId, streamId);
  return m_.engine().unsubscribeVideo(userId);
}

int OrvoVideoImpl::getStreamIds(uint64_t userId, int* ids, int capacity) {
  if (!ids || capacity <= 0) return 0;
  if (userId != m_.localUserId() || userId == 0) return m_.engine().getUserStreamIds(userId, ids, capacity);
  std::lock_guard lock(mu_);
  int n = 0;
  for (const auto& [id, started] : streams_)
    if (id > 0 && started && n < capacity) ids[n++] = id;
  return n;
}

IVideoDeviceManager* OrvoVideoImpl::getVideoDeviceManager() { return m_.engine().getVideoDeviceManager(); }
IRenderBinding* OrvoVideoImpl::getRenderBinding() { return m_.engine().getRenderBinding(); }

void OrvoVideoImpl::resetLocalState() {
  std::lock_guard lock(mu_);
  for (auto& [id, started] : streams_) started = false;
}

// Sharing.

int OrvoSharingImpl::setShareMode(bool mode) { return m_.engine().setShareMode(mode); }
int OrvoSharingImpl::start(RtcRenderSink* sink, const ScreenShareConfig* cfg) { return m_.engine().startShare(sink, cfg); }
int OrvoSharingImpl::stop() { return m_.engine().stopShare(); }
int OrvoSharingImpl::pause() { return m_.engine().pauseShare(); }
int OrvoSharingImpl::resume() { return m_.engine().resumeShare(); }
int OrvoSharingImpl::subscribe(uint64_t userId, void* target) { return m_.engine().subscribeShare(userId, target); }
int OrvoSharingImpl::unsubscribe(uint64_t userId) { return m_.engine().unsubscribeShare(userId); }
IScreenSource* OrvoSharingImpl::getCaptureController() { return m_.engine().getScreenSource(); }

// Whiteboard.

int OrvoWhiteboardImpl::selectWhiteboard(const char* ownerUserId) {
  IWhiteboardEngine* wb = m_.engine().getWhiteboardEngine();
  if (!wb) return kOrvoNoWhiteboardEngine;
  return wb->selectOwner(ownerUserId);
}

RtcWhiteboard* OrvoWhiteboardImpl::getRtcWhiteboard() {
  IWhiteboardEngine* wb = m_.engine().getWhiteboardEngine();
  return wb ? wb->getWhiteboard() : nullptr;
}

// Messages.

int OrvoMessageImpl::setCallback(Callback* cb) {
  callback.set(cb);
  return kOrvoOk;
}

int OrvoMessageImpl::subscribe(const char* topic) {
  const int ret = m_.engine().subscribeTopic(topic);
  rtcLog(std::string("MessageService::subscribe, topic=") + (topic ? topic : "") + ", ret=" + std::to_string(ret));
  return ret;
}

int OrvoMessageImpl::unsubscribe(const char* topic) {
  const int ret = m_.engine().unsubscribeTopic(topic);
  rtcLog(std::string("MessageService::unsubscribe, topic=") + (topic ? topic : "") + ", ret=" + std::to_string(ret));
  return ret;
}

int OrvoMessageImpl::publish(const char* topic, const char* text, int value) {
  if (!topic || !*topic || !text || !*text) return kOrvoEmptyText;
  return m_.engine().publishTopic(topic, text, static_cast<int>(std::strlen(text)), value);
}

}  // namespace orvortc::core
