// Test API of the RichEdit stand-in: its state, and typing into it. Production code never
// includes this header.
#pragma once

#include <string_view>

#include "win32/richedit.h"

#pragma GCC visibility push(default)

namespace qev::win32::richedit {

struct State {
  DWORD eventMask = 0;
  LONG limit = 32767;
  int textMode = TM_RICHTEXT;
  COLORREF background = 0x00FFFFFF;
  CHARFORMAT2W format{};  // the one character format of all text
};
// False for a window that is not a RichEdit control.
bool state(HWND control, State& out);
// Sends WM_CHAR for each character to the control (Enter as '\r', Backspace as 8).
void typeText(HWND control, std::wstring_view text);

}  // namespace qev::win32::richedit

#pragma GCC visibility pop
