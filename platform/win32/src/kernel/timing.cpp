#include "win32/timing.h"

#include "win32/clock.h"
#include "win32/kernel.h"

#include <sched.h>

namespace clk = qev::win32::clock;

DWORD GetTickCount() { return static_cast<DWORD>(clk::nowMs()); }

ULONGLONG GetTickCount64() { return clk::nowMs(); }

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    clk::sleepUntil(clk::Duration::max());
    return;
  }
  clk::sleepUntil(clk::now() + std::chrono::milliseconds(dwMilliseconds));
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
