// Win32 stand-in: screen pictures as capture sees them. Windows of other processes whose display
// affinity is WDA_EXCLUDEFROMCAPTURE are left out of every screen read (GDI's screen DCs, desktop
// duplication, the window-capture library): the root's black under them, then the other windows
// from the bottom of the z-order up, each from its own content (PrintWindow), so what lay under
// an excluded window shows instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "win32/user.h"

#pragma GCC visibility push(default)

namespace qev::win32 {

// A window excluded from capture, where it lies (screen coordinates).
struct ExcludedWindow {
  HWND window = nullptr;
  RECT rect{};
  bool operator==(const ExcludedWindow& o) const {
    return window == o.window && rect.left == o.rect.left && rect.top == o.rect.top && rect.right == o.rect.right &&
           rect.bottom == o.rect.bottom;
  }
};

// The visible windows of other processes excluded from capture that meet `area`, top first.
std::vector<ExcludedWindow> excludedWindows(const RECT& area);

// Paints the picture of `area` (0x00RRGGBB, its first row at `pixels`, each next row `stride`
// pixels further; negative for bottom-up rows) as if the `excluded` windows were not there.
void paintUnderExcluded(uint32_t* pixels, std::ptrdiff_t stride, const RECT& area,
                        const std::vector<ExcludedWindow>& excluded);

// Both at once; false when no excluded window meets the area (the picture is left as it was).
bool leaveOutExcluded(uint32_t* pixels, std::ptrdiff_t stride, const RECT& area);

}  // namespace qev::win32

#pragma GCC visibility pop
