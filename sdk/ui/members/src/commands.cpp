// What the member panel does with the user's commands: its kit notifications (row buttons, host
// bars, tabs, search box, chat input), the member actions that the member menu sends as UI
// messages, the two tip windows and the chat input's edit menu.
//
// Every member action passes one rule before it opens a confirmation or calls a controller: the
// host may act on anyone, another participant only on the own row for rename, microphone and
// camera; adding to one's contacts is open to all. The server decides again; the client only
// keeps from sending what it must not.
#include <helpers/log.h>
#include <helpers/text.h>
#include <helpers/window.h>
#include <qevframe/message_widget.h>
#include <qevframe/tips.h>
#include <qevframe/tips_frame.h>
#include <qevgallery/member_more_menu.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/qev_audio_controller.h>
#include <qevsdk/qev_meeting_service.h>
#include <qevsdk/qev_member_controller.h>
#include <qevsdk/qev_video_controller.h>
#include <qevsdk/sys_info.h>
#include <qevtiles/edit_controls.h>
#include <qevtiles/member_row.h>
#include <qevtoolbar/member_audio_setting.h>

#include <cmath>

#include "qevmembers/member_services.h"
#include "qevmembers/participate_list.h"
#include "qevmembers/participate_name_modify.h"
#include "qevmembers/popup_menu.h"
#include "panel_util.h"

using qev::members::IdOf;
using qev::members::RowButton;

namespace {

constexpr int kRename = 132117, kSelectVideo = 132118, kFocusLayout = 132119, kMakeHost = 132120,
              kAddContact = 132121, kSpeakerLayout = 132122, kRemove = 132123, kMemberLeft = 132124,
              kAllowSpeak = 132125, kForbidSpeak = 132126, kChatPermission = 132132, kMemberTab = 132294,
              kChatTab = 132295, kMicrophone = 132266, kCamera = 132267;

void Toast(const std::wstring& text, int id = 0) {
  qevNotifyMessageManager::GetInstance()->ShowMessage(text, 3000, id, 0);
}

void SendNow(int id, void* payload, intptr_t value) { qevUIMsgCenter::GetInstance().SendMsg(id, payload, value, true, 0); }

bool IsRoomTerminal(const std::string& type) { return type == "rooms" || type == "sipgateway" || type == "h323"; }

RECT WindowRectOf(HWND h) {
  RECT r{};
  ::GetWindowRect(h, &r);
  return r;
}

}  // namespace

bool qevParticipateListWidget::MayActOn(int msgId, uint64_t userId) {
  if (msgId == kAddContact) return true;
  auto ci = CommonInfo::GetInstance();
  if (ci->IsHost()) return true;
  const bool ownRowAction = msgId == kRename || msgId == kMicrophone || msgId == kCamera;
  if (ownRowAction && userId == ci->GetSelfUserId()) return true;
  LOGW << "member action " << msgId << " on user " << userId << " refused: the local user is not the host";
  return false;
}

RECT qevParticipateListWidget::GetPromptAnchorRect() {
  if (m_hWnd && ::IsWindowVisible(m_hWnd)) {
    if (m_pBtnPopup && m_pBtnPopup->IsSelected()) return WindowRectOf(m_hWnd);
    HWND main = m_pMainWnd ? m_pMainWnd->GetMainHwnd() : nullptr;
    if (main) return WindowRectOf(main);
  }
  return WindowRectOf(::GetDesktopWindow());
}

