// The selected devices and their options, one store per process.
//
// Threading: every method may be called from any thread (fields under a mutex). Engine calls are
// handed to the UI thread through UiTaskDispatcher (at once when already there); notifications
// (UI messages 132146 microphone, 132147 speaker, 132148 camera) are sent synchronously from a
// task posted to the UI thread, with the id as a NUL-terminated `const char*` payload valid
// during the delivery.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class DeviceSettings {
 public:
  static constexpr int kMsgMicrophone = 132146;
  static constexpr int kMsgSpeaker = 132147;
  static constexpr int kMsgCamera = 132148;

  static DeviceSettings& Instance();

  void ResetDevices();
  std::string GetVideoCaptureDevice() const;
  std::string GetAudioRecordDevice() const;
  std::string GetAudioPlayoutDevice() const;
  void SetVideoCaptureDevice(const std::string& id);
  void SetAudioRecordDeviceId(const std::string& id);
  void SetAudioPlayoutDeviceId(const std::string& id);
  void SetAudioRecordDevice(const std::string& id, bool notify);
  void SetAudioPlayoutDevice(const std::string& id, bool notify);
  void SelectVideoCaptureDevice(const std::string& id, bool notify);
  void SetMirror(bool v);
  bool IsMirror() const;
  void SetVoiceAlert(bool v);
  bool IsVoiceAlert() const;
  void SetTextAlert(bool v);
  bool IsTextAlert() const;
  std::string GetCaptureProfile() const;
  std::string GetSubscribeProfile() const;
  int32_t GetCaptureResolution() const;

  // "1080p" 4, "720p" 3, "480p"/"360p" 2, "240p"/"180p" 1, "120p"/"90p" 0, anything else 4.
  static int32_t ProfileLevel(const std::string& name);

 private:
  DeviceSettings() = default;
  void NotifyOnUi(int msg, const std::string& id);

  mutable std::mutex mu_;
  std::string camera_ = "default", mic_ = "default", speaker_ = "default";
  bool mirror_ = false, voiceAlert_ = false, textAlert_ = false;
  std::string captureProfile_ = "MAX", subscribeProfile_ = "MAX";
};
