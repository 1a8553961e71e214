// Placeholder bodies: this group of page actions is being built on its own branch.
#include "browser/root_window_win.h"

namespace client {

void RootWindowWin::AddTrayIcon() {}
LRESULT RootWindowWin::OnTrayIcon(UINT, WPARAM, LPARAM) { return 0; }
void RootWindowWin::ShowHidedInOrOutMeetingWindowToTop() {}

}  // namespace client
