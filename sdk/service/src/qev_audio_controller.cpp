#include "qevsdk/qev_audio_controller.h"

#include "coreaudio/endpoints.h"

#include "qevsdk/helpers.h"
#include "qevsdk/qev_websocket_wraper.h"

namespace Halvora {

int qevAudioControllerImpl::MuteAllAudioStreams() {
  if (wraper_) wraper_->MuteAllAudioStreams();
  return 0;
}

int qevAudioControllerImpl::MuteAudioStream(uint64_t userId) {
  if (wraper_) wraper_->MuteAudioStream(UInt64ToString(userId));
  return 0;
}

int qevAudioControllerImpl::UnMuteAllAudioStreams() {
  if (wraper_) wraper_->UnMuteAllAudioStreams();
  return 0;
}

int qevAudioControllerImpl::RequestOpenMicrophone(uint64_t userId) {
  if (wraper_) wraper_->RequestOpenMicphone(UInt64ToString(userId));
  return 0;
}

void qevAudioControllerImpl::UploadMicrophoneStatus(const std::string& status) {
  if (wraper_) wraper_->UploadMicrophoneStatus(status);
}

void qevAudioControllerImpl::UploadSpeakerStatus(const std::string& status) {
  if (wraper_) wraper_->UploadSpeakerStatus(status);
}

void qevAudioControllerImpl::CloseSpeakerAll() {
  if (wraper_) wraper_->CloseSpeakerAll();
}

void qevAudioControllerImpl::OpenSpeakerAll() {
  if (wraper_) wraper_->OpenSpeakerAll();
}

void qevAudioControllerImpl::CloseSpeaker(const std::string& userId) {
  if (wraper_) wraper_->CloseSpeaker(userId);
}

void qevAudioControllerImpl::UnMuteAll(int) {
  if (wraper_) wraper_->UnMuteAllAudioStreams();
}

// A hint for the UI only: fails open, false only when the system refuses access to the endpoint.
bool qevAudioControllerImpl::CheckMicrophonePermission(const std::string& deviceId) {
  return coreaudio::InitializeSharedCapture(Utf8ToUnicode(deviceId)) != coreaudio::CaptureInit::AccessDenied;
}

void qevAudioControllerImpl::OnMuteMicrophone() {
  if (callBack_) callBack_->OnMuteMicrophone();
}

void qevAudioControllerImpl::OnRequestOpenMicrophone() {
  if (callBack_) callBack_->OnRequestOpenMicrophone();
}

void qevAudioControllerImpl::OnCloseSpeaker() {
  if (callBack_) callBack_->OnCloseSpeaker();
}

void qevAudioControllerImpl::OnRequestOpenSpeaker() {
  if (callBack_) callBack_->OnRequestOpenSpeaker();
}

}  // namespace Halvora
