#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>

#include "xinput/input.h"
#include "xloss/xloss.h"

namespace xinput {

namespace {

// Most wheel clicks one record may produce; a larger amount is cut to it.
constexpr int kMaxWheelClicksPerRecord = 100;

class X11InputDesktop final : public InputDesktop {
 public:
  // `display` is registered with qev::xloss: a server that goes away fails the calls from then on.
  explicit X11InputDesktop(Display* display) : display_(display) {}
  ~X11InputDesktop() override { qev::xloss::closeDisplay(display_); }

  bool SetCursorPos(int x, int y) override {
    if (qev::xloss::lost(display_)) return false;
    const int screen = DefaultScreen(display_);
    x = std::clamp(x, 0, DisplayWidth(display_, screen) - 1);
    y = std::clamp(y, 0, DisplayHeight(display_, screen) - 1);
    const bool ok = XTestFakeMotionEvent(display_, screen, x, y, CurrentTime) != 0;
    XSync(display_, False);
    return ok && !qev::xloss::lost(display_);
  }

  uint32_t SendInput(uint32_t count, const INPUT* inputs, int cbSize) override {
    if (inputs == nullptr || cbSize != static_cast<int>(sizeof(INPUT))) return 0;
    if (qev::xloss::lost(display_)) return 0;
    uint32_t done = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const INPUT& in = inputs[i];
      bool ok = false;
      if (in.type == INPUT_MOUSE) ok = mouse(in.mi);
      if (in.type == INPUT_KEYBOARD) ok = key(in.ki);
      if (ok) ++done;
    }
    // The server has handled the batch when this returns, so a state read next sees its effect.
    XSync(display_, False);
    return qev::xloss::lost(display_) ? 0 : done;  // a server gone took none of them
  }

  int16_t GetKeyState(int vk) override {
    if (qev::xloss::lost(display_)) return 0;
    int16_t state = 0;
    if (vk == VK_CAPITAL || vk == 0x90 /* VK_NUMLOCK */) {
      XkbStateRec s{};
      if (XkbGetState(display_, XkbUseCoreKbd, &s) == Success) {
        const unsigned mask = vk == VK_CAPITAL ? LockMask : numLockMask();
        if (s.locked_mods & mask) state |= 1;
      }
    }
    const unsigned long sym = virtualKeyToKeysym(static_cast<uint16_t>(vk));
    const KeyCode code = sym ? XKeysymToKeycode(display_, sym) : 0;
    if (code != 0) {
      char keys[32] = {};
      XQueryKeymap(display_, keys);
      if (keys[code / 8] & (1 << (code % 8))) state = static_cast<int16_t>(state | 0x8000);
    }
    return qev::xloss::lost(display_) ? 0 : state;
  }

 private:
  bool button(unsigned b, bool down) { return XTestFakeButtonEvent(display_, b, down, CurrentTime) != 0; }

  bool mouse(const MOUSEINPUT& m) {
    bool ok = true;
    if (m.dwFlags & MOUSEEVENTF_MOVE) {
      if (m.dwFlags & MOUSEEVENTF_ABSOLUTE) {
        // 0..65535 over the whole screen.
        const int screen = DefaultScreen(display_);
        const long w = DisplayWidth(display_, screen), h = DisplayHeight(display_, screen);
        const long x = std::clamp<long>(m.dx, 0, 65535) * (w - 1) / 65535;
        const long y = std::clamp<long>(m.dy, 0, 65535) * (h - 1) / 65535;
        ok &= XTestFakeMotionEvent(display_, screen, static_cast<int>(x), static_cast<int>(y), CurrentTime) != 0;
      } else {
        ok &= XTestFakeRelativeMotionEvent(display_, m.dx, m.dy, CurrentTime) != 0;
      }
    }
    // One record may press and release: downs come before ups, as Windows handles them.
    if (m.dwFlags & MOUSEEVENTF_LEFTDOWN) ok &= button(1, true);
    if (m.dwFlags & MOUSEEVENTF_LEFTUP) ok &= button(1, false);
    if (m.dwFlags & MOUSEEVENTF_RIGHTDOWN) ok &= button(3, true);
    if (m.dwFlags & MOUSEEVENTF_RIGHTUP) ok &= button(3, false);
    if (m.dwFlags & MOUSEEVENTF_MIDDLEDOWN) ok &= button(2, true);
    if (m.dwFlags & MOUSEEVENTF_MIDDLEUP) ok &= button(2, false);
    if (m.dwFlags & MOUSEEVENTF_WHEEL) ok &= wheel(static_cast<int32_t>(m.mouseData), wheelRestY_, 4, 5);
    if (m.dwFlags & MOUSEEVENTF_HWHEEL) ok &= wheel(static_cast<int32_t>(m.mouseData), wheelRestX_, 7, 6);
    return ok;
  }

  // X knows whole wheel clicks only: a part of WHEEL_DELTA waits for the rest of its click.
  bool wheel(int32_t amount, int64_t& rest, unsigned positive, unsigned negative) {
    if ((rest > 0 && amount < 0) || (rest < 0 && amount > 0)) rest = 0;
    rest += amount;
    int64_t clicks = rest / WHEEL_DELTA;
    rest -= clicks * WHEEL_DELTA;
    const unsigned b = clicks > 0 ? positive : negative;
    clicks = std::min<int64_t>(clicks < 0 ? -clicks : clicks, kMaxWheelClicksPerRecord);
    bool ok = true;
    for (int64_t i = 0; i < clicks; ++i) ok &= button(b, true) && button(b, false);
    return ok;
  }

  bool key(const KEYBDINPUT& k) {
    const unsigned long sym = virtualKeyToKeysym(k.wVk);
    const KeyCode code = sym ? XKeysymToKeycode(display_, sym) : 0;
    if (code == 0) return false;  // no such key on this keyboard
    return XTestFakeKeyEvent(display_, code, !(k.dwFlags & KEYEVENTF_KEYUP), CurrentTime) != 0;
  }

  unsigned numLockMask() {
    const unsigned m = XkbKeysymToModifiers(display_, XK_Num_Lock);
    return m ? m : Mod2Mask;
  }

  Display* display_;
  int64_t wheelRestX_ = 0;
  int64_t wheelRestY_ = 0;
};

}  // namespace

std::unique_ptr<InputDesktop> CreateX11InputDesktop(const char* name) {
  if (name == nullptr) name = std::getenv("DISPLAY");
  if (name == nullptr || *name == 0) return nullptr;
  Display* d = qev::xloss::openDisplay(name);
  if (d == nullptr) return nullptr;
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &ev, &err, &major, &minor) || qev::xloss::lost(d)) {
    qev::xloss::closeDisplay(d);
    return nullptr;
  }
  return std::make_unique<X11InputDesktop>(d);
}

}  // namespace xinput
