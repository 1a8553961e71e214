// Containers and layouts: children placed by the kit's layout rules (fixed and stretched sizes,
// padding, inset, child padding, float, visibility).
//
// Threading: the owning window's thread only.
#pragma once

#include "duilib/UIControl.h"

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace DuiLib {

class CScrollBarUI;

class IContainerUI {
 public:
  virtual ~IContainerUI() = default;
  virtual CControlUI* GetItemAt(int iIndex) const = 0;
  virtual int GetItemIndex(CControlUI* pControl) const = 0;
  virtual bool SetItemIndex(CControlUI* pControl, int iIndex) = 0;
  virtual int GetCount() const = 0;
  virtual bool Add(CControlUI* pControl) = 0;
  virtual bool AddAt(CControlUI* pControl, int iIndex) = 0;
  virtual bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) = 0;
  virtual bool RemoveAt(int iIndex, bool bDoNotDestroy = false) = 0;
  virtual void RemoveAll() = 0;
};

// Owns its children: Remove deletes a child unless bDoNotDestroy (or auto-destroy is off).
class CContainerUI : public CControlUI, public IContainerUI {
 public:
  CContainerUI() = default;
  ~CContainerUI() override;

  LPCTSTR GetClass() const override { return _T("Container"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;

  CControlUI* GetItemAt(int iIndex) const override;
  int GetItemIndex(CControlUI* pControl) const override;
  bool SetItemIndex(CControlUI* pControl, int iIndex) override;
  int GetCount() const override { return int(m_items.size()); }
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
  bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
  void RemoveAll() override;

  void SetAutoDestroy(bool b) { m_bAutoDestroy = b; }
  bool IsAutoDestroy() const { return m_bAutoDestroy; }
  void SetDelayedDestroy(bool b) { m_bDelayedDestroy = b; }

  virtual RECT GetInset() const { return m_rcInset; }
  virtual void SetInset(RECT rcInset);
  virtual int GetChildPadding() const { return m_iChildPadding; }
  virtual void SetChildPadding(int iPadding);
  virtual bool IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
  virtual void SetMouseChildEnabled(bool b = true) { m_bMouseChildEnabled = b; }

  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  void SetEnabled(bool bEnabled = true) override;
  void SetMouseEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void Move(SIZE szOffset, bool bNeedInvalidate = true) override;
  bool DoPaint(ICanvasUI& canvas, const RECT& rcPaint, CControlUI* pStopControl = nullptr) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;
  void ReloadText(const CTextTableUI* pTable = nullptr) override;

  CControlUI* FindSubControl(LPCTSTR pstrSubControlName);

  // Vertical scrolling ("vscrollbar"; vertical layouts and lists): children are laid out at
  // their own heights and moved up by the scroll position; the bar takes the right edge of the
  // inset rectangle and shows while there is something to scroll. The wheel scrolls by a line
  // (the default font's height + 8), a press on the bar moves to that point.
  void EnableScrollBar(bool bEnableVertical = true);
  CScrollBarUI* GetVerticalScrollBar() const { return m_pVerticalScrollBar; }
  SIZE GetScrollPos() const { return {0, m_nScrollPos}; }
  SIZE GetScrollRange() const { return {0, m_nScrollRange}; }
  void SetScrollPos(SIZE szPos);
  void LineUp();
  void LineDown();
  // Scrolls the least that brings the child wholly into view.
  void EnsureVisible(CControlUI* pControl);
  // The cover: a child drawn over the whole container, set by the builder for cover="true".
  void SetCover(CControlUI* pControl);
  CControlUI* GetCover() const { return m_pCover; }

 protected:
  virtual void SetFloatPos(int iIndex);
  // Stacks the children vertically or horizontally inside the inset rectangle.
  void LayoutLinear(bool bVertical);

  std::vector<CControlUI*> m_items;
  RECT m_rcInset{0, 0, 0, 0};
  int m_iChildPadding = 0;
  bool m_bAutoDestroy = true;
  bool m_bDelayedDestroy = true;
  bool m_bMouseChildEnabled = true;
  CControlUI* m_pCover = nullptr;
  CScrollBarUI* m_pVerticalScrollBar = nullptr;
  int m_nScrollPos = 0;
  int m_nScrollRange = 0;
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return _T("VerticalLayout"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return _T("HorizontalLayout"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

// Children in rows of a fixed number of columns ("columns", default 1). "itemsize" ("w,h") sets
// every cell's size; without it a cell is the width shared out among the columns and as high as
// the highest fixed height of its row. A child keeps its fixed size inside its cell (0: the
// cell's). "childpadding" separates the cells both ways; "vscrollbar" scrolls the rows.
class CTileLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return _T("TileLayout"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

  int GetColumns() const { return m_nColumns; }
  void SetColumns(int nCols);
  SIZE GetItemSize() const { return m_szItem; }
  void SetItemSize(SIZE szItem);

 private:
  int m_nColumns = 1;
  SIZE m_szItem{0, 0};
};

// Shows one child at a time.
class CTabLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override { return _T("TabLayout"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
  void RemoveAll() override;
  int GetCurSel() const { return m_iCurSel; }
  virtual bool SelectItem(int iIndex);
  virtual bool SelectItem(CControlUI* pControl);
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  int m_iCurSel = -1;
};

}  // namespace DuiLib

#pragma GCC visibility pop
