// The media engine's events as the API object handles them (UI thread), and the settings
// preview's frames (the engine's frame thread).
#include <libyuv.h>

#include <cstring>
#include <new>

#include "qevapi/qev_api_impl.h"
#include "qevbeauty/beauty_effect_worker.h"
#include "qevmain/entry_widget.h"
#include "qevmain/main_widget.h"
#include "qevsdk/audio_endpoint_monitor.h"
#include "qevsdk/common_info.h"
#include "qevsdk/data_reporter.h"
#include "qevsdk/device_settings.h"
#include "qevsdk/helpers.h"
#include "qevsdk/notify_message_manager.h"
#include "qevsdk/orvo_meet_engine.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/window_helpers.h"

#define API_LOG(sev, text) ::qevlog::WriteStructured(::qevlog::sev, __PRETTY_FUNCTION__, __LINE__, (text))

// ---- streams and speakers ----

void qevApiImpl::onActiveSpeakerListChanged(const uint64_t* ids, int count) {
  if (!m_pMeetinMainWidget) return;
  std::vector<uint64_t> list;
  if (ids && count > 0) list.assign(ids, ids + count);
  m_pMeetinMainWidget->SetActiveSpeakers(std::move(list));
}

namespace {
// What the member list says of a stream's sender: a 4.0 stream or a SIP gateway keeps its tile's
// state when the stream stops.
bool SpecialSender(qevMeetingMainWidget* w, uint64_t userId, int streamId) {
  auto info = w->GetMemberListInfo();
  const MemberInfo* m = info ? info->FindUser(userId) : nullptr;
  if (!m) return false;
  bool special = false;
  if (m->StreamVersion == "dh4.0") {
    LOGI << "isStreamVersion40 true, userId:" << userId << ",streamId:" << streamId;
    special = true;
  }
  if (m->Platform == "sipgateway") {
    LOGI << "isStreamFromSIP true, userId:" << userId;
    special = true;
  }
  return special;
}
}  // namespace

void qevApiImpl::onUserVideoStreamStart(uint64_t userId, int streamId, int) {
  if (!m_pMeetinMainWidget) return;
  SpecialSender(m_pMeetinMainWidget, userId, streamId);
  m_pMeetinMainWidget->UpdateUserVideoStates(userId, streamId, true, false);
}

void qevApiImpl::onUserVideoStreamStop(uint64_t userId, int streamId) {
  if (!m_pMeetinMainWidget) return;
  if (SpecialSender(m_pMeetinMainWidget, userId, streamId)) return;
  m_pMeetinMainWidget->UpdateUserVideoStates(userId, streamId, false, false);
}

// ---- the camera ----

void qevApiImpl::onVideoCaptureStateChanged(int streamId, const std::string& deviceId, int state) {
  if (m_pHostSink && m_previewOpen && state == 2) {
    m_cameraState = 1;
    int32_t reported = 1;
    m_pHostSink->OnMeetingEvent(kQevEventCameraState, &reported);
  }
  if (m_pMeetinMainWidget)
    m_pMeetinMainWidget->OnVideoStateReport(qevMeetingMainWidget::VideoStateRecord{streamId, deviceId, state});
}

void qevApiImpl::onVideoStartResult(int streamId, int result) {
  if (result == 0) return;
  API_LOG(info, " streamId:" + std::to_string(streamId) + " result:" + std::to_string(result));
  if (result == -401) onVideoCaptureStateChanged(streamId, std::string(), 2);
  qevNotifyMessageManager::GetInstance()->ShowMessageShort(CommonInfo::GetInstance()->GetLangText(30107), 2000);
  if (result != -401 && m_pHostSink && CommonInfo::GetInstance()->IsAtomSdkMode() == 1) m_pHostSink->OnError(result, "");
}

// ---- sharing ----

void qevApiImpl::onSharingStartResult(bool success) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnSharingStartResult(success);
}

