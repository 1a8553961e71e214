// The hidden window that parents a popup browser until the popup's own root window exists.
#pragma once

#include "win32/user.h"

namespace client {

class TempWindowWin {
 public:
  TempWindowWin();
  ~TempWindowWin();
  // The window of the one that exists; callers only ask while one does.
  static HWND GetWindowHandle();

 private:
  HWND hwnd_ = nullptr;
  TempWindowWin(const TempWindowWin&) = delete;
  TempWindowWin& operator=(const TempWindowWin&) = delete;
};

}  // namespace client
