// Audio endpoint service stand-in: the active endpoints of each flow, the default endpoint, master
// volumes, and change notifications delivered on a notifier thread of the service.
//
// Threading: every function may be called from any thread. Listener callbacks arrive on the
// service's notifier thread, one at a time, never inside the call that caused them. After
// RemoveListener returns, no callback of that listener runs (a callback may remove itself).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace coreaudio {

enum class DataFlow : int { Render = 0, Capture = 1 };

struct Endpoint {
  std::wstring id;
  std::wstring name;
  float volume = 1.0f;  // master volume 0.0-1.0
};

class IEndpointListener {
 public:
  virtual void OnVolumeChanged(DataFlow /*flow*/, const std::wstring& /*id*/, float /*volume*/) {}
  virtual void OnDeviceAdded(DataFlow /*flow*/, const std::wstring& /*id*/) {}
  virtual void OnDeviceRemoved(DataFlow /*flow*/, const std::wstring& /*id*/) {}
  virtual void OnDefaultDeviceChanged(DataFlow /*flow*/, const std::wstring& /*id*/) {}

 protected:
  virtual ~IEndpointListener() = default;
};

// Active endpoints of a flow, in the order they were plugged in.
std::vector<Endpoint> ActiveEndpoints(DataFlow flow);
// Id of the default endpoint of the flow; empty when the flow has none.
std::wstring DefaultEndpoint(DataFlow flow);
// False for an id that is not an active endpoint.
bool GetEndpointVolume(const std::wstring& id, float* volume);
// Clamped to 0.0-1.0; listeners hear OnVolumeChanged when the value changed. False for an unknown id.
bool SetEndpointVolume(const std::wstring& id, float volume);

// Whether a capture endpoint can be initialised for shared capture (nothing is started).
enum class CaptureInit : int { Ok = 0, AccessDenied = 1, OtherFailure = 2, NoDevice = 3 };
// NoDevice for an id that is no active capture endpoint.
CaptureInit InitializeSharedCapture(const std::wstring& id);

using ListenerId = uint64_t;
// `listener` must stay valid until RemoveListener(id) has returned.
ListenerId AddListener(IEndpointListener* listener);
void RemoveListener(ListenerId id);

namespace testing {
// Plugs an endpoint in (notifies OnDeviceAdded); the first endpoint of a flow becomes its default.
void AddEndpoint(DataFlow flow, Endpoint endpoint);
// Unplugs it (OnDeviceRemoved); when it was the default the next remaining one becomes default.
void RemoveEndpoint(const std::wstring& id);
void SetDefaultEndpoint(DataFlow flow, const std::wstring& id);
// What InitializeSharedCapture answers for this endpoint (Ok when plugged in).
void SetCaptureInitResult(const std::wstring& id, CaptureInit result);
// Waits until every notification queued so far has been delivered.
void Flush();
// No endpoints, no listeners.
void Reset();
}  // namespace testing

}  // namespace coreaudio

#pragma GCC visibility pop
