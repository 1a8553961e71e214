#include "qevtoolbar/more_menu.h"

#include <helpers/log.h>
#include <helpers/ui.h>
#include <helpers/window.h>
#include <orvortc/orvo_meeting.h>
#include <qevframe/frame_hooks.h>
#include <qevframe/kit_controls.h>
#include <qevframe/text_util.h>
#include <qevsdk/device_settings.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/qev_meeting_engine.h>

#include "qevtoolbar/toolbar_host.h"

namespace {

std::wstring Lang(int id) { return CommonInfo::GetInstance()->GetLangText(id); }

const wchar_t* IconOf(const std::wstring& key) {
  static const std::pair<const wchar_t*, const wchar_t*> icons[] = {
      {L"meetingctrol", L"meetingCtrol.png"},     {L"vote", L"vote_btn.png"},
      {L"document", L"document_icon.svg"},        {L"question_feedback", L"feedback_btn.png"},
      {L"setting", L"setting_btn.png"},           {L"countdown", L"countdown.png"},
      {L"share_invite", L"share_invite.png"},     {L"share_meetingInfo", L"share_meetingInfo.png"},
      {L"share_handup", L"share_handup.png"}};
  for (auto& [k, f] : icons)
    if (key == k) return f;
  return nullptr;
}

void SendAtOnce(int id, void* payload = nullptr, intptr_t value = 0) {
  qevUIMsgCenter::GetInstance().SendMsg(id, payload, value, true, 0);
}

}  // namespace

qevMoreMenuWidget::qevMoreMenuWidget(bool dropDown, int kind, HWND anchor, int anchorX, int anchorY,
                                     qevToolbarHost* owner)
    : m_pMainWnd(owner), m_nKind(kind), m_bDropDown(dropDown), m_hAnchorWnd(anchor), m_nAnchorX(anchorX),
      m_nAnchorY(anchorY) {
  for (int id : {132194, 132195, 132196, 132201}) RegisterMsg(id);
}

qevMoreMenuWidget::~qevMoreMenuWidget() { UnregisterAllMsg(); }

DuiLib::CControlUI* qevMoreMenuWidget::CreateControl(LPCTSTR pstrClass) {
  if (pstrClass && std::wstring(pstrClass) == L"MenuLayout") return new CMenuLayout;
  return nullptr;
}

void qevMoreMenuWidget::InitWindow() { Build(); }

void qevMoreMenuWidget::Build() {
  m_pMenu = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"menu"));
  m_pMenuList = static_cast<DuiLib::CListUI*>(m_pm.FindControl(L"menu_list"));
  if (!m_pMenuList) return;
  m_pMenuList->RemoveAll();
  m_pTool = m_pm.FindControl(L"container_tool");
  m_pLblTitle = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"label_select_title"));
  if (!m_pTool || !m_pLblTitle) return;
  m_pBtnSelectSet = CommonInfo::GetInstance()->IsAtomSdkMode() != 1
                        ? static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_select_set"))
                        : nullptr;
  m_pBtnStopShare = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_stop_current_share"));
  m_pDivider = m_pm.FindControl(L"dividelineLayout");
  m_pBtnAudioFault = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_audio_fault"));
  m_pLblTitle->SetText(Lang(295).c_str());
  if (m_pBtnAudioFault) m_pBtnAudioFault->SetText(Lang(296).c_str());
  if (m_pBtnStopShare) m_pBtnStopShare->SetText(Lang(297).c_str());

  auto* ms = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService();
  switch (m_nKind) {
    case 0:
    case 1:
    case 2:
      BuildDevices(m_nKind);
      break;
    case 4: {
      const int p = ms ? int(ms->GetSharePermission()) : 0;
      const std::wstring a = Lang(20133), b = Lang(20134);
      AddMenuItem(a, a, 4, 0, p != 1, false, 2);
      AddMenuItem(b, b, 4, 1, p == 1, false, 1);
      m_pLblTitle->SetText(Lang(20119).c_str());
      break;
    }
    case 5: {
      const int p = ms ? int(ms->GetInvitePermission()) : 0;
      AddMenuItem(Lang(20131), L"invite_onlyhost", 5, 0, p != 1, false, 0);
      AddMenuItem(Lang(20132), L"invite_all", 5, 1, p == 1, false, 0);
      m_pLblTitle->SetText(Lang(20120).c_str());
      break;
    }
    case 6:
    case 9:
      AddMenuItem(Lang(20106), L"resume_record", 6, 0, false, false, 0);
      AddMenuItem(Lang(20107), L"stop_record", 6, 1, false, false, 0);
      break;
    case 7:
    case 8:
      AddMenuItem(Lang(20105), L"pause_record", 7, 0, false, false, 0);
      AddMenuItem(Lang(20107), L"stop_record", 7, 1, false, false, 0);
      break;
    default:
      BuildMore();
      break;
  }
  Place(m_pMenuList->GetCount());
}

