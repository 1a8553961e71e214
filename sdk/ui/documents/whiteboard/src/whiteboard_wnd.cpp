#include "qevwhiteboard/whiteboard_wnd.h"

#include <windows.h>
#include <win32/commdlg.h>
#include <win32/files.h>

#include <orvortc/orvo_whiteboard.h>
#include <qevframe/frame_hooks.h>
#include <qevframe/tips.h>
#include <qevgallery/customize_layout.h>
#include <qevmain/main_children.h>
#include <qevsdk/common_info.h>
#include <qevsdk/helpers.h>
#include <qevsdk/notify_message_manager.h>
#include <qevsdk/orvo_meet_engine.h>
#include <qevsdk/qev_meeting_engine.h>
#include <qevsdk/sdk_log.h>
#include <qevsdk/ui_task_dispatcher.h>
#include <qevsdk/window_helpers.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "board.h"
#include "qevwhiteboard/scale_tool_wnd.h"
#include "qevwhiteboard/tools_wnd.h"

namespace {

using qev::frame::Scaled;
using qev::whiteboard::Board;

qevWhiteBoardWnd*& TheWindow() {
  static qevWhiteBoardWnd* window = nullptr;
  return window;
}

}  // namespace

// ---- the whiteboard surface ----

qevWhiteBoardClientWnd::qevWhiteBoardClientWnd(bool selfShare) : m_selfShare(selfShare) {
  for (int id : {132143, 132160, 132144, 132145}) RegisterMsg(id);
}

qevWhiteBoardClientWnd::~qevWhiteBoardClientWnd() {
  m_alive.reset();  // tasks still queued for this client do nothing
  // The engine must not call into a freed client: take the callback back when this client set it
  // and the engine still hands out the same whiteboard (a whiteboard that is gone calls nobody).
  if (m_callbackSet && m_whitebardController && Board() == m_whitebardController) {
    m_whitebardController->setCallback(nullptr);
    m_callbackSet = false;
  }
  DestroyAndDeleteWindow(m_tools);
  DestroyAndDeleteWindow(m_scaleTool);
  m_tools = nullptr;
  m_scaleTool = nullptr;
  UnregisterAllMsg();
}

template <typename F>
void qevWhiteBoardClientWnd::PostAlive(F task) {
  std::weak_ptr<char> alive = m_alive;
  UiTaskDispatcher::Instance().Post([alive, task = std::move(task)]() mutable {
    if (alive.lock()) task();
  });
}

HWND qevWhiteBoardClientWnd::CreateNative(HWND parent, const wchar_t* name, DWORD style, const RECT& rc) {
  return Create(parent, name, style, 0, rc);
}

void qevWhiteBoardClientWnd::InitWindow() {
  _OpenWhiteboard();
  qev::frame::ApplyWindowShadow(m_pm);
}

void qevWhiteBoardClientWnd::_OpenWhiteboard() {
  LOGI << "qevWhiteBoardClientWnd::_OpenWhiteboard";
  OrvoMeetEngine* engine = OrvoMeetEngine::GetInstance();
  orvortc::OrvoWhiteboard* facade = engine ? engine->GetWhiteboard() : nullptr;
  if (!facade) return;
  auto ci = CommonInfo::GetInstance();
  const uint64_t owner = m_selfShare ? ci->GetSelfUserId() : ci->GetShareUserId();
  facade->selectWhiteboard(UInt64ToString(owner).c_str());
  m_whitebardController = facade->getRtcWhiteboard();
  if (!m_whitebardController) return;
  m_whitebardController->setCallback(this);
  m_callbackSet = true;
  LOGI << "qevWhiteBoardClientWnd::_OpenWhiteboard";
  const int ret = m_whitebardController->setRoleType(m_selfShare ? orvortc::kWhiteboardRoleOwner : orvortc::kWhiteboardRoleViewer);
  LOGI << " ret = " << ret << " selfShare ? " << (m_selfShare ? 1 : 0);
  const int r = m_whitebardController->open(reinterpret_cast<intptr_t>(m_hWnd));
  char line[96];
  std::snprintf(line, sizeof line, "rtcWhiteboard->open para = 0X%X ret = %d",
                unsigned(reinterpret_cast<uintptr_t>(m_hWnd)), r);
  LOGI << line;
  if (r != 0) return;
  m_whitebardController->setFillType(1);
  if (m_selfShare) m_whitebardController->setCanvasSize(orvortc::WhiteboardCanvasSize{1600, 900, 1});
  const int32_t nameFont[2] = {int32_t(std::ceil(18 * GetDpiScale() - 1e-9)), 2};
  m_whitebardController->setOption(10, nameFont, sizeof nameFont);
  const uint8_t on = 1;
  m_whitebardController->setOption(6, &on, 1);
  m_whitebardController->setOption(7, &on, 1);
  m_whitebardController->setOption(9, &on, 1);
  m_whitebardController->setOption(9, &on, 1);
}

