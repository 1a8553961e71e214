// Win32 stand-in: processes, threads, job objects, modules, the command line, the environment,
// console control and the unhandled-exception filter.
//
// A process is started from a Windows command-line string: it is split by the rules of
// CommandLineToArgvW and run directly (no shell). The program is the first token (or
// lpApplicationName), '\' read as '/', a trailing ".exe" dropped when only the name without it
// exists, and a bare name looked up in the folder of the running program, the current folder and
// PATH, in that order. Exit codes carry the 8 bits Linux keeps; a child ended by a signal reports
// the code given to TerminateProcess, or a Windows exception code for a fault signal
// (0xC0000005 for SIGSEGV/SIGBUS, 0xC000001D for SIGILL, 0xC0000094 for SIGFPE, 0x80000003 for
// SIGTRAP, 3 for SIGABRT),
// else 128 + the signal number.
#pragma once

#include "win32/base.h"

#include <string>
#include <string_view>
#include <vector>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

#define STILL_ACTIVE 259L

#define DEBUG_PROCESS 0x00000001
#define CREATE_SUSPENDED 0x00000004
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_BREAKAWAY_FROM_JOB 0x01000000
#define CREATE_NO_WINDOW 0x08000000

#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESTDHANDLES 0x00000100
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

#define PROCESS_TERMINATE 0x0001
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define PROCESS_ALL_ACCESS 0x1FFFFF

typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;  // a handle that is signalled when the process ends (Linux has no main-thread object)
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// lpEnvironment: a block of "NAME=value\0" strings ending with an empty string (wide when
// CREATE_UNICODE_ENVIRONMENT is given), or null to inherit. Flags other than CREATE_SUSPENDED are
// accepted and ignored; CREATE_SUSPENDED is refused with ERROR_NOT_SUPPORTED. The STARTUPINFO
// window fields are ignored. With bInheritHandles and STARTF_USESTDHANDLES, the standard handles
// that are inheritable pipe ends (win32/pipe.h) become the child's standard streams; any other
// stream is shared with the parent.
BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory,
                    LPSTARTUPINFOA lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);

// Opens a process by id (any process of the user); the handle waits for its end. The exit code of
// a process that is not our child is not known: GetExitCodeProcess answers 0 after it ended.
HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);

// The pseudo handle of the calling process (a constant, like Windows' (HANDLE)-1).
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
// The kernel thread id (gettid) of the calling thread.
DWORD GetCurrentThreadId();
DWORD GetProcessId(HANDLE Process);

// STILL_ACTIVE while the process runs.
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// Kills the process (SIGKILL); GetExitCodeProcess then answers uExitCode.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
[[noreturn]] void ExitProcess(UINT uExitCode);

// Threads.
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId);
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);

// Job objects. With JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, every process assigned to the job is
// killed when the last job handle is closed, including when the owning process dies (a small
// keeper process watches the owner). Descendants of an assigned process are not tracked.
#define JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE 0x00002000
#define JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION 0x00000400
#define JOB_OBJECT_LIMIT_BREAKAWAY_OK 0x00000800
#define JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK 0x00001000

typedef enum _JOBOBJECTINFOCLASS {
  JobObjectBasicLimitInformation = 2,
  JobObjectExtendedLimitInformation = 9,
} JOBOBJECTINFOCLASS;

typedef struct _IO_COUNTERS {
  ULONGLONG ReadOperationCount;
  ULONGLONG WriteOperationCount;
  ULONGLONG OtherOperationCount;
  ULONGLONG ReadTransferCount;
  ULONGLONG WriteTransferCount;
  ULONGLONG OtherTransferCount;
} IO_COUNTERS, *PIO_COUNTERS;

