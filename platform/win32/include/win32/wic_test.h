// Test API of the Win32 stand-in's imaging objects. Production code never includes this.
#pragma once

#include "win32/wic.h"

#pragma GCC visibility push(default)

namespace qev::win32::com {

// Calls into the imaging objects so far in the process (CoCreateInstance and every method of an
// object); with commctrl.h's initCount a test can tell that code touched no COM at all.
long callCount();
// Imaging objects alive (factories, bitmaps, scalers).
int liveObjects();
// Makes CoCreateInstance fail with the given code (S_OK: succeed again).
void failCreateInstance(HRESULT hr);

}  // namespace qev::win32::com

#pragma GCC visibility pop
