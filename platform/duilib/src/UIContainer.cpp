#include "duilib/UIContainer.h"

#include "duilib/UIControls.h"
#include "duilib/UIManager.h"

#include <algorithm>

namespace DuiLib {

CContainerUI::~CContainerUI() {
  m_bDelayedDestroy = false;
  RemoveAll();
  delete m_pVerticalScrollBar;
  m_pVerticalScrollBar = nullptr;
  if (m_pCover) {
    delete m_pCover;
    m_pCover = nullptr;
  }
}

LPVOID CContainerUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("IContainer")) == 0) return static_cast<IContainerUI*>(this);
  if (wcscmp(pstrName, _T("Container")) == 0) return static_cast<CContainerUI*>(this);
  return CControlUI::GetInterface(pstrName);
}

CControlUI* CContainerUI::GetItemAt(int iIndex) const {
  if (iIndex < 0 || iIndex >= int(m_items.size())) return nullptr;
  return m_items[size_t(iIndex)];
}

int CContainerUI::GetItemIndex(CControlUI* pControl) const {
  auto it = std::find(m_items.begin(), m_items.end(), pControl);
  return it == m_items.end() ? -1 : int(it - m_items.begin());
}

bool CContainerUI::SetItemIndex(CControlUI* pControl, int iIndex) {
  int cur = GetItemIndex(pControl);
  if (cur < 0 || iIndex < 0 || iIndex >= int(m_items.size())) return false;
  m_items.erase(m_items.begin() + cur);
  m_items.insert(m_items.begin() + iIndex, pControl);
  NeedUpdate();
  return true;
}

bool CContainerUI::Add(CControlUI* pControl) {
  if (!pControl) return false;
  if (m_pManager) m_pManager->InitControls(pControl, this);
  if (IsVisible()) NeedUpdate();
  else pControl->SetInternVisible(false);
  m_items.push_back(pControl);
  return true;
}

bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!pControl) return false;
  if (iIndex < 0 || iIndex > int(m_items.size())) return false;
  if (m_pManager) m_pManager->InitControls(pControl, this);
  if (IsVisible()) NeedUpdate();
  else pControl->SetInternVisible(false);
  m_items.insert(m_items.begin() + iIndex, pControl);
  return true;
}

bool CContainerUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
  int i = GetItemIndex(pControl);
  if (i < 0) return false;
  return RemoveAt(i, bDoNotDestroy);
}

bool CContainerUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  CControlUI* p = GetItemAt(iIndex);
  if (!p) return false;
  m_items.erase(m_items.begin() + iIndex);
  if (m_pManager) m_pManager->ReapObjects(p);
  NeedUpdate();
  if (!bDoNotDestroy && m_bAutoDestroy) {
    if (m_bDelayedDestroy && m_pManager) m_pManager->AddDelayedCleanup(p);
    else delete p;
  } else {
    p->SetManager(nullptr, nullptr, false);
  }
  return true;
}

void CContainerUI::RemoveAll() {
  std::vector<CControlUI*> items;
  items.swap(m_items);
  for (CControlUI* p : items) {
    if (m_pManager) m_pManager->ReapObjects(p);
    if (m_bAutoDestroy) {
      if (m_bDelayedDestroy && m_pManager) m_pManager->AddDelayedCleanup(p);
      else delete p;
    } else {
      p->SetManager(nullptr, nullptr, false);
    }
  }
  NeedUpdate();
}

void CContainerUI::SetInset(RECT rcInset) {
  m_rcInset = rcInset;
  NeedUpdate();
}

void CContainerUI::SetChildPadding(int iPadding) {
  m_iChildPadding = iPadding;
  NeedUpdate();
}

void CContainerUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible) return;
  CControlUI::SetVisible(bVisible);
  for (CControlUI* p : m_items) p->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  if (m_items.empty()) return;
  for (CControlUI* p : m_items) p->SetInternVisible(IsVisible());
}

void CContainerUI::SetEnabled(bool bEnabled) {
  if (m_bEnabled == bEnabled) return;
  m_bEnabled = bEnabled;
  for (CControlUI* p : m_items) p->SetEnabled(m_bEnabled);
  Invalidate();
}

