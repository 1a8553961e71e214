// The pop-up menu of actions on one member (tiles' more button, member list rows): which entries it
// offers by rights, member state and terminal, its placement at the anchor, its open/close protocol
// (timer 10000 shows it; WM_CLOSE (1, 1) hides it and queues 132139) and its click table, which
// turns an entry into a UI message or a refusal toast.
//
// Threading: UI thread only.
#pragma once

#include <qevframe/base_wnd.h>
#include <qevframe/frame_hooks.h>
#include <qevsdk/ui_msg_center.h>

#include <cstdint>
#include <string>

class qevMemberMoreMenu : public qevBaseWndImpl, public qevUICallBack, public qev::frame::MemberMenuApi {
 public:
  static constexpr UINT_PTR kShowTimer = 10000;

  qevMemberMoreMenu(int mode, int left, int top, int right, int bottom, int dark, IQevMainWindow* main);
  ~qevMemberMoreMenu() override;

  // MemberMenuApi
  HWND GetMenuHwnd() override { return GetHWND(); }
  void SetMenuMode(int mode) override { m_nMenuMode = mode; }
  void SetAnchorRect(const RECT& rc) override { m_rcAnchor = rc; }
  void SetAnchorRect(int left, int top, int right, int bottom) { m_rcAnchor = {left, top, right, bottom}; }
  void SetUserId(uint64_t userId) override { m_userId = userId; }
  void SetTerminalType(const std::string& type) override { m_terminalType = type; }
  void SetTerminalModel(const std::string& model) override { m_terminalModel = model; }
  void BuildMenuItems() override;
  void RestartTimer(int ms) override;
  void Destroy() override;

  void UpdateAudioItem(uint64_t userId, bool open);
  void UpdateVideoItem(uint64_t userId, bool open);
  void OnMsg(int id, void* payload, intptr_t value) override;

  int GetMenuMode() const { return m_nMenuMode; }
  uint64_t GetUserId() const { return m_userId; }
  int GetMenuWidth() const { return m_nMenuWidth; }
  int GetMenuHeight() const { return m_nMenuHeight; }
  bool CanMoveToWaitingRoomNow() const { return m_bCanMoveToWaitingRoom; }
  DuiLib::CPaintManagerUI& GetPaintManager() { return m_pm; }

  static bool CanMoveToWaitingRoom(const std::string& terminalType, const std::string& terminalModel);

 protected:
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/member_more_menu.xml"; }
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void HandleNotify(DuiLib::TNotifyUI& msg) override;

 private:
  void ApplyStyle(DuiLib::CControlUI* control, const wchar_t* dark, const wchar_t* light);
  void AddMenuItem(DuiLib::CControlUI* list, int text, const std::wstring& name, const std::wstring& icon, int tag,
                   bool disabled);
  void AddChatItem(bool disabled);
  void AddSelectVideoItem();
  void AddSetFocusItem();
  void BuildMemberItems();
  void UpdateMenuSize();
  void PositionMenu();
  void CloseMenu();
  void Send(int id, intptr_t value = 0);
  void Toast(int textId);
  bool HostAction() const;
  static int Entries(DuiLib::CControlUI* list);

  DuiLib::CControlUI* m_pMainLayout = nullptr;
  DuiLib::CControlUI* m_pTop = nullptr;
  DuiLib::CControlUI* m_pTopMedia = nullptr;
  DuiLib::CControlUI* m_pAudio = nullptr;
  DuiLib::CControlUI* m_pVideo = nullptr;
  DuiLib::CControlUI* m_pAlwaysAllowIn = nullptr;
  DuiLib::CControlUI* m_pMid = nullptr;
  DuiLib::CControlUI* m_pAddAddressbookLayout = nullptr;
  DuiLib::CControlUI* m_pAddress = nullptr;
  DuiLib::CControlUI* m_pAddAddressbook = nullptr;
  DuiLib::CControlUI* m_pSplit = nullptr;
  DuiLib::CControlUI* m_pBottom = nullptr;
  DuiLib::CControlUI* m_pWaitingList = nullptr;
  DuiLib::CControlUI* m_pSpace1 = nullptr;
  DuiLib::CControlUI* m_pSpace2 = nullptr;
  DuiLib::CControlUI* m_pSpace3 = nullptr;
  DuiLib::CControlUI* m_pEnd = nullptr;
  DuiLib::CControlUI* m_pWaitingRoom0 = nullptr;
  DuiLib::CControlUI* m_pListWaitingRoom = nullptr;
  DuiLib::CControlUI* m_pMoveWaitingRoom = nullptr;
  DuiLib::CControlUI* m_pWaitingRoom1 = nullptr;
  DuiLib::CControlUI* m_pSpace4 = nullptr;
  DuiLib::CControlUI* m_pSpace5 = nullptr;
  int m_bDarkStyle = 0;
  int m_nMenuMode = 0;
  RECT m_rcAnchor{0, 0, 0, 0};
  uint64_t m_userId = 0;
  uint64_t m_selfUserId = 0;
  RECT m_rcMidList{0, 0, 0, 0}, m_rcBottomList{0, 0, 0, 0}, m_rcEndList{0, 0, 0, 0};
  int m_nMenuWidth = 0;
  int m_nMenuHeight = 0;
  IQevMainWindow* m_pMainWidget = nullptr;
  bool m_bCanMoveToWaitingRoom = false;
  std::string m_terminalType;
  std::string m_terminalModel;
};

// The creator the overlays' hook uses: a dark tile menu owned by the overlay window.
qev::frame::MemberMenuApi* CreateTileMemberMenu(HWND overlay);
