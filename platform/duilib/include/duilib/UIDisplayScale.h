// Process-wide display scale of the kit's DPI helper.
#pragma once

#include "win32/base.h"

#pragma GCC visibility push(default)

namespace DuiLib {

// Computed once, at the first call, from the effective DPI of the monitor nearest the desktop
// window, snapped by DisplayScaleForDpi; later DPI changes do not change it.
double GetDisplayScale();
// Steps 1.0, 1.25, 1.5, 1.75, 2.0, 3.0 with the midpoints (x 96) as limits; a DPI on a limit takes
// the lower step; 0 (a failed query) gives 1.0.
double DisplayScaleForDpi(UINT dpi);

}  // namespace DuiLib

#pragma GCC visibility pop
