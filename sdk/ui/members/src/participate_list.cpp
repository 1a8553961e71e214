#include "qevmembers/participate_list.h"

#include <helpers/log.h>
#include <helpers/ui.h>
#include <helpers/window.h>
#include <qevframe/base_wnd.h>
#include <qevframe/kit_controls.h>
#include <qevframe/message_widget.h>
#include <qevframe/tips.h>
#include <qevframe/tips_frame.h>
#include <qevgallery/member_more_menu.h>
#include <qevsdk/common_info.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevtiles/edit_controls.h>
#include <qevtiles/member_row.h>
#include <qevtiles/tile_controls.h>
#include <qevtoolbar/member_audio_setting.h>

#include <new>
#include <utility>

#include "panel_util.h"

using qev::frame::Scaled;
using qev::members::Lang;
using qev::members::LangCount;
using qev::members::SetLangText;
using qev::members::Show;

namespace {

template <typename T>
T* Find(DuiLib::CPaintManagerUI& pm, const wchar_t* name) {
  return static_cast<T*>(pm.FindControl(name));
}

// The tags of the layout that the kit does not know.
constexpr const wchar_t* kCustomTags[] = {
    L"PUserItem",       L"MemberOption",         L"NameLabel",       L"UserRoleLabel",     L"UserItemButton",
    L"UserAudioButton", L"MemberListSearchEdit", L"MemberNameLabel", L"UserShareStateImg", L"ButtonLayout",
    L"ChatContentLabel", L"RightMenuEdit",       L"NameHeadIconLabel"};

// The chat page's title, used as it stands.
constexpr const wchar_t* kChatTitle = L"\u804a\u5929";

void SetPadding(DuiLib::CContainerUI* c) {
  if (c) c->SetChildPadding(Scaled(1));
}

}  // namespace

namespace qev::members {

CPUserItemEx* RowAt(DuiLib::CListUI* list, int index) {
  if (!list) return nullptr;
  DuiLib::CControlUI* c = list->GetItemAt(index);
  return c ? static_cast<CPUserItemEx*>(c->GetInterface(L"PUserItem")) : nullptr;
}

uint64_t JoinTimeKey(double joinTime) {
  if (joinTime < 0) return joinTime > -9.2e18 ? uint64_t(int64_t(joinTime)) : uint64_t(INT64_MIN);
  if (joinTime >= 18446744073709551615.0) return UINT64_MAX;
  return uint64_t(joinTime);
}

}  // namespace qev::members

qevParticipateListWidget::qevParticipateListWidget(std::shared_ptr<qevMembersHost> main, bool startOnChat,
                                                   bool alwaysFloat)
    : qevFloatWnd(main ? main->GetMainWindow() : nullptr), m_pMeetingMainWidget(std::move(main)) {
  m_bChatPage = startOnChat;
  SetAlwaysFloat(alwaysFloat);
  m_bWaitingRoomAllowed = CommonInfo::GetInstance()->IsAtomSdkMode() != 1;
  for (int id : kRegisteredMsgs) RegisterMsg(id);
}

qevParticipateListWidget::~qevParticipateListWidget() {
  DestroyAndDeleteWindow(m_pLayoutConfirmWnd);
  m_pLayoutConfirmWnd = nullptr;
  DestroyAndDeleteWindow(m_pPromptWnd);
  m_pPromptWnd = nullptr;
  DestroyRenameWnd();
  DestroyAndDeleteWindow(m_pSettingMenuWnd);
  m_pSettingMenuWnd = nullptr;
  DestroyAndDeleteWindow(m_pMemberMoreMenu);
  m_pMemberMoreMenu = nullptr;
  DestroyAndDeleteWindow(m_pTipWnd);
  m_pTipWnd = nullptr;
  DestroyAndDeleteWindow(m_pChatPopUp);
  m_pChatPopUp = nullptr;
  DestroyAndDeleteWindow(m_pNoticeTipWnd);
  m_pNoticeTipWnd = nullptr;
  // The rows belong to the paint manager; the maps only forget them.
  m_mapMemberItems.clear();
  m_mapHandupItems.clear();
  m_mapWaitingItems.clear();
  m_mapSearchItems.clear();
}

