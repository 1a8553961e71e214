// The magnifier capture worker: makes the magnifier render a screen rectangle without the windows
// to leave out and brings the pixels back, through the runtime's image-scaling callback (mode 0,
// in screen-sized tiles once a whole pass failed) or from the window or shared texture the
// magnifier renders into (modes 1-3), captured here or named to the observer so that the parent
// captures it. One worker per capture thread; that thread owns the magnifier windows and runs a
// message loop.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "jix/magnifier_lib.h"
#include "jix/screen_frame.h"

namespace jix {

class MagnifierCapturer {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    // mode 1-3 with the window (or, in mode 3, the shared texture) holding the picture; 998 with
    // the colour-effect flag; 999 asks for another capture mode.
    virtual void onCaptureTarget(int mode, uintptr_t target, HWND host) = 0;
    virtual void onHostRectChanged(LONG left, LONG top, LONG right, LONG bottom) = 0;
  };

  MagnifierCapturer(Observer* observer, bool showCursor);
  ~MagnifierCapturer();
  MagnifierCapturer(const MagnifierCapturer&) = delete;
  MagnifierCapturer& operator=(const MagnifierCapturer&) = delete;

  int capture(ScreenFrame& frame, RECT rect, int excludeCount, const HWND* excludeList);
  bool initCapturer(RECT rect);
  bool setScaleFactor(float factor);
  void setMaxSize(int width, int height);
  int captureRectCallback(ScreenFrame& frame, RECT rect, int excludeCount, const HWND* excludeList);
  int captureRect(ScreenFrame& frame, RECT rect, int excludeCount, const HWND* excludeList);
  void stop();
  void uninit();

  // The runtime's image-scaling callback.
  static BOOL CALLBACK processImageData(HWND hwnd, void* srcdata, MAGIMAGEHEADER srcheader, void* destdata,
                                        MAGIMAGEHEADER destheader, RECT unclipped, RECT clipped, HRGN dirty);

  float scaleFactor = 1.0f;
  int32_t maxWidth = 1920;
  int32_t maxHeight = 1080;
  int32_t shareType = 0;
  int32_t tileWidth = 0;
  int32_t tileHeight = 0;
  int32_t tileStride = 0;
  uint8_t* tileDest = nullptr;
  bool showCursor = false;
  bool delivered = false;
  bool partitioned = false;
  bool callbacked = false;
  bool multiTile = false;
  uint32_t missCount = 0;
  ScreenFrame* frame = nullptr;
  int32_t pixelType = 0;
  std::unique_ptr<MagnifierLib> lib;
  Observer* observer = nullptr;
  bool observerStarted = false;
  HANDLE textureHandle = nullptr;
  int32_t failCount = 0;
  int64_t failTime = 0;
  int32_t restartCount = 0;

 private:
  void setExclusion(int excludeCount, const HWND* excludeList);
  bool localCapture() const;
};

}  // namespace jix
