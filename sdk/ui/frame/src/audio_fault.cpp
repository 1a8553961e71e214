#include "qevframe/audio_fault.h"

#include <qevsdk/common_info.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/window_helpers.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "qevframe/kit_controls.h"
#include "qevframe/text_util.h"

using qev::frame::LangText;
using qev::frame::Scaled;

namespace {

constexpr const wchar_t* kCloseImage = L"autopng='true' file='skin\\images\\mt_close_icon.png' dest='2,2,18,18'";
constexpr const wchar_t* kCloseHotImage = L"autopng='true' file='skin\\images\\mt_close_icon_hover.png' dest='2,2,18,18'";

void DressCloseButton(DuiLib::CPaintManagerUI& pm) {
  if (auto* b = pm.FindControl(L"btn_close")) {
    b->SetAttribute(L"foreimage", kCloseImage);
    b->SetAttribute(L"hotforeimage", kCloseHotImage);
  }
}

qev::frame::FeedbackRecord Feedback(const std::string& description) {
  qev::frame::FeedbackRecord r;
  r.kind = 0;
  r.product = "halvora";
  r.description = description;
  r.reserved1 = 0;
  r.reserved2 = 0;
  r.flag = 1;
  return r;
}

DuiLib::COptionUI* AsOption(DuiLib::CControlUI* c) {
  return c ? static_cast<DuiLib::COptionUI*>(c->GetInterface(L"Option")) : nullptr;
}

// The item's check box (named with the id like the item itself, so not found by name).
DuiLib::COptionUI* BoxOf(DuiLib::CControlUI* item) {
  auto* c = item ? static_cast<DuiLib::CContainerUI*>(item->GetInterface(L"Container")) : nullptr;
  if (!c) return nullptr;
  for (int i = 0; i < c->GetCount(); ++i) {
    if (auto* o = AsOption(c->GetItemAt(i))) return o;
    if (auto* o = BoxOf(c->GetItemAt(i))) return o;
  }
  return nullptr;
}

}  // namespace

namespace qev::frame {

std::string BuildAudioReportError(uint64_t senderId, const std::string& senderName, const std::string& content,
                                  const std::vector<std::string>& userList) {
  nlohmann::json params;
  params["senderUserId"] = senderId;
  params["senderUserName"] = senderName;
  params["content"] = content;
  params["userList"] = userList;
  nlohmann::json msg;
  msg["method"] = "AudioReportError";
  msg["params"] = params;
  return msg.dump(3) + "\n";
}

}  // namespace qev::frame

// ---- confirm window ----

DuiLib::CControlUI* qevAudioFaultConfirmWnd::CreateControl(LPCTSTR pstrClass) {
  if (pstrClass && std::wstring(pstrClass) == L"MenuLayout") return new CMenuLayout;
  return nullptr;
}

void qevAudioFaultConfirmWnd::InitWindow() {
  RECT owner{};
  if (m_owner) ::GetWindowRect(m_owner->GetMainHwnd(), &owner);
  RECT rc{};
  if (!::GetClientRect(m_hWnd, &rc)) return;
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style & ~LONG(WS_CAPTION));
  m_size = {rc.right - rc.left, rc.bottom - rc.top};
  ::SetWindowPos(m_hWnd, nullptr, owner.left + (owner.right - owner.left - m_size.cx) / 2,
                 owner.top + (owner.bottom - owner.top - m_size.cy) / 2, m_size.cx, m_size.cy,
                 SWP_SHOWWINDOW | SWP_NOZORDER);
  DressCloseButton(m_pm);
  if (auto* b = m_pm.FindControl(L"btn_refuse")) b->SetText(LangText(20).c_str());
  if (auto* b = m_pm.FindControl(L"btn_agree")) b->SetText(LangText(21).c_str());
}

void qevAudioFaultConfirmWnd::SetReporterName(const std::wstring& name) {
  if (auto* c = m_pm.FindControl(L"re_msginfo")) c->SetText((L"\u3010" + name + L"\u3011" + LangText(20014)).c_str());
}

