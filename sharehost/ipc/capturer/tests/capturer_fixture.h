// Test support of the delegating capturer: a pair of recording fake hosts, a context, a recording
// engine callback, event and frame-record builders, and the log lines.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent_support.h"
#include "jix/capture_options.h"
#include "jix/ipc/records.h"
#include "jix/screen_capturer_ipc.h"
#include "pair_fixture.h"

namespace captest {

using jix::ipc::writeField;

struct RecordingCallback : jix::ScreenCapturer::Callback {
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<jix::WindowRecord> lastWindows;
  void add(const std::string& s) {
    std::lock_guard hold(lock);
    calls.push_back(s);
  }
  std::vector<std::string> take() {
    std::lock_guard hold(lock);
    auto out = std::move(calls);
    calls.clear();
    return out;
  }
  void onSharedDisplayRemoved(int32_t id) override { add("removed " + std::to_string(id)); }
  void onCaptureDisplayChanged(int32_t id, int32_t l, int32_t t, int32_t r, int32_t b) override {
    add("display " + std::to_string(id) + " " + std::to_string(l) + "," + std::to_string(t) + "," +
        std::to_string(r) + "," + std::to_string(b));
  }
  void onCaptureWindowsChanged(std::vector<jix::WindowRecord> w) override {
    add("windows " + std::to_string(w.size()));
    std::lock_guard hold(lock);
    lastWindows = std::move(w);
  }
  void onCapturePositionChanged(int32_t, int32_t, int32_t, int32_t) override { add("position"); }
  void onCaptureEvent(int32_t type, int32_t param, int32_t value) override {
    add("event " + std::to_string(type) + " " + std::to_string(param) + " " + std::to_string(value));
  }
  void onCaptureError(int32_t e) override { add("error " + std::to_string(e)); }
  void onCaptureStateChanged(int32_t s, int32_t r) override { add("state " + std::to_string(s) + " " + std::to_string(r)); }
  void onHostCrashReport(std::string text) override { add("crash " + text); }
  void onCaptureFpsChanged(int32_t fps) override { add("fps " + std::to_string(fps)); }
  void onCompatibilityCheckNeeded() override { add("compat"); }
};

inline jix::ipc::Event event(int32_t type) {
  jix::ipc::Event e{};
  e.type = type;
  return e;
}
inline jix::ipc::Event captureEvent(int32_t code, int64_t param, int64_t data = 0) {
  jix::ipc::Event e = event(jix::ipc::kEvtCaptureEvent);
  writeField<int32_t>(&e, 8, code);
  writeField<int64_t>(&e, 16, param);
  writeField<int64_t>(&e, 24, data);
  return e;
}
inline jix::ipc::Event modeEvent(int32_t mode, int64_t window, int64_t host) {
  jix::ipc::Event e = event(jix::ipc::kEvtCaptureModeChanged);
  writeField<int32_t>(&e, 8, mode);
  writeField<int64_t>(&e, 16, window);
  writeField<int64_t>(&e, 24, host);
  return e;
}
inline jix::ipc::Event twoInts(int32_t type, int32_t a, int32_t b) {
  jix::ipc::Event e = event(type);
  writeField<int32_t>(&e, 8, a);
  writeField<int32_t>(&e, 12, b);
  return e;
}

// A frame record with its pixel area, as it stands in a channel slot.
struct FrameRecord {
  explicit FrameRecord(uint32_t capacity) : bytes(sizeof(jix::ipc::FrameBase) + capacity) {}
  jix::ipc::FrameBase& base() { return *reinterpret_cast<jix::ipc::FrameBase*>(bytes.data()); }
  uint8_t* data() { return bytes.data() + sizeof(jix::ipc::FrameBase); }
  // A BGRA picture of width x height filled with value.
  static std::unique_ptr<FrameRecord> bgra(int32_t width, int32_t height, uint8_t value) {
    auto r = std::make_unique<FrameRecord>(static_cast<uint32_t>(width * height * 4));
    jix::ipc::FrameBase& b = r->base();
    b.type = 4;
    b.width = width;
    b.height = height;
    b.stride[0] = width * 4;
    b.size = static_cast<uint32_t>(width * height * 4);
    b.left = 10;
    b.top = 20;
    b.right = 10 + width;
    b.bottom = 20 + height;
    std::memset(r->data(), value, b.size);
    return r;
  }
  alignas(8) std::vector<uint8_t> bytes;
};

// The process-wide capture options the cases set, as they were before a case and put back after it,
// so that the cases and the other suites of the program can share one process.
class KeptOptions {
 public:
  KeptOptions() {
    for (auto m : kInts) ints_.push_back((opts().*m).load());
    for (auto m : kBools) bools_.push_back((opts().*m).load());
  }
  ~KeptOptions() {
    for (size_t i = 0; i < std::size(kInts); ++i) (opts().*kInts[i]).store(ints_[i]);
    for (size_t i = 0; i < std::size(kBools); ++i) (opts().*kBools[i]).store(bools_[i]);
  }
  KeptOptions(const KeptOptions&) = delete;
  KeptOptions& operator=(const KeptOptions&) = delete;

 private:
  using O = jix::GlobalCaptureOptions;
  static O& opts() { return O::instance(); }
  static constexpr std::atomic<int32_t> O::*kInts[] = {
      &O::backgroundColor,       &O::foregroundColor,     &O::magPreferredMode, &O::realSystemDpi,
      &O::maxExcludeWindowCount, &O::maxCaptureRetryCount, &O::firstFrameTimeoutMs, &O::magThreadMode};
  static constexpr std::atomic<bool> O::*kBools[] = {
      &O::captureCursor,    &O::filterWindows,  &O::magCaptureCursor,   &O::magCaptureOnHost,
      &O::magForceWgc,      &O::magFpsAdapter,  &O::magModeSwitch,      &O::magProcessImage,
      &O::magRealPresent,   &O::motionOptimization, &O::newGdiWindowCapture, &O::reservedFlag5,
      &O::reservedFlag8,    &O::screenHostSwitch, &O::tempPauseCapturing, &O::ipcCapturer};
  std::vector<int32_t> ints_;
  std::vector<bool> bools_;
};

class CapturerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opts().magPreferredMode.store(0);
    opts().screenHostSwitch.store(true);
    ASSERT_TRUE(pair.client.start(false));
    context = std::make_shared<jix::ScreenContext>();
    context->windowManager->shareType.store(jix::kShareWindow);
    context->windowManager->capturerKind.store(jix::kCapturerMagnifier);
    jix::ScreenCapturerIpc::setConfigPathForTest("");
  }
  void TearDown() override {
    capturer.reset();
    jix::ScreenCapturerIpc::resetConfigPathForTest();
    jix::setWindowCapturerFactory(nullptr);
  }
  static jix::GlobalCaptureOptions& opts() { return jix::GlobalCaptureOptions::instance(); }

  jix::ScreenCapturerIpc& make() {
    capturer = std::make_unique<jix::ScreenCapturerIpc>(context, pair.client);
    capturer->setCallback(&callback);
    return *capturer;
  }
  int capture() { return capturer->capture(output); }
  // The master id of the host that receives the capturer's commands now.
  int32_t commandMid() { return pair.client.agent(capturer->hq()).masterId(); }

  KeptOptions kept;
  agenttest::LogCapture log;
  pairtest::FakePair pair;
  std::shared_ptr<jix::ScreenContext> context;
  RecordingCallback callback;
  std::unique_ptr<jix::ScreenCapturerIpc> capturer;
  jix::ScreenFrame output;
};

}  // namespace captest
