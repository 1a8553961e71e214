// Cursors and icons made from bitmaps, GetDCEx, the WIN.INI profile and rectangle arithmetic (win32/gdi_draw.h).
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "gdi_internal.h"
#include "win32/gdi_draw_test.h"
#include "windows.h"

namespace {

struct Icons {
  std::mutex mu;
  std::unordered_map<std::uintptr_t, qev::win32::gdi::IconImage> live;
  std::uintptr_t next = 0x7A0000;  // apart from the system cursors' and icons' tokens
};

Icons& icons() {
  static auto* i = new Icons;  // outlives static destructors that still destroy cursors
  return *i;
}

// The bitmap's pixels, row 0 on top; false when it is not a bitmap with pixels.
bool copyPixels(HBITMAP bm, std::vector<uint32_t>& out, int& w, int& h) {
  qev::win32::gdi::detail::Pixels p;
  if (!qev::win32::gdi::detail::bitmapPixels(bm, p)) return false;
  w = p.width;
  h = p.height;
  out.resize(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const int memRow = p.bottomUp ? h - 1 - y : y;
    std::memcpy(&out[static_cast<std::size_t>(y) * w], p.bits + static_cast<std::size_t>(memRow) * w * 4,
                static_cast<std::size_t>(w) * 4);
  }
  return true;
}

}  // namespace

namespace qev::win32::gdi {

bool iconImage(HICON icon, IconImage& out) {
  std::lock_guard lock(icons().mu);
  auto it = icons().live.find(reinterpret_cast<std::uintptr_t>(icon));
  if (it == icons().live.end()) return false;
  out = it->second;
  return true;
}

int liveIcons() {
  std::lock_guard lock(icons().mu);
  return static_cast<int>(icons().live.size());
}

}  // namespace qev::win32::gdi

HICON CreateIconIndirect(PICONINFO info) {
  if (info == nullptr || info->hbmMask == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  qev::win32::gdi::IconImage img;
  img.icon = info->fIcon != FALSE;
  img.hotspot = info->fIcon != FALSE ? POINT{0, 0} : POINT{static_cast<LONG>(info->xHotspot),
                                                             static_cast<LONG>(info->yHotspot)};
  int mw = 0, mh = 0;
  if (!copyPixels(info->hbmMask, img.mask, mw, mh)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (info->hbmColor != nullptr) {
    int cw = 0, ch = 0;
    if (!copyPixels(info->hbmColor, img.colour, cw, ch) || cw != mw || ch > mh) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    img.width = cw;
    img.height = ch;
    img.mask.resize(static_cast<std::size_t>(cw) * ch);
  } else {
    if (mh % 2 != 0) {  // AND mask over XOR mask
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    img.width = mw;
    img.height = mh / 2;
  }
  std::lock_guard lock(icons().mu);
  const std::uintptr_t k = icons().next;
  icons().next += 4;
  icons().live.emplace(k, std::move(img));
  return reinterpret_cast<HICON>(k);
}

BOOL DestroyCursor(HCURSOR cursor) {
  std::lock_guard lock(icons().mu);
  if (icons().live.erase(reinterpret_cast<std::uintptr_t>(cursor)) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

HDC GetDCEx(HWND hWnd, HRGN, DWORD flags) { return (flags & DCX_WINDOW) ? GetWindowDC(hWnd) : GetDC(hWnd); }

UINT GetProfileIntW(LPCWSTR, LPCWSTR, INT nDefault) { return static_cast<UINT>(nDefault); }

BOOL SetRect(LPRECT r, int l, int t, int rr, int b) {
  if (r == nullptr) return FALSE;
  *r = RECT{l, t, rr, b};
  return TRUE;
}
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (r == nullptr) return FALSE;
  r->left -= dx;
  r->top -= dy;
  r->right += dx;
  r->bottom += dy;
  return TRUE;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (r == nullptr) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
BOOL IsRectEmpty(const RECT* r) { return r == nullptr || r->right <= r->left || r->bottom <= r->top; }
BOOL IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
  if (d == nullptr || a == nullptr || b == nullptr) return FALSE;
  const RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
               std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *d = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *d = r;
  return TRUE;
}
BOOL UnionRect(LPRECT d, const RECT* a, const RECT* b) {
  if (d == nullptr || a == nullptr || b == nullptr) return FALSE;
  if (IsRectEmpty(a)) {
    *d = IsRectEmpty(b) ? RECT{0, 0, 0, 0} : *b;
  } else if (IsRectEmpty(b)) {
    *d = *a;
  } else {
    *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(d);
}
BOOL PtInRect(const RECT* r, POINT p) {
  return r != nullptr && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top && a->right == b->right &&
         a->bottom == b->bottom;
}
