// Placeholder bodies: this group of page actions is being built on its own branch.
#include "browser/root_window_win.h"

namespace client {

void RootWindowWin::StartNetWorkDetection() {}
void RootWindowWin::StopNetWorkDeteciton() {}
void RootWindowWin::UpdateNetworkStatus(bool) {}
void RootWindowWin::H5StartProxy(const JsCallRecord&) {}
void RootWindowWin::H5StopProxy() {}
void RootWindowWin::OnProxyStartResult(bool, LPARAM) {}
void RootWindowWin::ApplyCurrentProxy() {}

}  // namespace client