// ---- engine events (engine threads) ----

void qevWhiteBoardClientWnd::onPageNumberChanged(int current, int count) {
  PostAlive([this, current, count] {
    if (m_tools) m_tools->UpdatePageInfo(current, count);
  });
}

void qevWhiteBoardClientWnd::onZoomScaleChanged(float scale) {
  PostAlive([this, scale] {
    if (m_scaleTool) m_scaleTool->UpdateScale(scale);
  });
}

void qevWhiteBoardClientWnd::onRoleTypeChanged(int newRole) {
  LOGI << "qevWhiteBoardClientWnd::onRoleTypeChanged" << " Line = " << 396 << " newRole = " << newRole;
}

void qevWhiteBoardClientWnd::onSnapshotComplete(int result, const char* path) {
  std::string copy = path ? path : "";
  PostAlive([this, result, copy = std::move(copy)] { SaveSnapshot(result, copy); });
}

void qevWhiteBoardClientWnd::onUserJoined(uint64_t, const char* utf8Name) {
  LOGI << "qevWhiteBoardClientWnd::onUserJoined" << " Line = " << 551 << " name = " << Utf8ToAnsi(utf8Name ? utf8Name : "");
}

void qevWhiteBoardClientWnd::onRenderWindowCreated(int32_t windowId) {
  PostAlive([this, windowId] { CreateToolWindows(windowId); });
}

void qevWhiteBoardClientWnd::onRenderWindowDestroyed(int32_t windowId) {
  char line[48];
  std::snprintf(line, sizeof line, " windowId = %d", windowId);
  LOGI << line;
  m_renderWnd.store(0);
  if (!m_selfShare) {
    PostAlive([] { qevUIMsgCenter::GetInstance().SendMsg(132210, nullptr, 0, true, 0); });
  }
}

// ---- tool windows ----

void qevWhiteBoardClientWnd::CreateToolWindows(int32_t windowId) {
  char line[48];
  std::snprintf(line, sizeof line, " windowId = %d", windowId);
  LOGI << line;
  m_renderWnd.store(windowId);
  IQevMainWindow* main = nullptr;
  qevUIMsgCenter::GetInstance().SendMsg(132097, &main, 0, true, 0);
  HWND render = GetRenderWindow();
  if (!main || !render) return;
  if (m_toolOwner) ::SetWindowLongPtrW(render, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(m_toolOwner));

  DestroyAndDeleteWindow(m_scaleTool);
  m_scaleTool = new qevWhiteBoardScaleToolWnd(m_hWnd);
  m_scaleTool->Create(render, L"whiteboard_tools_scale_wnd", WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_WINDOWEDGE);
  ::ShowWindow(m_scaleTool->GetHWND(), SW_SHOW);

  HWND scaleHwnd = m_scaleTool->GetHWND();
  qevUIMsgCenter::GetInstance().SendMsg(132149, render, reinterpret_cast<intptr_t>(&scaleHwnd), true, 0);

  DestroyAndDeleteWindow(m_tools);
  m_tools = new qevWhiteBoardToolsWnd(m_hWnd);
  m_tools->Create(render, L"whiteboard_tools_wnd", WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                  WS_EX_WINDOWEDGE | (IsMultiMonitor() ? WS_EX_TOPMOST : 0));
  if (m_selfShare) {
    ::ShowWindow(m_tools->GetHWND(), SW_SHOW);
    m_tools->SetColorIndex(m_colorIndex);
  } else {
    ::ShowWindow(m_tools->GetHWND(), SW_HIDE);
  }
}

