#include "jix/capture_host_parent.h"

#include <memory>

#include "jix/capture_host_hooks.h"
#include "jix/capturer_factory.h"
#include "jix/compatibility_detector.h"
#include "jix/ipc/screen_share_client.h"
#include "jix/screen_capturer_ipc.h"

namespace jix {

void installCaptureHostParent() {
  CaptureHostHooks hooks;
  hooks.delegateHostStopped = [] { return ScreenShareClient::instance().isStopped(); };
  hooks.startDelegateHost = [](bool log) { return ScreenShareClient::instance().start(log); };
  hooks.stopDelegateHost = [] { ScreenShareClient::instance().stop(); };
  hooks.startCompatibilityDetector = [](CompatibilityDetectorCallback* cb) {
    (void)CompatibilityDetector::instance().start(cb);
  };
  hooks.stopCompatibilityDetector = [] { CompatibilityDetector::instance().stop(); };
  hooks.d3d11CheckResult = [] { return static_cast<int>(d3d11CheckResult()); };
  hooks.startD3d11Check = [] { (void)D3D11CompatibilityCheck::instance().start(); };
  setCaptureHostHooks(std::move(hooks));
  registerCapturerCreator(CapturerClass::Ipc, [](std::shared_ptr<ScreenContext> ctx) {
    return std::shared_ptr<ScreenCapturer>(std::make_shared<ScreenCapturerIpc>(std::move(ctx)));
  });
}

}  // namespace jix
