#include "win32/timing.h"

#include "win32/clock.h"
#include "win32/kernel.h"

#include <sched.h>

#include <atomic>

namespace clk = qev::win32::clock;

DWORD GetTickCount() { return static_cast<DWORD>(clk::nowMs()); }

ULONGLONG GetTickCount64() { return clk::nowMs(); }

namespace {
std::atomic<unsigned> g_manualSleeps{0};
}

unsigned qev::win32::clock::manualSleepCalls() { return g_manualSleeps.load(std::memory_order_acquire); }

void Sleep(DWORD dwMilliseconds) {
  const clk::Duration deadline = clk::now() + std::chrono::milliseconds(dwMilliseconds);
  // Counted once the deadline is fixed: an advance from now on ends this sleep.
  if (dwMilliseconds != 0 && clk::isManual()) g_manualSleeps.fetch_add(1, std::memory_order_acq_rel);
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    clk::sleepUntil(clk::Duration::max());
    return;
  }
  clk::sleepUntil(deadline);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  lpPerformanceCount->QuadPart = clk::now().count() / 100;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  lpFrequency->QuadPart = 10000000;
  return TRUE;
}
