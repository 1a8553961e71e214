// Replays the parent's mouse and keyboard commands on the desktop.
//
// Threading: distinct objects safe, shared objects unsafe. The host uses one MouseInjector on its
// main thread only; `desktop` must outlive the injector.
#pragma once

#include <cstdint>
#include <optional>

#include "fenn/ipc/packet.h"
#include "xinput/input.h"

namespace fenn {

// Mouse command payload offsets.
inline constexpr std::size_t kMouseAction = 4, kMouseButton = 8, kMouseX = 12, kMouseY = 16;
inline constexpr std::size_t kMouseWheelX = 20, kMouseWheelY = 24;
// Keyboard command payload offsets and modifier bits.
inline constexpr std::size_t kKeyKind = 4, kKeyCode = 8, kKeyModifiers = 12;
inline constexpr int32_t kModCtrl = 0x01, kModShift = 0x02, kModWin = 0x04, kModCapsLock = 0x08, kModAlt = 0x10;

// A desktop coordinate from the channel: truncated toward zero and held to the int range; nothing
// for NaN and infinities.
std::optional<int> desktopCoordinate(float value);

class MouseInjector {
 public:
  explicit MouseInjector(xinput::InputDesktop& desktop) : desktop_(desktop) {}

  // Carries out one mouse command (the whole command payload).
  void onMouseCommand(const ipc::Command& command);
  // One click (count other than 2) or a double click at a point; resets the mouse state.
  void click(int32_t button, int32_t count, float x, float y);

  // Lets go of what a command pressed and no later one released (the left button of a drag), as
  // the host ends: the desktop is left with nothing held.
  void releaseHeld();

  [[nodiscard]] bool dragging() const { return dragging_; }
  [[nodiscard]] float wheelAccumulator() const { return wheelAccumulator_; }
  [[nodiscard]] int32_t wheelAxis() const { return wheelAxis_; }

 private:
  void wheel(float dx, float dy);
  void reset();
  bool sendMouse(uint32_t flags, uint32_t data = 0);

  xinput::InputDesktop& desktop_;
  bool dragging_ = false;
  float wheelAccumulator_ = 0.0f;
  int32_t wheelAxis_ = 0;  // 0 none yet, MOUSEEVENTF_WHEEL or MOUSEEVENTF_HWHEEL
};

// One key stroke with its modifiers as one SendInput batch; Caps Lock is tapped first when the
// sender's state (kModCapsLock) differs from the local one.
void injectKeyboardInput(xinput::InputDesktop& desktop, int32_t key, int32_t modifiers);

}  // namespace fenn