void qevMoreMenuWidget::BuildDevices(int kind) {
  auto ci = CommonInfo::GetInstance();
  auto& settings = DeviceSettings::Instance();
  std::vector<MediaDeviceInfo> list;
  std::string selected;
  if (kind == 0) list = ci->GetAudioRecordDevices(), selected = settings.GetAudioRecordDevice();
  else if (kind == 1) list = ci->GetAudioPlayoutDevices(), selected = settings.GetAudioPlayoutDevice();
  else list = ci->GetVideoCaptureDevices(), selected = settings.GetVideoCaptureDevice();
  if (list.empty()) {
    m_pLblTitle->SetText(Lang(20122 + kind).c_str());
    AddMenuItem(Lang(20125 + kind), L"", kind, 0, false, true, 0);
    return;
  }
  AddMenuItem(Lang(20121), L"default", kind, 0, selected == "default", false, 0);
  int index = 1;
  for (auto& d : list) {
    AddMenuItem(qev::frame::Utf8ToWide(d.name), qev::frame::Utf8ToWide(d.id), kind, index, d.id == selected, false, 0);
    ++index;
  }
  m_pLblTitle->SetText(Lang(20128 + kind).c_str());
}

void qevMoreMenuWidget::BuildMore() {
  auto ci = CommonInfo::GetInstance();
  const bool atom = ci->IsAtomSdkMode() == 1, host = ci->IsHost();
  const bool control = host && ci->GetMeetingOptions().payType == 0 && (!atom || ci->IsAdvancedCtrlEnabled());
  const int votes = Halvora::qevMeetingEngine::GetInstance()->GetVoteAmount();
  std::wstring vote = Lang(20135);
  if (votes != 0) vote += L"(" + std::to_wstring(votes) + L")";
  int index = 0;
  auto add = [&](const std::wstring& text, const wchar_t* key) { AddMenuItem(text, key, 3, index++, false, false, 0); };
  if (!m_bDropDown) {
    if (control) add(Lang(20137), L"meetingctrol");
    if (host) add(Lang(20059), L"countdown");
    if (!atom) add(vote, L"vote");
    if (!atom) add(Lang(20138), L"question_feedback");
    if (!atom) add(Lang(20139), L"setting");
    return;
  }
  if (!atom) add(vote, L"vote");
  if (!atom) add(Lang(244), L"document");
  if (!(atom && !ci->IsInviteFuncEnabled())) add(Lang(401), L"share_invite");
  if (host) add(Lang(300), L"countdown");
  if (!host) add(Lang(ci->GetSelfHandUpState().raised ? 563 : 560), L"share_handup");
  if (!atom) add(Lang(413), L"setting");
  add(Lang(20136), L"share_meetingInfo");
  if (control) add(Lang(20137), L"meetingctrol");
}

void qevMoreMenuWidget::AddMenuItem(const std::wstring& text, const std::wstring& key, int type, int index,
                                    bool selected, bool notFound, int tag) {
  if (!m_pMenuList) return;
  if (type == 0 || type == 1 || type == 2 || type == 4 || type == 5) {
    m_pMenuList->SetAttribute(L"itemalign", L"left");
    m_pMenuList->SetAttribute(L"itemtextpadding", L"44,0,10,0");
  } else if (type == 6 || type == 7) {
    m_pMenuList->SetAttribute(L"itemalign", L"left");
    m_pMenuList->SetAttribute(L"itemtextpadding", L"24,0,24,0");
  } else {
    m_pMenuList->SetAttribute(L"itemselectedimage", L"");
  }
  auto* item = new DuiLib::CListLabelElementUI;
  item->SetAttribute(L"name", key.c_str());
  item->SetAttribute(L"text", text.c_str());
  item->SetAttribute(L"height", L"32");
  item->SetAttribute(L"padding", L"0,0,0,0");
  item->SetAttribute(L"endellipsis", L"true");
  if (const wchar_t* icon = IconOf(key)) {
    std::wstring img = L"autopng='true' file='skin/images/" + std::wstring(icon) + L"' dest='14,7,32,25'";
    item->SetAttribute(L"bkimage", img.c_str());
  }
  if (notFound) {
    item->SetAttribute(L"bkimage", L"autopng='true' file='skin/images/notfound_device.png' dest='14,7,32,25'");
    item->SetMouseEnabled(false);
  }
  item->SetTag(UINT_PTR(tag));
  m_pMenuList->SetTag(UINT_PTR(type));
  m_pMenuList->Add(item);
  if (selected) m_pMenuList->SelectItem(index, true, false);
  RECT pad = item->GetPadding(), text_pad = m_pMenuList->GetItemTextPadding();
  const int width = pad.left + pad.right + text_pad.left + text_pad.right + GetListItemTextWidth(item);
  m_nMaxItemWidth = std::max(m_nMaxItemWidth, width);
}

