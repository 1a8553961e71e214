#include "qevmembers/participate_name_modify.h"

#include <helpers/text.h>
#include <helpers/window.h>
#include <qevframe/tips.h>
#include <qevsdk/common_info.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/qev_member_controller.h>
#include <qevsdk/sys_info.h>

#include "qevmembers/member_services.h"

namespace {
void Toast(int id) {
  qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(id), 3000, 0, 0);
}
}  // namespace

qevParticipateNameModifyWidget::qevParticipateNameModifyWidget(RenameTarget target)
    : m_rcCenter(target.center), m_nUserId(target.userId), m_strOldName(std::move(target.name)) {
  RegisterMsg(kHostRoleLost);
}

qevParticipateNameModifyWidget::~qevParticipateNameModifyWidget() { UnregisterAllMsg(); }

size_t qevParticipateNameModifyWidget::Utf16Units(const std::wstring& text) {
  size_t n = 0;
  for (wchar_t c : text) n += uint32_t(c) > 0xFFFF ? 2 : 1;
  return n;
}

void qevParticipateNameModifyWidget::InitWindow() {
  CenterWindowInRect(m_hWnd, m_rcCenter.left, m_rcCenter.top, m_rcCenter.right, m_rcCenter.bottom);
  m_pEditName = static_cast<DuiLib::CEditUI*>(m_pm.FindControl(L"edit_user_name"));
  m_pBtnCancel = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_cancel"));
  m_pBtnConfirm = static_cast<DuiLib::CButtonUI*>(m_pm.FindControl(L"btn_conform_modify"));
  m_pLblTip = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"tip_label"));
  auto ci = CommonInfo::GetInstance();
  if (m_pLblTip) m_pLblTip->SetText(ci->GetLangText(290).c_str());
  if (m_pBtnCancel) m_pBtnCancel->SetText(ci->GetLangText(291).c_str());
  if (m_pBtnConfirm) m_pBtnConfirm->SetText(ci->GetLangText(292).c_str());
  const std::wstring name = Utf8ToUnicode(m_strOldName);
  if (m_pEditName && !name.empty()) {
    m_pEditName->SetAttribute(L"text", name.c_str());
    m_pEditName->SetVisible(true);
  }
  qev::frame::ApplyWindowShadow(m_pm);
}

void qevParticipateNameModifyWidget::Close() { ::PostMessageW(m_hWnd, WM_CLOSE, 1, 1); }

void qevParticipateNameModifyWidget::Confirm() {
  if (!m_pEditName) return;
  std::wstring name = m_pEditName->GetText().str();
  if (name.empty()) {
    Toast(30089);
    return;
  }
  // Before trimming: spaces at the ends count.
  if (Utf16Units(name) > kMaxNameUnits) {
    Toast(30090);
    return;
  }
  TrimLeft(name);  // U+0020 only: tabs stay
  TrimRight(name);
  if (name.empty()) {
    Toast(30091);
    Close();
    return;
  }
  if (auto* mc = qev::members::MemberController()) mc->ReName(m_nUserId, name);
  Close();
}

void qevParticipateNameModifyWidget::CleanTypedText() {
  if (!m_pEditName) return;
  std::wstring t = m_pEditName->GetText().str();
  bool changed = false;
  if (t.find(L'\n') != std::wstring::npos) {
    for (auto& c : t)
      if (c == L'\n') c = L' ';
    changed = true;
  }
  std::wstring filtered = FilterEmoji(t);
  if (filtered.size() < t.size()) {
    t = std::move(filtered);
    changed = true;
  }
  if (!changed) return;
  const std::wstring old = m_pEditName->GetText().str();
  m_pEditName->SetText(t.c_str());
  size_t i = 0;
  while (i < t.size() && i < old.size() && old[i] == t[i]) ++i;
  m_pEditName->SetSel(long(i), long(i));
}

void qevParticipateNameModifyWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"click") {
    if (msg.pSender && msg.pSender == m_pBtnConfirm) Confirm();
    else if (msg.pSender && msg.pSender == m_pBtnCancel) Close();
  } else if (msg.sType == L"textchanged") {
    CleanTypedText();
  } else if (msg.sType == L"setfocus") {
    if (msg.pSender && msg.pSender->GetName() == L"edit_user_name") qev::members::ShowTouchKeyboard();
  } else if (msg.sType == L"killfocus") {
    if (m_pEditName) qev::members::CloseTouchKeyboard();
  }
}

void qevParticipateNameModifyWidget::OnMsg(int id, void*, intptr_t) {
  if (id != kHostRoleLost) return;
  if (m_nUserId != CommonInfo::GetInstance()->GetSelfUserId() && m_hWnd && ::IsWindow(m_hWnd)) Close();
}
