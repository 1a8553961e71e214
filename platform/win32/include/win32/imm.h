// Win32 stand-in: input-method contexts (Imm32). Each window has one context holding its
// conversion and sentence modes (both 0 at first); no input method runs behind them.
#pragma once

#include "win32/base.h"

#pragma GCC visibility push(default)

struct HIMC__;
typedef HIMC__* HIMC;

#define IME_CMODE_ALPHANUMERIC 0x0000
#define IME_CMODE_NATIVE 0x0001
#define IME_CMODE_SOFTKBD 0x0080
#define IME_CMODE_SYMBOL 0x0400
#define IME_SMODE_NONE 0x0000

// Null for a null or destroyed window.
HIMC ImmGetContext(HWND hWnd);
BOOL ImmReleaseContext(HWND hWnd, HIMC hIMC);
BOOL ImmGetConversionStatus(HIMC hIMC, LPDWORD lpfdwConversion, LPDWORD lpfdwSentence);
BOOL ImmSetConversionStatus(HIMC hIMC, DWORD fdwConversion, DWORD fdwSentence);

#pragma GCC visibility pop
