// SCRIPTED STAND-IN of the capture engine, used until the capture library exists: it captures
// nothing. Once started it reports a capture state, its display, and synthetic 32-bit frames
// (a moving gradient) at the frame rate it was given, from a thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "jix/screen_capture_engine.h"

namespace jix {

class ScriptedCaptureEngine final : public ScreenCaptureEngine {
 public:
  ScriptedCaptureEngine() = default;
  ~ScriptedCaptureEngine() override { stop(); }

  static EngineFactory factory();

  int32_t setOption(int32_t, const void*, int32_t) override { return 0; }
  void setCaptureFps(int32_t fps) override { fps_ = fps; }
  void setMaxCaptureSize(int32_t w, int32_t h) override { maxW_ = w; maxH_ = h; }
  void setScreenCapturerType(int32_t) override {}
  void setSharedDisplay(int32_t id) override { display_ = id; }
  void setSourceRect(const Rect&) override {}
  void addSharedApp(int32_t) override {}
  void removeSharedApp(int32_t) override {}
  void addUnsharedApp(int32_t) override {}
  void removeUnsharedApp(int32_t) override {}
  void addSharedWindow(int32_t) override {}
  void removeSharedWindow(int32_t) override {}
  void addUnsharedWindow(int32_t) override {}
  void removeUnsharedWindow(int32_t) override {}
  int32_t addTransparentWindow(int32_t w) override { return w ? 0 : -3; }
  int32_t removeTransparentWindow(int32_t w) override { return w ? 0 : -3; }
  int32_t addTranslucentWindow(int32_t w) override { return w ? 0 : -3; }
  int32_t removeTranslucentWindow(int32_t w) override { return w ? 0 : -3; }
  int32_t beginConfiguration(bool) override { return 0; }
  void commitConfiguration() override {}
  void pause() override { paused_ = true; }
  void resume() override { paused_ = false; }
  int32_t start(Callback* callback) override;
  void stop() override;

 private:
  void run(Callback* callback);
  int32_t fps_ = 15;
  int32_t maxW_ = 1280;
  int32_t maxH_ = 720;
  int32_t display_ = 0;
  std::atomic<bool> paused_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

// The scripted capture module's knobs (tests and the main job): display geometry, the driver
// check's action code, whether desktop duplication is reported available.
namespace scripted {
void setDisplay(int32_t id, const Rect& rect, float scale);
void setNvapiActionCode(int32_t code);
void setDxgiSupported(bool supported);
}  // namespace scripted

}  // namespace jix
