// The GDI capturers of the capturer interface: ScreenCapturerGdi (display sharing, and window
// sharing in general) and WindowCapturerGdi (window sharing through GdiWindowCapturer). Each owns
// one single-thread binding over its GDI capturer base, so a frame is grabbed on the engine's
// capturer thread when the engine asks, straight into the engine's frame. The base brings the
// worker up to date with the shared display, the largest capture size, the shared window and the
// content type, checks the capture rectangle and fills the CaptureInfo.
//
// The share's paused state lives in the capturer's `paused` field: a binding made while it is set
// starts paused, so a pause given before the first capture, or before the capture that rebuilds
// the binding after stop, holds.
//
// Threads: everything runs on the engine's capturer thread, construction and destruction included.
#pragma once

#include <memory>
#include <string>

#include "jix/capture_options.h"
#include "jix/capture_threads.h"
#include "jix/gdi_capturer.h"
#include "jix/host_log.h"
#include "jix/monitor_manager.h"
#include "jix/region.h"
#include "jix/screen_capturer.h"
#include "jix/win_hooks.h"
#include "jix/win_sys_api.h"

namespace jix {

class ScreenCapturerGdi : public ScreenCapturerWin {
 public:
  class CapturerBase {
   public:
    virtual ~CapturerBase() = default;
    virtual int capture(ScreenFrame* frame, CaptureInfo* info) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
  };

  explicit ScreenCapturerGdi(std::shared_ptr<ScreenContext> ctx);
  ~ScreenCapturerGdi() override;

  void pause() override;
  void resume() override;
  void stop() override;
  int setCaptureFps(int32_t) override { return KM_ERR_INVALID_STATE; }
  bool canCropWindows() override { return true; }
  int doCapture(ScreenFrame& frame, CaptureInfo* info) override;
  bool initCapturer() override;

  bool mtc = false;
  bool mts = false;
  std::unique_ptr<CapturerBase> binding;
};

class WindowCapturerGdi : public ScreenCapturerWin {
 public:
  class CapturerBase {
   public:
    virtual ~CapturerBase() = default;
    virtual int capture(ScreenFrame* frame, CaptureInfo* info) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
  };

  explicit WindowCapturerGdi(std::shared_ptr<ScreenContext> ctx);
  ~WindowCapturerGdi() override;

  void pause() override;
  void resume() override;
  void stop() override;
  int setCaptureFps(int32_t) override { return KM_ERR_INVALID_STATE; }
  bool canCropWindows() override { return true; }
  int doCapture(ScreenFrame& frame, CaptureInfo* info) override;
  bool initCapturer() override;

  bool mtc = false;
  std::unique_ptr<CapturerBase> binding;
};

namespace detail {

// What the screen and window bases share; Screen selects the screen base's extra steps (largest
// capture size, layered windows, quality), which the window worker has no use for.
template <typename Interface, typename WorkerT, typename FrameT, bool Screen>
class GdiBaseImpl : public Interface {
 public:
  using Worker = WorkerT;
  using Frame = FrameT;

  ~GdiBaseImpl() override { context.reset(); }

  int capture(ScreenFrame* frame, CaptureInfo* info) override { return captureInto(frame, info); }
  virtual int captureInto(ScreenFrame* frame, CaptureInfo* info) = 0;

  bool isBlocked() {
    WindowManager* wm = getWindowManager();
    return wm != nullptr && wm->isBlocked();
  }

  bool init(std::shared_ptr<ScreenContext> ctx, int32_t mode) {
    JIX_LOG(3, std::string(name()) + "::init, scaleMode=" + std::to_string(mode) + ", this=" + hexId(this));
    context = std::move(ctx);
    scaleMode = mode;
    return true;
  }

  WindowManager* getWindowManager() { return context ? context->windowManager.get() : nullptr; }
  Worker* createCaptureWorker() {
    auto* w = new Worker;
    if constexpr (Screen) w->scaleMode = scaleMode;
    return w;
  }
  void destroyCaptureWorker(Worker* w) { delete w; }
  void onWorkerCaptured(Worker*, int) {}
  void stopWork() {}
  void pauseWork() {}
  void resumeWork() {}

