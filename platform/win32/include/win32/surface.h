// Window surfaces: the pixels of a window that a stand-in renders itself (the magnifier control,
// a composition target). Windows of this model otherwise have no pixels of their own; a window
// with a surface shows it to PrintWindow, together with the surfaces of its visible children at
// their places. Surfaces never reach an X display's screen, as the model's windows are not drawn
// there. Also what a stand-in needs to compose the screen itself.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/base.h"

#pragma GCC visibility push(default)

namespace qev::win32::surface {

// A top-down picture of 0x00RRGGBB pixels (BGRA bytes in memory).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> px;
};

// Replaces the window's surface with width x height pixels read from `pixels` (rows `stride`
// pixels apart, top row first). False for a window that is gone or an empty size.
bool set(HWND window, int width, int height, const uint32_t* pixels, int stride);
// The surface, false when the window has none.
bool get(HWND window, Picture& out);
void clear(HWND window);

// The colour of the desktop's background where no window is (0x00RRGGBB).
uint32_t desktopPixel();
// True when the window's pixels are on the screen that screen DCs read: a display's own window
// while an X display is in use, else any window of this model.
bool onScreen(HWND window);

}  // namespace qev::win32::surface

#pragma GCC visibility pop