void qevAudioFaultConfirmWnd::UpdatePosition() {
  if (!m_hWnd || !::IsWindowVisible(m_hWnd) || !m_owner) return;
  RECT o{};
  ::GetWindowRect(m_owner->GetMainHwnd(), &o);
  ::SetWindowPos(m_hWnd, nullptr, o.left + (o.right - o.left - m_size.cx) / 2, o.top + (o.bottom - o.top - m_size.cy) / 2,
                 m_size.cx, m_size.cy, SWP_SHOWWINDOW | SWP_NOZORDER);
}

namespace {
// A window that goes while it collects ends the dump it started: no one else would.
void EndDumpOfAWindowThatGoes(bool& collecting) {
  if (!collecting) return;
  collecting = false;
  auto* engine = qev::frame::GetMediaEngine();
  const int r = engine ? engine->stopAudioDump() : -1;
  LOGI << "stopAudioDump reslut: " << r << " (the window went while collecting)";
}
}  // namespace

LRESULT qevAudioFaultConfirmWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_DESTROY) EndDumpOfAWindowThatGoes(m_collecting);
  if (uMsg == WM_TIMER && wParam == kCollectTimer) {
    ::KillTimer(m_hWnd, kCollectTimer);
    auto* engine = qev::frame::GetMediaEngine();
    int r = engine ? engine->stopAudioDump() : -1;
    LOGI << "stopAudioDump reslut: " << r;
    if (engine) engine->sendFeedback(Feedback(""));
    m_collecting = false;
    return 0;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevAudioFaultConfirmWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (!msg.pSender) return;
  std::wstring name = msg.pSender->GetName().GetData();
  if (msg.sType == L"click") {
    if (name == L"btn_agree") {
      ::SetTimer(m_hWnd, kCollectTimer, kCollectPeriod, nullptr);
      auto* engine = qev::frame::GetMediaEngine();
      int r = engine ? engine->startAudioDump(qev::frame::kAudioDumpPath) : -1;
      LOGI << "startAudioDump reslut: " << r;
      m_collecting = true;
      ShowWindow(false);
    } else if (name == L"btn_refuse" || name == L"btn_close") {
      ShowWindow(false);
    }
  } else if (name == L"re_msginfo" && (msg.sType == L"setfocus" || msg.sType == L"killfocus")) {
    // The toolbar keeps its own keys off while a text field has the focus.
    qevUIMsgCenter::GetInstance().SendMsg(132197, msg.sType == L"setfocus" ? reinterpret_cast<void*>(1) : nullptr, 0,
                                          true, 0);
  }
}

// ---- feedback window ----

const wchar_t* const qevAudioFaultFeedbackWidget::kPlaceholder = L"\u8bf7\u8f93\u5165\u60a8\u8981\u53cd\u9988\u7684\u95ee\u9898";

qevAudioFaultFeedbackWidget::~qevAudioFaultFeedbackWidget() {
  Detach();
  UnregisterAllMsg();
}

void qevAudioFaultFeedbackWidget::Detach() {
  // The member model keeps one plain observer pointer: it must not outlive this window.
  if (auto members = m_members.lock()) members->SetObserver(nullptr);
  m_members.reset();
}

void qevAudioFaultFeedbackWidget::OnFinalMessage(HWND hWnd) {
  Detach();
  qevBaseWndImpl::OnFinalMessage(hWnd);
}

