// Common controls (progress bar, static, edit, button), dialog keyboard handling and the COM
// initialisation count. See win32/commctrl.h.
#include <algorithm>
#include <mutex>

#include "win32/commctrl.h"

namespace {

// Extra bytes of a progress bar: range (min low, max high 32 bits) and position.
constexpr int kRangeSlot = 0;
constexpr int kPosSlot = static_cast<int>(sizeof(LONG_PTR));

void progressRange(HWND h, int& lo, int& hi) {
  const auto packed = static_cast<uint64_t>(GetWindowLongPtrW(h, kRangeSlot));
  lo = static_cast<int32_t>(packed & 0xffffffffu);
  hi = static_cast<int32_t>(packed >> 32);
}

void setProgressRange(HWND h, int lo, int hi) {
  const uint64_t packed = (static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32) | static_cast<uint32_t>(lo);
  SetWindowLongPtrW(h, kRangeSlot, static_cast<LONG_PTR>(packed));
}

int clampToRange(HWND h, int pos) {
  int lo, hi;
  progressRange(h, lo, hi);
  return std::clamp(pos, std::min(lo, hi), std::max(lo, hi));
}

LRESULT CALLBACK progressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      setProgressRange(h, 0, 100);
      SetWindowLongPtrW(h, kPosSlot, 0);
      return 0;
    case PBM_SETRANGE: {
      int lo, hi;
      progressRange(h, lo, hi);
      setProgressRange(h, LOWORD(lp), HIWORD(lp));
      SetWindowLongPtrW(h, kPosSlot, clampToRange(h, static_cast<int>(GetWindowLongPtrW(h, kPosSlot))));
      return MAKELONG(lo, hi);
    }
    case PBM_SETRANGE32: {
      int lo, hi;
      progressRange(h, lo, hi);
      setProgressRange(h, static_cast<int>(wp), static_cast<int>(lp));
      SetWindowLongPtrW(h, kPosSlot, clampToRange(h, static_cast<int>(GetWindowLongPtrW(h, kPosSlot))));
      return MAKELONG(lo, hi);
    }
    case PBM_GETRANGE: {
      int lo, hi;
      progressRange(h, lo, hi);
      return wp ? lo : hi;
    }
    case PBM_SETPOS:
    case PBM_DELTAPOS: {
      const auto old = static_cast<int>(GetWindowLongPtrW(h, kPosSlot));
      const int next = msg == PBM_SETPOS ? static_cast<int>(wp) : old + static_cast<int>(wp);
      SetWindowLongPtrW(h, kPosSlot, clampToRange(h, next));
      return old;
    }
    case PBM_GETPOS:
      return GetWindowLongPtrW(h, kPosSlot);
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

LRESULT CALLBACK staticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_GETDLGCODE) return DLGC_STATIC;
  return DefWindowProcW(h, msg, wp, lp);
}

LRESULT CALLBACK editProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
      SetFocus(h);
      return 0;
    case WM_CHAR: {
      // Typing appends at the end; Backspace removes the last character.
      const int n = GetWindowTextLengthW(h);
      std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
      GetWindowTextW(h, text.data(), n + 1);
      text.resize(static_cast<std::size_t>(n));
      if (wp == VK_BACK) {
        if (!text.empty()) text.pop_back();
      } else if (wp >= 0x20) {
        text.push_back(static_cast<wchar_t>(wp));
      } else {
        return 0;
      }
      SetWindowTextW(h, text.c_str());
      return 0;
    }
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

void clickButton(HWND h) {
  HWND parent = GetParent(h);
  if (parent) {
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), BN_CLICKED), reinterpret_cast<LPARAM>(h));
  }
}

LRESULT CALLBACK buttonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_GETDLGCODE:
      return DLGC_BUTTON | ((GetWindowLongW(h, GWL_STYLE) & BS_DEFPUSHBUTTON) ? DLGC_DEFPUSHBUTTON
                                                                              : DLGC_UNDEFPUSHBUTTON);
    case BM_CLICK:
      if (IsWindowEnabled(h)) clickButton(h);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(h);
      return 0;
    case WM_LBUTTONUP:
      if (IsWindowEnabled(h)) clickButton(h);
      return 0;
    case WM_KEYUP:
      if (wp == VK_SPACE) clickButton(h);
      return 0;
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

void registerControl(const wchar_t* name, WNDPROC proc, int extra) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extra;
  wc.lpszClassName = name;
  RegisterClassExW(&wc);  // the first registration wins; later ones fail harmlessly
}

thread_local int t_comCount = 0;
thread_local DWORD t_comModel = 0;

template <class Ch>
BOOL isDialogMessage(HWND dlg, LPMSG msg) {
  if (!dlg || !msg || !IsWindow(dlg)) return FALSE;
  HWND target = msg->hwnd;
  if (target != dlg && !IsChild(dlg, target)) return FALSE;
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
    const auto code = SendMessageW(target, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if (!(code & DLGC_WANTALLKEYS)) {
      if (msg->wParam == VK_ESCAPE) {
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
      } else if ((code & DLGC_BUTTON) && target != dlg) {
        SendMessageW(target, BM_CLICK, 0, 0);
      } else {
        SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDOK)));
      }
      return TRUE;
    }
  }
  TranslateMessage(msg);
  if constexpr (sizeof(Ch) == 1) {
    DispatchMessageA(msg);
  } else {
    DispatchMessageW(msg);
  }
  return TRUE;
}

}  // namespace

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  if (!picce || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  static std::once_flag once;
  std::call_once(once, [] {
    registerControl(PROGRESS_CLASSW, progressProc, 2 * static_cast<int>(sizeof(LONG_PTR)));
    registerControl(WC_STATICW, staticProc, 0);
    registerControl(WC_EDITW, editProc, 0);
    registerControl(WC_BUTTONW, buttonProc, 0);
  });
  return TRUE;
}

BOOL IsDialogMessageA(HWND hDlg, LPMSG lpMsg) { return isDialogMessage<char>(hDlg, lpMsg); }
BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg) { return isDialogMessage<wchar_t>(hDlg, lpMsg); }

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  if (t_comCount > 0 && t_comModel != dwCoInit) return RPC_E_CHANGED_MODE;
  t_comModel = dwCoInit;
  return t_comCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (t_comCount > 0) --t_comCount;
}

namespace qev::win32::com {
int initCount() { return t_comCount; }
}  // namespace qev::win32::com
