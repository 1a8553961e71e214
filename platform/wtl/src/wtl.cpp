#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "wtl/atlapp.h"
#include "wtl/atldlgs.h"
#include "wtl/atlwin.h"

namespace WTL {

// ---- message loop ----

BOOL CMessageLoop::AddMessageFilter(CMessageFilter* filter) {
  if (!filter) return FALSE;
  m_filters.push_back(filter);
  return TRUE;
}

BOOL CMessageLoop::RemoveMessageFilter(CMessageFilter* filter) {
  auto it = std::find(m_filters.begin(), m_filters.end(), filter);
  if (it == m_filters.end()) return FALSE;
  m_filters.erase(it);
  return TRUE;
}

BOOL CMessageLoop::AddIdleHandler(CIdleHandler* handler) {
  if (!handler) return FALSE;
  m_idleHandlers.push_back(handler);
  return TRUE;
}

BOOL CMessageLoop::RemoveIdleHandler(CIdleHandler* handler) {
  auto it = std::find(m_idleHandlers.begin(), m_idleHandlers.end(), handler);
  if (it == m_idleHandlers.end()) return FALSE;
  m_idleHandlers.erase(it);
  return TRUE;
}

BOOL CMessageLoop::PreTranslateMessage(MSG* pMsg) {
  // A filter may remove itself or others while it runs: walk by index from the newest.
  for (std::size_t i = m_filters.size(); i > 0; --i) {
    if (i > m_filters.size()) continue;
    if (m_filters[i - 1]->PreTranslateMessage(pMsg)) return TRUE;
  }
  return FALSE;
}

BOOL CMessageLoop::OnIdle(int) {
  for (std::size_t i = 0; i < m_idleHandlers.size(); ++i) m_idleHandlers[i]->OnIdle();
  return FALSE;  // once per idle period
}

BOOL CMessageLoop::IsIdleMessage(const MSG* pMsg) {
  switch (pMsg->message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
    case WM_PAINT:
    case 0x0118:  // the system timer of caret blinking
      return FALSE;
    default:
      return TRUE;
  }
}

int CMessageLoop::Run() {
  bool doIdle = true;
  int idleCount = 0;
  for (;;) {
    while (doIdle && !PeekMessageW(&m_msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idleCount++)) doIdle = false;
    }
    const BOOL got = GetMessageW(&m_msg, nullptr, 0, 0);
    if (got == -1) continue;
    if (!got) break;
    if (!PreTranslateMessage(&m_msg)) {
      TranslateMessage(&m_msg);
      DispatchMessageW(&m_msg);
    }
    if (IsIdleMessage(&m_msg)) {
      doIdle = true;
      idleCount = 0;
    }
  }
  return static_cast<int>(m_msg.wParam);
}

// ---- module ----

HRESULT CAppModule::Init(void*, HINSTANCE instance) {
  m_instance = instance;
  return S_OK;
}

void CAppModule::Term() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_loops.clear();
}

BOOL CAppModule::AddMessageLoop(CMessageLoop* loop) {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_loops.emplace(GetCurrentThreadId(), loop).second ? TRUE : FALSE;
}

BOOL CAppModule::RemoveMessageLoop() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_loops.erase(GetCurrentThreadId()) ? TRUE : FALSE;
}

CMessageLoop* CAppModule::GetMessageLoop(DWORD threadId) const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_loops.find(threadId);
  return it == m_loops.end() ? nullptr : it->second;
}

// ---- windows and dialogs ----

