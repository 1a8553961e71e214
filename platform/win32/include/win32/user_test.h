// Test API of the Win32 stand-in's user side: the monitor set, input injection, and what the
// recorders saw. Production code never includes this header.
//
// Threading: every function may be called from any thread. Injected input is queued for the
// thread that owns the target window and turned into messages when that thread pumps (hit test,
// WM_SETCURSOR, activation on click, then the mouse or key message), as Windows' input queue does.
#pragma once

#include "win32/user.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Part of the shared stand-in's interface: exported (the library hides everything else).
#pragma GCC visibility push(default)

namespace qev::win32::desktop {

struct Monitor {
  RECT rcMonitor{0, 0, 1920, 1080};
  RECT rcWork{0, 0, 1920, 1040};
  UINT dpi = USER_DEFAULT_SCREEN_DPI;  // effective DPI (96 = 100 %)
  bool primary = false;                // exactly one monitor is primary (the first when none is)
  std::wstring device;                 // default "\\.\DISPLAYn"
  // Display devices behind the monitor (win32/sysinfo.h).
  int enumOrder = 0;            // EnumDisplayMonitors hands out by this, then primary first
  std::wstring interfacePath;   // default "\\?\DISPLAY#QEV000n#n&0&UIDn#{e6f07b5f-...}"
  std::wstring deviceString;    // default "Generic PnP Monitor"
  DWORD stateFlags = 3;         // DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED
  std::wstring friendlyName;    // display configuration's target name; empty: none
  std::vector<unsigned char> edid;  // the "EDID" value; empty: none
  RECT physical{};              // display mode position and size; all zero: rcMonitor
  bool modeReadable = true;     // false: EnumDisplaySettingsW fails
};

// The default set: one 1920x1080 monitor at 96 DPI, work area 1920x1040, primary.
std::vector<Monitor> defaultMonitors();
std::vector<Monitor> monitors();
// Replaces the monitor set. As Windows does, posts to every top-level window: WM_DISPLAYCHANGE
// (wParam 32, lParam MAKELPARAM(primary width, height)) when the set or a size changed;
// WM_DPICHANGED (wParam MAKEWPARAM(dpi, dpi), lParam RECT* suggested window rectangle, valid
// while the window lives) to windows whose monitor's DPI changed; WM_SETTINGCHANGE
// (SPI_SETWORKAREA) when a work area changed; WM_DEVICECHANGE (DBT_DEVNODES_CHANGED) when the
// number of monitors changed. Monitor handles of unchanged device names stay the same.
void setMonitors(std::vector<Monitor> set);

enum class MouseButton { Left, Right, Middle };

// Moves the cursor and queues the input for the window under the point (or the capture window).
void injectMouseMove(POINT screen);
// A press or release at the point; a second press of the same button on the same window within
// the double-click time and distance becomes a WM_xBUTTONDBLCLK when the class has CS_DBLCLKS.
void injectMouseButton(MouseButton button, bool down, POINT screen);
void injectClick(MouseButton button, POINT screen);  // move, press, release
// WM_MOUSEWHEEL / WM_MOUSEHWHEEL to the window under the point (lParam in screen coordinates).
void injectMouseWheel(POINT screen, int delta, bool horizontal = false);
// WM_KEYDOWN / WM_KEYUP (WM_SYSKEYDOWN / UP while Alt is down or for F10) to the focus window,
// else the active window. TranslateMessage makes the WM_CHAR.
void injectKey(UINT vk, bool down);
void injectKeyPress(UINT vk);  // down, up
// WM_CHAR for each character, to the focus window (text an input method would deliver).
void injectText(std::wstring_view text);

// Runs every message that is waiting for the calling thread now (sent, posted, input, paint, due
// timers) through TranslateMessage/DispatchMessage; returns how many were dispatched. Stops at
// WM_QUIT, which it leaves queued (as PostQuitMessage's flag).
std::size_t pumpPending();

// Recorders.
std::vector<UINT> beeps();
// OutputDebugString texts, UTF-8, oldest first: the newest kDebugOutputKept only, as a program may
// write a line every second for as long as it runs.
inline constexpr std::size_t kDebugOutputKept = 1024;
std::vector<std::string> debugOutput();
struct MessageBoxRecord {
  HWND owner;
  std::wstring text;
  std::wstring caption;
  UINT type;
};
std::vector<MessageBoxRecord> messageBoxes();
void setMessageBoxAnswer(int answer);  // default IDOK
EXECUTION_STATE executionState();      // the last continuous state set
std::wstring clipboardText();
void setClipboardText(std::wstring text);

// Test seam: `hold` runs on a sending thread after SendMessage found the target window's thread
// and before the message is queued there (a rare order forced: the thread ends meanwhile); empty:
// none. Not reset by reset().
void setSendHold(std::function<void(HWND)> hold);

// Back to the defaults: monitors, cursor (0, 0), key and button state, capture, focus, active
// and foreground window, mouse tracking, recorders, clipboard. Windows and classes stay.
void reset();

}  // namespace qev::win32::desktop

#pragma GCC visibility pop