void qevApiImpl::onSharingCaptureEnded(int reason) {
  auto ci = CommonInfo::GetInstance();
  if (!ci->IsSelfSharing()) return;
  API_LOG(info, "share capture ended, reason:" + std::to_string(reason));
  // As the sharer's stop button: every window restores its share layout, the sharer's toolbar stops.
  qevUIMsgCenter::GetInstance().SendMsg(132127, nullptr, 0, false, 10);
}

void qevApiImpl::onUserSharingStateChanged(uint64_t userId, int state, int) {
  API_LOG(info, "userid:" + std::to_string(userId) + ",state:" + std::to_string(state));
  if (CommonInfo::GetInstance()->IsSelfSharing()) {
    API_LOG(error, "  shared status exception!");
    return;
  }
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->OnUserShareStateChanged(userId, state);
}

void qevApiImpl::onMeetingCloseResult(int result) {
  if (result == 0) {
    HandleMeetingEndByHost();
    if (m_pMeetinMainWidget) m_pMeetinMainWidget->SetInMeeting(false);
    return;
  }
  if (m_pHostSink && CommonInfo::GetInstance()->IsAtomSdkMode() == 1) m_pHostSink->OnError(result, "");
}

// ---- devices ----

void qevApiImpl::onAudioDeviceStateChanged(const std::string& deviceId, int deviceType, int deviceState) {
  if (!m_pMeetinMainWidget) return;
  if (deviceType == 1) {
    m_pMeetinMainWidget->AudioRecordDeviceStateChanged(deviceId, deviceState == 0);
  } else {
    m_pMeetinMainWidget->AudioPlayoutDeviceStateChanged(deviceId, deviceState == 0);
  }
  if (deviceType == 1) {
    m_recordDeviceStates[deviceId] = deviceState;
    if (m_pHostSink) m_pHostSink->OnMeetingEvent(kQevEventMicrophoneChanged, nullptr);
  } else if (deviceType == 2) {
    m_playoutDeviceStates[deviceId] = deviceState;
    if (m_pHostSink) m_pHostSink->OnMeetingEvent(kQevEventSpeakerChanged, nullptr);
  }
}

void qevApiImpl::onAudioDefaultDeviceChanged(const std::string& deviceId, int deviceType) {
  auto& devices = DeviceSettings::Instance();
  auto& center = qevUIMsgCenter::GetInstance();
  if (deviceType == 1) {
    if (m_pMeetinMainWidget && devices.GetAudioRecordDevice() == "default" && !deviceId.empty()) {
      std::string id = deviceId;
      center.SendMsg(132177, id.data(), 0, true, 0);
    }
    if (m_recordVolumeMonitor) m_recordVolumeMonitor->Refresh();
    if (m_pHostSink) m_pHostSink->OnMeetingEvent(kQevEventMicrophoneChanged, nullptr);
    return;
  }
  if (m_pMeetinMainWidget && currentStatus == 2 && devices.GetAudioPlayoutDevice() == "default" && !deviceId.empty()) {
    std::string id = deviceId;
    center.SendMsg(132176, id.data(), 0, true, 0);
  }
  if (m_playoutVolumeMonitor) m_playoutVolumeMonitor->Refresh();
  if (m_pHostSink) m_pHostSink->OnMeetingEvent(kQevEventSpeakerChanged, nullptr);
}

void qevApiImpl::StartPreviewOn(const std::string& cameraId) {
  m_previewCameraId = cameraId;
  if (!cameraId.empty()) OrvoMeetEngine::GetInstance()->startPreview(cameraId, 3, this);
}

