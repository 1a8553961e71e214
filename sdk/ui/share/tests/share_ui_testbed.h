// Test bed of the share windows that run while a share is on (highlight border, view menu,
// viewer's toolbar): the frame's fixture (UI thread, manual clock, built skin, language texts
// "T<id>"), a message recorder, and helpers that click a kit window's controls through injected
// input and paint one control into a recording canvas.
#pragma once

#include <UIlib.h>
#include <helpers/window.h>
#include <qevsdk/ui_msg_center.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qevtestbed/associations.h"
#include "qevtestbed/controls.h"
#include "qevtestbed/frame_testbed.h"

namespace shareuitest {

using namespace frametest;

inline bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

inline DuiLib::CControlUI* Find(DuiLib::CPaintManagerUI& pm, const wchar_t* name) { return pm.FindControl(name); }

// The centre of a control in screen coordinates.
inline POINT CentreOf(HWND w, DuiLib::CControlUI* c) { return qevtestbed::ScreenCentre(c, w); }

// A left click on the control through the desktop's input, then the pump.
inline void ClickControl(HWND w, DuiLib::CPaintManagerUI& pm, DuiLib::CControlUI* c) {
  ASSERT_NE(c, nullptr);
  pm.UpdateLayout();
  desktop::injectClick(desktop::MouseButton::Left, CentreOf(w, c));
  Pump();
}

// The queued UI messages recorded after the centre's 10 ms delay, as "id:payload" texts.
class QueuedMessages {
 public:
  explicit QueuedMessages(std::vector<int> ids) : rec_(std::move(ids)) {}
  std::vector<std::string> Take() {
    AdvanceMs(20, 10);
    std::vector<std::string> out;
    for (auto& r : rec_.got) out.push_back(std::to_string(r.id) + ":" + std::to_string(reinterpret_cast<intptr_t>(r.payload)));
    rec_.got.clear();
    return out;
  }

 private:
  MsgRecorder rec_;
};

// Answers the next modal dialog of a window class by clicking one of its controls from inside
// the dialog's own loop: once a message sent to a shown window of the class is seen, a posted
// message clicks the control (the modal loop retrieves it; no timer, so the manual clock needs
// no help).
class ModalAnswer {
 public:
  ModalAnswer(const wchar_t* className, const wchar_t* control) : className_(className), control_(control) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &ModalAnswer::Proc;
    wc.lpszClassName = L"ShareModalAnswer";
    ::RegisterClassExW(&wc);
    hwnd_ = ::CreateWindowExW(0, L"ShareModalAnswer", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    Current() = this;
    hook_ = ::SetWindowsHookExW(WH_CALLWNDPROC, &ModalAnswer::Hook, nullptr, ::GetCurrentThreadId());
  }
  ~ModalAnswer() {
    if (hook_) ::UnhookWindowsHookEx(hook_);
    Current() = nullptr;
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
  }
  bool answered = false;
  // The dialog's texts when it was answered.
  std::vector<std::wstring> texts;

 private:
  static ModalAnswer*& Current() {
    static ModalAnswer* current = nullptr;
    return current;
  }
  static LRESULT CALLBACK Hook(int code, WPARAM w, LPARAM l) {
    ModalAnswer* self = Current();
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(l);
    if (self && !self->posted_ && cwp && cwp->hwnd && ::IsWindowVisible(cwp->hwnd)) {
      wchar_t cls[128] = {};
      ::GetClassNameW(cwp->hwnd, cls, 127);
      if (std::wstring_view(cls) == self->className_) {
        self->posted_ = true;
        ::PostMessageW(self->hwnd_, WM_APP, 0, 0);
      }
    }
    return ::CallNextHookEx(nullptr, code, w, l);
  }
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_APP && Current() && Current()->hwnd_ == h) {
      Current()->Look();
      return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
  }
  void Look() {
    HWND d = ::FindWindowW(className_, nullptr);
    auto* pm = d && ::IsWindowVisible(d) ? DuiLib::CPaintManagerUI::FindPaintManager(d) : nullptr;
    auto* c = pm ? pm->FindControl(control_) : nullptr;
    if (!c) {
      if (++tries_ < 1000) ::PostMessageW(hwnd_, WM_APP, 0, 0);
      return;
    }
    for (const wchar_t* n : {L"prompt_text", L"btn_ok", L"btn_cancel"})
      if (auto* t = pm->FindControl(n)) texts.push_back(t->GetText().GetData());
    pm->UpdateLayout();
    answered = true;
    desktop::injectClick(desktop::MouseButton::Left, CentreOf(d, c));
  }
  const wchar_t* className_;
  const wchar_t* control_;
  HWND hwnd_ = nullptr;
  HHOOK hook_ = nullptr;
  bool posted_ = false;
  int tries_ = 0;
};

using qevtestbed::AssociationScope;

}  // namespace shareuitest
