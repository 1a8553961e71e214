#include "duilib/UIControls.h"

#include "duilib/UIManager.h"

#include <algorithm>

namespace DuiLib {

namespace {
bool IsTrue(LPCTSTR v) { return v && wcscmp(v, L"true") == 0; }
int ToInt(LPCTSTR v) { return int(wcstol(v, nullptr, 10)); }
}  // namespace

// ---- label ----

LPVOID CLabelUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("Label")) == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

void CLabelUI::SetText(LPCTSTR pstrText) {
  const bool changed = !(m_sText == pstrText);
  CControlUI::SetText(pstrText);
  if (changed && m_bAutoCalcWidth) NeedParentUpdate();
}

SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
  SIZE sz = m_cxyFixed;
  if (m_bAutoCalcWidth && m_pManager) {
    SIZE t = CRenderEngine::GetTextSize(m_pManager, m_sText, m_iFont, m_uTextStyle);
    sz.cx = t.cx + m_rcTextPadding.left + m_rcTextPadding.right;
  }
  if (sz.cy == 0) {
    TFontInfo* f = m_pManager ? m_pManager->GetFontInfo(m_iFont) : nullptr;
    sz.cy = (f ? f->tmHeight() : 12) + 4;
    return sz;
  }
  (void)szAvailable;
  return sz;
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CDuiString name = pstrName;
  CDuiString v = pstrValue;
  if (name == _T("align")) {
    if (v.Find(_T("left")) >= 0) {
      m_uTextStyle &= ~(DT_CENTER | DT_RIGHT);
      m_uTextStyle |= DT_LEFT;
    }
    if (v.Find(_T("center")) >= 0) {
      m_uTextStyle &= ~(DT_LEFT | DT_RIGHT);
      m_uTextStyle |= DT_CENTER;
    }
    if (v.Find(_T("right")) >= 0) {
      m_uTextStyle &= ~(DT_LEFT | DT_CENTER);
      m_uTextStyle |= DT_RIGHT;
    }
    if (v.Find(_T("top")) >= 0) {
      m_uTextStyle &= ~(DT_BOTTOM | DT_VCENTER);
      m_uTextStyle |= DT_TOP;
    }
    if (v.Find(_T("bottom")) >= 0) {
      m_uTextStyle &= ~(DT_TOP | DT_VCENTER);
      m_uTextStyle |= DT_BOTTOM;
    }
  } else if (name == _T("valign")) {
    m_uTextStyle &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
    if (v == _T("top")) m_uTextStyle |= DT_TOP;
    else if (v == _T("bottom")) m_uTextStyle |= DT_BOTTOM;
    else m_uTextStyle |= DT_VCENTER;
  } else if (name == _T("endellipsis")) {
    if (IsTrue(pstrValue)) m_uTextStyle |= DT_END_ELLIPSIS;
    else m_uTextStyle &= ~DT_END_ELLIPSIS;
  } else if (name == _T("pathellipsis")) {
    if (IsTrue(pstrValue)) m_uTextStyle |= DT_PATH_ELLIPSIS;
    else m_uTextStyle &= ~DT_PATH_ELLIPSIS;
  } else if (name == _T("wordbreak")) {
    if (IsTrue(pstrValue)) {
      m_uTextStyle &= ~DT_SINGLELINE;
      m_uTextStyle |= DT_WORDBREAK;
    } else {
      m_uTextStyle &= ~DT_WORDBREAK;
      m_uTextStyle |= DT_SINGLELINE;
    }
  } else if (name == _T("multiline")) {
    if (IsTrue(pstrValue)) {
      m_uTextStyle &= ~DT_SINGLELINE;
      m_uTextStyle |= DT_WORDBREAK;
    } else {
      m_uTextStyle |= DT_SINGLELINE;
    }
  } else if (name == _T("font")) {
    SetFont(ToInt(pstrValue));
  } else if (name == _T("textcolor")) {
    SetTextColor(ParseColorUI(pstrValue));
  } else if (name == _T("disabledtextcolor")) {
    SetDisabledTextColor(ParseColorUI(pstrValue));
  } else if (name == _T("textpadding")) {
    RECT rc{0, 0, 0, 0};
    ParseRectUI(pstrValue, rc);
    SetTextPadding(rc);
  } else if (name == _T("showhtml")) {
    SetShowHtml(IsTrue(pstrValue));
  } else if (name == _T("autocalcwidth")) {
    SetAutoCalcWidth(IsTrue(pstrValue));
  } else if (name == _T("autotips")) {
    SetAutoTips(IsTrue(pstrValue));
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

void CLabelUI::PaintText(ICanvasUI& canvas) {
  if (m_sText.IsEmpty()) return;
  DWORD text = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
  DWORD disabled = m_dwDisabledTextColor ? m_dwDisabledTextColor
                                         : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA);
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.right -= m_rcTextPadding.right;
  rc.top += m_rcTextPadding.top;
  rc.bottom -= m_rcTextPadding.bottom;
  CRenderEngine::DrawText(canvas, m_pManager, rc, m_sText, IsEnabled() ? text : disabled, m_iFont, m_uTextStyle);
}

