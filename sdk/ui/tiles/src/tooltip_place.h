// The owner-drawn tooltip the tile windows share: the sender's tooltip on the dark background,
// below the sender by (dx, dy) design units.
#pragma once

#include <helpers/window.h>
#include <qevframe/base_wnd.h>
#include <qevframe/tips.h>

#include <cmath>

namespace qevtiles_detail {

inline void PlaceTooltip(HWND owner, qevCustomizeTooltip* tip, DuiLib::CControlUI* sender, int dx, int dy) {
  CustomizeTooltipInfo info;
  info.text = sender->GetToolTip().GetData();
  info.bkColor1 = 0xFF2C2D30;
  info.fontSize = 14;
  info.paddingLeft = 20;
  info.paddingTop = 10;
  info.paddingRight = 20;
  info.paddingBottom = 10;
  tip->ShowTooltip(info);
  RECT rc = sender->GetPos();
  OffsetRectByWindow(owner, rc);
  RECT client{};
  ::GetClientRect(tip->GetHWND(), &client);
  const double s = GetDpiScale();
  ::SetWindowPos(tip->GetHWND(), nullptr, rc.left + int(std::ceil(dx * s)), rc.bottom + int(std::ceil(dy * s)),
                 client.right - client.left, client.bottom - client.top, SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

}  // namespace qevtiles_detail
