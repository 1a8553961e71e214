#include "qevshare/share_viewer_toolbar.h"

#include <helpers/text.h>
#include <helpers/ui.h>
#include <helpers/window.h>
#include <qevdocuments/document_h5_helper.h>
#include <qevdocuments/document_wnd.h>
#include <qevframe/frame_hooks.h>
#include <qevmain/main_widget.h>
#include <qevsdk/common_info.h>
#include <qevsdk/member_list.h>
#include <qevsdk/notify_message_manager.h>

#include "qevshare/view_share_menu.h"
#include "share_log.h"

namespace {

constexpr const wchar_t* kAnnotateText = L"互动批注";

std::wstring Lang(int id) { return CommonInfo::GetInstance()->GetLangText(id); }

// The running text's language id by content kind.
int RunningTextId(int contentKind) {
  switch (contentKind) {
    case 1: return 20166;
    case 2: return 20168;
    case 3: return 20169;
    case 4: return 20167;
    case 5: return 20157;
    default: return 20165;
  }
}

bool Shown(DuiLib::CControlUI* c) { return c && c->IsVisible(); }
void SetShown(DuiLib::CControlUI* c, bool shown) {
  if (c) c->SetVisible(shown);
}

// A press there drags the window: no control, or none of the ones that take clicks.
bool OnDragArea(HWND hwnd, DuiLib::CPaintManagerUI& pm) { return IsCursorOverControl(hwnd, &pm); }

}  // namespace

qevShareViewerToolBar::qevShareViewerToolBar(HWND owner) : m_hOwner(owner) {
  RegisterMsg(132113);
  RegisterMsg(132143);
}

qevShareViewerToolBar::~qevShareViewerToolBar() {
  UnregisterAllMsg();
  m_alive.reset();
  DestroyAndDeleteWindow(m_pViewShareMenu);
  m_pViewShareMenu = nullptr;
}

HWND qevShareViewerToolBar::CreateNative(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle) {
  if (!m_hOwner && parent) m_hOwner = ::GetAncestor(parent, GA_ROOT);
  return Create(parent, name, style, exStyle);
}

void qevShareViewerToolBar::InitWindow() {
  auto label = [this](const wchar_t* name) {
    auto* c = m_pm.FindControl(name);
    return c ? static_cast<DuiLib::CLabelUI*>(c->GetInterface(L"Label")) : nullptr;
  };
  m_pLblShareUser = label(L"share_user_label");
  m_pContainerToolbar = m_pm.FindControl(L"container_toolbar");
  m_pContainerToolbarPause = m_pm.FindControl(L"container_toolbar_pause");
  m_pLblShareUserPause = label(L"share_user_label_pause");
  m_pBtnShareOption = m_pm.FindControl(L"share_option");
  m_pOnlineDocContainer = m_pm.FindControl(L"onlinedoc_container");
  m_pBtnShareOptionOnlineDoc = m_pm.FindControl(L"share_option_onlinedoc");
  m_pBtnDocOpen = m_pm.FindControl(L"doc_open");
  SetShown(m_pOnlineDocContainer, false);
  const std::pair<DuiLib::CControlUI*, int> texts[] = {
      {m_pLblShareUser, 440}, {m_pBtnShareOption, 441}, {m_pLblShareUserPause, 442}};
  for (const auto& [control, id] : texts)
    if (control) control->SetText(Lang(id).c_str());
  m_pBtnShareAnnotation = m_pm.FindControl(L"share_annotation");
  m_pBtnCancelBigVideo = m_pm.FindControl(L"cancel_big_video");
  SetShown(m_pBtnShareAnnotation, false);
  SetShown(m_pBtnCancelBigVideo, false);
  // No caption, system menu, sizing frame or maximise box.
  ::SetWindowLongW(m_hWnd, GWL_STYLE, LONG(DWORD(::GetWindowLongW(m_hWnd, GWL_STYLE)) & 0xFF32FFFFu));
  AdjustPosition();
}

void qevShareViewerToolBar::AdjustPosition() {
  if (!m_hWnd) return;
  RECT ref{};
  ::GetClientRect(m_hOwner, &ref);
  RECT second{};
  if (!(CommonInfo::GetInstance()->IsDualDisplay() && GetSecondaryMonitorRect(second))) {
    if (auto* region = dynamic_cast<qevClientRegion*>(qev::frame::AskMainWindow())) region->GetClientRect(ref, true);
  }
  RECT bar{};
  ::GetWindowRect(m_hWnd, &bar);
  const int width = bar.right - bar.left, height = bar.bottom - bar.top;
  const int x = ref.left + ((ref.right - ref.left) - width) / 2;
  ::MoveWindow(m_hWnd, x, ref.top, width, height, TRUE);
}

