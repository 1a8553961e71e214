// The capturer of kind 2 (WGC): the shared display, or the last capturable window of the shared
// window list, through a capture object of the window-capture library.
//
// Threads: the engine's capturer thread.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "jix/screen_capturer.h"
#include "jix/velt_loader.h"
#include "jix/window_utils.h"

namespace jix {

class ScreenCapturerWgc : public ScreenCapturerWin {
 public:
  explicit ScreenCapturerWgc(std::shared_ptr<ScreenContext> ctx);
  ~ScreenCapturerWgc() override;

  void stop() override;
  std::string getFailureReason() override { return failureReason; }
  int doCapture(ScreenFrame& frame, CaptureInfo* info) override;
  bool initCapturer() override;

  velt::Capture* wgc = nullptr;
  int32_t currentDisplay = -1;
  HWND currentWindow = nullptr;
  std::vector<HWND> lastWindowList;
  WdaAffinityWindows wda;
  bool windowCursor = true;
  bool displayCursor = true;
  int32_t failCount = 0;
  std::string failureReason;

 private:
  // 0 with a window started or kept, else the step's result.
  int selectWindow();
  int selectDisplay();
  void releaseWgc();
  bool wdaApplied = false;  // the excluded windows are hidden through display affinity
};

// Registers kind 2 with the capturer factory and the window capture behind the delegating
// capturer's interface.
void registerWgcCapturer();

}  // namespace jix
