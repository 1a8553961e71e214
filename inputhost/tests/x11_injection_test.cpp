// OrvoFenn injecting into a private Xvfb display: the pointer, clicks, the wheel and keys reach a
// window of the test.
// GoogleTest before Xlib: Xlib's macros (None, Bool) break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/XKBlib.h>
#include <X11/keysym.h>
// clang-format on
#include <unistd.h>

#include <limits>

#include <chrono>
#include <memory>
#include <thread>

#include "fenn_parent.h"
#include "qev/testsupport/display.h"
#include "x_display.h"

namespace {

using namespace std::chrono_literals;
using fenn::testing::FennParent;
using fenn::testing::TestWindow;

constexpr int kWinX = 100, kWinY = 100;

class X11Injection : public ::testing::Test {
 protected:
  void SetUp() override {
    QEV_START_XVFB(server_);
    ASSERT_TRUE(window_.open(server_.display(), kWinX, kWinY, 400, 300));
    FennParent::Options o;
    o.log = false;
    o.display = server_.display();
    parent_ = std::make_unique<FennParent>(o);
    parent_->spawn();
  }
  void TearDown() override {
    if (parent_) {
      parent_->send(fenn::ipc::kInputCmdTerminate);
      EXPECT_EQ(parent_->waitExit(15s), std::optional<int>(0));
    }
  }
  void handshake() {
    ASSERT_TRUE(parent_->initClient(getpid()));
    ASSERT_TRUE(parent_->waitEvent(fenn::ipc::kInputEvtOnInitConfirm, 10s));
  }
  bool pointerReaches(int x, int y, std::chrono::milliseconds t) {
    const auto end = std::chrono::steady_clock::now() + t;
    do {
      int px = -1, py = -1;
      if (window_.pointer(px, py) && px == x && py == y) return true;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  qev::testsupport::Xvfb server_;
  TestWindow window_;
  std::unique_ptr<FennParent> parent_;
};

TEST_F(X11Injection, PointerStaysBeforeTheHandshakeAndLandsAfterIt) {
  int x0 = 0, y0 = 0;
  ASSERT_TRUE(window_.pointer(x0, y0));
  ASSERT_TRUE(parent_->mouse(4, 0, 37.9f, 41.2f));
  // Let the host see the refused move; a heart beat shows it has run past it.
  ASSERT_TRUE(parent_->waitEvent(fenn::ipc::kInputEvtHeartBeat, 5s));
  int x = 0, y = 0;
  ASSERT_TRUE(window_.pointer(x, y));
  EXPECT_EQ(x, x0);
  EXPECT_EQ(y, y0);
  handshake();
  ASSERT_TRUE(parent_->mouse(4, 0, 250.7f, 180.2f));
  EXPECT_TRUE(pointerReaches(250, 180, 10s));
  // Points off the screen end at its edge; values that are not numbers move nothing.
  ASSERT_TRUE(parent_->mouse(4, 0, -50.0f, 1e30f));
  EXPECT_TRUE(pointerReaches(0, 767, 10s));
  ASSERT_TRUE(parent_->mouse(4, 0, std::numeric_limits<float>::quiet_NaN(), 5.0f));
  ASSERT_TRUE(parent_->mouse(4, 0, 300.0f, 200.0f));
  EXPECT_TRUE(pointerReaches(300, 200, 10s));
}

TEST_F(X11Injection, DoubleRightClickAndWheelReachTheWindow) {
  handshake();
  ASSERT_TRUE(parent_->mouse(2, 2, kWinX + 50.0f, kWinY + 60.0f));
  for (int i = 0; i < 2; ++i) {
    auto press = window_.waitEvent([](const XEvent& e) { return e.type == ButtonPress; }, 10s);
    ASSERT_TRUE(press) << i;
    EXPECT_EQ(press->xbutton.button, 3u);
    EXPECT_EQ(press->xbutton.x, 50);
    EXPECT_EQ(press->xbutton.y, 60);
    auto release = window_.waitEvent([](const XEvent& e) { return e.type == ButtonRelease; }, 10s);
    ASSERT_TRUE(release) << i;
    EXPECT_EQ(release->xbutton.button, 3u);
  }
  // Half a notch waits; the second half makes one click of the vertical wheel, away from the user.
  ASSERT_TRUE(parent_->mouse(5, 0, 0, 0, 0, 0.5f));
  ASSERT_TRUE(parent_->mouse(5, 0, 0, 0, 0, 0.5f));
  ASSERT_TRUE(parent_->mouse(5, 0, 0, 0, -1.0f, 0));
  auto up = window_.waitEvent([](const XEvent& e) { return e.type == ButtonPress; }, 10s);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->xbutton.button, 4u);
  auto left = window_.waitEvent([](const XEvent& e) { return e.type == ButtonPress; }, 10s);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->xbutton.button, 6u);
}

TEST_F(X11Injection, CtrlShiftAReachesTheFocusedWindowWithItsModifiers) {
  handshake();
  ASSERT_TRUE(parent_->key(1, 0x41, 0x03));
  const KeyCode a = XKeysymToKeycode(window_.display(), XK_a);
  auto press = window_.waitEvent([a](const XEvent& e) { return e.type == KeyPress && e.xkey.keycode == a; }, 10s);
  ASSERT_TRUE(press);
  EXPECT_TRUE(press->xkey.state & ControlMask);
  EXPECT_TRUE(press->xkey.state & ShiftMask);
  auto release = window_.waitEvent([a](const XEvent& e) { return e.type == KeyRelease && e.xkey.keycode == a; }, 10s);
  ASSERT_TRUE(release);
}

TEST_F(X11Injection, CapsLockEndsInTheSendersState) {
  handshake();
  ASSERT_FALSE(window_.capsLockOn());
  const KeyCode b = XKeysymToKeycode(window_.display(), XK_b);
  auto keyDone = [&] {
    return window_.waitEvent([b](const XEvent& e) { return e.type == KeyRelease && e.xkey.keycode == b; }, 10s);
  };
  ASSERT_TRUE(parent_->key(1, 0x42, 0x08));
  ASSERT_TRUE(keyDone());
  EXPECT_TRUE(window_.capsLockOn());
  ASSERT_TRUE(parent_->key(1, 0x42, 0x08));  // already on: stays on
  ASSERT_TRUE(keyDone());
  EXPECT_TRUE(window_.capsLockOn());
  ASSERT_TRUE(parent_->key(1, 0x42, 0x00));
  ASSERT_TRUE(keyDone());
  EXPECT_FALSE(window_.capsLockOn());
}

}  // namespace
