#include "qevframe/kit_controls.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>

namespace {

int DecimalSkippingHash(LPCTSTR v) {
  if (!v) return 0;
  if (*v == L'#') ++v;
  return int(std::wcstol(v, nullptr, 10));
}

// The kit's display scale factor of the control's manager (1 without one).
double KitScale(const DuiLib::CPaintManagerUI* pm) {
  return pm ? double(const_cast<DuiLib::CPaintManagerUI*>(pm)->GetDPIScale()) / 100.0 : 1.0;
}

}  // namespace

void CFocusButton::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (pstrName && std::wstring(pstrName) == L"border_round") {
    m_borderRound = DecimalSkippingHash(pstrValue);
    Invalidate();
    return;
  }
  CButtonUI::SetAttribute(pstrName, pstrValue);
}

void CFocusButton::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  if (m_dwBackColor == 0) return;
  RECT rc = m_rcItem;
  rc.right -= 1;
  rc.bottom -= 1;
  int r = m_borderRound / 2;
  canvas.FillRoundRect(rc, r, r, m_dwBackColor);
}

void CButtonLayout::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (pstrName && std::wstring(pstrName) == L"hotbkcolor") {
    m_hotBkColor = DuiLib::ParseColorUI(pstrValue);
    Invalidate();
    return;
  }
  CHorizontalLayoutUI::SetAttribute(pstrName, pstrValue);
}

void CButtonLayout::DoEvent(DuiLib::TEventUI& event) {
  if (event.Type == DuiLib::UIEVENT_MOUSEENTER && m_moreButton && event.pSender == m_moreButton) {
    // The pointer on the "more" button takes the group's hot look away.
    if (IsEnabled() && m_hot) {
      m_hot = false;
      Invalidate();
    }
    return;
  }
  if (event.pSender == this) {
    if (event.Type == DuiLib::UIEVENT_MOUSEENTER && IsEnabled()) {
      m_hot = true;
      Invalidate();
    } else if (event.Type == DuiLib::UIEVENT_MOUSELEAVE) {
      m_hot = false;
      Invalidate();
    }
  }
  CHorizontalLayoutUI::DoEvent(event);
}

void CButtonLayout::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  DWORD c = (m_hotBkColor != 0 && (IsFocused() || m_hot)) ? m_hotBkColor : m_dwBackColor;
  DuiLib::CRenderEngine::DrawColor(canvas, m_rcItem, c);
}

void CNameLabel::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  if (m_dwBackColor == 0) return;
  RECT rc = m_rcItem;
  rc.right -= 1;
  rc.bottom -= 1;
  canvas.FillEllipse(rc, m_dwBackColor);
}

void CMenuLayout::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (pstrName && std::wstring(pstrName) == L"bkcolor3") {
    m_bkColor3 = DuiLib::ParseColorUI(pstrValue);
    Invalidate();
    return;
  }
  CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
}

void CMenuLayout::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  double s = KitScale(m_pManager);
  int n = int(std::ceil(GetBorderSize() * s));
  m_shadowRings = n;
  RECT rc = m_rcItem;
  if (GetBkImage() && *GetBkImage()) rc.bottom += n - int(std::ceil(10 * s));
  uint32_t step = ((uint32_t(m_bkColor3 >> 24) - uint32_t(m_dwBackColor2 >> 24)) / uint32_t(std::max(n, 2) - 1)) << 24;
  uint32_t colour = m_dwBackColor2;
  int radius = GetBorderRound().cx / 2;
  for (int i = 0; i < n; ++i) {
    colour += step;
    RECT ring{rc.left, rc.top, rc.right - 1, rc.bottom - 1};
    canvas.FillRoundRect(ring, radius, radius, colour);
    canvas.DrawRoundRect(ring, 1, radius, radius, colour);
    rc.left += 1;
    rc.top += 1;
    rc.right -= 1;
    rc.bottom -= 1;
  }
  RECT body{rc.left, rc.top, rc.right - 1, rc.bottom - 1};
  canvas.FillRoundRect(body, radius, radius, m_dwBackColor);
}