void CContainerUI::SetMouseEnabled(bool bEnable) { CControlUI::SetMouseEnabled(bEnable); }

void CContainerUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SETFOCUS) {
    m_bFocused = true;
    return;
  }
  if (event.Type == UIEVENT_KILLFOCUS) {
    m_bFocused = false;
    return;
  }
  if (event.Type == UIEVENT_SCROLLWHEEL && m_pVerticalScrollBar && m_nScrollRange > 0) {
    if (GET_WHEEL_DELTA_WPARAM(event.wParam) > 0) LineUp();
    else LineDown();
    return;
  }
  CControlUI::DoEvent(event);
}

void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  if (m_items.empty()) return;
  RECT inner = {rc.left + m_rcInset.left, rc.top + m_rcInset.top, rc.right - m_rcInset.right, rc.bottom - m_rcInset.bottom};
  for (int i = 0; i < int(m_items.size()); ++i) {
    CControlUI* p = m_items[size_t(i)];
    if (!p->IsVisible()) continue;
    if (p->IsFloat()) SetFloatPos(i);
    else p->SetPos(inner, false);
  }
  if (m_pCover) m_pCover->SetPos(rc, false);
}

void CContainerUI::Move(SIZE szOffset, bool bNeedInvalidate) {
  CControlUI::Move(szOffset, bNeedInvalidate);
  for (CControlUI* p : m_items)
    if (p->IsVisible()) p->Move(szOffset, false);
}

// A float child sits at its "pos" relative to the container's top-left corner.
void CContainerUI::SetFloatPos(int iIndex) {
  CControlUI* p = GetItemAt(iIndex);
  if (!p || !p->IsVisible() || !p->IsFloat()) return;
  SIZE xy = p->GetFixedXY();
  int cx = p->GetFixedWidth(), cy = p->GetFixedHeight();
  RECT rc = {m_rcItem.left + xy.cx, m_rcItem.top + xy.cy, m_rcItem.left + xy.cx + cx, m_rcItem.top + xy.cy + cy};
  p->SetPos(rc, false);
}

bool CContainerUI::DoPaint(ICanvasUI& canvas, const RECT& rcPaint, CControlUI* pStopControl) {
  RECT rcTemp;
  if (!IntersectRectUI(&rcTemp, rcPaint, m_rcItem)) return true;
  if (!CControlUI::DoPaint(canvas, rcPaint, pStopControl)) return false;
  // Scrolled children may lie partly outside: they paint inside the container only.
  bool clip = m_pVerticalScrollBar != nullptr;
  RECT rcChildren = rcPaint;
  if (clip) {
    IntersectRectUI(&rcChildren, rcPaint, m_rcItem);
    canvas.PushClip(m_rcItem);
  }
  for (CControlUI* p : m_items) {
    if (p == pStopControl) {
      if (clip) canvas.PopClip();
      return false;
    }
    if (!p->IsVisible()) continue;
    if (!IntersectRectUI(&rcTemp, rcChildren, p->GetPos())) continue;
    if (!p->DoPaint(canvas, rcChildren, pStopControl)) {
      if (clip) canvas.PopClip();
      return false;
    }
  }
  if (clip) canvas.PopClip();
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) m_pVerticalScrollBar->DoPaint(canvas, rcPaint, pStopControl);
  if (m_pCover && m_pCover->IsVisible()) m_pCover->DoPaint(canvas, rcPaint, pStopControl);
  return true;
}

