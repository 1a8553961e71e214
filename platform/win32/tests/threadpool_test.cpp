#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <thread>

namespace {

struct Hits {
  std::atomic<int> calls{0};
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ~Hits() {
    CloseHandle(entered);
    CloseHandle(release);
  }
};

void WINAPI onWait(PVOID ctx, BOOLEAN) {
  auto* h = static_cast<Hits*>(ctx);
  SetEvent(h->entered);
  WaitForSingleObject(h->release, INFINITE);
  h->calls.fetch_add(1);
}

TEST(RegisteredWait, CallsOnceWhenTheObjectIsSignalled) {
  Hits hits;
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE wait = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&wait, ev, onWait, &hits, INFINITE, WT_EXECUTEONLYONCE));
  SetEvent(ev);
  ASSERT_EQ(WaitForSingleObject(hits.entered, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
  EXPECT_EQ(hits.calls.load(), 1);
  CloseHandle(ev);
}

TEST(RegisteredWait, BlockingUnregisterWaitsForARunningCallbackAndStopsLaterOnes) {
  Hits hits;
  ResetEvent(hits.release);
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE wait = nullptr;
  ASSERT_TRUE(RegisterWaitForSingleObject(&wait, ev, onWait, &hits, INFINITE, WT_EXECUTEONLYONCE));
  SetEvent(ev);
  ASSERT_EQ(WaitForSingleObject(hits.entered, 10000), WAIT_OBJECT_0);
  std::atomic<bool> returned{false};
  std::thread unregister([&] {
    UnregisterWaitEx(wait, INVALID_HANDLE_VALUE);
    returned = true;
  });
  EXPECT_FALSE(returned.load());  // the callback is still held on release
  SetEvent(hits.release);
  unregister.join();
  EXPECT_EQ(hits.calls.load(), 1);

  // Unregistered before the signal: the callback never runs.
  HANDLE ev2 = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(RegisterWaitForSingleObject(&wait, ev2, onWait, &hits, INFINITE, WT_EXECUTEONLYONCE));
  EXPECT_TRUE(UnregisterWaitEx(wait, INVALID_HANDLE_VALUE));
  SetEvent(ev2);
  EXPECT_EQ(hits.calls.load(), 1);
  CloseHandle(ev);
  CloseHandle(ev2);
}

TEST(EnvironmentStrings, BlockHoldsTheProcessEnvironment) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"QEV_ENV_BLOCK_TEST", L"v\u00e4lue"));
  WCHAR* block = GetEnvironmentStringsW();
  ASSERT_NE(block, nullptr);
  bool found = false;
  for (const WCHAR* p = block; *p != 0; p += std::wcslen(p) + 1)
    if (std::wstring(p) == L"QEV_ENV_BLOCK_TEST=v\u00e4lue") found = true;
  EXPECT_TRUE(found);
  EXPECT_TRUE(FreeEnvironmentStringsW(block));
  SetEnvironmentVariableW(L"QEV_ENV_BLOCK_TEST", nullptr);
}

}  // namespace
