// Second process of the magnifier tests: on its in-memory desktop (a red and a blue window), a
// delegating magnifier worker in mode 1 shows its host window over 0,0-320,240 and prints the
// host's handle; it leaves on "quit" (or end of input).
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "jix/capture_options.h"
#include "jix/magnifier_capturer.h"
#include "jix/monitor_manager.h"
#include "win32/gdi_test.h"
#include "win32/system_test.h"
#include "win32/user_test.h"

namespace {

struct Quiet : jix::MagnifierCapturer::Observer {
  void onCaptureTarget(int, uintptr_t, HWND) override {}
  void onHostRectChanged(LONG, LONG, LONG, LONG) override {}
};

HWND window(RECT r, COLORREF color) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"QevMagHelperWindow";
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  qev::win32::gdi::setWindowColor(h, color);
  return h;
}

}  // namespace

int main() {
  qev::win32::os::Profile p;
  p.major = 6;
  p.minor = 3;
  p.build = 9600;
  qev::win32::os::setProfile(p);
  std::vector<qev::win32::desktop::Monitor> monitors(2);
  monitors[0].rcMonitor = monitors[0].rcWork = RECT{0, 0, 1920, 1080};
  monitors[0].primary = true;
  monitors[1].rcMonitor = monitors[1].rcWork = RECT{1920, 0, 3840, 1080};
  qev::win32::desktop::setMonitors(monitors);
  jix::MonitorManager::instance().forceUpdate = true;
  jix::MonitorManager::instance().update();
  jix::GlobalCaptureOptions::instance().isCaptureHost = true;  // the parent captures the host window
  window({0, 0, 160, 240}, RGB(0xFF, 0, 0));
  window({160, 0, 320, 240}, RGB(0, 0, 0xFF));
  Quiet quiet;
  jix::MagnifierCapturer c(&quiet, false);
  jix::ScreenFrame frame;
  const int r = c.capture(frame, RECT{0, 0, 320, 240}, 0, nullptr);
  if (r != -21 || c.lib->mode != 1) {
    std::printf("error %d mode %d\n", r, c.lib->mode);
    return 1;
  }
  std::printf("host %lx\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c.lib->hostWindow)));
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
  }
  return 0;
}
