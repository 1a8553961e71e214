#include "jix/magnifier_lib.h"

#include <sstream>
#include <string>

#include "jix/capture_options.h"
#include "jix/frame_scaler.h"
#include "jix/host_helpers.h"
#include "jix/host_log.h"
#include "jix/monitor_manager.h"
#include "jix/present_hooks.h"

namespace jix {
namespace {

LRESULT CALLBACK magHostWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(hwnd, msg, wp, lp);
}

std::string addr(const void* p) {
  std::ostringstream s;
  s << p;
  return s.str();
}

std::string err() { return std::to_string(GetLastError()); }

// Inverts red, green and blue; keeps alpha.
MAGCOLOREFFECT invertingEffect() {
  MAGCOLOREFFECT e{};
  e.transform[0][0] = e.transform[1][1] = e.transform[2][2] = -1.0f;
  e.transform[3][3] = e.transform[4][4] = 1.0f;
  e.transform[4][0] = e.transform[4][1] = e.transform[4][2] = 1.0f;
  return e;
}

constexpr UINT kPlaceFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;
constexpr DWORD kPopup = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

template <typename F>
void bind(HMODULE module, const char* name, F& slot) {
  slot = reinterpret_cast<F>(GetProcAddress(module, name));
  if (slot == nullptr)
    JIX_LOG(1, std::string("MagnifierLib, GetProcAddress failed on ") + name + ", err=" + err());
}

}  // namespace

MagnifierLib::MagnifierLib() {
  wchar_t dir[260];
  const UINT n = GetSystemDirectoryW(dir, 260);
  if (n >= 1 && n <= 259) loadLib(std::wstring(dir, n) + L"/Magnification.dll");
  if (module == nullptr && !loadLib(std::wstring(L"Magnification.dll"))) return;
  bind(module, "MagInitialize", MagInitialize);
  bind(module, "MagUninitialize", MagUninitialize);
  bind(module, "MagSetWindowSource", MagSetWindowSource);
  bind(module, "MagGetWindowSource", MagGetWindowSource);
  bind(module, "MagSetColorEffect", MagSetColorEffect);
  bind(module, "MagGetColorEffect", MagGetColorEffect);
  bind(module, "MagSetWindowTransform", MagSetWindowTransform);
  bind(module, "MagGetWindowTransform", MagGetWindowTransform);
  bind(module, "MagSetWindowFilterList", MagSetWindowFilterList);
  bind(module, "MagGetWindowFilterList", MagGetWindowFilterList);
  bind(module, "MagSetImageScalingCallback", MagSetImageScalingCallback);
}

MagnifierLib::~MagnifierLib() {
  MagInitialize = nullptr;
  MagUninitialize = nullptr;
  MagSetWindowSource = nullptr;
  MagGetWindowSource = nullptr;
  MagSetColorEffect = nullptr;
  MagGetColorEffect = nullptr;
  MagSetWindowTransform = nullptr;
  MagGetWindowTransform = nullptr;
  MagSetWindowFilterList = nullptr;
  MagGetWindowFilterList = nullptr;
  MagSetImageScalingCallback = nullptr;
  destComposition.reset();
  windowCapturer.reset();
}

bool MagnifierLib::allBound() const {
  return MagInitialize && MagUninitialize && MagSetWindowSource && MagGetWindowSource &&
         MagSetColorEffect && MagGetColorEffect && MagSetWindowTransform && MagGetWindowTransform &&
         MagSetWindowFilterList && MagGetWindowFilterList && MagSetImageScalingCallback;
}

bool MagnifierLib::isReady() const { return allBound() && initialized; }

int32_t MagnifierLib::getDefaultMagMode() { return getDefaultMagnifierMode(); }

bool MagnifierLib::initialize(bool showCursor, bool createDest) {
  if (initialized) return true;
  if (!allBound()) return false;
  const int64_t t0 = nowMs();
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&magHostWindowProc), &self))
    return false;
  instance = self;
  if (!MagInitialize()) return false;

  const int64_t t1 = nowMs();
  const GlobalCaptureOptions& o = GlobalCaptureOptions::instance();
  mode = getDefaultMagMode();
  const int32_t preferred = o.magPreferredMode.load();
  if (hdxEnabled.load() && preferred == 2) {
    mode = MAG_MODE_PRESENT_HOOK;
  } else if (mode == MAG_MODE_HOST_WINDOW && preferred == 1 &&
             MonitorManager::instance().getMonitorCount() == 1) {
    mode = MAG_MODE_CALLBACK;
  }
  if ((o.magCaptureOnHost.load() || !o.isCaptureHost.load()) && mode != MAG_MODE_CALLBACK &&
      GetSystemMetrics(SM_CMONITORS) == 1) {
    JIX_LOG(3, "MagnifierLib::initialize, force mode callback, mode=" + std::to_string(mode));
    mode = MAG_MODE_CALLBACK;
  }

  if (registerHostWindowClass()) {
    const int64_t t2 = nowMs();
    if (createMagHostWindows(showCursor, createDest)) {
      const int64_t t3 = nowMs();
      JIX_LOG(3, "MagnifierLib::initialize, mode=" + std::to_string(mode) + ", d1=" + std::to_string(t1 - t0) +
                     ", d2=" + std::to_string(t2 - t1) + ", d3=" + std::to_string(t3 - t0));
      initialized = true;
      return true;
    }
    destroyWindows();
    UnregisterClassW(kMagHostWindowClass, instance);
  }
  MagUninitialize();
  return false;
}