LPVOID CTextUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("Text")) == 0) return this;
  return CLabelUI::GetInterface(pstrName);
}

// ---- button ----

LPVOID CButtonUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("Button")) == 0) return this;
  return CLabelUI::GetInterface(pstrName);
}

UINT CButtonUI::GetControlFlags() const { return (IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0) | (IsEnabled() ? UIFLAG_SETCURSOR : 0); }

bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, _T("click"));
  return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent) m_pParent->DoEvent(event);
    else CLabelUI::DoEvent(event);
    return;
  }
  if (event.Type == UIEVENT_SETFOCUS || event.Type == UIEVENT_KILLFOCUS) {
    CLabelUI::DoEvent(event);
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_KEYDOWN) {
    if (IsKeyboardEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
      Activate();
      return;
    }
  }
  if (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_DBLCLICK) {
    if (PtInRectUI(m_rcItem, event.ptMouse) && IsEnabled()) {
      m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
      Invalidate();
    }
    return;
  }
  if (event.Type == UIEVENT_MOUSEMOVE) {
    if (m_uButtonState & UISTATE_CAPTURED) {
      if (PtInRectUI(m_rcItem, event.ptMouse)) m_uButtonState |= UISTATE_PUSHED;
      else m_uButtonState &= ~UISTATE_PUSHED;
      Invalidate();
    }
    return;
  }
  if (event.Type == UIEVENT_BUTTONUP) {
    if (m_uButtonState & UISTATE_CAPTURED) {
      m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
      Invalidate();
      if (PtInRectUI(m_rcItem, event.ptMouse)) Activate();
    }
    return;
  }
  if (event.Type == UIEVENT_CONTEXTMENU) {
    if (IsContextMenuUsed() && m_pManager) m_pManager->SendNotify(this, _T("menu"), event.wParam, event.lParam);
    return;
  }
  if (event.Type == UIEVENT_MOUSEENTER) {
    if (IsEnabled()) {
      m_uButtonState |= UISTATE_HOT;
      Invalidate();
    }
    return;
  }
  if (event.Type == UIEVENT_MOUSELEAVE) {
    if (IsEnabled()) {
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
    }
    return;
  }
  if (event.Type == UIEVENT_SETCURSOR) return;
  CLabelUI::DoEvent(event);
}

void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CDuiString name = pstrName;
  if (name == _T("normalimage")) SetNormalImage(pstrValue);
  else if (name == _T("hotimage")) SetHotImage(pstrValue);
  else if (name == _T("pushedimage")) SetPushedImage(pstrValue);
  else if (name == _T("focusedimage")) m_diFocused.Parse(pstrValue);
  else if (name == _T("disabledimage")) SetDisabledImage(pstrValue);
  else if (name == _T("hotforeimage")) SetHotForeImage(pstrValue);
  else if (name == _T("pushedforeimage")) m_diPushedFore.Parse(pstrValue);
  else if (name == _T("hottextcolor")) SetHotTextColor(ParseColorUI(pstrValue));
  else if (name == _T("pushedtextcolor")) SetPushedTextColor(ParseColorUI(pstrValue));
  else if (name == _T("focusedtextcolor")) SetFocusedTextColor(ParseColorUI(pstrValue));
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CButtonUI::PaintBkColor(ICanvasUI& canvas) {
  if ((m_uButtonState & UISTATE_HOT) && m_dwHotBkColor) {
    CRenderEngine::DrawColor(canvas, m_rcPaint, m_dwHotBkColor);
    return;
  }
  CLabelUI::PaintBkColor(canvas);
}

void CButtonUI::PaintStatusImage(ICanvasUI& canvas) {
  PaintStateImage(canvas);
  PaintForeImage(canvas);
}

