#include "jix/scripted_capture_engine.h"

#include <chrono>

#include "jix/host_helpers.h"
#include "jix/host_log.h"

namespace jix {

EngineFactory ScriptedCaptureEngine::factory() {
  return [] { return std::make_unique<ScriptedCaptureEngine>(); };
}

int32_t ScriptedCaptureEngine::start(Callback* callback) {
  stop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  JIX_LOG(3, "ScriptedCaptureEngine::start, fps=" + std::to_string(fps_) + ", w=" +
                 std::to_string(maxW_) + ", h=" + std::to_string(maxH_));
  thread_ = std::thread([this, callback] { run(callback); });
  return 0;
}

void ScriptedCaptureEngine::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ScriptedCaptureEngine::run(Callback* cb) {
  const int32_t w = maxW_ > 0 ? maxW_ : 1280, h = maxH_ > 0 ? maxH_ : 720;
  const int32_t fps = fps_ > 0 ? std::min(fps_, 60) : 15;
  cb->onCaptureStateChanged(1, 0);
  cb->onCaptureDisplayChanged(display_, 0, 0, w, h);
  std::vector<uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
  ScreenFrameView view;
  view.format.init(4, w, h);
  view.data = pixels.data();
  for (uint32_t n = 0;; ++n) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (cv_.wait_for(lock, std::chrono::milliseconds(1000 / fps), [this] { return stopping_; })) break;
    }
    if (paused_.load()) continue;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * w * 4;
      for (int32_t x = 0; x < w; ++x) {
        row[4 * x] = static_cast<uint8_t>(x + n);
        row[4 * x + 1] = static_cast<uint8_t>(y);
        row[4 * x + 2] = static_cast<uint8_t>(n * 3);
        row[4 * x + 3] = 255;
      }
    }
    cb->onCaptureFrame(view, nowMs(), {0, 0, w, h});
  }
  cb->onCaptureStateChanged(0, 0);
}

}  // namespace jix
