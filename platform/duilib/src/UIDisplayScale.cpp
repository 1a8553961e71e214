#include "duilib/UIDisplayScale.h"

#include "win32/user.h"

namespace DuiLib {

double DisplayScaleForDpi(UINT dpi) {
  if (dpi <= 108) return 1.0;
  if (dpi <= 132) return 1.25;
  if (dpi <= 156) return 1.5;
  if (dpi <= 180) return 1.75;
  if (dpi <= 240) return 2.0;
  return 3.0;
}

double GetDisplayScale() {
  static const double scale = [] {
    UINT x = 0, y = 0;
    HMONITOR monitor = MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTONEAREST);
    if (GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) != S_OK) x = 0;
    return DisplayScaleForDpi(x);
  }();
  return scale;
}

}  // namespace DuiLib
