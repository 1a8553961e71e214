// The meeting's side panel for people and conversation: a member page (members in the meeting,
// raised hands, waiting room, search results, the host's buttons) and a chat page, one in front or
// both as two header tabs, over the dockable panel base. The main window keeps a docked instance
// and a pop-out instance; both receive every member event and UI message, and actions that reach
// the server or open a confirmation run in the docked instance only.
//
// Each of the four lists is paired with a map from user id to its row; a map entry exists exactly
// while its row is in the list. Raised-hands and search rows are copies of member rows.
//
// Threading: UI thread only. m_mtxWaiting guards the waiting list and its map in the add and
// remove operations (it is not recursive).
#pragma once

#include <windows.h>

#include <qevframe/view_frame.h>
#include <qevmain/main_children.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qevmembers/float_wnd.h"

class CPUserItemEx;
class CUserItemButton;
class CMemberListSearchEdit;
class CRightMenuEdit;
class qevMemberMoreMenu;
class qevMeetingMessageWidget;
class qevMeetingTipsFrame;
class qevMemberAudioSettingWnd;
class qevCustomizeTooltip;
class qevCustomizeNoticeTip;
class qevParticipateNameModifyWidget;
class qevMemberListInfo;

// What the panel asks of the main meeting window beyond IQevMainWindow. The SDK's creator wraps
// the real window; tests give a recording double.
class qevMembersHost {
 public:
  virtual ~qevMembersHost() = default;
  virtual IQevMainWindow* GetMainWindow() = 0;
  // The toolbar's member and chat toggles (they also hide the panel).
  virtual void onDoShowParticipateList() = 0;
  virtual void onDoShowChatWnd() = 0;
  // The main window's minimum width with a shown (panelFloating false, width) or hidden panel.
  virtual void UpdateMinTrackWidth(bool panelFloating, int panelWidth) = 0;
  virtual uint64_t GetSelfUserId() = 0;
  virtual void SelectVideo(uint64_t userId) = 0;
};

// A chat message received before the main window's member lists were complete.
struct PendingChatMessage {
  uint64_t senderId = 0;
  std::string utf8Text;
};

// A chat message handed to the sensitive-word check and not yet answered.
struct PendingSendMessage {
  uint64_t id = 0;
  int type = 10;
  std::string utf8Text;
};

class qevParticipateListWidget : public qevFloatWnd, public qev::mainui::qevParticipateListApi {
 public:
  // UI messages the constructor registers, in this order.
  static constexpr int kRegisteredMsgs[24] = {132117, 132119, 132120, 132121, 132122, 132118, 132123, 132125,
                                              132126, 132113, 132214, 132266, 132267, 132320, 132321, 132325,
                                              132308, 132322, 132326, 132327, 132124, 132132, 132294, 132295};
  static constexpr int kHandRaisedMsg = 132324;
  static constexpr int kWaitingAddedMsg = 132323;
  static constexpr int kWaitingNotifyMsg = 132328;
  static constexpr UINT_PTR kScrollChatTimer = 8888;
  static constexpr UINT_PTR kSendWaitTimer = 10010;
  // Order keys of absent members: the host, others with status 0, any other status.
  static constexpr uint64_t kAbsentHostKey = 0xFFFFFFFFFFFFFFFDull;
  static constexpr uint64_t kAbsentKey = 0xFFFFFFFFFFFFFFFEull;
  static constexpr uint64_t kOtherStatusKey = 0xFFFFFFFFFFFFFFFFull;

  using RowMap = std::map<uint64_t, CPUserItemEx*>;

  qevParticipateListWidget(std::shared_ptr<qevMembersHost> main, bool startOnChat, bool alwaysFloat);
  ~qevParticipateListWidget() override;

