#include "coreaudio/endpoints.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace coreaudio {
namespace {

struct Device {
  DataFlow flow;
  Endpoint ep;
  CaptureInit captureInit = CaptureInit::Ok;
};

// The model and a notifier thread. Delivery holds deliverMu (recursive: a callback may remove
// its own listener), which RemoveListener also takes, so removal waits for a running callback.
class Service {
 public:
  Service() : thread_([this] { Run(); }) {}
  ~Service() {
    {
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  std::mutex mu_;
  std::vector<Device> devices_;
  std::map<DataFlow, std::wstring> defaults_;
  std::map<ListenerId, IEndpointListener*> listeners_;
  ListenerId nextId_ = 1;
  std::recursive_mutex deliverMu_;

  void Notify(std::function<void(IEndpointListener*)> call) {  // mu_ held by the caller
    queue_.push_back(std::move(call));
    cv_.notify_all();
  }

  void Flush() {
    std::unique_lock lk(mu_);
    idleCv_.wait(lk, [this] { return queue_.empty() && !busy_; });
  }

  void ClearQueue() { queue_.clear(); }  // mu_ held

 private:
  void Run() {
    std::unique_lock lk(mu_);
    for (;;) {
      cv_.wait(lk, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      auto call = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lk.unlock();
      {
        std::lock_guard dl(deliverMu_);
        std::vector<std::pair<ListenerId, IEndpointListener*>> targets;
        {
          std::lock_guard l2(mu_);
          targets.assign(listeners_.begin(), listeners_.end());
        }
        for (auto& [id, l] : targets) {
          bool still;
          {
            std::lock_guard l2(mu_);
            still = listeners_.count(id) != 0;
          }
          if (still) call(l);
        }
      }
      lk.lock();
      busy_ = false;
      if (queue_.empty()) idleCv_.notify_all();
    }
  }

  std::deque<std::function<void(IEndpointListener*)>> queue_;
  std::condition_variable cv_;
  std::condition_variable idleCv_;
  bool stop_ = false;
  bool busy_ = false;
  std::thread thread_;
};

Service& svc() {
  static Service s;
  return s;
}

Device* FindLocked(const std::wstring& id) {
  auto& d = svc().devices_;
  auto it = std::find_if(d.begin(), d.end(), [&](const Device& x) { return x.ep.id == id; });
  return it == d.end() ? nullptr : &*it;
}

}  // namespace

std::vector<Endpoint> ActiveEndpoints(DataFlow flow) {
  std::lock_guard lk(svc().mu_);
  std::vector<Endpoint> out;
  for (auto& d : svc().devices_)
    if (d.flow == flow) out.push_back(d.ep);
  return out;
}

std::wstring DefaultEndpoint(DataFlow flow) {
  std::lock_guard lk(svc().mu_);
  auto it = svc().defaults_.find(flow);
  return it == svc().defaults_.end() ? std::wstring() : it->second;
}

bool GetEndpointVolume(const std::wstring& id, float* volume) {
  std::lock_guard lk(svc().mu_);
  Device* d = FindLocked(id);
  if (!d) return false;
  if (volume) *volume = d->ep.volume;
  return true;
}

bool SetEndpointVolume(const std::wstring& id, float volume) {
  std::lock_guard lk(svc().mu_);
  Device* d = FindLocked(id);
  if (!d) return false;
  volume = std::clamp(volume, 0.0f, 1.0f);
  if (d->ep.volume == volume) return true;
  d->ep.volume = volume;
  DataFlow flow = d->flow;
  svc().Notify([flow, id, volume](IEndpointListener* l) { l->OnVolumeChanged(flow, id, volume); });
  return true;
}

CaptureInit InitializeSharedCapture(const std::wstring& id) {
  std::lock_guard lk(svc().mu_);
  Device* d = FindLocked(id);
  if (!d || d->flow != DataFlow::Capture) return CaptureInit::NoDevice;
  return d->captureInit;
}

ListenerId AddListener(IEndpointListener* listener) {
  std::lock_guard lk(svc().mu_);
  ListenerId id = svc().nextId_++;
  svc().listeners_[id] = listener;
  return id;
}

void RemoveListener(ListenerId id) {
  std::lock_guard dl(svc().deliverMu_);
  std::lock_guard lk(svc().mu_);
  svc().listeners_.erase(id);
}

namespace testing {

void AddEndpoint(DataFlow flow, Endpoint endpoint) {
  std::lock_guard lk(svc().mu_);
  if (FindLocked(endpoint.id)) return;
  endpoint.volume = std::clamp(endpoint.volume, 0.0f, 1.0f);
  std::wstring id = endpoint.id;
  svc().devices_.push_back({flow, std::move(endpoint)});
  svc().Notify([flow, id](IEndpointListener* l) { l->OnDeviceAdded(flow, id); });
  if (svc().defaults_[flow].empty()) {
    svc().defaults_[flow] = id;
    svc().Notify([flow, id](IEndpointListener* l) { l->OnDefaultDeviceChanged(flow, id); });
  }
}

void RemoveEndpoint(const std::wstring& id) {
  std::lock_guard lk(svc().mu_);
  auto& d = svc().devices_;
  auto it = std::find_if(d.begin(), d.end(), [&](const Device& x) { return x.ep.id == id; });
  if (it == d.end()) return;
  DataFlow flow = it->flow;
  d.erase(it);
  svc().Notify([flow, id](IEndpointListener* l) { l->OnDeviceRemoved(flow, id); });
  if (svc().defaults_[flow] == id) {
    std::wstring next;
    for (auto& x : d)
      if (x.flow == flow) {
        next = x.ep.id;
        break;
      }
    svc().defaults_[flow] = next;
    svc().Notify([flow, next](IEndpointListener* l) { l->OnDefaultDeviceChanged(flow, next); });
  }
}

void SetDefaultEndpoint(DataFlow flow, const std::wstring& id) {
  std::lock_guard lk(svc().mu_);
  Device* dev = FindLocked(id);
  if (!dev || dev->flow != flow || svc().defaults_[flow] == id) return;
  svc().defaults_[flow] = id;
  svc().Notify([flow, id](IEndpointListener* l) { l->OnDefaultDeviceChanged(flow, id); });
}

void SetCaptureInitResult(const std::wstring& id, CaptureInit result) {
  std::lock_guard lk(svc().mu_);
  if (Device* d = FindLocked(id)) d->captureInit = result;
}

void Flush() { svc().Flush(); }

void Reset() {
  svc().Flush();
  std::lock_guard dl(svc().deliverMu_);
  std::lock_guard lk(svc().mu_);
  svc().ClearQueue();
  svc().devices_.clear();
  svc().defaults_.clear();
  svc().listeners_.clear();
}

}  // namespace testing
}  // namespace coreaudio