void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CDuiString name = pstrName;
  if (name == _T("inset")) {
    RECT rc{0, 0, 0, 0};
    ParseRectUI(pstrValue, rc);
    SetInset(rc);
  } else if (name == _T("childpadding")) {
    SetChildPadding(int(wcstol(pstrValue, nullptr, 10)));
  } else if (name == _T("mousechild")) {
    SetMouseChildEnabled(wcscmp(pstrValue, _T("true")) == 0);
  } else if (name == _T("vscrollbar")) {
    EnableScrollBar(wcscmp(pstrValue, _T("true")) == 0);
    AddCustomAttribute(pstrName, pstrValue);
  } else if (name == _T("hscrollbar")) {
    // Horizontal scrolling is not part of this kit; the attribute is accepted and kept.
    AddCustomAttribute(pstrName, pstrValue);
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  for (CControlUI* p : m_items) p->SetManager(pManager, this, bInit);
  if (m_pVerticalScrollBar) m_pVerticalScrollBar->SetManager(pManager, this, bInit);
  if (m_pCover) m_pCover->SetManager(pManager, this, bInit);
  CControlUI::SetManager(pManager, pParent, bInit);
}

CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  if ((uFlags & UIFIND_HITTEST) && !PtInRectUI(m_rcItem, *static_cast<LPPOINT>(pData))) return nullptr;
  if ((uFlags & UIFIND_HITTEST) && !m_bMouseChildEnabled) {
    return IsMouseEnabled() ? CControlUI::FindControl(Proc, pData, uFlags) : nullptr;
  }
  if (uFlags & UIFIND_ME_FIRST) {
    CControlUI* r = CControlUI::FindControl(Proc, pData, uFlags);
    if (r) return r;
  }
  if (m_pCover) {
    CControlUI* r = m_pCover->FindControl(Proc, pData, uFlags);
    if (r) return r;
  }
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) {
    CControlUI* r = m_pVerticalScrollBar->FindControl(Proc, pData, uFlags);
    if (r) return r;
  }
  if (uFlags & UIFIND_TOP_FIRST) {
    for (int i = int(m_items.size()) - 1; i >= 0; --i) {
      CControlUI* r = m_items[size_t(i)]->FindControl(Proc, pData, uFlags);
      if (r) return r;
    }
  } else {
    for (CControlUI* p : m_items) {
      CControlUI* r = p->FindControl(Proc, pData, uFlags);
      if (r) return r;
    }
  }
  if (!(uFlags & UIFIND_ME_FIRST)) {
    if ((uFlags & UIFIND_HITTEST) && !IsMouseEnabled()) return nullptr;
    return CControlUI::FindControl(Proc, pData, uFlags);
  }
  return nullptr;
}

void CContainerUI::ReloadText(const CTextTableUI* pTable) {
  CControlUI::ReloadText(pTable);
  for (CControlUI* p : m_items) p->ReloadText(pTable);
}

void CContainerUI::EnableScrollBar(bool bEnableVertical) {
  if (bEnableVertical && !m_pVerticalScrollBar) {
    m_pVerticalScrollBar = new CScrollBarUI;
    m_pVerticalScrollBar->SetOwner(this);
    m_pVerticalScrollBar->SetScrollRange(0);
    m_pVerticalScrollBar->SetVisible(false);
    if (m_pManager) m_pVerticalScrollBar->SetManager(m_pManager, this, true);
  } else if (!bEnableVertical && m_pVerticalScrollBar) {
    delete m_pVerticalScrollBar;
    m_pVerticalScrollBar = nullptr;
    m_nScrollPos = m_nScrollRange = 0;
  }
  NeedUpdate();
}

void CContainerUI::SetScrollPos(SIZE szPos) {
  if (!m_pVerticalScrollBar) return;
  int pos = std::clamp<int>(szPos.cy, 0, m_nScrollRange);
  if (pos == m_nScrollPos) return;
  m_nScrollPos = pos;
  SetPos(m_rcItem, true);  // lays the children out again at the new offset
  if (m_pManager) m_pManager->SendNotify(this, _T("scroll"));
}

void CContainerUI::LineUp() {
  int line = 8;
  if (m_pManager && m_pManager->GetDefaultFontInfo()) line += m_pManager->GetDefaultFontInfo()->tmHeight();
  SetScrollPos({0, m_nScrollPos - line});
}

void CContainerUI::LineDown() {
  int line = 8;
  if (m_pManager && m_pManager->GetDefaultFontInfo()) line += m_pManager->GetDefaultFontInfo()->tmHeight();
  SetScrollPos({0, m_nScrollPos + line});
}

