#include "qevmembers/chat_popup.h"

#include <helpers/text.h>
#include <helpers/window.h>
#include <qevframe/frame_hooks.h>
#include <qevframe/tips.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/ui_msg_center.h>
#include <qevtiles/edit_controls.h>
#include <qevtiles/tile_controls.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

std::wstring Lang(int id) { return CommonInfo::GetInstance()->GetLangText(id); }
int ScaledUp(double v) { return int(std::ceil(v * GetDpiScale())); }

}  // namespace

qevMeetingChatPopUp::qevMeetingChatPopUp(int mode, HWND owner, int left, int top, int right, int bottom)
    : m_nMode(mode), m_hOwner(owner), m_rcAnchor{left, top, right, bottom} {}

qevMeetingChatPopUp::~qevMeetingChatPopUp() = default;

void qevMeetingChatPopUp::SetChatState(int permission, uint64_t receiverId) {
  m_nChatPermission = permission;
  m_nReceiverId = receiverId;
}

DuiLib::CControlUI* qevMeetingChatPopUp::CreateControl(LPCTSTR pstrClass) {
  if (pstrClass && std::wstring(pstrClass) == L"MemberListSearchEdit") return CreateTilesControl(pstrClass);
  return qevShadeTransWnd::CreateControl(pstrClass);
}

void qevMeetingChatPopUp::AddListItem(DuiLib::CListUI* list, const std::wstring& text, const std::wstring& name,
                                      int index, bool select, int itemHeight, uint64_t userId) {
  if (!list) return;
  list->SetAttribute(L"itemalign", L"left");
  list->SetAttribute(L"itemtextpadding", L"20,0,10,0");
  list->SetAttribute(L"itemselectedimage", L"autopng='true' file='skin/images/selected_blue.png' dest='2,8,18,24'");
  list->SetAttribute(L"itemendellipsis", L"true");
  auto* item = new DuiLib::CListLabelElementUI;
  item->SetAttribute(L"name", name.c_str());
  item->SetAttribute(L"text", text.c_str());
  item->SetAttribute(L"height", std::to_wstring(itemHeight).c_str());
  item->SetAttribute(L"padding", L"0,0,0,0");
  item->SetAttribute(L"foreimage", L"autopng='true' file='skin/images/bkgroud_white.png' dest='2,8,18,24'");
  item->SetAttribute(L"bkimage", L"autopng='true' file='skin/images/bkgroud_white.png' dest='2,8,18,24'");
  item->SetAttribute(L"tooltip", text.c_str());
  item->SetAttribute(L"gditext", L"false");
  item->SetAttribute(L"itemtextcolor", L"#FF000000");
  item->SetUserData(std::to_wstring(userId).c_str());
  list->SetTag(UINT_PTR(m_nMode));
  list->Add(item);
  if (select) list->SelectItem(index, true, false);
}

std::wstring qevMeetingChatPopUp::HostSuffix() const { return L"(" + Lang(20007) + L")"; }

void qevMeetingChatPopUp::InitWindow() {
  m_pMenuCont = m_pm.FindControl(L"menu_cont");
  m_pSearchContext = m_pm.FindControl(L"search_context");
  m_pNoResultContainer = m_pm.FindControl(L"container_no_context");
  m_pEditSearch = static_cast<CMemberListSearchEdit*>(m_pm.FindControl(L"edit_search"));
  m_pListSearchResult = static_cast<DuiLib::CListUI*>(m_pm.FindControl(L"list_search_result"));
  m_pLabelNoResult = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"label_noresult"));
  if (m_pEditSearch) m_pEditSearch->SetTipValue(CommonInfo::GetInstance()->GetLangTipValue(400).c_str());
  if (m_pLabelNoResult) m_pLabelNoResult->SetText(Lang(302).c_str());
  if (m_nMode == 0) {
    if (m_pMenuCont) m_pMenuCont->SetVisible(true);
    if (m_pSearchContext) m_pSearchContext->SetVisible(false);
    FillChatOptions();
  } else {
    if (m_pMenuCont) m_pMenuCont->SetVisible(false);
    if (m_pSearchContext) m_pSearchContext->SetVisible(true);
    FillRecipients();
  }
  qev::frame::ApplyWindowShadow(m_pm);
}

