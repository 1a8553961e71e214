/* The message loop of a thread, with C linkage as the platform has it, for host programs written
 * in C: a host of the meeting SDK runs it on the thread that called InitSDK. In C++ the same
 * functions come from <windows.h>. */
#ifndef WIN32_HOST_LOOP_H
#define WIN32_HOST_LOOP_H

#ifdef __cplusplus
#include <windows.h>
#else
#include <stdint.h>

#pragma GCC visibility push(default)

typedef int BOOL;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef void* HANDLE;
typedef struct HWND__* HWND;
typedef struct tagPOINT {
  int32_t x;
  int32_t y;
} POINT;
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG;

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define QS_ALLINPUT 0x00FF
#define WAIT_TIMEOUT 258

/* hWnd null: any message of the thread. GetMessageW returns 0 on WM_QUIT. */
BOOL GetMessageW(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
void PostQuitMessage(int exitCode);
BOOL WaitMessage(void);
/* Waits on the handles and on the thread's queue; milliseconds of the platform's clock. */
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);

#pragma GCC visibility pop
#endif

#endif
