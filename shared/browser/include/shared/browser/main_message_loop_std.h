// The standard loop: the runtime runs its own message loop on the main thread.
#pragma once

#include "shared/browser/main_message_loop.h"

namespace client {

class MainMessageLoopStd : public MainMessageLoop {
 public:
  MainMessageLoopStd() = default;
  int Run() override;
  void Quit() override;
  void PostTask(CefRefPtr<CefTask> task) override;
  bool RunsTasksOnCurrentThread() const override;
  void SetCurrentModalDialog(HWND hWndDialog) override;
};

}  // namespace client