void qevWhiteBoardClientWnd::MoveToRect(const RECT& rc) {
  ::MoveWindow(m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

void qevWhiteBoardClientWnd::RepositionZoomTool() {
  if (m_scaleTool) m_scaleTool->FollowOwner();
}

void qevWhiteBoardClientWnd::UpdateToolWindowPos() {
  if (m_tools) m_tools->PlaceUnderHost();
}

void qevWhiteBoardClientWnd::UpdateSharerName(uint64_t userId, const std::string& utf8Name) {
  if (m_scaleTool) m_scaleTool->UpdateUserName(userId, utf8Name);
}

void qevWhiteBoardClientWnd::UpdateSharerAudio(uint64_t userId, bool audioOpen) {
  if (m_scaleTool) m_scaleTool->UpdateUserAudio(userId, audioOpen);
}

// ---- annotation ----

void qevWhiteBoardClientWnd::OnMsg(int id, void* payload, intptr_t value) {
  switch (id) {
    case 132143:
      if (!m_tools) return;
      if (::IsWindowVisible(m_tools->GetHWND())) StartOrStopAnnotation();
      else RequestAnnotation(true);
      break;
    case 132144: {
      const bool granted = payload != nullptr;
      if (granted && int64_t(value) < int64_t(m_annotatorLimit)) {
        StartOrStopAnnotation();
      } else {
        qevNotifyMessageManager::GetInstance()->ShowMessage(CommonInfo::GetInstance()->GetLangText(30023), 3000, 0, 0);
      }
      break;
    }
    case 132145: {
      if (!m_whitebardController) return;
      const uint8_t showName = value ? 1 : 0;
      m_whitebardController->setOption(6, &showName, 1);
      const int ret = m_whitebardController->setOption(7, &showName, 1);
      char line[32];
      std::snprintf(line, sizeof line, " ret = %d", ret);
      LOGI << line;
      break;
    }
    default:
      break;
  }
}

void qevWhiteBoardClientWnd::StartOrStopAnnotation() {
  if (!m_tools) return;
  const bool visible = ::IsWindowVisible(m_tools->GetHWND()) != FALSE;
  LOGI << "is self:" << m_selfShare << ", show:" << visible;
  orvortc::RtcWhiteboard* board = Board();
  if (visible) {
    ::ShowWindow(m_tools->GetHWND(), SW_HIDE);
    if (board && !m_selfShare) {
      board->setRoleType(orvortc::kWhiteboardRoleViewer);
      RequestAnnotation(false);
    }
  } else {
    ::ShowWindow(m_tools->GetHWND(), SW_SHOW);
    if (board) {
      if (!m_selfShare) {
        board->setRoleType(orvortc::kWhiteboardRoleAnnotator);
        m_tools->SetColorIndex(0);
      }
      ::BringWindowToTop(m_tools->GetHWND());
    }
  }
}

void qevWhiteBoardClientWnd::RequestAnnotation(bool start) {
  auto ci = CommonInfo::GetInstance();
  (void)ci->GetSelfUserId();
  (void)ci->IsHost();
  auto* service = Halvora::qevMeetingEngine::GetInstance()->GetMeetingService();
  if (!service) return;
  if (start) service->StartAnnotation();
  else service->StopAnnotation();
}

void qevWhiteBoardClientWnd::StopAnnotationTools() {
  if (!m_tools) return;
  ::ShowWindow(m_tools->GetHWND(), SW_HIDE);
  RequestAnnotation(false);
}

// ---- snapshots ----

void qevWhiteBoardClientWnd::SaveSnapshot(int result, const std::string& path) {
  if (result != 0 || path.empty()) return;
  // The Documents folder comes in the ANSI code page, whichever page the machine uses.
  const std::wstring folder = AnsiToUnicode(GetMyDocumentsPath()) + L"/halvora/";
  LOGI << "path:" << UnicodeToUtf8(folder);
  wchar_t file[260] = {0};
  const std::wstring name = AnsiToUnicode(PathFindFileNameA(path.c_str()));
  std::wcsncpy(file, name.c_str(), 259);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = GetRenderWindow();
  ofn.lpstrFilter = L"\u6240\u6709\u6587\u4ef6\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 260;
  ofn.lpstrTitle = L"\u4fdd\u5b58";
  ofn.lpstrInitialDir = folder.c_str();
  // The dialog asks before a file that exists is replaced.
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  wchar_t saved[4096] = {0};
  const DWORD n = ::GetCurrentDirectoryW(4096, saved);
  ::CreateDirectoryW(folder.c_str(), nullptr);  // an existing folder is no error
  const BOOL chosen = ::GetSaveFileNameW(&ofn);
  if (n > 0 && n < 4096) ::SetCurrentDirectoryW(saved);
  if (!chosen) {
    // Declined: the engine's picture in the temporary folder has no other owner, and nothing
    // else would ever remove it.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) LOGW << "qevWhiteBoardClientWnd::SaveSnapshot remove failed error=" << ec.message() << " path=" << path;
    return;
  }
  // The chosen name may hold any character: moved by its UTF-8 path, never the ANSI page.
  const std::string target = UnicodeToUtf8(file);
  // An existing file was confirmed in the dialog: the picture replaces it.
  if (!::MoveFileExA(path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    LOGE << "qevWhiteBoardClientWnd::SaveSnapshot move failed error=" << ::GetLastError() << " from=" << path
         << " to=" << target;
    // The user is told that nothing was saved, and the picture does not stay in the temporary
    // folder, which nobody would empty.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    ::MessageBoxW(GetRenderWindow(), L"\u5feb\u7167\u4fdd\u5b58\u5931\u8d25", L"\u4fdd\u5b58", MB_OK | MB_ICONERROR);
  }
}

// ---- closing and the window procedure ----

void qevWhiteBoardClientWnd::CloseWhiteboard() {
  UnregisterAllMsg();
  LOGI << "qevWhiteBoardClientWnd::CloseWhiteboard";
  if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
  if (m_whitebardController && m_scaleTool && m_tools) {
    m_scaleTool->Close(1);
    m_scaleTool->UnregisterAllMsg();
    m_tools->Close(1);
    m_tools->UnregisterAllMsg();
    m_whitebardController->setCallback(nullptr);
    m_callbackSet = false;
    m_whitebardController->close();
    LOGI << " m_whitebardController->close()";
  } else if (m_callbackSet && m_whitebardController && Board() == m_whitebardController) {
    // Before its tool windows are made: the whiteboard stays open, but it no longer reports to
    // this client.
    m_whitebardController->setCallback(nullptr);
    m_callbackSet = false;
  }
}

LRESULT qevWhiteBoardClientWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_CLOSE:
      return 0;  // closed only by its owner
    case WM_SIZE:
      RepositionZoomTool();
      break;
    case WM_LBUTTONDOWN:
      qevUIMsgCenter::GetInstance().SendMsg(132178, nullptr, 0, false, 10);
      return 0;
    default:
      if (uMsg == WM_MOUSEMOVE || (uMsg >= 0x0202 && uMsg <= 0x020E)) {
        if (m_selfShare) break;
        if (uMsg == WM_MOUSEMOVE) qevUIMsgCenter::GetInstance().SendMsg(132100, nullptr, 0, false, 10);
        return 0;
      }
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

// ---- the pop-up frame ----

qevWhiteBoardWnd* qevWhiteBoardWnd::GetInstance(bool force) {
  qevWhiteBoardWnd*& w = TheWindow();
  if (force && w) {
    DestroyAndDeleteWindow(w);
    w = nullptr;
  }
  if (w) return w;
  w = new qevWhiteBoardWnd();
  w->Create(::GetDesktopWindow(), L"white board wnd", WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME,
            WS_EX_WINDOWEDGE);
  ::ShowWindow(w->GetHWND(), SW_HIDE);
  return w;
}

qevWhiteBoardWnd* qevWhiteBoardWnd::Current() { return TheWindow(); }

qevWhiteBoardWnd::qevWhiteBoardWnd() { RegisterMsg(132269); }

qevWhiteBoardWnd::~qevWhiteBoardWnd() {
  DestroyAndDeleteWindow(m_client);
  m_client = nullptr;
  UnregisterAllMsg();
  if (TheWindow() == this) TheWindow() = nullptr;
}

DuiLib::CControlUI* qevWhiteBoardWnd::CreateControl(LPCTSTR) { return nullptr; }

RECT qevWhiteBoardWnd::ClientRect() {
  RECT rc{};
  ::GetClientRect(m_hWnd, &rc);
  rc.top += Scaled(40);
  FitRectToAspect(rc, 16, 9);
  return rc;
}

void qevWhiteBoardWnd::InitWindow() {
  LOGI << "qevWhiteBoardWnd::InitWindow";
  m_max = static_cast<DuiLib::COptionUI*>(m_pm.FindControl(L"btn_max") ? m_pm.FindControl(L"btn_max")->GetInterface(L"Option") : nullptr);
  m_close = m_pm.FindControl(L"btn_close");
  m_min = m_pm.FindControl(L"btn_min");
  m_title = m_pm.FindControl(L"lbl_title");
  if (m_title) m_title->SetText(CommonInfo::GetInstance()->GetLangText(508).c_str());
  m_client = new qevWhiteBoardClientWnd(true);
  m_client->CreateNative(m_hWnd, L"whiteboard_client", WS_CHILD | WS_VISIBLE, ClientRect());
  CenterWindowOnMonitorDefault(m_hWnd);
  qev::frame::ApplyWindowShadow(m_pm);
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  style = (style & ~LONG(WS_CAPTION)) | WS_SYSMENU | WS_MINIMIZEBOX;
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style);
  if (HICON icon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101)))
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void qevWhiteBoardWnd::Relayout() {
  if (!m_client) return;
  const RECT rc = ClientRect();
  ::MoveWindow(m_client->GetHWND(), rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, FALSE);
  m_client->RepositionZoomTool();
  if (m_max) m_max->Selected(::IsZoomed(m_hWnd) != FALSE, false);
}

LRESULT qevWhiteBoardWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_MOVE:
      if (m_client) m_client->RepositionZoomTool();
      break;
    case WM_SIZE:
      Relayout();
      break;
    case WM_NCLBUTTONDBLCLK:
      if (m_max) m_max->Selected(!m_max->IsSelected(), true);
      break;
    case WM_GETMINMAXINFO: {
      const RECT work = GetMonitorRectOfWindow(m_hWnd, true);
      if (auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam)) {
        mmi->ptMaxSize = {work.right - work.left, work.bottom - work.top};
        mmi->ptMaxTrackSize = mmi->ptMaxSize;
      }
      return 1;
    }
    default:
      break;
  }
  return qevBaseWndImpl::HandleMessage(uMsg, wParam, lParam);
}

