#include "duilib/UIList.h"

#include "duilib/UIManager.h"

namespace DuiLib {

namespace {
IListItemUI* ItemOf(CControlUI* p) { return p ? static_cast<IListItemUI*>(p->GetInterface(_T("ListItem"))) : nullptr; }
}  // namespace

LPVOID CListUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("List")) == 0) return this;
  return CVerticalLayoutUI::GetInterface(pstrName);
}

void CListUI::Reindex() {
  for (int i = 0; i < GetCount(); ++i)
    if (IListItemUI* item = ItemOf(GetItemAt(i))) item->SetIndex(i);
}

bool CListUI::Add(CControlUI* pControl) {
  if (!CVerticalLayoutUI::Add(pControl)) return false;
  if (IListItemUI* item = ItemOf(pControl)) {
    item->SetOwner(this);
    item->SetIndex(GetCount() - 1);
  }
  return true;
}

bool CListUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!CVerticalLayoutUI::AddAt(pControl, iIndex)) return false;
  if (IListItemUI* item = ItemOf(pControl)) item->SetOwner(this);
  Reindex();
  if (m_iCurSel >= iIndex) ++m_iCurSel;
  return true;
}

bool CListUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
  int i = GetItemIndex(pControl);
  if (i < 0) return false;
  return RemoveAt(i, bDoNotDestroy);
}

bool CListUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  if (!CVerticalLayoutUI::RemoveAt(iIndex, bDoNotDestroy)) return false;
  Reindex();
  if (iIndex == m_iCurSel) m_iCurSel = -1;
  else if (iIndex < m_iCurSel) --m_iCurSel;
  return true;
}

void CListUI::RemoveAll() {
  m_iCurSel = -1;
  CVerticalLayoutUI::RemoveAll();
}

bool CListUI::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent) {
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  if (m_iCurSel >= 0) {
    if (IListItemUI* item = ItemOf(GetItemAt(m_iCurSel))) item->Select(false);
    m_iCurSel = -1;
  }
  if (iIndex < 0) return false;
  CControlUI* pControl = GetItemAt(iIndex);
  IListItemUI* item = ItemOf(pControl);
  if (!pControl || !pControl->IsVisible() || !pControl->IsEnabled() || !item) return false;
  m_iCurSel = iIndex;
  item->Select(true);
  EnsureVisible(pControl);
  if (bTakeFocus) pControl->SetFocus();
  if (bTriggerEvent && m_pManager) m_pManager->SendNotify(this, _T("itemselect"), WPARAM(m_iCurSel), LPARAM(old));
  return true;
}

void CListUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_KEYDOWN) {
    if (event.chKey == VK_UP && m_iCurSel > 0) {
      SelectItem(m_iCurSel - 1, true);
      return;
    }
    if (event.chKey == VK_DOWN && m_iCurSel + 1 < GetCount()) {
      SelectItem(m_iCurSel + 1, true);
      return;
    }
  }
  CVerticalLayoutUI::DoEvent(event);
}

void CListUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CDuiString name = pstrName;
  if (name == _T("itemfont")) m_iItemFont = int(wcstol(pstrValue, nullptr, 10));
  else if (name == _T("itemtextcolor")) m_dwItemTextColor = ParseColorUI(pstrValue);
  else if (name == _T("itemselectedtextcolor")) m_dwSelectedItemTextColor = ParseColorUI(pstrValue);
  else if (name == _T("itemselectedbkcolor")) m_dwSelectedItemBkColor = ParseColorUI(pstrValue);
  else if (name == _T("itemhotbkcolor")) m_dwHotItemBkColor = ParseColorUI(pstrValue);
  else if (name == _T("itemselectedimage")) m_sSelectedItemImage = pstrValue;
  else if (name == _T("itemtextpadding")) ParseRectUI(pstrValue, m_rcItemTextPadding);
  else if (name == _T("itemalign")) {
    CDuiString v = pstrValue;
    m_uItemTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (v.Find(_T("center")) >= 0) m_uItemTextStyle |= DT_CENTER;
    else if (v.Find(_T("right")) >= 0) m_uItemTextStyle |= DT_RIGHT;
  } else if (name == _T("itemendellipsis")) {
    if (wcscmp(pstrValue, _T("true")) == 0) m_uItemTextStyle |= DT_END_ELLIPSIS;
    else m_uItemTextStyle &= ~DT_END_ELLIPSIS;
  } else CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
}

// ---- elements ----

LPVOID CListElementUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("ListItem")) == 0) return static_cast<IListItemUI*>(this);
  if (wcscmp(pstrName, _T("ListElement")) == 0) return this;
  return CControlUI::GetInterface(pstrName);
}

bool CListElementUI::Select(bool bSelect) {
  if (!IsEnabled()) return false;
  if (bSelect == m_bSelected) return true;
  m_bSelected = bSelect;
  if (bSelect && m_pOwner) m_pOwner->SelectItem(m_iIndex);
  Invalidate();
  return true;
}

void CListElementUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  if (!IsVisible() && m_bSelected) {
    m_bSelected = false;
    if (m_pOwner) m_pOwner->SelectItem(-1);
  }
}

void CListElementUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_DBLCLICK) {
    if (IsEnabled() && m_pManager) m_pManager->SendNotify(this, _T("itemactivate"));
    return;
  }
  if (event.Type == UIEVENT_KEYDOWN && IsEnabled() && event.chKey == VK_RETURN) {
    if (m_pManager) m_pManager->SendNotify(this, _T("itemactivate"));
    return;
  }
  if (m_pOwner) m_pOwner->DoEvent(event);
  else CControlUI::DoEvent(event);
}

LPVOID CListLabelElementUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("ListLabelElement")) == 0) return this;
  return CListElementUI::GetInterface(pstrName);
}

void CListLabelElementUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_RBUTTONDOWN) {
    if (IsEnabled()) {
      if (m_pManager) m_pManager->SendNotify(this, _T("itemclick"));
      Select();
      Invalidate();
    } else if (m_pManager) {
      m_pManager->SendNotify(this, _T("disableitemclick"));
    }
    return;
  }
  if (event.Type == UIEVENT_MOUSEMOVE || event.Type == UIEVENT_BUTTONUP) return;
  if (event.Type == UIEVENT_MOUSEENTER) {
    if (IsEnabled()) {
      m_uButtonState |= UISTATE_HOT;
      Invalidate();
    }
    return;
  }
  if (event.Type == UIEVENT_MOUSELEAVE) {
    m_uButtonState &= ~UISTATE_HOT;
    Invalidate();
    return;
  }
  CListElementUI::DoEvent(event);
}

SIZE CListLabelElementUI::EstimateSize(SIZE) {
  if (!m_pOwner) return {0, 0};
  SIZE sz = m_cxyFixed;
  if (sz.cy == 0 && m_pManager) sz.cy = m_pManager->GetFontInfo(m_pOwner->GetItemFont())->tmHeight() + 8;
  return sz;
}

void CListLabelElementUI::PaintBkColor(ICanvasUI& canvas) {
  if (m_bSelected && m_pOwner && m_pOwner->GetSelectedItemBkColor()) {
    CRenderEngine::DrawColor(canvas, m_rcPaint, m_pOwner->GetSelectedItemBkColor());
    return;
  }
  if ((m_uButtonState & UISTATE_HOT) && m_pOwner && m_pOwner->GetHotItemBkColor()) {
    CRenderEngine::DrawColor(canvas, m_rcPaint, m_pOwner->GetHotItemBkColor());
    return;
  }
  CListElementUI::PaintBkColor(canvas);
}

void CListLabelElementUI::PaintText(ICanvasUI& canvas) {
  if (!m_pOwner || m_sText.IsEmpty()) return;
  RECT rc = m_rcItem;
  RECT pad = m_pOwner->GetItemTextPadding();
  rc.left += pad.left;
  rc.right -= pad.right;
  rc.top += pad.top;
  rc.bottom -= pad.bottom;
  DWORD color = m_bSelected ? m_pOwner->GetSelectedItemTextColor() : m_pOwner->GetItemTextColor();
  CRenderEngine::DrawText(canvas, m_pManager, rc, m_sText, color, m_pOwner->GetItemFont(), m_pOwner->GetItemTextStyle());
}

LPVOID CListContainerElementUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("ListItem")) == 0) return static_cast<IListItemUI*>(this);
  if (wcscmp(pstrName, _T("ListContainerElement")) == 0) return this;
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

bool CListContainerElementUI::Select(bool bSelect) {
  if (!IsEnabled()) return false;
  if (bSelect == m_bSelected) return true;
  m_bSelected = bSelect;
  if (bSelect && m_pOwner) m_pOwner->SelectItem(m_iIndex);
  Invalidate();
  return true;
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_DBLCLICK) {
    if (IsEnabled() && m_pManager) m_pManager->SendNotify(this, _T("itemactivate"));
    return;
  }
  if (event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_RBUTTONDOWN) {
    if (IsEnabled()) {
      if (m_pManager) m_pManager->SendNotify(this, _T("itemclick"));
      Select();
      Invalidate();
    } else if (m_pManager) {
      m_pManager->SendNotify(this, _T("disableitemclick"));
    }
    return;
  }
  if (event.Type == UIEVENT_MOUSEENTER) {
    m_uButtonState |= UISTATE_HOT;
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_MOUSELEAVE) {
    m_uButtonState &= ~UISTATE_HOT;
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_MOUSEMOVE || event.Type == UIEVENT_BUTTONUP) return;
  if (m_pOwner) m_pOwner->DoEvent(event);
  else CHorizontalLayoutUI::DoEvent(event);
}

void CListContainerElementUI::PaintBkColor(ICanvasUI& canvas) {
  if (m_bSelected && m_pOwner && m_pOwner->GetSelectedItemBkColor()) {
    CRenderEngine::DrawColor(canvas, m_rcPaint, m_pOwner->GetSelectedItemBkColor());
    return;
  }
  CHorizontalLayoutUI::PaintBkColor(canvas);
}

}  // namespace DuiLib