  bool BeforeCapture(Worker* worker) {
    WindowManager* wm = getWindowManager();
    if (worker == nullptr || wm == nullptr) return false;
    const int32_t id = wm->sharedDisplayId.load();
    Rect source;
    {
      std::lock_guard lock(wm->mutex());
      source = Rect{wm->sourceRect.left, wm->sourceRect.top, wm->sourceRect.right, wm->sourceRect.bottom};
    }
    if (id != worker->displayId || !(source == worker->displayRect)) {
      const MonitorInfo m = MonitorManager::instance().getMonitor(id);
      if (m.displayId != id) {
        JIX_LOG(1, std::string(name()) + "::BeforeCapture, cannot find display! displayId=" + std::to_string(id) +
                       ", this=" + hexId(this));
        return true;
      }
      worker->setCaptureDisplay(id, m.device, source);
    }
    if constexpr (Screen) {
      if (context->maxWidth != worker->maxSize.width || context->maxHeight != worker->maxSize.height) {
        worker->maxSize = Size{context->maxWidth, context->maxHeight};
        worker->dirty = true;
      }
      if (!isWindowsVersionOrGreater(2))
        worker->captureLayered = WinHookMgr::instance().isAeroEnabled() ? false : wm->layeredWindowSeen;
    }
    if (wm->shareType.load() != kShareScreen && GlobalCaptureOptions::instance().singleWindowMode.load()) {
      const auto windows = wm->getSharedWindows();
      if (windows.empty()) return false;
      worker->setCaptureWindow(windows.front());
    } else {
      worker->setCaptureWindow(nullptr);
    }
    if constexpr (Screen) worker->quality = context->contentType == 1 ? 0 : 2;
    return true;
  }

  int capture2(Worker* worker, ScreenFrame* frame, CaptureInfo* info) {
    if (frame == nullptr || worker == nullptr || !context) return KM_ERR_INVALID_PARAM;
    WindowManager* wm = getWindowManager();
    const Rect rect = context->getCaptureRect();
    if (rect.width() == 0 || rect.height() == 0) {
      if (!emptyRectLogged) {
        emptyRectLogged = true;
        JIX_LOG(2, std::string(name()) + "::capture2, capture rect is empty");
      }
      const bool windowsNamed = wm != nullptr && wm->shareType.load() != kShareScreen && !wm->getSharedWindows().empty();
      return windowsNamed ? KM_ERR_EMPTY_WINDOW_RECT : KM_ERR_EMPTY_CAPTURE_RECT;
    }
    emptyRectLogged = false;
    int r;
    if constexpr (Screen) r = worker->captureScreen(*frame, rect);
    else r = worker->captureScreen(*frame);
    if (r != 0 || info == nullptr) return r;
    info->cursorInFrame = false;
    info->paintMask = Screen ? worker->blitUsed : false;  // a blit from the screen shows what lies in front
    info->topDown = false;
    if (wm != nullptr) {
      info->sharedRegion = wm->getSharedRegion();
      info->maskRegion = wm->getMaskRegion();
      if (wm->shareType.load() != kShareScreen) info->uncoveredRegion = wm->getUncoveredRegion();
      info->displayId = wm->sharedDisplayId.load();
      const MonitorInfo m = MonitorManager::instance().getMonitor(info->displayId);
      info->scale = m.scale;
      info->rect = Rect{m.rect.left, m.rect.top, m.rect.right, m.rect.bottom};
    }
    return r;
  }

  std::shared_ptr<ScreenContext> context;
  int32_t scaleMode = 1;
  bool emptyRectLogged = false;

 private:
  static const char* name() { return Screen ? "GdiCapturerBase" : "GdiWindowCapturerBase"; }
};

}  // namespace detail

template <typename Frame>
class GdiCapturerBase : public detail::GdiBaseImpl<ScreenCapturerGdi::CapturerBase, GdiCapturer, Frame, true> {};

template <typename Frame>
class GdiWindowCapturerBase
    : public detail::GdiBaseImpl<WindowCapturerGdi::CapturerBase, GdiWindowCapturer, Frame, false> {};

}  // namespace jix
