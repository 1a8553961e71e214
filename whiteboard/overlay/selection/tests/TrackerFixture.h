// A popup window on the test thread (client area = window rectangle at the screen origin) and a
// 400 x 300 memory bitmap to paint frames on; helpers to script the mouse loops with posted
// messages and to read what was posted back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <windows.h>

#include "win32/gdi_draw.h"
#include "win32/user_test.h"

class OverlayWindowTest : public ::testing::Test {
 protected:
  static constexpr UINT kReleaseCaptureMsg = WM_APP + 1;

  void SetUp() override {
    qev::win32::desktop::reset();
    static ATOM atom = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &OverlayWindowTest::proc;
      wc.lpszClassName = L"QevSelectionTestWindow";
      return RegisterClassExW(&wc);
    }();
    ASSERT_NE(atom, 0);
    window_ = CreateWindowExW(0, L"QevSelectionTestWindow", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    dispatched().clear();
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 400;
    bi.bmiHeader.biHeight = -300;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    memDc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(memDc_, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    ASSERT_NE(bitmap_, nullptr);
    oldBitmap_ = SelectObject(memDc_, bitmap_);
    fill(0x00336699u);
  }

  void TearDown() override {
    if (GetCapture() != nullptr) ReleaseCapture();
    SelectObject(memDc_, oldBitmap_);
    DeleteObject(bitmap_);
    DeleteDC(memDc_);
    DestroyWindow(window_);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
      if (m.message == WM_PAINT) DispatchMessageW(&m);
  }

  void fill(uint32_t v) {
    for (int i = 0; i < 400 * 300; ++i) bits_[i] = v;
  }
  uint32_t px(int x, int y) const { return bits_[y * 400 + x] & 0x00FFFFFFu; }

  void post(UINT msg, int x, int y, WPARAM flags = 0) {
    PostMessageW(window_, msg, flags, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  }
  void postKey(UINT vk) { PostMessageW(window_, WM_KEYDOWN, vk, 0); }

  // Messages left for the window after a loop (removed), in order.
  std::vector<UINT> leftMessages() {
    std::vector<UINT> out;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_PAINT) {
        DispatchMessageW(&m);  // validates; a paint would come back otherwise
        continue;
      }
      out.push_back(m.message);
    }
    return out;
  }

  // Messages the window procedure saw.
  static std::vector<UINT>& dispatched() {
    static std::vector<UINT> seen;
    return seen;
  }

  static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    dispatched().push_back(msg);
    if (msg == kReleaseCaptureMsg) ReleaseCapture();
    if (msg == WM_APP + 2) PostQuitMessage(7);
    return DefWindowProcW(w, msg, wp, lp);
  }

  HWND window_ = nullptr;
  HDC memDc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  uint32_t* bits_ = nullptr;
};
