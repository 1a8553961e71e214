// Win32 stand-in: the local time zone as the system describes it (GetTimeZoneInformation), read
// from the C library's zone (the TZ variable, else /etc/localtime) at each call.
//
// Threading: any thread; the zone is read again under a lock at each call.
#pragma once

#include "win32/base.h"

#pragma GCC visibility push(default)

#ifndef QEV_WIN32_SYSTEMTIME_DEFINED
#define QEV_WIN32_SYSTEMTIME_DEFINED
typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
#endif

// Biases in minutes: UTC = local time + Bias (+ StandardBias or DaylightBias). The transition dates
// are this year's, as absolute local dates (wYear set); zero when the zone has no daylight rule.
typedef struct _TIME_ZONE_INFORMATION {
  LONG Bias;
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
} TIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;

#define TIME_ZONE_ID_UNKNOWN 0
#define TIME_ZONE_ID_STANDARD 1
#define TIME_ZONE_ID_DAYLIGHT 2
#define TIME_ZONE_ID_INVALID ((DWORD)0xFFFFFFFF)

// TIME_ZONE_ID_UNKNOWN for a zone without daylight time, else whether daylight time is in effect
// now; TIME_ZONE_ID_INVALID (ERROR_INVALID_PARAMETER) for a null pointer.
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info);

#pragma GCC visibility pop
