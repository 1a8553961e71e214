// Win32 stand-in: performance counters of the object "GPU Engine" (counter "Utilization
// Percentage"), one instance per process and engine, named
// "pid_<pid>_luid_0x00000000_0x00000000_phys_0_eng_<n>_engtype_<engine>". The values come from
// the per-process DRM engine times in /proc/<pid>/fdinfo where the driver reports them, or from
// what a test set (win32/system_test.h). Other objects have no instances.
#pragma once

#include "win32/base.h"

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

typedef LONG PDH_STATUS;
typedef HANDLE PDH_HQUERY;
typedef HANDLE PDH_HCOUNTER;

#define PDH_CSTATUS_VALID_DATA static_cast<PDH_STATUS>(0x00000000)
#define PDH_MORE_DATA static_cast<PDH_STATUS>(0x800007D2)
#define PDH_CSTATUS_NO_OBJECT static_cast<PDH_STATUS>(0xC0000BB8)
#define PDH_CSTATUS_NO_INSTANCE static_cast<PDH_STATUS>(0x800007D1)
#define PDH_CSTATUS_NO_COUNTER static_cast<PDH_STATUS>(0xC0000BB9)
#define PDH_INVALID_HANDLE static_cast<PDH_STATUS>(0xC0000BBC)
#define PDH_INVALID_ARGUMENT static_cast<PDH_STATUS>(0xC0000BBD)
#define PDH_INVALID_DATA static_cast<PDH_STATUS>(0xC0000BC6)
#define PDH_NO_DATA static_cast<PDH_STATUS>(0x800007D5)
#define PDH_CSTATUS_BAD_COUNTERNAME static_cast<PDH_STATUS>(0xC0000BC0)

#define PERF_DETAIL_NOVICE 100
#define PERF_DETAIL_ADVANCED 200
#define PERF_DETAIL_EXPERT 300
#define PERF_DETAIL_WIZARD 400
#define PDH_FMT_LONG 0x00000100
#define PDH_FMT_DOUBLE 0x00000200
#define PDH_FMT_LARGE 0x00000400

typedef struct _PDH_FMT_COUNTERVALUE {
  DWORD CStatus;
  union {
    LONG longValue;
    double doubleValue;
    LONGLONG largeValue;
  };
} PDH_FMT_COUNTERVALUE, *PPDH_FMT_COUNTERVALUE;

// Counter and instance names as lists of zero-terminated names ending with an empty name. With
// buffers too small (or null): the sizes needed, in characters, and PDH_MORE_DATA.
PDH_STATUS PdhEnumObjectItemsW(LPCWSTR szDataSource, LPCWSTR szMachineName, LPCWSTR szObjectName,
                               LPWSTR mszCounterList, LPDWORD pcchCounterListLength, LPWSTR mszInstanceList,
                               LPDWORD pcchInstanceListLength, DWORD dwDetailLevel, DWORD dwFlags);
PDH_STATUS PdhOpenQueryW(LPCWSTR szDataSource, DWORD_PTR dwUserData, PDH_HQUERY* phQuery);
// "\GPU Engine(<instance>)\Utilization Percentage"
PDH_STATUS PdhAddCounterW(PDH_HQUERY hQuery, LPCWSTR szFullCounterPath, DWORD_PTR dwUserData,
                          PDH_HCOUNTER* phCounter);
PDH_STATUS PdhCollectQueryData(PDH_HQUERY hQuery);
// A rate: PDH_INVALID_DATA until the query collected twice.
PDH_STATUS PdhGetFormattedCounterValue(PDH_HCOUNTER hCounter, DWORD dwFormat, LPDWORD lpdwType,
                                       PPDH_FMT_COUNTERVALUE pValue);
PDH_STATUS PdhCloseQuery(PDH_HQUERY hQuery);

#pragma GCC visibility pop
