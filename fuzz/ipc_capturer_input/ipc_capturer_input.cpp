// What the capture hosts send to the delegating capturer's handlers: event records (1032 bytes)
// and frame records (the 80-byte record and its pixel bytes), in any order. Each record starts
// with one byte: odd for an event, even for a frame. A frame record's size is cut to the bytes
// that follow it, as the channel never hands out more than its slot holds.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "jix/screen_capturer_ipc.h"
#include "voz/trace.h"

namespace {

void sink(int, const char*) {}

struct Quiet : jix::ScreenCapturer::Callback {
  void onSharedDisplayRemoved(int32_t) override {}
  void onCaptureDisplayChanged(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void onCaptureWindowsChanged(std::vector<jix::WindowRecord>) override {}
  void onCapturePositionChanged(int32_t, int32_t, int32_t, int32_t) override {}
  void onCaptureEvent(int32_t, int32_t, int32_t) override {}
  void onCaptureError(int32_t) override {}
  void onCaptureStateChanged(int32_t, int32_t) override {}
  void onHostCrashReport(std::string) override {}
  void onCaptureFpsChanged(int32_t) override {}
  void onCompatibilityCheckNeeded() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  voz::setTraceFunction(&sink);
  voz::setTraceLevel(5);
  static ScreenShareClient client;
  static auto context = std::make_shared<jix::ScreenContext>();
  static Quiet quiet;
  jix::ScreenCapturerIpc capturer(context, client, jix::ScreenCapturerIpc::NoHostCheck{});
  capturer.setCallback(&quiet);
  size_t at = 0;
  while (at < size) {
    const bool event = (data[at++] & 1) != 0;
    if (event) {
      jix::ipc::Event e{};
      const size_t n = size - at < sizeof e ? size - at : sizeof e;
      std::memcpy(&e, data + at, n);
      at += n;
      capturer.onEvent(e, (n & 1) != 0);
    } else {
      jix::ipc::FrameBase base{};
      const size_t n = size - at < sizeof base ? size - at : sizeof base;
      std::memcpy(&base, data + at, n);
      at += n;
      const size_t pixels = size - at;
      if (base.size > pixels) base.size = static_cast<uint32_t>(pixels);
      // The pixels in a buffer of their own, so that a read past them is seen.
      std::vector<uint8_t> pixelArea(data + at, data + at + base.size);
      at += base.size;
      capturer.onFrame(base, pixelArea.data());
    }
  }
  return 0;
}
