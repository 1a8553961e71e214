// The settings page's commands (RunSettingCommond): device lists, the camera preview, volumes,
// speaker and microphone tests, levels and preferences. UI thread only. Device ids stay UTF-8;
// they are widened once, for the volume monitors, and the host's id goes back to it unchanged.
#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "helpers/text.h"
#include "json_args.h"
#include "qevapi/qev_api_impl.h"
#include "qevmain/main_widget.h"
#include "qevsdk/audio_endpoint_monitor.h"
#include "qevsdk/common_info.h"
#include "qevsdk/device_settings.h"
#include "qevsdk/orvo_meet_engine.h"
#include "qevsdk/qev_video_controller.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/ui_msg_center.h"

#define API_LOG(sev, text) ::qevlog::WriteStructured(::qevlog::sev, __PRETTY_FUNCTION__, __LINE__, (text))

namespace {

constexpr int kMsgSelectCamera = 132175;
constexpr int kMsgSelectSpeaker = 132176;
constexpr int kMsgSelectMicrophone = 132177;

void SelectDevice(int msg, const std::string& id, intptr_t value) {
  std::string copy = id;
  qevUIMsgCenter::GetInstance().SendMsg(msg, copy.data(), value, true, 10);
}

}  // namespace

int qevApiImpl::RunSettingCommond(const char* cmd, char* param) {
  if (!cmd || !param) return -1;
  const std::string c = cmd;
  auto engine = OrvoMeetEngine::GetInstance();
  auto ci = CommonInfo::GetInstance();
  // Commands that read JSON: a text that does not parse is logged and answered -1.
  auto json = [&](Json::Value& v, bool logged = true) {
    if (qevapi::ParseHostJson(param, v)) return true;
    if (logged) API_LOG(error, " " + c + " parse json err");
    return false;
  };
  // A field of the wrong type (or a root that is not an object) answers as a text that does not
  // parse, and is always logged.
  auto wrongType = [&](const qevapi::JsonArgs& a) {
    if (a.ok()) return false;
    API_LOG(error, " " + c + " wrong type of field " + a.failed());
    return true;
  };

  if (c == "deviceList") {
    if (!m_pHostSink) return 0;
    const int type = std::atoi(param);
    std::map<std::wstring, float> mic, speaker;
    if ((type == 0 || type == 3) && m_recordVolumeMonitor) m_recordVolumeMonitor->GetVolumes(mic);
    if ((type == 0 || type == 2) && m_playoutVolumeMonitor) m_playoutVolumeMonitor->GetVolumes(speaker);
    std::string text = qevMeetingMainWidget::BuildDeviceListJson(type, mic, speaker);
    m_pHostSink->OnMeetingEvent(kQevEventDeviceList, text.data());
    return 0;
  }
  if (c == "open.camera") {
    if (m_previewOpen) RunSettingCommond("close.camera", param);
    Json::Value v;
    if (!json(v)) return -1;
    qevapi::JsonArgs a(v);
    const bool mirroring = a.Bool("isMirroring");
    std::string cameraId = a.Str("deviceID");
    if (wrongType(a)) return -1;
    m_isMirroring = mirroring;
    m_previewCameraId = std::move(cameraId);
    if (m_previewCameraId.empty()) m_previewCameraId = "default";
    if (m_pMeetinMainWidget) {
      SelectDevice(kMsgSelectCamera, m_previewCameraId, 1000);
      if (m_isMirroring != DeviceSettings::Instance().IsMirror()) {
        DeviceSettings::Instance().SetMirror(m_isMirroring);
        engine->SetVideoMirror(ci->GetSelfUserId(), m_isMirroring);
      }
    }
    if (m_previewCameraId == "default") {
      engine->getVideoCaptureDevice(ci->GetLocalVideoStreamId(), m_previewCameraId);
      // Before a meeting there is no local stream to ask: the engine's current camera.
      if (m_previewCameraId.empty()) engine->getVideoCaptureDevice(m_previewCameraId);
    }
    int32_t state = 0;
    // The occupancy probe opens the camera itself: only while no meeting holds it.
    if (!m_pMeetinMainWidget) state = Halvora::qevVideoControllerImpl::GetCameraState(Utf8ToUnicode(m_previewCameraId), false);
    m_previewOpen = true;
    if (!engine->startPreview(m_previewCameraId, 3, this)) API_LOG(warning, " startPreview failed");
    m_cameraState = state > 0 ? 1 : 0;
    if (m_pHostSink) m_pHostSink->OnMeetingEvent(kQevEventCameraState, &m_cameraState);
    return m_cameraState;
  }
  if (c == "setting.isMirroring") {
    Json::Value v;
    json(v);  // logged, and the mirror reads false
    qevapi::JsonArgs a(v);
    const bool mirroring = a.Bool("data");
    if (wrongType(a)) return -1;
    m_isMirroring = mirroring;
    if (m_pMeetinMainWidget && m_isMirroring != DeviceSettings::Instance().IsMirror()) {
      DeviceSettings::Instance().SetMirror(m_isMirroring);
      engine->SetVideoMirror(ci->GetSelfUserId(), m_isMirroring);
    }
    return 0;
  }
  if (c == "close.camera") {
    m_previewOpen = false;
    if (!m_previewCameraId.empty()) engine->stopPreview(m_previewCameraId);
    return 0;
  }
  if (c == "get.playoutVolume" || c == "get.recordVolume") {
    const bool playout = c == "get.playoutVolume";
    const auto& monitor = playout ? m_playoutVolumeMonitor : m_recordVolumeMonitor;
    if (!m_pHostSink || !monitor) return -1;
    Json::Value v;
    if (!qevapi::ParseHostJson(param, v) || !v.isObject()) {
      API_LOG(error, " " + c + " parse json err");
      return -1;
    }
    qevapi::JsonArgs a(v);
    const std::string asSent = a.Str("deviceId");
    if (wrongType(a)) return -1;
    const std::wstring id = asSent == "default" ? monitor->GetDefaultDeviceId() : Utf8ToUnicode(asSent);
    const float volume = monitor->GetDeviceVolume(id) * 100;
    DeviceVolumeReport r = MakeVolumeReport(asSent, volume);
    m_pHostSink->OnMeetingEvent(playout ? kQevEventPlayoutVolume : kQevEventRecordVolume, &r);
    return 0;
  }
  if (c == "set.playoutVolume" || c == "set.recordVolume") {
    const auto& monitor = c == "set.playoutVolume" ? m_playoutVolumeMonitor : m_recordVolumeMonitor;
    Json::Value v;
    if (!json(v, false)) return -1;
    qevapi::JsonArgs a(v);
    const std::string id = a.Str("deviceId");
    const int value = a.Int("value");
    if (wrongType(a)) return -1;
    if (monitor && v.isObject())
      monitor->SetDeviceVolume(id == "default" ? monitor->GetDefaultDeviceId() : Utf8ToUnicode(id),
                               static_cast<float>(value) / 100.0f);
    return 0;
  }
  if (c == "start.playoutTest") {
    Json::Value v;
    if (!json(v, false)) return -1;
    qevapi::JsonArgs a(v);
    std::string deviceId = a.Str("deviceId");
    if (wrongType(a)) return -1;
    m_playoutTestDeviceId = std::move(deviceId);
    if (m_pMeetinMainWidget) SelectDevice(kMsgSelectSpeaker, m_playoutTestDeviceId, -1);
    std::string id = m_playoutTestDeviceId;
    if (id == "default") engine->getAudioPlayoutDevice(id);
    const std::string sound = GetModuleDirectory(false) + "voiceTest.mp3";
    m_playoutTestRunning = engine->startPlayoutTest(id, sound) == 0;
    return m_playoutTestRunning ? 0 : -1;
  }
  if (c == "stop.playoutTest") {
    m_playoutTestDeviceId.clear();
    m_playoutTestRunning = false;
    engine->stopPlayoutTest("");
    return 0;
  }
  if (c == "start.recordTest") {
    Json::Value v;
    if (!json(v, false)) return -1;
    qevapi::JsonArgs a(v);
    std::string id = a.Str("deviceId");
    if (wrongType(a)) return -1;
    if (m_pMeetinMainWidget) SelectDevice(kMsgSelectMicrophone, id, -1);
    if (id == "default") engine->getAudioRecordDevice(id);
    const int result = engine->startRecordTest(id);
    m_recordTestRunning = result == 0;
    if (!m_recordTestRunning && m_pHostSink && ci->IsAtomSdkMode() == 1) m_pHostSink->OnError(result, "");
    return m_recordTestRunning ? 0 : -1;
  }
  if (c == "stop.recordTest") {
    m_recordTestRunning = false;
    engine->stopRecordTest("");
    return 0;
  }
  if (c == "setting.isAuto") {
    Json::Value v;
    if (!json(v)) return -1;
    qevapi::JsonArgs a(v);
    const bool gain = a.Bool("data");
    if (wrongType(a)) return -1;
    engine->SetAudioAutoGain(gain);
    return 0;
  }
  if (c == "get.playoutLevel" || c == "get.recordLevel") {
    // The host's contract: the parameter is the address of its int32.
    const int32_t level = c == "get.playoutLevel" ? engine->getPlayoutLevel() : engine->getRecordLevel();
    std::memcpy(param, &level, sizeof(level));
    return 0;
  }
  if (c == "set.recordId" || c == "set.playoutId") {
    const bool playout = c == "set.playoutId";
    Json::Value v;
    if (!json(v)) return -1;
    qevapi::JsonArgs a(v);
    const std::string id = a.Str("deviceId");
    if (wrongType(a)) return -1;
    if (m_pMeetinMainWidget) SelectDevice(playout ? kMsgSelectSpeaker : kMsgSelectMicrophone, id, -1);
    RunSettingCommond(playout ? "get.playoutVolume" : "get.recordVolume", param);
    return 0;
  }
  if (c == "setting.uniformPicture") {
    Json::Value v;
    if (!json(v, false)) return -1;
    qevapi::JsonArgs a(v);
    const int value = std::atoi(a.Str("data").c_str());
    if (wrongType(a)) return -1;
    JoinMeetingInfo info = ci->GetMeetingInfo();
    info.uniformPicture = value;
    ci->SetMeetingInfo(info);
    if (m_pMeetinMainWidget) m_pMeetinMainWidget->SetUniformPicture(value);
    return 0;
  }
  if (c == "setting.meetingAlert") {
    Json::Value v;
    if (!json(v)) return -1;
    qevapi::JsonArgs a(v);
    const bool voice = a.Bool("voiceAlert"), text = a.Bool("textAlert");
    if (wrongType(a)) return -1;
    if (m_pMeetinMainWidget) {
      DeviceSettings::Instance().SetVoiceAlert(voice);
      DeviceSettings::Instance().SetTextAlert(text);
    }
    return 0;
  }
  if (c == "change.camera") {
    Json::Value v;
    if (!json(v)) return -1;
    qevapi::JsonArgs a(v);
    const int backType = a.Int("backType"), beautyNum = a.Int("beautyNum");
    // "img": the custom picture as an object for type 2, else a preset's name.
    const bool custom = backType == 2 && !a.IsString("img");
    std::string url, img;
    if (custom)
      url = a.Object("img").Str("url");
    else
      img = a.Str("img");
    if (wrongType(a)) return -1;
    if (custom) SaveCustomBackground(url);
    return SetVideoEffect(beautyNum, backType, custom ? std::string() : img);
  }
  if (c == "setting.enableDoubleScreen") {
    Json::Value v;
    if (!json(v)) return -1;
    qevapi::JsonArgs a(v);
    const bool enable = a.Bool("enable");
    if (wrongType(a)) return -1;
    const bool changed = ci->IsDualDisplay() != enable;
    ci->SetDualDisplay(enable);
    if (changed && m_pMeetinMainWidget) m_pMeetinMainWidget->OnDoubleScreenSettingChanged(enable);
    return 0;
  }
  if (c == "h5.userInfo") {
    Json::Value v;
    if (!json(v)) return -1;
    qevapi::JsonArgs a(v);
    JoinUserInfo user;
    user.nid = a.Str("nid");
    user.nickname = a.Str("name");
    user.payType = a.Int("paytype");
    if (wrongType(a)) return -1;
    ci->SetJoinUserInfo(user);
    return 0;
  }
  return -1;
}
