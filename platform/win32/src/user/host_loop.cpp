// The message-loop functions under their plain names as well, for hosts written in C (see
// win32/host_loop.h); the C++ names stay what the rest of the project links.
#include <windows.h>

#define QEV_C_NAME(name) __asm__(#name) __attribute__((visibility("default"), used))

BOOL CGetMessageW(LPMSG m, HWND h, UINT lo, UINT hi) QEV_C_NAME(GetMessageW);
BOOL CPeekMessageW(LPMSG m, HWND h, UINT lo, UINT hi, UINT remove) QEV_C_NAME(PeekMessageW);
BOOL CTranslateMessage(const MSG* m) QEV_C_NAME(TranslateMessage);
LRESULT CDispatchMessageW(const MSG* m) QEV_C_NAME(DispatchMessageW);
void CPostQuitMessage(int code) QEV_C_NAME(PostQuitMessage);
BOOL CWaitMessage() QEV_C_NAME(WaitMessage);
DWORD CMsgWaitForMultipleObjects(DWORD n, const HANDLE* hs, BOOL all, DWORD ms, DWORD mask)
    QEV_C_NAME(MsgWaitForMultipleObjects);

BOOL CGetMessageW(LPMSG m, HWND h, UINT lo, UINT hi) { return GetMessageW(m, h, lo, hi); }
BOOL CPeekMessageW(LPMSG m, HWND h, UINT lo, UINT hi, UINT remove) { return PeekMessageW(m, h, lo, hi, remove); }
BOOL CTranslateMessage(const MSG* m) { return TranslateMessage(m); }
LRESULT CDispatchMessageW(const MSG* m) { return DispatchMessageW(m); }
void CPostQuitMessage(int code) { PostQuitMessage(code); }
BOOL CWaitMessage() { return WaitMessage(); }
DWORD CMsgWaitForMultipleObjects(DWORD n, const HANDLE* hs, BOOL all, DWORD ms, DWORD mask) {
  return MsgWaitForMultipleObjects(n, hs, all, ms, mask);
}
