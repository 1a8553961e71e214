#include "jix/window_capturer.h"

#include <mutex>

#include "jix/capture_options.h"
#include "jix/host_log.h"
#include "jix/win_sys_api.h"

namespace jix {

namespace {

class UnpreparedSharedTexture final : public SharedTextureCapture {
 public:
  bool preinit() override {
    JIX_LOG(1, "ShtexCapturer::preinit, need D3D11");
    return false;
  }
  bool init(uint32_t) override { return false; }
  void setHostWindow(uint32_t window) override { host_ = window; }
  [[nodiscard]] uint32_t hostWindow() const override { return host_; }

 private:
  uint32_t host_ = 0;
};

struct Factories {
  std::mutex lock;
  WindowCapturerFactory window;
  SharedTextureFactory shtex;
  WgcSessionFactory wgc;
};
Factories& factories() {
  static Factories f;
  return f;
}

}  // namespace

bool WindowCapturer::init(uint32_t, int32_t) { return false; }

int WindowCapturer::capture(ScreenFrame&) { return -2; }

void setWindowCapturerFactory(WindowCapturerFactory factory) {
  std::lock_guard hold(factories().lock);
  factories().window = std::move(factory);
}
void setSharedTextureFactory(SharedTextureFactory factory) {
  std::lock_guard hold(factories().lock);
  factories().shtex = std::move(factory);
}
void setWgcSessionFactory(WgcSessionFactory factory) {
  std::lock_guard hold(factories().lock);
  factories().wgc = std::move(factory);
}

std::unique_ptr<WindowCapturer> createWindowCapturer() {
  WindowCapturerFactory f;
  {
    std::lock_guard hold(factories().lock);
    f = factories().window;
  }
  return f ? f() : std::make_unique<WindowCapturer>();
}

std::unique_ptr<SharedTextureCapture> createSharedTextureCapture() {
  SharedTextureFactory f;
  {
    std::lock_guard hold(factories().lock);
    f = factories().shtex;
  }
  return f ? f() : std::make_unique<UnpreparedSharedTexture>();
}

std::unique_ptr<WgcSession> createWgcSession() {
  WgcSessionFactory f;
  {
    std::lock_guard hold(factories().lock);
    f = factories().wgc;
  }
  return f ? f() : nullptr;
}

int32_t getDefaultMagnifierMode() {
  const WindowsVersion version = getWindowsVersion();
  if (version > WIN_8_1 && load_velt() && wgcSupported() &&
      (GlobalCaptureOptions::instance().magForceWgc.load() || wgcBorderSupported()))
    return 2;
  return version == WIN_8_1 || version == WIN_10 ? 1 : 0;
}

}  // namespace jix
