// Win32 stand-in: processor facts. GetSystemInfo's processor count, and "PowrProf.dll" (a built-in
// module) with CallNtPowerInformation's ProcessorInformation level, one record per logical
// processor. The facts come from the machine (sysfs cpufreq, else /proc/cpuinfo) unless a test sets
// its own (qev::win32::hardware::setFacts).
#pragma once

#include "win32/base.h"
#include "win32/sysinfo.h"

#pragma GCC visibility push(default)

typedef struct _SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  ULONG_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

#define PROCESSOR_ARCHITECTURE_AMD64 9
void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);

typedef enum { ProcessorInformation = 11 } POWER_INFORMATION_LEVEL;

// 24 bytes each.
typedef struct _PROCESSOR_POWER_INFORMATION {
  ULONG Number;
  ULONG MaxMhz;
  ULONG CurrentMhz;
  ULONG MhzLimit;
  ULONG MaxIdleState;
  ULONG CurrentIdleState;
} PROCESSOR_POWER_INFORMATION, *PPROCESSOR_POWER_INFORMATION;

#ifndef STATUS_SUCCESS
#define STATUS_SUCCESS static_cast<NTSTATUS>(0x00000000L)
#endif
#define STATUS_BUFFER_TOO_SMALL static_cast<NTSTATUS>(0xC0000023L)
#define STATUS_INVALID_PARAMETER static_cast<NTSTATUS>(0xC000000DL)

// PowrProf's export, reached through GetProcAddress(LoadLibraryW(L"PowrProf.dll"), ...).
// ProcessorInformation needs room for every record (STATUS_BUFFER_TOO_SMALL otherwise).
typedef NTSTATUS(WINAPI* CallNtPowerInformationFn)(POWER_INFORMATION_LEVEL InformationLevel, PVOID InputBuffer,
                                                   ULONG InputBufferLength, PVOID OutputBuffer,
                                                   ULONG OutputBufferLength);

namespace qev::win32::hardware {

struct Facts {
  DWORD processors = 0;  // logical processors
  ULONG maxMhz = 0;      // 0: not known
  // Records CallNtPowerInformation wants room for (0: one per processor); a larger number makes
  // a caller sized by the processor count meet STATUS_BUFFER_TOO_SMALL.
  ULONG recordsNeeded = 0;
  // A status the call answers instead (0: answer normally).
  NTSTATUS failWith = 0;
};

// The machine's own facts.
Facts machineFacts();
// Facts the stand-in answers from now on; reset() goes back to the machine's.
void setFacts(const Facts& f);
void reset();
// Calls of CallNtPowerInformation since the last reset.
int powerCalls();

}  // namespace qev::win32::hardware

#pragma GCC visibility pop
