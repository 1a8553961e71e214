// Watches the audio endpoints of one flow (0 render, 1 capture): their master volumes and the
// default endpoint (communications role). A volume change reaches the UI thread as UI message
// 132211 (render) or 132276 (capture), sent synchronously: payload a `wchar_t*` device id
// allocated with new[] that the receiver frees with delete[] (each receiver is given a copy of
// its own; none is made when nobody receives it), value a `float*` to the volume 0.0-1.0, valid
// during the delivery.
//
// Threading: public methods from any thread (one lock). Notifications arrive on the endpoint
// service's thread and are handed to the UI thread. Destroying the monitor stops its
// notifications before it returns.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "coreaudio/endpoints.h"

class AudioEndpointVolumeMonitor {
 public:
  static constexpr int kMsgRenderVolume = 132211;
  static constexpr int kMsgCaptureVolume = 132276;

  explicit AudioEndpointVolumeMonitor(int dataFlow);
  ~AudioEndpointVolumeMonitor();
  AudioEndpointVolumeMonitor(const AudioEndpointVolumeMonitor&) = delete;
  AudioEndpointVolumeMonitor& operator=(const AudioEndpointVolumeMonitor&) = delete;

  std::wstring GetDefaultDeviceId() const;
  float GetDeviceVolume(const std::wstring& id) const;  // 0 for an id it does not hold
  void SetDeviceVolume(const std::wstring& id, float volume);
  void GetVolumes(std::map<std::wstring, float>& out) const;
  void Refresh();

 private:
  class Listener;
  void Enumerate();
  void OnVolume(const std::wstring& id, float volume);

  coreaudio::DataFlow flow_;
  mutable std::mutex mu_;
  std::map<std::wstring, float> volumes_;
  std::wstring default_;
  std::unique_ptr<Listener> listener_;
  coreaudio::ListenerId listenerId_ = 0;
  // Tasks posted to the UI thread check this token so they do nothing after destruction.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
