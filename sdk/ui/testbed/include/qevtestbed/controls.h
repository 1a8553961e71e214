// A kit window's controls as a test reads and clicks them.
#pragma once

#include <UIlib.h>
#include <windows.h>

#include <string>

namespace qevtestbed {

// The control's text; "<missing>" when the window has no control of that name.
inline std::wstring Text(DuiLib::CPaintManagerUI& pm, const wchar_t* name) {
  auto* c = pm.FindControl(name);
  return c ? std::wstring(c->GetText().GetData()) : std::wstring(L"<missing>");
}

inline bool Visible(DuiLib::CPaintManagerUI& pm, const wchar_t* name) {
  auto* c = pm.FindControl(name);
  return c && c->IsVisible();
}

// The centre of the control in screen coordinates; `window` is the one whose client area holds
// the control (by default its manager's paint window).
inline POINT ScreenCentre(DuiLib::CControlUI* c, HWND window = nullptr) {
  const RECT r = c->GetPos();
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ::ClientToScreen(window ? window : c->GetManager()->GetPaintWindow(), &p);
  return p;
}

}  // namespace qevtestbed
