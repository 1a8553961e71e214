// What the capture host uses of the capture engine: the engine object and its client callback.
// The engine library implements ScreenCaptureEngine; the host only creates engines through an
// EngineFactory, so tests and the scripted stand-in can take its place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "jix/ipc/frame_base.h"
#include "jix/ipc/records.h"
#include "jix/rect.h"

namespace jix {

// A captured frame seen through its format and its pixel data (valid during the callback only).
struct ScreenFrameView {
  FrameFormat format;
  const uint8_t* data = nullptr;
};

// Engine option ids used by the host.
enum EngineOption : int32_t {
  kOptForceKeyFrame = 0,
  BACKGROUND_COLOR = 1,
  FOREGROUND_COLOR = 2,
  SET_SCREEN_CONTENT_TYPE = 3,
  MAX_EXCLUDE_WINDOW_COUNT = 4,
  kOpt5 = 5,
  ENABLE_CAPTURER_FALLBACK = 6,
  ENABLE_CROPPING_WINDOW_SHARING = 7,
  kOpt8 = 8,
  ENABLE_CAPTURE_CURSOR = 11,
  ENABLE_FILTER_WINDOWS = 12,
  ENABLE_TEMP_PAUSE_CAPTURING = 17,
  ENABLE_MAG_CAPTURE_ON_HOST = 19,
  ENABLE_MAG_CAPTURE_CURSOR = 20,
  SET_MAG_PREFERRED_MODE = 21,
  ENABLE_MAG_FORCE_WGC = 24,
  SET_MAX_CAPTURE_RETRY_COUNT = 26,
  ENABLE_MAG_MODE_SWITCH = 30,
  SET_FIRST_FRAME_TIMEOUT_PERIOD = 31,
  ENABLE_MAG_PROCESS_IMAGE = 41,
  ENABLE_MAG_REAL_PRESENT = 43,
  ENABLE_MAG_FPS_ADAPTER = 44,
  SET_MAG_THREAD_MODE = 46,
  SET_REAL_SYSTEM_DPI = 256,
  SET_SYSTEM_ANIMATION_STATE = 257,
};

// Threading: the engine calls its callback on its own threads (frames on the thread that
// delivered them); start() hands the callback over until stop() returns.
class ScreenCaptureEngine {
 public:
  class Callback {
   public:
    virtual void onCaptureStateChanged(int32_t /*state*/, int32_t /*reason*/) {}
    virtual void onCaptureEvent(int32_t /*code*/, int32_t /*parameter*/, int32_t /*data*/) {}
    virtual void onCaptureDisplayChanged(int32_t /*displayId*/, int32_t /*left*/, int32_t /*top*/,
                                         int32_t /*right*/, int32_t /*bottom*/) {}
    virtual void onCaptureRectsChanged(const ipc::RectRecord* /*records*/, int32_t /*count*/) {}
    virtual void onCapturePositionChanged(Rect /*rect*/) {}
    virtual void onCaptureFrame(const ScreenFrameView& /*frame*/, int64_t /*captureTimeMs*/,
                                Rect /*rect*/) {}
    virtual ~Callback() = default;
  };

  // Destroying an engine stops it first.
  virtual ~ScreenCaptureEngine() = default;
  virtual int32_t setOption(int32_t id, const void* value, int32_t size) = 0;
  virtual void setCaptureFps(int32_t fps) = 0;
  virtual void setMaxCaptureSize(int32_t width, int32_t height) = 0;
  virtual void setScreenCapturerType(int32_t kind) = 0;
  virtual void setSharedDisplay(int32_t displayId) = 0;
  virtual void setSourceRect(const Rect& rect) = 0;
  virtual void addSharedApp(int32_t pid) = 0;
  virtual void removeSharedApp(int32_t pid) = 0;
  virtual void addUnsharedApp(int32_t pid) = 0;
  virtual void removeUnsharedApp(int32_t pid) = 0;
  virtual void addSharedWindow(int32_t window) = 0;
  virtual void removeSharedWindow(int32_t window) = 0;
  virtual void addUnsharedWindow(int32_t window) = 0;
  virtual void removeUnsharedWindow(int32_t window) = 0;
  virtual int32_t addTransparentWindow(int32_t window) = 0;
  virtual int32_t removeTransparentWindow(int32_t window) = 0;
  virtual int32_t addTranslucentWindow(int32_t window) = 0;
  virtual int32_t removeTranslucentWindow(int32_t window) = 0;
  virtual int32_t beginConfiguration(bool reset) = 0;
  virtual void commitConfiguration() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual int32_t start(Callback* callback) = 0;
  virtual void stop() = 0;
};

using EngineFactory = std::function<std::unique_ptr<ScreenCaptureEngine>()>;

}  // namespace jix
