// Win32 stand-in: waits registered with the thread pool, and the environment block.
//
// A registered wait runs on a thread of its own: it waits on the object with the time-out and
// calls the callback once (WT_EXECUTEONLYONCE is the only mode). UnregisterWaitEx with
// INVALID_HANDLE_VALUE blocks until a callback that is running has returned (called from inside
// that callback it does not wait); with null it returns at once. After a blocking unregister
// returns, no callback of that registration runs.
#pragma once

#include "win32/base.h"

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

#define WT_EXECUTEDEFAULT 0x00000000
#define WT_EXECUTEONLYONCE 0x00000008

typedef void(WINAPI* WAITORTIMERCALLBACK)(PVOID lpParameter, BOOLEAN TimerOrWaitFired);

BOOL RegisterWaitForSingleObject(PHANDLE phNewWaitObject, HANDLE hObject,
                                 WAITORTIMERCALLBACK Callback, PVOID Context, ULONG dwMilliseconds,
                                 ULONG dwFlags);
BOOL UnregisterWaitEx(HANDLE WaitHandle, HANDLE CompletionEvent);
BOOL UnregisterWait(HANDLE WaitHandle);

// The process environment as a block of "NAME=value\0" strings ending with an empty string.
WCHAR* GetEnvironmentStringsW();
BOOL FreeEnvironmentStringsW(WCHAR* penv);

#pragma GCC visibility pop
