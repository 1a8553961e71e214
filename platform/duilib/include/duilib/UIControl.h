// The control base of the kit: position, size rules, common attributes, events and painting.
#pragma once

#include "duilib/UIRender.h"

#include <map>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace DuiLib {

typedef CControlUI*(CALLBACK* FINDCONTROLPROC)(CControlUI*, LPVOID);

// Event delegates (`OnEvent`, `OnInit`, `OnNotify`): each handler answers whether the event goes on.
class CEventSource {
 public:
  using Handler = std::function<bool(void*)>;
  void operator+=(Handler h) { m_handlers.push_back(std::move(h)); }
  void Clear() { m_handlers.clear(); }
  bool operator()(void* param) const {
    for (const auto& h : m_handlers)
      if (!h(param)) return false;
    return true;
  }
  bool IsEmpty() const { return m_handlers.empty(); }

 private:
  std::vector<Handler> m_handlers;
};

// Threading: the owning window's thread only. A control is owned by its parent container (or by
// the paint manager as the root) and deleted with it unless removed with bDoNotDestroy.
class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();

  virtual CDuiString GetName() const { return m_sName; }
  virtual void SetName(LPCTSTR pstrName) { m_sName = pstrName; }
  virtual LPCTSTR GetClass() const { return _T("Control"); }
  virtual LPVOID GetInterface(LPCTSTR pstrName);
  virtual UINT GetControlFlags() const { return 0; }
  virtual HWND GetNativeWindow() const { return nullptr; }

  virtual bool Activate();
  virtual CPaintManagerUI* GetManager() const { return m_pManager; }
  virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);
  virtual CControlUI* GetParent() const { return m_pParent; }

  // Text
  virtual CDuiString GetText() const { return m_sText; }
  virtual void SetText(LPCTSTR pstrText);
  // Refreshes texts from the kit's text table (the one given, else the global one).
  virtual void ReloadText(const class CTextTableUI* pTable = nullptr);

  // Colours and images
  DWORD GetBkColor() const { return m_dwBackColor; }
  void SetBkColor(DWORD dwColor);
  LPCTSTR GetBkImage() const { return m_diBk.sDrawString; }
  void SetBkImage(LPCTSTR pStrImage);
  LPCTSTR GetForeImage() const { return m_diFore.sDrawString; }
  void SetForeImage(LPCTSTR pStrImage);
  DWORD GetBorderColor() const { return m_dwBorderColor; }
  void SetBorderColor(DWORD dwColor);
  DWORD GetFocusBorderColor() const { return m_dwFocusBorderColor; }
  void SetFocusBorderColor(DWORD dwColor);
  DWORD GetHotBorderColor() const { return m_dwHotBorderColor; }
  void SetHotBorderColor(DWORD dwColor) { m_dwHotBorderColor = dwColor; Invalidate(); }
  DWORD GetHotBkColor() const { return m_dwHotBkColor; }
  DWORD GetSelectedBkColor() const { return m_dwSelectedBkColor; }
  int GetBorderSize() const { return m_rcBorderSize.left; }
  RECT GetBorderRect() const { return m_rcBorderSize; }
  void SetBorderSize(int nSize);
  void SetBorderSize(RECT rc);
  SIZE GetBorderRound() const { return m_cxyBorderRound; }
  void SetBorderRound(SIZE cxyRound);
  bool DrawImage(ICanvasUI& canvas, TDrawInfo& drawInfo);

  // Position
  virtual const RECT& GetPos() const { return m_rcItem; }
  virtual RECT GetRelativePos() const;
  virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
  virtual void Move(SIZE szOffset, bool bNeedInvalidate = true);
  virtual int GetWidth() const { return m_rcItem.right - m_rcItem.left; }
  virtual int GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
  virtual int GetX() const { return m_rcItem.left; }
  virtual int GetY() const { return m_rcItem.top; }
  virtual RECT GetPadding() const { return m_rcPadding; }
  virtual void SetPadding(RECT rcPadding);
  virtual SIZE GetFixedXY() const { return m_cXY; }
  virtual void SetFixedXY(SIZE szXY);
  virtual int GetFixedWidth() const { return m_cxyFixed.cx; }
  virtual void SetFixedWidth(int cx);
  virtual int GetFixedHeight() const { return m_cxyFixed.cy; }
  virtual void SetFixedHeight(int cy);
  virtual int GetMinWidth() const { return m_cxyMin.cx; }
  virtual void SetMinWidth(int cx);
  virtual int GetMaxWidth() const { return m_cxyMax.cx; }
  virtual void SetMaxWidth(int cx);
  virtual int GetMinHeight() const { return m_cxyMin.cy; }
  virtual void SetMinHeight(int cy);
  virtual int GetMaxHeight() const { return m_cxyMax.cy; }
  virtual void SetMaxHeight(int cy);
  virtual void SetFloat(bool bFloat = true);
  virtual bool IsFloat() const { return m_bFloat; }

  // Tooltip
  virtual CDuiString GetToolTip() const { return m_sToolTip; }
  virtual void SetToolTip(LPCTSTR pstrText) { m_sToolTip = pstrText; }
  virtual void SetToolTipWidth(int nWidth) { m_nTooltipWidth = nWidth; }
  virtual int GetToolTipWidth() const { return m_nTooltipWidth; }
  // Marked controls raise "customizetooltips" instead of using the system tooltip window.
  bool IsCustomizeTips() const { return m_bCustomizeTips; }
  void SetCustomizeTips(bool b) { m_bCustomizeTips = b; }

  // Misc
  virtual TCHAR GetShortcut() const { return m_chShortcut; }
  virtual void SetShortcut(TCHAR ch) { m_chShortcut = ch; }
  virtual bool IsContextMenuUsed() const { return m_bMenuUsed; }
  virtual void SetContextMenuUsed(bool b) { m_bMenuUsed = b; }
  virtual const CDuiString& GetUserData() const { return m_sUserData; }
  virtual void SetUserData(LPCTSTR pstrText) { m_sUserData = pstrText; }
  virtual UINT_PTR GetTag() const { return m_pTag; }
  virtual void SetTag(UINT_PTR pTag) { m_pTag = pTag; }

  // Visibility and state
  virtual bool IsVisible() const { return m_bVisible && m_bInternVisible; }
  virtual void SetVisible(bool bVisible = true);
  virtual void SetInternVisible(bool bVisible = true);
  virtual bool IsEnabled() const { return m_bEnabled; }
  virtual void SetEnabled(bool bEnable = true);
  virtual bool IsMouseEnabled() const { return m_bMouseEnabled; }
  virtual void SetMouseEnabled(bool b = true) { m_bMouseEnabled = b; }
  virtual bool IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
  virtual void SetKeyboardEnabled(bool b = true) { m_bKeyboardEnabled = b; }
  virtual bool IsFocused() const { return m_bFocused; }
  virtual void SetFocus();

  virtual CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags);

  void Invalidate();
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
  void NeedUpdate();
  void NeedParentUpdate();

  virtual void Init();
  virtual void DoInit() {}
  virtual void Event(TEventUI& event);
  virtual void DoEvent(TEventUI& event);

  virtual CDuiString GetAttribute(LPCTSTR pstrName);
  virtual void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
  void ApplyAttributeList(LPCTSTR pstrList);

  virtual SIZE EstimateSize(SIZE szAvailable);
  virtual bool DoPaint(ICanvasUI& canvas, const RECT& rcPaint, CControlUI* pStopControl = nullptr);
  virtual void PaintBkColor(ICanvasUI& canvas);
  virtual void PaintBkImage(ICanvasUI& canvas);
  virtual void PaintStatusImage(ICanvasUI& canvas);
  virtual void PaintText(ICanvasUI& canvas);
  virtual void PaintBorder(ICanvasUI& canvas);
  virtual void DoPostPaint(ICanvasUI&, const RECT&) {}

  // Attributes not known to the control, kept as given (later windows read them by name).
  CDuiString GetCustomAttribute(LPCTSTR pstrName) const;
  void AddCustomAttribute(LPCTSTR pstrName, LPCTSTR pstrAttr);

  CEventSource OnInit;
  CEventSource OnDestroy;
  CEventSource OnSize;
  CEventSource OnEvent;
  CEventSource OnNotify;

  // Liveness check for pointers kept after the fact (queued notifications): true while the
  // control exists and has not been reaped from a manager since `serial` was read.
  std::uint64_t GetSerial() const { return m_uSerial; }
  static bool IsAlive(const CControlUI* p, std::uint64_t serial);
  void RenewSerial();

 protected:
  CPaintManagerUI* m_pManager = nullptr;
  CControlUI* m_pParent = nullptr;
  CDuiString m_sVirtualWnd;
  CDuiString m_sName;
  bool m_bUpdateNeeded = true;
  bool m_bMenuUsed = false;
  RECT m_rcItem{0, 0, 0, 0};
  RECT m_rcPadding{0, 0, 0, 0};
  SIZE m_cXY{0, 0};
  SIZE m_cxyFixed{0, 0};
  SIZE m_cxyMin{0, 0};
  SIZE m_cxyMax{9999, 9999};
  bool m_bVisible = true;
  bool m_bInternVisible = true;
  bool m_bEnabled = true;
  bool m_bMouseEnabled = true;
  bool m_bKeyboardEnabled = true;
  bool m_bFocused = false;
  bool m_bFloat = false;
  bool m_bSetPos = false;
  bool m_bCustomizeTips = false;

  CDuiString m_sText;
  CDuiString m_sToolTip;
  TCHAR m_chShortcut = 0;
  CDuiString m_sUserData;
  UINT_PTR m_pTag = 0;
  int m_nTooltipWidth = 300;

  DWORD m_dwBackColor = 0;
  DWORD m_dwBackColor2 = 0;
  DWORD m_dwHotBkColor = 0;
  DWORD m_dwSelectedBkColor = 0;
  DWORD m_dwBorderColor = 0;
  DWORD m_dwFocusBorderColor = 0;
  DWORD m_dwHotBorderColor = 0;
  TDrawInfo m_diBk;
  TDrawInfo m_diFore;
  RECT m_rcBorderSize{0, 0, 0, 0};
  SIZE m_cxyBorderRound{0, 0};
  RECT m_rcPaint{0, 0, 0, 0};
  std::map<CDuiString, CDuiString> m_mCustomAttrs;

 private:
  std::uint64_t m_uSerial = 0;
};

}  // namespace DuiLib

#pragma GCC visibility pop
