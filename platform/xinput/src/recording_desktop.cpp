#include "xinput/input.h"

namespace xinput {

bool RecordingInputDesktop::SetCursorPos(int x, int y) {
  Call c;
  c.kind = Call::kCursor;
  c.x = x;
  c.y = y;
  calls_.push_back(std::move(c));
  return true;
}

uint32_t RecordingInputDesktop::SendInput(uint32_t count, const INPUT* inputs, int cbSize) {
  Call c;
  c.kind = Call::kSend;
  c.cbSize = cbSize;
  if (inputs != nullptr) c.inputs.assign(inputs, inputs + count);
  const bool ok = cbSize == static_cast<int>(sizeof(INPUT));
  for (const INPUT& in : c.inputs)
    if (ok && in.type == INPUT_KEYBOARD && in.ki.wVk == VK_CAPITAL && !(in.ki.dwFlags & KEYEVENTF_KEYUP))
      capsLock_ = !capsLock_;
  calls_.push_back(std::move(c));
  return ok ? count : 0;
}

int16_t RecordingInputDesktop::GetKeyState(int virtualKey) {
  return virtualKey == VK_CAPITAL && capsLock_ ? 1 : 0;
}

}  // namespace xinput
