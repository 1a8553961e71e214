// The sharer's toolbar: following the shared region with the highlight border and the automatic
// pause while the shared window is away. Placeholder bodies until region tracking lands.
#include "qevshare/share_ui_toolbar.h"

void qevShareUIToolbar::OnShareRegion(const RECT*) {}
bool qevShareUIToolbar::OnRegionTimer(UINT_PTR) { return false; }
bool qevShareUIToolbar::IsPresentationWindowShared() { return false; }
