// Every control of this library by its XML tag, and its entry in the frame's table of control
// creators (the windows of the frame and of the libraries built on it ask that table for tags they do
// not know).
//
// Threading: RegisterTileControls at start-up on the UI thread; creation on the UI thread.
#pragma once

#include <UIlib.h>

// Null for a tag this library does not make.
DuiLib::CControlUI* CreateTilesControl(LPCTSTR pstrClass);
// Chains the creator above in front of the frame's current one.
void RegisterTileControls();
