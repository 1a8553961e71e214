// Win32 stand-in: whether the computer is online (WinINet's InternetGetConnectedState), backed by
// Linux: connected when an interface other than loopback is up and /proc/net/route holds a default
// route. Tests replace the probe (win32/wininet_test.h).
//
// Threading: every function may be called from any thread.
#pragma once

#include "win32/base.h"

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

#define INTERNET_CONNECTION_LAN 0x02
#define INTERNET_CONNECTION_OFFLINE 0x20

// TRUE when connected; *flags (may be null) gets INTERNET_CONNECTION_LAN or
// INTERNET_CONNECTION_OFFLINE.
BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved);

#pragma GCC visibility pop
