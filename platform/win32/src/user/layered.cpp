// Layered windows: attributes read back and the last surface of UpdateLayeredWindow. A surface
// lives as long as its window: erasing the window drops it (forgetLayeredSurfaceLocked).
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "../gdi/gdi_internal.h"
#include "state.h"
#include "win32/layered_test.h"

using namespace qev::win32::user;

namespace {

struct Surfaces {
  std::mutex mu;
  std::unordered_map<std::uintptr_t, qev::win32::layered::Surface> byWindow;
  std::function<void(HWND)> updateHold;  // under mu
};
Surfaces& surfaces() {
  static auto* s = new Surfaces;
  return *s;
}

}  // namespace

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  std::lock_guard lock(mgr().mu);
  Window* w = find(hwnd);
  if (w == nullptr || !(w->exStyle & WS_EX_LAYERED) || w->layeredFlags == 0) {
    SetLastError(w == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (key != nullptr) *key = w->colorKey;
  if (alpha != nullptr) *alpha = w->alpha;
  if (flags != nullptr) *flags = w->layeredFlags;
  return TRUE;
}

BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* dst, SIZE* size, HDC src, POINT* srcAt, COLORREF key,
                         BLENDFUNCTION* blend, DWORD flags) {
  {
    std::lock_guard lock(mgr().mu);
    Window* w = find(hwnd);
    if (w == nullptr || !(w->exStyle & WS_EX_LAYERED)) {
      SetLastError(w == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  RECT r{};
  GetWindowRect(hwnd, &r);
  const int x = dst != nullptr ? dst->x : r.left, y = dst != nullptr ? dst->y : r.top;
  const int cx = size != nullptr ? size->cx : r.right - r.left, cy = size != nullptr ? size->cy : r.bottom - r.top;
  qev::win32::layered::Surface s;
  if (src != nullptr && size != nullptr) {
    qev::win32::gdi::detail::Pixels p;
    if (!qev::win32::gdi::detail::bitmapPixels(qev::win32::gdi::detail::memoryDcBitmap(src), p)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const int sx = srcAt != nullptr ? srcAt->x : 0, sy = srcAt != nullptr ? srcAt->y : 0;
    if (sx < 0 || sy < 0 || sx + cx > p.width || sy + cy > p.height) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    s.width = cx;
    s.height = cy;
    s.pixels.resize(static_cast<std::size_t>(cx) * cy);
    for (int row = 0; row < cy; ++row) {
      const int memRow = p.bottomUp ? p.height - 1 - (sy + row) : sy + row;
      std::memcpy(&s.pixels[static_cast<std::size_t>(row) * cx],
                  p.bits + (static_cast<std::size_t>(memRow) * p.width + sx) * 4, static_cast<std::size_t>(cx) * 4);
    }
  }
  if (blend != nullptr) s.blend = *blend;
  s.flags = flags;
  s.colorKey = key;
  std::function<void(HWND)> hold;
  {
    std::lock_guard lock(surfaces().mu);
    hold = surfaces().updateHold;
  }
  if (hold) hold(hwnd);
  {
    // Kept only for a window that still exists: one destroyed since the check above has been
    // forgotten already, and a slot made now would never be dropped.
    std::lock_guard windows(mgr().mu);
    if (find(hwnd) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    std::lock_guard lock(surfaces().mu);
    auto& slot = surfaces().byWindow[reinterpret_cast<std::uintptr_t>(hwnd)];
    s.updates = slot.updates + 1;
    if (s.pixels.empty()) {  // no new surface: the old one stays
      s.width = slot.width;
      s.height = slot.height;
      s.pixels = std::move(slot.pixels);
    }
    slot = std::move(s);
  }
  if (dst != nullptr || size != nullptr)
    SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

namespace qev::win32::user {

void forgetLayeredSurfaceLocked(HWND hwnd) {
  std::lock_guard lock(surfaces().mu);
  surfaces().byWindow.erase(reinterpret_cast<std::uintptr_t>(hwnd));
}

}  // namespace qev::win32::user

namespace qev::win32::layered {

bool surface(HWND hwnd, Surface& out) {
  if (!IsWindow(hwnd)) return false;
  std::lock_guard lock(surfaces().mu);
  auto it = surfaces().byWindow.find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == surfaces().byWindow.end()) return false;
  out = it->second;
  return true;
}

std::size_t surfacesKept() {
  std::lock_guard lock(surfaces().mu);
  return surfaces().byWindow.size();
}

void setUpdateHold(std::function<void(HWND)> hold) {
  std::lock_guard lock(surfaces().mu);
  surfaces().updateHold = std::move(hold);
}

}  // namespace qev::win32::layered
