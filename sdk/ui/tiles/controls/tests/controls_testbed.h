// Test bed of the tile controls: the frame's fixture around one kit window of the test's own.
#pragma once

#include "qevtestbed/frame_testbed.h"

namespace frametest {

// The fixture around one kit window of the test's own: `Window` made `Width` x `Height` at the
// origin, shown and laid out; destroyed after each case.
template <class Window, int Width, int Height>
class KitWindowTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_NE(w_.Create(nullptr, L"kit window", WS_POPUP | WS_VISIBLE, 0, 0, 0, Width, Height), nullptr);
    w_.m_pm.UpdateLayout();
  }
  void TearDown() override {
    ::DestroyWindow(w_.GetHWND());
    FrameTest::TearDown();
  }
  template <class T>
  T* Find(const wchar_t* name) {
    return static_cast<T*>(w_.m_pm.FindControl(name));
  }
  Window w_;
};

}  // namespace frametest
