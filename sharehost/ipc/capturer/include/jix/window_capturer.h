// The local window capture that the delegating capturer runs while its host announces a capture
// mode, with the shared-texture capture and the WGC session of the window-capture library it may
// hold: the interface that the window-capture component (sharehost/capturers/wgc, above this one)
// implements and installs through the factories below. Without it the defaults answer as an
// unavailable capture (init false, capture -2, preinit false, no session); tests install doubles.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "jix/screen_frame.h"
#include "jix/velt_loader.h"

namespace jix {

// A shared texture that another process announces by value, with that process's window.
class SharedTextureCapture {
 public:
  virtual ~SharedTextureCapture() = default;
  // Prepares the device before any value is known.
  virtual bool preinit() = 0;
  // Opens the texture that the value names.
  virtual bool init(uint32_t value) = 0;
  // The announcing process's window whose picture the texture holds (0: none known).
  virtual void setHostWindow(uint32_t window) = 0;
  [[nodiscard]] virtual uint32_t hostWindow() const = 0;
};

// A capture session of the outside WGC library.
class WgcSession {
 public:
  virtual ~WgcSession() = default;
  // The session's first operation.
  virtual bool init(bool enable) = 0;
};

class WindowCapturer {
 public:
  virtual ~WindowCapturer() = default;
  virtual void setMaxSize(int32_t width, int32_t height) { maxWidth = width, maxHeight = height; }
  // The window (or data value) to capture in the host's mode.
  virtual bool init(uint32_t data, int32_t mode);
  // 0 success, -2 nothing to capture with, else the inner capture's result.
  virtual int capture(ScreenFrame& frame);
  virtual void stop() {}
  virtual void setInvertColors(bool on) { invertColors = on; }

  int32_t maxWidth = 0;
  int32_t maxHeight = 0;
  bool invertColors = false;
  // Mode 3: the host's window whose picture the shared texture holds, set before init.
  uint32_t hostWindow = 0;
  std::unique_ptr<SharedTextureCapture> shtex;
  std::unique_ptr<WgcSession> wgcSession;
};

using WindowCapturerFactory = std::function<std::unique_ptr<WindowCapturer>()>;
using SharedTextureFactory = std::function<std::unique_ptr<SharedTextureCapture>()>;
using WgcSessionFactory = std::function<std::unique_ptr<WgcSession>()>;

// Empty functions bring the defaults back. Set before capturers run.
void setWindowCapturerFactory(WindowCapturerFactory factory);
void setSharedTextureFactory(SharedTextureFactory factory);
// A factory stands for a loaded velt library whose wgc_create makes the sessions.
void setWgcSessionFactory(WgcSessionFactory factory);

std::unique_ptr<WindowCapturer> createWindowCapturer();
std::unique_ptr<SharedTextureCapture> createSharedTextureCapture();
// A new session through wgc_create; null without the library or without an installed factory.
std::unique_ptr<WgcSession> createWgcSession();

// 2 when the release is above Windows 8.1, the velt library loads and supports WGC, and either
// ENABLE_MAG_FORCE_WGC is on or the border can be removed; 1 on Windows 8.1 and 10; else 0.
int32_t getDefaultMagnifierMode();

}  // namespace jix
