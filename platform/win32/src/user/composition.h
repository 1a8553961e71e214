// DWMAPI's DwmEnableComposition of the built-in module (composition.cpp records the requests).
#pragma once

#include "win32/base.h"

namespace qev::win32::os::detail {
HRESULT WINAPI dwmEnableComposition(UINT action);
}  // namespace qev::win32::os::detail
