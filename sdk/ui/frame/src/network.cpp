#include "qevframe/network.h"

#include <qevsdk/ui_msg_center.h>
#include <qevsdk/window_helpers.h>

#include <atomic>
#include <cstdio>

#include "qevframe/kit_controls.h"
#include "qevframe/statistics.h"
#include "qevframe/text_util.h"

using qev::frame::LangText;
using qev::frame::Scaled;

namespace qev::frame {
std::wstring LossPercentText(double ratio) {
  wchar_t buf[64];
  swprintf(buf, 64, L"%.1f %%", ratio * 100.0);
  return buf;
}
}  // namespace qev::frame

// ---------------------------------------------------------------------------------------------
// Error prompt

DuiLib::CControlUI* qevNetworkErrorPromptWidget::CreateControl(LPCTSTR pstrClass) {
  if (std::wstring(pstrClass) == L"MenuLayout") return new CMenuLayout;
  return nullptr;
}

void qevNetworkErrorPromptWidget::InitWindow() {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) & ~LONG(WS_CAPTION));
  m_width = client.right - client.left;
  m_height = client.bottom - client.top;
  UpdatePosition();
  if (auto* close = m_pm.FindControl(L"btn_close")) {
    close->SetAttribute(L"foreimage", L"autopng='true' file='skin\\images\\mt_close_icon.png' dest='2,2,18,18'");
    close->SetAttribute(L"hotforeimage",
                        L"autopng='true' file='skin\\images\\mt_close_icon_hover.png' dest='2,2,18,18'");
  }
  const std::pair<const wchar_t*, int> texts[] = {
      {L"lbl_info", 140}, {L"btn_leave_meeting", 141}, {L"btn_rejoin_meeting", 142}};
  for (auto& [n, id] : texts)
    if (auto* c = m_pm.FindControl(n)) c->SetText(LangText(id).c_str());
}

void qevNetworkErrorPromptWidget::UpdatePosition() {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  RECT o{};
  if (m_owner) ::GetWindowRect(m_owner->GetMainHwnd(), &o);
  ::SetWindowPos(m_hWnd, nullptr, o.left + (o.right - o.left - m_width) / 2, o.top + (o.bottom - o.top - m_height) / 2,
                 m_width, m_height, SWP_NOZORDER | SWP_SHOWWINDOW);
}

LRESULT qevNetworkErrorPromptWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_KILLFOCUS) return 0;  // stays until the connection returns or the user acts
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevNetworkErrorPromptWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  std::wstring name = msg.pSender->GetName().GetData();
  if (name == L"btn_leave_meeting") {
    if (m_owner) ::PostMessageW(m_owner->GetMainHwnd(), WM_USER + 552, 0, 0);
  } else if (name == L"btn_rejoin_meeting" || name == L"btn_close") {
    Close(1);
  }
}

// ---------------------------------------------------------------------------------------------
// Info pop-up

void qevNetworkInfoPopUpWidget::SetPopupPosition(int x, int y) {
  m_x = x;
  m_y = y;
  if (m_hWnd && ::IsWindow(m_hWnd))
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, Scaled(178), Scaled(115), SWP_SHOWWINDOW);
}

void qevNetworkInfoPopUpWidget::ShowPopup() {
  RefreshLabels();
  ShowWindow(true, true);
}

void qevNetworkInfoPopUpWidget::SetFitted(const wchar_t* name, const std::wstring& text) {
  auto* c = dynamic_cast<DuiLib::CLabelUI*>(m_pm.FindControl(name));
  if (!c) return;
  c->SetText(text.c_str());
  c->SetFixedWidth(qev::frame::MeasureText(c, text).cx);
}

void qevNetworkInfoPopUpWidget::RefreshLabels() {
  SetFitted(L"lbl_rtt", m_delay);
  SetFitted(L"lbl_txloss", m_txLoss);
  SetFitted(L"lbl_rxloss", m_rxLoss);
  SetFitted(L"btn_networkdetail", m_quality);
}

