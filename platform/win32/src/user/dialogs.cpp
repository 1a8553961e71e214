// Modal dialogs from registered templates (win32/dialog.h) and their test API
// (win32/dialog_test.h).
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "win32/commctrl.h"
#include "win32/dialog_test.h"
#include "win32/process.h"

namespace {

struct Template {
  std::string caption;
  std::vector<qev::win32::DialogItem> items;
};

struct Running {
  DLGPROC proc = nullptr;
  bool ended = false;
  INT_PTR result = 0;
};

struct DialogState {
  std::mutex mutex;
  std::map<std::pair<HMODULE, int>, Template> templates;
  qev::win32::dialog::PromptHandler handler;
  std::vector<std::pair<HWND, std::shared_ptr<Running>>> running;  // oldest first
};

DialogState& state() {
  static DialogState* s = new DialogState;  // outlives static destructors that may still end dialogs
  return *s;
}

const char kDialogClass[] = "#32770";
const char kItemClass[] = "QevDialogItem";

std::shared_ptr<Running> findRunning(HWND h) {
  DialogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& [w, r] : s.running)
    if (w == h) return r;
  return nullptr;
}

LRESULT CALLBACK dialogProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  std::shared_ptr<Running> r = findRunning(h);
  if (r && r->proc) {
    if (r->proc(h, msg, wp, lp)) return msg == WM_INITDIALOG ? TRUE : 0;
  }
  // The default dialog handling: the close box is Cancel; a dialog never destroys itself.
  if (msg == WM_CLOSE) {
    SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return 0;
  }
  return DefWindowProcA(h, msg, wp, lp);
}

void registerClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSA dlg{};
    dlg.lpfnWndProc = dialogProc;
    dlg.lpszClassName = kDialogClass;
    RegisterClassA(&dlg);
    WNDCLASSA item{};
    item.lpfnWndProc = DefWindowProcA;
    item.lpszClassName = kItemClass;
    RegisterClassA(&item);
  });
}

HMODULE moduleOf(HMODULE m) { return m ? m : GetModuleHandleA(nullptr); }

}  // namespace

INT_PTR DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
  (void)hWndParent;
  DialogState& s = state();
  if (!IS_INTRESOURCE(lpTemplateName)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  const int id = LOWORD(reinterpret_cast<ULONG_PTR>(lpTemplateName));
  Template tpl;
  qev::win32::dialog::PromptHandler handler;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.templates.find({moduleOf(hInstance), id});
    if (it == s.templates.end()) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return -1;
    }
    tpl = it->second;
    handler = s.handler;
  }
  if (!handler) {
    SetLastError(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION);
    return -1;
  }
  registerClasses();
  HWND dlg = CreateWindowExA(0, kDialogClass, tpl.caption.c_str(), WS_POPUP | WS_CAPTION, 100, 100, 320, 200,
                             nullptr, nullptr, hInstance, nullptr);
  if (!dlg) return -1;
  for (const auto& item : tpl.items) {
    CreateWindowExA(0, kItemClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, dlg,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), hInstance, nullptr);
  }
  auto running = std::make_shared<Running>();
  running->proc = lpDialogFunc;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.running.emplace_back(dlg, running);
  }
  SendMessageA(dlg, WM_INITDIALOG, 0, dwInitParam);
  if (!IsWindowVisible(dlg)) ShowWindow(dlg, SW_SHOW);
  handler(dlg, id);
  while (true) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      if (running->ended) break;
    }
    MSG msg;
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      // A quit message ends the dialog and goes on to the thread's own loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      std::lock_guard<std::mutex> lock(s.mutex);
      if (!running->ended) running->result = 0;
      running->ended = true;
      break;
    }
    if (got == -1) break;
    if (!IsDialogMessageA(dlg, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  INT_PTR result;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    result = running->result;
    s.running.erase(std::remove_if(s.running.begin(), s.running.end(),
                                   [&](const auto& e) { return e.first == dlg; }),
                    s.running.end());
  }
  DestroyWindow(dlg);
  return result;
}

BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
  DialogState& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = std::find_if(s.running.begin(), s.running.end(), [&](const auto& e) { return e.first == hDlg; });
    if (it == s.running.end() || it->second->ended) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    it->second->ended = true;
    it->second->result = nResult;
  }
  // Wakes the modal loop, which may be waiting in GetMessage.
  PostMessageA(hDlg, WM_NULL, 0, 0);
  return TRUE;
}

BOOL SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? SetWindowTextA(item, lpString ? lpString : "") : FALSE;
}

UINT GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax) {
  if (lpString && cchMax > 0) lpString[0] = '\0';
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (!item || !lpString || cchMax <= 0) return 0;
  return static_cast<UINT>(GetWindowTextA(item, lpString, cchMax));
}

namespace qev::win32 {

void registerDialogTemplate(HMODULE module, int id, std::string caption, std::vector<DialogItem> items) {
  DialogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.templates[{moduleOf(module), id}] = Template{std::move(caption), std::move(items)};
}

void removeDialogTemplate(HMODULE module, int id) {
  DialogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.templates.erase({moduleOf(module), id});
}

namespace dialog {

void setPromptHandler(PromptHandler handler) {
  DialogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.handler = std::move(handler);
}

std::vector<HWND> openDialogs() {
  DialogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<HWND> out;
  for (auto& [w, r] : s.running)
    if (!r->ended) out.push_back(w);
  return out;
}

void pressButton(HWND dialog, int id) { PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

void closeDialog(HWND dialog) { PostMessageA(dialog, WM_CLOSE, 0, 0); }

}  // namespace dialog
}  // namespace qev::win32