HWND qevParticipateListWidget::CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) {
  return Create(parent, name, style, exStyle);
}

DuiLib::CControlUI* qevParticipateListWidget::CreateControl(LPCTSTR pstrClass) {
  if (!pstrClass) return nullptr;
  const std::wstring c = pstrClass;
  for (const wchar_t* tag : kCustomTags) {
    if (c != tag) continue;
    if (c == L"ButtonLayout") return new (std::nothrow) CButtonLayout;
    return CreateTilesControl(pstrClass);
  }
  return nullptr;
}

void qevParticipateListWidget::InitWindow() {
  qevFloatWnd::InitWindow();
  SetTitle(Lang(305));
  auto ci = CommonInfo::GetInstance();
  const bool atom = ci->IsAtomSdkMode() == 1;

  m_pEdtSearch = Find<CMemberListSearchEdit>(m_pm, L"edt_search");
  m_pBtnInvite = Find<DuiLib::CButtonUI>(m_pm, L"btn_invite");
  m_pBtnPopOut = Find<DuiLib::COptionUI>(m_pm, L"btn_popup");
  if (m_pEdtSearch) m_pEdtSearch->SetTipValue(ci->GetLangTipValue(400).c_str());
  SetLangText(m_pBtnInvite, 401);
  Show(m_pBtnInvite, !(atom && !ci->IsInviteFuncEnabled()));

  m_pVlayoutBottom = Find<DuiLib::CContainerUI>(m_pm, L"vlayout_bottom");
  m_pVlayoutBottomList = Find<DuiLib::CContainerUI>(m_pm, L"vlayout_bottom_list");
  m_pHlayoutTab = Find<DuiLib::CContainerUI>(m_pm, L"hlayout_tab");
  m_pOptProposer = Find<DuiLib::COptionUI>(m_pm, L"opt_proposer");
  m_pOptMember = Find<DuiLib::COptionUI>(m_pm, L"opt_member");
  m_pOptWaitingroom = Find<DuiLib::COptionUI>(m_pm, L"opt_waitingroom");
  if (m_pOptMember) m_pOptMember->SetText(LangCount(403, 0).c_str());
  if (m_pOptProposer) m_pOptProposer->SetText(LangCount(404, 0).c_str());
  if (m_pOptWaitingroom) m_pOptWaitingroom->SetText(LangCount(405, 0).c_str());
  Show(m_pOptWaitingroom, !atom && ci->IsWaitingRoomEnabled());

  m_pVlayoutUserlist = Find<DuiLib::CContainerUI>(m_pm, L"vlayout_userlist");
  m_pParticipateList = Find<DuiLib::CListUI>(m_pm, L"participateList");
  m_pBtnUserlistButtons = Find<DuiLib::CContainerUI>(m_pm, L"btn_userlistButtons");
  m_pBtnMuteAll = Find<DuiLib::CButtonUI>(m_pm, L"btn_muteAll");
  m_pBtnUnMuteAll = Find<DuiLib::CButtonUI>(m_pm, L"btn_unMuteAll");
  m_pBtnSetting = Find<DuiLib::CButtonUI>(m_pm, L"btn_setting");
  SetLangText(m_pBtnMuteAll, 406);
  SetLangText(m_pBtnUnMuteAll, 407);
  SetLangText(m_pBtnSetting, 408);
  if (m_pParticipateList) {
    m_pParticipateList->SetVisible(m_pOptMember && m_pOptMember->IsSelected());
    SetPadding(m_pParticipateList);
  }

  m_pVlayoutHanduplist = Find<DuiLib::CContainerUI>(m_pm, L"vlayout_handuplist");
  m_pProposerList = Find<DuiLib::CListUI>(m_pm, L"proposerList");
  m_pBtnHandupButtons = Find<DuiLib::CContainerUI>(m_pm, L"btn_handupButtons");
  m_pBtnIgnoreAllHandup = Find<DuiLib::CButtonUI>(m_pm, L"btn_ignoreallhandup");
  m_pBtnHandupSetting = Find<DuiLib::CButtonUI>(m_pm, L"btn_handup_setting");
  m_pBtnWaitingroomSetting = Find<DuiLib::CButtonUI>(m_pm, L"btn_waitingroom_setting");
  SetLangText(m_pBtnIgnoreAllHandup, 409);
  SetLangText(m_pBtnHandupSetting, 410);
  SetPadding(m_pProposerList);

  m_pVlayoutWaitingRoomList = Find<DuiLib::CContainerUI>(m_pm, L"vlayout_waitingRoomList");
  m_pWaitingList = Find<DuiLib::CListUI>(m_pm, L"waitingList");
  m_pBtnWaitingRoomButtons = Find<DuiLib::CContainerUI>(m_pm, L"btn_waitingRoomButtons");
  m_pBtnAllIn = Find<DuiLib::CButtonUI>(m_pm, L"btn_allIn");
  m_pBtnAllOut = Find<DuiLib::CButtonUI>(m_pm, L"btn_allOut");
  m_pBtnWaitingroomSetting = Find<DuiLib::CButtonUI>(m_pm, L"btn_waitingroom_setting");
  m_pCtrlWaitingroom = m_pm.FindControl(L"ctrl_waitingroom");
  SetLangText(m_pBtnAllIn, 411);
  SetLangText(m_pBtnAllOut, 412);
  SetLangText(m_pBtnWaitingroomSetting, 413);
  if (m_bWaitingRoomAllowed && m_pWaitingList) {
    m_pWaitingList->SetVisible(true);
    SetPadding(m_pWaitingList);
  }

  if (m_pOptMember) m_pOptMember->Selected(true, true);
  Show(m_pVlayoutUserlist, true);
  Show(m_pVlayoutHanduplist, false);
  Show(m_pVlayoutWaitingRoomList, false);
  Show(m_pBtnWaitingRoomButtons, m_bWaitingRoomAllowed);

  m_pSearchList = Find<DuiLib::CListUI>(m_pm, L"search_list");
  m_pSearchLayout = Find<DuiLib::CContainerUI>(m_pm, L"search_layout");
  m_pLblSearchEmpty = Find<DuiLib::CLabelUI>(m_pm, L"lbl_search_0");
  if (m_pSearchList) {
    SetPadding(m_pSearchList);
    m_pSearchList->SetAttribute(L"menu", L"true");
  }
  SetLangText(m_pLblSearchEmpty, 402);

  m_pDivideWaitingroom = m_pm.FindControl(L"divide_waitingroom");
  const bool host = ci->IsHost();
  Show(m_pHlayoutTab, host);
  Show(m_pBtnUserlistButtons, host);
  Show(m_pBtnHandupButtons, host);
  const bool waiting = ci->IsWaitingRoomEnabled() && m_bWaitingRoomAllowed;
  Show(m_pOptWaitingroom, waiting);
  Show(m_pCtrlWaitingroom, waiting);
  Show(m_pDivideWaitingroom, waiting);

  m_pMemberMoreMenu = new qevMemberMoreMenu(0, 0, 0, 0, 0, 0, m_pMainWnd);
  m_pMemberMoreMenu->Create(m_hWnd, L"part item menu", WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                            WS_EX_WINDOWEDGE | WS_EX_TOPMOST);

  m_pVlayoutChatAll = Find<DuiLib::CContainerUI>(m_pm, L"vlayout_chat_all");
  m_pNormalChatContainer = Find<DuiLib::CContainerUI>(m_pm, L"normal_chat_container");
  m_pForbidChatContainer = Find<DuiLib::CContainerUI>(m_pm, L"forbid_chat_container");
  m_pLabelSendTo = Find<DuiLib::CLabelUI>(m_pm, L"label_send_to");
  if (m_pLabelSendTo) CalcLabelTextWidth(m_pLabelSendTo);
  m_pBtnReceiveName = Find<DuiLib::CButtonUI>(m_pm, L"btn_receive_name");
  m_pLabelPrivateChatFlg = Find<DuiLib::CLabelUI>(m_pm, L"label_private_chat_flg");
  m_pLabelPremission = Find<DuiLib::CLabelUI>(m_pm, L"label_premission");
  m_pBtnPermission = Find<DuiLib::CButtonUI>(m_pm, L"btn_permission");
  m_pBtnDropdown = Find<DuiLib::CButtonUI>(m_pm, L"btn_dropdown");
  m_pChatLst = Find<DuiLib::CListUI>(m_pm, L"chat_lst");
  m_pContextText = Find<CRightMenuEdit>(m_pm, L"context_text");
  m_pBtnSendMessage = Find<DuiLib::CButtonUI>(m_pm, L"btn_send_message");
  m_pLabelNoChat = Find<DuiLib::CLabelUI>(m_pm, L"label_no_chat");
  m_pNameLayout = Find<DuiLib::CContainerUI>(m_pm, L"nameLayout");

  Show(m_pBtnPermission, host);
  Show(m_pLabelPremission, !host);

  SetLangText(m_pLabelSendTo, 10);
  SetLangText(m_pBtnReceiveName, 11);
  SetLangText(m_pLabelPrivateChatFlg, 12);
  if (m_pContextText) m_pContextText->SetTipValue(ci->GetLangTipValue(13).c_str());
  SetLangText(m_pBtnSendMessage, 14);
  SetLangText(m_pLabelNoChat, 15);

  SetDualTitle(false, true);
  SwitchPage(m_bChatPage);
  m_bPageOpen = false;
  ShowWindow(false);
  if (m_bAlwaysFloat) SetFloat(true, false);
}

