// Win32 stand-in: tick counts, the performance counter and Sleep, all on the project clock
// (win32/clock.h), so that tests on the manual clock control them.
#pragma once

#include "win32/base.h"

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

// Milliseconds since the clock's origin; the 32-bit form wraps after 49.7 days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// Blocks for at least dwMilliseconds of project time (INFINITE: forever). Sleep(0) yields.
void Sleep(DWORD dwMilliseconds);

// The counter runs at 10 MHz (100 ns units), like current Windows.
BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

#pragma GCC visibility pop
