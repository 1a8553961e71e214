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
  int setOption(int, const void* value, int size) override {
    // Options arrive with their size: read them all as the engine would.
    volatile uint8_t sum = 0;
    for (int i = 0; value && i < size; ++i) sum = sum + static_cast<const uint8_t*>(value)[i];
    return 0;
  }
  int setCaptureFps(int) override { return 0; }
  int setMaxCaptureSize(int, int) override { return 0; }
  void setScreenCapturerType(int) override {}
  int setSharedDisplay(int32_t) override { return 0; }
  int setSourceRect(jix::Rect) override { return 0; }
  int addSharedApp(int32_t) override { return 0; }
  int removeSharedApp(int32_t) override { return 0; }
  int addUnsharedApp(int32_t) override { return 0; }
  int removeUnsharedApp(int32_t) override { return 0; }
  int addSharedWindow(HWND) override { return 0; }
  int removeSharedWindow(HWND) override { return 0; }
  int addUnsharedWindow(HWND) override { return 0; }
  int removeUnsharedWindow(HWND) override { return 0; }
  int addTransparentWindow(HWND) override { return 0; }
  int removeTransparentWindow(HWND) override { return 0; }
  int addTranslucentWindow(HWND) override { return 0; }
  int removeTranslucentWindow(HWND) override { return 0; }
  int beginConfiguration(bool) override { return 0; }
  int commitConfiguration() override { return 0; }
  int pause() override { return 0; }
  int resume() override { return 0; }
  int start(Callback*) override { return 0; }
  int stop() override { return 0; }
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
