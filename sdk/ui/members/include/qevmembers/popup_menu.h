// The chat input's small edit menu: cut, copy and paste rows by the commands given, each sent to
// the target rich edit as its window message. Opened at the cursor; closes on a command or when
// the focus goes elsewhere, and deletes itself with its window.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>

class qevPopUpMenuWnd : public qevBaseWndImpl {
 public:
  enum Command { kCopy = 1, kCut = 2, kPaste = 4 };

  qevPopUpMenuWnd(int x, int y, DuiLib::CRichEditUI* edit, int commands);

  // The commands a right click offers: for the chat input paste when the clipboard holds text and
  // copy and cut with a selection; for a chat message's text copy with a selection only. 0: no menu.
  static int CommandsFor(DuiLib::CRichEditUI* edit, bool chatInput);
  // Opens the menu (window "menuchat") at the cursor over `parent`; not kept by the caller.
  static qevPopUpMenuWnd* Open(HWND parent, DuiLib::CRichEditUI* edit, int commands);

  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/chat_popup_menu.xml"; }
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND) override { delete this; }

  void AddMenuItem(DuiLib::CListUI* list, const std::wstring& text, const std::wstring& name, int index, bool select,
                   int itemHeight);

 private:
  DuiLib::CControlUI* m_pMenuContainer = nullptr;
  DuiLib::CListUI* m_pMenuList = nullptr;
  POINT m_ptAnchor{0, 0};
  DuiLib::CRichEditUI* m_pEdit = nullptr;
  int m_nCommands = 0;
};
