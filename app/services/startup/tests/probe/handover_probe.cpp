// The single-instance entry with a plain root window in place of the start-up: the first instance
// makes "OutMeetingWindow", publishes it and records what it is sent; a later one hands over.
// Environment: QEV_PROBE_RECORD (file of received messages), QEV_PROBE_PUBLISHED (semaphore released
// after publishing), QEV_PROBE_HOLD (semaphore awaited before publishing).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/single_instance.h"

namespace {

void Record(const std::string& line) {
  if (const char* file = std::getenv("QEV_PROBE_RECORD")) std::ofstream(file, std::ios::app) << line << "\n";
}

LRESULT CALLBACK RootProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case client::kMsgBringToFront: Record("3028"); return 0;
    case client::kMsgAfterBringToFront: Record("3032"); return DefWindowProcW(hwnd, msg, wp, lp);
    case WM_COPYDATA: {
      const auto link = client::ReadHandOverLink(reinterpret_cast<const COPYDATASTRUCT*>(lp));
      Record(link ? "copydata:" + *link : std::string("copydata-refused"));
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      PostQuitMessage(0);
      return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

int RunPlainWindow(HINSTANCE, int) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpszClassName = L"OutMeetingWindow";
  wc.lpfnWndProc = RootProc;
  RegisterClassExW(&wc);
  HWND root = CreateWindowExW(0, L"OutMeetingWindow", L"OutMeetingWindow", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
  if (const char* hold = std::getenv("QEV_PROBE_HOLD")) {
    HANDLE sem = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, hold);
    if (sem != nullptr) WaitForSingleObject(sem, INFINITE);
  }
  client::PublishInstance(root);
  if (const char* published = std::getenv("QEV_PROBE_PUBLISHED")) {
    HANDLE sem = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, published);
    if (sem != nullptr) ReleaseSemaphore(sem, 1, nullptr);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  client::CloseShareMemory();
  return 0;
}

}  // namespace

int main() { return client::SingleInstanceEntry(nullptr, GetCommandLineW(), SW_SHOWNORMAL, &RunPlainWindow); }
