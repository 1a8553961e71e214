// The capturer interface every screen capturer is reached through, its callback to the engine,
// the context the engine shares with its capturers, and the Windows base that wraps each
// capturer's doCapture in the common capture step.
//
// Threads: every operation runs on the engine's capturer thread; capture is never re-entered. The
// window manager is shared with the engine and the window-event hook thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jix/capture_result.h"
#include "jix/frame_checks.h"
#include "jix/monitor_checker.h"
#include "jix/rect.h"
#include "jix/screen_frame.h"
#include "jix/window_manager.h"

namespace jix {

// The share's capture settings and window model, shared by the engine and its capturers.
class ScreenContext {
 public:
  ScreenContext();  // with a new WindowManagerWin
  explicit ScreenContext(std::shared_ptr<WindowManager> manager);
  virtual ~ScreenContext() = default;

  // What the capturers grab: in window and application sharing with cropping on, the source
  // rectangle or else the crop region's bounding box; otherwise the captured display's rectangle,
  // cut to the source rectangle when one is set.
  [[nodiscard]] Rect getCaptureRect() const;

  int32_t contentType = 0;  // 1: high-frame-rate content
  int32_t captureFps = 30;
  int32_t maxWidth = 1920;
  int32_t maxHeight = 1080;
  Rect sourceRect;          // zero width or height: none set
  bool highQuality = true;
  std::shared_ptr<WindowManager> windowManager;
};

// Larger lefts and tops, smaller rights and bottoms; all zero when they don't overlap (touching
// rectangles give a zero-width or zero-height result).
Rect intersectRect(const Rect& a, const Rect& b);

class ScreenCapturer {
 public:
  // Implemented by the engine; called on the capturer thread.
  class Callback {
   public:
    virtual void onSharedDisplayRemoved(int32_t displayId) = 0;
    virtual void onCaptureDisplayChanged(int32_t displayId, int32_t left, int32_t top, int32_t right,
                                         int32_t bottom) = 0;
    virtual void onCaptureWindowsChanged(std::vector<WindowRecord> windows) = 0;
    virtual void onCapturePositionChanged(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual void onCaptureEvent(int32_t type, int32_t param, int32_t value) = 0;
    virtual void onCaptureError(int32_t error) = 0;
    virtual void onCaptureStateChanged(int32_t state, int32_t reason) = 0;
    virtual void onHostCrashReport(std::string text) = 0;
    virtual void onCaptureFpsChanged(int32_t fps) = 0;
    virtual void onCompatibilityCheckNeeded() = 0;
    virtual ~Callback() = default;
  };

  explicit ScreenCapturer(std::shared_ptr<ScreenContext> ctx);
  virtual ~ScreenCapturer();

  // The capturer for a kind (0 GDI, 1 DXGI, 2 WGC, 3 MAGNIFIER; others are GDI), through the
  // creators registered in jix/capturer_factory.h. Writes the kind that really runs back into the
  // window manager; null when no creator is registered for the class chosen.
  static std::shared_ptr<ScreenCapturer> create(int32_t kind, std::shared_ptr<ScreenContext> ctx);
  ScreenCapturer(const ScreenCapturer&) = delete;
  ScreenCapturer& operator=(const ScreenCapturer&) = delete;

  virtual void setCallback(Callback* cb);  // not owned; outlives the capturer's use of it
  // 0 success, else a KMResult.
  virtual int capture(ScreenFrame& frame) = 0;
  // Keep `paused`; overrides call these first.
  virtual void pause() { paused.store(true); }
  virtual void resume() { paused.store(false); }
  virtual void stop() {}
  virtual bool restart() { return false; }
  virtual int setCaptureFps(int32_t) { return 0; }
  virtual int setMaxCaptureSize(int32_t, int32_t) { return 0; }
  virtual int setSourceRect(Rect) { return 0; }
  virtual int selectSharedDisplay(int32_t) { return 0; }
  virtual int addSharedWindow(HWND) { return 0; }
  virtual int removeSharedWindow(HWND) { return 0; }
  virtual int addUnsharedWindow(HWND) { return 0; }
  virtual int removeUnsharedWindow(HWND) { return 0; }
  virtual int addSharedApp(int32_t) { return 0; }
  virtual int removeSharedApp(int32_t) { return 0; }
  virtual int addUnsharedApp(int32_t) { return 0; }
  virtual int removeUnsharedApp(int32_t) { return 0; }
  virtual int addTransparentWindow(HWND) { return 0; }
  virtual int removeTransparentWindow(HWND) { return 0; }
  virtual int addTranslucentWindow(HWND) { return 0; }
  virtual int removeTranslucentWindow(HWND) { return 0; }
  // Outside screen sharing: brings the first shared application, else the first shared window, to
  // the top (through the slots below).
  virtual int updateSourceConfig(const SourceConfig& config);
  virtual void onFilterWindowsChanged() {}
  virtual bool bringAppToTop(int32_t) { return false; }
  virtual bool bringWindowToTop(HWND) { return false; }
  virtual void enableCaptureCursor(bool) {}
  virtual bool isIpcCapturer() { return false; }
  virtual bool isCursorInFrame() { return cursorInFrame; }
  virtual bool canCropWindows() { return false; }
  virtual void checkMonitor() {}
  virtual std::string getFailureReason() { return {}; }
  // The capturer's own grab into the frame, telling what it knows in info.
  virtual int doCapture(ScreenFrame& frame, CaptureInfo* info) = 0;

  std::shared_ptr<ScreenContext> context;
  Callback* callback = nullptr;
  bool refreshPending = true;  // the next capture refreshes the window model and reports the display
  // Set while the share is paused; every binding a capturer starts later reads it and starts paused.
  std::atomic<bool> paused{false};
  bool cursorInFrame = false;
};

// The Windows capturers' base: the common capture step around doCapture (shared-display watch,
// window-model refresh, statistics, mask, background and cursor painting, display report), the
// shared application brought to the front, and window animations off while the capturer lives.
class ScreenCapturerWin : public ScreenCapturer {
 public:
  explicit ScreenCapturerWin(std::shared_ptr<ScreenContext> ctx);
  ~ScreenCapturerWin() override;

  int capture(ScreenFrame& frame) override;
  int selectSharedDisplay(int32_t displayId) override;
  int addSharedApp(int32_t pid) override;
  int updateSourceConfig(const SourceConfig& config) override;
  bool bringAppToTop(int32_t pid) override;
  bool bringWindowToTop(HWND window) override;
  void checkMonitor() override;
  // Each capturer's own set-up extends this base part.
  virtual bool initCapturer();

  // Turns the system's window animations off (kept to restore at destruction); false when the
  // setting can't be read.
  bool disableSystemAnimation();

  struct CheckerDeleter {
    void operator()(MonitorChecker* c) const { deleteSharedDisplay(c); }
  };

  std::unique_ptr<ANIMATIONINFO> savedAnimation;
  std::unique_ptr<MonitorChecker, CheckerDeleter> sharedDisplay;  // only while screen sharing
  bool ipcFallbackPending = false;  // every capture answers -2: the capturer must be replaced
  CaptureStats stats{"ScreenCapturer", 15000};
};

}  // namespace jix
