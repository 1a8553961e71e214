#include "qevframe/recording.h"

#include <qevsdk/common_info.h>
#include <qevsdk/helpers.h>
#include <qevsdk/window_helpers.h>

#include "qevframe/countdown.h"
#include "qevframe/text_util.h"
#include "qevframe/tips.h"

using qev::frame::LangText;
using qev::frame::Scaled;

// ---------------------------------------------------------------------------------------------
// Confirmation prompts

void qevRecordPromptBase::Show(int command) {
  m_showCommand = command;
  ShowWindow(command == 5, true);
}

void qevRecordPromptBase::Centre(HWND insertAfter, UINT flags) {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  RECT o{};
  if (m_owner) ::GetWindowRect(m_owner->GetMainHwnd(), &o);
  int x = o.left + (o.right - o.left - m_width) / 2;
  int y = o.top + (o.bottom - o.top - m_height) / 2;
  ::SetWindowPos(m_hWnd, insertAfter, x, y, m_width, m_height, flags);
}

bool qevRecordPromptBase::CentreHidden(HWND insertAfter) {
  RECT client{};
  if (!::GetClientRect(m_hWnd, &client)) return false;
  ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) & LONG(0xFF3FFFFF));
  m_width = client.right - client.left;
  m_height = client.bottom - client.top;
  Centre(insertAfter, SWP_HIDEWINDOW);
  return true;
}

void qevRecordPromptBase::SetText(const wchar_t* name, int langId) {
  if (auto* c = m_pm.FindControl(name)) c->SetText(LangText(langId).c_str());
}

// --- start

void qevStartRecordWidget::InitWindow() {
  if (!CentreHidden(HWND_TOP)) return;
  SetText(L"start_record_brief", 200);
  SetText(L"text_one", 201);
  SetText(L"text_two", 202);
  SetText(L"btn_cancel", 203);
  SetText(L"btn_start", 204);
}

LRESULT qevStartRecordWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KILLFOCUS) return 0;
  // The base hands the message to the paint manager: once, so a key acts once.
  return qevShadeTransWnd::HandleMessage(uMsg, wParam, lParam);
}

void qevStartRecordWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  std::wstring name = msg.pSender->GetName().GetData();
  if (name == L"btn_cancel") {
    Hide();
  } else if (name == L"btn_start") {
    Hide();
    if (auto* rec = qev::frame::GetRecordControl()) rec->StartRecord();
  }
}

// --- stop

void qevStopRecordWidget::InitWindow() {
  if (!CentreHidden(HWND_NOTOPMOST)) return;
  SetText(L"btn_cancel", 212);
  SetText(L"btn_stop", 213);
  SetText(L"stop_record_brief", 210);
  SetText(L"text", 211);
  SetText(L"lbl_name0", 600);
  SetText(L"lbl_name1", 601);
  SetText(L"lbl_name2", 602);
  auto* creator = m_pm.FindControl(L"creatorLayout");
  auto* notCreator = m_pm.FindControl(L"notCreatorLayout");
  auto ci = CommonInfo::GetInstance();
  bool mine = StringToUInt64(ci->GetRecordOperatorId()) == ci->GetSelfUserId();
  if (creator) creator->SetVisible(!mine);
  if (notCreator) notCreator->SetVisible(mine);
  if (!mine) FillRecorderName();
}

void qevStopRecordWidget::FillRecorderName() {
  std::wstring name = qev::frame::CutName(qev::frame::Utf8ToWide(CommonInfo::GetInstance()->GetRecordOperatorName()), 9);
  auto* nameLabel = dynamic_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"lbl_recorder_name"));
  auto* lead = dynamic_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"lbl_text0"));
  auto* box = dynamic_cast<DuiLib::CContainerUI*>(m_pm.FindControl(L"creatorLayout"));
  std::wstring shown = L"[" + name + L"]";
  if (nameLabel) nameLabel->SetText(shown.c_str());
  if (lead) lead->SetText(LangText(388).c_str());
  if (nameLabel) nameLabel->SetFixedWidth(qev::frame::MeasureText(nameLabel, shown).cx);
  if (box && lead && nameLabel) {
    int pad = (box->GetFixedWidth() - lead->GetFixedWidth() - nameLabel->GetFixedWidth()) / 2;
    box->SetInset(RECT{pad, 0, pad, 0});
  }
  if (auto* c = m_pm.FindControl(L"lbl_text1")) c->SetText(LangText(377).c_str());
}

LRESULT qevStopRecordWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KILLFOCUS) return 0;
  // The base hands the message to the paint manager: once, so a key acts once.
  return qevShadeTransWnd::HandleMessage(uMsg, wParam, lParam);
}

void qevStopRecordWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  std::wstring name = msg.pSender->GetName().GetData();
  if (name == L"btn_stop") {
    if (auto* rec = qev::frame::GetRecordControl()) rec->StopRecord();
    Hide();
  } else if (name == L"btn_cancel") {
    Hide();
  }
}

// --- stay or leave

