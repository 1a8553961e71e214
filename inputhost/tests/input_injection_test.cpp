// Mouse and keyboard commands against the recording desktop: what reaches SetCursorPos and
// SendInput, record by record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <unistd.h>
#include <string>
#include <vector>

#include "fenn/input_injection.h"
#include "fenn/ipc_host.h"
#include "jix/ipc/records.h"

namespace {

using jix::ipc::writeField;

struct Cmd {
  bool keyboard;
  int32_t a, b;  // mouse: action, button; keyboard: kind, key
  float x, y, wx, wy;
  int32_t modifiers;
};

Cmd Mouse(int32_t action, int32_t button, float x, float y) { return {false, action, button, x, y, 0, 0, 0}; }
Cmd Wheel(float wx, float wy) { return {false, 5, 0, 0, 0, wx, wy, 0}; }
Cmd Key(int32_t kind, int32_t key, int32_t mods) { return {true, kind, key, 0, 0, 0, 0, mods}; }

fenn::ipc::Command toCommand(const Cmd& c) {
  fenn::ipc::Command cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  cmd.type = c.keyboard ? 6 : 5;
  writeField<int32_t>(&cmd, 4, c.a);
  writeField<int32_t>(&cmd, 8, c.b);
  if (c.keyboard) {
    writeField<int32_t>(&cmd, 12, c.modifiers);
  } else {
    writeField<float>(&cmd, 12, c.x);
    writeField<float>(&cmd, 16, c.y);
    writeField<float>(&cmd, 20, c.wx);
    writeField<float>(&cmd, 24, c.wy);
  }
  return cmd;
}

// "pos(x,y)" for a cursor move; "send[...]" for a SendInput call with "m<flags>" or
// "m<flags>:<data>" per mouse record and "+vk"/"-vk" (hex) per key press/release.
std::string describe(const xinput::RecordingInputDesktop& d) {
  std::string out;
  for (const auto& c : d.calls()) {
    if (!out.empty()) out += ' ';
    if (c.kind == xinput::RecordingInputDesktop::Call::kCursor) {
      out += "pos(" + std::to_string(c.x) + "," + std::to_string(c.y) + ")";
      continue;
    }
    out += "send[";
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
      const xinput::INPUT& in = c.inputs[i];
      char buf[48];
      if (in.type == xinput::INPUT_MOUSE) {
        if (in.mi.mouseData)
          std::snprintf(buf, sizeof buf, "m%04x:%d", in.mi.dwFlags, static_cast<int32_t>(in.mi.mouseData));
        else
          std::snprintf(buf, sizeof buf, "m%04x", in.mi.dwFlags);
      } else {
        std::snprintf(buf, sizeof buf, "%c%02x", (in.ki.dwFlags & xinput::KEYEVENTF_KEYUP) ? '-' : '+', in.ki.wVk);
      }
      out += (i ? " " : "") + std::string(buf);
    }
    out += "]";
  }
  return out;
}

struct InjectionCase {
  const char* name;
  bool capsLockOn;
  std::vector<Cmd> commands;
  const char* expected;
};

void PrintTo(const InjectionCase& c, std::ostream* os) { *os << c.name; }

class InjectionTable : public ::testing::TestWithParam<InjectionCase> {};

