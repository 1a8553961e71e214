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

#include "frame_testbed.h"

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
inline POINT CentreOf(HWND w, DuiLib::CControlUI* c) {
  RECT r = c->GetPos();
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ::ClientToScreen(w, &p);
  return p;
}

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

// Answers the next modal dialog of a window class by clicking one of its controls, from inside
// the dialog's own loop: a posted message looks for the shown dialog and posts itself again
// until it is there (no timer, so the manual clock needs no help).
class ModalAnswer {
 public:
  ModalAnswer(const wchar_t* className, const wchar_t* control) : className_(className), control_(control) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &ModalAnswer::Proc;
    wc.lpszClassName = L"ShareModalAnswer";
    ::RegisterClassExW(&wc);
    hwnd_ = ::CreateWindowExW(0, L"ShareModalAnswer", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::PostMessageW(hwnd_, WM_APP, 0, 0);
  }
  ~ModalAnswer() {
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
  }
  bool answered = false;
  // The dialog's texts when it was answered.
  std::vector<std::wstring> texts;

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<ModalAnswer*>(::GetWindowLongPtrW(h, GWLP_USERDATA));
    if (m == WM_APP && self) {
      self->Look();
      return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
  }
  void Look() {
    HWND d = ::FindWindowW(className_, nullptr);
    auto* pm = d && ::IsWindowVisible(d) ? DuiLib::CPaintManagerUI::FindPaintManager(d) : nullptr;
    auto* c = pm ? pm->FindControl(control_) : nullptr;
    if (!c) {
      if (++tries_ < 100000) ::PostMessageW(hwnd_, WM_APP, 0, 0);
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
  int tries_ = 0;
};

// Desktop associations of the test's own: PDF files and web addresses open with "true" (found on
// PATH), so a default program exists and really starts.
class AssociationScope {
 public:
  explicit AssociationScope(const std::filesystem::path& xdg) {
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("XDG_CONFIG_HOME", (xdg / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (xdg / "etc").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (xdg / "home").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (xdg / "data").c_str(), 1);
    Write(xdg / "data" / "mime" / "globs2", "50:application/pdf:*.pdf\n50:text/x-shellscript:*.sh\n");
    Write(xdg / "data" / "applications" / "viewer.desktop", "[Desktop Entry]\nType=Application\nExec=true %u\n");
    Write(xdg / "config" / "mimeapps.list",
          "[Default Applications]\napplication/pdf=viewer.desktop\ntext/x-shellscript=viewer.desktop\n"
          "x-scheme-handler/http=viewer.desktop\nx-scheme-handler/https=viewer.desktop\n");
  }
  ~AssociationScope() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  static void Write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace shareuitest