void qevApiImpl::onVideoDeviceStateChanged(const std::string& deviceId, int deviceType, int deviceState) {
  if (deviceType == 1) {
    if (m_pMeetinMainWidget) m_pMeetinMainWidget->VideoCaptureDeviceStateChange(deviceId, deviceState == 0);
    auto* engine = OrvoMeetEngine::GetInstance();
    if (m_previewOpen && deviceState == 1 && deviceId == m_previewCameraId) {
      // The preview's camera went away: the engine's camera, else the first one left.
      engine->stopPreview(m_previewCameraId);
      std::string next;
      engine->getVideoCaptureDevice(next);
      if (next != deviceId) {
        StartPreviewOn(next);
      } else {
        std::vector<MediaDeviceInfo> cameras;
        qevMeetingMainWidget::EnumVideoDevices(cameras);
        StartPreviewOn(cameras.empty() ? std::string() : cameras.front().id);
      }
    } else if (m_previewOpen && deviceState == 0 && m_previewCameraId.empty()) {
      std::string current;
      engine->getVideoCaptureDevice(current);
      StartPreviewOn(current);
    }
  }
  // The event's text slot carries the plain flag, not a text.
  if (m_pHostSink)
    m_pHostSink->OnMeetingEvent(kQevEventCameraChanged, reinterpret_cast<void*>(intptr_t{deviceState == 1 ? 1 : 0}));
}

void qevApiImpl::SetPreviewState(bool open, const std::string& cameraId, bool mirroring) {
  m_previewCameraId = cameraId;
  m_isMirroring = mirroring;
  m_previewOpen = open;
}

// ---- messages, statistics, levels ----

void qevApiImpl::onUserMessage(uint64_t userId, const uint8_t* data, int length) {
  if (!data || length < 0) return;
  const std::string copy(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->onEngineChatMessage(static_cast<int64_t>(userId), 0, copy.c_str());
}

void qevApiImpl::onNetworkQuality(const orvortc::NetworkQualityEntry* entries, int count) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->UpdateUserNetWorkQuality(entries, entries ? count : 0);
}

void qevApiImpl::onMediaStats(const orvortc::MeetingMediaStats* stats) {
  if (!stats) return;
  if (m_pDataReporter) m_pDataReporter->AddStats(m_pMeetinMainWidget ? m_pMeetinMainWidget->GetStatsTag() : 0, *stats);
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->UpdateMeetingStats(*stats);
}

void qevApiImpl::onAudioLevels(const orvortc::AudioLevelEntry* entries, int count) {
  if (!m_pMeetinMainWidget) return;
  m_audioLevels.assign(entries && count > 0 ? entries : nullptr, entries && count > 0 ? entries + count : nullptr);
  auto info = m_pMeetinMainWidget->GetMemberListInfo();
  int kept = 0;
  for (const auto& e : m_audioLevels) {
    // Only members whose microphone is on make a level.
    const MemberInfo* m = info ? info->FindUser(e.userId) : nullptr;
    if (info && (!m || !m->AudioOpen)) continue;
    m_audioLevels[kept++] = e;
  }
  m_pMeetinMainWidget->UpdateUserAudioLevels(m_audioLevels.data(), kept);
}

void qevApiImpl::onTopicMessage(const std::string& topic, uint64_t userId, const std::string& body) {
  if (m_pMeetinMainWidget) m_pMeetinMainWidget->onMeetingChatMessage(topic, static_cast<int64_t>(userId), 0, body);
}

void qevApiImpl::onScreenCaptureRegionChanged(ScreenCaptureRegion region) {
  if (!m_pMeetinMainWidget) return;
  const RECT rc{region.x, region.y, region.x + region.width, region.y + region.height};
  m_pMeetinMainWidget->onScreenCaptureRegionChanged(rc);
}

void qevApiImpl::onEngineError(int code) {
  if (m_pHostSink && CommonInfo::GetInstance()->IsAtomSdkMode() == 1) m_pHostSink->OnError(code, "");
}

// ---- the settings preview's frames (engine frame thread) ----

namespace {

struct Plane {
  const uint8_t* src;
  int stride, width, height;
};

}  // namespace

