// The member list's search box with a clear button in its right padding ("MemberListSearchEdit")
// and the chat input that reports left and right presses as notifications ("RightMenuEdit").
//
// Threading: UI thread (the owner of the control tree).
#pragma once

#include <UIlib.h>

class CMemberListSearchEdit : public DuiLib::CEditUI {
 public:
  LPCTSTR GetClass() const override { return L"MemberListSearchEdit"; }
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoEvent(DuiLib::TEventUI& event) override;
  void PaintStatusImage(DuiLib::ICanvasUI& canvas) override;
  // The cursor is over the strip the right text padding reserves, and there is text to clear.
  bool IsOverClearButton();

 private:
  DuiLib::TDrawInfo m_diClearImage;
  DuiLib::TDrawInfo m_diClearHotImage;
};

// Chat input on a rounded background; a left or right press anywhere in its window is sent as
// "left_button_click" / "right_button_click" to the control under the pointer.
class CRightMenuEdit : public DuiLib::CRichEditUI, public DuiLib::IMessageFilterUI {
 public:
  ~CRightMenuEdit() override;
  LPCTSTR GetClass() const override { return L"RightMenuEdit"; }
  void SetManager(DuiLib::CPaintManagerUI* pManager, DuiLib::CControlUI* pParent, bool bInit = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(DuiLib::ICanvasUI& canvas) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  int GetBorderRoundValue() const { return m_nBorderRound; }

 private:
  int m_nBorderRound = 0;
  DuiLib::CPaintManagerUI* m_pFilterManager = nullptr;
};
