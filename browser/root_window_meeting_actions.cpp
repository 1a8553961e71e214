// Placeholder bodies: this group of page actions is being built on its own branch.
#include "browser/root_window_win.h"

namespace client {

void RootWindowWin::H5ActionSwitchLanguage(const JsCallRecord&) {}
void RootWindowWin::H5ActionServerConfig(const JsCallRecord&) {}
void RootWindowWin::H5ActionStatsEvent(const JsCallRecord&) {}
void RootWindowWin::H5GetDeviceList(const JsCallRecord&) {}
void RootWindowWin::H5ActionWndClose(const JsCallRecord&) {}
void RootWindowWin::H5GetPlayoutVolume(const JsCallRecord&) {}
void RootWindowWin::H5GetRecordVolume(const JsCallRecord&) {}
void RootWindowWin::H5NotifyDispatchCommand(const JsCallRecord&) {}
void RootWindowWin::H5ActionLoginState(const JsCallRecord&) {}
void RootWindowWin::H5ActionUserInfo(const JsCallRecord&) {}
void RootWindowWin::H5ActionQuantumGetConditions(const JsCallRecord&) {}
void RootWindowWin::H5ActionQuantumGetGroupId(const JsCallRecord&) {}
void RootWindowWin::H5ActionEnableDoubleScreen(const JsCallRecord&) {}

}  // namespace client