DuiLib::CControlUI* qevShareViewerToolBar::GetOptionControl() {
  if (Shown(m_pOnlineDocContainer)) return m_pOnlineDocContainer;
  if (Shown(m_pBtnShareOption)) return m_pBtnShareOption;
  if (!Shown(m_pBtnShareAnnotation)) SHARE_LOG(error, "not found correct control");
  return m_pBtnShareAnnotation;
}

void qevShareViewerToolBar::UpdateAnnotationButton() {
  m_bAnnotating = false;
  switch (CommonInfo::GetInstance()->GetShareContentType()) {
    case 3:
      SetShown(m_pOnlineDocContainer, true);
      SetShown(m_pBtnShareAnnotation, false);
      SetShown(m_pBtnShareOption, false);
      break;
    case 4:
      if (m_pBtnShareAnnotation) m_pBtnShareAnnotation->SetText(Lang(326).c_str());
      SetShown(m_pBtnShareAnnotation, true);
      SetShown(m_pBtnShareOption, false);
      SetShown(m_pOnlineDocContainer, false);
      break;
    case 0:
    case 1:
    case 2:
    case 5:
      SetShown(m_pBtnShareAnnotation, false);
      SetShown(m_pBtnShareOption, true);
      SetShown(m_pOnlineDocContainer, false);
      break;
    default:
      break;
  }
}

void qevShareViewerToolBar::ResetAnnotationButton() {
  m_bAnnotating = false;
  if (m_pBtnShareAnnotation) m_pBtnShareAnnotation->SetText(kAnnotateText);
  SetBigVideoMode(false);
}

void qevShareViewerToolBar::SetBigVideoMode(bool on) {
  SetShown(m_pBtnShareOption, !on);
  SetShown(m_pBtnCancelBigVideo, on);
}

void qevShareViewerToolBar::OnMsg(int id, void*, intptr_t) {
  if (id == 132113) UpdateShareStateText();
}

void qevShareViewerToolBar::UpdateShareStateText() {
  auto ci = CommonInfo::GetInstance();
  m_nShareState = ci->GetShareState();
  const MemberInfo* sharer = qev::frame::AskMember(ci->GetShareUserId());
  if (!sharer) return;
  // The name is the sharer's own choice: it fills the pattern as text and never shapes it.
  const std::wstring name = Utf8ToUnicode(sharer->Name);
  std::wstring text;
  bool running = true;
  if (m_nShareState == 1) {
    text = ci->FormatLangText(20155, {name});
    running = false;
  } else if (m_nShareState == 0 || m_nShareState == 2) {
    text = ci->FormatLangText(RunningTextId(ci->GetShareContentType()), {name});
  } else {
    return;
  }
  if (text.size() > kMaxTextLength) text.resize(kMaxTextLength);
  SetShareUserText(text, running);
}

void qevShareViewerToolBar::SetShareUserText(const std::wstring& text, bool running) {
  if (!m_pLblShareUser || !m_pLblShareUserPause || !m_pContainerToolbar || !m_pContainerToolbarPause || text.empty())
    return;
  // The containers first, so that the option control is measured in the part that shows.
  SetShown(m_pContainerToolbar, running);
  SetShown(m_pContainerToolbarPause, !running);
  int width = 0;
  if (running) {
    m_pLblShareUser->SetText(text.c_str());
    CalcLabelTextWidth(m_pLblShareUser);
    DuiLib::CControlUI* option = GetOptionControl();
    width = m_pLblShareUser->GetFixedWidth() + (option ? option->GetFixedWidth() : 0);
  } else {
    m_pLblShareUserPause->SetText(text.c_str());
    CalcLabelTextWidth(m_pLblShareUserPause);
    width = m_pLblShareUserPause->GetFixedWidth();
  }
  RECT bar{};
  ::GetWindowRect(m_hWnd, &bar);
  ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, width, bar.bottom - bar.top, SWP_NOMOVE | SWP_NOACTIVATE);
  AdjustPosition();
}