void CButtonUI::PaintStateImage(ICanvasUI& canvas) {
  TDrawInfo* state = nullptr;
  if (!IsEnabled()) state = &m_diDisabled;
  else if (m_uButtonState & UISTATE_PUSHED) state = &m_diPushed;
  else if (m_uButtonState & UISTATE_HOT) state = &m_diHot;
  else if (m_bFocused) state = &m_diFocused;
  if (state && !state->sImageName.IsEmpty() && DrawImage(canvas, *state)) return;
  if (!m_diNormal.sImageName.IsEmpty()) DrawImage(canvas, m_diNormal);
}

void CButtonUI::PaintForeImage(ICanvasUI& canvas) {
  TDrawInfo* fore = &m_diFore;
  if (IsEnabled() && (m_uButtonState & UISTATE_PUSHED) && !m_diPushedFore.sImageName.IsEmpty()) fore = &m_diPushedFore;
  else if (IsEnabled() && (m_uButtonState & UISTATE_HOT) && !m_diHotFore.sImageName.IsEmpty()) fore = &m_diHotFore;
  if (!fore->sImageName.IsEmpty()) DrawImage(canvas, *fore);
}

void CButtonUI::PaintText(ICanvasUI& canvas) {
  if (m_sText.IsEmpty()) return;
  DWORD color = m_dwTextColor;
  if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor) color = m_dwPushedTextColor;
  else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor) color = m_dwHotTextColor;
  else if (m_bFocused && m_dwFocusedTextColor) color = m_dwFocusedTextColor;
  DWORD saved = m_dwTextColor;
  m_dwTextColor = color;
  CLabelUI::PaintText(canvas);
  m_dwTextColor = saved;
}

// ---- option ----

COptionUI::~COptionUI() {
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

LPVOID COptionUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("Option")) == 0) return this;
  return CButtonUI::GetInterface(pstrName);
}

void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  CControlUI::SetManager(pManager, pParent, bInit);
  if (bInit && !m_sGroupName.IsEmpty() && m_pManager) m_pManager->AddOptionGroup(m_sGroupName, this);
}

void COptionUI::SetGroup(LPCTSTR pStrGroupName) {
  CDuiString group = pStrGroupName ? pStrGroupName : _T("");
  if (group == m_sGroupName) return;
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
  m_sGroupName = group;
  if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->AddOptionGroup(m_sGroupName, this);
  Selected(m_bSelected, false);
}

void COptionUI::Selected(bool bSelected, bool bTriggerEvent) {
  if (m_bSelected == bSelected) return;
  m_bSelected = bSelected;
  if (m_bSelected) m_uButtonState |= UISTATE_SELECTED;
  else m_uButtonState &= ~UISTATE_SELECTED;
  if (m_pManager) {
    if (!m_sGroupName.IsEmpty() && m_bSelected) {
      if (auto* group = m_pManager->GetOptionGroup(m_sGroupName)) {
        for (CControlUI* c : std::vector<CControlUI*>(*group)) {
          auto* o = static_cast<COptionUI*>(c);
          if (o != this) o->Selected(false, false);  // a group deselects quietly: only the chosen option tells
        }
      }
    }
    if (bTriggerEvent) m_pManager->SendNotify(this, _T("selectchanged"));
  }
  Invalidate();
}

bool COptionUI::Activate() {
  if (!CButtonUI::Activate()) return false;
  if (!m_sGroupName.IsEmpty()) Selected(true);
  else Selected(!m_bSelected);
  return true;
}

void COptionUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = m_bSelected ? UISTATE_SELECTED : 0;
}

void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CDuiString name = pstrName;
  if (name == _T("group")) SetGroup(pstrValue);
  else if (name == _T("selected")) Selected(IsTrue(pstrValue), false);
  else if (name == _T("selectedimage")) SetSelectedImage(pstrValue);
  else if (name == _T("selectedhotimage")) m_diSelectedHot.Parse(pstrValue);
  else if (name == _T("selectedforeimage")) m_diSelectedFore.Parse(pstrValue);
  else if (name == _T("selectedtextcolor")) SetSelectedTextColor(ParseColorUI(pstrValue));
  else CButtonUI::SetAttribute(pstrName, pstrValue);
}

void COptionUI::PaintBkColor(ICanvasUI& canvas) {
  if (m_bSelected && m_dwSelectedBkColor) {
    CRenderEngine::DrawColor(canvas, m_rcPaint, m_dwSelectedBkColor);
    return;
  }
  CButtonUI::PaintBkColor(canvas);
}

