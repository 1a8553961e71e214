// Engine events: logged and acted on on the core's threads, delivered to the view controller on
// the UI thread.
#include <cstring>

#include "engine_internal.h"

using namespace qevengine;

// orvortc::OrvoMeeting::Callback

void OrvoMeetEngine::onMeetingStateChanged(int state, int reason) {
  LOGI << "meeting state changed:" << state << "," << reason;
  if (state == orvortc::kMeetingStateJoined) {
    // The core lets these setters run from inside its own callback.
    if (orvortc::OrvoMeeting* meeting = m_meeting) {
      if (auto* m = meeting->getMessage()) m->subscribe(m_meetingNumber.c_str());
      if (auto* a = meeting->getAudio()) a->setAudioIndicator(static_cast<orvortc::AudioIndicator*>(this));
    }
    m_inMeeting = true;
  } else if (state == orvortc::kMeetingStateFailed || state == orvortc::kMeetingStateLeft) {
    if (orvortc::OrvoMeeting* meeting = m_meeting)
      if (auto* a = meeting->getAudio()) a->setAudioIndicator(nullptr);
    m_inMeeting = false;
  }
  postToView([state, reason](RtcViewController& vc) { vc.onMeetingStateChanged(state, reason); });
}

void OrvoMeetEngine::onMeetingCloseResult(int result) {
  ENGINE_TRACE(info, Cat(" type:", 9, ", data:{ m_result:", result, " }"));
  postToView([result](RtcViewController& vc) { vc.onMeetingCloseResult(result); });
}

void OrvoMeetEngine::onActiveSpeakerListChanged(const uint64_t* ids, int count) {
  if (count <= 0 || !ids) {
    LOGE << "no active speaker, but notify";
    return;
  }
  {
    std::lock_guard lock(m_statsMutex);
    m_activeSpeakers.resize(static_cast<size_t>(count));
    std::memcpy(m_activeSpeakers.data(), ids, sizeof(uint64_t) * static_cast<size_t>(count));
  }
  LOGI << "active speaker info :" << count << "," << ids[0];
  postToView([this](RtcViewController& vc) {
    std::lock_guard lock(m_statsMutex);
    vc.onActiveSpeakerListChanged(m_activeSpeakers.empty() ? nullptr : m_activeSpeakers.data(),
                                  static_cast<int>(m_activeSpeakers.size()));
  });
}

void OrvoMeetEngine::onMediaStateChanged(int, int reason) {
  if (reason != 0) reportError(reason);
}

// orvortc::OrvoAudio::Callback

void OrvoMeetEngine::onAudioDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) {
  std::string id = deviceId ? deviceId : "";
  ENGINE_TRACE(info, Cat(" type:", 9, ", data:{ m_deviceId:", id, ", deviceType:", deviceType, " deviceState:",
                         deviceState, " }"));
  postToView([id = std::move(id), deviceType, deviceState](RtcViewController& vc) {
    vc.onAudioDeviceStateChanged(id, deviceType, deviceState);
  });
}

void OrvoMeetEngine::onAudioDefaultDeviceChanged(const char* deviceId, int deviceType) {
  std::string id = deviceId ? deviceId : "";
  ENGINE_TRACE(info, Cat(" type:", 9, ", data:{ m_deviceId:", id, ", deviceType:", deviceType, " }"));
  postToView([id = std::move(id), deviceType](RtcViewController& vc) { vc.onAudioDefaultDeviceChanged(id, deviceType); });
}

// orvortc::OrvoVideo::Callback

void OrvoMeetEngine::onVideoStartResult(int streamId, int result) {
  ENGINE_TRACE(info, std::string());
  postToView([streamId, result](RtcViewController& vc) { vc.onVideoStartResult(streamId, result); });
}

void OrvoMeetEngine::onVideoSubscribeResult(uint64_t userId, int streamId, int result) {
  LOGI << "result info:" << userId << "," << streamId << "," << result;
  if (result != 0) reportError(result);
}

void OrvoMeetEngine::onUserVideoStateChanged(const orvortc::UserVideoState* entries, int count) {
  ENGINE_TRACE(info, Cat(" type:", 9, ", data:{ m_size:", count, " }"));
  if (!entries) return;
  for (int i = 0; i < count; ++i) {
    const orvortc::UserVideoState e = entries[i];
    LOGI << " userid = " << e.userId << " status " << e.state;
    postToView([e](RtcViewController& vc) {
      if (e.state == 0 || e.state == 2)
        vc.onUserVideoStreamStart(e.userId, e.streamId, e.value);
      else if (e.state == 1 || e.state == 4)
        vc.onUserVideoStreamStop(e.userId, e.streamId);
    });
  }
}

