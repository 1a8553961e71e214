#include <algorithm>
#include <cmath>

#include "app/app_base_info.h"
#include "app/crash_report.h"

using namespace DuiLib;

void SharderLayout::SetAttribute(LPCTSTR name, LPCTSTR value) {
  const CDuiString n(name);
  if (n == _T("startcolor"))
    start_ = ParseColorUI(value);
  else if (n == _T("endcolor"))
    end_ = ParseColorUI(value);
  else
    CVerticalLayoutUI::SetAttribute(name, value);
}

void SharderLayout::PaintBorder(ICanvasUI& canvas) {
  const double scale = (m_pManager != nullptr ? m_pManager->GetDPIScale() : 100) / 100.0;
  const int n = static_cast<int>(std::ceil(GetBorderSize() * scale));
  const RECT saved = m_rcItem;
  RECT rc = m_rcItem;
  if (!GetText().IsEmpty()) rc.bottom -= static_cast<int>(std::ceil(10 * scale)) - n;
  const int startAlpha = static_cast<int>(start_ >> 24), endAlpha = static_cast<int>(end_ >> 24);
  const int step = (endAlpha - startAlpha) / (std::max(n, 2) - 1);
  DWORD color = start_;
  const int radius = GetBorderRound().cx / 2;
  for (int i = 0; i < n; ++i) {
    const int alpha = std::clamp(static_cast<int>(color >> 24) + step, 0, 255);
    color = (static_cast<DWORD>(alpha) << 24) | (color & 0x00FFFFFF);
    CRenderEngine::DrawRoundRect(canvas, rc, 1, radius, radius, color);
    rc.left += 1;
    rc.top += 1;
    rc.right -= 1;
    rc.bottom -= 1;
  }
  CRenderEngine::DrawRoundRect(canvas, rc, 1, radius, radius, GetBorderColor());
  m_rcItem = saved;
}

CDuiString qevExceptionWnd::GetSkinFile() {
  return AppBaseInfo::GetInstance().GetAppLanguage() == "zh-CN" ? _T("./skin/layout/meetinggui_exception.xml")
                                                                  : _T("./skin/layout/meetinggui_exception_EN.xml");
}

CControlUI* qevExceptionWnd::CreateControl(LPCTSTR className) {
  if (CDuiString(className) == _T("SharderLayout")) return new SharderLayout;
  return nullptr;
}

void qevExceptionWnd::InitWindow() {
  close_ = m_pm.FindControl(_T("btn_close"));
  cancel_ = m_pm.FindControl(_T("btn_cancel"));
  cancel1_ = m_pm.FindControl(_T("btn_cancel1"));
  SetIcon(101);
}

void qevExceptionWnd::HandleNotify(TNotifyUI& msg) {
  if (msg.sType != _T("click") || msg.pSender == nullptr) return;
  if (msg.pSender == close_)
    Close(client::kCrashRestart);
  else if (msg.pSender == cancel_ || msg.pSender == cancel1_)
    Close(client::kCrashNoRestart);
}
