// The small bar over a share another member shows: who shares and what (or that the share is
// paused), the view options menu, the annotation switch, a button that leaves the big-video mode
// and, for a shared online document, a button that opens the document. A press on its free area
// drags the meeting window; a double click there maximises or restores it. The main window makes
// it a child of its title bar; the second screen makes it a child of its own window.
//
// Threading: UI thread only. The owner that created the bar destroys it (DestroyAndDeleteWindow);
// the view menu lives from its first opening until then.
#pragma once

#include <qevframe/base_wnd.h>
#include <qevmain/main_children.h>
#include <qevsdk/ui_msg_center.h>

#include <memory>
#include <string>

class qevViewShareMenu;

class qevShareViewerToolBar : public qevBaseWndImpl,
                              public qevUICallBack,
                              public qev::mainui::qevShareViewerToolBarApi {
 public:
  // Texts longer than this many characters are cut (the bar's text buffer).
  static constexpr size_t kMaxTextLength = 255;

  // owner: the meeting window or the second-screen window; null takes the top-level window of
  // the parent the bar is created in.
  explicit qevShareViewerToolBar(HWND owner);
  ~qevShareViewerToolBar() override;

  // qevMainChild.
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override;
  HWND GetHWND() const override { return m_hWnd; }

  // Centred at the top of the owner's client area with two displays, else of the meeting
  // window's client region less a docked side panel; in the parent's coordinates.
  void AdjustPosition() override;
  // The buttons for the current share's content kind; annotation off.
  void UpdateAnnotationButton() override;
  // Annotation off, its button's text back to "互动批注", big-video mode off.
  void ResetAnnotationButton() override;
  // On: the big-video button replaces the options button.
  void SetBigVideoMode(bool on) override;
  // The control the view menu opens under: the document options, else the options button, else
  // the annotation button.
  DuiLib::CControlUI* GetOptionControl();

  HWND GetOwner() const { return m_hOwner; }
  bool IsAnnotating() const { return m_bAnnotating; }
  qevViewShareMenu* GetViewShareMenu() const { return m_pViewShareMenu; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

  // UI messages: 132113 (the share state changed) updates the text.
  void OnMsg(int id, void* payload, intptr_t value) override;

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/viewer_share_toolbar.xml"; }
  void InitWindow() override;
  void OnFinalMessage(HWND) override {}
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  void UpdateShareStateText();
  void SetShareUserText(const std::wstring& text, bool running);
  void ShowOptionsMenu();
  void OpenSharedDocument();
  void QueueMessage(int id);

  DuiLib::CLabelUI* m_pLblShareUser = nullptr;
  DuiLib::CControlUI* m_pContainerToolbar = nullptr;
  DuiLib::CControlUI* m_pContainerToolbarPause = nullptr;
  DuiLib::CLabelUI* m_pLblShareUserPause = nullptr;
  DuiLib::CControlUI* m_pBtnShareOption = nullptr;
  DuiLib::CControlUI* m_pBtnShareAnnotation = nullptr;
  DuiLib::CControlUI* m_pBtnCancelBigVideo = nullptr;
  DuiLib::CControlUI* m_pOnlineDocContainer = nullptr;
  DuiLib::CControlUI* m_pBtnShareOptionOnlineDoc = nullptr;
  DuiLib::CControlUI* m_pBtnDocOpen = nullptr;
  bool m_bAnnotating = false;
  qevViewShareMenu* m_pViewShareMenu = nullptr;
  int m_nShareState = 4;
  HWND m_hOwner = nullptr;
  // Expires with the bar: a modal confirmation that outlives it touches nothing after.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Installs the bar's creator for the meeting window and the second screen.
void RegisterShareViewerToolBar();