void qevNetworkInfoPopUpWidget::UpdateLocalStats(const orvortc::MeetingMediaStats& stats) {
  if (stats.localVideoCount < 1 || !stats.localVideo) return;
  const orvortc::LocalStreamStats& first = stats.localVideo[0];
  m_delay = std::to_wstring(first.rtt) + L" ms";
  m_txLoss = qev::frame::LossPercentText(first.lossRatio);
  SetFitted(L"lbl_rtt", m_delay);
  SetFitted(L"lbl_txloss", m_txLoss);
}

void qevNetworkInfoPopUpWidget::UpdateRemoteStats(const orvortc::MeetingMediaStats& stats) {
  if (stats.remoteVideoCount < 1 || !stats.remoteVideo) return;
  double sum = 0;
  for (int i = 0; i < stats.remoteVideoCount; ++i) sum += stats.remoteVideo[i].lossRatio;
  m_rxLoss = qev::frame::LossPercentText(sum / stats.remoteVideoCount);
  SetFitted(L"lbl_rxloss", m_rxLoss);
}

void qevNetworkInfoPopUpWidget::SetNetworkQuality(int level) {
  m_quality = LangText(level >= 0 && level <= 5 ? 20140 + level : 20140);
  SetFitted(L"btn_networkdetail", m_quality);
}

namespace {
std::atomic<intptr_t> g_nextPopupSerial{1};
}  // namespace

qevNetworkInfoPopUpWidget::qevNetworkInfoPopUpWidget(HWND owner, int x, int y)
    : m_ownerHwnd(owner), m_x(x), m_y(y), m_serial(g_nextPopupSerial++) {}

void qevNetworkInfoPopUpWidget::SetConnectionLook(bool connected) {
  auto set = [&](const wchar_t* name, const wchar_t* attr, const wchar_t* value) {
    if (auto* c = m_pm.FindControl(name)) c->SetAttribute(attr, value);
  };
  set(L"up_ctrl", L"bkimage",
      connected ? L"autopng='true' file='skin/images/up_white.png' dest='14,0,0,15' destalignright='true'"
                : L"autopng='true' file='skin/images/up_arrow.png' dest='14,0,0,15' destalignright='true'");
  set(L"down_ctrl", L"bkimage",
      connected ? L"autopng='true' file='skin/images/down_white.png' dest='14,0,0,15' destalignright='true'"
                : L"autopng='true' file='skin/images/down_arrow.png' dest='14,0,0,15' destalignright='true'");
  for (auto* n : {L"lbl_txloss", L"lbl_rxloss"})
    if (auto* c = dynamic_cast<DuiLib::CLabelUI*>(m_pm.FindControl(n))) c->SetTextColor(connected ? 0xFF999999 : 0xFFD64F4E);
}

void qevNetworkInfoPopUpWidget::InitWindow() {
  SetPopupPosition(m_x, m_y);
  const std::pair<const wchar_t*, int> texts[] = {{L"lbl_network", 170}, {L"lbl_delay", 172}, {L"lbl_droprate", 173}};
  for (auto& [n, id] : texts)
    if (auto* c = m_pm.FindControl(n)) c->SetText(LangText(id).c_str());
  if (m_quality.empty()) m_quality = LangText(20140);
  RefreshLabels();
  ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) & ~LONG(WS_CAPTION));
}

LRESULT qevNetworkInfoPopUpWidget::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_KILLFOCUS:
      // The menu toolbar destroys its current pop-up on this message, when it is this one.
      qevUIMsgCenter::GetInstance().SendMsg(132342, this, m_serial, false, 10);
      break;
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
    case WM_INITMENU: return 0;
    default: break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevNetworkInfoPopUpWidget::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender || msg.pSender->GetName() != L"btn_networkdetail") return;
  IQevMainWindow* main = qev::frame::AskMainWindow();
  if (!main) return;
  if (qevNetWorkStatistics* stats = main->GetNetWorkStatisticsWnd(true)) stats->ShowStatistics();
}