void qevParticipateListWidget::SwitchPage(bool chat) {
  const bool host = IsSelfHost();
  if (m_bPageOpen && !m_bBothPages && m_bChatPage != chat) {
    m_bBothPages = true;
    SetMemberTitle(Lang(host ? 353 : 305));
  }
  if (m_bPageOpen) {
    m_bChatPage = chat;
    SetDualTitle(m_bBothPages, !m_bChatPage);
  } else {
    SetTitle(Lang(chat ? 306 : host ? 353 : 305));
  }
  m_bPageOpen = true;
  SetChatMode(chat);
  UpdateMemberCount();
}

void qevParticipateListWidget::LeaveBothPages() {
  m_bBothPages = false;
  SetDualTitle(false, true);
  SelectTab(false);
}

void qevParticipateListWidget::CloseChooserPopUp() {
  // The panel owns its chooser: the old one goes with its window before another opens.
  DestroyAndDeleteWindow(std::exchange(m_pChatPopUp, nullptr));
}

void qevParticipateListWidget::ClosePanel() {
  m_bMainWidened = false;
  CloseChooserPopUp();
  m_bPageOpen = false;
  ShowWindow(false);
}

void qevParticipateListWidget::ShowMemberPage() {
  if (m_bBothPages) {
    LeaveBothPages();
    Show(m_pVlayoutChatAll, false);
    Show(m_pVlayoutBottom, true);
    m_bChatPage = false;
    SetTitle(Lang(IsSelfHost() ? 257 : 305));
  } else {
    ClosePanel();
  }
  UpdateMemberCount();
}

