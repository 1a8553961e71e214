// Text inputs: CEditUI over the native edit window, and CRichEditUI on an in-memory text model.
//
// Threading: the owning window's thread only; the native edit is a child window on that thread.
#pragma once

#include "duilib/UIControls.h"

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

// The system edit control's styles, messages and notifications (its stand-in lives here).
#ifndef ES_LEFT
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_PASSWORD 0x0020L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L
#endif
#ifndef ES_DISABLENOSCROLL
#define ES_DISABLENOSCROLL 0x2000L
#endif
#ifndef EM_GETSEL
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_SETREADONLY 0x00CF
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_SETMARGINS 0x00D3
#define EM_GETMARGINS 0x00D4
#define EM_GETLIMITTEXT 0x00D5
#define EC_LEFTMARGIN 0x0001
#define EC_RIGHTMARGIN 0x0002
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501
#endif

namespace DuiLib {

// What the native edit holds, for painting its caret and for tests.
struct NativeEditState {
  std::wstring text;
  int selStart = 0;
  int selEnd = 0;
  int limit = 30000;
  TCHAR passwordChar = 0;
  bool readOnly = false;
  bool modified = false;
  int marginLeft = 0;
  int marginRight = 0;
  DWORD style = 0;
  WPARAM font = 0;  // a TFontInfo* given with WM_SETFONT
};
bool GetNativeEditState(HWND hWnd, NativeEditState& out);
// The caret's x in the edit's client area (margin plus the width of the text before it).
int GetNativeEditCaretX(HWND hWnd);

// Registers the native "Edit" window class of this kit (idempotent). The edit keeps text,
// selection, limit, password character, read-only flag and margins, answers EM_* messages and
// reports EN_UPDATE then EN_CHANGE to its parent through WM_COMMAND.
void RegisterNativeEditClass();
// The edit's window procedure, for windows that superclass "Edit".
LRESULT CALLBACK NativeEditWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

class CEditWnd;

// Single-line input. A native edit window lies over it while it has the focus.
class CEditUI : public CLabelUI {
  friend class CEditWnd;

