// First module of the one-copy test: makes a window with a timer, two events and a kit window,
// and leaves a text in the kit's language table and a kit resource path.
#include <UIlib.h>

#include <atomic>

#include "onecopy.h"

#define ONECOPY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> g_timerTicks{0};
std::atomic<int> g_pings{0};

LRESULT CALLBACK TargetProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER && wp == kOneCopyTimer) {
    ++g_timerTicks;
    return 0;
  }
  if (msg == kOneCopyPing) {
    ++g_pings;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class KitWindow : public DuiLib::CWindowWnd {
 protected:
  LPCTSTR GetWindowClassName() const override { return kOneCopyKitClass; }
};

KitWindow* g_kit = nullptr;
DuiLib::CDuiString g_previousResourcePath;

}  // namespace

ONECOPY_EXPORT bool onecopy_make(OneCopyObjects* out) {
  g_timerTicks = 0;
  g_pings = 0;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = TargetProc;
  wc.lpszClassName = L"OneCopyTarget";
  if (!RegisterClassExW(&wc)) return false;
  out->window = CreateWindowExW(0, L"OneCopyTarget", L"target", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  if (!out->window || SetTimer(out->window, kOneCopyTimer, 100, nullptr) != kOneCopyTimer) return false;
  out->namedEvent = CreateEventA(nullptr, TRUE, TRUE, kOneCopyEventName);
  out->plainEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  if (!out->namedEvent || !out->plainEvent) return false;
  g_kit = new KitWindow;
  out->kitWindow = g_kit->Create(nullptr, kOneCopyKitTitle, WS_OVERLAPPEDWINDOW, 0, 0, 0, 200, 100);
  if (!out->kitWindow) return false;
  DuiLib::CTextTableUI::Global().SetText(kOneCopyTextKey, L"made by maker");
  g_previousResourcePath = DuiLib::CPaintManagerUI::GetResourcePath();
  DuiLib::CPaintManagerUI::SetResourcePath(L"/onecopy/skin");
  return true;
}

ONECOPY_EXPORT int onecopy_timer_ticks() { return g_timerTicks; }
ONECOPY_EXPORT int onecopy_pings() { return g_pings; }

ONECOPY_EXPORT void onecopy_end(const OneCopyObjects* objects) {
  CloseHandle(objects->namedEvent);
  CloseHandle(objects->plainEvent);
  DestroyWindow(objects->window);
  if (g_kit) {
    DestroyWindow(g_kit->GetHWND());
    delete g_kit;
    g_kit = nullptr;
  }
  UnregisterClassW(L"OneCopyTarget", nullptr);
  UnregisterClassW(kOneCopyKitClass, nullptr);
  DuiLib::CTextTableUI::Global().SetText(kOneCopyTextKey, L"");
  DuiLib::CPaintManagerUI::SetResourcePath(g_previousResourcePath);
}