void qevMoreMenuWidget::Place(int n) {
  RECT anchor{};
  ::GetWindowRect(m_hAnchorWnd, &anchor);
  const int row = qev::frame::Scaled(32), gap = qev::frame::Scaled(4), margin = qev::frame::Scaled(16);
  const int wide = qev::frame::Scaled(180);
  int inset = 0;
  if (m_pMenu) inset = m_pMenu->GetInset().top + m_pMenu->GetInset().bottom;
  int width = 0, height = 0, x = 0, y = 0;
  bool byFlag = true;
  int centreWidth = 0;
  switch (m_nKind) {
    case 0:
    case 1:
    case 2:
      m_pTool->SetVisible(true);
      if (m_pBtnSelectSet) m_pBtnSelectSet->SetVisible(true);
      width = std::max(m_nMaxItemWidth, m_pMenuList->GetMinWidth());
      height = row * (n + 1) + inset;
      centreWidth = width;
      break;
    case 4:
    case 5: {
      m_pTool->SetVisible(true);
      width = centreWidth = wide;
      height = row * (n + 1) + inset;
      auto ci = CommonInfo::GetInstance();
      const bool stop = m_nKind == 4 && ci->IsHost() && ci->IsOtherSharing();
      if (m_pBtnStopShare) m_pBtnStopShare->SetVisible(stop);
      if (m_pDivider) m_pDivider->SetVisible(stop);
      if (stop) height = row * (n + 2) + inset + qev::frame::Scaled(21);
      break;
    }
    case 6:
    case 7:
      m_pTool->SetVisible(false);
      width = qev::frame::Scaled(104);
      height = row * n + inset;
      x = anchor.left + std::max(margin, m_nAnchorX - wide / 2) + 60;
      y = anchor.top - height - gap;
      byFlag = false;
      break;
    case 8:
    case 9:
      m_pTool->SetVisible(false);
      width = qev::frame::Scaled(104);
      height = row * n + inset;
      x = anchor.left + m_nAnchorX;
      y = anchor.bottom + gap;
      byFlag = false;
      break;
    default:
      m_pTool->SetVisible(false);
      width = centreWidth = wide;
      height = row * n + inset;
      break;
  }
  if (byFlag) {
    if (m_bDropDown) {
      x = anchor.left + m_nAnchorX;
      y = anchor.bottom + gap;
    } else {
      x = anchor.left + std::max(margin, m_nAnchorX - centreWidth / 2);
      y = anchor.top - height - gap;
    }
  }
  ::MoveWindow(m_hWnd, x, y, width, height, FALSE);
}

void qevMoreMenuWidget::Hide() { ::ShowWindow(m_hWnd, SW_HIDE); }

