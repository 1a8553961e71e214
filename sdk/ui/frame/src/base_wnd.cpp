#include "qevframe/base_wnd.h"

#include <qevsdk/sdk_log.h>
#include <qevsdk/window_helpers.h>

#include "qevframe/kit_controls.h"

#include <atomic>
#include <cmath>
#include <mutex>

namespace qev::frame {

namespace {
std::atomic<double> g_scale{0.0};
std::once_flag g_fatalOnce;
}  // namespace

double DpiToScale(UINT dpi) {
  static constexpr double kSteps[][2] = {{3, 9999}, {2, 3}, {1.75, 2}, {1.5, 1.75}, {1.25, 1.5}, {1, 1.25}};
  double scale = 1.0;
  for (const auto& s : kSteps) {
    if ((s[0] + s[1]) * 96 / 2 < double(dpi)) break;
    scale = s[0];
  }
  return scale;
}

int Scaled(int size) { return int(std::ceil(double(size) * GetDpiScale())); }

void ResetDpiScale() { g_scale = 0.0; }

void InstallFatalHandler() {
  std::call_once(g_fatalOnce, [] {
    // The SDK lives inside its host's process: a window without its layout is not created, the
    // process goes on.
    DuiLib::SetFatalHandlerUI([](LPCTSTR caption, LPCTSTR text, int) {
      ::MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONERROR);
      LOGE << "layout failed to load: " << std::wstring(text ? text : L"");
    });
  });
}

}  // namespace qev::frame

double GetDpiScale() {
  double s = qev::frame::g_scale.load();
  if (s > 0) return s;
  UINT dpiX = USER_DEFAULT_SCREEN_DPI, dpiY = USER_DEFAULT_SCREEN_DPI;
  HMONITOR mon = ::MonitorFromWindow(::GetDesktopWindow(), MONITOR_DEFAULTTONEAREST);
  if (!mon || FAILED(::GetDpiForMonitor(mon, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) dpiX = USER_DEFAULT_SCREEN_DPI;
  s = qev::frame::DpiToScale(dpiX);
  qev::frame::g_scale = s;
  return s;
}

qevBaseWndImpl::qevBaseWndImpl() { qev::frame::InstallFatalHandler(); }
qevBaseWndImpl::~qevBaseWndImpl() = default;

qevBaseWndImpl* qevBaseWndImpl::SetCenterMode(int mode, HWND reference) {
  m_centerMode = mode;
  if (mode == 1) m_centerRef = reference;
  return this;
}

void qevBaseWndImpl::CenterWindowSize(int width, int height) {
  m_centerWidth = width;
  m_centerHeight = height;
  m_centerOnCreate = true;
  if (m_hWnd && ::IsWindow(m_hWnd)) CenterOnCreate(width, height);
}

void qevBaseWndImpl::CenterOnCreate(int width, int height) {
  RECT rc{};
  ::GetWindowRect(m_hWnd, &rc);
  if (width < 0) width = rc.right - rc.left;
  if (height < 0) height = rc.bottom - rc.top;
  RECT ref{};
  switch (m_centerMode) {
    case 1: ::GetWindowRect(m_centerRef, &ref); break;
    case 2: GetSecondaryMonitorRect(ref); break;
    default: {
      POINT pt{};
      ::GetCursorPos(&pt);
      ref = GetMonitorWorkAreaAtPoint(pt.x, pt.y);
      break;
    }
  }
  int x = ref.left + (ref.right - ref.left - width) / 2;
  int y = ref.top + (ref.bottom - ref.top - height) / 2;
  ::MoveWindow(m_hWnd, x, y, width, height, TRUE);
}

LRESULT qevBaseWndImpl::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT r = DuiLib::WindowImplBase::HandleMessage(uMsg, wParam, lParam);
  if (uMsg == WM_CREATE && r == 0 && m_centerOnCreate) CenterOnCreate(m_centerWidth, m_centerHeight);
  return r;
}

DuiLib::CControlUI* qevShadeTransWnd::CreateControl(LPCTSTR pstrClass) {
  if (pstrClass && std::wstring(pstrClass) == L"MenuLayout") return new CMenuLayout;
  return nullptr;
}

qevBaseWnd::qevBaseWnd() { qev::frame::InstallFatalHandler(); }
qevBaseWnd::~qevBaseWnd() = default;
