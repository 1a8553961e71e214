// Windows excluded from capture, left out of screen pictures.
#include "win32/capture_exclusion.h"

#include <algorithm>

#include "win32/gdi.h"
#include "win32/gdi_draw.h"
#include "win32/process.h"
#include "win32/sysinfo.h"

namespace qev::win32 {

namespace {

// The visible top-level windows of other processes (the display's), top first: a process's own
// windows are not on the display's root.
std::vector<HWND> otherWindows() {
  struct Walk {
    std::vector<HWND> list;
    DWORD self = GetCurrentProcessId();
  } walk;
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* k = reinterpret_cast<Walk*>(p);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (IsWindowVisible(w) && pid != k->self) k->list.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  return walk.list;
}

std::vector<ExcludedWindow> excludedAmong(const std::vector<HWND>& windows, const RECT& area) {
  std::vector<ExcludedWindow> out;
  for (HWND w : windows) {
    DWORD affinity = WDA_NONE;
    RECT r{};
    if (!GetWindowDisplayAffinity(w, &affinity) || affinity != WDA_EXCLUDEFROMCAPTURE || !GetWindowRect(w, &r))
      continue;
    if (r.left < area.right && area.left < r.right && r.top < area.bottom && area.top < r.bottom)
      out.push_back(ExcludedWindow{w, r});
  }
  return out;
}

void paint(uint32_t* pixels, std::ptrdiff_t stride, const RECT& area, const std::vector<HWND>& stack,
           const std::vector<ExcludedWindow>& excluded) {
  const auto pixel = [&](int x, int y) -> uint32_t& { return pixels[(y - area.top) * stride + (x - area.left)]; };
  for (const ExcludedWindow& e : excluded) {
    const int x0 = std::max<int>(e.rect.left, area.left), y0 = std::max<int>(e.rect.top, area.top);
    const int x1 = std::min<int>(e.rect.right, area.right), y1 = std::min<int>(e.rect.bottom, area.bottom);
    if (x0 >= x1 || y0 >= y1) continue;
    for (int y = y0; y < y1; ++y) std::fill(&pixel(x0, y), &pixel(x0, y) + (x1 - x0), 0u);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      const HWND w = *it;
      if (std::any_of(excluded.begin(), excluded.end(), [&](const ExcludedWindow& o) { return o.window == w; }))
        continue;
      RECT r{};
      if (!GetWindowRect(w, &r)) continue;
      const int cx0 = std::max<int>(r.left, x0), cy0 = std::max<int>(r.top, y0);
      const int cx1 = std::min<int>(r.right, x1), cy1 = std::min<int>(r.bottom, y1);
      if (cx0 >= cx1 || cy0 >= cy1) continue;
      const int ww = r.right - r.left, wh = r.bottom - r.top;
      BITMAPINFO bi{};
      bi.bmiHeader = {sizeof(BITMAPINFOHEADER), ww, -wh, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
      void* bits = nullptr;
      HDC dc = CreateCompatibleDC(nullptr);
      HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
      if (bmp != nullptr) {
        HGDIOBJ old = SelectObject(dc, bmp);
        // Printed only where it shows under the excluded window.
        HRGN clip = CreateRectRgn(cx0 - r.left, cy0 - r.top, cx1 - r.left, cy1 - r.top);
        SelectClipRgn(dc, clip);
        DeleteObject(clip);
        if (PrintWindow(w, dc, PW_RENDERFULLCONTENT)) {
          const auto* src = static_cast<const uint32_t*>(bits);
          for (int y = cy0; y < cy1; ++y)
            for (int x = cx0; x < cx1; ++x) pixel(x, y) = src[static_cast<size_t>(y - r.top) * ww + (x - r.left)] & 0x00FFFFFFu;
        }
        SelectObject(dc, old);
        DeleteObject(bmp);
      }
      DeleteDC(dc);
    }
  }
}

}  // namespace

std::vector<ExcludedWindow> excludedWindows(const RECT& area) { return excludedAmong(otherWindows(), area); }

void paintUnderExcluded(uint32_t* pixels, std::ptrdiff_t stride, const RECT& area,
                        const std::vector<ExcludedWindow>& excluded) {
  if (pixels == nullptr || excluded.empty()) return;
  paint(pixels, stride, area, otherWindows(), excluded);
}

bool leaveOutExcluded(uint32_t* pixels, std::ptrdiff_t stride, const RECT& area) {
  if (pixels == nullptr) return false;
  const std::vector<HWND> stack = otherWindows();
  const std::vector<ExcludedWindow> excluded = excludedAmong(stack, area);
  if (excluded.empty()) return false;
  paint(pixels, stride, area, stack, excluded);
  return true;
}

}  // namespace qev::win32