std::string CWindow::GetWindowText() const {
  const int n = ::GetWindowTextLengthA(m_hWnd);
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  const int got = ::GetWindowTextA(m_hWnd, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

BOOL CWindow::CenterWindow(HWND center) {
  RECT win{};
  if (!::GetWindowRect(m_hWnd, &win)) return FALSE;
  RECT area{};
  if (center && ::GetWindowRect(center, &area)) {
  } else {
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
    area = mi.rcWork;
  }
  const int w = win.right - win.left, h = win.bottom - win.top;
  const int x = area.left + (area.right - area.left - w) / 2;
  const int y = area.top + (area.bottom - area.top - h) / 2;
  return ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

std::mutex g_templateLock;
std::map<int, DialogTemplate>& templates() {
  static std::map<int, DialogTemplate> t;
  return t;
}

using DispatchFn = LRESULT (*)(void*, HWND, UINT, WPARAM, LPARAM, BOOL&);
struct DialogBinding {
  void* owner;
  DispatchFn proc;
};
std::mutex g_bindingLock;
std::map<HWND, DialogBinding>& bindings() {
  static std::map<HWND, DialogBinding> b;
  return b;
}
thread_local DialogBinding t_creating{nullptr, nullptr};

LRESULT CALLBACK dialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  DialogBinding b{nullptr, nullptr};
  {
    std::lock_guard<std::mutex> lock(g_bindingLock);
    auto it = bindings().find(h);
    if (it != bindings().end()) {
      b = it->second;
    } else if (t_creating.owner) {
      b = t_creating;  // messages sent during creation
      bindings()[h] = b;
    }
  }
  if (msg == WM_NCDESTROY) {
    std::lock_guard<std::mutex> lock(g_bindingLock);
    bindings().erase(h);
  }
  if (b.owner) {
    BOOL handled = FALSE;
    const LRESULT r = b.proc(b.owner, h, msg, wp, lp, handled);
    if (handled) return r;
  }
  if (msg == WM_INITDIALOG) return TRUE;
  return DefWindowProcA(h, msg, wp, lp);  // the dialog class is an "A" class
}

const char kDialogClass[] = "#32770";

}  // namespace

void RegisterDialogTemplate(int resourceId, DialogTemplate tmpl) {
  std::lock_guard<std::mutex> lock(g_templateLock);
  templates()[resourceId] = std::move(tmpl);
}

const DialogTemplate* FindDialogTemplate(int resourceId) {
  std::lock_guard<std::mutex> lock(g_templateLock);
  auto it = templates().find(resourceId);
  return it == templates().end() ? nullptr : &it->second;
}

int DialogUnitsToPixelsX(int units) { return (units * 7 + 2) / 4; }
int DialogUnitsToPixelsY(int units) { return (units * 15 + 4) / 8; }

namespace detail {

HWND CreateDialogFromTemplate(const DialogTemplate& tmpl, HWND parent, void* owner, DispatchFn proc) {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &dialogProc;
    wc.lpszClassName = kDialogClass;
    RegisterClassExA(&wc);
  });
  RECT r{0, 0, DialogUnitsToPixelsX(tmpl.cx), DialogUnitsToPixelsY(tmpl.cy)};
  const DWORD style = tmpl.style & ~WS_VISIBLE;
  AdjustWindowRectEx(&r, style, FALSE, 0);
  t_creating = DialogBinding{owner, proc};
  HWND h = CreateWindowExA(0, kDialogClass, tmpl.caption.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                           r.right - r.left, r.bottom - r.top, parent, nullptr, nullptr, nullptr);
  t_creating = DialogBinding{nullptr, nullptr};
  if (!h) return nullptr;
  for (const DialogItemTemplate& item : tmpl.items) {
    HWND c = CreateWindowExA(item.exStyle, item.className.c_str(), item.text.c_str(), WS_CHILD | item.style,
                             DialogUnitsToPixelsX(item.x), DialogUnitsToPixelsY(item.y),
                             DialogUnitsToPixelsX(item.cx), DialogUnitsToPixelsY(item.cy), h,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), nullptr, nullptr);
    if (!c) {
      ForgetDialog(h);
      DestroyWindow(h);
      return nullptr;
    }
  }
  return h;
}

void ForgetDialog(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_bindingLock);
  bindings().erase(hwnd);
}

}  // namespace detail

// ---- file chooser ----

namespace {
std::mutex g_fileLock;
bool g_fileOk = false;
std::string g_filePath;
std::vector<test::FileDialogRecord> g_fileRecords;
}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, const char*, const char* fileName, DWORD flags,
                         const char* filter, HWND parent)
    : m_bOpenFileDialog(openFileDialog) {
  if (fileName) std::strncpy(m_szFileName, fileName, MAX_PATH - 1);
  m_ofn.hwndOwner = parent;
  m_ofn.lpstrFilter = filter;
  m_ofn.lpstrFile = m_szFileName;
  m_ofn.nMaxFile = MAX_PATH;
  m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
}

INT_PTR CFileDialog::DoModal(HWND parent) {
  test::FileDialogRecord rec;
  rec.owner = parent ? parent : m_ofn.hwndOwner;
  rec.open = m_bOpenFileDialog;
  rec.flags = m_ofn.Flags;
  rec.maxFile = m_ofn.nMaxFile;
  for (const char* p = m_ofn.lpstrFilter; p && *p; p += std::strlen(p) + 1) rec.filter.emplace_back(p);
  std::lock_guard<std::mutex> lock(g_fileLock);
  g_fileRecords.push_back(rec);
  if (!g_fileOk) return IDCANCEL;
  std::strncpy(m_szFileName, g_filePath.c_str(), MAX_PATH - 1);
  m_szFileName[MAX_PATH - 1] = 0;
  return IDOK;
}

namespace test {
void setFileDialogAnswer(bool ok, std::string path) {
  std::lock_guard<std::mutex> lock(g_fileLock);
  g_fileOk = ok;
  g_filePath = std::move(path);
}
std::vector<FileDialogRecord> fileDialogs() {
  std::lock_guard<std::mutex> lock(g_fileLock);
  return g_fileRecords;
}
void clearFileDialogs() {
  std::lock_guard<std::mutex> lock(g_fileLock);
  g_fileRecords.clear();
}
}  // namespace test

}  // namespace WTL
