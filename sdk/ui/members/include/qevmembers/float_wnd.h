// The base of the meeting's side panels: a header with one title or two tab titles (members and
// chat) carrying pop-out and close buttons, docked as a child along the main window's right edge or
// floating as its own window, dragging the main window by the docked header, and owner-drawn
// tooltips for the header's controls. The main window keeps a docked and a pop-out instance; a
// pop-out button only asks it (132247) to move the page between them.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/frame_hooks.h>
#include <qevframe/view_frame.h>

class qevCustomizeTooltip;

class qevFloatWnd : public qevBaseViewFrame {
 public:
  // Pop out (value 1, docked instance) or dock back (value 0, pop-out instance); payload: the panel.
  static constexpr int QEV_FloatDockBtnClicked = 132247;
  static constexpr int kMainShownOrHidden = 132183;
  static constexpr int kMemberTabChosen = 132294;
  static constexpr int kChatTabChosen = 132295;
  static constexpr int kMaximizeOrRestoreMain = 9216;

  explicit qevFloatWnd(IQevMainWindow* main);
  ~qevFloatWnd() override;

  void SetAlwaysFloat(bool always) { m_bAlwaysFloat = always; }
  bool IsFloat() const { return m_bAlwaysFloat || m_bFloat; }
  int GetDockWidth() const { return m_nDockWidth; }
  int GetFloatWidth() const { return m_nFloatWidth; }
  int GetFloatHeight() const { return m_nFloatHeight; }

  virtual void SendChatMessage() {}
  virtual void SetFloat(bool bFloat, bool bExtendMain);

  void SetDualTitle(bool bDual, bool bMemberTab);
  void SelectTab(bool bMemberTab);
  void SetMemberTitle(const std::wstring& text);
  void SetTitle(const std::wstring& text);
  bool IsInCaption();

  bool IsDualTitle() const { return m_bDualTitle; }
  bool IsMemberTab() const { return m_bMemberTab; }
  bool IsMainVisible() const { return m_bMainVisible; }
  bool IsDragging() const { return m_bDragging; }
  qevCustomizeTooltip* GetTooltip() const { return m_pTooltip; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

  void OnMsg(int id, void* payload, intptr_t value) override;

 protected:
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR) override { return nullptr; }
  // What 132247 carries: the main window reads it as its panel interface, so a derived panel that
  // implements that interface answers with its own pointer to it.
  virtual void* FloatDockPayload() { return this; }

  IQevMainWindow* m_pMainWnd = nullptr;
  DuiLib::COptionUI* m_pBtnPopup = nullptr;
  DuiLib::CButtonUI* m_pBtnClose = nullptr;
  DuiLib::CLabelUI* m_pLblTitle = nullptr;
  DuiLib::COptionUI* m_pBtnPopupLeft = nullptr;
  DuiLib::CButtonUI* m_pBtnCloseLeft = nullptr;
  DuiLib::CControlUI* m_pLblTitleMember = nullptr;
  DuiLib::CControlUI* m_pLblTitleChat = nullptr;
  DuiLib::CControlUI* m_pLblEmptyLeft = nullptr;
  DuiLib::CControlUI* m_pLblEmptyRight = nullptr;
  DuiLib::CContainerUI* m_pLayoutLeft = nullptr;
  DuiLib::CContainerUI* m_pLayoutRight = nullptr;
  bool m_bDualTitle = true;
  bool m_bMemberTab = true;
  bool m_bMainVisible = true;
  int m_nFloatWidth = 0;
  int m_nFloatHeight = 0;
  int m_nDockWidth = 0;
  bool m_bDragging = false;
  bool m_bAlwaysFloat = false;
  POINT m_ptDragLast{0, 0};
  qevCustomizeTooltip* m_pTooltip = nullptr;
  bool m_bFloat = false;

 private:
  HWND MainHwnd() const;
  void SetPopupImages();
  void ShowPopupOfHeader();
};