TEST_P(InjectionTable, ReachesTheDesktopAsExpected) {
  const InjectionCase& c = GetParam();
  xinput::RecordingInputDesktop desktop;
  desktop.set_caps_lock(c.capsLockOn);
  fenn::MouseInjector mouse(desktop);
  for (const Cmd& cmd : c.commands) {
    const fenn::ipc::Command raw = toCommand(cmd);
    if (cmd.keyboard) {
      if (cmd.a == 1) fenn::injectKeyboardInput(desktop, cmd.b, cmd.modifiers);
    } else {
      mouse.onMouseCommand(raw);
    }
  }
  EXPECT_EQ(describe(desktop), c.expected);
  for (const auto& call : desktop.calls()) {
    if (call.kind == xinput::RecordingInputDesktop::Call::kSend) {
      EXPECT_EQ(call.cbSize, int(sizeof(xinput::INPUT)));
    }
  }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Commands, InjectionTable,
    ::testing::Values(
        InjectionCase{"LeftClick", false, {Mouse(1, 1, 100, 200)}, "pos(100,200) send[m0006]"},
        InjectionCase{"DoubleRightClick", false, {Mouse(2, 2, 5, 6)}, "pos(5,6) send[m0018 m0018]"},
        InjectionCase{"ActionThreeIsASingleClick", false, {Mouse(3, 1, 5, 6)}, "pos(5,6) send[m0006]"},
        InjectionCase{"OtherButtonIsMiddle", false, {Mouse(1, 9, 5, 6)}, "pos(5,6) send[m0060]"},
        InjectionCase{"Move", false, {Mouse(4, 0, 1919.9f, 0)}, "pos(1919,0)"},
        InjectionCase{"TruncatesTowardZero", false, {Mouse(4, 0, -3.7f, 1080.2f), Mouse(4, 0, -0.5f, 0)},
                      "pos(-3,1080) pos(0,0)"},
        InjectionCase{"IgnoredActions", false,
                      {Mouse(0, 1, 1, 1), Mouse(6, 1, 1, 1), Mouse(8, 1, 1, 1), Mouse(14, 1, 1, 1), Mouse(16, 1, 1, 1),
                       Mouse(-1, 1, 1, 1)},
                      ""},
        InjectionCase{"WheelGathersFractions", false, {Wheel(0, 0.4f), Wheel(0, 0.4f), Wheel(0, 0.4f)}, "send[m0800:144]"},
        InjectionCase{"WheelSendsTheWholeGatheredAmount", false, {Wheel(0, 1.5f)}, "send[m0800:180]"},
        InjectionCase{"WheelNegativeHorizontal", false, {Wheel(-2, 0.5f)}, "send[m1000:-240]"},
        InjectionCase{"WheelReversalDiscards", false, {Wheel(0, 0.6f), Wheel(0, -0.3f)}, ""},
        InjectionCase{"WheelTieIsVertical", false, {Wheel(0.5f, 0.5f), Wheel(0, 0.5f)}, "send[m0800:120]"},
        InjectionCase{"WheelAxisChangeDiscards", false, {Wheel(0, 0.7f), Wheel(0.7f, 0)}, ""},
        InjectionCase{"Drag", false, {Mouse(7, 0, 10, 10), Mouse(7, 0, 20, 20), Mouse(15, 0, 0, 0)},
                      "pos(10,10) send[m0002] pos(20,20) send[m0004]"},
        InjectionCase{"DragEndAloneSendsNothing", false, {Mouse(15, 0, 0, 0)}, ""},
        InjectionCase{"ClickDuringDragEndsItWithoutRelease", false,
                      {Mouse(7, 0, 10, 10), Mouse(1, 1, 11, 11), Mouse(15, 0, 0, 0), Mouse(7, 0, 12, 12)},
                      "pos(10,10) send[m0002] pos(11,11) send[m0006] pos(12,12) send[m0002]"},
        InjectionCase{"CtrlShiftA", false, {Key(1, 0x41, 0x03)}, "send[+11 +10 +41 -41 -11 -10]"},
        InjectionCase{"AllModifiersInOrder", false, {Key(1, 0x41, 0x1F)},
                      "send[+11 +10 +5b +14 +12 +41 -41 -11 -10 -5b -14 -12]"},
        InjectionCase{"CapsWantedAndOff", false, {Key(1, 0x42, 0x08)}, "send[+14 +42 -42 -14]"},
        InjectionCase{"CapsWantedAndOn", true, {Key(1, 0x42, 0x08)}, "send[+42 -42]"},
        InjectionCase{"CapsNotWantedAndOn", true, {Key(1, 0x42, 0x00)}, "send[+14 +42 -42 -14]"},
        InjectionCase{"HigherModifierBitsIgnored", false, {Key(1, 0x43, 0x7FE0)}, "send[+43 -43]"},
        InjectionCase{"KeyLow16Bits", false, {Key(1, 0x10041, 0)}, "send[+41 -41]"},
        InjectionCase{"KeyKindOtherThanOneIgnored", false, {Key(0, 0x41, 0), Key(2, 0x41, 0)}, ""},
        // Values from the channel that are not numbers never reach the desktop.
        InjectionCase{"NonFiniteCoordinatesDropped", false,
                      {Mouse(4, 0, kNaN, 1), Mouse(1, 1, 1, kInf), Mouse(2, 2, -kInf, 0), Mouse(7, 0, kNaN, kNaN),
                       Mouse(15, 0, 0, 0)},
                      ""},
        InjectionCase{"HugeCoordinatesHeldToTheIntRange", false, {Mouse(4, 0, 1e30f, -1e30f)},
                      "pos(2147483647,-2147483648)"},
        InjectionCase{"NonFiniteWheelDropped", false, {Wheel(0, 0.6f), Wheel(kNaN, 0), Wheel(0, 0.6f)},
                      "send[m0800:144]"},
        InjectionCase{"HugeWheelCut", false, {Wheel(0, 1e30f)}, "send[m0800:120000]"}),
    [](const ::testing::TestParamInfo<InjectionCase>& i) { return std::string(i.param.name); });

