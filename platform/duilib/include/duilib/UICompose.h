// Test API: one picture of a screen rectangle from the windows on it, for tests and preview
// programs that need several windows in one image (tiles under an overlay, pop-ups over a frame).
#pragma once

#include "duilib/UIRender.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace DuiLib {

// Threading: the thread that owns the kit windows to be painted (their paint managers are looked
// up among that thread's).
class CScreenCompositorUI {
 public:
  // Paints a window that has no paint manager of the kit, in its own coordinates (0,0 is its
  // top-left corner, `size` its window size); false leaves it unpainted (see-through).
  using ForeignPainter = std::function<bool(HWND hWnd, SIZE size, ICanvasUI& canvas)>;

  explicit CScreenCompositorUI(ForeignPainter painter = nullptr) : m_painter(std::move(painter)) {}

  // Paints every visible, not minimised window that meets `screen` (screen coordinates) in the
  // Win32 z-order, bottom first: a window, then its children bottom first, each child clipped to
  // its parent's client area; a top-level window that the order has below its owner is painted
  // right over the owner, as Windows shows owned windows. Kit windows are painted through their
  // paint manager at their client area's screen position, others through the painter. The
  // background is white.
  void Compose(const RECT& screen);

  const RECT& Screen() const { return m_screen; }
  int Width() const { return int(m_screen.right - m_screen.left); }
  int Height() const { return int(m_screen.bottom - m_screen.top); }
  // ARGB of a screen point; 0 outside the composed rectangle.
  DWORD Pixel(int screenX, int screenY) const;
  // Pixels of `color` (alpha ignored) inside a screen rectangle.
  int CountColor(const RECT& screenRect, DWORD color) const;
  // Pixels of each colour (RGB, alpha ignored) inside a screen rectangle.
  std::unordered_map<DWORD, int> CountColors(const RECT& screenRect) const;
  // The windows painted, in painting order.
  const std::vector<HWND>& Painted() const { return m_painted; }
  bool WritePng(const std::string& path) const;

 private:
  void PaintWindow(HWND hWnd, const RECT& parentClip);

  ForeignPainter m_painter;
  RECT m_screen{0, 0, 0, 0};
  std::vector<std::uint32_t> m_pixels;
  std::vector<HWND> m_painted;
};

}  // namespace DuiLib

#pragma GCC visibility pop
