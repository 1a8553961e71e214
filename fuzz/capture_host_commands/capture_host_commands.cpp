// The capture host's command handling: the input is a run of 1032-byte commands as the parent
// puts them into the command channel (InitClient, StartShare with its record, source updates,
// window and process lists, options), handed to the host in order with a quiet engine behind it.
#include <cstdint>
#include <cstring>
#include <memory>

#include "jix/ipc/packet.h"
#include "jix/screen_capture_engine.h"
#include "jix/screen_share_host.h"
#include "voz/trace.h"

namespace {

// Takes every call and captures nothing.
class QuietEngine final : public jix::ScreenCaptureEngine {
 public:
  int32_t setOption(int32_t, const void* value, int32_t size) override {
    // Options arrive with their size: read them all as the engine would.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; value && i < size; ++i) sum = sum + static_cast<const uint8_t*>(value)[i];
    return 0;
  }
  void setCaptureFps(int32_t) override {}
  void setMaxCaptureSize(int32_t, int32_t) override {}
  void setScreenCapturerType(int32_t) override {}
  void setSharedDisplay(int32_t) override {}
  void setSourceRect(const jix::Rect&) override {}
  void addSharedApp(int32_t) override {}
  void removeSharedApp(int32_t) override {}
  void addUnsharedApp(int32_t) override {}
  void removeUnsharedApp(int32_t) override {}
  void addSharedWindow(int32_t) override {}
  void removeSharedWindow(int32_t) override {}
  void addUnsharedWindow(int32_t) override {}
  void removeUnsharedWindow(int32_t) override {}
  int32_t addTransparentWindow(int32_t) override { return 0; }
  int32_t removeTransparentWindow(int32_t) override { return 0; }
  int32_t addTranslucentWindow(int32_t) override { return 0; }
  int32_t removeTranslucentWindow(int32_t) override { return 0; }
  int32_t beginConfiguration(bool) override { return 0; }
  void commitConfiguration() override {}
  void pause() override {}
  void resume() override {}
  int32_t start(Callback*) override { return 0; }
  void stop() override {}
};

}  // namespace

// Log lines are composed as usual but not written: a run makes millions of them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  voz::setTraceFunction([](int, const char* text) {
    volatile char first = text ? text[0] : 0;
    (void)first;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jix::ScreenShareHost host([] { return std::make_unique<QuietEngine>(); }, 0);
  int n = 0;
  for (size_t at = 0; at < size && n < 32; at += sizeof(jix::ipc::Command), ++n) {
    jix::ipc::Command cmd{};
    const size_t len = size - at < sizeof cmd ? size - at : sizeof cmd;
    std::memcpy(&cmd, data + at, len);
    host.onIpcCommand(cmd);
    if (host.stopping()) break;
  }
  host.bridge().stopEngine();
  return 0;
}
