// Captures one top-level window with PrintWindow and full-content rendering. A window image of
// another size than the capture size is reduced with WIC into a BGRA frame (option
// ENABLE_PWND_DOWN_SCALING); otherwise the image becomes an I420 frame of even sides.
//
// Threads: one capture thread uses an instance; nothing is locked.
#pragma once

#include <windows.h>

#include <memory>

#include "jix/frame_checks.h"
#include "jix/frame_scaler.h"
#include "jix/gdi_capturer.h"
#include "jix/screen_frame.h"

namespace jix {

// Converts a 32-bit bottom-up image to an I420 frame of even sides (the planes top-down; an odd
// height leaves out the image's top row, an odd width its right column). False when the frame
// can't hold it.
bool bottomUpBgraToI420(const uint8_t* bits, int32_t width, int32_t height, int32_t stride, ScreenFrame& frame);

class PwndCapturer {
 public:
  using GdiBitmap = jix::GdiBitmap;

  PwndCapturer();
  ~PwndCapturer();
  PwndCapturer(const PwndCapturer&) = delete;
  PwndCapturer& operator=(const PwndCapturer&) = delete;

  bool setCaptureWindow(HWND w);
  // Call prepare, then captureScreen, for each frame; prepare false: the window is gone or the
  // set-up failed.
  bool prepare();
  // 0; -1 (PrintWindow or scaling failed); the blank-frame checker's result, with the frame
  // untouched.
  int captureScreen(ScreenFrame& frame);

  bool allocateBitmap(int32_t width, int32_t height);
  void adjustCaptureSize(int32_t width, int32_t height);
  void releaseBitmap();

  HWND window = nullptr;
  Size maxSize;  // 0 in either: no limit; the owner sets dirty when it changes
  Size capSize;
  Size srcSize;
  Size windowSize;
  int32_t quality = 2;  // 0: linear, else Fant
  HDC windowDc = nullptr;
  HDC memoryDc = nullptr;
  BitmapInfoPtr bitmapInfo;
  HGDIOBJ previousBitmap = nullptr;
  bool dirty = true;
  std::shared_ptr<GdiBitmap> bitmap;
  std::unique_ptr<ScreenFrameScalerWic> scaler;
  std::unique_ptr<BlankFrameChecker> checker;
  bool invertColors = false;  // the magnifier inverts colours: invert them back

 private:
  void releaseDcs();
};

}  // namespace jix
