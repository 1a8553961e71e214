// The external pump: the application runs the Windows message loop and feeds the runtime one work
// pass at a time, at the runtime's request and at least every 33 ms while it is idle.
//
// Threading: Run, Quit and the scheduling run on the main thread; OnScheduleMessagePumpWork and
// Get on any thread.
#pragma once

#include "shared/browser/main_message_loop_std.h"

#include <memory>

namespace client {

class MainMessageLoopExternalPump : public MainMessageLoopStd {
 public:
  // The Windows implementation, on the main thread.
  static std::unique_ptr<MainMessageLoopExternalPump> Create();
  static MainMessageLoopExternalPump* Get();

  // A work pass after delay_ms (0 or less: as soon as possible).
  virtual void OnScheduleMessagePumpWork(int64_t delay_ms) = 0;

  // Main thread: a request that arrived (the work message) and the timer's expiry.
  void OnScheduleWork(int64_t delay_ms);
  void OnTimerTimeout();

  static constexpr int64_t kMaxTimerDelay = 33;
  static constexpr int64_t kTimerDelayPlaceholder = 2147483647;

  ~MainMessageLoopExternalPump() override;

 protected:
  MainMessageLoopExternalPump();

  virtual void SetTimer(int64_t delay_ms) = 0;
  virtual void KillTimer() = 0;
  virtual bool IsTimerPending() = 0;

  void DoWork();
  // One guarded CefDoMessageLoopWork; true when a pass was requested meanwhile.
  bool PerformMessageLoopWork();

 private:
  bool is_active_ = false;
  bool reentrancy_detected_ = false;
};

// Windows implementation: a message-only window "CEFMainTargetHWND" gets the work message 1025
// (the delay in lParam) and timer 1.
class MainMessageLoopExternalPumpWin : public MainMessageLoopExternalPump {
 public:
  MainMessageLoopExternalPumpWin();
  ~MainMessageLoopExternalPumpWin() override;

  int Run() override;
  void Quit() override;
  void OnScheduleMessagePumpWork(int64_t delay_ms) override;
  HWND target() const { return main_thread_target_; }

 protected:
  void SetTimer(int64_t delay_ms) override;
  void KillTimer() override;
  bool IsTimerPending() override { return timer_pending_; }

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

  bool timer_pending_ = false;
  HWND main_thread_target_ = nullptr;
};

}  // namespace client