void qevMeetingChatPopUp::FillChatOptions() {
  if (!m_pMenuCont) return;
  m_pListChatOption = static_cast<DuiLib::CListUI*>(m_pm.FindControl(L"list_chat_option"));
  if (!m_pListChatOption) return;
  m_pListChatOption->RemoveAll();
  const int texts[] = {20008, 20006, 20036, 20037};
  for (int i = 0; i < 4; ++i)
    AddListItem(m_pListChatOption, Lang(texts[i]), Lang(texts[i]), i, i == m_nCurrentOption, 32);
  const int w = m_pMenuCont->GetFixedWidth(), h = m_pMenuCont->GetFixedHeight();
  ::MoveWindow(m_hWnd, m_rcAnchor.right - w, m_rcAnchor.top - h - ScaledUp(6), w, h, TRUE);
}

void qevMeetingChatPopUp::FillRecipients() {
  if (m_pNoResultContainer) m_pNoResultContainer->SetVisible(false);
  if (m_pListSearchResult) m_pListSearchResult->SetVisible(true);
  auto ci = CommonInfo::GetInstance();
  if (ci->IsHost()) {
    FillAllRecipients();
  } else if (m_nChatPermission == 0) {
    if (m_pListSearchResult) {
      m_pListSearchResult->RemoveAll();
      AddListItem(m_pListSearchResult, Lang(20004), Lang(20004), 0, m_nReceiverId == 0, 28, 0);
      auto members = m_pMainWidget ? m_pMainWidget->GetMemberListInfo() : nullptr;
      const uint64_t host = ci->GetHostId();
      const MemberInfo* rec = members ? members->FindUser(host) : nullptr;
      if (rec && rec->Status == 1) {
        const std::wstring text = Utf8ToUnicode(rec->Name) + HostSuffix();
        AddListItem(m_pListSearchResult, text, text, 1, m_nReceiverId == host, 28, host);
      }
    }
  } else if (m_nChatPermission == 3) {
    FillAllRecipients();
  } else if (m_pListSearchResult) {
    m_pListSearchResult->RemoveAll();
  }
  FitReceiverWindow();
}

void qevMeetingChatPopUp::FitReceiverWindow() {
  if (!m_pSearchContext) return;
  const int n = std::min(m_pListSearchResult ? m_pListSearchResult->GetCount() : 0, kMaxRows);
  const int padding = m_pListSearchResult ? m_pListSearchResult->GetChildPadding() : 0;
  int h = m_pSearchContext->GetMinHeight();
  if (n > 0) h += n * ScaledUp(28) + (n - 1) * ScaledUp(padding);
  const int w = m_pSearchContext->GetFixedWidth();
  ::MoveWindow(m_hWnd, m_rcAnchor.left, m_rcAnchor.top - h - ScaledUp(6), w, h, TRUE);
}

void qevMeetingChatPopUp::FillAllRecipients() {
  if (!m_pListSearchResult) return;
  m_pListSearchResult->RemoveAll();
  AddListItem(m_pListSearchResult, Lang(20004), Lang(20004), 0, m_nReceiverId == 0, 28, 0);
  auto members = m_pMainWidget ? m_pMainWidget->GetMemberListInfo() : nullptr;
  if (!members) return;
  auto ci = CommonInfo::GetInstance();
  const uint64_t self = ci->GetSelfUserId(), host = ci->GetHostId();
  int index = 1;
  for (const MemberInfo& m : members->GetSortedUsers()) {
    if (m.Id == self || m.Status != 1) continue;
    std::wstring text = Utf8ToUnicode(m.Name);
    if (m.Id == host) text += HostSuffix();
    AddListItem(m_pListSearchResult, text, text, index, m.Id == m_nReceiverId, 28, m.Id);
    ++index;
  }
}