void OrvoMeetEngine::onFirstVideoDataReceived(uint64_t userId, int) { ENGINE_TRACE(info, Cat(" userId:", userId)); }

void OrvoMeetEngine::onFirstVideoFrameRendered(uint64_t userId, int streamId) {
  LOGI << "first video frame rendered:" << userId << "," << streamId;
}

void OrvoMeetEngine::onVideoSnapshotCompleted(int32_t, int32_t, int32_t, int32_t, int32_t) {
  ENGINE_TRACE(info, std::string());
}

void OrvoMeetEngine::onVideoCaptureStateChanged(int streamId, const char* deviceId, int state) {
  if (state != orvortc::kVideoCaptureSuspended) return;
  LOGI << "camera suspended";
  std::string id = deviceId ? deviceId : "";
  postToView([streamId, id = std::move(id)](RtcViewController& vc) {
    vc.onVideoCaptureStateChanged(streamId, id, orvortc::kVideoCaptureSuspended);
  });
}

void OrvoMeetEngine::onVideoDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) {
  std::string id = deviceId ? deviceId : "";
  ENGINE_TRACE(info, Cat(" type:", 9, ", data:{ m_deviceId:", id, ", deviceType:", deviceType, " deviceState:",
                         deviceState, " }"));
  postToView([id = std::move(id), deviceType, deviceState](RtcViewController& vc) {
    vc.onVideoDeviceStateChanged(id, deviceType, deviceState);
  });
}

// orvortc::OrvoSharing::Callback

void OrvoMeetEngine::onSharingStartResult(int result) {
  ENGINE_TRACE(info, Cat(" type:", 9, ", data:{ m_result:", result, " }"));
  postToView([ok = result == 0](RtcViewController& vc) { vc.onSharingStartResult(ok); });
}

void OrvoMeetEngine::onSharingCaptureStateChanged(int state, int reason) {
  LOGI << " ScreenCaptureState:" << state << ", reason:" << reason;
  // Stopped with a reason: the engine ended the capture by itself, and the share with it. The view
  // ends its share record as a stop would, or the next grant would wait for a stop.
  if (state == 0 && reason != 0) postToView([reason](RtcViewController& vc) { vc.onSharingCaptureEnded(reason); });
}

void OrvoMeetEngine::onSharingSubscribeResult(uint64_t userId, int result) {
  ENGINE_TRACE(info, Cat(" type:", 9, ", data:{", ", m_userId:", userId, ", m_result:", result, " }"));
  if (result != 0) reportError(result);
}

void OrvoMeetEngine::onUserSharingStateChanged(const orvortc::UserSharingState* entries, int count) {
  ENGINE_TRACE(info, Cat(" type:", 9, ", data:{ m_size:", count, " }"));
  if (!entries) return;
  for (int i = 0; i < count; ++i) {
    const orvortc::UserSharingState e = entries[i];
    postToView([e](RtcViewController& vc) { vc.onUserSharingStateChanged(e.userId, e.state, e.value); });
  }
}

void OrvoMeetEngine::onFirstSharingDataReceived(uint64_t userId) { LOGI << " userId:" << userId; }
void OrvoMeetEngine::onFirstSharingFrameRendered(uint64_t userId) { LOGI << " userId:" << userId; }

// orvortc::OrvoNetwork::Callback: implemented, never registered.

void OrvoMeetEngine::onNetworkTestComplete(int32_t a, int32_t b, int32_t c, int32_t d) {
  ENGINE_TRACE(info, std::string());
  postToView([a, b, c, d](RtcViewController& vc) { vc.onNetworkTestComplete(a, b, c, d); });
}

// orvortc::MeetingStatsObserver

namespace {

// Copies one counted list into its owning vector and points the copy at it. A list of count 0
// gets a null pointer: the core's own pointer is valid only during its call.
template <class T>
void CopyList(const T* src, int32_t count, std::vector<T>& store, const T*& ptr) {
  if (count > 0 && src) {
    store.resize(static_cast<size_t>(count));
    std::memcpy(store.data(), src, sizeof(T) * static_cast<size_t>(count));
    ptr = store.data();
  } else {
    store.clear();
    ptr = nullptr;
  }
}

}  // namespace

