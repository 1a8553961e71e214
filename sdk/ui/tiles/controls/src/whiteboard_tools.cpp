#include "qevtiles/whiteboard_tools.h"

#include <algorithm>

#include "control_util.h"

using namespace qevtiles;

WhiteboardColor ColorComponentsToFloat(int red, int green, int blue, int alpha) {
  auto f = [](int v) { return float(std::clamp(v, 0, 255)) / 255.0f; };
  return WhiteboardColor{f(red), f(green), f(blue), f(alpha)};
}

WhiteboardColor ArgbToWhiteboardColor(uint32_t argb) {
  return ColorComponentsToFloat(int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF), int(argb >> 24));
}

void qevColorButton::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (Is(pstrName, L"bkcolor3")) {
    m_dwBackColor3 = HexAttr(pstrValue);
    Invalidate();
    return;
  }
  COptionUI::SetAttribute(pstrName, pstrValue);
}

void qevColorButton::DefaultBkColor3() {
  if (m_dwBackColor3 == 0) m_dwBackColor3 = m_dwBackColor;
}

void qevColorButton::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  const int radius = GetBorderRound().cx / 2;
  if (IsSelected() || (m_uButtonState & UISTATE_HOT)) {
    RECT ring{m_rcItem.left, m_rcItem.top, m_rcItem.right - 1, m_rcItem.bottom - 1};
    canvas.DrawRoundRect(ring, 1, radius, radius, m_dwBackColor2);
  }
  const int inset = int(int32_t(m_dwBackColor3));
  RECT body{m_rcItem.left + inset, m_rcItem.top + inset, m_rcItem.right - inset - 1, m_rcItem.bottom - inset - 1};
  canvas.FillRoundRect(body, radius, radius, m_dwBackColor);
  canvas.DrawRoundRect(body, 1, radius, radius, m_dwBackColor);
}

void CWidthSlider::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  const int half = CeilScaled(2, m_pManager), thick = CeilScaled(4, m_pManager);
  const RECT thumb = GetThumbRect();
  const RECT& rc = m_rcItem;
  const int radius = GetBorderSize();
  auto track = [&](int x, int y, int w, int h, DWORD colour) {
    if (w <= 0) return;
    canvas.FillRoundRect(RECT{x, y, x + w - 1, y + h}, radius, radius, colour);
  };
  if (IsHorizontal()) {
    const int y = (rc.top + rc.bottom) / 2 - half;
    track(rc.left, y, thumb.left - rc.left, thick, m_dwBackColor);
    track(thumb.right, y, rc.right - thumb.right, thick, m_dwBackColor2);
  } else {
    const int x = (rc.left + rc.right) / 2 - half;
    track(x, rc.top, thick, thumb.top - rc.top, m_dwBackColor);
    track(x, thumb.bottom, thick, rc.bottom - thumb.bottom, m_dwBackColor2);
  }
  // The ellipse outline as a full arc of a 1-pixel pen.
  RECT ring{thumb.left + 2, thumb.top + 2, thumb.right - 2, thumb.bottom - 2};
  for (int i = 0; i < half; ++i) {
    DuiLib::RectF box{float(ring.left), float(ring.top), float(ring.right - ring.left), float(ring.bottom - ring.top)};
    canvas.DrawArc(box, 0.0f, 360.0f, 1.0f, DuiLib::BrushUI::Solid(0x20000000));
    ring.left += 1, ring.top += 1, ring.right -= 1, ring.bottom -= 1;
  }
}
