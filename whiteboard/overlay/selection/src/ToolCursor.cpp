#include "quira/ToolCursor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <libyuv/convert_argb.h>

#include "quira/QuiraImageCodec.h"

ToolCursor::~ToolCursor() { destroy(); }

void ToolCursor::destroy() {
  if (m_cursor != nullptr) DestroyCursor(m_cursor);
  m_cursor = nullptr;
}

void ToolCursor::show(bool flag) const {
  if (flag && m_cursor != nullptr) SetCursor(m_cursor);
}

bool ToolCursor::buildFromImage(const std::uint8_t* bytes, int length, int hotspotMode) {
  int w = 0, h = 0, channels = 0;
  std::uint8_t* decoded = quira::LoadImageFromMemoryRotated(bytes, length, &w, &h, &channels);
  if (decoded == nullptr) return false;
  const std::size_t size = static_cast<std::size_t>(w) * h * 4;
  auto* pixels = static_cast<std::uint8_t*>(std::malloc(size));
  if (pixels == nullptr) {
    quira::freeImageData(&decoded);
    return false;
  }
  // R, G, B, A bytes to the B, G, R, A order of 32-bit bitmaps.
  libyuv::ABGRToARGB(decoded, w * 4, pixels, w * 4, w, h);
  quira::freeImageData(&decoded);

  HDC screen = GetDC(nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section != nullptr) {
    SetDIBits(screen, section, 0, static_cast<UINT>(h), pixels, &bi, DIB_RGB_COLORS);
    POINT hotspot{0, 0};
    if (hotspotMode == HotspotBottomLeft) hotspot = POINT{0, h};
    else if (hotspotMode == HotspotCentre) hotspot = POINT{w / 2, h / 2};
    HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = FALSE;
    info.xHotspot = static_cast<DWORD>(hotspot.x);
    info.yHotspot = static_cast<DWORD>(hotspot.y);
    info.hbmMask = mask;
    info.hbmColor = section;
    destroy();
    m_cursor = CreateIconIndirect(&info);  // transparency from the image's alpha
    if (mask != nullptr) DeleteObject(mask);
  }
  std::free(pixels);
  if (section != nullptr) DeleteObject(section);
  ReleaseDC(nullptr, screen);
  return m_cursor != nullptr;
}

bool EraserCursor::setEraserSize(int size) {
  if (size == m_eraserSize) return false;
  m_eraserSize = size;
  destroy();
  constexpr int kSide = 32;
  HDC screen = GetDC(nullptr);
  HBITMAP drawn = CreateCompatibleBitmap(screen, kSide, kSide);  // black at creation
  if (drawn == nullptr) {
    ReleaseDC(nullptr, screen);
    return true;
  }
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ oldBitmap = SelectObject(dc, drawn);
  HPEN pen = CreatePen(PS_SOLID, 2, RGB(225, 225, 225));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  const int s = std::min(size, kSide);
  Rectangle(dc, 0, 0, s, s);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);

  // Black pixels are transparent: white in the mask and black in the colour bitmap.
  HBITMAP mask = CreateBitmap(kSide, kSide, 1, 1, nullptr);
  HBITMAP colour = CreateCompatibleBitmap(screen, kSide, kSide);
  HDC maskDc = CreateCompatibleDC(screen);
  HDC colourDc = CreateCompatibleDC(screen);
  HGDIOBJ oldMask = SelectObject(maskDc, mask);
  HGDIOBJ oldColour = SelectObject(colourDc, colour);
  for (int x = 0; x < kSide; ++x)
    for (int y = 0; y < kSide; ++y) {
      const COLORREF c = GetPixel(dc, x, y);
      if (c == RGB(0, 0, 0)) {
        SetPixel(maskDc, x, y, RGB(255, 255, 255));
        SetPixel(colourDc, x, y, RGB(0, 0, 0));
      } else {
        SetPixel(maskDc, x, y, RGB(0, 0, 0));
        SetPixel(colourDc, x, y, c);
      }
    }
  SelectObject(maskDc, oldMask);
  SelectObject(colourDc, oldColour);
  DeleteDC(maskDc);
  DeleteDC(colourDc);
  ICONINFO info{};
  info.fIcon = FALSE;
  info.hbmMask = mask;
  info.hbmColor = colour;
  m_cursor = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(colour);
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  DeleteObject(drawn);
  ReleaseDC(nullptr, screen);
  return true;
}

ToolCursorKind toolCursorForDrawType(int drawType) {
  switch (drawType) {
    case 2: return ToolCursorKind::Pen;
    case 3: case 4: case 5: case 10: case 11: case 12: case 13: case 14: case 18: return ToolCursorKind::Shape;
    case 7: return ToolCursorKind::Text;
    case 8: case 9: return ToolCursorKind::Eraser;
    case 15: return ToolCursorKind::Laser;
    default: return ToolCursorKind::None;
  }
}
