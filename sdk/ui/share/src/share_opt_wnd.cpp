#include "qevshare/share_opt_wnd.h"

#include <helpers/window.h>
#include <qevframe/tips.h>
#include <qevsdk/common_info.h>
#include <qevsdk/ui_msg_center.h>

namespace {
void Queue(int id, intptr_t value) {
  qevUIMsgCenter::GetInstance().SendMsg(id, reinterpret_cast<void*>(value), 0, false, 10);
}
}  // namespace

void qevSelectShareOptWnd::InitWindow() {
  m_pBtnKeepHD = static_cast<DuiLib::CListContainerElementUI*>(m_pm.FindControl(L"btn_keephd"));
  m_pBtnKeepFluency = static_cast<DuiLib::CListContainerElementUI*>(m_pm.FindControl(L"btn_keepfluency"));
  auto ci = CommonInfo::GetInstance();
  // The element keeps the text; its label shows it.
  const std::pair<DuiLib::CListContainerElementUI*, int> items[] = {{m_pBtnKeepHD, 330}, {m_pBtnKeepFluency, 331}};
  for (auto& [item, id] : items) {
    if (!item) continue;
    item->SetText(ci->GetLangText(id).c_str());
    if (item->GetCount() > 0) item->GetItemAt(0)->SetText(ci->GetLangText(id).c_str());
  }
  qev::frame::ApplyWindowShadow(m_pm);
}

void qevSelectShareOptWnd::SetKeepHD(bool keepHD) {
  // Select raises no notification for an element outside a list.
  if (m_pBtnKeepHD) m_pBtnKeepHD->Select(keepHD);
  if (m_pBtnKeepFluency) m_pBtnKeepFluency->Select(!keepHD);
}

void qevSelectShareOptWnd::Hide() { ::ShowWindow(m_hWnd, SW_HIDE); }

void qevSelectShareOptWnd::_Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"itemactivate" && msg.sType != L"itemclick") return;
  const bool hd = msg.pSender && msg.pSender->GetName() == L"btn_keephd";
  Queue(132275, hd ? 1 : 0);
  Hide();
}

LRESULT qevSelectShareOptWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KILLFOCUS) {
    if (ShouldCloseOnKillFocus(reinterpret_cast<HWND>(wParam), m_hWnd)) {
      Hide();
      qevUIMsgCenter::GetInstance().SendMsg(132339, nullptr, 0, false, 10);
      return 0;
    }
  } else if (uMsg == WM_CLOSE) {
    ::OutputDebugStringA("\n");
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}