void CContainerUI::EnsureVisible(CControlUI* pControl) {
  if (!m_pVerticalScrollBar || !pControl) return;
  RECT r = pControl->GetPos();
  int top = m_rcItem.top + m_rcInset.top, bottom = m_rcItem.bottom - m_rcInset.bottom;
  if (r.top < top) SetScrollPos({0, m_nScrollPos - (top - r.top)});
  else if (r.bottom > bottom) SetScrollPos({0, m_nScrollPos + std::min<int>(r.bottom - bottom, r.top - top)});
}

CControlUI* CContainerUI::FindSubControl(LPCTSTR pstrSubControlName) {
  return m_pManager ? m_pManager->FindSubControlByName(this, pstrSubControlName) : nullptr;
}

void CContainerUI::SetCover(CControlUI* pControl) {
  if (m_pCover == pControl) return;
  delete m_pCover;
  m_pCover = pControl;
  if (m_pCover && m_pManager) m_pManager->InitControls(m_pCover, this);
  NeedUpdate();
}

// Places the children one after another along one axis: fixed sizes first, the rest shared
// equally by the stretched children (the last one takes the rounding remainder); across the axis a
// child fills the inset rectangle unless it has a size of its own.
void CContainerUI::LayoutLinear(bool bVertical) {
  RECT rc = m_rcItem;
  rc.left += m_rcInset.left;
  rc.top += m_rcInset.top;
  rc.right -= m_rcInset.right;
  rc.bottom -= m_rcInset.bottom;
  const bool scrolls = bVertical && m_pVerticalScrollBar;
  if (scrolls) {
    int w = m_pVerticalScrollBar->GetFixedWidth() > 0 ? m_pVerticalScrollBar->GetFixedWidth() : 8;
    rc.right -= w;
    m_pVerticalScrollBar->SetPos({rc.right, rc.top, rc.right + w, rc.bottom}, false);
  }
  if (m_items.empty()) {
    if (scrolls) {
      m_nScrollRange = m_nScrollPos = 0;
      m_pVerticalScrollBar->SetScrollRange(0);
      m_pVerticalScrollBar->SetVisible(false);
    }
    return;
  }

  // Along/across views of a size, a padding and the min/max limits.
  auto along = [bVertical](SIZE& sz) -> LONG& { return bVertical ? sz.cy : sz.cx; };
  auto across = [bVertical](SIZE& sz) -> LONG& { return bVertical ? sz.cx : sz.cy; };
  auto padAlong = [bVertical](const RECT& r) { return bVertical ? r.top + r.bottom : r.left + r.right; };
  auto padAcross = [bVertical](const RECT& r) { return bVertical ? r.left + r.right : r.top + r.bottom; };
  auto minAlong = [bVertical](CControlUI* p) { return bVertical ? p->GetMinHeight() : p->GetMinWidth(); };
  auto maxAlong = [bVertical](CControlUI* p) { return bVertical ? p->GetMaxHeight() : p->GetMaxWidth(); };
  auto minAcross = [bVertical](CControlUI* p) { return bVertical ? p->GetMinWidth() : p->GetMinHeight(); };
  auto maxAcross = [bVertical](CControlUI* p) { return bVertical ? p->GetMaxWidth() : p->GetMaxHeight(); };

  SIZE szAvailable = {rc.right - rc.left, rc.bottom - rc.top};
  int nAdjustables = 0, nFixed = 0, nEstimateNum = 0;
  std::vector<bool> adjustable(m_items.size(), false);
  for (size_t i = 0; i < m_items.size(); ++i) {
    CControlUI* p = m_items[i];
    if (!p->IsVisible() || p->IsFloat()) continue;
    SIZE sz = p->EstimateSize(szAvailable);
    if (along(sz) == 0) {
      ++nAdjustables;
      adjustable[i] = true;
    } else {
      along(sz) = std::clamp<LONG>(along(sz), minAlong(p), std::max<LONG>(minAlong(p), maxAlong(p)));
    }
    nFixed += along(sz) + padAlong(p->GetPadding());
    ++nEstimateNum;
  }
  if (nEstimateNum > 1) nFixed += (nEstimateNum - 1) * m_iChildPadding;

  const int available = int(along(szAvailable));
  const int availableAcross = int(across(szAvailable));
  // The free room goes in equal shares to the children without a size of their own. Children whose
  // minimum or maximum their share passes take that limit and the room left is shared again among
  // the others, until no limit binds; the last child sharing freely takes what the division leaves
  // over. When minimums and maximums both bind, the side that passes by more goes first (minimums
  // when they ask more than the maximums give back), as a share taken by a maximum may be what a
  // minimum elsewhere leaves for it.
  std::vector<int> limited(m_items.size(), -1);
  int nFree = nAdjustables, room = available - nFixed;
  while (nFree > 0) {
    const int share = std::max(0, room / nFree);
    long long excess = 0;  // what the limits add to the shares (negative: take away)
    bool binds = false;
    for (size_t i = 0; i < m_items.size(); ++i) {
      CControlUI* p = m_items[i];
      if (!adjustable[i] || limited[i] >= 0) continue;
      const int lo = minAlong(p), hi = std::max(lo, int(maxAlong(p)));
      if (share < lo || share > hi) {
        excess += (share < lo ? lo : hi) - share;
        binds = true;
      }
    }
    if (!binds) break;
    for (size_t i = 0; i < m_items.size(); ++i) {
      CControlUI* p = m_items[i];
      if (!adjustable[i] || limited[i] >= 0) continue;
      const int lo = minAlong(p), hi = std::max(lo, int(maxAlong(p)));
      const bool low = share < lo, high = share > hi;
      if ((low && excess >= 0) || (high && excess <= 0)) {
        limited[i] = low ? lo : hi;
        room -= limited[i];
        --nFree;
      }
    }
  }
  int nExpand = nFree > 0 ? std::max(0, room / nFree) : 0;
  int iPos = bVertical ? rc.top : rc.left, iAdjustable = 0;
  if (scrolls) {
    m_nScrollRange = std::max(0, nFixed - available);
    m_nScrollPos = std::clamp(m_nScrollPos, 0, m_nScrollRange);
    m_pVerticalScrollBar->SetScrollRange(m_nScrollRange);
    m_pVerticalScrollBar->SetOwner(nullptr);  // no call back while the layout sets it
    m_pVerticalScrollBar->SetScrollPos(m_nScrollPos);
    m_pVerticalScrollBar->SetOwner(this);
    m_pVerticalScrollBar->SetVisible(m_nScrollRange > 0);
    iPos -= m_nScrollPos;
  }
  for (int i = 0; i < int(m_items.size()); ++i) {
    CControlUI* p = m_items[size_t(i)];
    if (!p->IsVisible()) continue;
    if (p->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    RECT pad = p->GetPadding();
    SIZE sz = p->EstimateSize(szAvailable);
    if (along(sz) == 0 && limited[size_t(i)] >= 0) {
      along(sz) = limited[size_t(i)];
    } else if (along(sz) == 0) {
      ++iAdjustable;
      along(sz) = nExpand;
      if (iAdjustable == nFree) along(sz) = std::max(0, room - (nFree - 1) * nExpand);
      along(sz) = std::max<LONG>(along(sz), minAlong(p));
      along(sz) = std::min<LONG>(along(sz), maxAlong(p));
    } else {
      along(sz) = std::clamp<LONG>(along(sz), minAlong(p), std::max<LONG>(minAlong(p), maxAlong(p)));
    }
    across(sz) = across(sz) == 0 ? availableAcross - padAcross(pad) : across(sz);
    across(sz) = std::max<LONG>(across(sz), minAcross(p));
    across(sz) = std::min<LONG>(across(sz), maxAcross(p));
    if (across(sz) < 0) across(sz) = 0;
    RECT rcCtrl = bVertical
        ? RECT{rc.left + pad.left, iPos + pad.top, rc.left + pad.left + sz.cx, iPos + pad.top + sz.cy}
        : RECT{iPos + pad.left, rc.top + pad.top, iPos + pad.left + sz.cx, rc.top + pad.top + sz.cy};
    p->SetPos(rcCtrl, false);
    iPos += along(sz) + m_iChildPadding + padAlong(pad);
  }
}

// ---- vertical ----

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("VerticalLayout")) == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  LayoutLinear(true);
}

