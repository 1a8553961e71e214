// Win32 stand-in: the X11 display backend. Once a display is given, screen, display and window DCs
// read their pixels from the X root window (XShm, XGetImage where XShm is missing) instead of the
// in-memory screen; screen coordinates are root coordinates. Without a display everything stays
// in memory, so logic tests need no X server.
//
// XShm segments are private (IPC_PRIVATE, mode 0600) and marked for removal as soon as both ends
// have attached: the screen's pixels never sit where another user could open them, and a crash
// leaves no segment behind.
#pragma once

#include <string>

#pragma GCC visibility push(default)

namespace qev::win32::x11 {

// Opens the display (":N") for the screen reads; false (and the in-memory screen) when it can't
// be opened. A display already in use is closed first.
bool useDisplay(const std::string& name);
// Back to the in-memory screen.
void closeDisplay();
// The display in use, empty when none.
std::string displayName();
// True while reads go through a shared-memory segment (false: XGetImage, or no display).
bool usingShm();
// Test switch: the next display opened ignores XShm, as on a server without it.
void disableShmForTesting(bool disable);

}  // namespace qev::win32::x11

#pragma GCC visibility pop
