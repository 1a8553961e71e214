#include "qevdocuments/document_wnd.h"

#include <windows.h>

#include "qevsdk/ui_helpers.h"
#include "qevsdk/window_helpers.h"
#include "qevframe/frame_hooks.h"
#include "qevframe/tips.h"
#include "qevmain/main_widget.h"
#include "qevsdk/common_info.h"
#include "qevsdk/qev_meeting_engine.h"
#include "qevsdk/sdk_log.h"

namespace qev::documents {
namespace {

MainWindowAccess& Access() {
  static MainWindowAccess access;
  return access;
}

// Centres on the work area of the monitor under the cursor, keeping the size, without repainting.
void CenterOnCursorMonitor(HWND hwnd, const RECT& own) {
  POINT pt{};
  ::GetCursorPos(&pt);
  const RECT area = GetMonitorWorkAreaAtPoint(pt.x, pt.y);
  const int w = own.right - own.left, h = own.bottom - own.top;
  ::MoveWindow(hwnd, area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2, w, h,
               FALSE);
}

}  // namespace

void SetMainWindowAccess(MainWindowAccess access) { Access() = std::move(access); }

qevDocumentWnd* AskDocumentWnd() {
  IQevMainWindow* main = qev::frame::AskMainWindow();
  if (!main) return nullptr;
  if (Access().documentWnd) return Access().documentWnd(main);
  auto* widget = dynamic_cast<qevMeetingMainWidget*>(main);
  return widget ? dynamic_cast<qevDocumentWnd*>(widget->GetDocumentWnd()) : nullptr;
}

qev::mainui::qevShareSelectWidgetApi* AskShareChooser() {
  IQevMainWindow* main = qev::frame::AskMainWindow();
  if (!main) return nullptr;
  if (Access().chooser) return Access().chooser(main);
  auto* widget = dynamic_cast<qevMeetingMainWidget*>(main);
  return widget ? widget->GetShareSelectWidget() : nullptr;
}

void RemoveDocumentsRequest(const std::string& id) {
  if (Access().removeDocument) Access().removeDocument(id);
  else Halvora::qevMeetingEngine::GetInstance()->DeleteDocument(id);
}

void CenterOver(HWND hwnd, const RECT& over) {
  RECT own{};
  if (!::GetWindowRect(hwnd, &own)) return;
  const int w = own.right - own.left, h = own.bottom - own.top;
  ::MoveWindow(hwnd, over.left + (over.right - over.left - w) / 2, over.top + (over.bottom - over.top - h) / 2, w, h,
               FALSE);
}

bool IsMeetingCreator() {
  const auto ci = CommonInfo::GetInstance();
  return ci->GetMeetingInfo().creator == ci->GetJoinUserInfo().nid;
}

}  // namespace qev::documents

using qev::documents::CenterOver;

namespace {

RECT WindowRectOf(HWND h) {
  RECT rc{};
  if (!h || !::GetWindowRect(h, &rc)) ::GetWindowRect(::GetDesktopWindow(), &rc);
  return rc;
}

bool IsClick(const DuiLib::TNotifyUI& msg) { return msg.sType == L"click"; }

}  // namespace

// ---- documents window ----

qevDocumentWnd::qevDocumentWnd() : m_list(new qevDocumentContainer(true)), m_listMsgs(this) {}

qevDocumentWnd::~qevDocumentWnd() {
  if (!m_listAdopted) delete m_list;
}

HWND qevDocumentWnd::CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) {
  return Create(parent, name, style, exStyle);
}

DuiLib::CControlUI* qevDocumentWnd::CreateControl(LPCTSTR pstrClass) {
  if (std::wstring(pstrClass) == L"DocumentContainer" && !m_listAdopted) {
    m_listAdopted = true;
    return m_list;
  }
  return nullptr;
}

void qevDocumentWnd::InitWindow() {
  RECT own{};
  if (!::GetWindowRect(m_hWnd, &own)) return;
  qev::documents::CenterOnCursorMonitor(m_hWnd, own);
  m_docContainer = m_pm.FindControl(L"doc_container");
  m_close = m_pm.FindControl(L"btn_closeButton");
  m_mask = m_pm.FindControl(L"mask_layer");
  m_prompt = m_pm.FindControl(L"prompt_container");
  m_toast = static_cast<DuiLib::CLabelUI*>(m_pm.FindControl(L"toast"));
  m_list->InitContainer(&m_pm);
  m_listMsgs.RegisterMsg(197637);
}

void qevDocumentWnd::ListMsgs::OnMsg(int id, void*, intptr_t) {
  if (id == 197637) owner_->m_list->LoadDocuments();
}

LRESULT qevDocumentWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_TIMER && wParam == kToastTimer) {
    if (m_toast) m_toast->SetVisible(false);
    ::KillTimer(m_hWnd, kToastTimer);
  } else if (uMsg == WM_DESTROY) {
    ::KillTimer(m_hWnd, kToastTimer);
  }
  return qevBaseViewFrame::HandleMessage(uMsg, wParam, lParam);
}

void qevDocumentWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (!IsClick(msg)) return;
  if (msg.pSender == m_close) {
    ::ShowWindow(m_hWnd, SW_HIDE);
    return;
  }
  m_list->OnItemClick(msg.pSender);
}

void qevDocumentWnd::AddDocument(const qevDocumentInfoPtr& record) { m_list->AddDocument(record); }

void qevDocumentWnd::ShowToast(const std::wstring& text, int ms) {
  if (!m_hWnd || !::IsWindowVisible(m_hWnd) || !m_toast) return;
  m_toast->SetText(text.c_str());
  AdjustLabelWidthToText(m_toast);
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  const int w = m_toast->GetFixedWidth(), h = m_toast->GetFixedHeight();
  m_toast->SetFixedXY(SIZE{(rc.right - rc.left - w) / 2, (rc.bottom - rc.top - h) / 2});
  m_toast->SetVisible(true);
  ::SetTimer(m_hWnd, kToastTimer, UINT(ms), nullptr);
}

void qevDocumentWnd::SetInteractive(bool on) {
  if (m_mask) m_mask->SetVisible(!on);
  if (m_hWnd) ::EnableWindow(m_hWnd, on ? TRUE : FALSE);
}

void qevDocumentWnd::DeleteDocument(const qevDocumentInfoPtr& record) {
  if (!record) return;
  qev::documents::RemoveDocumentsRequest(record->id);
  SetInteractive(false);
  if (m_prompt) m_prompt->SetVisible(true);
}

void qevDocumentWnd::OnDeleteResult(bool success, const std::string& id) {
  if (success) {
    m_list->DocDeleted(id);
  } else {
    qevDocumentPromptWnd prompt(m_hWnd, L"文档删除失败，请稍后再试");
    prompt.Create(m_hWnd, L"qevDocumentPromptWnd", WS_POPUP, 0);
    prompt.ShowModal();
  }
  if (m_prompt) m_prompt->SetVisible(false);
  SetInteractive(true);
  if (success) ShowToast(qev::documents::IsMeetingCreator() ? L"文档删除成功" : L"创会者已删除文档", 3000);
}

// ---- dialogs ----

qevDocumentConfirmWnd::qevDocumentConfirmWnd(HWND centerOver, int kind) : m_centerOver(centerOver), m_kind(kind) {}

void qevDocumentConfirmWnd::InitWindow() {
  RECT own{};
  if (!::GetWindowRect(m_hWnd, &own)) return;
  CenterOver(m_hWnd, WindowRectOf(m_centerOver));
  auto* cancel = m_pm.FindControl(L"btn_cancel");
  auto* ok = m_pm.FindControl(L"btn_ok");
  auto* prompt = m_pm.FindControl(L"prompt_text");
  qev::frame::ApplyWindowShadow(m_pm);
  static const struct {
    const wchar_t* prompt;
    const wchar_t* ok;
  } kKinds[] = {{L"是否删除选中的文档？", L"删除"}, {L"共享选中文档？", L"确定"}, {L"使用浏览器打开在线文档？", L"打开"}};
  if (m_kind < 0 || m_kind > 2) return;
  if (prompt) prompt->SetText(kKinds[m_kind].prompt);
  if (ok) ok->SetText(kKinds[m_kind].ok);
  if (cancel) cancel->SetText(L"取消");
}

void qevDocumentConfirmWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (!IsClick(msg) || !msg.pSender) return;
  Close(msg.pSender->GetName() == L"btn_ok" ? 1 : 0);
}

qevDocumentPromptWnd::qevDocumentPromptWnd(HWND centerOver, std::wstring text)
    : m_centerOver(centerOver), m_text(std::move(text)) {}

void qevDocumentPromptWnd::InitWindow() {
  RECT own{};
  if (!::GetWindowRect(m_hWnd, &own)) return;
  CenterOver(m_hWnd, WindowRectOf(m_centerOver));
  (void)m_pm.FindControl(L"btn_ok");
  if (auto* t = m_pm.FindControl(L"text")) t->SetText(m_text.c_str());
  qev::frame::ApplyWindowShadow(m_pm);
}

void qevDocumentPromptWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (IsClick(msg)) Close(1);
}

void qevDocumentShareProgressWnd::InitWindow() {
  RECT own{};
  if (!::GetWindowRect(m_hWnd, &own)) return;
  qev::documents::CenterOnCursorMonitor(m_hWnd, own);
  if (auto* p = m_pm.FindControl(L"download_progress"))
    m_progress = static_cast<DuiLib::CProgressUI*>(p->GetInterface(L"Progress"));
  (void)m_pm.FindControl(L"btn_close");
  qev::frame::ApplyWindowShadow(m_pm);
}

void qevDocumentShareProgressWnd::SetProgress(int percent) {
  if (!m_progress) return;
  m_progress->SetValue(percent);
  m_progress->SetText((std::to_wstring(percent) + L"%").c_str());
}

void qevDocumentShareProgressWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (IsClick(msg) && msg.pSender && msg.pSender->GetName() == L"btn_close") Close(0);
}
