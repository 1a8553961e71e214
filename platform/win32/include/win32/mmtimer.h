// Win32 stand-in: the multimedia timer (timeSetEvent / timeKillEvent) and timeGetTime.
//
// All multimedia timers run on one thread of their own, on the project clock (win32/clock.h): on
// the manual clock they fire as tests advance it. timeKillEvent returns only when no callback of
// that timer runs or will run, whatever the flags, except when called from that timer's own
// callback (which then finishes normally).
#pragma once

#include "win32/base.h"

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

typedef UINT MMRESULT;
typedef void(CALLBACK* LPTIMECALLBACK)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1,
                                       DWORD_PTR dw2);

#define TIMERR_NOERROR 0
#define TIMERR_BASE 96
#define TIMERR_NOCANDO (TIMERR_BASE + 1)
#define TIMERR_STRUCT (TIMERR_BASE + 33)
#define MMSYSERR_NOERROR 0
#define MMSYSERR_INVALPARAM 11

#define TIME_ONESHOT 0x0000
#define TIME_PERIODIC 0x0001
#define TIME_CALLBACK_FUNCTION 0x0000
#define TIME_CALLBACK_EVENT_SET 0x0010
#define TIME_CALLBACK_EVENT_PULSE 0x0020
#define TIME_KILL_SYNCHRONOUS 0x0100

typedef struct timecaps_tag {
  UINT wPeriodMin;
  UINT wPeriodMax;
} TIMECAPS, *PTIMECAPS, *LPTIMECAPS;

// Returns the timer id (never 0), or 0 when uDelay is 0 or lpTimeProc is null. With
// TIME_CALLBACK_EVENT_SET, lpTimeProc is an event HANDLE that is set instead of a call.
UINT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser,
                  UINT fuEvent);
// TIMERR_NOCANDO (MMSYSERR_INVALPARAM on Windows 10) for an unknown id: MMSYSERR_INVALPARAM here.
MMRESULT timeKillEvent(UINT uTimerID);
MMRESULT timeBeginPeriod(UINT uPeriod);
MMRESULT timeEndPeriod(UINT uPeriod);
MMRESULT timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc);
DWORD timeGetTime();  // milliseconds of the project clock

#pragma GCC visibility pop
