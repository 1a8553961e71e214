// The kit's plain controls: label, text, button, option, check box, progress, slider, scroll bar.
//
// Threading: the owning window's thread only; notifications are raised synchronously on it.
#pragma once

#include "duilib/UIContainer.h"

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace DuiLib {

class CLabelUI : public CControlUI {
 public:
  CLabelUI() = default;
  LPCTSTR GetClass() const override { return _T("Label"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetTextStyle(UINT uStyle) { m_uTextStyle = uStyle; Invalidate(); }
  UINT GetTextStyle() const { return m_uTextStyle; }
  void SetTextColor(DWORD dwTextColor) { m_dwTextColor = dwTextColor; Invalidate(); }
  DWORD GetTextColor() const { return m_dwTextColor; }
  void SetDisabledTextColor(DWORD dwTextColor) { m_dwDisabledTextColor = dwTextColor; Invalidate(); }
  DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
  void SetFont(int index) { m_iFont = index; Invalidate(); }
  int GetFont() const { return m_iFont; }
  RECT GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(RECT rc) { m_rcTextPadding = rc; Invalidate(); }
  bool IsShowHtml() const { return m_bShowHtml; }
  void SetShowHtml(bool b = true) { m_bShowHtml = b; }
  bool GetAutoCalcWidth() const { return m_bAutoCalcWidth; }
  void SetAutoCalcWidth(bool b) { m_bAutoCalcWidth = b; }
  // "autotips": the label offers its own text as tooltip when the text does not fit.
  bool IsAutoTips() const { return m_bAutoTips; }
  void SetAutoTips(bool b) { m_bAutoTips = b; }

  // A label that takes its text's width ("autocalcwidth") has its parent lay it out again.
  void SetText(LPCTSTR pstrText) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(ICanvasUI& canvas) override;

 protected:
  DWORD m_dwTextColor = 0;
  DWORD m_dwDisabledTextColor = 0;
  int m_iFont = -1;
  UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
  RECT m_rcTextPadding{0, 0, 0, 0};
  bool m_bShowHtml = false;
  bool m_bAutoCalcWidth = false;
  bool m_bAutoTips = false;
};

class CTextUI : public CLabelUI {
 public:
  CTextUI() { m_uTextStyle = DT_WORDBREAK; }
  LPCTSTR GetClass() const override { return _T("Text"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
};

// Raises "click" when released inside after a press.
class CButtonUI : public CLabelUI {
 public:
  CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }
  LPCTSTR GetClass() const override { return _T("Button"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  bool Activate() override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(ICanvasUI& canvas) override;
  void PaintStatusImage(ICanvasUI& canvas) override;
  void PaintText(ICanvasUI& canvas) override;

  UINT GetButtonState() const { return m_uButtonState; }
  void SetNormalImage(LPCTSTR s) { m_diNormal.Parse(s); Invalidate(); }
  void SetHotImage(LPCTSTR s) { m_diHot.Parse(s); Invalidate(); }
  void SetPushedImage(LPCTSTR s) { m_diPushed.Parse(s); Invalidate(); }
  void SetDisabledImage(LPCTSTR s) { m_diDisabled.Parse(s); Invalidate(); }
  void SetHotForeImage(LPCTSTR s) { m_diHotFore.Parse(s); Invalidate(); }
  LPCTSTR GetNormalImage() const { return m_diNormal.sDrawString; }
  LPCTSTR GetHotImage() const { return m_diHot.sDrawString; }
  void SetHotTextColor(DWORD c) { m_dwHotTextColor = c; }
  DWORD GetHotTextColor() const { return m_dwHotTextColor; }
  void SetPushedTextColor(DWORD c) { m_dwPushedTextColor = c; }
  void SetFocusedTextColor(DWORD c) { m_dwFocusedTextColor = c; }

 protected:
  // The state's image (disabled, pushed, hot, focused), else the normal one.
  void PaintStateImage(ICanvasUI& canvas);
  // Over it the state's fore image (pushed, hot), else "foreimage".
  void PaintForeImage(ICanvasUI& canvas);

  UINT m_uButtonState = 0;
  DWORD m_dwHotTextColor = 0;
  DWORD m_dwPushedTextColor = 0;
  DWORD m_dwFocusedTextColor = 0;
  TDrawInfo m_diNormal, m_diHot, m_diHotFore, m_diPushed, m_diPushedFore, m_diFocused, m_diDisabled;
};

// A button with a selected state; options of one group select exclusively.
class COptionUI : public CButtonUI {
 public:
  ~COptionUI() override;
  LPCTSTR GetClass() const override { return _T("Option"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  bool Activate() override;
  void SetEnabled(bool bEnable = true) override;
  LPCTSTR GetGroup() const { return m_sGroupName; }
  void SetGroup(LPCTSTR pStrGroupName = nullptr);
  bool IsSelected() const { return m_bSelected; }
  // Changes the state; raises "selectchanged" when bTriggerEvent.
  virtual void Selected(bool bSelected, bool bTriggerEvent = true);
  void SetSelectedImage(LPCTSTR s) { m_diSelected.Parse(s); Invalidate(); }
  void SetSelectedTextColor(DWORD c) { m_dwSelectedTextColor = c; }
  DWORD GetSelectedTextColor() const { return m_dwSelectedTextColor; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(ICanvasUI& canvas) override;
  void PaintStatusImage(ICanvasUI& canvas) override;
  void PaintText(ICanvasUI& canvas) override;

 protected:
  bool m_bSelected = false;
  CDuiString m_sGroupName;
  DWORD m_dwSelectedTextColor = 0;
  TDrawInfo m_diSelected, m_diSelectedHot, m_diSelectedFore;
};

class CCheckBoxUI : public COptionUI {
 public:
  LPCTSTR GetClass() const override { return _T("CheckBox"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetCheck(bool bCheck, bool bTriggerEvent = true) { Selected(bCheck, bTriggerEvent); }
  bool GetCheck() const { return IsSelected(); }
};

class CProgressUI : public CLabelUI {
 public:
  CProgressUI() { m_uTextStyle = DT_SINGLELINE | DT_CENTER; }
  LPCTSTR GetClass() const override { return _T("Progress"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  bool IsHorizontal() const { return m_bHorizontal; }
  void SetHorizontal(bool b = true) { m_bHorizontal = b; Invalidate(); }
  int GetMinValue() const { return m_nMin; }
  void SetMinValue(int n) { m_nMin = n; Invalidate(); }
  int GetMaxValue() const { return m_nMax; }
  void SetMaxValue(int n) { m_nMax = n; Invalidate(); }
  int GetValue() const { return m_nValue; }
  void SetValue(int n) { m_nValue = n; Invalidate(); }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(ICanvasUI& canvas) override;

 protected:
  bool m_bHorizontal = true;
  int m_nMin = 0;
  int m_nMax = 100;
  int m_nValue = 0;
};

// Raises "valuechanged" when the thumb is released at a new value.
class CSliderUI : public CProgressUI {
 public:
  LPCTSTR GetClass() const override { return _T("Slider"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override { return IsEnabled() ? UIFLAG_SETCURSOR : 0; }
  void SetThumbSize(SIZE sz) { m_szThumb = sz; }
  RECT GetThumbRect() const;
  void SetChangeStep(int step) { m_nStep = step; }
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(ICanvasUI& canvas) override;

 protected:
  int ValueAt(POINT pt) const;
  SIZE m_szThumb{10, 10};
  UINT m_uButtonState = 0;
  int m_nStep = 1;
  TDrawInfo m_diThumb;
};

// Scroll range and position only; containers of this kit do not scroll their children.
class CScrollBarUI : public CControlUI {
 public:
  LPCTSTR GetClass() const override { return _T("ScrollBar"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  bool IsHorizontal() const { return m_bHorizontal; }
  void SetHorizontal(bool b = true) { m_bHorizontal = b; }
  int GetScrollRange() const { return m_nRange; }
  void SetScrollRange(int n) { m_nRange = n < 0 ? 0 : n; if (m_nPos > m_nRange) m_nPos = m_nRange; }
  int GetScrollPos() const { return m_nPos; }
  // Also moves the owner container, when there is one.
  void SetScrollPos(int n);
  void SetOwner(CContainerUI* pOwner) { m_pOwner = pOwner; }
  CContainerUI* GetOwner() const { return m_pOwner; }
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoEvent(TEventUI& event) override;
  void PaintBkColor(ICanvasUI& canvas) override;

 protected:
  CContainerUI* m_pOwner = nullptr;
  bool m_bHorizontal = false;
  int m_nRange = 100;
  int m_nPos = 0;
};

}  // namespace DuiLib

#pragma GCC visibility pop