typedef struct _JOBOBJECT_BASIC_LIMIT_INFORMATION {
  LARGE_INTEGER PerProcessUserTimeLimit;
  LARGE_INTEGER PerJobUserTimeLimit;
  DWORD LimitFlags;
  SIZE_T MinimumWorkingSetSize;
  SIZE_T MaximumWorkingSetSize;
  DWORD ActiveProcessLimit;
  ULONG_PTR Affinity;
  DWORD PriorityClass;
  DWORD SchedulingClass;
} JOBOBJECT_BASIC_LIMIT_INFORMATION, *PJOBOBJECT_BASIC_LIMIT_INFORMATION;

typedef struct _JOBOBJECT_EXTENDED_LIMIT_INFORMATION {
  JOBOBJECT_BASIC_LIMIT_INFORMATION BasicLimitInformation;
  IO_COUNTERS IoInfo;
  SIZE_T ProcessMemoryLimit;
  SIZE_T JobMemoryLimit;
  SIZE_T PeakProcessMemoryUsed;
  SIZE_T PeakJobMemoryUsed;
} JOBOBJECT_EXTENDED_LIMIT_INFORMATION, *PJOBOBJECT_EXTENDED_LIMIT_INFORMATION;

// Named jobs are not supported (ERROR_NOT_SUPPORTED).
HANDLE CreateJobObjectA(LPSECURITY_ATTRIBUTES lpJobAttributes, LPCSTR lpName);
HANDLE CreateJobObjectW(LPSECURITY_ATTRIBUTES lpJobAttributes, LPCWSTR lpName);
// Only the limit flags of the basic and extended classes are kept.
BOOL SetInformationJobObject(HANDLE hJob, JOBOBJECTINFOCLASS JobObjectInformationClass,
                             LPVOID lpJobObjectInformation, DWORD cbJobObjectInformationLength);
BOOL AssignProcessToJobObject(HANDLE hJob, HANDLE hProcess);
BOOL TerminateJobObject(HANDLE hJob, UINT uExitCode);

// The command line of this process, rebuilt from its arguments with Windows quoting.
LPSTR GetCommandLineA();
LPWSTR GetCommandLineW();
// CommandLineToArgvW's rules; the array is freed with LocalFree.
LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);
typedef HANDLE HLOCAL;
HLOCAL LocalFree(HLOCAL hMem);

// Environment (the process environment; the wide forms convert through UTF-8).
DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
BOOL SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue);
BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);

// Modules. A module handle is the base address of a loaded image (the program or a shared
// library); LoadLibrary asks the built-in modules (below) first, then loads from the absolute path
// given, or else from the program's folder (never through the library search path or the working
// folder), mapping "name.dll" to "libname.so"/"name.so" when the name itself is not found.
// void (*)() rather than Windows' INT_PTR (*)(): casting it to the real signature draws no warning.
typedef void(WINAPI* FARPROC)();
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);
// Null: the program itself.
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004
BOOL GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule);
BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);

// Console control: SIGINT arrives as CTRL_C_EVENT, SIGTERM and SIGHUP as CTRL_CLOSE_EVENT; the
// handlers run on a thread of their own, last added first; when none returns TRUE the process
// ends as the signal would end it.
#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2
#define CTRL_LOGOFF_EVENT 5
#define CTRL_SHUTDOWN_EVENT 6
typedef BOOL(WINAPI* PHANDLER_ROUTINE)(DWORD CtrlType);
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add);

// Error mode: kept and reported; nothing shows dialogs here anyway.
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004
#define SEM_NOOPENFILEERRORBOX 0x8000
UINT SetErrorMode(UINT uMode);
UINT GetErrorMode();

// Unhandled exceptions: fault signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE) and a breakpoint (SIGTRAP)
// reach the filter on the faulting thread with the matching exception code. After
// EXCEPTION_EXECUTE_HANDLER or EXCEPTION_CONTINUE_SEARCH the signal ends the process (its parent
// reads the exception code from GetExitCodeProcess); EXCEPTION_CONTINUE_EXECUTION returns to the
// faulting code.
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005L
#define EXCEPTION_BREAKPOINT 0x80000003L
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001DL
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094L
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008EL
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006L
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDL
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)
#define EXCEPTION_MAXIMUM_PARAMETERS 15

