// Two modules loaded with dlopen share the process's one Win32 stand-in and one UI kit: handles,
// windows, timers, the clock and the kit's globals made in one are known in the other. A module
// that carried a copy of its own would fail here.
#include <dlfcn.h>
#include <windows.h>
#include <win32/clock.h>
#include <win32/user_test.h>

#include <gtest/gtest.h>

#include <string>

#include "onecopy.h"
#include "qev/testsupport/namespace.h"

namespace {

template <typename Fn>
Fn Symbol(void* module, const char* name) {
  return reinterpret_cast<Fn>(dlsym(module, name));
}

void* Load(const char* file) {
  void* m = dlopen((std::string(QEV_BIN_DIR) + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(m, nullptr) << dlerror();
  return m;
}

void Pump() {
  for (int i = 0; i < 100 && qev::win32::desktop::pumpPending() > 0; ++i) {
  }
}

TEST(OneCopy, LoadedModulesShareHandlesWindowsTimersClockAndKit) {
  qev::testsupport::Win32Namespace names;
  qev::win32::clock::ManualScope clock;
  void* maker = Load("libonecopy_maker.so");
  void* user = Load("libonecopy_user.so");
  ASSERT_TRUE(maker && user);
  auto make = Symbol<OneCopyMakeFn>(maker, "onecopy_make");
  auto makerTicks = Symbol<OneCopyCountFn>(maker, "onecopy_timer_ticks");
  auto pings = Symbol<OneCopyCountFn>(maker, "onecopy_pings");
  auto end = Symbol<OneCopyEndFn>(maker, "onecopy_end");
  auto use = Symbol<OneCopyUseFn>(user, "onecopy_use");
  auto userTimer = Symbol<OneCopyUserTimerFn>(user, "onecopy_user_timer");
  auto userTicks = Symbol<OneCopyUserTicksFn>(user, "onecopy_user_ticks");
  auto userTimerEnd = Symbol<OneCopyUserTimerEndFn>(user, "onecopy_user_timer_end");
  ASSERT_TRUE(make && makerTicks && pings && end && use && userTimer && userTicks && userTimerEnd);

  OneCopyObjects objects{};
  ASSERT_TRUE(make(&objects));
  wchar_t cls[64] = L"";
  GetClassNameW(objects.window, cls, 64);
  EXPECT_EQ(std::wstring(cls), L"OneCopyTarget") << "the program knows the maker's window";

  // The program's clock drives the maker's window timer and the user's thread timer.
  ASSERT_TRUE(userTimer());
  qev::win32::clock::advanceMs(100);
  Pump();
  EXPECT_EQ(makerTicks(), 1);
  const int userBefore = userTicks();
  EXPECT_GE(userBefore, 1);

  char why[256] = "";
  EXPECT_TRUE(use(&objects, why, sizeof why)) << why;
  Pump();
  EXPECT_EQ(pings(), 1) << "the user's post reached the maker's window";

  // The user killed the maker's timer; its own keeps going.
  qev::win32::clock::advanceMs(200);
  Pump();
  EXPECT_EQ(makerTicks(), 1);
  EXPECT_GT(userTicks(), userBefore);

  EXPECT_TRUE(userTimerEnd());
  end(&objects);
  EXPECT_FALSE(IsWindow(objects.window));
}

}  // namespace
