// Placeholder bodies: this group of page actions is being built on its own branch.
#include "browser/root_window_win.h"

namespace client {

void RootWindowWin::H5ActionWndQuit(const JsCallRecord&) {}
void RootWindowWin::H5ActionWndMin(const JsCallRecord&) {}
void RootWindowWin::H5ActionWndMax(const JsCallRecord&) {}
void RootWindowWin::H5ActionWndNormal(const JsCallRecord&) {}
void RootWindowWin::H5ActionAppExit(const JsCallRecord&) {}
void RootWindowWin::H5ActionAppUpdate(const JsCallRecord&) {}
void RootWindowWin::H5ActionGetDevModel(const JsCallRecord&) {}
void RootWindowWin::H5ActionDelCookies(const JsCallRecord&) {}
void RootWindowWin::H5ActionCalendarPermissions(const JsCallRecord&) {}
void RootWindowWin::H5ActionGetVersion(const JsCallRecord&) {}
void RootWindowWin::H5ActionGetGuid(const JsCallRecord&) {}
void RootWindowWin::H5ActionOpenUrl(const JsCallRecord&) {}
void RootWindowWin::H5ActionCalendarCall(const JsCallRecord&) {}
void RootWindowWin::H5ActionCalendarMeeting(const JsCallRecord&) {}
void RootWindowWin::H5ActionHttpFeedbackRequest(const JsCallRecord&) {}
void RootWindowWin::H5OpenGreenEnergy(const JsCallRecord&) {}
void RootWindowWin::H5ClosePage(const JsCallRecord&) {}
void RootWindowWin::H5LogInfo(const JsCallRecord&) {}
void RootWindowWin::H5ActionGetCPUModelString(const JsCallRecord&) {}
void RootWindowWin::H5ActionGetLog(const JsCallRecord&) {}

}  // namespace client
