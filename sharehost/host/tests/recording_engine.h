// Test double of the capture engine: records every call as text and lets the test fire callbacks.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "jix/screen_capture_engine_ipc.h"

namespace jix::test {

struct EngineLog {
  std::mutex mutex;
  std::vector<std::string> calls;
  int created = 0;
  int destroyed = 0;
  ScreenCaptureEngine::Callback* callback = nullptr;
  void add(std::string s) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(std::move(s));
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex);
    auto out = std::move(calls);
    calls.clear();
    return out;
  }
};

class RecordingEngine final : public ScreenCaptureEngine {
 public:
  explicit RecordingEngine(EngineLog& log) : log_(log) { ++log_.created; }
  ~RecordingEngine() override {
    log_.add("~");
    ++log_.destroyed;
  }
  int setOption(int id, const void* value, int size) override {
    int64_t v = 0;
    if (size == 1) v = *static_cast<const uint8_t*>(value);
    if (size == 4) v = *static_cast<const int32_t*>(value);
    log_.add("opt " + std::to_string(id) + "=" + std::to_string(v) + "/" + std::to_string(size));
    return 0;
  }
  int setCaptureFps(int f) override {
    log_.add("fps " + std::to_string(f));
    return 0;
  }
  int setMaxCaptureSize(int w, int h) override {
    log_.add("max " + std::to_string(w) + "x" + std::to_string(h));
    return 0;
  }
  void setScreenCapturerType(int k) override { log_.add("capturer " + std::to_string(k)); }
  int setSharedDisplay(int32_t id) override {
    log_.add("display " + std::to_string(id));
    return 0;
  }
  int setSourceRect(Rect r) override {
    log_.add("source " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
             std::to_string(r.right) + "," + std::to_string(r.bottom));
    return 0;
  }
#define JIX_REC(name) \
  int name(int32_t v) override { log_.add(#name " " + std::to_string(v)); return 0; }
#define JIX_REC_I(name) \
  int name(HWND w) override { \
    log_.add(#name " " + std::to_string(static_cast<int32_t>(reinterpret_cast<uintptr_t>(w)))); \
    return 0; \
  }
  JIX_REC(addSharedApp)
  JIX_REC(removeSharedApp)
  JIX_REC(addUnsharedApp)
  JIX_REC(removeUnsharedApp)
  JIX_REC_I(addSharedWindow)
  JIX_REC_I(removeSharedWindow)
  JIX_REC_I(addUnsharedWindow)
  JIX_REC_I(removeUnsharedWindow)
  JIX_REC_I(addTransparentWindow)
  JIX_REC_I(removeTransparentWindow)
  JIX_REC_I(addTranslucentWindow)
  JIX_REC_I(removeTranslucentWindow)
#undef JIX_REC
#undef JIX_REC_I
  int beginConfiguration(bool reset) override {
    log_.add(std::string("begin ") + (reset ? "1" : "0"));
    return 0;
  }
  int commitConfiguration() override {
    log_.add("commit");
    return 0;
  }
  int pause() override {
    log_.add("pause");
    return 0;
  }
  int resume() override {
    log_.add("resume");
    return 0;
  }
  int start(Callback* cb) override {
    log_.callback = cb;
    log_.add("start");
    return 0;
  }
  int stop() override {
    log_.add("stop");
    return 0;
  }

 private:
  EngineLog& log_;
};

inline EngineFactory recordingFactory(EngineLog& log) {
  return [&log] { return std::make_unique<RecordingEngine>(log); };
}

}  // namespace jix::test