bool MagnifierLib::registerHostWindowClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = magHostWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kMagHostWindowClass;
  if (RegisterClassExW(&wc) != 0) return true;
  JIX_LOG(1, "MagnifierLib::registerHostWindowClass, failed, err=" + err() + ", this=" + addr(this));
  return false;
}

bool MagnifierLib::createMagHostWindows(bool showCursor, bool createDest) {
  const bool callback = mode == MAG_MODE_CALLBACK;
  const int64_t t0 = nowMs();
  hostWindow = CreateWindowExW(callback ? WS_EX_LAYERED : 0, kMagHostWindowClass, L"",
                               callback ? WS_CLIPCHILDREN : kPopup, 0, 0, 0, 0, nullptr, nullptr, instance,
                               nullptr);
  if (hostWindow == nullptr) {
    JIX_LOG(1, "createMagHostWindows, failed to create host window, err=" + err() + ", this=" + addr(this));
    return false;
  }
  if (!callback) {
    LONG_PTR ex = GetWindowLongPtrW(hostWindow, GWL_EXSTYLE) | WS_EX_LAYERED;
    if (mode == MAG_MODE_HOST_WINDOW) ex |= WS_EX_TOOLWINDOW;
    SetWindowLongPtrW(hostWindow, GWL_EXSTYLE, ex);
    SetLayeredWindowAttributes(hostWindow, 0, 0, LWA_ALPHA);
  }
  const int64_t t1 = nowMs();
  magWindow = CreateWindowExW(0, WC_MAGNIFIERW, L"JIX Magnifier Control",
                              WS_CHILD | WS_VISIBLE | (showCursor ? MS_SHOWMAGNIFIEDCURSOR : 0), 0, 0, 0, 0,
                              hostWindow, nullptr, instance, nullptr);
  if (magWindow == nullptr) {
    JIX_LOG(1, "createMagHostWindows failed to create mag window, err=" + err() + ", this=" + addr(this));
    return false;
  }
  const int64_t t2 = nowMs();
  int64_t t3 = t2, t4 = t2;
  if (mode == MAG_MODE_HOST_WINDOW || mode == MAG_MODE_WGC) {
    ownerWindow = CreateWindowExW(WS_EX_LAYERED, kMagHostWindowClass, L"", kPopup, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, nullptr);
    t3 = nowMs();
    if (ownerWindow != nullptr) {
      ShowWindow(ownerWindow, SW_HIDE);
      SetWindowLongPtrW(hostWindow, GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(ownerWindow));
    }
    t4 = nowMs();
  }
  if (mode == MAG_MODE_HOST_WINDOW && createDest) {
    const int64_t t5 = nowMs();
    destWindow = CreateWindowExW(0, kMagHostWindowClass, L"", kPopup, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    const int64_t t6 = nowMs();
    if (destWindow != nullptr) {
      SetWindowLongPtrW(destWindow, GWL_EXSTYLE,
                        GetWindowLongPtrW(destWindow, GWL_EXSTYLE) | WS_EX_LAYERED | WS_EX_TRANSPARENT);
      SetLayeredWindowAttributes(destWindow, 0, 0, LWA_ALPHA);
      SetWindowLongPtrW(destWindow, GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(ownerWindow));
      ShowWindow(destWindow, SW_SHOW);
    }
    const int64_t t7 = nowMs();
    if (destWindow != nullptr) {
      std::unique_ptr<DestComposition, DestCompositionDeleter> composition(new DestComposition);
      if (composition->init(destWindow)) {
        destComposition = std::move(composition);
      } else {
        DestroyWindow(destWindow);
        destWindow = nullptr;
      }
    }
    const int64_t t8 = nowMs();
    JIX_LOG(3, "MagnifierLib::W, d1=" + std::to_string(t1 - t0) + ", d2=" + std::to_string(t2 - t1) +
                   ", d3=" + std::to_string(t3 - t2) + ", d4=" + std::to_string(t4 - t3) +
                   ", d5=" + std::to_string(t6 - t5) + ", d6=" + std::to_string(t7 - t6) +
                   ", d7=" + std::to_string(t8 - t7));
  }
  if (mode == MAG_MODE_PRESENT_HOOK) hdxTargetWindow.store(magWindow);
  if (GlobalCaptureOptions::instance().magProcessImage.load()) {
    MAGCOLOREFFECT e = invertingEffect();
    colorEffectOn = MagSetColorEffect(magWindow, &e) != FALSE;
    if (!colorEffectOn) JIX_LOG(2, "createMagHostWindows, failed to set effect, this=" + addr(this));
  }
  ShowWindow(hostWindow, mode == MAG_MODE_HOST_WINDOW || mode == MAG_MODE_WGC ? SW_SHOW : SW_HIDE);
  return true;
}

void MagnifierLib::destroyWindows() {
  destComposition.reset();
  for (HWND* w : {&destWindow, &hostWindow, &ownerWindow}) {
    if (*w != nullptr && IsWindow(*w)) DestroyWindow(*w);
    *w = nullptr;
  }
  if (magWindow != nullptr && hdxTargetWindow.load() == magWindow) hdxTargetWindow.store(nullptr);
  magWindow = nullptr;  // a child of the host, gone with it
}

bool MagnifierLib::updateMagHostWindow(RECT r) {
  if (r.left == hostRect.left && r.top == hostRect.top && r.right == hostRect.right &&
      r.bottom == hostRect.bottom)
    return false;
  hostRect = r;
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  JIX_LOG(3, "MagnifierLib::updateMagHostWindow, w=" + std::to_string(w) + ", h=" + std::to_string(h));
  if (hostWindow != nullptr && IsWindow(hostWindow)) SetWindowPos(hostWindow, nullptr, r.left, r.top, w, h, kPlaceFlags);
  if (magWindow != nullptr && IsWindow(magWindow)) SetWindowPos(magWindow, nullptr, 0, 0, w, h, kPlaceFlags);
  if (destWindow != nullptr) updateDestWindow(r);
  return true;
}

void MagnifierLib::updateMagHostWindow(int width, int height) {
  if (width == hostWidth && height == hostHeight) return;
  JIX_LOG(3, "MagnifierLib::updateMagHostWindow, nw=" + std::to_string(width) + ", nh=" + std::to_string(height) +
                 ", ow=" + std::to_string(hostWidth) + ", oh=" + std::to_string(hostHeight));
  hostWidth = width;
  hostHeight = height;
  SetWindowPos(hostWindow, nullptr, 0, 0, width, height, kPlaceFlags);
  SetWindowPos(magWindow, nullptr, 0, 0, width, height, kPlaceFlags);
}

void MagnifierLib::setDestSize(int width, int height) {
  destWidth = width;
  destHeight = height;
  if (windowCapturer) windowCapturer->setMaxSize(width, height);
  if (hostWindow != nullptr && IsWindow(hostWindow) && destWindow != nullptr) {
    RECT r{};
    GetWindowRect(hostWindow, &r);
    updateDestWindow(r);
  }
}

LONG_PTR MagnifierLib::updateDestWindow(RECT r) {
  if (destWindow == nullptr || !IsWindow(destWindow)) return 0;
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  const Size fit = fitSize(w, h, destWidth, destHeight);
  JIX_LOG(3, "MagnifierLib::updateDestWindow, hostSize=" + std::to_string(w) + "x" + std::to_string(h) +
                 ", destSize=" + std::to_string(fit.width) + "x" + std::to_string(fit.height));
  hostRectCopy = r;
  destRect = RECT{r.left, r.top, r.left + fit.width, r.top + fit.height};
  LONG_PTR result = SetWindowPos(destWindow, nullptr, r.left, r.top, fit.width, fit.height, kPlaceFlags);
  if (destComposition && w != 0 && h != 0) {
    IDCompositionScaleTransform* scale = nullptr;
    result = destComposition->compositionDevice->CreateScaleTransform(&scale);
    if (SUCCEEDED(result)) {
      scale->SetCenterX(0.0f);
      scale->SetCenterY(0.0f);
      scale->SetScaleX(static_cast<float>(fit.width) / static_cast<float>(w));
      scale->SetScaleY(static_cast<float>(fit.height) / static_cast<float>(h));
      result = destComposition->compositionVisual->SetTransform(scale);
      scale->Release();
    }
  }
  return result;
}

bool MagnifierLib::setWindowSource(RECT r) {
  if (MagSetWindowSource == nullptr || !MagSetWindowSource(magWindow, r)) return false;
  if (destComposition) destComposition->updateWindowSource(hostWindow);
  return true;
}

}  // namespace jix