// ---- horizontal ----

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("HorizontalLayout")) == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  LayoutLinear(false);
}

// ---- tiles ----

LPVOID CTileLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("TileLayout")) == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CTileLayoutUI::SetColumns(int nCols) {
  if (nCols < 1) nCols = 1;
  if (nCols == m_nColumns) return;
  m_nColumns = nCols;
  NeedUpdate();
}

void CTileLayoutUI::SetItemSize(SIZE szItem) {
  if (szItem.cx < 0) szItem.cx = 0;
  if (szItem.cy < 0) szItem.cy = 0;
  m_szItem = szItem;
  NeedUpdate();
}

void CTileLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (wcscmp(pstrName, _T("columns")) == 0) {
    SetColumns(int(wcstol(pstrValue, nullptr, 10)));
  } else if (wcscmp(pstrName, _T("itemsize")) == 0) {
    wchar_t* end = nullptr;
    SIZE sz{0, 0};
    sz.cx = wcstol(pstrValue, &end, 10);
    if (end && *end == L',') sz.cy = wcstol(end + 1, nullptr, 10);
    SetItemSize(sz);
  } else {
    CContainerUI::SetAttribute(pstrName, pstrValue);
  }
}

void CTileLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  rc = m_rcItem;
  rc.left += m_rcInset.left;
  rc.top += m_rcInset.top;
  rc.right -= m_rcInset.right;
  rc.bottom -= m_rcInset.bottom;
  if (m_pVerticalScrollBar) {
    int w = m_pVerticalScrollBar->GetFixedWidth() > 0 ? m_pVerticalScrollBar->GetFixedWidth() : 8;
    rc.right -= w;
    m_pVerticalScrollBar->SetPos({rc.right, rc.top, rc.right + w, rc.bottom}, false);
  }
  const int cols = std::max(1, m_nColumns);
  const int width = std::max<int>(0, rc.right - rc.left);
  const int cellWidth =
      m_szItem.cx > 0 ? int(m_szItem.cx) : std::max(0, (width - (cols - 1) * m_iChildPadding) / cols);

  // The rows of visible, not floating children, and each row's height.
  std::vector<std::vector<int>> rows;
  for (int i = 0; i < int(m_items.size()); ++i) {
    CControlUI* p = m_items[size_t(i)];
    if (!p->IsVisible()) continue;
    if (p->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    if (rows.empty() || int(rows.back().size()) == cols) rows.emplace_back();
    rows.back().push_back(i);
  }
  std::vector<int> heights;
  int total = 0;
  for (const auto& row : rows) {
    int h = int(m_szItem.cy);
    if (h <= 0) {
      for (int i : row) {
        CControlUI* p = m_items[size_t(i)];
        RECT pad = p->GetPadding();
        SIZE sz = p->EstimateSize({cellWidth, rc.bottom - rc.top});
        h = std::max<int>(h, int(std::max<LONG>(sz.cy, p->GetMinHeight())) + pad.top + pad.bottom);
      }
    }
    heights.push_back(h);
    total += h;
  }
  if (rows.size() > 1) total += int(rows.size() - 1) * m_iChildPadding;

  int y = rc.top;
  if (m_pVerticalScrollBar) {
    m_nScrollRange = std::max<int>(0, total - (rc.bottom - rc.top));
    m_nScrollPos = std::clamp(m_nScrollPos, 0, m_nScrollRange);
    m_pVerticalScrollBar->SetScrollRange(m_nScrollRange);
    m_pVerticalScrollBar->SetOwner(nullptr);
    m_pVerticalScrollBar->SetScrollPos(m_nScrollPos);
    m_pVerticalScrollBar->SetOwner(this);
    m_pVerticalScrollBar->SetVisible(m_nScrollRange > 0);
    y -= m_nScrollPos;
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    int x = rc.left;
    for (int i : rows[r]) {
      CControlUI* p = m_items[size_t(i)];
      RECT pad = p->GetPadding();
      int w = p->GetFixedWidth() > 0 ? p->GetFixedWidth() : cellWidth - pad.left - pad.right;
      int h = p->GetFixedHeight() > 0 ? p->GetFixedHeight() : heights[r] - pad.top - pad.bottom;
      w = std::max(0, std::min<int>(std::max<int>(w, p->GetMinWidth()), p->GetMaxWidth()));
      h = std::max(0, std::min<int>(std::max<int>(h, p->GetMinHeight()), p->GetMaxHeight()));
      p->SetPos({x + pad.left, y + pad.top, x + pad.left + w, y + pad.top + h}, false);
      x += cellWidth + m_iChildPadding;
    }
    y += heights[r] + m_iChildPadding;
  }
}

