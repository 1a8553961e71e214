// A thread that ends with a kit window left: the window model destroys the window at the thread's
// end, and the paint manager that its procedure deletes then must not touch the thread's list of
// managers, which may already be gone.
#include <UIlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

std::atomic<int> g_deleted{0};

LRESULT CALLBACK OwningProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCDESTROY) {
    delete reinterpret_cast<DuiLib::CPaintManagerUI*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    ++g_deleted;
  }
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

TEST(ThreadEnd, AManagerDeletedWithItsWindowAtTheThreadsEndLeavesTheListAlone) {
  g_deleted = 0;
  const std::wstring name = L"DuiThreadEnd" + std::to_wstring(::GetCurrentProcessId());
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = OwningProc;
  wc.lpszClassName = name.c_str();
  ASSERT_NE(::RegisterClassExW(&wc), 0);
  HWND window = nullptr;
  std::thread([&] {
    // The window first, then the manager: the thread's list of managers starts after the window
    // model's state of the thread, so it ends before the model destroys the window.
    window = ::CreateWindowExW(0, name.c_str(), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    auto* pm = new DuiLib::CPaintManagerUI();
    pm->Init(window, L"left");
    EXPECT_EQ(DuiLib::CPaintManagerUI::FindPaintManager(window), pm);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pm));
  }).join();
  EXPECT_FALSE(::IsWindow(window));
  EXPECT_EQ(g_deleted.load(), 1);
  ::UnregisterClassW(name.c_str(), nullptr);
}

}  // namespace
