// The runtime's state: one record per magnifier control, kept while the control lives.
#include "magnification/magnification.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

struct Control {
  RECT source{};
  MAGTRANSFORM transform{};
  MAGCOLOREFFECT effect{};
  DWORD filterMode = MW_FILTERMODE_EXCLUDE;
  std::vector<HWND> filter;
  MagImageScalingCallback callback = nullptr;
};

struct State {
  std::mutex lock;
  int initialized = 0;
  qev::magnification::Failures failures;
  std::map<HWND, Control> controls;
};

bool envOn(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, "1") == 0;
}

State& state() {
  static State* s = [] {
    auto* st = new State;
    st->failures.initialize = envOn("QEV_MAG_FAIL_INITIALIZE");
    st->failures.createControl = envOn("QEV_MAG_FAIL_CONTROL");
    return st;
  }();
  return *s;
}

MAGTRANSFORM identityTransform() {
  MAGTRANSFORM t{};
  for (int i = 0; i < 3; ++i) t.v[i][i] = 1.0f;
  return t;
}

MAGCOLOREFFECT identityEffect() {
  MAGCOLOREFFECT e{};
  for (int i = 0; i < 5; ++i) e.transform[i][i] = 1.0f;
  return e;
}

LRESULT CALLBACK magnifierProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  State& s = state();
  switch (msg) {
    case WM_NCCREATE: {
      std::lock_guard hold(s.lock);
      if (s.failures.createControl) return FALSE;
      Control c;
      c.transform = identityTransform();
      c.effect = identityEffect();
      s.controls[hwnd] = c;
      break;
    }
    case WM_NCDESTROY: {
      std::lock_guard hold(s.lock);
      s.controls.erase(hwnd);
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HINSTANCE selfModule() {
  HMODULE m = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&magnifierProc), &m);
  return m;
}

// Runs f on the control's record under the lock; false (ERROR_INVALID_WINDOW_HANDLE) for a window
// that is no magnifier control or a runtime that is not initialised.
template <typename F>
BOOL withControl(HWND hwnd, F&& f) {
  State& s = state();
  std::lock_guard hold(s.lock);
  auto it = s.controls.find(hwnd);
  if (s.initialized == 0 || it == s.controls.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return f(it->second) ? TRUE : FALSE;
}

}  // namespace

extern "C" {

BOOL WINAPI MagInitialize() {
  State& s = state();
  std::lock_guard hold(s.lock);
  if (s.failures.initialize) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (s.initialized == 0) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = magnifierProc;
    wc.hInstance = selfModule();
    wc.lpszClassName = WC_MAGNIFIERW;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return FALSE;
  }
  ++s.initialized;
  return TRUE;
}

BOOL WINAPI MagUninitialize() {
  State& s = state();
  std::lock_guard hold(s.lock);
  if (s.initialized == 0) return FALSE;
  if (--s.initialized == 0) UnregisterClassW(WC_MAGNIFIERW, selfModule());
  return TRUE;
}

BOOL WINAPI MagSetWindowSource(HWND hwnd, RECT rect) {
  return withControl(hwnd, [&](Control& c) {
    c.source = rect;
    return true;
  });
}

BOOL WINAPI MagGetWindowSource(HWND hwnd, RECT* pRect) {
  if (pRect == nullptr) return FALSE;
  return withControl(hwnd, [&](Control& c) {
    *pRect = c.source;
    return true;
  });
}

BOOL WINAPI MagSetColorEffect(HWND hwnd, PMAGCOLOREFFECT pEffect) {
  return withControl(hwnd, [&](Control& c) {
    c.effect = pEffect != nullptr ? *pEffect : identityEffect();
    return true;
  });
}

BOOL WINAPI MagGetColorEffect(HWND hwnd, PMAGCOLOREFFECT pEffect) {
  if (pEffect == nullptr) return FALSE;
  return withControl(hwnd, [&](Control& c) {
    *pEffect = c.effect;
    return true;
  });
}

BOOL WINAPI MagSetWindowTransform(HWND hwnd, PMAGTRANSFORM pTransform) {
  if (pTransform == nullptr) return FALSE;
  return withControl(hwnd, [&](Control& c) {
    c.transform = *pTransform;
    return true;
  });
}

BOOL WINAPI MagGetWindowTransform(HWND hwnd, PMAGTRANSFORM pTransform) {
  if (pTransform == nullptr) return FALSE;
  return withControl(hwnd, [&](Control& c) {
    *pTransform = c.transform;
    return true;
  });
}

BOOL WINAPI MagSetWindowFilterList(HWND hwnd, DWORD dwFilterMode, int count, HWND* pHWND) {
  if (count < 0 || (count > 0 && pHWND == nullptr) ||
      (dwFilterMode != MW_FILTERMODE_EXCLUDE && dwFilterMode != MW_FILTERMODE_INCLUDE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return withControl(hwnd, [&](Control& c) {
    c.filterMode = dwFilterMode;
    c.filter.assign(pHWND, pHWND + count);
    return true;
  });
}

// The number of windows in the list; up to count of them copied.
int WINAPI MagGetWindowFilterList(HWND hwnd, DWORD* pdwFilterMode, int count, HWND* pHWND) {
  int n = 0;
  const BOOL ok = withControl(hwnd, [&](Control& c) {
    if (pdwFilterMode != nullptr) *pdwFilterMode = c.filterMode;
    n = static_cast<int>(c.filter.size());
    if (pHWND != nullptr)
      for (int i = 0; i < n && i < count; ++i) pHWND[i] = c.filter[i];
    return true;
  });
  return ok ? n : -1;
}

BOOL WINAPI MagSetImageScalingCallback(HWND hwnd, MagImageScalingCallback callback) {
  return withControl(hwnd, [&](Control& c) {
    c.callback = callback;
    return true;
  });
}

}  // extern "C"

namespace qev::magnification {

void setFailures(const Failures& f) {
  State& s = state();
  std::lock_guard hold(s.lock);
  s.failures = f;
}

int initializeCount() {
  State& s = state();
  std::lock_guard hold(s.lock);
  return s.initialized;
}

std::vector<HWND> filterList(HWND control, DWORD* mode) {
  State& s = state();
  std::lock_guard hold(s.lock);
  auto it = s.controls.find(control);
  if (it == s.controls.end()) return {};
  if (mode != nullptr) *mode = it->second.filterMode;
  return it->second.filter;
}

}  // namespace qev::magnification
