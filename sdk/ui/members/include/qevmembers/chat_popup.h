// The small pop-up above the chat page's send area, in one of two faces: the receiver chooser
// (mode 1: everyone and the members one may chat with privately, searchable; the pick goes to
// the main window as UI message 132131) and the host's permission chooser (mode 0: the four chat
// permissions; the pick goes to the panel as 132132). It closes after a choice and when it loses
// the focus. The panel owns it (one at a time) and deletes it.
//
// Each receiver entry carries its member's id as user data (decimal; "0" for everyone): the pick
// is reported by id, never looked up by name.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>

#include <cstdint>
#include <string>

class IQevMainWindow;
class CMemberListSearchEdit;

class qevMeetingChatPopUp : public qevShadeTransWnd {
 public:
  static constexpr int kReceiverMsg = 132131;
  static constexpr int kPermissionMsg = 132132;
  static constexpr int kMaxRows = 7;

  // mode 0 permission chooser, 1 receiver chooser; the anchor is the opening button in screen
  // pixels.
  qevMeetingChatPopUp(int mode, HWND owner, int left, int top, int right, int bottom);
  ~qevMeetingChatPopUp() override;

  void SetMainWidget(IQevMainWindow* main) { m_pMainWidget = main; }
  // The meeting's permission and the panel's current receiver (0: everyone).
  void SetChatState(int permission, uint64_t receiverId);
  void SetCurrentOption(int index) { m_nCurrentOption = index; }

  void FillChatOptions();
  void FillRecipients();
  void FillAllRecipients();
  void SearchRecipients(const std::wstring& text);
  void OnRecipientSelected();

  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }
  DuiLib::CListUI* GetRecipientList() const { return m_pListSearchResult; }
  DuiLib::CListUI* GetOptionList() const { return m_pListChatOption; }
  CMemberListSearchEdit* GetSearchEdit() const { return m_pEditSearch; }
  int GetMode() const { return m_nMode; }

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/popup_chat_frame.xml"; }
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitWindow() override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

  // One entry; userId goes into the element's user data.
  void AddListItem(DuiLib::CListUI* list, const std::wstring& text, const std::wstring& name, int index, bool select,
                   int itemHeight, uint64_t userId = 0);
  std::wstring HostSuffix() const;

 private:
  void FitReceiverWindow();

  int m_nChatPermission = 0;
  IQevMainWindow* m_pMainWidget = nullptr;
  DuiLib::CControlUI* m_pMenuCont = nullptr;
  DuiLib::CControlUI* m_pSearchContext = nullptr;
  DuiLib::CControlUI* m_pNoResultContainer = nullptr;
  DuiLib::CListUI* m_pListChatOption = nullptr;
  DuiLib::CListUI* m_pListSearchResult = nullptr;
  DuiLib::CLabelUI* m_pLabelNoResult = nullptr;
  CMemberListSearchEdit* m_pEditSearch = nullptr;
  int m_nMode = 0;
  int m_nCurrentOption = 0;
  uint64_t m_nReceiverId = 0;
  [[maybe_unused]] HWND m_hOwner = nullptr;
  RECT m_rcAnchor{0, 0, 0, 0};
};
