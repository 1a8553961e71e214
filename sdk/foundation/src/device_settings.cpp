#include "qevsdk/device_settings.h"

#include <vector>

#include "qevsdk/common_info.h"
#include "qevsdk/config_files.h"
#include "qevsdk/sdk_hooks.h"
#include "qevsdk/sdk_log.h"
#include "qevsdk/ui_msg_center.h"
#include "qevsdk/ui_task_dispatcher.h"

DeviceSettings& DeviceSettings::Instance() {
  static DeviceSettings s;
  return s;
}

void DeviceSettings::ResetDevices() {
  auto& cfg = AppConfig::GetInstance();
  std::string capture = cfg.GetGroupString("ui", "VideoCaptureProfile", "MAX");
  std::string subscribe = cfg.GetGroupString("ui", "VideoSubscribeProfile", "MAX");
  std::lock_guard lk(mu_);
  camera_ = mic_ = speaker_ = "default";
  mirror_ = voiceAlert_ = textAlert_ = false;
  captureProfile_ = capture;
  subscribeProfile_ = subscribe;
}

std::string DeviceSettings::GetVideoCaptureDevice() const {
  std::lock_guard lk(mu_);
  return camera_;
}
std::string DeviceSettings::GetAudioRecordDevice() const {
  std::lock_guard lk(mu_);
  return mic_;
}
std::string DeviceSettings::GetAudioPlayoutDevice() const {
  std::lock_guard lk(mu_);
  return speaker_;
}
void DeviceSettings::SetVideoCaptureDevice(const std::string& id) {
  std::lock_guard lk(mu_);
  camera_ = id;
}
void DeviceSettings::SetAudioRecordDeviceId(const std::string& id) {
  std::lock_guard lk(mu_);
  mic_ = id;
}
void DeviceSettings::SetAudioPlayoutDeviceId(const std::string& id) {
  std::lock_guard lk(mu_);
  speaker_ = id;
}

void DeviceSettings::NotifyOnUi(int msg, const std::string& id) {
  UiTaskDispatcher::Instance().Post([msg, id] {
    qevUIMsgCenter::GetInstance().SendMsg(msg, const_cast<char*>(id.c_str()), 0, true, 0);
  });
}

void DeviceSettings::SetAudioRecordDevice(const std::string& id, bool notify) {
  SetAudioRecordDeviceId(id);
  UiTaskDispatcher::Instance().Post([id] {
    auto hooks = qev::sdk::GetHooks();
    if (hooks.setAudioRecordDevice) hooks.setAudioRecordDevice(id);
  });
  if (notify) NotifyOnUi(kMsgMicrophone, id);
}

void DeviceSettings::SetAudioPlayoutDevice(const std::string& id, bool notify) {
  SetAudioPlayoutDeviceId(id);
  UiTaskDispatcher::Instance().Post([id] {
    auto hooks = qev::sdk::GetHooks();
    if (hooks.setAudioPlayoutDevice) hooks.setAudioPlayoutDevice(id);
  });
  if (notify) NotifyOnUi(kMsgSpeaker, id);
}

void DeviceSettings::SelectVideoCaptureDevice(const std::string& id, bool notify) {
  SetVideoCaptureDevice(id);
  UiTaskDispatcher::Instance().Post([id] {
    auto hooks = qev::sdk::GetHooks();
    if (!hooks.inMeeting || !hooks.inMeeting() || !hooks.setVideoCaptureDevice) return;
    auto info = CommonInfo::GetInstance();
    std::string target = id;
    if (id == "default") {
      std::vector<MediaDeviceInfo> cams;
      info->EnumVideoCaptureDevices(hooks.meeting ? hooks.meeting() : nullptr, cams);
      if (cams.empty()) return;
      target = cams.front().id;
    }
    hooks.setVideoCaptureDevice(info->GetLocalVideoStreamId(), target);
  });
  if (notify) NotifyOnUi(kMsgCamera, id);
}

void DeviceSettings::SetMirror(bool v) {
  std::lock_guard lk(mu_);
  mirror_ = v;
}
bool DeviceSettings::IsMirror() const {
  std::lock_guard lk(mu_);
  return mirror_;
}
void DeviceSettings::SetVoiceAlert(bool v) {
  std::lock_guard lk(mu_);
  voiceAlert_ = v;
}
bool DeviceSettings::IsVoiceAlert() const {
  std::lock_guard lk(mu_);
  return voiceAlert_;
}
void DeviceSettings::SetTextAlert(bool v) {
  std::lock_guard lk(mu_);
  textAlert_ = v;
}
bool DeviceSettings::IsTextAlert() const {
  std::lock_guard lk(mu_);
  return textAlert_;
}
std::string DeviceSettings::GetCaptureProfile() const {
  std::lock_guard lk(mu_);
  return captureProfile_;
}
std::string DeviceSettings::GetSubscribeProfile() const {
  std::lock_guard lk(mu_);
  return subscribeProfile_;
}

int32_t DeviceSettings::ProfileLevel(const std::string& n) {
  if (n == "1080p") return 4;
  if (n == "720p") return 3;
  if (n == "480p" || n == "360p") return 2;
  if (n == "240p" || n == "180p") return 1;
  if (n == "120p" || n == "90p") return 0;
  return 4;
}

int32_t DeviceSettings::GetCaptureResolution() const { return ProfileLevel(GetCaptureProfile()); }
