#include "jix/host_capturers.h"

#include <memory>

#include "jix/capturer_factory.h"
#include "jix/driver_profile.h"
#include "jix/screen_capturer_dxgi.h"
#include "jix/screen_capturer_gdi.h"
#include "jix/screen_capturer_magnifier.h"
#include "jix/screen_capturer_wgc.h"

namespace jix {

void registerHostCapturers() {
  registerCapturerCreator(CapturerClass::GdiScreen, [](std::shared_ptr<ScreenContext> ctx) {
    return std::shared_ptr<ScreenCapturer>(std::make_shared<ScreenCapturerGdi>(std::move(ctx)));
  });
  registerCapturerCreator(CapturerClass::GdiWindow, [](std::shared_ptr<ScreenContext> ctx) {
    return std::shared_ptr<ScreenCapturer>(std::make_shared<WindowCapturerGdi>(std::move(ctx)));
  });
  // Without a display it is still registered: its first capture then fails and the engine falls back.
  registerCapturerCreator(CapturerClass::Dxgi, [](std::shared_ptr<ScreenContext> ctx) {
    return std::shared_ptr<ScreenCapturer>(std::make_shared<ScreenCapturerDxgi>(std::move(ctx)));
  });
  setDxgiSupportQuery(&::isDxgiSupported);
  registerWgcCapturer();
  // Inside a capture host kind 3 is the magnifier itself (the delegating capturer is the parent's).
  registerMagnifierCapturer();
}

}  // namespace jix
