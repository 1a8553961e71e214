// Lists: a vertical container of elements with one selected item ("itemselect").
//
// Threading: the owning window's thread only.
#pragma once

#include "duilib/UIControls.h"

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace DuiLib {

class CListUI;

class IListItemUI {
 public:
  virtual ~IListItemUI() = default;
  virtual int GetIndex() const = 0;
  virtual void SetIndex(int iIndex) = 0;
  virtual CListUI* GetOwner() = 0;
  virtual void SetOwner(CListUI* pOwner) = 0;
  virtual bool IsSelected() const = 0;
  virtual bool Select(bool bSelect = true) = 0;
};

class CListUI : public CVerticalLayoutUI {
 public:
  LPCTSTR GetClass() const override { return _T("List"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override { return UIFLAG_TABSTOP; }

  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
  bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
  void RemoveAll() override;

  int GetCurSel() const { return m_iCurSel; }
  // Selects an element; raises "itemselect" (wParam new index, lParam old index).
  virtual bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true);
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

  int GetItemFont() const { return m_iItemFont; }
  UINT GetItemTextStyle() const { return m_uItemTextStyle; }
  DWORD GetItemTextColor() const { return m_dwItemTextColor; }
  DWORD GetSelectedItemTextColor() const { return m_dwSelectedItemTextColor; }
  DWORD GetSelectedItemBkColor() const { return m_dwSelectedItemBkColor; }
  DWORD GetHotItemBkColor() const { return m_dwHotItemBkColor; }
  RECT GetItemTextPadding() const { return m_rcItemTextPadding; }
  LPCTSTR GetSelectedItemImage() const { return m_sSelectedItemImage; }

 protected:
  void Reindex();
  int m_iCurSel = -1;
  int m_iItemFont = -1;
  UINT m_uItemTextStyle = DT_VCENTER | DT_SINGLELINE;
  DWORD m_dwItemTextColor = 0xFF000000;
  DWORD m_dwSelectedItemTextColor = 0xFF000000;
  DWORD m_dwSelectedItemBkColor = 0;
  DWORD m_dwHotItemBkColor = 0;
  RECT m_rcItemTextPadding{0, 0, 0, 0};
  CDuiString m_sSelectedItemImage;
};

class CListElementUI : public CControlUI, public IListItemUI {
 public:
  LPCTSTR GetClass() const override { return _T("ListElement"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override { return UIFLAG_WANTRETURN; }
  int GetIndex() const override { return m_iIndex; }
  void SetIndex(int iIndex) override { m_iIndex = iIndex; }
  CListUI* GetOwner() override { return m_pOwner; }
  void SetOwner(CListUI* pOwner) override { m_pOwner = pOwner; }
  bool IsSelected() const override { return m_bSelected; }
  bool Select(bool bSelect = true) override;
  void SetVisible(bool bVisible = true) override;
  void DoEvent(TEventUI& event) override;

 protected:
  int m_iIndex = -1;
  bool m_bSelected = false;
  UINT m_uButtonState = 0;
  CListUI* m_pOwner = nullptr;
};

class CListLabelElementUI : public CListElementUI {
 public:
  LPCTSTR GetClass() const override { return _T("ListLabelElement"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoEvent(TEventUI& event) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void PaintBkColor(ICanvasUI& canvas) override;
  void PaintText(ICanvasUI& canvas) override;
};

// A list row that holds other controls.
class CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI {
 public:
  LPCTSTR GetClass() const override { return _T("ListContainerElement"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  int GetIndex() const override { return m_iIndex; }
  void SetIndex(int iIndex) override { m_iIndex = iIndex; }
  CListUI* GetOwner() override { return m_pOwner; }
  void SetOwner(CListUI* pOwner) override { m_pOwner = pOwner; }
  bool IsSelected() const override { return m_bSelected; }
  bool Select(bool bSelect = true) override;
  void DoEvent(TEventUI& event) override;
  void PaintBkColor(ICanvasUI& canvas) override;

 protected:
  int m_iIndex = -1;
  bool m_bSelected = false;
  UINT m_uButtonState = 0;
  CListUI* m_pOwner = nullptr;
};

}  // namespace DuiLib

#pragma GCC visibility pop
