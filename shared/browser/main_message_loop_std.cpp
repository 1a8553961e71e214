#include "shared/browser/main_message_loop_std.h"

namespace client {

int MainMessageLoopStd::Run() {
  CefRunMessageLoop();
  return 0;
}
void MainMessageLoopStd::Quit() { CefQuitMessageLoop(); }
void MainMessageLoopStd::PostTask(CefRefPtr<CefTask> task) { CefPostTask(TID_UI, task); }
bool MainMessageLoopStd::RunsTasksOnCurrentThread() const { return CefCurrentlyOn(TID_UI); }
void MainMessageLoopStd::SetCurrentModalDialog(HWND) {}

}  // namespace client
