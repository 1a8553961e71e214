// The per-user registry of window surfaces: top-level windows with a surface are published in
// owner-only shared memory (handle, process, rectangle; the pixels in a segment per window), so that
// another process of the same user resolves the handle (IsWindow, GetWindowRect, PrintWindow, the
// window-capture library). Handle values are unique among the user's processes (crossproc.h).
#pragma once

#include <cstdint>

#include "win32/surface.h"
#include "windows.h"

namespace qev::win32::registry {

// Publishes (or refreshes) this process's top-level window with its picture.
void publish(HWND window, const RECT& rect, const qev::win32::surface::Picture& picture);
// Withdraws this process's window; nothing when it was never published.
void withdraw(HWND window);
// A window another live process published: its process and rectangle.
bool lookup(HWND window, DWORD* pid, RECT* rect);
// Its picture; false when it is gone or its segment is not the user's own.
bool read(HWND window, qev::win32::surface::Picture& out);

}  // namespace qev::win32::registry