bool qevParticipateListWidget::OnCommandMsg(int id, void* payload, intptr_t value) {
  switch (id) {
    case kRename:
    case kSelectVideo:
    case kFocusLayout:
    case kMakeHost:
    case kAddContact:
    case kSpeakerLayout:
    case kRemove:
    case kAllowSpeak:
    case kForbidSpeak:
    case kMicrophone:
    case kCamera:
      break;
    case kMemberLeft:
      if (m_nReceiverId != 0 && IdOf(payload) == m_nReceiverId) ResetReceiverToEveryone();
      return true;
    case kChatPermission: {
      const int mode = ToChatPermissionMode(value >= 0 && value <= 2 ? int(value) : 3);
      m_nChatPermission = mode;
      if (!m_bAlwaysFloat)
        if (auto* s = qev::members::MeetingService()) s->SetChatPermission(Halvora::ChatPermission(mode));
      SetChatPermission(mode);
      return true;
    }
    case kMemberTab:
      if (m_bChatPage) SetChatMode(false);
      return true;
    case kChatTab:
      if (!m_bChatPage) SetChatMode(true);
      return true;
    default:
      return false;
  }
  // A member action: the pop-out instance receives it too and leaves it to the docked one, so a
  // dialog opens and a request goes out once.
  if (m_bAlwaysFloat) return true;
  const uint64_t userId = IdOf(payload);
  if (id == kSelectVideo) {
    if (m_pMeetingMainWidget) m_pMeetingMainWidget->SelectVideo(userId);
    return true;
  }
  if (!MayActOn(id, userId)) return true;
  switch (id) {
    case kRename:
      RenameMember(userId);
      break;
    case kFocusLayout:
      SetFocusLayout(userId, value);
      break;
    case kMakeHost:
      MakeHost(userId);
      break;
    case kAddContact:
      if (auto* mc = qev::members::MemberController()) mc->AddToContacts(userId);
      break;
    case kSpeakerLayout:
      SetSpeakerLayout(userId, value);
      break;
    case kRemove:
      RemoveMember(userId);
      break;
    case kAllowSpeak:
      AllowSpeak(userId);
      break;
    case kForbidSpeak:
      if (auto* mc = qev::members::MemberController()) mc->CleanHandUp(userId, true);
      break;
    case kMicrophone:
      SwitchMemberMicrophone(userId);
      break;
    case kCamera:
      SwitchMemberCamera(userId);
      break;
  }
  return true;
}

void qevParticipateListWidget::SetHostWndCloser::operator()(qevMeetingTipsFrame* w) const { DestroyAndDeleteWindow(w); }

void qevParticipateListWidget::DestroyRenameWnd() {
  DestroyAndDeleteWindow(m_pRenameWnd);
  m_pRenameWnd = nullptr;
}

void qevParticipateListWidget::RenameMember(uint64_t userId) {
  auto members = m_pMainWnd ? m_pMainWnd->GetMemberListInfo() : nullptr;
  if (!members) return;
  DestroyRenameWnd();
  m_pRenameWnd = new qevParticipateNameModifyWidget(RenameTarget{userId, members->GetUserName(userId), GetPromptAnchorRect()});
  m_pRenameWnd->Create(m_pMainWnd->GetVideoViewHwnd(), L"Modify_name_frame",
                       WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU,
                       WS_EX_TOPMOST | WS_EX_WINDOWEDGE);
  ::BringWindowToTop(m_pRenameWnd->GetHWND());
  m_pRenameWnd->ShowWindow(true, true);
}

void qevParticipateListWidget::SetFocusLayout(uint64_t userId, intptr_t value) {
  auto ci = CommonInfo::GetInstance();
  if (ci->GetShareUserId() != 0) {
    Toast(ci->GetLangText(30074));
    return;
  }
  auto* vc = qev::members::VideoController();
  if (!vc) return;
  if (value == 1) {
    vc->CancelFocusLayout(userId);
    return;
  }
  if (!(ci->GetViewFlag() && !ci->IsCustomizeCommonMode())) {
    if (ci->GetSpeakerViewUserId() == userId) vc->CancelSpeakerLayout(userId);
    vc->SetFocusLayout(userId);
    return;
  }
  DestroyAndDeleteWindow(m_pLayoutConfirmWnd);
  m_pLayoutConfirmWnd = new qevMeetingMessageWidget(userId, GetPromptAnchorRect(), StopSpeakerLayoutSetFocus, m_pMainWnd);
  m_pLayoutConfirmWnd->Create(::GetDesktopWindow(), L"cancel_layout", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                              WS_EX_TOPMOST | WS_EX_WINDOWEDGE);
  m_pLayoutConfirmWnd->ShowWindow(true, true);
}