void qevWhiteBoardWnd::HandleNotify(DuiLib::TNotifyUI& msg) {
  if (!msg.pSender) return;
  const std::wstring type = msg.sType.GetData();
  if (type == L"click" && msg.pSender == m_close) {
    LOGI << "qevWhiteBoardWnd::_Notify btn_close";
    qevUIMsgCenter::GetInstance().SendMsg(132127, nullptr, 0, false, 10);
  } else if (type == L"click" && msg.pSender == m_min) {
    ::ShowWindow(m_hWnd, SW_MINIMIZE);
  } else if (type == L"selectchanged" && m_max && msg.pSender == m_max) {
    ::ShowWindow(m_hWnd, m_max->IsSelected() ? SW_MAXIMIZE : SW_RESTORE);
  }
}

void qevWhiteBoardWnd::OnMsg(int id, void* payload, intptr_t) {
  if (id == 132269 && payload) *static_cast<HWND*>(payload) = m_hWnd;
}

void qevWhiteBoardWnd::CloseWhiteboardWindow() {
  if (m_client) m_client->CloseWhiteboard();
  UnregisterAllMsg();
  ::ShowWindow(m_hWnd, SW_HIDE);
  Close(1);
}

// ---- seams ----

void RegisterWhiteboardViews() {
  SetWhiteBoardClientCreator([](int) -> qevWhiteBoardClientApi* { return new qevWhiteBoardClientWnd(false); });
  qev::mainui::SetWhiteboardWindowGetter([]() -> HWND {
    HWND h = nullptr;
    qevUIMsgCenter::GetInstance().SendMsg(132269, &h, 0, true, 0);
    return h;
  });
}
