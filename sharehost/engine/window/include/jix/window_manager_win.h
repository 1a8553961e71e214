// The Windows computation of the window picture: walks the top-level windows, decides which are
// shared, ignored or kept out, and builds the regions and lists the capturers use; and the
// blocked test the capturers ask before each capture.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "jix/window_manager.h"

namespace jix {

// True while a change lasts and for delayMs after the first check that no longer sees it.
struct HoldTimer {
  bool armed = false;
  int64_t markMs = 0;
  bool check(bool changed, uint32_t delayMs);
};

// The two ignored window classes that are the deployment's to name (a desktop messaging client's
// notification window, an endpoint-security agent's watermark); none by default.
void setExtraIgnoredWindowClasses(const std::vector<std::wstring>& classes);

class WindowManagerWin : public WindowManager {
 public:
  WindowManagerWin() = default;

  void update() override;
  bool isBlocked() override;
  void reset() override;

  struct DragInfo {
    bool ringClear = false;
    bool found = false;
    HWND window = nullptr;
    Region maskAtWindow;
    Region windowRegion;
  };

  // State of the computation, read by tests.
  HWND foregroundWindow = nullptr;
  HWND topUnsharedWindow = nullptr;
  bool livePreviewShown = false;
  int64_t livePreviewEndMs = 0;
  HoldTimer foregroundHold, regionHold;
  DragInfo dragInfo;
  bool startLatched = false;
  int64_t startLatchMs = 0;
  bool paintUnshared = false;
  // How many walks ran (read by tests and the benchmark).
  int computations = 0;

 private:
  struct BorderWindows {
    bool frozen = false;
    std::vector<std::pair<HWND, Region>> entries;
  };
  void classify(HWND w, bool screen, bool filtering);
  void buildHiddenList(bool screen);
  bool askStartLatch();

  std::vector<std::pair<HWND, Region>> excludedRecords_;
  BorderWindows borderWindows_;
  std::vector<HWND> collected_;
};

}  // namespace jix