void qevParticipateListWidget::MakeHost(uint64_t userId) {
  auto ci = CommonInfo::GetInstance();
  auto members = m_pMainWnd ? m_pMainWnd->GetMemberListInfo() : nullptr;
  const MemberInfo* m = members ? members->FindUser(userId) : nullptr;
  if (m && m->Platform == "web") {
    Toast(ci->GetLangText(30075));
    return;
  }
  if (ci->GetSpeakerViewUserId() == userId) {
    Toast(ci->GetLangText(30076));
    return;
  }
  m_setHostOwner.reset();
  const RECT r = GetPromptAnchorRect();
  m_pSetHostWnd = new qevMeetingTipsFrame(userId, r.left, r.top, r.right, r.bottom, 20, m_pMainWnd);
  m_setHostOwner.reset(m_pSetHostWnd);
  m_pSetHostWnd->Create(m_pMainWnd ? m_pMainWnd->GetVideoViewHwnd() : nullptr, L"set_host_frame",
                        WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST | WS_EX_WINDOWEDGE);
  ::BringWindowToTop(m_pSetHostWnd->GetHWND());
  m_pSetHostWnd->ShowWindow(true, true);
}

void qevParticipateListWidget::SetSpeakerLayout(uint64_t userId, intptr_t value) {
  auto ci = CommonInfo::GetInstance();
  if (ci->IsOtherSharing() || ci->IsSelfSharing()) return;
  auto* vc = qev::members::VideoController();
  if (!vc) return;
  if (value == 1) {
    vc->CancelSpeakerLayout(userId);
    return;
  }
  if (!(ci->GetViewFlag() && !ci->IsCustomizeCommonMode())) {
    if (ci->GetMainVideoUserId() == userId) vc->CancelFocusLayout(userId);
    vc->SetSpeakerLayOut(userId, false);
    return;
  }
  DestroyAndDeleteWindow(m_pLayoutConfirmWnd);
  m_pLayoutConfirmWnd = new qevMeetingMessageWidget(userId, GetPromptAnchorRect(), StopFocusLayoutSetSpeaker, m_pMainWnd);
  m_pLayoutConfirmWnd->Create(::GetDesktopWindow(), L"cancel_layout", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                              WS_EX_TOPMOST | WS_EX_WINDOWEDGE);
  m_pLayoutConfirmWnd->ShowWindow(true, true);
}

void qevParticipateListWidget::RemoveMember(uint64_t userId) {
  DestroyAndDeleteWindow(m_pPromptWnd);
  m_pPromptWnd = new qevMeetingMessageWidget(userId, GetPromptAnchorRect(), ::RemoveMember, m_pMainWnd);
  m_pPromptWnd->Create(::GetDesktopWindow(), L"remove_frame", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                       WS_EX_TOPMOST | WS_EX_WINDOWEDGE);
  m_pPromptWnd->ShowWindow(true, true);
}

void qevParticipateListWidget::AllowSpeak(uint64_t userId) {
  auto ci = CommonInfo::GetInstance();
  if (const uint64_t sharer = ci->GetShareUserId()) {
    auto members = m_pMainWnd ? m_pMainWnd->GetMemberListInfo() : nullptr;
    // The sharer's name goes to wide text directly: a detour through the ANSI page would turn
    // characters outside it into '?'.
    if (const MemberInfo* m = members ? members->FindUser(sharer) : nullptr)
      Toast(Utf8ToUnicode(m->Name) + ci->GetLangText(30067), 4);
    return;
  }
  auto* mc = qev::members::MemberController();
  if (!mc) return;
  mc->CleanHandUp(userId, false);
  Halvora::UserIdMap speakers;
  speakers[userId] = {};
  mc->SetSpeakerLayOut(speakers);
}

