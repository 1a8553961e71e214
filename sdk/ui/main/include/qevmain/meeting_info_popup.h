// The meeting-information pop-up of the menu bar: topic (the host edits it in place), number, time
// range, password, a QR code of the meeting link and two copy buttons. It closes itself 200 ms
// after it loses the focus. CMeetingTopicEdit is its topic editor, which draws a character counter
// in its corner.
//
// Threading: UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "qevframe/base_wnd.h"

class CMeetingTopicEdit : public DuiLib::CRichEditUI {
 public:
  void SetNumText(const std::wstring& text);
  const std::wstring& GetNumText() const { return m_numText; }
  // "numpos" (four ints), "numcolor" (hex, "#" optional), "numfont"; others go to the rich edit.
  void SetAttribute(LPCTSTR name, LPCTSTR value) override;
  void PaintText(DuiLib::ICanvasUI& canvas) override;
  // The counter's rectangle inside `rc` (the control's), from the margins.
  RECT CounterRect(const RECT& rc) const;
  DWORD GetNumColor() const { return m_numColor; }
  int GetNumFont() const { return m_numFont; }

 private:
  std::wstring m_numText;
  DWORD m_numColor = 0xFFFFFFFF;
  int m_numFont = 8;
  RECT m_numMargin{0, 0, 0, 0};
};

class qevMeetingInfoPopUpWidget : public qevBaseWndImpl {
 public:
  static constexpr UINT_PTR kCloseTimer = 10001;
  qevMeetingInfoPopUpWidget(HWND anchor, int xOffset, int unused);
  void SetCentredMode(bool on) { m_centred = on; }
  bool IsFocusLostGuard() const { return m_focusLostGuard; }
  void CommitTopic(const std::string& utf8Topic);
  void OnTopicChanged(const std::string& utf8Topic);
  void UpdateTopicSpacer();
  void CopyMeetingNumber();
  void CopyMeetingInvitation();
  void SetCounter(int count);
  // Millisecond times in local time; `longTerm` asks for the open-ended form across days.
  static std::string FormatTimeRange(int64_t startMs, int64_t endMs, bool longTerm);
  std::string FormatTimeRange(int64_t startMs, int64_t endMs);
  // Decimal millisecond texts, or "y-m-d h:m:s" texts.
  std::string FormatTimeRangeFromTexts(const std::string& start, const std::string& end);
  static std::string FormatTimeRangeFromTexts(const std::string& start, const std::string& end, bool longTermIfApart);
  DuiLib::CPaintManagerUI& PaintManager() { return m_pm; }

 protected:
  DuiLib::CDuiString GetSkinFile() override;
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;

 private:
  void OnEditorFocusLost();
  void OnEditorTextChanged();
  DuiLib::CControlUI* Find(const wchar_t* name) { return m_pm.FindControl(name); }

  HWND m_anchor;
  int m_xOffset;
  [[maybe_unused]] int m_unused;
  bool m_centred = false;
  bool m_focusLostGuard = false;
};
