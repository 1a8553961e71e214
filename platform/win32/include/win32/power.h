// Win32 stand-in: power-setting notifications. A registered window gets WM_POWERBROADCAST
// PBT_POWERSETTINGCHANGE with a POWERBROADCAST_SETTING when the setting changes; only the lid
// switch is known. Include it where it is used (it is not part of the windows.h umbrella).
// Tests inject the lid state with qev::win32::power::sendLidSwitchState.
#pragma once

#include "win32/sysinfo.h"
#include "win32/user.h"

#pragma GCC visibility push(default)

typedef struct {
  GUID PowerSetting;
  DWORD DataLength;
  UCHAR Data[1];
} POWERBROADCAST_SETTING, *PPOWERBROADCAST_SETTING;
typedef void* HPOWERNOTIFY;
typedef const GUID* LPCGUID;
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000
extern const GUID GUID_LIDSWITCH_STATE_CHANGE;
// The console display (Data[0]: 0 off, 1 on, 2 dimmed).
extern const GUID GUID_CONSOLE_DISPLAY_STATE;
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }
// Only window recipients; null for a null window or GUID.
HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE hRecipient, LPCGUID PowerSettingGuid, DWORD Flags);
BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY Handle);

namespace qev::win32::power {
// Sends WM_POWERBROADCAST (the lid-switch setting, `data` as its DWORD value) to every window
// registered for it, on the calling thread; returns the number of windows reached.
int sendLidSwitchState(DWORD data);
// The same for the console display state.
int sendConsoleDisplayState(DWORD data);
}  // namespace qev::win32::power

#pragma GCC visibility pop
