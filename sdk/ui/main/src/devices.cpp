// The main window's device lists, the device-switched tip and the device-list JSON.
#include <json/json.h>
#include <qevsdk/device_settings.h>
#include <qevsdk/helpers.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/sdk_log.h>

#include "qevframe/frame_hooks.h"
#include "qevmain/main_widget.h"

namespace {

std::string NameIn(const std::vector<MediaDeviceInfo>& list, const std::string& id) {
  for (auto& d : list)
    if (d.id == id) return d.name;
  return {};
}

void Toast(int textId, int toastId) {
  qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(textId), 3000, toastId,
                                                      0);
}

orvortc::OrvoMeeting* Meeting() { return OrvoMeetEngine::GetInstance()->GetMeeting(); }

void LogDevices(const char* what, const std::vector<MediaDeviceInfo>& list) {
  for (auto& d : list) LOGI << what << " id:" << d.id << ", name:" << d.name;
}

}  // namespace

void qevMeetingMainWidget::EnumAudioDevices(std::vector<MediaDeviceInfo>& list) {
  orvortc::OrvoMeeting* m = Meeting();
  if (!m) return;  // the list stays as it was
  list.clear();
  CommonInfo::GetInstance()->EnumAudioRecordDevices(m, list);
  LogDevices("microphone", list);
}

void qevMeetingMainWidget::EnumLounderDevices(std::vector<MediaDeviceInfo>& list) {
  list.clear();
  CommonInfo::GetInstance()->EnumAudioPlayoutDevices(Meeting(), list);
  LogDevices("speaker", list);
}

void qevMeetingMainWidget::EnumVideoDevices(std::vector<MediaDeviceInfo>& list) {
  list.clear();
  CommonInfo::GetInstance()->EnumVideoCaptureDevices(Meeting(), list);
  LogDevices("camera", list);
}

std::string qevMeetingMainWidget::BuildDeviceListJson(int filter, const std::map<std::wstring, float>& micVolumes,
                                                      const std::map<std::wstring, float>& speakerVolumes) {
  Json::Value root;
  auto& settings = DeviceSettings::Instance();
  auto num = [](const std::map<std::wstring, float>* volumes, const std::wstring& key) {
    if (!volumes) return 0;
    auto it = volumes->find(key);
    return it == volumes->end() ? 0 : int(it->second * 100.0f);
  };
  auto section = [&](void (*enumerate)(std::vector<MediaDeviceInfo>&), const char* arrayKey, const char* defaultKey,
                     const std::string& defaultValue, const std::map<std::wstring, float>* volumes) {
    std::vector<MediaDeviceInfo> list;
    enumerate(list);
    if (list.empty()) {
      root[arrayKey] = Json::Value::null;
      root[defaultKey] = "";
      return;
    }
    Json::Value arr(Json::arrayValue);
    Json::Value first;
    first["id"] = "default";
    first["name"] = UnicodeToUtf8(CommonInfo::GetInstance()->GetLangText(20048));
    first["num"] = num(volumes, L"default");
    arr.append(first);
    for (auto& d : list) {
      Json::Value e;
      e["id"] = AnsiToUtf8(d.id);
      e["name"] = d.name;
      e["num"] = num(volumes, AnsiToUnicode(d.id));
      arr.append(e);
    }
    root[arrayKey] = arr;
    root[defaultKey] = defaultValue;
  };
  if (filter == 0 || filter == 1)
    section(&EnumVideoDevices, "videodevices", "videodefault", settings.GetVideoCaptureDevice(), nullptr);
  if (filter == 0 || filter == 3)
    section(&EnumAudioDevices, "audiodevices", "audiodefault", settings.GetAudioRecordDevice(), &micVolumes);
  if (filter == 0 || filter == 2)
    section(&EnumLounderDevices, "playoutdevices", "playoutdefault", settings.GetAudioPlayoutDevice(), &speakerVolumes);
  return root.toStyledString();
}

void qevMeetingMainWidget::ShowDeviceSwitchedTip(const std::string& id, int kind) {
  ShowDeviceSwitchedTipNamed(GetDeviceName(id, kind), kind);
}

void qevMeetingMainWidget::ShowDeviceSwitchedTipNamed(const std::string& utf8Name, int kind) {
  std::wstring name = Utf8ToUnicode(utf8Name);
  std::wstring text = qev::frame::FormatLang(30035, {name});
  static const int kinds[] = {30036, 30037, 30038};
  if (kind >= 0 && kind <= 2) text += CommonInfo::GetInstance()->GetLangText(kinds[kind]);
  int toastId = kind >= 0 && kind <= 2 ? kind + 1 : 0;
  qevNotifyMessageManager::GetInstance()->ShowMessage(text, 3000, toastId, 1);
}

std::string qevMeetingMainWidget::GetSelectedSpeakerName() {
  return GetDeviceName(DeviceSettings::Instance().GetAudioPlayoutDevice(), 2);
}

void qevMeetingMainWidget::StartLocalAudio() {
  bool micOpen = CommonInfo::GetInstance()->IsSelfMicOpen();
  bool notify = m_wirelessScreenMode == 0;
  // The worker gets its own copies: the UI thread refreshes the lists while it runs.
  auto mics = m_microphones;
  auto speakers = m_speakers;
  if (m_eventLoop)
    m_eventLoop->Post([this, micOpen, notify, mics = std::move(mics), speakers = std::move(speakers)] {
      AsynStartAduio(micOpen, notify, mics, speakers);
    });
  UpdateUserAudioStates(CommonInfo::GetInstance()->GetSelfUserId(), micOpen);
}

