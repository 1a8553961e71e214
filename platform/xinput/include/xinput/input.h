// Desktop input injection with Windows' semantics: SetCursorPos, SendInput with INPUT_MOUSE and
// INPUT_KEYBOARD records, and GetKeyState for the toggle keys. Two desktops stand behind one
// interface: the X11 display (XTest) and a recorder for tests.
//
// Threading: distinct objects safe, shared objects unsafe; a desktop is used by one thread at a
// time. Destroy it on any thread once no call is running.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Constants shared with <windows.h>; the guards keep one definition when both are included.
#ifndef VK_SHIFT
#define VK_SHIFT 0x10
#endif
#ifndef VK_CONTROL
#define VK_CONTROL 0x11
#endif
#ifndef VK_MENU
#define VK_MENU 0x12
#endif
#ifndef VK_CAPITAL
#define VK_CAPITAL 0x14
#endif
#ifndef VK_LWIN
#define VK_LWIN 0x5B
#endif
#ifndef WHEEL_DELTA
#define WHEEL_DELTA 120
#endif

namespace xinput {

inline constexpr uint32_t INPUT_MOUSE = 0;
inline constexpr uint32_t INPUT_KEYBOARD = 1;

inline constexpr uint32_t MOUSEEVENTF_MOVE = 0x0001;
inline constexpr uint32_t MOUSEEVENTF_LEFTDOWN = 0x0002;
inline constexpr uint32_t MOUSEEVENTF_LEFTUP = 0x0004;
inline constexpr uint32_t MOUSEEVENTF_RIGHTDOWN = 0x0008;
inline constexpr uint32_t MOUSEEVENTF_RIGHTUP = 0x0010;
inline constexpr uint32_t MOUSEEVENTF_MIDDLEDOWN = 0x0020;
inline constexpr uint32_t MOUSEEVENTF_MIDDLEUP = 0x0040;
inline constexpr uint32_t MOUSEEVENTF_WHEEL = 0x0800;
inline constexpr uint32_t MOUSEEVENTF_HWHEEL = 0x1000;
inline constexpr uint32_t MOUSEEVENTF_ABSOLUTE = 0x8000;

inline constexpr uint32_t KEYEVENTF_KEYUP = 0x0002;

struct MOUSEINPUT {
  int32_t dx;
  int32_t dy;
  uint32_t mouseData;  // wheel amount, signed, in WHEEL_DELTA units
  uint32_t dwFlags;
  uint32_t time;
  uintptr_t dwExtraInfo;
};

struct KEYBDINPUT {
  uint16_t wVk;
  uint16_t wScan;
  uint32_t dwFlags;
  uint32_t time;
  uintptr_t dwExtraInfo;
};

struct INPUT {
  uint32_t type;
  union {
    MOUSEINPUT mi;
    KEYBDINPUT ki;
  };
};

class InputDesktop {
 public:
  virtual ~InputDesktop() = default;
  // Puts the pointer at a point of the virtual screen; points outside it end at its edge.
  virtual bool SetCursorPos(int x, int y) = 0;
  // Injects the records in order; returns how many were injected. cbSize must be sizeof(INPUT).
  virtual uint32_t SendInput(uint32_t count, const INPUT* inputs, int cbSize) = 0;
  // Bit 15: the key is down; bit 0: the key is toggled (Caps Lock on).
  virtual int16_t GetKeyState(int virtualKey) = 0;
};

// The X11 display named by `display` (null: $DISPLAY) through XTest; null when it cannot be
// opened or has no XTest extension.
std::unique_ptr<InputDesktop> CreateX11InputDesktop(const char* display = nullptr);

// Keysym that a Windows virtual-key code stands for on an X keyboard; 0 when it has none.
unsigned long virtualKeyToKeysym(uint16_t virtualKey);

// Records every call; a test double of the desktop.
class RecordingInputDesktop final : public InputDesktop {
 public:
  struct Call {
    enum Kind { kCursor, kSend } kind = kCursor;
    int x = 0, y = 0;            // kCursor
    std::vector<INPUT> inputs;   // kSend
    int cbSize = 0;              // kSend
  };

  bool SetCursorPos(int x, int y) override;
  uint32_t SendInput(uint32_t count, const INPUT* inputs, int cbSize) override;
  int16_t GetKeyState(int virtualKey) override;

  // Knob: the local Caps Lock state that GetKeyState reports. A Caps Lock press toggles it, as on
  // a real keyboard.
  void set_caps_lock(bool on) { capsLock_ = on; }
  [[nodiscard]] bool caps_lock() const { return capsLock_; }
  [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }
  void clear() { calls_.clear(); }

 private:
  std::vector<Call> calls_;
  bool capsLock_ = false;
};

}  // namespace xinput