TEST(KeyboardInjection, CapsLockEndsInTheSendersState) {
  for (bool local : {false, true})
    for (bool wanted : {false, true}) {
      xinput::RecordingInputDesktop desktop;
      desktop.set_caps_lock(local);
      fenn::injectKeyboardInput(desktop, 0x41, wanted ? fenn::kModCapsLock : 0);
      EXPECT_EQ(desktop.caps_lock(), wanted) << local << wanted;
    }
}

// A host that ends between a drag's press and its end lets go of the button, however it ends: the
// parent's Terminate, SIGTERM, or heart beats that stopped coming.
TEST(HostEnd, WhatADragHeldIsReleasedWhenTheHostStops) {
  auto packet = [](const Cmd* c, int32_t type) {
    fenn::ipc::packet<fenn::ipc::Command> p{};
    if (c) p.payload = toCommand(*c);
    p.payload.type = type;
    if (type == fenn::ipc::kInputCmdInitClient)
      writeField<int32_t>(&p.payload, fenn::ipc::kInitClientPidOffset, static_cast<int32_t>(getppid()));
    return p;
  };
  const auto terminate = [&](fenn::IpcHost& h) {
    h.onIpcCommand(packet(nullptr, fenn::ipc::kInputCmdTerminate));
    h.stop();  // as the program does once its command loop ends
  };
  const auto sigterm = [](fenn::IpcHost& h) {
    h.requestStop();
    h.stop();
  };
  const auto beatTimeOut = [](fenn::IpcHost& h) {
    while (!h.stopping()) h.OnTimer();
    h.stop();
  };
  struct Case {
    const char* name;
    std::vector<Cmd> commands;
    std::function<void(fenn::IpcHost&)> end;
    const char* expected;
  };
  const Case cases[] = {
      {"terminate", {Mouse(7, 0, 10, 10)}, terminate, "pos(10,10) send[m0002] send[m0004]"},
      {"SIGTERM", {Mouse(7, 0, 10, 10), Mouse(7, 0, 20, 20)}, sigterm,
       "pos(10,10) send[m0002] pos(20,20) send[m0004]"},
      {"beat time-out", {Mouse(7, 0, 10, 10)}, beatTimeOut, "pos(10,10) send[m0002] send[m0004]"},
      {"drag ended before", {Mouse(7, 0, 10, 10), Mouse(15, 0, 0, 0)}, terminate, "pos(10,10) send[m0002] send[m0004]"},
      {"clicks only", {Mouse(1, 1, 5, 6)}, sigterm, "pos(5,6) send[m0006]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xinput::RecordingInputDesktop desktop;
    fenn::IpcHost host(desktop, static_cast<uint32_t>(getppid()));
    host.onIpcCommand(packet(nullptr, fenn::ipc::kInputCmdInitClient));
    ASSERT_TRUE(host.clientAccepted());
    for (const Cmd& cmd : c.commands) host.onIpcCommand(packet(&cmd, fenn::ipc::kInputCmdMouse));
    c.end(host);
    host.stop();  // a second stop lets go of nothing more
    EXPECT_EQ(describe(desktop), c.expected);
  }
}

}  // namespace
