// Second module of the one-copy test: posts to the maker's window, waits on its events, kills its
// timer, finds its kit window and reads the kit's globals; runs a thread timer of its own.
#include <UIlib.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "onecopy.h"

#define ONECOPY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> g_ticks{0};
UINT_PTR g_timer = 0;

void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) { ++g_ticks; }

bool Fail(char* why, int size, const char* step) {
  std::snprintf(why, static_cast<size_t>(size), "%s (last error %u)", step, GetLastError());
  return false;
}

}  // namespace

ONECOPY_EXPORT bool onecopy_use(const OneCopyObjects* o, char* why, int size) {
  wchar_t cls[64] = L"";
  if (!GetClassNameW(o->window, cls, 64) || std::wstring(cls) != L"OneCopyTarget")
    return Fail(why, size, "the class of the maker's window");
  if (!PostMessageW(o->window, kOneCopyPing, 0, 0)) return Fail(why, size, "PostMessage to the maker's window");
  if (WaitForSingleObject(o->namedEvent, 0) != WAIT_OBJECT_0)
    return Fail(why, size, "wait on the maker's named event handle");
  if (WaitForSingleObject(o->plainEvent, 0) != WAIT_OBJECT_0)
    return Fail(why, size, "wait on the maker's unnamed event handle");
  // Auto-reset: the wait above took the signal.
  if (WaitForSingleObject(o->plainEvent, 0) != WAIT_TIMEOUT) return Fail(why, size, "unnamed event stays taken");
  HANDLE byName = OpenEventA(SYNCHRONIZE, FALSE, kOneCopyEventName);
  if (!byName) return Fail(why, size, "OpenEvent by the maker's name");
  const DWORD named = WaitForSingleObject(byName, 0);
  CloseHandle(byName);
  if (named != WAIT_OBJECT_0) return Fail(why, size, "wait on the named event opened by name");
  if (!KillTimer(o->window, kOneCopyTimer)) return Fail(why, size, "KillTimer of the maker's timer");
  if (FindWindowW(kOneCopyKitClass, kOneCopyKitTitle) != o->kitWindow) return Fail(why, size, "FindWindow of the kit window");
  auto* kit = reinterpret_cast<DuiLib::CWindowWnd*>(GetWindowLongPtrW(o->kitWindow, GWLP_USERDATA));
  if (!kit || kit->GetHWND() != o->kitWindow) return Fail(why, size, "the kit's object behind the kit window");
  if (DuiLib::CTextTableUI::Global().GetText(kOneCopyTextKey) != DuiLib::CDuiString(L"made by maker"))
    return Fail(why, size, "the maker's text in the kit's language table");
  if (DuiLib::CPaintManagerUI::GetResourcePath() != DuiLib::CDuiString(L"/onecopy/skin/"))
    return Fail(why, size, "the maker's kit resource path");
  return true;
}

ONECOPY_EXPORT bool onecopy_user_timer() {
  g_ticks = 0;
  g_timer = SetTimer(nullptr, 0, 50, OnTick);
  return g_timer != 0;
}
ONECOPY_EXPORT int onecopy_user_ticks() { return g_ticks; }
ONECOPY_EXPORT bool onecopy_user_timer_end() { return KillTimer(nullptr, g_timer) != FALSE; }
