// The host's bridge between its channels and the capture engine: capture commands become engine
// calls; engine callbacks become events; 32-bit RGB frames become I420 frame records.
//
// Threading: onCommand on the host's main thread; stopEngine on any host thread (a lock guards
// the engine, so a heart-beat time-out never frees an engine that a command is using); the
// callbacks on the engine's threads. Destroy after the engine threads have ended (stopEngine).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jix/ipc/packet.h"
#include "jix/rect.h"
#include "jix/screen_capture_engine.h"


namespace jix {

// Makes the engine of each share (tests give a double).
using EngineFactory = std::function<std::unique_ptr<ScreenCaptureEngine>()>;

// Read by the bridge: set by the host entry when the present hooks are in place.
extern std::atomic<bool> presentHooksActive;

class ScreenCaptureEngineIpc final : public ScreenCaptureEngine::Callback {
 public:
  using EventFill = std::function<void(ipc::Event&)>;
  using FrameFill = std::function<void(ipc::FrameBase&)>;
  using SendEvent = std::function<bool(const std::string& name, EventFill fill)>;
  using SendFrame = std::function<bool(const std::string& name, FrameFill fill)>;

  ScreenCaptureEngineIpc(EngineFactory factory, SendEvent sendEvent, SendFrame sendFrame);
  ~ScreenCaptureEngineIpc() override;

  void onCommand(const ipc::Command& cmd);
  void stopEngine();
  void scaleRect(Rect& rect);
  [[nodiscard]] bool hasEngine();

  void onCaptureStateChanged(int32_t state, int32_t reason) override;
  // Types 3 and 4 carry a text in the host's memory: the parent gets 0 for it.
  void onCaptureEvent(int32_t code, int32_t parameter, intptr_t data) override;
  void onCaptureDisplayChanged(int32_t displayId, int32_t left, int32_t top, int32_t right,
                               int32_t bottom) override;
  void onCaptureWindowsChanged(const void* records, int32_t count) override;
  void onCapturePositionChanged(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void onCaptureFrame(const FrameData& frame, int64_t captureTimeMs, Rect rect) override;

 private:
  void startShare(const ipc::Command& cmd);
  void updateSourceConfig(const ipc::Command& cmd);
  void send(EventFill fill);

  EngineFactory factory_;
  std::mutex engineMutex_;
  std::unique_ptr<ScreenCaptureEngine> engine_;
  std::mutex frameMutex_;
  std::vector<uint8_t> i420Buffer_;
  SendEvent sendEvent_;
  SendFrame sendFrame_;
  std::mutex displayMutex_;
  int32_t cachedDisplayId_ = -1;
  Rect cachedDisplayRect_{-1, -1, 0, 0};
  float cachedDisplayScale_ = 1.0f;
  std::atomic<int32_t> hostModeData_{0};
  std::atomic<bool> magFpsAdapterEnabled_{false};
};


}  // namespace jix