void OrvoMeetEngine::onMediaStats(const orvortc::MeetingMediaStats* stats) {
  if (!stats) return;
  {
    std::lock_guard lock(m_statsMutex);
    m_mediaStats = *stats;
    CopyList(stats->localVideo, stats->localVideoCount, m_statsLocalVideo, m_mediaStats.localVideo);
    CopyList(stats->remoteAudio, stats->remoteAudioCount, m_statsRemoteAudio, m_mediaStats.remoteAudio);
    CopyList(stats->remoteVideo, stats->remoteVideoCount, m_statsRemoteVideo, m_mediaStats.remoteVideo);
    CopyList(stats->remoteShare, stats->remoteShareCount, m_statsRemoteShare, m_mediaStats.remoteShare);
    CopyList(stats->fourth, stats->fourthCount, m_statsFourth, m_mediaStats.fourth);
  }
  postToView([this](RtcViewController& vc) {
    std::lock_guard lock(m_statsMutex);
    vc.onMediaStats(&m_mediaStats);
  });
}

void OrvoMeetEngine::onNetworkQuality(const orvortc::NetworkQualityEntry* entries, int count) {
  {
    std::lock_guard lock(m_statsMutex);
    const size_t n = count > 0 && entries ? static_cast<size_t>(count) : 0;
    m_networkQuality.resize(n);
    if (n) std::memcpy(m_networkQuality.data(), entries, sizeof(*entries) * n);
  }
  postToView([this](RtcViewController& vc) {
    std::lock_guard lock(m_statsMutex);
    vc.onNetworkQuality(m_networkQuality.empty() ? nullptr : m_networkQuality.data(),
                        static_cast<int>(m_networkQuality.size()));
  });
}

// orvortc::OrvoMessage::Callback

void OrvoMeetEngine::onUserMessage(uint64_t userId, const void* data, int length) {
  ENGINE_TRACE(info, Cat(" type:", 9, ", data:{ m_userId:", userId, " }"));
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> copy;
  if (bytes && length > 0) copy.assign(bytes, bytes + length);
  postToView([userId, copy = std::move(copy)](RtcViewController& vc) {
    vc.onUserMessage(userId, copy.empty() ? nullptr : copy.data(), static_cast<int>(copy.size()));
  });
}

void OrvoMeetEngine::onTopicMessage(const char* topic, uint64_t userId, const char* body, int bodyLength, int64_t) {
  if (!topic || !body) return;
  std::string t = topic;
  std::string b(body, strnlen(body, bodyLength > 0 ? static_cast<size_t>(bodyLength) : 0));
  postToView([t = std::move(t), userId, b = std::move(b)](RtcViewController& vc) { vc.onTopicMessage(t, userId, b); });
}

void OrvoMeetEngine::onPublishTopicMessageFailed(const char*, int64_t, int kind, int reason) {
  if (kind == 100) ENGINE_TRACE(error, Cat(" failed reason:", reason));
  if (reason != 0) reportError(reason);
}

// orvortc::ScreenCaptureObserver

void OrvoMeetEngine::onCaptureRegionChanged(int32_t x, int32_t y, int32_t width, int32_t height) {
  const ScreenCaptureRegion region{x, y, width, height};
  UiTaskDispatcher::Instance().Post([this, region] {
    RtcViewController* vc = m_viewController.load();
    if (!vc) return;
    vc->onScreenCaptureRegionChanged(region);
    m_lastCaptureRegion = region;
  });
}

void OrvoMeetEngine::onCaptureVisibility(int visible, int) {
  UiTaskDispatcher::Instance().Post([this, visible] {
    if (visible == 0) {
      if (RtcViewController* vc = m_viewController.load()) vc->onScreenCaptureRegionChanged(ScreenCaptureRegion{});
      m_captureHidden = true;
    } else if (m_captureHidden) {
      // On the UI thread the posted region task runs at once: delivered and stored again.
      const ScreenCaptureRegion r = m_lastCaptureRegion;
      onCaptureRegionChanged(r.x, r.y, r.width, r.height);
      m_captureHidden = false;
    }
  });
}

void OrvoMeetEngine::onScreenCaptureEvent(int type, int, int) { LOGI << "type:" << type; }

// orvortc::AudioIndicator

void OrvoMeetEngine::onAudioLevels(const orvortc::AudioLevelEntry* entries, int count) {
  if (count > 0 && entries) {
    std::lock_guard lock(m_statsMutex);
    m_audioLevels.resize(static_cast<size_t>(count));
    std::memcpy(m_audioLevels.data(), entries, sizeof(*entries) * static_cast<size_t>(count));
  }
  postToView([this](RtcViewController& vc) {
    std::lock_guard lock(m_statsMutex);
    vc.onAudioLevels(m_audioLevels.empty() ? nullptr : m_audioLevels.data(), static_cast<int>(m_audioLevels.size()));
  });
}