void qevMoreMenuWidget::OnItemSelect() {
  const int index = m_pMenuList->GetCurSel();
  const int type = int(m_pMenuList->GetTag());
  auto* item = m_pMenuList->GetItemAt(index);
  if (!item) return;
  const std::wstring key = item->GetName().GetData();
  auto ci = CommonInfo::GetInstance();
  auto* hub = Halvora::qevMeetingEngine::GetInstance();
  auto* ms = hub->GetMeetingService();
  switch (type) {
    case 0:
    case 1:
    case 2: {
      if (m_pMenuList->GetCount() <= 1) return;
      std::string id = qev::frame::WideToUtf8(key);
      SendAtOnce(type == 0 ? 132177 : type == 1 ? 132176 : 132175, &id, index);
      Hide();
      return;
    }
    case 4:
      if (!ci->IsHost()) {
        qevNotifyMessageManager::GetInstance()->ShowMessage(Lang(30071), 1000, 0, 0);
        Hide();
        return;
      }
      if (item->GetTag() != 1 && item->GetTag() != 2) return;
      if (ms) ms->SetSharePermission(Halvora::SharePermission(item->GetTag()));
      Hide();
      return;
    case 5:
      // Who may invite is the host's to decide, as who may share is.
      if (!ci->IsHost()) {
        qevNotifyMessageManager::GetInstance()->ShowMessage(Lang(30071), 1000, 0, 0);
        Hide();
        return;
      }
      if (!ms) return;
      ms->SetInvitePermission(Halvora::InvitePermission(key == L"invite_onlyhost" ? 2 : 1));
      Hide();
      return;
    case 6:
    case 7:
      if (key == L"pause_record") hub->PauseRecord();
      else if (key == L"resume_record") hub->ResumeRecord();
      else if (key == L"stop_record") SendAtOnce(132240);
      Hide();
      return;
    case 3:
      if (key == L"meetingctrol") {
        if (ci->IsAtomSdkMode() == 1) {
          SendAtOnce(134658);
          return;
        }
        SendAtOnce(132250);
      } else if (key == L"setting") {
        SendAtOnce(132153, nullptr, 0);
      } else if (key == L"question_feedback") {
        SendAtOnce(132152);
      } else if (key == L"vote") {
        SendAtOnce(132198);
      } else if (key == L"document") {
        SendAtOnce(197634);
      } else if (key == L"share_invite") {
        if (m_pMainWnd) {
          RECT rc{};
          m_pMainWnd->GetClientRect(rc, false);
          SendAtOnce(132209, &rc);
        } else if (IQevMainWindow* main = qev::frame::AskMainWindow()) {
          RECT rc{};
          ::GetWindowRect(main->GetMainHwnd(), &rc);
          SendAtOnce(132209, &rc);
        }
      } else if (key == L"share_meetingInfo") {
        SendAtOnce(132251);
      } else if (key == L"share_handup") {
        SendAtOnce(132133);
      } else if (key == L"countdown") {
        SendAtOnce(132280);
      }
      Hide();
      return;
    default:
      return;
  }
}

void qevMoreMenuWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  const std::wstring type = msg.sType.GetData();
  const std::wstring name = msg.pSender ? msg.pSender->GetName().GetData() : L"";
  if (type == L"itemselect" && msg.pSender == m_pMenuList) {
    OnItemSelect();
  } else if (type == L"itemclick" && (name == L"lock meeting" || name == L"unlock meeting")) {
    DoLockUnLockMeeting();
  } else if (type == L"click") {
    if (name == L"btn_audio_fault") {
      if (m_pMainWnd) m_pMainWnd->ShowAudioFaultFeedback();
    } else if (name == L"btn_stop_current_share") {
      qevUIMsgCenter::GetInstance().SendMsg(132170, nullptr, 0, false, 10);
    } else if (name == L"btn_select_set") {
      SendAtOnce(132153, nullptr, (m_nKind == 0 || m_nKind == 1) ? 2 : m_nKind == 2 ? 1 : 0);
    }
  }
}

void qevMoreMenuWidget::DoLockUnLockMeeting() {
  orvortc::OrvoMeeting* meeting = OrvoMeetEngine::GetInstance()->GetMeeting();
  if (!meeting) {
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
    return;
  }
  // Locking the meeting is the host's to decide.
  if (!CommonInfo::GetInstance()->IsHost()) {
    qevNotifyMessageManager::GetInstance()->ShowMessage(Lang(30071), 1000, 0, 0);
    Hide();
    return;
  }
  const bool unlock = meeting->getMeetingState() == 3;
  const int result = unlock ? meeting->unlock() : meeting->lock();
  LOGI << "[qevMoreMenuWidget::DoLockUnLockMeeting]line:" << __LINE__ << " type:" << 7
       << ", data:{ m_number:" << CommonInfo::GetInstance()->GetMeetingId() << ", m_isLock:" << (unlock ? 0 : 1)
       << ", m_result:" << result << " }";
  ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

LRESULT qevMoreMenuWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_KILLFOCUS:
      if (ShouldCloseOnKillFocus(reinterpret_cast<HWND>(wParam), m_hWnd)) {
        qevUIMsgCenter::GetInstance().SendMsg(132137, nullptr, 0, false, 10);
        Hide();
        return 0;
      }
      break;
    case WM_NCCALCSIZE:
    case WM_INITMENU:
      return 0;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevMoreMenuWidget::OnMsg(int id, void*, intptr_t) {
  const bool visible = m_hWnd && ::IsWindowVisible(m_hWnd);
  if ((id == 132194 && m_nKind == 0 && visible) || (id == 132195 && m_nKind == 1 && visible) ||
      (id == 132196 && m_nKind == 2 && visible) || (id == 132201 && m_nKind == 3))
    Build();
}