qevRecordingStayLeaveWidget::qevRecordingStayLeaveWidget(IQevMainWindow* owner) : qevRecordPromptBase(owner) {
  // Registered for the host-change messages, on which it takes no action.
  RegisterMsg(132114);
  RegisterMsg(132115);
}

qevRecordingStayLeaveWidget::~qevRecordingStayLeaveWidget() { UnregisterAllMsg(); }

void qevRecordingStayLeaveWidget::Show(int command) {
  m_showCommand = command;
  if (command == 5) ShowWindow(true, true);
  else if (m_hWnd && ::IsWindow(m_hWnd)) Close(1);
}

void qevRecordingStayLeaveWidget::InitWindow() {
  if (!CentreHidden(HWND_TOP)) return;
  qev::frame::ApplyWindowShadow(m_pm);
}

void qevRecordingStayLeaveWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  std::wstring name = msg.pSender->GetName().GetData();
  HWND main = m_owner ? m_owner->GetMainHwnd() : nullptr;
  if (name == L"btn_meeting_recording_stay") {
    if (main) ::PostMessageW(main, qev::frame::kMsgCloseStayLeave, 0, 0);
  } else if (name == L"btn_meeting_recording_leave") {
    ::SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
    if (main) ::PostMessageW(main, qev::frame::kMsgLeaveMeeting, 0, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Recording-finished tip

qevTopRightTipsWidget::qevTopRightTipsWidget(int kind, IQevMainWindow* owner) : m_kind(kind), m_owner(owner) {
  RegisterMsg(132127);
  RegisterMsg(132107);
}

qevTopRightTipsWidget::~qevTopRightTipsWidget() {
  UnregisterAllMsg();
  if (m_hWnd && ::IsWindow(m_hWnd)) ::KillTimer(m_hWnd, kHideTimer);
}

void qevTopRightTipsWidget::InitWindow() {
  ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) & LONG(0xFF3FFFFF));
  auto tip = [&](const wchar_t* name, int id) {
    if (auto* c = m_pm.FindControl(name)) c->SetText(CommonInfo::GetInstance()->GetLangToolTip(id).c_str());
  };
  const wchar_t* lines[] = {L"lbl_text0", L"lbl_text1", L"lbl_text2", L"lbl_text3", L"lbl_text4"};
  for (int i = 0; i < 5; ++i) tip(lines[i], 381 + i);
  tip(L"btn_known", 387);
  tip(L"lbl_title", 379);
  auto* member = m_pm.FindControl(L"memberRecordTipsLayout");
  auto* creator = m_pm.FindControl(L"createrRecordTipsLayout");
  if (m_kind == 2) {
    if (member) member->SetVisible(true);
    if (creator) creator->SetVisible(false);
    SetCreatorName(CommonInfo::GetInstance()->GetRecordOperatorName());
  } else if (m_kind == 3) {
    if (member) member->SetVisible(false);
    if (creator) creator->SetVisible(true);
  }
}

void qevTopRightTipsWidget::SetCreatorName(const std::string& utf8Name) {
  std::wstring wide = qev::frame::Utf8ToWide(utf8Name);
  if (auto* label = m_pm.FindControl(L"lbl_createrName")) {
    label->SetText((L"[" + qev::frame::CutName(wide, 9) + L"]").c_str());
    label->SetToolTip(wide.c_str());
  }
}

void qevTopRightTipsWidget::SetShareState(bool selfShare, ShareSourceInfo share) {
  m_selfShare = selfShare;
  m_share = std::move(share);
  Reposition();
}

void qevTopRightTipsWidget::StartAutoHide() {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  ::KillTimer(m_hWnd, kHideTimer);
  ::SetTimer(m_hWnd, kHideTimer, 5000, nullptr);
}

void qevTopRightTipsWidget::Reposition() {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  RECT wr{};
  ::GetWindowRect(m_hWnd, &wr);
  int w = wr.right - wr.left, h = wr.bottom - wr.top;
  if (m_selfShare) {
    RECT b = qev::frame::ShareBounds(m_share, m_owner, false, true);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, b.right - Scaled(2) - w, b.top + Scaled(34), w, h, 0);
  } else if (m_owner) {
    RECT r = m_owner->GetVideoRegionRect();
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, r.right - Scaled(2) - w, r.top - Scaled(32), w, h, 0);
  }
}

void qevTopRightTipsWidget::OnMsg(int id, void* payload, intptr_t) {
  if (id == 132107) {
    if (!payload) return;
    m_share = *static_cast<ShareSourceInfo*>(payload);
    m_selfShare = true;
    Reposition();
  } else if (id == 132127) {
    m_selfShare = false;
    Reposition();
  }
}

LRESULT qevTopRightTipsWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TIMER && wParam == kHideTimer) {
    ShowWindow(false, true);
    ::KillTimer(m_hWnd, kHideTimer);
    return 0;
  }
  return qevShadeTransWnd::HandleMessage(uMsg, wParam, lParam);
}

void qevTopRightTipsWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"click" && msg.pSender && msg.pSender->GetName() == L"btn_known") {
    ShowWindow(false, true);
    ::KillTimer(m_hWnd, kHideTimer);
  }
}
