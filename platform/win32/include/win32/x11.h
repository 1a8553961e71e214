// Win32 stand-in: the X11 display backend. Once a display is given, screen, display and window DCs
// read their pixels from the X root window (XShm, XGetImage where XShm is missing) instead of the
// in-memory screen; screen coordinates are root coordinates. The display's top-level windows join
// the window list as foreign windows: handle 2 × X window id + 1 (a process's own windows have
// even handles), alike in every process on the display, so that a handle one process finds names
// the window to another, as on Windows; class from WM_CLASS's class part, title, process from
// _NET_WM_PID (also their thread id), rectangle in root coordinates, visible while viewable, window
// region from the XShape bounding shape, z-order from the root's stacking order below this
// process's own top-level windows, foreground while one has the X input focus; the server's
// changes raise the window events (create, show, hide, location change, reorder, foreground,
// destroy). SetWindowPos, MoveWindow, BringWindowToTop, ShowWindow and SetForegroundWindow on a
// foreign window act on the X window; PrintWindow renders its own content from its composite
// pixmap (the backend redirects the root's children), so a covered window still prints whole.
// The monitor set follows the display's RandR monitors (their rectangles and the primary one;
// DPI and names still come from the test API). Without a display everything stays in memory, so
// logic tests need no X server.
//
// XShm segments are private (IPC_PRIVATE, mode 0600) and marked for removal as soon as both ends
// have attached: the screen's pixels never sit where another user could open them, and a crash
// leaves no segment behind.
#pragma once

#include <string>

#include "win32/base.h"

struct _XDisplay;

#pragma GCC visibility push(default)

namespace qev::win32::x11 {

// Opens the display (":N") for the screen reads and the foreign windows; false (and the
// in-memory screen) when it can't be opened or lacks Composite. A display already in use is closed
// first.
bool useDisplay(const std::string& name);
// Back to the in-memory screen; the foreign windows leave the window list.
void closeDisplay();
// Returns once every change the server made before the call is in the window list.
void sync();
// The display in use, empty when none.
std::string displayName();
// True while reads go through a shared-memory segment (false: XGetImage, or no display).
bool usingShm();
// Test switch: the next display opened ignores XShm, as on a server without it.
void disableShmForTesting(bool disable);
// Test switch: while on, the mirror of the display's windows, once it met the loss of its server,
// waits before it ends until it is stopped (closeDisplay, another display, the process's exit) or
// the switch goes off; off returns once the mirror's thread that waited has ended.
void holdMirrorEndingForTesting(bool hold);
// True while the mirror waits there.
bool mirrorEndingHeldForTesting();

// The X window behind a window of the display in the window list (a foreign window); 0 for any
// other window.
unsigned long windowOf(HWND window);

// X errors on a connection its owner registers here are recorded (takeConnectionError) and go no
// further; errors on any other connection of the process go to the handler that was there before.
void ownConnection(_XDisplay* d);
void releaseConnection(_XDisplay* d);
// True when an error came on d since the last call (and clears it).
bool takeConnectionError(_XDisplay* d);

}  // namespace qev::win32::x11

#pragma GCC visibility pop
