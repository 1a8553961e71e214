#include "qevtiles/toolbar_controls.h"

#include <cmath>
#include <cwchar>

#include "control_util.h"

using namespace qevtiles;

namespace {
const wchar_t* const kCapacityIcon = L"autopng='true' file='skin/images/capacity_%d_icon.png' dest='4,4,25,25'";

DuiLib::TDrawInfo CapacityImage(int icon) {
  wchar_t buf[128];
  std::swprintf(buf, 128, kCapacityIcon, icon);
  DuiLib::TDrawInfo d;
  d.Parse(buf);
  return d;
}
}  // namespace

CNetWorkStatusButton::CNetWorkStatusButton() {
  // Qualities 1 and 2 share an icon.
  const int icons[] = {0, 1, 1, 2, 3, 4};
  for (int q = 0; q < 6; ++q) m_mapQualityImages[q] = CapacityImage(icons[q]);
  SetBkImage(L"autopng='true' file='skin/images/capacity_4_icon.png' dest='4,4,25,25'");
}

void CNetWorkStatusButton::SetNetworkQuality(int quality) {
  m_nQuality = quality;
  Invalidate();
}

void CNetWorkStatusButton::PaintBkImage(DuiLib::ICanvasUI& canvas) {
  auto it = m_mapQualityImages.find(m_nQuality);
  DrawImage(canvas, it != m_mapQualityImages.end() ? it->second : m_diBk);
}

void CMemberButton::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  const double s = KitScale(m_pManager);
  if (Is(pstrName, L"numtextcolor")) {
    m_dwNumTextColor = HexAttr(pstrValue);
  } else if (Is(pstrName, L"numtextfont")) {
    m_nNumTextFont = int(DecimalAttr(pstrValue) * s);
  } else if (Is(pstrName, L"numrect")) {
    // Four decimals, each followed by one separator character.
    const wchar_t* p = pstrValue ? pstrValue : L"";
    long v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      wchar_t* end = nullptr;
      v[i] = std::wcstol(p, &end, 10);
      p = end;
      if (*p) ++p;
    }
    m_rcNumText = RECT{int(v[0] * s), int(v[1] * s), int(v[2] * s), int(v[3] * s)};
  } else if (Is(pstrName, L"numtext")) {
    m_strNumText = pstrValue ? pstrValue : L"";
  } else {
    CButtonUI::SetAttribute(pstrName, pstrValue);
    return;
  }
  Invalidate();
}

RECT CMemberButton::GetBadgeRect() const {
  RECT rc = m_rcItem;
  rc.left = (rc.left + rc.right) / 2 + m_rcNumText.left;
  rc.right = (rc.left + rc.right) / 2 + m_rcNumText.right;  // from the new left edge
  rc.bottom = rc.top + m_rcNumText.bottom;
  rc.top = rc.top + m_rcNumText.top;
  return rc;
}

void CMemberButton::PaintText(DuiLib::ICanvasUI& canvas) {
  CButtonUI::PaintText(canvas);
  DuiLib::CRenderEngine::DrawText(canvas, m_pManager, GetBadgeRect(), m_strNumText, m_dwNumTextColor,
                                  m_nNumTextFont, DT_LEFT | DT_TOP);
}

void CMemberOption::PaintBkColor(DuiLib::ICanvasUI& canvas) {
  const bool selected = IsSelected();
  const int h = CeilScaled(selected ? 2 : 1, m_pManager);
  const DWORD colour = selected ? m_dwBackColor2 : m_dwBackColor;
  RECT bar{m_rcItem.left, m_rcItem.bottom - h, m_rcItem.right - 1, m_rcItem.bottom};
  // Radius 0.5 of the original rounds to nothing visible.
  canvas.FillRoundRect(bar, 0, 0, colour);
  canvas.DrawRoundRect(bar, CeilScaled(1, m_pManager), 0, 0, colour);
}
