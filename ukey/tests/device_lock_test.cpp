// The machine-wide device lock between two processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "PlovkSkfUkey.h"
#include "key_command.h"
#include "ukey_test_util.h"

using namespace ukeytest;

namespace {

// Waits up to `ms` for the child; returns its exit status or -1 while it still runs.
int WaitFor(pid_t pid, int ms) {
  for (int waited = 0;; waited += 20) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    if (waited >= ms) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class DeviceLockTest : public KeyFixture {};

TEST_F(DeviceLockTest, AnOpenInAnotherProcessWaitsForTheHolder) {
  AddKey('E');
  HANDLE lock = ukey::AcquireDeviceLock('E');
  ASSERT_NE(lock, nullptr);
  ASSERT_EQ(ukey::WaitDeviceLock(lock), 0u);
  Child c = SpawnHelper({"open", "E"});
  EXPECT_EQ(WaitFor(c.pid, 700), -1) << "the second process opened the key while the lock was held";
  ukey::ReleaseDeviceLock(lock);
  EXPECT_EQ(WaitFor(c.pid, 30000), 0);
  std::string line = ReadLine(c.out);
  while (line.rfind("ver:", 0) == 0) line = ReadLine(c.out);
  EXPECT_EQ(line, "open 0");
  close(c.in);
  close(c.out);
  CloseHandle(lock);
}

TEST_F(DeviceLockTest, WaitsAreBoundedAndAnAbandonedLockIsTaken) {
  AddKey('E');
  Child c = SpawnHelper({"hold", "E"});
  ASSERT_EQ(ReadLine(c.out), "held");
  setenv("PLOVK_UKEY_LOCK_WAIT_MS", "300", 1);
  ukey::ReloadSettingsForTest();
  SK_HANDLE h = nullptr;
  EXPECT_EQ(SK_Open("E:", &h), 1460u);  // ERROR_TIMEOUT while the other process holds it
  setenv("PLOVK_UKEY_LOCK_WAIT_MS", "20000", 1);
  ukey::ReloadSettingsForTest();
  // The holder ends without releasing: the next waiter gets the lock.
  close(c.in);
  EXPECT_EQ(WaitFor(c.pid, 30000), 0);
  EXPECT_EQ(SK_Open("E:", &h), 0u);
  SK_Close(h);
  close(c.out);
}

// The volume device takes "e" for "E": so does the lock, or two programs would write one key at
// once, each under a lock of its own.
TEST_F(DeviceLockTest, BothCasesOfALetterTakeOneLock) {
  AddKey('E');
  Child c = SpawnHelper({"hold", "e"});
  ASSERT_EQ(ReadLine(c.out), "held");
  setenv("PLOVK_UKEY_LOCK_WAIT_MS", "300", 1);
  ukey::ReloadSettingsForTest();
  SK_HANDLE h = nullptr;
  EXPECT_EQ(SK_Open("E:", &h), 1460u);  // ERROR_TIMEOUT: the other process holds the same lock
  setenv("PLOVK_UKEY_LOCK_WAIT_MS", "20000", 1);
  ukey::ReloadSettingsForTest();
  close(c.in);
  EXPECT_EQ(WaitFor(c.pid, 30000), 0);
  close(c.out);
}

}  // namespace