 public:
  CEditUI();
  ~CEditUI() override;
  LPCTSTR GetClass() const override { return _T("Edit"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  HWND GetNativeWindow() const override;

  void SetEnabled(bool bEnable = true) override;
  void SetText(LPCTSTR pstrText) override;
  void SetMaxChar(UINT uMax);
  UINT GetMaxChar() const { return m_uMaxChar; }
  void SetReadOnly(bool bReadOnly);
  bool IsReadOnly() const { return m_bReadOnly; }
  void SetPasswordMode(bool bPasswordMode);
  bool IsPasswordMode() const { return m_bPasswordMode; }
  void SetPasswordChar(TCHAR cPasswordChar);
  TCHAR GetPasswordChar() const { return m_cPasswordChar; }
  void SetNumberOnly(bool bNumberOnly);
  bool IsNumberOnly() const { return (m_iWindowStyls & ES_NUMBER) != 0; }
  int GetWindowStyls() const { return m_iWindowStyls; }
  void SetTipValue(LPCTSTR pStrTipValue) { m_sTipValue = pStrTipValue; Invalidate(); }
  CDuiString GetTipValue() const { return m_sTipValue; }
  void SetTipValueColor(DWORD c) { m_dwTipValueColor = c; Invalidate(); }
  DWORD GetNativeEditBkColor() const { return m_dwEditbkColor; }
  void SetNativeEditBkColor(DWORD c) { m_dwEditbkColor = c; }
  void SetSel(long nStartChar, long nEndChar);
  void SetSelAll();
  void SetReplaceSel(LPCTSTR lpszReplace);

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(ICanvasUI& canvas) override;
  void PaintText(ICanvasUI& canvas) override;

  RECT CalPos();

 protected:
  CEditWnd* m_pWindow = nullptr;
  UINT m_uMaxChar = 255;
  bool m_bReadOnly = false;
  bool m_bPasswordMode = false;
  TCHAR m_cPasswordChar = _T('*');
  UINT m_uButtonState = 0;
  DWORD m_dwEditbkColor = 0xFFFFFFFF;
  int m_iWindowStyls = 0;
  CDuiString m_sTipValue;
  DWORD m_dwTipValueColor = 0xFFBAC0C5;
  TDrawInfo m_diNormal, m_diHot, m_diFocused, m_diDisabled;
};

// Multi-line text control kept in memory (no native window): text, limit, selection, colour.
// Raises "textchanged" on typed or replaced text and "return" on Enter unless it wants returns.
class CRichEditUI : public CContainerUI {
 public:
  CRichEditUI();
  LPCTSTR GetClass() const override { return _T("RichEdit"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  void SetText(LPCTSTR pstrText) override;
  CDuiString GetText() const override { return m_sText; }
  long GetTextLength() const { return long(m_sText.GetLength()); }
  void SetLimitText(int iChars);
  int GetLimitText() const { return m_iLimitText; }
  bool IsReadOnly() const { return m_bReadOnly; }
  void SetReadOnly(bool b) { m_bReadOnly = b; }
  bool IsWantReturn() const { return m_bWantReturn; }
  void SetWantReturn(bool b) { m_bWantReturn = b; }
  void SetTextColor(DWORD c) { m_dwTextColor = c; Invalidate(); }
  DWORD GetTextColor() const { return m_dwTextColor; }
  void SetFont(int index) { m_iFont = index; Invalidate(); }
  int GetFont() const { return m_iFont; }
  void SetTipValue(LPCTSTR s) { m_sTipValue = s; Invalidate(); }
  CDuiString GetTipValue() const { return m_sTipValue; }
  RECT GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(RECT rc) { m_rcTextPadding = rc; Invalidate(); }
  // Selection in characters; nEnd -1 means the end of the text.
  int SetSel(long nStartChar, long nEndChar);
  void GetSel(long& nStartChar, long& nEndChar) const;
  int SetSelAll() { return SetSel(0, -1); }
  void ReplaceSel(LPCTSTR lpszNewText, bool bCanUndo = false);
  CDuiString GetSelText() const;
  // Messages to the text host, as the kit's rich edit forwards them: WM_COPY puts the selection on
  // the Win32 clipboard as text, WM_CUT does that and removes it, WM_PASTE replaces the selection
  // by the clipboard's text (within the limit, "textchanged" raised). A read-only edit only copies.
  // *plresult is 0; other messages answer S_FALSE.
  HRESULT TxSendMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* plresult);

  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(ICanvasUI& canvas) override;
  bool DoPaint(ICanvasUI& canvas, const RECT& rcPaint, CControlUI* pStopControl = nullptr) override;
  // Called after the text changed by typing or ReplaceSel (not by SetText).
  virtual void OnTxNotifyChange() {}
  // The text host's window style (ES_* bits), recorded. ES_DISABLENOSCROLL keeps the vertical bar
  // of an edit that has one ("vscrollbar") as a disabled bar of kScrollBarWidth pixels at the right
  // edge, so the text never takes its place; without a bar it changes nothing.
  static constexpr int kScrollBarWidth = 8;
  LONG GetWinStyle() const { return m_lWinStyle; }
  void SetWinStyle(LONG style);

 protected:
  void InsertText(const std::wstring& s, bool notify);
  int m_iLimitText = 0x7FFFFFFF;
  bool m_bReadOnly = false;
  bool m_bWantReturn = false;
  DWORD m_dwTextColor = 0;
  int m_iFont = -1;
  long m_nSelStart = 0;
  long m_nSelEnd = 0;
  CDuiString m_sTipValue;
  RECT m_rcTextPadding{0, 0, 0, 0};
  LONG m_lWinStyle = ES_MULTILINE;
};

}  // namespace DuiLib

#pragma GCC visibility pop
