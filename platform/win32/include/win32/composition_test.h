// Desktop composition switching (DWMAPI's DwmEnableComposition, reached through GetProcAddress):
// recorded, no effect here (no compositor on Linux). Tests read what was asked.
#pragma once

#include <vector>

#include "win32/base.h"

#pragma GCC visibility push(default)

namespace qev::win32::os {
// Every DwmEnableComposition value asked since the last reset, in order.
std::vector<UINT> compositionRequests();
void resetCompositionRequests();
}  // namespace qev::win32::os

#pragma GCC visibility pop
