#include "qevmain/entry_widget.h"

#include <UIlibExt.h>
#include <qevsdk/common_info.h>
#include <qevsdk/config_files.h>
#include <qevsdk/window_helpers.h>

using qev::frame::Scaled;

qevMeetingEntryWidget::qevMeetingEntryWidget(int value, std::string utf8Text)
    : m_value(value), m_text(std::move(utf8Text)) {}

RECT qevMeetingEntryWidget::TargetRect() {
  POINT pt{};
  GetCursorPos(&pt);
  RECT work = GetMonitorWorkAreaAtPoint(pt.x, pt.y);
  auto& ui = UiConfig::GetInstance();
  int w = Scaled(ui.GetInt("ui", "MainDefaultWidth", 960, 600, 9999));
  int h = Scaled(ui.GetInt("ui", "MainDefaultHeight", 640, 400, 9999));
  int x = work.left + (work.right - work.left - w) / 2;
  int y = work.top + (work.bottom - work.top - h) / 2;
  return {x, y, x + w, y + h};
}

HWND qevMeetingEntryWidget::CreateEntryWindow() {
  RECT rc = TargetRect();
  return Create(GetDesktopWindow(), CommonInfo::GetInstance()->GetLangText(4).c_str(), WS_VISIBLE, 0, rc.left, rc.top,
                rc.right - rc.left, rc.bottom - rc.top);
}

void qevMeetingEntryWidget::InitWindow() {
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
  ::SendMessageW(GetHWND(), WM_SETICON, ICON_SMALL, LPARAM(icon));
  RECT rc = TargetRect();
  ::MoveWindow(GetHWND(), rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
  if (auto* c = m_pm.FindControl(L"meeting_info")) c->SetText(m_topic.c_str());
  if (auto* c = m_pm.FindControl(L"lbl_EntryTip")) c->SetText(CommonInfo::GetInstance()->GetLangText(5).c_str());
  if (auto* loading = dynamic_cast<DuiLib::CLoadingUI*>(m_pm.FindControl(L"lbl_loading"))) loading->Start();
}