void qevAudioFaultFeedbackWidget::InitWindow() {
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  ::AdjustWindowRectEx(&rc, DWORD(::GetWindowLongW(m_hWnd, GWL_STYLE)), FALSE,
                       DWORD(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)));
  m_size = {rc.right - rc.left, rc.bottom - rc.top};
  ::SetWindowPos(m_hWnd, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - m_size.cx) / 2,
                 (::GetSystemMetrics(SM_CYSCREEN) - m_size.cy) / 2, m_size.cx, m_size.cy,
                 SWP_SHOWWINDOW | SWP_NOZORDER);
  DressCloseButton(m_pm);
  if (auto* chips = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"hor_selectedUsers")))
    m_baseChipCount = chips->GetCount();
  if (auto* desc = static_cast<DuiLib::CRichEditUI*>(m_pm.FindControl(L"richedit_desc"))) desc->SetLimitText(100);
  if (std::wstring t = LangText(34); !t.empty()) m_placeholder = t;
  const std::pair<const wchar_t*, int> texts[] = {{L"lbl_title", 30},        {L"m_lbl_select_user", 31},
                                                   {L"btn_default_text", 32}, {L"lbl_question", 33},
                                                   {L"richedit_desc", 34},    {L"lbl_chk_user", 35},
                                                   {L"btn_start_collect", 36}, {L"richedit_bubbles", 37}};
  for (auto& [n, id] : texts)
    if (auto* c = m_pm.FindControl(n)) c->SetText(LangText(id).c_str());
  auto members = m_owner ? m_owner->GetMemberListInfo() : nullptr;
  if (members) {
    m_members = members;
    members->SetObserver(this);
    for (MemberInfo* m : members->Self())
      if (m->Status != 0 && m->AudioOpen) CreateMemberItem(qev::frame::Utf8ToWide(m->Name), m->Id);
  }
  RegisterMsg(132182);
}

void qevAudioFaultFeedbackWidget::CreateMemberItem(const std::wstring& name, uint64_t userId) {
  auto* list = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"list_member"));
  if (!list || FindItem(userId)) return;
  DuiLib::CDialogBuilder builder;
  DuiLib::CControlUI* item = builder.Create(L"./skin/layout/audio_fault_userlist_item.xml", nullptr, this, &m_pm);
  if (!item) return;
  std::wstring id = std::to_wstring(userId);
  item->SetName(id.c_str());
  auto* box = BoxOf(item);
  if (box) {
    box->SetName(id.c_str());
    box->SetText(name.c_str());
    if (userId == CommonInfo::GetInstance()->GetSelfUserId()) {
      box->SetText((name + L" (\u6211)").c_str());
      box->Selected(true, false);
      box->SetBkColor(0xFFE8EAED);
      box->SetAttribute(L"selectedimage",
                        L"autopng='true' file='skin\\images\\disabledchecked.png' dest='10,8,24,22'");
    }
  }
  list->Add(item);
}

DuiLib::CControlUI* qevAudioFaultFeedbackWidget::FindItem(uint64_t userId) {
  auto* list = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"list_member"));
  if (!list) return nullptr;
  std::wstring id = std::to_wstring(userId);
  for (int i = 0; i < list->GetCount(); ++i)
    if (list->GetItemAt(i)->GetName() == id.c_str()) return list->GetItemAt(i);
  return nullptr;
}

DuiLib::CControlUI* qevAudioFaultFeedbackWidget::FindChip(const std::wstring& name) {
  for (auto* c : m_selectedChips)
    if (c->GetName() == name.c_str()) return c;
  return nullptr;
}

std::vector<uint64_t> qevAudioFaultFeedbackWidget::SelectedIds() const {
  std::vector<uint64_t> out;
  for (auto* c : m_selectedChips) out.push_back(std::stoull(std::wstring(c->GetName().GetData())));
  return out;
}

void qevAudioFaultFeedbackWidget::RemoveChip(DuiLib::CControlUI* chip) {
  if (!chip) return;
  std::erase(m_selectedChips, chip);
  chip->SetVisible(false);
  if (auto* chips = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"hor_selectedUsers"))) chips->Remove(chip);
}

void qevAudioFaultFeedbackWidget::RefreshChips() {
  int visible = 0;
  for (auto* c : m_selectedChips) visible += c->IsVisible();
  // The first three chips on the list are the visible ones.
  for (auto* c : m_selectedChips) {
    if (visible >= 3) break;
    if (!c->IsVisible()) {
      c->SetVisible(true);
      ++visible;
    }
  }
  if (auto* more = m_pm.FindControl(L"lbl_more")) more->SetVisible(visible >= 3 && m_selectedChips.size() >= 4);
  if (auto* def = m_pm.FindControl(L"btn_default_text")) def->SetVisible(m_selectedChips.empty());
}

void qevAudioFaultFeedbackWidget::RemoveMember(uint64_t userId) {
  if (auto* item = FindItem(userId)) {
    item->SetVisible(false);
    if (auto* list = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"list_member"))) list->Remove(item);
  }
  if (auto* chip = FindChip(std::to_wstring(userId))) {
    RemoveChip(chip);
    RefreshChips();
  }
}