void qevMeetingMainWidget::AsynStartAduio(bool, bool notify, const std::vector<MediaDeviceInfo>& mics,
                                          const std::vector<MediaDeviceInfo>& speakers) {
  auto& settings = DeviceSettings::Instance();
  auto* engine = OrvoMeetEngine::GetInstance();
  // Microphone.
  std::string id = settings.GetAudioRecordDevice();
  if (!id.empty() && !NameIn(mics, id).empty()) {
    settings.SetAudioRecordDevice(id, false);
  } else {
    id = "default";
    settings.SetAudioRecordDevice(id, true);
    engine->getAudioRecordDevice(id);
  }
  if (notify) {
    std::string name = NameIn(mics, id);
    if (id.empty() || name.empty()) {
      auto* audio = Halvora::qevMeetingEngine::GetInstance()->GetAudioController();
      if (mics.empty()) {
        Toast(30006, 2);
      } else {
        auto all = CommonInfo::GetInstance()->GetAudioRecordDevices();
        if (!all.empty() && audio && !audio->CheckMicrophonePermission(all.front().id)) {
          LOGE << "no access to the microphone " << all.front().id;
          Toast(30007, 2);
        }
      }
      if (audio) audio->UploadMicrophoneStatus("close");
    } else {
      ShowDeviceSwitchedTipNamed(name, 1);
    }
  }
  // Speaker.
  id = settings.GetAudioPlayoutDevice();
  if (!id.empty() && !NameIn(speakers, id).empty()) {
    settings.SetAudioPlayoutDevice(id, false);
  } else {
    id = "default";
    settings.SetAudioPlayoutDevice(id, true);
    engine->getAudioPlayoutDevice(id);
  }
  if (notify) {
    std::string name = NameIn(speakers, id);
    if (id.empty() || name.empty()) Toast(30008, 3);
    else ShowDeviceSwitchedTipNamed(name, 2);
  }
}

void qevMeetingMainWidget::CreateLocalVideoStream() {
  auto& settings = DeviceSettings::Instance();
  std::string id = settings.GetVideoCaptureDevice();
  if (id.empty()) {
    id = "default";
  } else {
    EnumVideoDevices(m_cameras);
    if (!IsCameraListed(id)) id = "default";
  }
  settings.SelectVideoCaptureDevice(id, true);
  auto* engine = OrvoMeetEngine::GetInstance();
  id.clear();
  engine->getVideoCaptureDevice(CommonInfo::GetInstance()->GetLocalVideoStreamId(), id);
  if (id.empty()) {
    LOGW << "no camera for the local stream";
    return;
  }
  int stream = engine->createVideoStream(id);
  CommonInfo::GetInstance()->SetLocalVideoStreamId(stream);
  if (m_wirelessScreenMode == 0) ShowDeviceSwitchedTip(id, 0);
  m_currentCameraId = id;
}

void qevMeetingMainWidget::AudioDeviceStateChanged(const std::string& id, bool active, bool microphone) {
  auto& center = qevUIMsgCenter::GetInstance();
  auto& list = microphone ? m_microphones : m_speakers;
  if (microphone) EnumAudioDevices(list);
  else EnumLounderDevices(list);
  center.SendMsg(microphone ? 132194 : 132195, nullptr, 0, false, 10);
  auto& settings = DeviceSettings::Instance();
  std::string selected = microphone ? settings.GetAudioRecordDevice() : settings.GetAudioPlayoutDevice();
  if (!active && id == selected && !list.empty()) {
    char def[] = "default";
    center.SendMsg(microphone ? 132177 : 132176, def, 0, true, 0);
  }
}

void qevMeetingMainWidget::AudioRecordDeviceStateChanged(const std::string& id, bool active) {
  AudioDeviceStateChanged(id, active, true);
}

void qevMeetingMainWidget::AudioPlayoutDeviceStateChanged(const std::string& id, bool active) {
  AudioDeviceStateChanged(id, active, false);
}

void qevMeetingMainWidget::VideoCaptureDeviceStateChange(const std::string& id, bool added) {
  EnumVideoDevices(m_cameras);
  auto& center = qevUIMsgCenter::GetInstance();
  center.SendMsg(132196, nullptr, 0, false, 10);
  auto ci = CommonInfo::GetInstance();
  if (added) {
    if (!IsCameraListed(id)) return;
    if (ci->GetLocalVideoStreamId() <= 0) {
      CreateLocalVideoStream();
      StartSelfVideo();
      LOGI << ", data:{ reCreate video stream and start , streamId:" << ci->GetLocalVideoStreamId() << " }";
    } else if (id == ci->GetDefaultVideoDevice()) {
      if (ci->IsSelfCameraOpen()) {
        StopSelfVideo();
        StartSelfVideo();
      }
      DeviceSettings::Instance().SetVideoCaptureDevice(id);
      LOGI << ", data:{ one device }";
      ci->SetDefaultVideoDevice(id);
      OrvoMeetEngine::GetInstance()->setVideoCaptureDevice(ci->GetLocalVideoStreamId(), id);
    }
    return;
  }
  if (id == m_currentCameraId && !m_cameras.empty()) {
    std::string first = m_cameras.front().id;
    center.SendMsg(132175, first.data(), 1, true, 0);
  }
}