// ---- tab ----

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (wcscmp(pstrName, _T("TabLayout")) == 0) return this;
  return CContainerUI::GetInterface(pstrName);
}

bool CTabLayoutUI::Add(CControlUI* pControl) {
  if (!CContainerUI::Add(pControl)) return false;
  if (m_iCurSel == -1 && pControl->IsVisible()) {
    m_iCurSel = GetItemIndex(pControl);
  } else {
    pControl->SetVisible(false);
  }
  return true;
}

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!CContainerUI::AddAt(pControl, iIndex)) return false;
  if (m_iCurSel == -1 && pControl->IsVisible()) {
    m_iCurSel = GetItemIndex(pControl);
  } else if (m_iCurSel != -1 && iIndex <= m_iCurSel) {
    ++m_iCurSel;
    pControl->SetVisible(false);
  } else {
    pControl->SetVisible(false);
  }
  return true;
}

bool CTabLayoutUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
  int index = GetItemIndex(pControl);
  if (!CContainerUI::Remove(pControl, bDoNotDestroy)) return false;
  if (m_iCurSel == index) {
    if (GetCount() > 0) {
      m_iCurSel = 0;
      GetItemAt(0)->SetVisible(true);
    } else {
      m_iCurSel = -1;
    }
    NeedParentUpdate();
  } else if (m_iCurSel > index) {
    --m_iCurSel;
  }
  return true;
}