void qevParticipateListWidget::SwitchMemberMicrophone(uint64_t userId) {
  auto it = m_mapMemberItems.find(userId);
  auto* ac = qev::members::AudioController();
  if (it == m_mapMemberItems.end() || !ac) return;
  auto ci = CommonInfo::GetInstance();
  if (userId == ci->GetSelfUserId()) {
    SendNow(132101, &userId, 0);
    return;
  }
  if (!ci->IsHost()) return;
  CPUserItemEx* row = it->second;
  if (!row->IsAudioMuted()) {
    ac->MuteAudioStream(userId);
    return;
  }
  ac->RequestOpenMicrophone(userId);
  Toast(IsRoomTerminal(row->GetTerminalType()) ? ci->GetLangText(30118)
                                               : ci->FormatLangText(20150, {Utf8ToUnicode(row->GetUserName())}));
}

void qevParticipateListWidget::SwitchMemberCamera(uint64_t userId) {
  auto it = m_mapMemberItems.find(userId);
  auto* vc = qev::members::VideoController();
  if (it == m_mapMemberItems.end() || !vc) return;
  auto ci = CommonInfo::GetInstance();
  if (userId == ci->GetSelfUserId()) {
    SendNow(132103, nullptr, 0);
    return;
  }
  if (!ci->IsHost()) return;
  CPUserItemEx* row = it->second;
  if (!row->IsVideoMuted()) {
    vc->MuteVideoStream(userId);
    return;
  }
  vc->RequestOpenCamera(userId);
  Toast(IsRoomTerminal(row->GetTerminalType())
            ? ci->GetLangText(30117)
            : ci->GetLangText(30077) + Utf8ToUnicode(row->GetUserName()) + ci->GetLangText(30078));
}

void qevParticipateListWidget::ShowMemberMenu(CUserItemButton* button) {
  if (!button || !m_pMemberMoreMenu) return;
  const uint64_t userId = uint64_t(button->GetUserId());
  RECT rc = button->GetPos();
  ClientRectToScreen(m_hWnd, rc);
  m_pMemberMoreMenu->SetMenuMode(0);
  m_pMemberMoreMenu->SetAnchorRect(rc);
  m_pMemberMoreMenu->SetUserId(userId);
  auto it = m_mapMemberItems.find(userId);
  if (it == m_mapMemberItems.end()) return;
  m_pMemberMoreMenu->SetTerminalType(it->second->GetTerminalType());
  m_pMemberMoreMenu->SetTerminalModel(it->second->GetTerminalModel());
  m_pMemberMoreMenu->BuildMenuItems();
  m_pMemberMoreMenu->ShowWindow(true, true);
}

void qevParticipateListWidget::OpenSettingMenu(DuiLib::CControlUI* button) {
  DestroyAndDeleteWindow(m_pSettingMenuWnd);
  m_pSettingMenuWnd = nullptr;
  if (!button) return;
  RECT rc = button->GetPos();
  ClientRectToScreen(m_hWnd, rc);
  m_pSettingMenuWnd = new qevMemberAudioSettingWnd(rc.left, rc.top, rc.right, rc.bottom);
  m_pSettingMenuWnd->Create(m_hWnd, L"part item menu", WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                            WS_EX_WINDOWEDGE | WS_EX_TOPMOST);
  m_pSettingMenuWnd->ShowWindow(true, true);
}

void qevParticipateListWidget::ShowEditMenu(DuiLib::CControlUI* edit) {
  auto* rich = edit ? static_cast<DuiLib::CRichEditUI*>(edit->GetInterface(L"RichEdit")) : nullptr;
  if (!rich) return;
  const bool chatInput = edit == static_cast<DuiLib::CControlUI*>(m_pContextText);
  qevPopUpMenuWnd::Open(m_hWnd, rich, qevPopUpMenuWnd::CommandsFor(rich, chatInput));
}

