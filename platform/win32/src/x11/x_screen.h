// Between the GDI display file and the X11 backend.
#pragma once

#include <cstddef>
#include <cstdint>

struct _XDisplay;

namespace qev::win32::x11::detail {

// X errors on the backend's own connections are recorded (takeError) and go no further; errors
// on any other connection of the process go to the handler that was there before. Installed once.
void ownConnection(_XDisplay* d);
void releaseConnection(_XDisplay* d);
// True when an error came on d since the last call (and clears it).
bool takeError(_XDisplay* d);
// releaseConnection(d), then qev::xloss::closeDisplay(d): for the backend's connections, each
// registered with qev::xloss::surviveLoss as it opens (a lost server ends its use, not the process).
void closeConnection(_XDisplay* d);
// The server of the display in use went away: the screen reads end, as with no display.
void serverLost();

// True while a display is in use.
bool active();
// Reads the root's area (left, top, width, height) into out: its first row at out, each next row
// outStride pixels further (negative for a bottom-up target), 0x00RRGGBB; parts outside the root
// read black. False when the read failed.
bool readRoot(int left, int top, int width, int height, uint32_t* out, std::ptrdiff_t outStride);

}  // namespace qev::win32::x11::detail