void qevShareViewerToolBar::QueueMessage(int id) { qevUIMsgCenter::GetInstance().SendMsg(id, nullptr, 0, false, 10); }

void qevShareViewerToolBar::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click" || !msg.pSender) return;
  DuiLib::CControlUI* s = msg.pSender;
  if (s == m_pBtnShareOption || s == m_pBtnShareOptionOnlineDoc) {
    ShowOptionsMenu();
  } else if (s == m_pBtnShareAnnotation) {
    m_bAnnotating = !m_bAnnotating;
    m_pBtnShareAnnotation->SetText(Lang(m_bAnnotating ? 327 : 326).c_str());
    QueueMessage(132143);
  } else if (s == m_pBtnCancelBigVideo) {
    SetShown(m_pBtnShareOption, true);
    SetShown(m_pBtnCancelBigVideo, false);
    QueueMessage(134672);
  } else if (s == m_pBtnDocOpen) {
    OpenSharedDocument();
  }
}

void qevShareViewerToolBar::ShowOptionsMenu() {
  if (!m_pBtnShareOption) return;
  DuiLib::CControlUI* anchor = GetOptionControl();
  if (!anchor) return;
  m_pm.UpdateLayout();
  RECT rc = anchor->GetPos();
  ClientRectToScreen(m_hWnd, rc);
  RECT bar{};
  ::GetWindowRect(m_hWnd, &bar);
  rc.right = rc.left;
  rc.top = bar.top;
  rc.bottom = bar.bottom;
  const int mode = CommonInfo::GetInstance()->IsShareActive() ? 1 : 0;
  if (m_pViewShareMenu) {
    m_pViewShareMenu->Reposition(rc.left, rc.top, rc.right, rc.bottom, mode);
    return;
  }
  m_pViewShareMenu = new qevViewShareMenu(rc.left, rc.top, rc.right, rc.bottom, mode);
  if (!m_pViewShareMenu->Create(m_hWnd, qevViewShareMenu::kWindowName, WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                                WS_EX_WINDOWEDGE | WS_EX_TOPMOST)) {
    SHARE_LOG(error, "view menu not created");
    DestroyAndDeleteWindow(m_pViewShareMenu);
    m_pViewShareMenu = nullptr;
    return;
  }
  m_pViewShareMenu->ShowWindow(true, true);
}

void qevShareViewerToolBar::OpenSharedDocument() {
  IQevMainWindow* main = qev::frame::AskMainWindow();
  if (!main) return;
  std::weak_ptr<int> alive = m_alive;
  UINT result = 0;
  {
    qevDocumentConfirmWnd confirm(main->GetMainHwnd(), 2);
    confirm.Create(m_hWnd, L"qevDocumentOpenConfirmWnd", WS_POPUP, 0);
    result = confirm.ShowModal();
  }
  if (result != 1 || alive.expired()) return;
  // The document was named by other members: only a document file or a web address is opened,
  // as UTF-8 (never through the ANSI page), and anything else takes the failure road.
  const std::string target = CommonInfo::GetInstance()->GetSharedDocumentPath();
  int error = 0;
  if (OpenDocumentWithDefaultProgram(target, IsOpenableDocumentAddress(target), &error)) return;
  SHARE_LOG(error, "open file failed:" + std::to_string(error));
  qevNotifyMessageManager::GetInstance()->ShowMessage(L"文档打开失败，" + std::to_wstring(error), 3000, 7, 0);
}

LRESULT qevShareViewerToolBar::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
    case WM_DESTROY:
      return 0;
    case WM_LBUTTONDOWN:
      if (OnDragArea(m_hWnd, m_pm)) {
        if (auto* main = dynamic_cast<qevMeetingMainWidget*>(qev::frame::AskMainWindow())) main->StartWindowDrag();
        return 0;
      }
      break;
    case WM_LBUTTONDBLCLK:
      if (OnDragArea(m_hWnd, m_pm)) {
        SHARE_LOG(info, "WM_LBUTTONDBLCLK");
        if (auto* main = dynamic_cast<qevMeetingMainWidget*>(qev::frame::AskMainWindow())) main->maxorrestorWindow();
      }
      return 0;
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void RegisterShareViewerToolBar() {
  using namespace qev::mainui;
  SetChildCreator(ChildKind::kShareViewerToolBar,
                  [](const ChildContext&) -> qevMainChild* { return new qevShareViewerToolBar(nullptr); });
}
