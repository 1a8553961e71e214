// Power-setting notifications: windows registered for a setting; tests inject the lid switch.
#include <cstring>
#include <mutex>
#include <vector>

#include "win32/power.h"

const GUID GUID_LIDSWITCH_STATE_CHANGE = {0xBA3E0F4D, 0xB817, 0x4094, {0xA2, 0xD1, 0xD5, 0x63, 0x79, 0xE6, 0xA0, 0xF3}};

const GUID GUID_CONSOLE_DISPLAY_STATE = {0x6FE69556, 0x704A, 0x47A0, {0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x47}};

namespace {
struct Registration {
  uintptr_t id;
  HWND hwnd;
  GUID setting;
};
std::mutex g_mu;
std::vector<Registration> g_regs;
uintptr_t g_next = 1;
}  // namespace

HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE hRecipient, LPCGUID guid, DWORD flags) {
  if (!hRecipient || !guid || flags != DEVICE_NOTIFY_WINDOW_HANDLE) return nullptr;
  std::lock_guard lk(g_mu);
  g_regs.push_back({g_next, static_cast<HWND>(hRecipient), *guid});
  return reinterpret_cast<HPOWERNOTIFY>(g_next++);
}

BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY handle) {
  std::lock_guard lk(g_mu);
  for (auto it = g_regs.begin(); it != g_regs.end(); ++it) {
    if (it->id == reinterpret_cast<uintptr_t>(handle)) {
      g_regs.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

namespace qev::win32::power {

namespace {
int sendSetting(const GUID& setting, DWORD data) {
  std::vector<HWND> targets;
  {
    std::lock_guard lk(g_mu);
    for (auto& r : g_regs)
      if (r.setting == setting) targets.push_back(r.hwnd);
  }
  // The setting's value is a DWORD stored in Data, as Windows sends it.
  alignas(POWERBROADCAST_SETTING) unsigned char buf[sizeof(POWERBROADCAST_SETTING) + sizeof(DWORD)] = {};
  auto& s = *reinterpret_cast<POWERBROADCAST_SETTING*>(buf);
  s.PowerSetting = setting;
  s.DataLength = sizeof(DWORD);
  std::memcpy(s.Data, &data, sizeof(DWORD));
  int n = 0;
  for (HWND h : targets) {
    if (!IsWindow(h)) continue;
    SendMessageW(h, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&s));
    ++n;
  }
  return n;
}

}  // namespace

int sendLidSwitchState(DWORD data) { return sendSetting(GUID_LIDSWITCH_STATE_CHANGE, data); }
int sendConsoleDisplayState(DWORD data) { return sendSetting(GUID_CONSOLE_DISPLAY_STATE, data); }

}  // namespace qev::win32::power