void CTabLayoutUI::RemoveAll() {
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
  NeedParentUpdate();
}

bool CTabLayoutUI::SelectItem(int iIndex) {
  if (iIndex < 0 || iIndex >= int(m_items.size())) return false;
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  m_iCurSel = iIndex;
  for (int i = 0; i < int(m_items.size()); ++i) m_items[size_t(i)]->SetVisible(i == iIndex);
  NeedParentUpdate();
  if (m_pManager) {
    m_pManager->SendNotify(this, _T("tabselect"), WPARAM(m_iCurSel), LPARAM(old));
  }
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl) {
  int i = GetItemIndex(pControl);
  return i >= 0 && SelectItem(i);
}

void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  rc = m_rcItem;
  rc.left += m_rcInset.left;
  rc.top += m_rcInset.top;
  rc.right -= m_rcInset.right;
  rc.bottom -= m_rcInset.bottom;
  for (int i = 0; i < int(m_items.size()); ++i) {
    CControlUI* p = m_items[size_t(i)];
    if (!p->IsVisible()) continue;
    if (p->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    if (i != m_iCurSel) continue;
    RECT pad = p->GetPadding();
    RECT rcCtrl = {rc.left + pad.left, rc.top + pad.top, rc.right - pad.right, rc.bottom - pad.bottom};
    SIZE sz = p->EstimateSize({rc.right - rc.left, rc.bottom - rc.top});
    if (sz.cx > 0) rcCtrl.right = rcCtrl.left + sz.cx;
    if (sz.cy > 0) rcCtrl.bottom = rcCtrl.top + sz.cy;
    p->SetPos(rcCtrl, false);
  }
}

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (wcscmp(pstrName, _T("selectedid")) == 0) SelectItem(int(wcstol(pstrValue, nullptr, 10)));
  else CContainerUI::SetAttribute(pstrName, pstrValue);
}

}  // namespace DuiLib