int qevApiImpl::onRenderData(const uint8_t* data, int length, const orvortc::VideoFrameDesc* desc) {
  if (!m_pHostSink) return 0;
  if (m_cameraState == 1) {
    m_cameraState = 0;
    int32_t reported = 0;
    m_pHostSink->OnMeetingEvent(kQevEventCameraState, &reported);
  }
  const int w = desc ? desc->width : 0, h = desc ? desc->height : 0;
  if (!data) {
    API_LOG(error, "buffer is NULL, no yuv frames here, do nothing, length:" + std::to_string(length) +
                       ", fmt WxH:" + std::to_string(w) + "x" + std::to_string(h));
    return 0;
  }
  // Every plane must lie inside the frame, rows read with the descriptor's strides (0: the
  // plane's width).
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  const int64_t packed = static_cast<int64_t>(w) * h + 2 * static_cast<int64_t>(cw) * ch;
  Plane planes[3] = {{nullptr, 0, w, h}, {nullptr, 0, cw, ch}, {nullptr, 0, cw, ch}};
  bool inside = desc && w > 0 && h > 0 && length >= packed;
  bool tight = inside;
  int64_t expectOffset = 0;
  for (int i = 0; i < 3 && inside; ++i) {
    Plane& p = planes[i];
    const int64_t offset = desc->offsets[i];
    p.stride = desc->strides[i] > 0 ? desc->strides[i] : p.width;
    const int64_t end = offset + static_cast<int64_t>(p.stride) * (p.height - 1) + p.width;
    inside = offset >= 0 && p.stride >= p.width && end <= length;
    if (!inside) break;
    p.src = data + offset;
    tight = tight && offset == expectOffset && p.stride == p.width;
    expectOffset += static_cast<int64_t>(p.width) * p.height;
  }
  if (!inside) {
    API_LOG(error, "frame planes outside the frame, dropped, length:" + std::to_string(length) +
                       ", fmt WxH:" + std::to_string(w) + "x" + std::to_string(h));
    return 0;
  }
  auto* worker = CommonInfo::GetInstance()->GetBeautyEffectWorker();
  const bool beauty = worker && !CommonInfo::GetInstance()->GetEngineFlag();
  const bool mirror = m_isMirroring;
  uint8_t* out = const_cast<uint8_t*>(data);
  int outLength = length;
  // The engine's own buffer goes out as it is only when nothing is to change in it.
  if (mirror || !tight || beauty) {
    if (m_renderDataCacheSize < static_cast<size_t>(packed)) {
      API_LOG(info, "realloc m_renderDataCache memory, size:" + std::to_string(packed));
      m_renderDataCache.reset();
      m_renderDataCacheSize = 0;
      m_renderDataCache.reset(new (std::nothrow) uint8_t[static_cast<size_t>(packed)]);
      if (!m_renderDataCache) {
        API_LOG(error, "m_renderDataCache is NULL, maybe out of memory, do nothing here");
        return 0;
      }
      m_renderDataCacheSize = static_cast<size_t>(packed);
    }
    uint8_t* dy = m_renderDataCache.get();
    uint8_t* du = dy + static_cast<size_t>(w) * h;
    uint8_t* dv = du + static_cast<size_t>(cw) * ch;
    const auto& [y, u, v] = planes;
    if (mirror) {
      libyuv::I420Mirror(y.src, y.stride, u.src, u.stride, v.src, v.stride, dy, w, du, cw, dv, cw, w, h);
    } else {
      libyuv::I420Copy(y.src, y.stride, u.src, u.stride, v.src, v.stride, dy, w, du, cw, dv, cw, w, h);
    }
    out = dy;
    outLength = static_cast<int>(packed);
  }
  if (beauty) {
    worker->resizeIfChanged(w, h);
    worker->processFrame(out, outLength);
  }
  m_pHostSink->OnVideoStart(w, h, outLength, out);
  return 0;
}
