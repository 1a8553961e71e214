// A window class whose procedure records every message it gets, and lets a test hook in.
#pragma once

#include "win32/clock.h"
#include "win32/process.h"
#include "win32/user.h"
#include "win32/user_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qev::win32::testing {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

class Recorder {
 public:
  using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;

  static Recorder& get() {
    static Recorder r;
    return r;
  }

  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    Recorder& r = get();
    Handler handler;
    {
      std::lock_guard lock(r.mu_);
      r.seen_.push_back({h, m, w, l});
      handler = r.handler_;
    }
    LRESULT result = 0;
    if (handler && handler(h, m, w, l, &result)) return result;
    return DefWindowProcW(h, m, w, l);
  }

  // Registers the class once per process (later calls see ERROR_CLASS_ALREADY_EXISTS).
  static const wchar_t* ClassName(UINT style = 0) {
    static std::map<UINT, std::wstring> names;
    static std::mutex mu;
    std::lock_guard lock(mu);
    auto& name = names[style];
    if (name.empty()) {
      name = L"QevRecorder" + std::to_wstring(style);
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.style = style;
      wc.lpfnWndProc = &Proc;
      wc.cbWndExtra = 16;
      wc.lpszClassName = name.c_str();
      RegisterClassExW(&wc);
    }
    return name.c_str();
  }

  void SetHandler(Handler h) {
    std::lock_guard lock(mu_);
    handler_ = std::move(h);
  }

  std::vector<Seen> Take() {
    std::lock_guard lock(mu_);
    std::vector<Seen> out;
    out.swap(seen_);
    return out;
  }

  // Messages of one kind list, in order (filtering out everything not in `keep`).
  std::vector<UINT> TakeOnly(std::initializer_list<UINT> keep) {
    std::vector<UINT> out;
    for (auto& s : Take())
      for (UINT k : keep)
        if (s.msg == k) out.push_back(s.msg);
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<Seen> seen_;
  Handler handler_;
};

inline HWND MakeWindow(DWORD style = WS_POPUP, HWND parent = nullptr, RECT r = {100, 100, 500, 400},
                       DWORD ex = 0, UINT classStyle = 0, const wchar_t* title = L"") {
  return CreateWindowExW(ex, Recorder::ClassName(classStyle), title, style, r.left, r.top, r.right - r.left,
                         r.bottom - r.top, parent, nullptr, nullptr, nullptr);
}

// Fixture of the user-side tests: each test starts on a fresh desktop with an empty recorder;
// top-level windows made through Make() are destroyed after it, and pending work is pumped.
class UserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::reset();
    Recorder::get().SetHandler(nullptr);
    Recorder::get().Take();
  }
  void TearDown() override {
    Recorder::get().SetHandler(nullptr);
    for (HWND h : made_) DestroyWindow(h);
    desktop::pumpPending();
  }
  // Child windows go with their parent, so only top-level ones are kept for TearDown.
  HWND Make(DWORD style = WS_POPUP, HWND parent = nullptr, RECT r = {100, 100, 500, 400}, DWORD ex = 0,
            UINT classStyle = 0) {
    HWND h = MakeWindow(style, parent, r, ex, classStyle);
    if (!(style & WS_CHILD)) made_.push_back(h);
    return h;
  }
  std::vector<HWND> made_;
};

}  // namespace qev::win32::testing
