// Capture of one window in three interchangeable ways: PrintWindow (type 1), a capture object of
// the window-capture library (type 2) or a shared texture that another process announces by
// handle (type 3). The magnifier worker captures its host window with it, the delegating capturer
// the window its host announces; it implements the interface that the delegating capturer is built
// against (jix::WindowCapturer), and installWindowCapture puts it behind that interface's factories.
//
// Threads: one thread at a time (the owner's).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "jix/frame_checks.h"
#include "jix/pwnd_capturer.h"
#include "jix/shtex_capturer.h"
#include "jix/velt_loader.h"
#include "jix/window_capturer.h"

namespace jix {

// The frame's record as the library fills it (the same layout, checked where it is defined).
velt::Picture* veltPicture(FrameData& data);

// A capture object of the library, released with the session.
class VeltSession final : public WgcSession {
 public:
  explicit VeltSession(velt::Capture* capture) : capture(capture) {}
  ~VeltSession() override;
  VeltSession(const VeltSession&) = delete;
  VeltSession& operator=(const VeltSession&) = delete;
  bool init(bool) override { return capture->init(1); }

  velt::Capture* capture;
};

// The shared-texture capturer behind the delegating capturer's interface.
class SharedTexture final : public SharedTextureCapture {
 public:
  class Capturer : public ShtexCapturer {
   public:
    [[nodiscard]] HWND hostWindow() const { return dpiWindow; }
  };
  bool preinit() override { return capturer.preinit(); }
  bool init(uint32_t value) override {
    return capturer.init(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)));
  }
  void setHostWindow(uint32_t window) override {
    capturer.setDpiWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)));
  }
  [[nodiscard]] uint32_t hostWindow() const override {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(capturer.hostWindow()));
  }

  Capturer capturer;
};

// The library's capture objects and shared textures behind the delegating capturer's factories,
// and this WindowCapturer as its window capture.
void installWindowCapture();

}  // namespace jix

class WindowCapturer : public jix::WindowCapturer {
 public:
  WindowCapturer();
  ~WindowCapturer() override;
  WindowCapturer(const WindowCapturer&) = delete;
  WindowCapturer& operator=(const WindowCapturer&) = delete;

  // target: a window (types 1 and 2) or a shared texture's handle (type 3).
  bool init(uint32_t target, int32_t type) override;
  void setMaxSize(int32_t width, int32_t height) override;
  // 0; -1 no picture from the library; -2 nothing to capture with; the checkers' results.
  int capture(jix::ScreenFrame& frame) override;
  void setInvertColors(bool on) override;
  void stop() override;

  // The capture objects of each type (null when not made).
  [[nodiscard]] velt::Capture* wgc() const;
  [[nodiscard]] jix::SharedTexture* sharedTexture() const;

  HWND window = nullptr;  // the window the frames show (type 3: the host's window)
  std::unique_ptr<jix::PwndCapturer> pwnd;
  std::unique_ptr<jix::BlankFrameChecker> checker;
  jix::CaptureStats statistics{"WindowCapturer", 15000};
};