typedef struct _EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  struct _EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

// The faulting thread's registers as the signal delivered them (a ucontext_t).
typedef struct _CONTEXT {
  void* ucontext;
  DWORD64 Rip;
  DWORD64 Rsp;
  DWORD64 Rbp;
  // The failing thread's stack, "module+0xoffset;" per frame, taken when the fault arrived (the
  // stand-in's own field: a dump written on another thread can still name it). May be null.
  const char* Stack;
} CONTEXT, *PCONTEXT;

typedef struct _EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS;

typedef LONG(WINAPI* PTOP_LEVEL_EXCEPTION_FILTER)(PEXCEPTION_POINTERS ExceptionInfo);
typedef PTOP_LEVEL_EXCEPTION_FILTER LPTOP_LEVEL_EXCEPTION_FILTER;
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(
    LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter);

#ifdef UNICODE
#define CreateProcess CreateProcessW
#define STARTUPINFO STARTUPINFOW
#define LPSTARTUPINFO LPSTARTUPINFOW
#define CreateJobObject CreateJobObjectW
#define GetCommandLine GetCommandLineW
#define GetEnvironmentVariable GetEnvironmentVariableW
#define SetEnvironmentVariable SetEnvironmentVariableW
#define LoadLibrary LoadLibraryW
#define GetModuleHandle GetModuleHandleW
#define GetModuleHandleEx GetModuleHandleExW
#else
#define CreateProcess CreateProcessA
#define STARTUPINFO STARTUPINFOA
#define LPSTARTUPINFO LPSTARTUPINFOA
#define CreateJobObject CreateJobObjectA
#define GetCommandLine GetCommandLineA
#define GetEnvironmentVariable GetEnvironmentVariableA
#define SetEnvironmentVariable SetEnvironmentVariableA
#define LoadLibrary LoadLibraryA
#define GetModuleHandle GetModuleHandleA
#define GetModuleHandleEx GetModuleHandleExA
#endif

// The running system's version: the OS profile's (win32/system_test.h; Windows NT 10.0 build 19045
// by default). The caller sets dwOSVersionInfoSize to 148; any other size fails with
// ERROR_INSUFFICIENT_BUFFER.
#define VER_PLATFORM_WIN32_NT 2
typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;
BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);

// The host name (gethostname), cut to MAX_COMPUTERNAME_LENGTH characters. *nSize is the buffer's
// size in, the characters copied out; a buffer too small fails with ERROR_BUFFER_OVERFLOW and the
// size needed (with the terminating zero) in *nSize.
#define MAX_COMPUTERNAME_LENGTH 15
BOOL GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);

namespace qev::win32 {

// CommandLineToArgvW's splitting rules (backslashes before a quote, "" inside quotes, the first
// token ends at the first white space or closing quote with no escapes).
std::vector<std::wstring> splitCommandLine(std::wstring_view line);
// The reverse: one argument quoted so that splitCommandLine gives it back unchanged.
std::wstring quoteArgument(std::wstring_view arg);

// Built-in modules: a stand-in library (for example the one answering for "Shcore.dll") makes
// LoadLibrary of that name succeed in-process and GetProcAddress answer from resolve. Names are
// compared without case and without a ".dll" suffix. present, when given, says whether the module
// can be loaded now (LoadLibrary and GetModuleHandle fail with ERROR_MOD_NOT_FOUND otherwise).
// The system modules of win32/sysinfo.h are built in from the start.
using ModuleResolver = void* (*)(const char* procName);
using ModulePresence = bool (*)();
void registerBuiltinModule(std::string_view name, ModuleResolver resolve, ModulePresence present = nullptr);

}  // namespace qev::win32

#pragma GCC visibility pop
