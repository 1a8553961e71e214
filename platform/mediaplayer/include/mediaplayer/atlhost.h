// ActiveX hosting stand-in: AtlAxWinInit registers the host window classes "AtlAxWin140" and
// "AtlAxWinLic140" (plain child windows here: the media player back end of this folder needs no
// COM control inside them). Callers unregister the classes themselves with UnregisterClassW.
#pragma once

#include <windows.h>

#define ATLAXWIN_CLASS L"AtlAxWin140"
#define ATLAXWINLIC_CLASS L"AtlAxWinLic140"

// TRUE when both classes are registered (also when they already were).
BOOL AtlAxWinInit();
