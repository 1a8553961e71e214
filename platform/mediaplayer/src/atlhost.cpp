#include "mediaplayer/atlhost.h"

namespace {
LRESULT CALLBACK hostProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, msg, wp, lp); }

bool registerHost(const wchar_t* name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = hostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}
}  // namespace

BOOL AtlAxWinInit() { return registerHost(ATLAXWIN_CLASS) && registerHost(ATLAXWINLIC_CLASS) ? TRUE : FALSE; }