void qevParticipateListWidget::ShowChatPage() {
  if (m_bBothPages) {
    LeaveBothPages();
    Show(m_pVlayoutChatAll, true);
    Show(m_pVlayoutBottom, false);
    m_bChatPage = true;
    SetTitle(kChatTitle);
  } else {
    ClosePanel();
  }
}

void qevParticipateListWidget::ClosePage() {
  if (m_bBothPages) {
    const bool chatInFront = m_bChatPage;
    LeaveBothPages();
    Show(m_pVlayoutChatAll, !chatInFront);
    Show(m_pVlayoutBottom, chatInFront);
    m_bChatPage = !chatInFront;
    SetTitle(Lang(chatInFront ? (IsSelfHost() ? 257 : 305) : 256));
  } else {
    m_bMainWidened = false;
    CloseChooserPopUp();
    // The main window's toggle hides the panel and keeps the toolbar's buttons right.
    if (m_pMeetingMainWidget) {
      if (m_bChatPage) m_pMeetingMainWidget->onDoShowChatWnd();
      else m_pMeetingMainWidget->onDoShowParticipateList();
    }
  }
  UpdateMemberCount();
}

void qevParticipateListWidget::ShowHandupTab() {
  if (!m_pOptProposer) return;
  m_pOptProposer->Selected(true, true);
  const bool hands = m_pOptProposer->IsSelected();
  Show(m_pVlayoutUserlist, !hands);
  Show(m_pVlayoutHanduplist, hands);
}