  // ---- structure, pages and window (member and chat panel) ----
  HWND CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) override;
  HWND GetHWND() const override { return m_hWnd; }
  void SwitchPage(bool chat);
  void ShowMemberPage() override;
  void ShowChatPage() override;
  void ClosePage();
  void ShowHandupTab();
  void SetFloat(bool bFloat, bool bWidenMain) override;
  void OnMainWindowSized();
  void HideTips();
  void SubscribeChatTopic();
  // The UTF-8 name of the member's row; empty without a row.
  std::string GetUserName(uint64_t userId) override;
  bool IsOpen() override { return m_bPageOpen; }
  void RefreshMeetingId() override { SubscribeChatTopic(); }
  void UpdatePosition() override { OnMainWindowSized(); }
  int GetOpenPage() override { return m_bPageOpen ? (m_bChatPage ? 1 : 0) : -1; }
  void SwitchPage(int page) override { SwitchPage(page == 1); }
  bool ShowsBothPages() override { return m_bBothPages; }
  void ShowRaisedHands() override { ShowHandupTab(); }
  bool IsChatPage() const { return m_bChatPage; }
  bool IsMainWidened() const { return m_bMainWidened; }
  bool IsWaitingRoomAllowed() const { return m_bWaitingRoomAllowed; }
  int GetCurTab() const { return m_nCurTab; }
  const RowMap& MemberItems() const { return m_mapMemberItems; }
  const RowMap& HandupItems() const { return m_mapHandupItems; }
  const RowMap& WaitingItems() const { return m_mapWaitingItems; }
  const RowMap& SearchItems() const { return m_mapSearchItems; }

  // ---- lists, raised hands, waiting list, searches, bulk audio ----
  void RemoveMemberItem(uint64_t userId);
  void OnUserHandUpChanged(uint64_t userId, bool raised);
  void UpdateHandState(uint64_t userId, bool handup) override { OnUserHandUpChanged(userId, handup); }
  void AddWaitingMember(bool notify, uint64_t userId, const std::string& utf8Name, int64_t joinTime,
                        int state) override;
  void RemoveWaitingMember(uint64_t userId) override;
  void ClearWaitingList();
  std::string GetMemberName(uint64_t userId);
  std::string GetWaitingMemberName(const std::string& idText);
  void DoSearchMemberList();
  void DoSearchHandupList();
  void DoSearchWaitingroomList();
  void DoMuteAllUserAudio();
  void DoUnMuteAllUserAudio();

  // ---- member list events ----
  void OnUserJoined(const MemberInfo& member) override;
  void OnUserStatusChanged(const MemberInfo& member) override;
  void OnUserRemoved(uint64_t userId) override;
  // View-frame slot of a host change (old host, new host).
  void onUpdateMeetingHostFlag(uint64_t oldHost, uint64_t newHost) override;
  void UpdateUserVideoStates(uint64_t userId, bool open) override;
  void UpdateUserAudioStates(uint64_t userId, bool open) override;
  void UpdateUserAudioLevels(const qevAudioLevelRecord* records, int count) override;
  // View-frame slot of a name change; converts and calls OnUserNameChanged.
  void UpdateUserName(uint64_t userId, const std::string& utf8Name) override;
  void OnUserNameChanged(uint64_t userId, const std::wstring& name);
  void SetSpeakerViewMark(uint64_t userId, bool on) override;
  void SetMainVideoMark(uint64_t userId, bool on);
  void SetFocusMark(uint64_t userId, bool on) override { SetMainVideoMark(userId, on); }
  void InsertMemberItem(CPUserItemEx* row);
  CPUserItemEx* CreateUserItem();
  void UpdateMemberCount();
  bool IsSelfHost();
  void SetChatMode(bool chat);
  void OnMsg(int id, void* payload, intptr_t value) override;
  static uint64_t OrderKeyOf(const MemberInfo& member);

  // ---- waiting room (defined in waiting_room.cpp) ----
  void ShowWaitingRoomTab(bool show, bool reload) override;
  void LoadWaitingRoomInfo();
  void LoadWaitingMembers();
  void UpdateWaitingRoomCount();
  void OnShowSearchWaitingroomList(const std::string& json) override;

  // ---- member commands, tips and the chat input's edit menu (defined in commands.cpp) ----
  RECT GetPromptAnchorRect();
  void ShowCustomToolTip(DuiLib::CControlUI* control, const std::wstring& text);
  void ShowNoticeTip(DuiLib::CControlUI* control, const std::wstring& text);

  // ---- chat page (the conversation's own operations; until they exist each logs one line) ----
  void SendChatMessage() override;
  void ShowPermissionChooser();
  void ShowSendToChooser();
  void ShowReceiverName(const std::string& utf8Name);
  void ScrollChatToEnd();
  void ShowFirstPendingAsSending();
  void FailFirstPending();
  void FlushIncomingChat() override;
  void SetPrivateChatTarget(const std::string& utf8Name, uint64_t userId) override;
  int GetChatPermission() override { return m_nChatPermission; }
  void SetChatPermission(int permission) override;
  void OnCheckSensitiveWordsResult(const std::string& item, int result, const std::string& text) override;
  void AddChatMessage(int64_t a, int64_t b, const std::string& text) override;
  void QueueChatMessage(int64_t a, int64_t b, const std::string& text) override;
  // ---- chat page, send queue and messages (defined in chat.cpp) ----
  // The permission chooser's index as a mode: 0, 1 and 2 stay, anything else is 3.
  static int ToChatPermissionMode(int value);
  // A member's send area by mode; mode 1 makes the host the receiver, every other mode resets it.
  void ApplyChatPermission(int mode);
  // The host's full send area; the receiver goes back to everyone.
  void ShowHostChatArea(int mode);
  // A member picked as receiver elsewhere (0: everyone).
  void SetReceiver(uint64_t userId);
  // The receiver chooser's report, through the main window (the same as SetPrivateChatTarget).
  void SetReceiverFromChooser(const std::string& utf8Name, uint64_t userId);
  // Everyone becomes the receiver, with the default name shown. Only the id decides "everyone".
  void ResetReceiverToEveryone();
  void ShowReceiverNameW(const std::wstring& name);
  uint64_t GetReceiverId() const { return m_nReceiverId; }
  void ScrollChatToEndLater();
  // The word check's answer for a message id (both panels get every answer).
  void OnCheckSensitiveWordsResult(uint64_t msgId, const std::string& answer);
  void OnReceiveChatMessage(uint64_t senderId, const std::string& json, bool skipIfQueued);
  void QueueIncomingChat(uint64_t senderId, const std::string& json);
  void PublishChatMessage(const std::wstring& text);
  void AddSendItem(uint64_t receiverId, const std::string& utf8Text, int state, uint64_t msgId);
  void SetSendItemState(uint64_t msgId, int state, const std::string& utf8Text);
  void ShowRemoteMessage(uint64_t senderId, uint64_t timeMs, const std::string& utf8Text, bool toEveryone);
  void AddTimeLineIfDue();
  void AddTimeLine(const struct tm* local);
  const std::vector<PendingSendMessage>& PendingSend() const { return m_vecPendingSend; }
  const std::vector<PendingChatMessage>& IncomingQueue() const { return m_vecIncomingChat; }
  bool IsSendWaiting() const { return m_bSendWaiting; }
  int SendWaitMs() const { return m_nSendWaitMs; }
  qevBaseWndImpl* GetChatPopUp() const { return m_pChatPopUp; }
  // The chat clock: milliseconds since 1970 UTC, the system time at first use moved on by the
  // project clock. A test fixes it with SetChatClock (0: back to the system time).
  static uint64_t ChatNowMs();
  static void SetChatClock(uint64_t utcMs);
  // ---- end of the chat page ----

 protected:
  // ---- structure, pages and window ----
  LPCTSTR GetWindowClassName() const override { return L"qevParticipateListWidget"; }
  UINT GetClassStyle() const override { return kClassStyle; }
  DuiLib::CDuiString GetSkinFile() override { return L"./skin/layout/user_list_frame.xml"; }
  void InitWindow() override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
  void* FloatDockPayload() override { return static_cast<qev::mainui::qevParticipateListApi*>(this); }

  // ---- member list events ----
  // Share state changed (132113).
  void OnShareStateChanged();
  bool OnMemberEventMsg(int id, void* payload, intptr_t value);

  // ---- waiting room (defined in waiting_room.cpp) ----
  // UI messages 132308, 132320-132322, 132325-132327; false for any other id.
  bool OnWaitingRoomMsg(int id, void* payload, intptr_t value);
  // Kit notifications of the waiting rows, its buttons and tab; false when not one of them.
  bool NotifyWaitingRoom(DuiLib::TNotifyUI& msg);
  void OpenWaitingRoomPage();
  void CloseWaitingRoom();
  void ShowWaitingMemberMenu(CUserItemButton* button);
  void ShowWaitingRoomConfirm(int kind, uint64_t userId, const std::string& utf8Name);

  // ---- member commands, tips and the chat input's edit menu (defined in commands.cpp) ----
  // The panel's Notify.
  void HandleNotify(DuiLib::TNotifyUI& msg) override;
  // Member actions, receiver reset, permission and page-switch messages; false for any other id.
  bool OnCommandMsg(int id, void* payload, intptr_t value);
  // Whether the local user may run an action message on a member (host: anyone; others: own row
  // for rename, microphone and camera; contacts: everyone).
  bool MayActOn(int msgId, uint64_t userId);
  void RenameMember(uint64_t userId);
  void SetFocusLayout(uint64_t userId, intptr_t value);
  void MakeHost(uint64_t userId);
  void SetSpeakerLayout(uint64_t userId, intptr_t value);
  void RemoveMember(uint64_t userId);
  void AllowSpeak(uint64_t userId);
  void SwitchMemberMicrophone(uint64_t userId);
  void SwitchMemberCamera(uint64_t userId);
  void ShowMemberMenu(CUserItemButton* button);
  void OpenSettingMenu(DuiLib::CControlUI* button);
  void ShowEditMenu(DuiLib::CControlUI* edit);
  // Closes and deletes m_pRenameWnd and nulls it (the destructor calls it in its place).
  void DestroyRenameWnd();
  // Owns the make-host confirmation (m_pSetHostWnd), so it also goes with the panel.
  struct SetHostWndCloser {
    void operator()(qevMeetingTipsFrame* w) const;
  };
  std::unique_ptr<qevMeetingTipsFrame, SetHostWndCloser> m_setHostOwner;

  // Helpers of the waiting-room and command sources.
  friend class qevWaitingRoomHandlers;
  friend class qevMemberCommandHandlers;
  friend class qevParticipateListTestAccess;

  std::mutex m_mtxWaiting;
  CMemberListSearchEdit* m_pEdtSearch = nullptr;
  DuiLib::CButtonUI* m_pBtnInvite = nullptr;
  DuiLib::COptionUI* m_pBtnPopOut = nullptr;
  DuiLib::CContainerUI* m_pVlayoutBottom = nullptr;
  DuiLib::CContainerUI* m_pVlayoutBottomList = nullptr;
  DuiLib::CContainerUI* m_pVlayoutUserlist = nullptr;
  DuiLib::CListUI* m_pParticipateList = nullptr;
  RowMap m_mapMemberItems;
  DuiLib::CContainerUI* m_pBtnUserlistButtons = nullptr;
  DuiLib::CButtonUI* m_pBtnMuteAll = nullptr;
  DuiLib::CButtonUI* m_pBtnUnMuteAll = nullptr;
  DuiLib::CButtonUI* m_pBtnSetting = nullptr;
  DuiLib::CContainerUI* m_pVlayoutHanduplist = nullptr;
  DuiLib::CListUI* m_pProposerList = nullptr;
  DuiLib::CContainerUI* m_pBtnHandupButtons = nullptr;
  RowMap m_mapHandupItems;
  DuiLib::CButtonUI* m_pBtnIgnoreAllHandup = nullptr;
  DuiLib::CButtonUI* m_pBtnHandupSetting = nullptr;
  int m_nCurTab = 0;
  DuiLib::CContainerUI* m_pVlayoutWaitingRoomList = nullptr;
  DuiLib::CListUI* m_pWaitingList = nullptr;
  RowMap m_mapWaitingItems;
  DuiLib::CContainerUI* m_pBtnWaitingRoomButtons = nullptr;
  DuiLib::CButtonUI* m_pBtnAllIn = nullptr;
  DuiLib::CButtonUI* m_pBtnAllOut = nullptr;
  DuiLib::CButtonUI* m_pBtnWaitingroomSetting = nullptr;
  DuiLib::CControlUI* m_pCtrlWaitingroom = nullptr;
  bool m_bWaitingHasMembers = false;
  DuiLib::CContainerUI* m_pSearchLayout = nullptr;
  DuiLib::CLabelUI* m_pLblSearchEmpty = nullptr;
  DuiLib::CListUI* m_pSearchList = nullptr;
  RowMap m_mapSearchItems;
  qevMemberMoreMenu* m_pMemberMoreMenu = nullptr;
  DuiLib::CContainerUI* m_pHlayoutTab = nullptr;
  DuiLib::COptionUI* m_pOptProposer = nullptr;
  DuiLib::COptionUI* m_pOptMember = nullptr;
  DuiLib::COptionUI* m_pOptWaitingroom = nullptr;
  qevParticipateNameModifyWidget* m_pRenameWnd = nullptr;
  qevMeetingMessageWidget* m_pPromptWnd = nullptr;
  qevMeetingMessageWidget* m_pLayoutConfirmWnd = nullptr;
  qevMeetingTipsFrame* m_pSetHostWnd = nullptr;
  qevMemberAudioSettingWnd* m_pSettingMenuWnd = nullptr;
  uint64_t m_nSpeakerViewUserId = 0;
  uint64_t m_nMainVideoUserId = 0;
  uint64_t m_nSharerUserId = 0;
  std::shared_ptr<qevMembersHost> m_pMeetingMainWidget;
  qevCustomizeTooltip* m_pTipWnd = nullptr;
  qevCustomizeNoticeTip* m_pNoticeTipWnd = nullptr;
  DuiLib::CControlUI* m_pTipAnchor = nullptr;
  DuiLib::CControlUI* m_pDivideWaitingroom = nullptr;
  bool m_bBothPages = false;
  bool m_bChatPage = false;
  bool m_bPageOpen = false;
  bool m_bMainWidened = false;
  DuiLib::CContainerUI* m_pNameLayout = nullptr;
  DuiLib::CContainerUI* m_pVlayoutChatAll = nullptr;
  DuiLib::CContainerUI* m_pForbidChatContainer = nullptr;
  DuiLib::CContainerUI* m_pNormalChatContainer = nullptr;
  DuiLib::CLabelUI* m_pLabelSendTo = nullptr;
  DuiLib::CLabelUI* m_pLabelPrivateChatFlg = nullptr;
  DuiLib::CLabelUI* m_pLabelPremission = nullptr;
  DuiLib::CListUI* m_pChatLst = nullptr;
  DuiLib::CButtonUI* m_pBtnReceiveName = nullptr;
  DuiLib::CButtonUI* m_pBtnPermission = nullptr;
  DuiLib::CButtonUI* m_pBtnDropdown = nullptr;
  DuiLib::CButtonUI* m_pBtnSendMessage = nullptr;
  DuiLib::CLabelUI* m_pLabelNoChat = nullptr;
  CRightMenuEdit* m_pContextText = nullptr;
  // The receiver or permission chooser, at most one.
  qevBaseWndImpl* m_pChatPopUp = nullptr;
  int m_nChatPermission = 0;
  uint64_t m_nReceiverId = 0;
  int m_nShownSinceTimeLine = 0;
  std::wstring m_strLastReceiverName;
  std::vector<PendingChatMessage> m_vecIncomingChat;
  uint64_t m_nLastChatTime = 0;
  bool m_bSendWaiting = false;
  int m_nSendWaitMs = 0;
  std::vector<PendingSendMessage> m_vecPendingSend;
  bool m_bWaitingRoomAllowed = true;

 private:
  void LeaveBothPages();
  void ClosePanel();
  void CloseChooserPopUp();
};
