// The cursors of the drawing tools on the overlay window, built from the overlay's PNG images, and
// the eraser's square outline of its size. Applied only to the window under the mouse (SetCursor);
// the system's cursor set is never replaced.
#pragma once

#include <cstdint>

#include <windows.h>

#include "win32/gdi_draw.h"

class ToolCursor {
 public:
  // Hotspot modes: the top-left corner, (0, image height), the centre.
  enum HotspotMode { HotspotTopLeft = 0, HotspotBottomLeft = 1, HotspotCentre = 2 };

  ToolCursor() = default;
  ToolCursor(const ToolCursor&) = delete;
  ToolCursor& operator=(const ToolCursor&) = delete;
  virtual ~ToolCursor();

  // Builds the cursor from encoded image bytes; false when they do not decode or no cursor is made.
  bool buildFromImage(const std::uint8_t* bytes, int length, int hotspotMode);
  void show(bool flag) const;
  HCURSOR handle() const { return m_cursor; }

 protected:
  void destroy();
  HCURSOR m_cursor = nullptr;
};

class EraserCursor : public ToolCursor {
 public:
  // Rebuilds the square outline of the size (at most 32 pixels); false when the size is unchanged.
  bool setEraserSize(int size);
  int eraserSize() const { return m_eraserSize; }

 private:
  int m_eraserSize = 0;
};

// The tool cursor a draw type gets on the overlay window.
enum class ToolCursorKind { None, Laser, Arrow, Pen, Shape, Eraser, Text };
ToolCursorKind toolCursorForDrawType(int drawType);
