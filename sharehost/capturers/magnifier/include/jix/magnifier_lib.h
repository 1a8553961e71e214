// The one object that touches the magnifier runtime ("Magnification.dll", bound at run time): it
// binds the eleven entry points, chooses the capture mode, registers "JIX_MagHostWindow" and makes
// and places the windows the runtime renders into. Owned and driven by one magnifier capture
// worker, on that worker's thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "jix/dest_composition.h"
#include "jix/shared_lib.h"
#include "jix/window_capturer.h"
#include "magnification/magnification.h"

namespace jix {

struct DestCompositionDeleter {
  void operator()(DestComposition* d) const { DestComposition::destroy(d); }
};

enum MagMode : int32_t {
  MAG_MODE_CALLBACK = 0,
  MAG_MODE_HOST_WINDOW = 1,
  MAG_MODE_WGC = 2,
  MAG_MODE_PRESENT_HOOK = 3,
};

inline constexpr wchar_t kMagHostWindowClass[] = L"JIX_MagHostWindow";

class MagnifierLib : public SharedLib {
 public:
  MagnifierLib();
  ~MagnifierLib() override;

  bool isReady() const;
  bool initialize(bool showCursor, bool createDest);
  bool registerHostWindowClass();
  // True when the rectangle changed.
  bool updateMagHostWindow(RECT r);
  void updateMagHostWindow(int width, int height);
  void setDestSize(int width, int height);
  // The result of its last system call; 0 when nothing was done.
  LONG_PTR updateDestWindow(RECT hostRect);
  bool setWindowSource(RECT r);

  // The mode the system and the options give before the adjustments of initialize.
  static int32_t getDefaultMagMode();

  bool initialized = false;
  HWND hostWindow = nullptr;
  HWND magWindow = nullptr;
  HWND ownerWindow = nullptr;
  HWND destWindow = nullptr;
  HINSTANCE instance = nullptr;
  RECT hostRectCopy{};
  RECT destRect{};
  int32_t hostWidth = 0;
  int32_t hostHeight = 0;
  RECT hostRect{};
  int32_t destWidth = 1920;
  int32_t destHeight = 1080;
  int32_t mode = MAG_MODE_CALLBACK;
  std::unique_ptr<WindowCapturer> windowCapturer;
  std::unique_ptr<DestComposition, DestCompositionDeleter> destComposition;
  bool colorEffectOn = false;

  PFN_MagInitialize MagInitialize = nullptr;
  PFN_MagUninitialize MagUninitialize = nullptr;
  PFN_MagSetWindowSource MagSetWindowSource = nullptr;
  PFN_MagGetWindowSource MagGetWindowSource = nullptr;
  PFN_MagSetColorEffect MagSetColorEffect = nullptr;
  PFN_MagGetColorEffect MagGetColorEffect = nullptr;
  PFN_MagSetWindowTransform MagSetWindowTransform = nullptr;
  PFN_MagGetWindowTransform MagGetWindowTransform = nullptr;
  PFN_MagSetWindowFilterList MagSetWindowFilterList = nullptr;
  PFN_MagGetWindowFilterList MagGetWindowFilterList = nullptr;
  PFN_MagSetImageScalingCallback MagSetImageScalingCallback = nullptr;

 private:
  bool createMagHostWindows(bool showCursor, bool createDest);
  // Destroys the windows made so far (a failed initialize would otherwise keep the class
  // registered, and every later initialize in the process would fail).
  void destroyWindows();
  bool allBound() const;
};

}  // namespace jix
