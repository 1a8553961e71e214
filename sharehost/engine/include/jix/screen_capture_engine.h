// The capture engine: one share request turned into frames and events for one client.
//
// Threads: the public operations run on the caller's (the host's command) thread; everything that
// touches a running capturer is posted to the engine's capturer thread, which runs the capture
// timer. Frames reach the client on the capturer thread, every other notification on the
// process-wide callback loop, in posting order. Destroying an engine stops it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "jix/rect.h"
#include "jix/screen_frame.h"
#include "voz/event_loop.h"

namespace jix {

// onCaptureEvent types the engine produces itself; capturers add their own (100, 101, ...).
enum CaptureEventType : int32_t {
  CAPTURE_ERROR_EVENT = 2,
  CAPTURER_SWITCHED_EVENT = 3,
  HOST_CRASH_EVENT = 4,
  D3D11_CHECK_EVENT = 5,
  CAPTURE_FPS_REQUEST_EVENT = 102,
};

class ScreenCaptureEngine;
namespace testing {
void flushCapturerThread(ScreenCaptureEngine& engine);
bool keyFramePending(ScreenCaptureEngine& engine);
}  // namespace testing

class ScreenCaptureEngine {
 public:
  class Callback {
   public:
    virtual void onCaptureStateChanged(int32_t state, int32_t reason) = 0;
    // data: for types 3 and 4 the address of a NUL-terminated text (valid during the call), for
    // capturer types the capturer's int32 value, else 0.
    virtual void onCaptureEvent(int32_t type, int32_t param, intptr_t data) = 0;
    virtual void onCaptureDisplayChanged(int32_t displayId, int32_t left, int32_t top, int32_t right,
                                         int32_t bottom) = 0;
    // 20-byte records (WindowRecord); null and 0 for an empty list.
    virtual void onCaptureWindowsChanged(const void* records, int32_t count) = 0;
    virtual void onCapturePositionChanged(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    // The frame is reused by the next capture: copy what is kept before returning.
    virtual void onCaptureFrame(const FrameData& frame, int64_t captureTimeMs, Rect rect) = 0;
    virtual ~Callback() = default;
  };

  class Impl;

  ScreenCaptureEngine();
  // Virtual so that the host's bridge can be tested over a double.
  virtual ~ScreenCaptureEngine();
  ScreenCaptureEngine(const ScreenCaptureEngine&) = delete;
  ScreenCaptureEngine& operator=(const ScreenCaptureEngine&) = delete;

  virtual int start(Callback* callback);
  virtual int stop();
  virtual int pause();
  virtual int resume();
  virtual int setCaptureFps(int fps);
  virtual int setMaxCaptureSize(int width, int height);
  virtual void setScreenCapturerType(int kind);
  virtual int setOption(int option, const void* value, int size);

  virtual int setSourceRect(Rect rc);
  virtual int setSharedDisplay(int32_t displayId);
  virtual int addSharedWindow(HWND window);
  virtual int removeSharedWindow(HWND window);
  virtual int addUnsharedWindow(HWND window);
  virtual int removeUnsharedWindow(HWND window);
  virtual int addSharedApp(int32_t pid);
  virtual int removeSharedApp(int32_t pid);
  virtual int addUnsharedApp(int32_t pid);
  virtual int removeUnsharedApp(int32_t pid);
  virtual int addTransparentWindow(HWND window);
  virtual int removeTransparentWindow(HWND window);
  virtual int addTranslucentWindow(HWND window);
  virtual int removeTranslucentWindow(HWND window);
  virtual int beginConfiguration(bool reset);
  virtual int commitConfiguration();

 private:
  friend void testing::flushCapturerThread(ScreenCaptureEngine&);
  friend bool testing::keyFramePending(ScreenCaptureEngine&);
  std::unique_ptr<Impl> impl_;
};

// Once per process before any engine; later calls only count. uninitCaptureLibrary undoes the
// matching call and, at the last one, stops hooks, system functions and the callback loop.
bool initCaptureLibrary();
void uninitCaptureLibrary();
voz::EventLoop& getCallbackLoop();
void stopCallbackLoop();

namespace testing {
// TEST API: every task queued on the engine's capturer thread so far, and every timer check an
// advance of the manual clock queued, has run (nothing when the capturer thread does not run).
void flushCapturerThread(ScreenCaptureEngine& engine);
// TEST API: option 0's flag, cleared after every capture step.
bool keyFramePending(ScreenCaptureEngine& engine);
}  // namespace testing

}  // namespace jix
