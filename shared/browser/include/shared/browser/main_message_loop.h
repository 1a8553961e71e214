// The main thread's message loop: one per process, reached through Get; any thread posts
// closures to it.
#pragma once

#include "cef/cef_app.h"
#include "win32/user.h"

#include <functional>

namespace client {

class MainMessageLoop {
 public:
  // The loop between its construction and its destruction; null otherwise.
  static MainMessageLoop* Get();

  virtual int Run() = 0;
  virtual void Quit() = 0;
  // Any thread.
  virtual void PostTask(CefRefPtr<CefTask> task) = 0;
  virtual bool RunsTasksOnCurrentThread() const = 0;
  virtual void SetCurrentModalDialog(HWND hWndDialog) = 0;
  virtual ~MainMessageLoop();

  void PostClosure(std::function<void()> closure);

 protected:
  MainMessageLoop();

 private:
  MainMessageLoop(const MainMessageLoop&) = delete;
  MainMessageLoop& operator=(const MainMessageLoop&) = delete;
};

#define CURRENTLY_ON_MAIN_THREAD() client::MainMessageLoop::Get()->RunsTasksOnCurrentThread()
#define MAIN_POST_TASK(task) client::MainMessageLoop::Get()->PostTask(task)
#define MAIN_POST_CLOSURE(...) client::MainMessageLoop::Get()->PostClosure(__VA_ARGS__)

}  // namespace client
