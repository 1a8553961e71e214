// Windows of the user's other processes: handle blocks from a per-user registry and a socket per
// process through which sends to its windows arrive.
#pragma once

#include "win32/user.h"

#include <cstdint>

namespace qev::win32::crossproc {

// First handle of a new block of 32,767 handles (step 2) owned by this process; 0 when the registry
// cannot be used (the caller then counts on in-process handles). Starts this process's listener.
std::uintptr_t reserveBlock();
// True when hwnd may belong to another process (a handle of a block this process does not own).
bool mayBeForeign(HWND hwnd);
// A send to another process's window: false (with ERROR_INVALID_WINDOW_HANDLE) when no live
// process owns it or it has no such window.
bool send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool isWindow(HWND hwnd);

}  // namespace qev::win32::crossproc