void qevAudioFaultFeedbackWidget::OnMemberAdded(MemberInfo m) {
  if (m.Status == 1 || m.AudioOpen) CreateMemberItem(qev::frame::Utf8ToWide(m.Name), m.Id);
}

void qevAudioFaultFeedbackWidget::OnMemberRemoved(uint64_t userId) { RemoveMember(userId); }

void qevAudioFaultFeedbackWidget::OnMemberUpdated(MemberInfo m) {
  if (FindItem(m.Id) && (!m.AudioOpen || m.Status == 0)) RemoveMember(m.Id);
}

void qevAudioFaultFeedbackWidget::OnSelect(DuiLib::CControlUI* sender) {
  auto* chips = static_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"hor_selectedUsers"));
  std::wstring name = sender->GetName().GetData();
  if (chips && sender->GetParent() == chips) {
    // A chip's own close: unselect its member in the list.
    RemoveChip(sender);
    if (auto* item = FindItem(std::stoull(name)))
      if (auto* box = BoxOf(item)) box->Selected(false);
    RefreshChips();
    return;
  }
  auto* box = AsOption(sender);
  if (!box || name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) return;
  uint64_t id = std::stoull(name);
  if (id == CommonInfo::GetInstance()->GetSelfUserId()) {
    if (!box->IsSelected()) box->Selected(true);  // the local user always takes part
    return;
  }
  if (box->IsSelected()) {
    if (FindChip(name)) return;
    if (m_selectedChips.size() >= kMaxSelected) {
      box->Selected(false);
      return;
    }
    if (!chips) return;
    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* chip = builder.Create(L"./skin/layout/audio_fault_checked_user.xml", nullptr, this, &m_pm);
    if (!chip) return;
    chip->SetText(box->GetText());
    chip->SetName(name.c_str());
    chip->SetVisible(chips->GetCount() - m_baseChipCount < 3);
    chips->Add(chip);
    m_selectedChips.push_back(chip);
    LOGI << "list checked : " << chips->GetCount();
  } else if (auto* chip = FindChip(name)) {
    RemoveChip(chip);
  }
  RefreshChips();
}

void qevAudioFaultFeedbackWidget::PlaceList() {
  auto* list = m_pm.FindControl(L"list_member");
  auto* chips = m_pm.FindControl(L"hor_selectedUsers");
  if (!list || !chips) return;
  RECT c = chips->GetPos();
  RECT parent = list->GetParent() ? list->GetParent()->GetPos() : RECT{0, 0, 0, 0};
  list->SetFixedXY({c.left - parent.left, c.bottom + 5 - parent.top});
}

void qevAudioFaultFeedbackWidget::ToggleList() {
  auto* list = m_pm.FindControl(L"list_member");
  if (!list) return;
  if (list->IsVisible()) {
    list->SetVisible(false);
  } else {
    PlaceList();
    list->SetVisible(true);
  }
}

std::string qevAudioFaultFeedbackWidget::ProblemText() {
  auto* desc = m_pm.FindControl(L"richedit_desc");
  std::wstring text = desc ? std::wstring(desc->GetText().GetData()) : std::wstring();
  if (text == m_placeholder) text.clear();
  // Straight to UTF-8: no character is lost to a local code page.
  return qev::frame::WideToUtf8(text);
}

LRESULT qevAudioFaultFeedbackWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_DESTROY) EndDumpOfAWindowThatGoes(m_collecting);
  if (uMsg == WM_TIMER && wParam == kCollectTimer) {
    ::KillTimer(m_hWnd, kCollectTimer);
    auto* engine = qev::frame::GetMediaEngine();
    int r = engine ? engine->stopAudioDump() : -1;
    LOGI << "stopAudioDump reslut: " << r;
    if (engine) engine->sendFeedback(Feedback(ProblemText()));
    m_collecting = false;
    return 0;
  }
  if (uMsg == WM_CHAR && wParam == L' ') {
    auto* desc = static_cast<DuiLib::CRichEditUI*>(m_pm.FindControl(L"richedit_desc"));
    if (desc && m_pm.GetFocus() == desc) {
      long start = 0, end = 0;
      desc->GetSel(start, end);
      if (start == 0 || start == desc->GetTextLength()) return 0;  // no blank at either end
    }
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevAudioFaultFeedbackWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (!msg.pSender) return;
  std::wstring name = msg.pSender->GetName().GetData();
  auto& center = qevUIMsgCenter::GetInstance();
  if (msg.sType == L"selectchanged") {
    OnSelect(msg.pSender);
  } else if (msg.sType == L"click") {
    if (name == L"btn_close") {
      ::PostMessageW(m_hWnd, WM_CLOSE, 1, 0);
    } else if (name == L"btn_start_collect") {
      m_collecting = true;
      ::SetTimer(m_hWnd, kCollectTimer, kCollectPeriod, nullptr);
      auto* engine = qev::frame::GetMediaEngine();
      int r = engine ? engine->startAudioDump(qev::frame::kAudioDumpPath) : -1;
      LOGI << "startAudioDump reslut: " << r;
      auto ci = CommonInfo::GetInstance();
      uint64_t self = ci->GetSelfUserId();
      auto members = m_members.lock();
      std::vector<std::string> ids;
      for (uint64_t id : SelectedIds()) ids.push_back(std::to_string(id));
      std::string text = qev::frame::BuildAudioReportError(self, members ? members->GetUserName(self) : std::string(),
                                                           ProblemText(), ids);
      if (auto* b = qev::frame::GetBroadcastService()) b->BroadcastMessage(text);
      ShowWindow(false);
    } else if (name == L"btn_default_text") {
      if (msg.pSender->IsVisible() && m_selectedChips.empty()) ToggleList();
    } else if (name == L"btn_drop_down") {
      if (auto* def = m_pm.FindControl(L"btn_default_text")) def->SetVisible(false);
      ToggleList();
      if (auto* def = m_pm.FindControl(L"btn_default_text")) def->SetVisible(m_selectedChips.empty());
    } else if (name == L"btn_tip") {
      auto* bubbles = m_pm.FindControl(L"richedit_bubbles");
      if (!bubbles) return;
      if (bubbles->IsVisible()) {
        bubbles->SetVisible(false);
      } else {
        RECT t = msg.pSender->GetPos();
        RECT parent = bubbles->GetParent() ? bubbles->GetParent()->GetPos() : RECT{0, 0, 0, 0};
        bubbles->SetFixedXY({t.left - Scaled(134) - parent.left, t.bottom - Scaled(10) - parent.top});
        bubbles->SetVisible(true);
      }
    }
  } else if (msg.sType == L"killfocus" && name == L"btn_tip") {
    if (auto* bubbles = m_pm.FindControl(L"richedit_bubbles")) bubbles->SetVisible(false);
  } else if (name == L"richedit_desc" && (msg.sType == L"setfocus" || msg.sType == L"killfocus")) {
    auto* desc = static_cast<DuiLib::CRichEditUI*>(msg.pSender);
    if (msg.sType == L"setfocus") {
      if (desc->GetText() == m_placeholder.c_str()) {
        desc->SetText(L"");
        desc->SetTextColor(0xFF333333);
      }
      center.SendMsg(132197, reinterpret_cast<void*>(1), 0, true, 0);
    } else {
      if (desc->GetText().IsEmpty()) {
        desc->SetText(m_placeholder.c_str());
        desc->SetTextColor(0xFF999999);
      }
      center.SendMsg(132197, nullptr, 0, true, 0);
    }
  }
}

void qevAudioFaultFeedbackWidget::Reposition() {
  if (!m_hWnd || !::IsWindowVisible(m_hWnd) || !m_owner) return;
  RECT o{};
  ::GetWindowRect(m_owner->GetMainHwnd(), &o);
  ::SetWindowPos(m_hWnd, nullptr, o.left + (o.right - o.left - m_size.cx) / 2, o.top + (o.bottom - o.top - m_size.cy) / 2,
                 m_size.cx, m_size.cy, SWP_NOZORDER);
}

void qevAudioFaultFeedbackWidget::OnMsg(int id, void*, intptr_t) {
  if (id == 132182) Reposition();
}
