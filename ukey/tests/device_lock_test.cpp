// The machine-wide device lock between two processes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "PlovkSkfUkey.h"
#include "key_command.h"
#include "ukey_test_util.h"

extern char** environ;

using namespace ukeytest;

namespace {

struct Child {
  pid_t pid = -1;
  int in = -1;   // the child's stdin
  int out = -1;  // the child's stdout
};

Child Spawn(const char* mode, const char* letter) {
  int inPipe[2], outPipe[2];
  EXPECT_EQ(pipe(inPipe), 0);
  EXPECT_EQ(pipe(outPipe), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_addclose(&fa, inPipe[1]);
  posix_spawn_file_actions_addclose(&fa, outPipe[0]);
  std::string prog = std::string(QEV_BIN_DIR) + "/ukey_lock_helper";
  char* argv[] = {prog.data(), const_cast<char*>(mode), const_cast<char*>(letter), nullptr};
  Child c;
  EXPECT_EQ(posix_spawn(&c.pid, prog.c_str(), &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(inPipe[0]);
  close(outPipe[1]);
  c.in = inPipe[1];
  c.out = outPipe[0];
  return c;
}

std::string ReadLine(int fd) {
  std::string s;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') s.push_back(c);
  return s;
}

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
  Child c = Spawn("open", "E");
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
  Child c = Spawn("hold", "E");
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

}  // namespace
