#include "qevsdk/audio_endpoint_monitor.h"

#include <cwchar>

#include "qevsdk/sdk_log.h"
#include "qevsdk/ui_msg_center.h"
#include "qevsdk/ui_task_dispatcher.h"

class AudioEndpointVolumeMonitor::Listener final : public coreaudio::IEndpointListener {
 public:
  explicit Listener(AudioEndpointVolumeMonitor* owner) : owner_(owner) {}
  void OnVolumeChanged(coreaudio::DataFlow flow, const std::wstring& id, float v) override {
    if (flow == owner_->flow_) owner_->OnVolume(id, v);
  }
  void OnDeviceAdded(coreaudio::DataFlow flow, const std::wstring&) override {
    if (flow == owner_->flow_) owner_->Enumerate();
  }
  void OnDeviceRemoved(coreaudio::DataFlow flow, const std::wstring&) override {
    if (flow == owner_->flow_) owner_->Enumerate();
  }
  void OnDefaultDeviceChanged(coreaudio::DataFlow flow, const std::wstring&) override {
    if (flow == owner_->flow_) owner_->Enumerate();
  }

 private:
  AudioEndpointVolumeMonitor* owner_;
};

AudioEndpointVolumeMonitor::AudioEndpointVolumeMonitor(int dataFlow)
    : flow_(dataFlow == 1 ? coreaudio::DataFlow::Capture : coreaudio::DataFlow::Render),
      listener_(std::make_unique<Listener>(this)) {
  Enumerate();
  listenerId_ = coreaudio::AddListener(listener_.get());
}

AudioEndpointVolumeMonitor::~AudioEndpointVolumeMonitor() {
  coreaudio::RemoveListener(listenerId_);
}

void AudioEndpointVolumeMonitor::Enumerate() {
  std::map<std::wstring, float> v;
  for (auto& ep : coreaudio::ActiveEndpoints(flow_)) v[ep.id] = ep.volume;
  std::wstring def = coreaudio::DefaultEndpoint(flow_);
  std::lock_guard lk(mu_);
  volumes_ = std::move(v);
  default_ = std::move(def);
}

void AudioEndpointVolumeMonitor::Refresh() {
  coreaudio::RemoveListener(listenerId_);
  Enumerate();
  listenerId_ = coreaudio::AddListener(listener_.get());
}

std::wstring AudioEndpointVolumeMonitor::GetDefaultDeviceId() const {
  std::lock_guard lk(mu_);
  return default_;
}

float AudioEndpointVolumeMonitor::GetDeviceVolume(const std::wstring& id) const {
  std::lock_guard lk(mu_);
  auto it = volumes_.find(id);
  return it == volumes_.end() ? 0.0f : it->second;
}

void AudioEndpointVolumeMonitor::SetDeviceVolume(const std::wstring& id, float volume) {
  {
    std::lock_guard lk(mu_);
    if (!volumes_.count(id)) return;
  }
  coreaudio::SetEndpointVolume(id, volume);
}

void AudioEndpointVolumeMonitor::GetVolumes(std::map<std::wstring, float>& out) const {
  std::lock_guard lk(mu_);
  for (auto& [id, v] : volumes_) out[id] = v;
  auto it = volumes_.find(default_);
  out[L"default"] = it == volumes_.end() ? 0.0f : it->second;
}

void AudioEndpointVolumeMonitor::OnVolume(const std::wstring& id, float volume) {
  {
    std::lock_guard lk(mu_);
    volumes_[id] = volume;
  }
  int msg = flow_ == coreaudio::DataFlow::Render ? kMsgRenderVolume : kMsgCaptureVolume;
  std::weak_ptr<int> alive = alive_;
  UiTaskDispatcher::Instance().Post([alive, msg, id, volume] {
    if (alive.expired()) return;
    // Each receiver frees the text it is given: one copy per receiver.
    float v = volume;
    qevUIMsgCenter::GetInstance().SendEach(
        msg,
        [&id]() -> void* {
          auto* text = new wchar_t[id.size() + 1];
          std::wmemcpy(text, id.c_str(), id.size() + 1);
          return text;
        },
        reinterpret_cast<intptr_t>(&v));
  });
}
