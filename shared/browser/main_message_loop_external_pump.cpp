#include "shared/browser/main_message_loop_external_pump.h"

#include "shared/browser/util_win.h"
#include "shared/common/pump_hook.h"
#include "win32/process.h"
#include "win32/timing.h"

#include <atomic>

namespace client {

namespace {
std::atomic<MainMessageLoopExternalPump*> g_external_message_pump{nullptr};

constexpr UINT kMsgHaveWork = WM_USER + 1;
constexpr UINT_PTR kTimerId = 1;
const wchar_t kWndClass[] = L"CEFMainTargetHWND";

void ToPump(int64_t delay_ms) {
  if (auto* pump = MainMessageLoopExternalPump::Get()) pump->OnScheduleMessagePumpWork(delay_ms);
}
}  // namespace

MainMessageLoopExternalPump::MainMessageLoopExternalPump() {
  g_external_message_pump = this;
  // The runtime's work requests reach this pump (the app object hands them on).
  SetPumpWorkHook(ToPump);
}

MainMessageLoopExternalPump::~MainMessageLoopExternalPump() {
  SetPumpWorkHook(nullptr);
  g_external_message_pump = nullptr;
}

MainMessageLoopExternalPump* MainMessageLoopExternalPump::Get() { return g_external_message_pump; }

std::unique_ptr<MainMessageLoopExternalPump> MainMessageLoopExternalPump::Create() {
  return std::make_unique<MainMessageLoopExternalPumpWin>();
}

void MainMessageLoopExternalPump::OnScheduleWork(int64_t delay_ms) {
  if (delay_ms == kTimerDelayPlaceholder && IsTimerPending()) return;
  KillTimer();
  if (delay_ms <= 0) {
    DoWork();
  } else {
    SetTimer(delay_ms > kMaxTimerDelay ? kMaxTimerDelay : delay_ms);
  }
}

void MainMessageLoopExternalPump::OnTimerTimeout() {
  KillTimer();
  DoWork();
}

void MainMessageLoopExternalPump::DoWork() {
  const bool was_reentrant = PerformMessageLoopWork();
  if (was_reentrant) {
    OnScheduleMessagePumpWork(0);
  } else if (!IsTimerPending()) {
    OnScheduleMessagePumpWork(kTimerDelayPlaceholder);
  }
}

bool MainMessageLoopExternalPump::PerformMessageLoopWork() {
  if (is_active_) {
    reentrancy_detected_ = true;
    return false;
  }
  reentrancy_detected_ = false;
  is_active_ = true;
  CefDoMessageLoopWork();
  is_active_ = false;
  return reentrancy_detected_;
}

// ---------------------------------------------------------------------------------------------

MainMessageLoopExternalPumpWin::MainMessageLoopExternalPumpWin() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wcex{};
  wcex.cbSize = sizeof(wcex);
  wcex.lpfnWndProc = WndProc;
  wcex.hInstance = instance;
  wcex.lpszClassName = kWndClass;
  RegisterClassExW(&wcex);
  main_thread_target_ = CreateWindowExW(0, kWndClass, nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, instance, nullptr);
  if (main_thread_target_) SetUserDataPtr(main_thread_target_, this);
}

MainMessageLoopExternalPumpWin::~MainMessageLoopExternalPumpWin() {
  KillTimer();
  if (main_thread_target_) DestroyWindow(main_thread_target_);
}

int MainMessageLoopExternalPumpWin::Run() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  KillTimer();
  // Lets the runtime finish what it still has to do.
  for (int i = 0; i < 10; ++i) {
    CefDoMessageLoopWork();
    Sleep(50);
  }
  return 0;
}

void MainMessageLoopExternalPumpWin::Quit() { PostMessageW(nullptr, WM_QUIT, 0, 0); }

void MainMessageLoopExternalPumpWin::OnScheduleMessagePumpWork(int64_t delay_ms) {
  PostMessageW(main_thread_target_, kMsgHaveWork, 0, static_cast<LPARAM>(static_cast<int32_t>(delay_ms)));
}

void MainMessageLoopExternalPumpWin::SetTimer(int64_t delay_ms) {
  timer_pending_ = true;
  ::SetTimer(main_thread_target_, kTimerId, static_cast<UINT>(delay_ms), nullptr);
}

void MainMessageLoopExternalPumpWin::KillTimer() {
  if (timer_pending_) {
    ::KillTimer(main_thread_target_, kTimerId);
    timer_pending_ = false;
  }
}

LRESULT CALLBACK MainMessageLoopExternalPumpWin::WndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_TIMER || msg == kMsgHaveWork) {
    auto* pump = GetUserDataPtr<MainMessageLoopExternalPumpWin*>(hwnd);
    if (pump && msg == kMsgHaveWork) {
      pump->OnScheduleWork(static_cast<int64_t>(static_cast<int32_t>(lparam)));
    } else if (pump) {
      pump->OnTimerTimeout();
    }
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace client
