// Test API of the Win32 stand-in's COM and imaging objects. Production code never includes this.
#pragma once

#include "win32/wic.h"

namespace qev::win32::com {

// CoInitializeEx calls not yet undone on the calling thread.
int initCount();
// COM calls made so far in the process (CoInitializeEx, CoUninitialize, CoCreateInstance and every
// method of an object), so a test can tell that code touched no COM at all.
long callCount();
// Imaging objects alive (factories, bitmaps, scalers).
int liveObjects();
// Makes CoCreateInstance fail with the given code (S_OK: succeed again).
void failCreateInstance(HRESULT hr);

}  // namespace qev::win32::com
