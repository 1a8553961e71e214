#include "mediaplayer/atlhost.h"

#include "mediaplayer/player.h"

namespace {
// The player living in the host gets its own events and end-of-media timer back here, on the
// host's thread.
LRESULT CALLBACK hostProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == qev::mediaplayer::Player::kEventMessage ||
      (msg == WM_TIMER && wp == qev::mediaplayer::Player::kEndTimer)) {
    if (auto player = qev::mediaplayer::Player::inHost(h)) player->onHostMessage(msg, wp);
    return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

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
