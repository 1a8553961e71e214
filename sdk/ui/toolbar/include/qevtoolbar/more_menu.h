// The one pop-up menu behind every drop-down of both meeting toolbars: device lists, the "more"
// menu, share and invite permission, and the recording entries. A kind decides the entries and
// what a choice does; the menu hides itself after a choice and when it loses the focus.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>
#include <qevsdk/ui_msg_center.h>

#include <string>

class qevToolbarHost;

class qevMoreMenuWidget : public qevBaseWndImpl, public qevUICallBack {
 public:
  // Kinds: 0 microphones, 1 speakers, 2 cameras, 3 more, 4 share permission, 5 invite permission,
  // 6/9 recording paused, 7/8 recording running (8 and 9 from the sharer's toolbar).
  qevMoreMenuWidget(bool dropDown, int kind, HWND anchor, int anchorX, int anchorY, qevToolbarHost* owner);
  ~qevMoreMenuWidget() override;

  void DoLockUnLockMeeting();
  void OnMsg(int id, void* payload, intptr_t value) override;

  int GetKind() const { return m_nKind; }
  int GetMaxItemWidth() const { return m_nMaxItemWidth; }
  DuiLib::CListUI* GetList() const { return m_pMenuList; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/more_menu_frame.xml"; }
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND) override {}

 private:
  void Build();
  void BuildDevices(int kind);
  void BuildMore();
  void Place(int rows);
  void AddMenuItem(const std::wstring& text, const std::wstring& key, int type, int index, bool selected,
                   bool notFound, int tag);
  void OnItemSelect();
  void Hide();

  qevToolbarHost* m_pMainWnd;
  int m_nKind;
  bool m_bDropDown;
  DuiLib::CLabelUI* m_pLblTitle = nullptr;
  DuiLib::CButtonUI* m_pBtnAudioFault = nullptr;
  DuiLib::CContainerUI* m_pMenu = nullptr;
  DuiLib::CListUI* m_pMenuList = nullptr;
  DuiLib::CButtonUI* m_pBtnStopShare = nullptr;
  DuiLib::CControlUI* m_pDivider = nullptr;
  DuiLib::CControlUI* m_pTool = nullptr;
  DuiLib::CButtonUI* m_pBtnSelectSet = nullptr;
  HWND m_hAnchorWnd;
  int m_nAnchorX;
  int m_nAnchorY;
  int m_nMaxItemWidth = 0;
};
