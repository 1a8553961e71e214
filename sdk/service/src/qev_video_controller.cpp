#include "qevsdk/qev_video_controller.h"

#include <mutex>

#include "qevsdk/camera_probe.h"
#include "qevsdk/helpers.h"
#include "qevsdk/qev_websocket_wraper.h"
#include "qevsdk/sdk_log.h"

namespace Halvora {

namespace {

std::mutex probeMu;
std::shared_ptr<CameraProbe> installedProbe;

bool EndsWith(const std::string& name, const std::string& id) {
  if (name.empty() || id.empty() || name.size() < id.size()) return false;
  return name.compare(name.size() - id.size(), id.size(), id) == 0;
}

}  // namespace

std::shared_ptr<CameraProbe> SetCameraProbe(std::shared_ptr<CameraProbe> probe) {
  std::lock_guard lock(probeMu);
  auto previous = installedProbe;
  installedProbe = std::move(probe);
  return previous;
}

std::shared_ptr<CameraProbe> GetCameraProbe() {
  std::lock_guard lock(probeMu);
  if (!installedProbe) installedProbe = MakeV4l2CameraProbe();
  return installedProbe;
}

int qevVideoControllerImpl::SetFocusLayout(uint64_t userId) {
  if (wraper_) wraper_->SetFocusLayout(UInt64ToString(userId));
  return 0;
}

int qevVideoControllerImpl::MuteVideoStream(uint64_t userId) {
  if (wraper_) wraper_->MuteVideoStream(UInt64ToString(userId));
  return 0;
}

int qevVideoControllerImpl::RequestOpenCamera(uint64_t userId) {
  if (wraper_) wraper_->RequestOpenCamera(UInt64ToString(userId));
  return 0;
}

int qevVideoControllerImpl::SetSpeakerLayOut(uint64_t userId, bool apply) {
  if (wraper_) wraper_->SetSpeakerLayOut(UInt64ToString(userId), apply);
  return 0;
}

int qevVideoControllerImpl::CancelSpeakerLayout(uint64_t userId) {
  if (wraper_) wraper_->CancelSpeakerLayout(UInt64ToString(userId));
  return 0;
}

int qevVideoControllerImpl::CancelFocusLayout(uint64_t userId) {
  if (wraper_) wraper_->CancelFocusLayout(UInt64ToString(userId));
  return 0;
}

void qevVideoControllerImpl::uploadCameraStatus(const std::string& status, int streamId) {
  qevlog::Record(qevlog::info, "Halvora::qevVideoControllerImpl::uploadCameraStatus", __LINE__) << " status " << status;
  if (wraper_) wraper_->UploadCameraStatus(status, streamId);
}

// An empty id matches no device, so asking by id could never say "no camera"; any device that binds
// answers the question.
bool qevVideoControllerImpl::IsCameraAvailable() {
  auto probe = GetCameraProbe();
  for (const auto& device : probe->ListDevices())
    if (probe->Bind(device)) return true;
  return false;
}

void qevVideoControllerImpl::OnMuteCamera() {
  if (callBack_) callBack_->OnMuteCamera();
}

void qevVideoControllerImpl::OnRequestOpenCamera() {
  if (callBack_) callBack_->OnRequestOpenCamera();
}

// Nothing is recorded: the probe starts capturing and stops at once, without an output file.
int qevVideoControllerImpl::GetCameraState(const std::wstring& deviceId, bool checkOnly) {
  auto probe = GetCameraProbe();
  const std::string id = UnicodeToUtf8(deviceId);
  for (const auto& device : probe->ListDevices()) {
    if (!EndsWith(device.displayName, id)) continue;
    if (!probe->Bind(device)) return 1;
    if (checkOnly) return 0;
    long code = 0;
    switch (probe->Run(device, &code)) {
      case CameraProbe::RunResult::Started:
        return 0;
      case CameraProbe::RunResult::Busy:
        qevlog::WriteStructured(qevlog::warning, __PRETTY_FUNCTION__, __LINE__,
                                "camera is occupied:" + std::to_string(code));
        return 2;
      case CameraProbe::RunResult::NoControl:
        qevlog::WriteStructured(qevlog::error, __PRETTY_FUNCTION__, __LINE__,
                                "dshow add filter error : " + std::to_string(code));
        return -1;
    }
  }
  return -1;
}

}  // namespace Halvora
