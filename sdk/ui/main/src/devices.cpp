// The main window's device lists, the device-switched tip and the device-list JSON.
#include <json/json.h>
#include <qevsdk/device_settings.h>
#include <qevsdk/helpers.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/sdk_log.h>

#include "qevframe/frame_hooks.h"
#include "qevmain/main_widget.h"

namespace {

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
  std::wstring name = Utf8ToUnicode(GetDeviceName(id, kind));
  std::wstring text = qev::frame::FormatLang(30035, {name});
  static const int kinds[] = {30036, 30037, 30038};
  if (kind >= 0 && kind <= 2) text += CommonInfo::GetInstance()->GetLangText(kinds[kind]);
  int toastId = kind >= 0 && kind <= 2 ? kind + 1 : 0;
  qevNotifyMessageManager::GetInstance()->ShowMessage(text, 3000, toastId, 1);
}

std::string qevMeetingMainWidget::GetSelectedSpeakerName() {
  return GetDeviceName(DeviceSettings::Instance().GetAudioPlayoutDevice(), 2);
}
