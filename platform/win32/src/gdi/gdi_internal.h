// Between the GDI files and the rest of the user side.
#pragma once

#include "win32/gdi.h"

namespace qev::win32::gdi::detail {

// SPI_GETANIMATION and SPI_SETANIMATION of SystemParametersInfoW.
BOOL animationParameter(UINT action, UINT uiParam, PVOID pv);

}  // namespace qev::win32::gdi::detail

namespace qev::win32::user {
// Deletes a region handle of the region table; false when the handle is not a region.
bool deleteRegionObject(HGDIOBJ h);
}  // namespace qev::win32::user
