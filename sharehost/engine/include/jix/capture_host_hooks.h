// What the engine reaches above itself outside a capture host: the delegate-host client, the
// compatibility detector and the Direct3D 11 check. Those live in the capture library's parent
// side, which fills these hooks at start (jix::installCaptureHostParent in
// sharehost/ipc/capturer); an empty hook does nothing and answers as shown.
#pragma once

#include <functional>

namespace jix {

// The compatibility detector's receiver (jix::CompatibilityDetector::Callback), implemented by
// the engine; called on the detector's thread.
class CompatibilityDetectorCallback {
 public:
  virtual void onCompatibilityDetectResult(int result) = 0;
  virtual ~CompatibilityDetectorCallback() = default;
};

struct CaptureHostHooks {
  std::function<bool()> delegateHostStopped;                    // empty: true
  std::function<bool(bool)> startDelegateHost;                  // (start flag)
  std::function<void()> stopDelegateHost;
  std::function<void(CompatibilityDetectorCallback*)> startCompatibilityDetector;
  std::function<void()> stopCompatibilityDetector;
  std::function<int()> d3d11CheckResult;                        // empty: -1, unknown
  std::function<void()> startD3d11Check;
};

// Replaces the hooks; call before engines run.
void setCaptureHostHooks(CaptureHostHooks hooks);
const CaptureHostHooks& captureHostHooks();

}  // namespace jix
