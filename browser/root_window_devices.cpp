// The settings pages' devices: the SDK's device lists (event 5) and what the page hears when a
// device list changes (events 6, 7, 8), the volumes (events 9, 10) and the level meters of the
// speaker and microphone tests (timers 10008, 10009).
#include "browser/root_window_win.h"
#include "helpers/log.h"
#include "qevsdk/qev_sdk.h"

#include <json/json.h>

#include <cstring>

namespace client {

namespace {

// The SDK answers "deviceList" with event 5 inside the call, so the lists are fresh on return.
void RefreshDeviceLists(int type) {
  std::string text = std::to_string(type);
  RunSettingCommond("deviceList", text.data());
}

// The report's device id lies within its 1,020 bytes, ended by the first zero if any.
std::string ReportDeviceId(const DeviceVolumeReport& report) {
  const size_t length = strnlen(report.deviceId, sizeof report.deviceId);
  return std::string(report.deviceId, length);
}

std::string VolumeText(const DeviceVolumeReport& report) {
  Json::Value v;
  v["deviceId"] = ReportDeviceId(report);
  v["num"] = static_cast<Json::UInt>(report.level);
  return v.toStyledString();
}

}  // namespace

void RootWindowWin::OnDeviceListEvent(const char* json) { ParseDeviceList(json); }

void RootWindowWin::ParseDeviceList(const char* json) {
  if (!json) return;
  if (!page_devices::Parse(json, devices_)) LOGW << "device list does not parse";
}

void RootWindowWin::BuildDeviceSelectText(int type, std::string& out) const {
  out = page_devices::SelectText(devices_, type);
}

std::string RootWindowWin::BuildDeviceListAnswer(int type) const { return page_devices::ListAnswer(devices_, type); }

namespace {
std::string SelectionText(const page_devices::Lists& lists, int type) {
  Json::Value v;
  v["type"] = std::to_string(type);  // text, as the page compares it
  v["deviceId"] = page_devices::DefaultId(lists, type);
  return v.toStyledString();
}
}  // namespace

void RootWindowWin::UpdateRecordDeviceList() {
  RefreshDeviceLists(page_devices::kMicrophone);
  std::string text;
  BuildDeviceSelectText(page_devices::kMicrophone, text);
  SendEventWithDataToPage("updateRecordList", text, nullptr, 0);
  SendEventWithDataToPage("setSettingSelect", SelectionText(devices_, page_devices::kMicrophone), nullptr, 0);
}

void RootWindowWin::UpdatePlayoutDeviceList() {
  RefreshDeviceLists(page_devices::kSpeaker);
  std::string text;
  BuildDeviceSelectText(page_devices::kSpeaker, text);
  SendEventWithDataToPage("updatePlayoutList", text, nullptr, 0);
  SendEventWithDataToPage("setSettingSelect", SelectionText(devices_, page_devices::kSpeaker), nullptr, 0);
}

void RootWindowWin::UpdateCameraSelection() {
  RefreshDeviceLists(page_devices::kCamera);
  SendEventWithDataToPage("setSettingSelect", SelectionText(devices_, page_devices::kCamera), nullptr, 0);
}

void RootWindowWin::UpdateSpeakerVolume(const DeviceVolumeReport* report) {
  if (!report) return;
  speaker_volume_ = report->level;
  if (volume_events_) SendEventToPage("updateSpeakerNum", VolumeText(*report));
}

void RootWindowWin::UpdateMicVolume(const DeviceVolumeReport* report) {
  if (!report) return;
  mic_volume_ = report->level;
  if (volume_events_) SendEventToPage("updateMicNum", VolumeText(*report));
}

void RootWindowWin::UpdateSpeakerLevel() {
  // The SDK writes a 32-bit level at the buffer's start; without an SDK it stays 0.
  int32_t level = 0;
  RunSettingCommond("get.playoutLevel", &level);
  SendEventToPage("setPlayoutLevel", std::to_string(page_devices::LevelPercent(level)));
}

void RootWindowWin::UpdateMicLevel() {
  int32_t level = 0;
  RunSettingCommond("get.recordLevel", &level);
  SendEventToPage("setRecordLevel", std::to_string(page_devices::LevelPercent(level)));
}

}  // namespace client
