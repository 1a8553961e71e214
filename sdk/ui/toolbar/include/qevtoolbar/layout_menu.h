// The drop-down list under the top bar's layout button: speaker view, gallery, picture in picture
// and the split-screen arrangement for a second monitor. A choice shows a toast and goes out as a
// UI message; the menu switches nothing itself. It closes when it loses the focus.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>

class qevLayoutMenu : public qevBaseWndImpl {
 public:
  qevLayoutMenu(HWND anchor, int left, int top, int right, int bottom, int font, int padLeft, int padTop, int padRight,
                int padBottom, bool shareViewing);

  // Greys the gallery item while a member's share is shown (it then refuses).
  void SetShareState(bool viewing);
  bool IsShareViewing() const { return m_bShareViewing; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/layout_list_frame.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND) override {}
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  void StyleItem(DuiLib::CButtonUI* item);

  DuiLib::CContainerUI* m_pMenuCont = nullptr;
  DuiLib::CContainerUI* m_pMenuContSplit = nullptr;
  DuiLib::CButtonUI* m_pBtnSplitEqual = nullptr;
  DuiLib::CButtonUI* m_pBtnPip = nullptr;
  DuiLib::CButtonUI* m_pBtnSpeaker = nullptr;
  DuiLib::CButtonUI* m_pBtnSplitScreen = nullptr;
  DuiLib::CButtonUI* m_pBtnSplitScreen1 = nullptr;
  HWND m_hAnchorWnd;
  RECT m_rcButton;
  RECT m_rcTextPadding;
  int m_nFont;
  bool m_bShareViewing;
};