void COptionUI::PaintStatusImage(ICanvasUI& canvas) {
  if (m_bSelected) {
    if ((m_uButtonState & UISTATE_HOT) && !m_diSelectedHot.sImageName.IsEmpty() && DrawImage(canvas, m_diSelectedHot)) {
    } else if (!m_diSelected.sImageName.IsEmpty() && DrawImage(canvas, m_diSelected)) {
    } else {
      PaintStateImage(canvas);
    }
    if (!m_diSelectedFore.sImageName.IsEmpty()) DrawImage(canvas, m_diSelectedFore);
    else PaintForeImage(canvas);
    return;
  }
  CButtonUI::PaintStatusImage(canvas);
}

void COptionUI::PaintText(ICanvasUI& canvas) {
  if (m_bSelected && m_dwSelectedTextColor) {
    DWORD saved = m_dwTextColor;
    m_dwTextColor = m_dwSelectedTextColor;
    CLabelUI::PaintText(canvas);
    m_dwTextColor = saved;
    return;
  }
  CButtonUI::PaintText(canvas);
}

LPVOID CCheckBoxUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("CheckBox")) == 0) return this;
  return COptionUI::GetInterface(pstrName);
}

// ---- progress ----

LPVOID CProgressUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("Progress")) == 0) return this;
  return CLabelUI::GetInterface(pstrName);
}

void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CDuiString name = pstrName;
  if (name == _T("hor")) SetHorizontal(IsTrue(pstrValue));
  else if (name == _T("min")) SetMinValue(ToInt(pstrValue));
  else if (name == _T("max")) SetMaxValue(ToInt(pstrValue));
  else if (name == _T("value")) SetValue(ToInt(pstrValue));
  else if (name == _T("isstretchfore")) AddCustomAttribute(pstrName, pstrValue);
  else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CProgressUI::PaintStatusImage(ICanvasUI& canvas) {
  if (m_nMax <= m_nMin) m_nMax = m_nMin + 1;
  if (m_nValue > m_nMax) m_nValue = m_nMax;
  if (m_nValue < m_nMin) m_nValue = m_nMin;
  if (m_diFore.sImageName.IsEmpty() || !m_pManager) return;
  std::shared_ptr<const TImageInfo> img = m_pManager->GetImageShared(m_diFore.sImageName);
  if (!img) return;
  RECT dest = m_rcItem;
  RECT src = {0, 0, img->nX, img->nY};
  long long span = (long long)m_nMax - m_nMin, done = (long long)m_nValue - m_nMin;
  if (m_bHorizontal) {
    dest.right = dest.left + LONG((long long)GetWidth() * done / span);
    src.right = LONG((long long)img->nX * done / span);
  } else {
    dest.top = dest.bottom - LONG((long long)GetHeight() * done / span);
    src.top = img->nY - LONG((long long)img->nY * done / span);
  }
  ImagePaintUI paint;
  paint.name = m_diFore.sImageName;
  paint.image = img;
  paint.dest = dest;
  paint.source = src;
  paint.clip = m_rcPaint;
  paint.fade = m_diFore.uFade;
  paint.mask = m_diFore.dwMask;
  canvas.DrawImage(paint);
}

// ---- slider ----

LPVOID CSliderUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("Slider")) == 0) return this;
  return CProgressUI::GetInterface(pstrName);
}

RECT CSliderUI::GetThumbRect() const {
  int span = std::max(1, m_nMax - m_nMin);
  if (m_bHorizontal) {
    int left = m_rcItem.left + (GetWidth() - m_szThumb.cx) * (m_nValue - m_nMin) / span;
    int top = (m_rcItem.bottom + m_rcItem.top - m_szThumb.cy) / 2;
    return {left, top, left + m_szThumb.cx, top + m_szThumb.cy};
  }
  int left = (m_rcItem.right + m_rcItem.left - m_szThumb.cx) / 2;
  int top = m_rcItem.bottom - m_szThumb.cy - (GetHeight() - m_szThumb.cy) * (m_nValue - m_nMin) / span;
  return {left, top, left + m_szThumb.cx, top + m_szThumb.cy};
}

int CSliderUI::ValueAt(POINT pt) const {
  int span = m_nMax - m_nMin;
  int v;
  if (m_bHorizontal) {
    int w = std::max<int>(1, GetWidth() - m_szThumb.cx);
    v = m_nMin + (pt.x - m_rcItem.left - m_szThumb.cx / 2) * span / w;
  } else {
    int h = std::max<int>(1, GetHeight() - m_szThumb.cy);
    v = m_nMin + (m_rcItem.bottom - pt.y - m_szThumb.cy / 2) * span / h;
  }
  return std::clamp(v, m_nMin, m_nMax);
}

