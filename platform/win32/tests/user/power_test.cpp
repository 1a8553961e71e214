// Power-setting notifications: only registered windows hear the lid switch, with its value.
#include "recorder.h"

#include <gtest/gtest.h>
#include <win32/power.h>

#include <cstring>

namespace qev::win32::testing {
namespace {

using PowerTest = UserTest;

TEST_F(PowerTest, LidSwitchReachesRegisteredWindowsOnlyWithItsValue) {
  HWND a = Make(), b = Make();
  EXPECT_EQ(RegisterPowerSettingNotification(nullptr, &GUID_LIDSWITCH_STATE_CHANGE, DEVICE_NOTIFY_WINDOW_HANDLE),
            nullptr);
  HPOWERNOTIFY reg = RegisterPowerSettingNotification(a, &GUID_LIDSWITCH_STATE_CHANGE, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(reg, nullptr);
  std::vector<std::pair<HWND, DWORD>> got;
  Recorder::get().SetHandler([&](HWND h, UINT m, WPARAM w, LPARAM l, LRESULT*) {
    if (m == WM_POWERBROADCAST && w == PBT_POWERSETTINGCHANGE) {
      auto* s = reinterpret_cast<const POWERBROADCAST_SETTING*>(l);
      EXPECT_TRUE(IsEqualGUID(s->PowerSetting, GUID_LIDSWITCH_STATE_CHANGE));
      EXPECT_EQ(s->DataLength, sizeof(DWORD));
      DWORD v = 0;
      std::memcpy(&v, s->Data, sizeof v);
      got.push_back({h, v});
    }
    return false;
  });
  for (DWORD v : {0u, 1u, 7u}) EXPECT_EQ(power::sendLidSwitchState(v), 1);
  EXPECT_EQ(got, (std::vector<std::pair<HWND, DWORD>>{{a, 0}, {a, 1}, {a, 7}}));
  EXPECT_TRUE(UnregisterPowerSettingNotification(reg));
  EXPECT_FALSE(UnregisterPowerSettingNotification(reg));
  EXPECT_EQ(power::sendLidSwitchState(0), 0);
  (void)b;
}

}  // namespace
}  // namespace qev::win32::testing
