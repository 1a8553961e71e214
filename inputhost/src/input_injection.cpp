#include "fenn/input_injection.h"

#include <cmath>
#include <climits>

#include "fenn/fenn_config.h"
#include "jix/ipc/records.h"

namespace fenn {

using jix::ipc::readField;

namespace {

xinput::INPUT keyRecord(uint16_t vk, bool up) {
  xinput::INPUT in{};
  in.type = xinput::INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = up ? xinput::KEYEVENTF_KEYUP : 0;
  return in;
}

}  // namespace

std::optional<int> desktopCoordinate(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  // Converting a float outside the int range is undefined: hold it to the range first.
  if (value >= 2147483648.0f) return INT_MAX;
  if (value <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(value);
}

bool MouseInjector::sendMouse(uint32_t flags, uint32_t data) {
  xinput::INPUT in{};
  in.type = xinput::INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.mouseData = data;
  return desktop_.SendInput(1, &in, sizeof(xinput::INPUT)) == 1;
}

void MouseInjector::releaseHeld() {
  if (dragging_) sendMouse(xinput::MOUSEEVENTF_LEFTUP);
  reset();
}

void MouseInjector::reset() {
  dragging_ = false;
  wheelAccumulator_ = 0.0f;
  wheelAxis_ = 0;
}

void MouseInjector::onMouseCommand(const ipc::Command& cmd) {
  const int32_t action = readField<int32_t>(&cmd, kMouseAction);
  const float x = readField<float>(&cmd, kMouseX);
  const float y = readField<float>(&cmd, kMouseY);
  switch (action) {
    case 1:
    case 2:
    case 3:
      click(readField<int32_t>(&cmd, kMouseButton), action, x, y);
      return;
    case 4: {
      const auto px = desktopCoordinate(x), py = desktopCoordinate(y);
      if (px && py) desktop_.SetCursorPos(*px, *py);
      return;
    }
    case 5:
      wheel(readField<float>(&cmd, kMouseWheelX), readField<float>(&cmd, kMouseWheelY));
      return;
    case 7: {
      const auto px = desktopCoordinate(x), py = desktopCoordinate(y);
      if (!px || !py) return;  // a point that is not a number: the drag does not move or start
      desktop_.SetCursorPos(*px, *py);
      if (!dragging_) {
        dragging_ = true;
        sendMouse(xinput::MOUSEEVENTF_LEFTDOWN);
      }
      return;
    }
    case 15:
      if (dragging_) {
        dragging_ = false;
        sendMouse(xinput::MOUSEEVENTF_LEFTUP);
      }
      reset();
      return;
    default:
      return;
  }
}

void MouseInjector::click(int32_t button, int32_t count, float x, float y) {
  const auto px = desktopCoordinate(x), py = desktopCoordinate(y);
  if (!px || !py) return;
  desktop_.SetCursorPos(*px, *py);
  uint32_t flags = xinput::MOUSEEVENTF_MIDDLEDOWN | xinput::MOUSEEVENTF_MIDDLEUP;
  if (button == 1) flags = xinput::MOUSEEVENTF_LEFTDOWN | xinput::MOUSEEVENTF_LEFTUP;
  if (button == 2) flags = xinput::MOUSEEVENTF_RIGHTDOWN | xinput::MOUSEEVENTF_RIGHTUP;
  xinput::INPUT in[2]{};
  for (auto& r : in) {
    r.type = xinput::INPUT_MOUSE;
    r.mi.dwFlags = flags;
  }
  desktop_.SendInput(count == 2 ? 2 : 1, in, sizeof(xinput::INPUT));
  reset();
}

void MouseInjector::wheel(float dx, float dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  dx = std::fmax(-config::kMaxWheelNotches, std::fmin(dx, config::kMaxWheelNotches));
  dy = std::fmax(-config::kMaxWheelNotches, std::fmin(dy, config::kMaxWheelNotches));
  int32_t axis = static_cast<int32_t>(xinput::MOUSEEVENTF_WHEEL);
  float delta = dy;
  if (std::fabs(dx) > std::fabs(dy)) {
    axis = static_cast<int32_t>(xinput::MOUSEEVENTF_HWHEEL);
    delta = dx;
  }
  if (axis != wheelAxis_ || wheelAccumulator_ * delta < 0.0f) {
    wheelAxis_ = axis;
    wheelAccumulator_ = 0.0f;
  }
  wheelAccumulator_ += delta;
  if (std::fabs(wheelAccumulator_) < 1.0f) return;
  // Both factors are bounded, so the product fits an int.
  const float amount = wheelAccumulator_ * static_cast<float>(WHEEL_DELTA);
  sendMouse(static_cast<uint32_t>(axis), static_cast<uint32_t>(static_cast<int32_t>(amount)));
  wheelAccumulator_ = 0.0f;
}

void injectKeyboardInput(xinput::InputDesktop& desktop, int32_t key, int32_t modifiers) {
  const bool localCaps = (desktop.GetKeyState(VK_CAPITAL) & 0x0F) != 0;
  const bool wantCaps = (modifiers & kModCapsLock) != 0;
  uint16_t taken[5];
  int n = 0;
  if (modifiers & kModCtrl) taken[n++] = VK_CONTROL;
  if (modifiers & kModShift) taken[n++] = VK_SHIFT;
  if (modifiers & kModWin) taken[n++] = VK_LWIN;
  if (wantCaps != localCaps) taken[n++] = VK_CAPITAL;
  if (modifiers & kModAlt) taken[n++] = VK_MENU;
  xinput::INPUT batch[12];
  int count = 0;
  for (int i = 0; i < n; ++i) batch[count++] = keyRecord(taken[i], false);
  const uint16_t vk = static_cast<uint16_t>(key & 0xFFFF);
  batch[count++] = keyRecord(vk, false);
  batch[count++] = keyRecord(vk, true);
  // Releases in the order of the presses.
  for (int i = 0; i < n; ++i) batch[count++] = keyRecord(taken[i], true);
  desktop.SendInput(static_cast<uint32_t>(count), batch, sizeof(xinput::INPUT));
}

}  // namespace fenn