void qevMeetingChatPopUp::SearchRecipients(const std::wstring& text) {
  if (!m_pListSearchResult) return;
  m_pListSearchResult->RemoveAll();
  auto members = m_pMainWidget ? m_pMainWidget->GetMemberListInfo() : nullptr;
  auto ci = CommonInfo::GetInstance();
  const uint64_t self = ci->GetSelfUserId(), host = ci->GetHostId();
  // A member in mode 0 may only write to the host; the host searches everyone of its list.
  const bool hostOnly = m_nChatPermission == 0 && !ci->IsHost();
  int index = 0;
  for (int i = 0; members && i < members->GetUserCount(); ++i) {
    const MemberInfo* m = members->GetUserAt(i);
    if (!m || m->Id == self || m->Status != 1) continue;
    const std::wstring name = Utf8ToUnicode(m->Name);
    if (name.find(text) == std::wstring::npos) continue;
    if (hostOnly && m->Id != host) continue;
    AddListItem(m_pListSearchResult, name, name, index++, false, 28, m->Id);
  }
  const bool none = m_pListSearchResult->GetCount() == 0;
  if (m_pNoResultContainer) m_pNoResultContainer->SetVisible(none);
  m_pListSearchResult->SetVisible(!none);
}

void qevMeetingChatPopUp::OnRecipientSelected() {
  if (!m_pListSearchResult) return;
  const int sel = m_pListSearchResult->GetCurSel();
  DuiLib::CControlUI* entry = sel >= 0 ? m_pListSearchResult->GetItemAt(sel) : nullptr;
  if (!entry) return;
  std::wstring text = entry->GetText().str();
  const std::wstring suffix = HostSuffix();
  if (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
    text.resize(text.size() - suffix.size());
  // The entry's own id decides; a name may be shared or look like "everyone".
  const uint64_t id = StringToUInt64(UnicodeToUtf8(entry->GetUserData().str()));
  if (id == m_nReceiverId) return;
  m_nReceiverId = id;
  const std::string name = UnicodeToUtf8(text);
  // The main window frees both.
  char* payload = static_cast<char*>(std::malloc(name.size() + 1));
  if (!payload) return;
  std::memcpy(payload, name.c_str(), name.size() + 1);
  auto* value = new uint64_t(id);
  qevUIMsgCenter::GetInstance().SendMsg(kReceiverMsg, payload, reinterpret_cast<intptr_t>(value), false, 10);
  ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void qevMeetingChatPopUp::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (!msg.pSender) return;
  const std::wstring name = msg.pSender->GetName().str();
  if (msg.sType == L"textchanged" && name == L"edit_search") {
    const std::wstring text = msg.pSender->GetText().str();
    if (text.empty()) FillRecipients();
    else SearchRecipients(text);
  } else if (msg.sType == L"itemselect" && name == L"list_search_result") {
    OnRecipientSelected();
  } else if (msg.sType == L"itemselect" && name == L"list_chat_option") {
    const int index = m_pListChatOption ? m_pListChatOption->GetCurSel() : -1;
    // The panel reads the value; the payload carries the same index.
    qevUIMsgCenter::GetInstance().SendMsg(kPermissionMsg, reinterpret_cast<void*>(intptr_t(index)), index, false, 10);
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
  }
}

LRESULT qevMeetingChatPopUp::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITMENU:
    case WM_NCCALCSIZE:
      return 0;
    case WM_KILLFOCUS: {
      HWND to = reinterpret_cast<HWND>(wParam);
      if (m_pEditSearch && to && to == m_pEditSearch->GetNativeWindow()) return 0;
      if (ShouldCloseOnKillFocus(to, m_hWnd)) {
        if (m_nMode == 1) OnRecipientSelected();
        Close(1);
        return 0;
      }
      break;
    }
    case WM_CLOSE:
      ::ShowWindow(m_hWnd, SW_HIDE);
      break;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}
