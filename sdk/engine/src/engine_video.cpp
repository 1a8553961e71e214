// Local video: the camera stream, its start with the beauty processor, preview, capture device
// and mirror.
#include "engine_internal.h"
#include "qevbeauty/beauty_effect_worker.h"
#include "qevbeauty/external_processor.h"

using namespace qevengine;

orvortc::IVideoDeviceManager* OrvoMeetEngine::getVideoDeviceManager() const {
  orvortc::OrvoVideo* video = getVideo();
  return video ? video->getVideoDeviceManager() : nullptr;
}

int OrvoMeetEngine::createVideoStream(const std::string& deviceId) {
  orvortc::OrvoVideo* video = getVideo();
  if (!m_meeting || !video || deviceId.empty()) return -1;
  char buf[kEngineDeviceIdBuffer];
  if (!CopyToBuffer(deviceId, buf)) return -1;
  int streamId = -1;
  const int result = video->createVideoStream(buf, &streamId);
  if (result != 0) {
    streamId = -1;
    reportError(result);
  }
  ENGINE_TRACE(info, Cat(" type:", 4, ", data:{ m_number:", MeetingId(), ", m_avtype:1", ", m_operationType:1",
                         ", strDeviceId:", deviceId, ", m_result:", result, ", streamId:", streamId, " }"));
  return streamId;
}

int OrvoMeetEngine::StartSelfVideoStream(int streamId, void* view, LocalVideoProfile* profile, bool valueForm) {
  orvortc::OrvoVideo* video = getVideo();
  if (!m_meeting || !video) return kEngineUnavailable;
  LocalVideoProfile none;
  if (!profile) profile = &none;
  const int result = valueForm ? video->startVideo(streamId, view, profile->profileType)
                               : video->startVideo(streamId, view, reinterpret_cast<orvortc::VideoProfile*>(profile));
  ENGINE_TRACE(info, Cat(" type:", 4, ", data:{ m_number:", MeetingId(), ", m_avtype:1", ", m_operationType:1",
                         ", streamId:", streamId, ", profileType:", profile->profileType, ", m_result:", result, " }"));
  return result;
}

int OrvoMeetEngine::StartSelfVideoStreamWithEffect(int streamId, void* view, LocalVideoProfile* profile,
                                                   bool valueForm) {
  orvortc::OrvoVideo* video = getVideo();
  if (!m_meeting || !video) return kEngineUnavailable;
  BeautyEffectWorker* worker = CommonInfo::GetInstance()->GetBeautyWorker();
  if (worker && !worker->isActive()) worker->start(1280, 720);
  // Kept for the life of the wrapper: the capture thread may be inside it at any time.
  if (!m_beautyProcessor) m_beautyProcessor = new qevBeautyExternalProcessor(worker);
  video->setExternalVideoProcessor(streamId, 1, m_beautyProcessor, 0);
  CommonInfo::GetInstance()->SetEngineFlag(1);
  return StartSelfVideoStream(streamId, view, profile, valueForm);
}

int OrvoMeetEngine::stopVideoStream(int streamId) {
  orvortc::OrvoVideo* video = getVideo();
  if (!m_meeting || !video) return kEngineUnavailable;
  const int result = video->stopVideo(streamId);
  ENGINE_TRACE(info, Cat(" [*stop self videostream*]:", streamId, " ,result:", result));
  return result;
}

bool OrvoMeetEngine::startPreview(const std::string& deviceId, int profileType, orvortc::RtcRenderSink* sink) {
  ENGINE_TRACE(info, Cat(" type:", 125, ", data:{ strDeviceId:", deviceId, " }"));
  orvortc::IVideoDeviceManager* vdm = getVideoDeviceManager();
  if (!m_meeting || !vdm) return false;
  char buf[kEngineDeviceIdBuffer];
  if (!CopyToBuffer(deviceId, buf)) return false;
  const int result = vdm->startPreview(buf, sink, profileType);
  if (result != 0) reportError(result);
  return result == 0;
}

void OrvoMeetEngine::stopPreview(const std::string& deviceId) {
  ENGINE_TRACE(info, Cat(" type:", 125, ", data:{ strDeviceId:", deviceId, " }"));
  orvortc::IVideoDeviceManager* vdm = getVideoDeviceManager();
  if (!m_meeting || !vdm) return;
  char buf[kEngineDeviceIdBuffer];
  if (!CopyToBuffer(deviceId, buf)) return;
  vdm->stopPreview(buf);
}

void OrvoMeetEngine::getVideoCaptureDevice(std::string& out) {
  orvortc::IVideoDeviceManager* vdm = getVideoDeviceManager();
  if (!m_meeting || !vdm) return;
  char buf[kEngineDeviceIdBuffer] = {};
  vdm->getCurrentCaptureDevice(buf);
  buf[sizeof buf - 1] = '\0';
  out = buf;
  ENGINE_TRACE(info, Cat(" type:", 125, ", data:{ m_deviceId:", out, " }"));
}

void OrvoMeetEngine::getVideoCaptureDevice(int streamId, std::string& out) {
  orvortc::OrvoVideo* video = getVideo();
  if (!m_meeting || !video) return;
  char buf[kEngineDeviceIdBuffer] = {};
  video->getVideoCaptureDevice(streamId, buf);
  buf[sizeof buf - 1] = '\0';
  out = buf;
  ENGINE_TRACE(info, Cat(" type:", 125, ", data:{ m_deviceId:", out, " }"));
}

void OrvoMeetEngine::setVideoCaptureDevice(int streamId, const std::string& deviceId) {
  orvortc::OrvoVideo* video = getVideo();
  if (!m_meeting || !video) return;
  char buf[kEngineDeviceIdBuffer];
  if (!CopyToBuffer(deviceId, buf)) {
    LOGE << "device id too long: " << deviceId.size();
    return;
  }
  const int result = video->setVideoCaptureDevice(streamId, buf);
  ENGINE_TRACE(info, Cat(" type:", 125, ", data:{ m_deviceId:", deviceId, ", m_videoStreamId:", streamId,
                         ", m_result:", result, " }"));
}

void OrvoMeetEngine::SetVideoMirror(uint64_t userId, bool mirror) {
  orvortc::IRenderBinding* binding = renderBinding();
  if (!binding) return;
  for (const auto& [key, windows] : m_mapStreamRenders) {
    if (key.first != userId) continue;
    const orvortc::VideoRenderOption option{0, mirror};
    for (void* window : windows) binding->bind(userId, key.second, window, &option);
    return;  // only the user's first bound stream
  }
}
