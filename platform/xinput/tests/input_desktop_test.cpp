#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "xinput/input.h"
#include "xloss/server_loss.h"

namespace {

using xinput::INPUT;

struct KeyCase {
  uint16_t vk;
  unsigned long keysym;
};

class VirtualKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VirtualKeyTable, NamesTheKeyOfTheVirtualKeyCode) {
  EXPECT_EQ(xinput::virtualKeyToKeysym(GetParam().vk), GetParam().keysym);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, VirtualKeyTable,
    ::testing::Values(KeyCase{0x41, XK_a}, KeyCase{0x5A, XK_z}, KeyCase{0x30, XK_0}, KeyCase{0x39, XK_9},
                      KeyCase{0x60, XK_KP_0}, KeyCase{0x70, XK_F1}, KeyCase{0x87, XK_F24},
                      KeyCase{VK_CONTROL, XK_Control_L}, KeyCase{VK_SHIFT, XK_Shift_L},
                      KeyCase{VK_MENU, XK_Alt_L}, KeyCase{VK_LWIN, XK_Super_L},
                      KeyCase{VK_CAPITAL, XK_Caps_Lock}, KeyCase{0x0D, XK_Return}, KeyCase{0xBA, XK_semicolon},
                      KeyCase{0xDE, XK_apostrophe},
                      // Codes without a key: mouse buttons, unassigned, the IME keys.
                      KeyCase{0x01, 0}, KeyCase{0x88, 0}, KeyCase{0x15, 0}, KeyCase{0xFF, 0}));

TEST(RecordingInputDesktop, CapsLockPressTogglesTheStateItReports) {
  xinput::RecordingInputDesktop d;
  EXPECT_EQ(d.GetKeyState(VK_CAPITAL) & 1, 0);
  INPUT in[2] = {};
  in[0].type = in[1].type = xinput::INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = VK_CAPITAL;
  in[1].ki.dwFlags = xinput::KEYEVENTF_KEYUP;
  EXPECT_EQ(d.SendInput(2, in, sizeof(INPUT)), 2u);
  EXPECT_EQ(d.GetKeyState(VK_CAPITAL) & 1, 1);
  EXPECT_EQ(d.SendInput(2, in, 12), 0u);  // a wrong record size injects nothing
  ASSERT_EQ(d.calls().size(), 2u);
  EXPECT_EQ(d.calls()[1].cbSize, 12);
}

TEST(X11InputDesktop, NoDisplayGivesNoDesktop) {
  EXPECT_EQ(xinput::CreateX11InputDesktop(""), nullptr);
  EXPECT_EQ(xinput::CreateX11InputDesktop(":9999"), nullptr);
}

// How the desktop's connection meets the loss of its server: at the next call, or under a call on
// another thread, with the next calls and the desktop's end on this one.
enum class Loss { AtTheNextCall, UnderACallElsewhere };

void outliveTheServer(Loss loss) {
  qev::testsupport::Xvfb xvfb;
  QEV_START_XVFB(xvfb);
  auto desktop = xinput::CreateX11InputDesktop(xvfb.display().c_str());
  ASSERT_NE(desktop, nullptr);
  INPUT click[2] = {};
  click[0].type = click[1].type = xinput::INPUT_MOUSE;
  click[0].mi.dwFlags = xinput::MOUSEEVENTF_LEFTDOWN;
  click[1].mi.dwFlags = xinput::MOUSEEVENTF_LEFTUP;
  ASSERT_EQ(desktop->SendInput(2, click, sizeof(INPUT)), 2u);

  uint32_t sent = 2;
  if (loss == Loss::AtTheNextCall) {
    xvfb.stop();
    sent = desktop->SendInput(2, click, sizeof(INPUT));
  } else {
    ASSERT_TRUE(qev::xloss::testing::killUnderACall(xvfb, [&] { sent = desktop->SendInput(2, click, sizeof(INPUT)); }))
        << "the call never waited for the server";
  }
  EXPECT_EQ(sent, 0u) << "no server took the records";
  EXPECT_FALSE(desktop->SetCursorPos(5, 5));
  EXPECT_EQ(desktop->SendInput(2, click, sizeof(INPUT)), 0u);
  EXPECT_EQ(desktop->GetKeyState(VK_CAPITAL), 0);
  desktop.reset();
}

// The calls fail from the loss on and the process goes on (Xlib's own way is to end it), in a child
// of its own that reaches its end only if it did.
TEST(X11InputDesktopDeathTest, CallsFailOnceTheServerWentAwayAndTheProcessGoesOn) {
  ASSERT_EQ(access(qev::testsupport::xvfbPath().c_str(), X_OK), 0)
      << "Xvfb is not installed (Debian package xvfb, tools/packages.txt)";
  for (const Loss loss : {Loss::AtTheNextCall, Loss::UnderACallElsewhere}) {
    SCOPED_TRACE(loss == Loss::AtTheNextCall ? "at the next call" : "under a call on another thread");
    qev::xloss::testing::expectTheProcessGoesOn([loss] { outliveTheServer(loss); });
  }
}

}  // namespace
