// Single-line input drawn by the kit with a tip text, a character counter, a caption in a gap of
// its rounded border and its own caret; a native edit window (CTipEditWnd) lies over the text
// area while it has the focus. The kit's edit gives it its state and setters (text, limit,
// read-only, password, number-only, selection, status images).
#pragma once

#include <UIlib.h>

namespace DuiLib {

class CTipEditWnd;

// Threading: the window's thread only. Raises "textchanged", "return" and "capslock"
// synchronously with the control as sender.
class CTipEditUI : public CEditUI {
  friend class CTipEditWnd;

 public:
  static constexpr int kCaptionHeight = 14;
  static constexpr int kCounterFont = 16;
  static constexpr int kCaptionFont = 14;

  CTipEditUI();
  ~CTipEditUI() override;

  void ReloadText(const CTextTableUI* pTable = nullptr) override;
  LPCTSTR GetClass() const override { return _T("TipEdit"); }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  HWND GetNativeWindow() const override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void Move(SIZE szOffset, bool bNeedInvalidate = true) override;
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void PaintText(ICanvasUI& canvas) override;
  void PaintBorder(ICanvasUI& canvas) override;
  // Called after every text change reported by the native edit; redraws (the counter follows).
  virtual void OnEditTextChanged();

  // The native window's rectangle in the paint window's client coordinates; empty when the text
  // area is empty or an ancestor hides or clips it away.
  RECT CalPos();

  void SetAutoSelAll(bool b) { m_bAutoSelAll = b; }
  bool IsAutoSelAll() const { return m_bAutoSelAll; }
  void SetTipColor(DWORD c) { m_dwTipColor = c; Invalidate(); }
  DWORD GetTipColor() const { return m_dwTipColor; }
  void SetCaretColor(DWORD c) { m_dwCaretColor = c; }
  DWORD GetCaretColor() const { return m_dwCaretColor; }
  // Until "chartipcolor" is given the counter uses the tip colour.
  void SetCounterColor(DWORD c) { m_dwCounterColor = c; m_bCounterColorSet = true; Invalidate(); }
  DWORD GetCounterColor() const { return m_bCounterColorSet ? m_dwCounterColor : m_dwTipColor; }
  void SetCaption(LPCTSTR s) { m_sCaption = s; Invalidate(); }
  CDuiString GetCaption() const { return m_sCaption; }
  void SetCaptionWidth(int w) { m_nCaptionWidth = w; Invalidate(); }
  int GetCaptionWidth() const { return m_nCaptionWidth; }
  int GetCounterWidth() const { return m_nCounterWidth; }
  UINT GetState() const { return m_uButtonState; }

  // Selection (the setters are the kit edit's); nothing happens while no native window is open.
  void GetSel(long& nStartChar, long& nEndChar);

 protected:
  CTipEditWnd* m_pTipWindow = nullptr;
  int m_nCaptionWidth = 0;
  int m_nCounterWidth = 50;
  bool m_bAutoSelAll = false;
  DWORD m_dwTipColor = 0xFFBAC0C5;
  DWORD m_dwCaretColor = 0xFF010101;
  DWORD m_dwCounterColor = 0;
  bool m_bCounterColorSet = false;
  CDuiString m_sCaption;
};

// The native edit over a CTipEditUI (superclass of "Edit"); deletes itself on its final message.
class CTipEditWnd : public CWindowWnd {
  friend class CTipEditUI;

 public:
  static constexpr UINT kCaretTimer = 20;
  static constexpr UINT kCaretBlinkMs = 530;

  CTipEditWnd() = default;
  ~CTipEditWnd() override;

  void Init(CTipEditUI* pOwner);
  bool IsCaretShown() const { return m_bDrawCaret; }
  // The caret line of the last paint: x, height and colour.
  struct CaretLine {
    int x = -1;
    int height = 0;
    DWORD color = 0;
  };
  CaretLine GetLastCaretLine() const { return m_lastCaret; }
  // The brush answered to the last WM_CTLCOLOREDIT/STATIC (0: none of its own) and how many
  // translucent pattern brushes were made.
  LRESULT GetLastBrush() const { return m_lastBrush; }
  int GetPatternBrushCount() const { return m_nPatternBrushes; }

 protected:
  LPCTSTR GetWindowClassName() const override { return _T("TipEditWnd"); }
  LPCTSTR GetSuperClassName() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;

 private:
  LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam);
  void OnEditChanged();
  void PaintCaret(bool onlyWhenShown);

  CTipEditUI* m_pOwner = nullptr;
  HBRUSH m_hBkBrush = nullptr;
  bool m_bInit = false;
  bool m_bDrawCaret = false;
  bool m_bCaretCreated = false;
  DWORD m_dwCaretColor = 0xFF010101;
  CaretLine m_lastCaret;
  LRESULT m_lastBrush = 0;
  int m_nPatternBrushes = 0;
};

}  // namespace DuiLib
