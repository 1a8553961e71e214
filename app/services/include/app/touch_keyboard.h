// Shows, hides and inspects the touch keyboard for the application's pages, and starts the classic
// on-screen keyboard. Every call runs on the caller's thread and keeps no state.
#pragma once

#include <string>

// Major + minor x 0.1 of the running system (10.0, 6.3, 6.1 ...).
float GetWindowsVersionNumber();
// The first process whose executable name equals name exactly (case counts); 0 when none.
unsigned long FindProcessIdByName(const std::wstring& name);
// The keyboard's window exists and is not cloaked.
bool IsTouchKeyboardVisible();
// The input pane's rectangle has a width and a height. Needs COM on the calling thread.
bool IsInputPaneShown();
// From 10.0 on: starts the keyboard program when it is not running (and waits 600 ms), then
// toggles the keyboard through its host object. Before 10.0: asks the shell to open the program.
bool ToggleTouchKeyboard();
// True at once when "osk.exe" runs; else asks the shell to open it.
bool OpenOnScreenKeyboard();