void qevParticipateListWidget::SetFloat(bool bFloat, bool bWidenMain) {
  // The main window is widened once: a second docking with widening keeps its width.
  qevFloatWnd::SetFloat(bFloat, bWidenMain && !m_bMainWidened);
  m_bMainWidened = bWidenMain;
  if (m_pVlayoutBottom) m_pVlayoutBottom->SetAttribute(L"inset", IsFloat() ? L"30,14,3,0" : L"14,10,3,0");
}

void qevParticipateListWidget::OnMainWindowSized() {
  if (m_bMainWidened) SetFloat(false, true);
  if (m_pPromptWnd && ::IsWindow(m_pPromptWnd->GetHWND())) m_pPromptWnd->Reposition();
}

void qevParticipateListWidget::HideTips() {
  if (m_pTipWnd) m_pTipWnd->ShowWindow(false);
  if (m_pNoticeTipWnd) m_pNoticeTipWnd->ShowWindow(false);
}

void qevParticipateListWidget::SubscribeChatTopic() {
  OrvoMeetEngine::GetInstance()->subscribeTopic(CommonInfo::GetInstance()->GetMeetingId());
}

std::string qevParticipateListWidget::GetUserName(uint64_t userId) { return GetMemberName(userId); }

LRESULT qevParticipateListWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CLOSE:
      if (wParam == 1 && lParam == 1) return qevFloatWnd::HandleMessage(uMsg, wParam, lParam);
      // Any other close (system menu, Alt+F4) goes through the member toggle, or is ignored.
      if (((m_pBtnClose && m_pBtnClose->IsVisible()) || (m_pBtnCloseLeft && m_pBtnCloseLeft->IsVisible())) &&
          m_pMeetingMainWidget)
        m_pMeetingMainWidget->onDoShowParticipateList();
      return 0;
    case WM_TIMER:
      if (wParam == kScrollChatTimer) {
        ::KillTimer(m_hWnd, kScrollChatTimer);
        ScrollChatToEnd();
        return 0;
      }
      if (wParam == kSendWaitTimer) {
        if (m_nSendWaitMs == 0) ShowFirstPendingAsSending();
        m_nSendWaitMs += 600;
        if (m_nSendWaitMs >= 3000) {
          ::KillTimer(m_hWnd, kSendWaitTimer);
          m_bSendWaiting = false;
          FailFirstPending();
        }
      }
      break;
    case WM_SHOWWINDOW:
      if (!m_bAlwaysFloat && m_pMeetingMainWidget) {
        if (wParam) {
          RECT rc{};
          ::GetWindowRect(m_hWnd, &rc);
          m_pMeetingMainWidget->UpdateMinTrackWidth(false, rc.right - rc.left);
        } else {
          m_pMeetingMainWidget->UpdateMinTrackWidth(true, 0);
        }
      }
      break;
    default:
      break;
  }
  return qevFloatWnd::HandleMessage(uMsg, wParam, lParam);
}