void qevParticipateListWidget::ShowCustomToolTip(DuiLib::CControlUI* control, const std::wstring& text) {
  if (!control) return;
  if (control != m_pTipAnchor) {
    DestroyAndDeleteWindow(m_pTipWnd);
    m_pTipWnd = nullptr;
  }
  if (!m_pTipWnd) {
    m_pTipWnd = new qevCustomizeTooltip;
    m_pTipWnd->Create(m_hWnd, L"mic tool tips", 0, WS_EX_TOPMOST);
  }
  m_pTipAnchor = control;
  const bool popOut = control == static_cast<DuiLib::CControlUI*>(m_pBtnPopOut);
  CustomizeTooltipInfo info;
  info.text = text;
  info.fontSize = 12;
  info.textColor = int32_t(0xFF000000);
  info.bkColor1 = 0xFFFFFFFF;
  if (popOut) info.paddingLeft = 10, info.paddingTop = 2, info.paddingRight = 10, info.paddingBottom = 2;
  info.show = true;
  m_pTipWnd->ShowTooltip(info);
  RECT r = control->GetPos();
  OffsetRectByWindow(m_hWnd, r);
  RECT c{};
  ::GetClientRect(m_pTipWnd->GetHWND(), &c);
  const int w = c.right - c.left, h = c.bottom - c.top;
  const double scale = GetDpiScale();
  const int x = r.left + (r.right - r.left - w) / 2;
  const int y = popOut ? r.top + h + int(std::ceil(16 * scale)) : r.top - h - int(std::ceil(2 * scale));
  ::SetWindowPos(m_pTipWnd->GetHWND(), nullptr, x, y, w, h, SWP_SHOWWINDOW | SWP_NOZORDER);
  LOGI << "Set Participate List Window Pos, size: ( " << w << " , " << h << " ); "
       << "Move Window to: (" << x << " , " << y << ")"
       << ", WindowInchPex: " << scale;
}

void qevParticipateListWidget::ShowNoticeTip(DuiLib::CControlUI* control, const std::wstring& text) {
  if (!control) return;
  if (control != m_pTipAnchor) {
    DestroyAndDeleteWindow(m_pNoticeTipWnd);
    m_pNoticeTipWnd = nullptr;
  }
  if (!m_pNoticeTipWnd) {
    m_pNoticeTipWnd = new qevCustomizeNoticeTip;
    m_pNoticeTipWnd->Create(m_hWnd, L"notice tips", 0, WS_EX_TOPMOST);
  }
  m_pTipAnchor = control;
  CustomizeNoticeTipInfo info;
  info.text = text;
  info.show = true;
  m_pNoticeTipWnd->ShowNoticeTip(info);
  RECT r = control->GetPos();
  OffsetRectByWindow(m_hWnd, r);
  RECT c{};
  ::GetClientRect(m_pNoticeTipWnd->GetHWND(), &c);
  const int w = c.right - c.left, h = c.bottom - c.top;
  const int x = r.left + (r.right - r.left - w) / 2;
  const int y = r.top - h - int(std::ceil(2 * GetDpiScale()));
  ::SetWindowPos(m_pNoticeTipWnd->GetHWND(), nullptr, x, y, w, h, SWP_SHOWWINDOW | SWP_NOZORDER);
}

void qevParticipateListWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (NotifyWaitingRoom(msg)) return;
  DuiLib::CControlUI* s = msg.pSender;
  auto ci = CommonInfo::GetInstance();
  if (msg.sType == L"click" && s) {
    if (s == m_pBtnMuteAll) return DoMuteAllUserAudio();
    if (s == m_pBtnUnMuteAll) return DoUnMuteAllUserAudio();
    if (s == m_pBtnClose || s == m_pBtnCloseLeft) {
      if (!m_bAlwaysFloat) return ClosePage();
      return m_bChatPage ? ShowMemberPage() : ShowChatPage();
    }
    if (s == m_pBtnPermission) return ShowPermissionChooser();
    if (s == m_pBtnReceiveName || s == m_pBtnDropdown) return ShowSendToChooser();
    if (s == m_pBtnSendMessage) return SendChatMessage();
    if (CUserItemButton* b = RowButton(s)) {
      const std::wstring name = s->GetName().str();
      uint64_t userId = uint64_t(b->GetUserId());
      if (name == L"btn_audio") return SendNow(kMicrophone, &userId, 0);
      if (name == L"btn_video") return SendNow(kCamera, &userId, 0);
      if (name == L"btn_more") return ShowMemberMenu(b);
      if (name == L"btn_handup") {
        if (ci->IsHost()) SendNow(kForbidSpeak, &userId, 0);
        return;
      }
    }
    if (s == m_pBtnInvite) {
      RECT rc = GetPromptAnchorRect();
      return SendNow(132209, &rc, reinterpret_cast<intptr_t>(m_hWnd));
    }
    if (s == m_pBtnSetting || s == m_pBtnHandupSetting || s == m_pBtnWaitingroomSetting) return OpenSettingMenu(s);
    if (s == m_pBtnIgnoreAllHandup) {
      if (!m_pProposerList || !MayActOn(kForbidSpeak, 0)) return;
      if (auto* mc = qev::members::MemberController()) mc->RejectALLHandUp();
      Toast(ci->GetLangText(30072));
      return;
    }
    return qevFloatWnd::HandleNotify(msg);
  }
  if (msg.sType == L"textchanged" && s && s == static_cast<DuiLib::CControlUI*>(m_pEdtSearch)) {
    if (m_nCurTab == 0) DoSearchMemberList();
    else if (m_nCurTab == 1) DoSearchHandupList();
    else if (m_nCurTab == 2) DoSearchWaitingroomList();
    return;
  }
  if (msg.sType == L"selectchanged" && s == m_pOptMember) {
    if (m_pVlayoutUserlist) m_pVlayoutUserlist->SetVisible(true);
    if (m_pVlayoutHanduplist) m_pVlayoutHanduplist->SetVisible(false);
    if (m_pVlayoutWaitingRoomList) m_pVlayoutWaitingRoomList->SetVisible(false);
    m_nCurTab = 0;
    return;
  }
  if (msg.sType == L"selectchanged" && s == m_pOptProposer) {
    if (m_pVlayoutUserlist) m_pVlayoutUserlist->SetVisible(false);
    if (m_pVlayoutHanduplist) m_pVlayoutHanduplist->SetVisible(true);
    if (m_pVlayoutWaitingRoomList) m_pVlayoutWaitingRoomList->SetVisible(false);
    if (m_pBtnIgnoreAllHandup) m_pBtnIgnoreAllHandup->SetVisible(m_pProposerList && m_pProposerList->GetCount() > 0);
    m_nCurTab = 1;
    return;
  }
  if (msg.sType == L"customizetooltips") {
    if (!s) return HideTips();
    if (m_pMemberMoreMenu && ::IsWindowVisible(m_pMemberMoreMenu->GetHWND())) return;
    const std::wstring tip = s->GetToolTip().str();
    if (s->GetInterface(L"Label") && s->GetTag() != 0) return ShowNoticeTip(s, tip);
    return ShowCustomToolTip(s, tip);
  }
  DuiLib::CControlUI* input = static_cast<DuiLib::CControlUI*>(m_pContextText);
  if (s && s == input) {
    if (msg.sType == L"return") {
      if (m_bChatPage) return SendChatMessage();
      return qevFloatWnd::HandleNotify(msg);
    }
    if (msg.sType == L"setfocus") {
      SendNow(132197, reinterpret_cast<void*>(intptr_t{1}), 0);
      qev::members::ShowTouchKeyboard();
      return;
    }
    if (msg.sType == L"killfocus") {
      HideImeSoftKeyboard();
      SendNow(132197, nullptr, 0);
      qev::members::CloseTouchKeyboard();
      return;
    }
    if (msg.sType == L"left_button_click") {
      if (qev::members::IsTouchKeyboardUsable() && !qev::members::IsTouchKeyboardShown())
        qev::members::ShowTouchKeyboard();
      return;
    }
  }
  if (msg.sType == L"right_button_click" && s &&
      (s == input || s->GetInterface(L"RightMenuEdit") || std::wstring(s->GetClass()) == L"RightMenuEdit"))
    return ShowEditMenu(s);
  qevFloatWnd::HandleNotify(msg);
}