void CSliderUI::DoEvent(TEventUI& event) {
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent) m_pParent->DoEvent(event);
    return;
  }
  if (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_DBLCLICK) {
    if (IsEnabled()) {
      m_uButtonState |= UISTATE_CAPTURED;
      SetValue(ValueAt(event.ptMouse));
    }
    return;
  }
  if (event.Type == UIEVENT_MOUSEMOVE) {
    if (m_uButtonState & UISTATE_CAPTURED) {
      SetValue(ValueAt(event.ptMouse));
      if (m_pManager) m_pManager->SendNotify(this, _T("movevaluechanged"));
    }
    return;
  }
  if (event.Type == UIEVENT_BUTTONUP) {
    if (m_uButtonState & UISTATE_CAPTURED) {
      m_uButtonState &= ~UISTATE_CAPTURED;
      SetValue(ValueAt(event.ptMouse));
      if (m_pManager) m_pManager->SendNotify(this, _T("valuechanged"));
    }
    return;
  }
  if (event.Type == UIEVENT_SCROLLWHEEL) {
    if (IsEnabled()) {
      int delta = GET_WHEEL_DELTA_WPARAM(event.wParam) > 0 ? m_nStep : -m_nStep;
      SetValue(std::clamp(m_nValue + delta, m_nMin, m_nMax));
      if (m_pManager) m_pManager->SendNotify(this, _T("valuechanged"));
    }
    return;
  }
  CProgressUI::DoEvent(event);
}

void CSliderUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CDuiString name = pstrName;
  if (name == _T("thumbimage")) m_diThumb.Parse(pstrValue);
  else if (name == _T("thumbsize")) ParseSizeUI(pstrValue, m_szThumb);
  else if (name == _T("step")) SetChangeStep(ToInt(pstrValue));
  else CProgressUI::SetAttribute(pstrName, pstrValue);
}

void CSliderUI::PaintStatusImage(ICanvasUI& canvas) {
  CProgressUI::PaintStatusImage(canvas);
  if (m_diThumb.sImageName.IsEmpty() || !m_pManager) return;
  ImagePaintUI paint;
  paint.image = m_pManager->GetImageShared(m_diThumb.sImageName);
  if (!paint.image) return;
  paint.name = m_diThumb.sImageName;
  paint.dest = GetThumbRect();
  paint.source = {0, 0, paint.image->nX, paint.image->nY};
  paint.fade = m_diThumb.uFade;
  paint.mask = m_diThumb.dwMask;
  canvas.DrawImage(paint);
}

// ---- scroll bar ----

LPVOID CScrollBarUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("ScrollBar")) == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

void CScrollBarUI::SetScrollPos(int n) {
  m_nPos = n < 0 ? 0 : (n > m_nRange ? m_nRange : n);
  Invalidate();
  if (m_pOwner && m_pOwner->GetScrollPos().cy != m_nPos) m_pOwner->SetScrollPos({0, m_nPos});
}

void CScrollBarUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_BUTTONDOWN && IsEnabled()) {
    // A press moves the position to the point pressed, in proportion.
    int along = m_bHorizontal ? event.ptMouse.x - m_rcItem.left : event.ptMouse.y - m_rcItem.top;
    int extent = m_bHorizontal ? GetWidth() : GetHeight();
    if (extent > 0) SetScrollPos(int(static_cast<long long>(along) * m_nRange / extent));
    return;
  }
  CControlUI::DoEvent(event);
}

void CScrollBarUI::PaintBkColor(ICanvasUI& canvas) {
  CControlUI::PaintBkColor(canvas);
  if (m_nRange <= 0) return;
  // The thumb: the visible share of the content at the position's share of the track.
  int extent = m_bHorizontal ? GetWidth() : GetHeight();
  int content = extent + m_nRange;
  int thumb = std::max(8, int(static_cast<long long>(extent) * extent / content));
  int at = int(static_cast<long long>(extent - thumb) * m_nPos / m_nRange);
  RECT rc = m_rcItem;
  if (m_bHorizontal) rc = {m_rcItem.left + at, m_rcItem.top, m_rcItem.left + at + thumb, m_rcItem.bottom};
  else rc = {m_rcItem.left, m_rcItem.top + at, m_rcItem.right, m_rcItem.top + at + thumb};
  canvas.FillRoundRect(rc, 3, 3, 0x80808080);
}

void CScrollBarUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CDuiString name = pstrName;
  if (name == _T("hor")) SetHorizontal(IsTrue(pstrValue));
  else if (name == _T("range")) SetScrollRange(ToInt(pstrValue));
  else if (name == _T("value")) SetScrollPos(ToInt(pstrValue));
  else CControlUI::SetAttribute(pstrName, pstrValue);
}

}  // namespace DuiLib
