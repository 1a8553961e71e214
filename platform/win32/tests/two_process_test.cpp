// Named objects, processes and jobs across two real processes (the helper program).
#include "support.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

namespace {

using namespace std::chrono_literals;
using TwoProcesses = Win32Test;

// Waits until n helpers released the ready semaphore.
void awaitReady(HANDLE ready, int n) {
  for (int i = 0; i < n; ++i) ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
}

TEST_F(TwoProcesses, AutoResetEventWakesExactlyOneOfTwoWaiters) {
  HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, "auto");
  HANDLE ready = readySemaphore("auto");
  HANDLE p[2] = {startHelper("wait-event auto 60000"), startHelper("wait-event auto 60000")};
  awaitReady(ready, 2);
  ASSERT_TRUE(SetEvent(ev));
  const DWORD first = WaitForMultipleObjects(2, p, FALSE, 30000);
  ASSERT_LT(first, WAIT_OBJECT_0 + 2);
  EXPECT_EQ(exitCodeOf(p[first]), 0u);
  HANDLE other = p[1 - first];
  // The other one keeps waiting: one SetEvent, one waiter released.
  EXPECT_EQ(WaitForSingleObject(other, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the wake consumed the event";
  ASSERT_TRUE(SetEvent(ev));
  EXPECT_EQ(exitCodeOf(other), 0u);
  CloseHandle(ev);
  CloseHandle(ready);
}

TEST_F(TwoProcesses, ManualResetEventWakesAllWaiters) {
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, "manual");
  HANDLE ready = readySemaphore("manual");
  HANDLE p[2] = {startHelper("wait-event manual 60000"), startHelper("wait-event manual 60000")};
  awaitReady(ready, 2);
  ASSERT_TRUE(SetEvent(ev));
  EXPECT_EQ(WaitForMultipleObjects(2, p, TRUE, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(exitCodeOf(p[0]), 0u);
  EXPECT_EQ(exitCodeOf(p[1]), 0u);
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0) << "stays set";
  CloseHandle(ev);
  CloseHandle(ready);
}

TEST_F(TwoProcesses, WaitInOtherProcessTimesOut) {
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, "late");
  HANDLE ready = readySemaphore("late");
  HANDLE p = startHelper("wait-event late 100");
  EXPECT_EQ(exitCodeOf(p), 1u);
  CloseHandle(ev);
  CloseHandle(ready);
}

TEST_F(TwoProcesses, SecondProcessSeesEventStateAndMappingBytes) {
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, "state");
  EXPECT_EQ(exitCodeOf(startHelper("check-event state")), 1u);
  SetEvent(ev);
  EXPECT_EQ(exitCodeOf(startHelper("check-event state")), 0u);
  ResetEvent(ev);
  EXPECT_EQ(exitCodeOf(startHelper("set-event state")), 0u);
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0) << "set by the other process";

  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, "bytes");
  auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  std::strcpy(view, "from-parent");
  EXPECT_EQ(exitCodeOf(startHelper("map-rw bytes from-parent from-child")), 0u);
  EXPECT_STREQ(view + 1024, "from-child");
  EXPECT_EQ(exitCodeOf(startHelper("map-rw bytes something-else x")), 1u);
  UnmapViewOfFile(view);
  CloseHandle(m);
  CloseHandle(ev);
}

TEST_F(TwoProcesses, NameGoneAfterLastCloseInBothProcesses) {
  for (const char* kind : {"event", "mapping"}) {
    SCOPED_TRACE(kind);
    const bool event = std::strcmp(kind, "event") == 0;
    HANDLE obj = event ? CreateEventA(nullptr, TRUE, FALSE, "both")
                       : CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "both");
    HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, "both_quit");
    HANDLE ready = readySemaphore("both");
    HANDLE p = startHelper(std::string("hold ") + kind + " both");
    awaitReady(ready, 1);
    CloseHandle(obj);
    // The helper's handle keeps it alive.
    HANDLE probe = event ? OpenEventA(SYNCHRONIZE, FALSE, "both") : OpenFileMappingA(FILE_MAP_READ, FALSE, "both");
    ASSERT_NE(probe, nullptr);
    CloseHandle(probe);
    SetEvent(quit);
    EXPECT_EQ(exitCodeOf(p), 0u);
    probe = event ? OpenEventA(SYNCHRONIZE, FALSE, "both") : OpenFileMappingA(FILE_MAP_READ, FALSE, "both");
    EXPECT_EQ(probe, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    CloseHandle(quit);
    CloseHandle(ready);
  }
}

TEST_F(TwoProcesses, NormalExitClosesHandlesLeftOpen) {
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, "leftopen");
  HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, "leftopen_quit");
  HANDLE ready = readySemaphore("leftopen");
  HANDLE p = startHelper("hold event leftopen noclose");
  awaitReady(ready, 1);
  CloseHandle(ev);  // the helper holds the last handle
  const std::string file = "/dev/shm/" + ns_ + ".L.leftopen";
  EXPECT_EQ(access(file.c_str(), F_OK), 0);
  SetEvent(quit);
  EXPECT_EQ(exitCodeOf(p), 0u);
  EXPECT_NE(access(file.c_str(), F_OK), 0) << "the exit closed the helper's handle and removed the name";
  CloseHandle(quit);
  CloseHandle(ready);
}

TEST_F(TwoProcesses, KilledHolderDoesNotKeepNameAlive) {
  for (const char* kind : {"event", "mapping"}) {
    SCOPED_TRACE(kind);
    const bool event = std::strcmp(kind, "event") == 0;
    HANDLE obj = event ? CreateEventA(nullptr, TRUE, TRUE, "killed")
                       : CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "killed");
    HANDLE ready = readySemaphore("killed");
    HANDLE p = startHelper(std::string("hold ") + kind + " killed");  // no quit event: holds until killed
    awaitReady(ready, 1);
    CloseHandle(obj);
    ASSERT_TRUE(TerminateProcess(p, 7));  // SIGKILL: the helper closes nothing
    EXPECT_EQ(exitCodeOf(p), 7u);
    HANDLE probe = event ? OpenEventA(SYNCHRONIZE, FALSE, "killed")
                         : OpenFileMappingA(FILE_MAP_READ, FALSE, "killed");
    EXPECT_EQ(probe, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The name is usable again, as a new object with its own initial state.
    HANDLE fresh = event ? CreateEventA(nullptr, TRUE, FALSE, "killed")
                         : CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, "killed");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    if (event) {
      EXPECT_EQ(WaitForSingleObject(fresh, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    } else {
      void* view = MapViewOfFile(fresh, FILE_MAP_ALL_ACCESS, 0, 4096, 4096);
      EXPECT_NE(view, nullptr) << "the new size holds";
      if (view) UnmapViewOfFile(view);
    }
    CloseHandle(fresh);
    CloseHandle(ready);
  }
}

TEST_F(TwoProcesses, NamesOfKilledHoldersGoWhenAnotherProcessStartsUsingNames) {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "abandoned");
  HANDLE kept = CreateEventA(nullptr, TRUE, FALSE, "kept");
  HANDLE ready = readySemaphore("abandoned");
  HANDLE p = startHelper("hold mapping abandoned");
  awaitReady(ready, 1);
  CloseHandle(mapping);
  ASSERT_TRUE(TerminateProcess(p, 7));
  EXPECT_EQ(exitCodeOf(p), 7u);
  const std::string abandoned = "/dev/shm/" + ns_ + ".L.abandoned";
  const std::string live = "/dev/shm/" + ns_ + ".L.kept";
  ASSERT_EQ(access(abandoned.c_str(), F_OK), 0) << "nobody has looked at the name since its holder died";
  // Another process's first named object: the dead holder's name goes, a living one's stays.
  EXPECT_EQ(exitCodeOf(startHelper("check-event nosuch")), 2u);
  EXPECT_NE(access(abandoned.c_str(), F_OK), 0);
  EXPECT_EQ(access(live.c_str(), F_OK), 0);
  EXPECT_EQ(WaitForSingleObject(kept, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(kept);
  CloseHandle(ready);
}

TEST_F(TwoProcesses, MutexOfKilledOwnerIsAbandoned) {
  const char* name = "Global\\VUZO_DEVICE_E";
  HANDLE ready = readySemaphore(name);
  HANDLE p = startHelper(std::string("own-mutex ") + name);
  awaitReady(ready, 1);
  HANDLE mu = OpenMutexA(MUTEX_ALL_ACCESS, TRUE, name);
  ASSERT_NE(mu, nullptr);
  EXPECT_EQ(WaitForSingleObject(mu, 100), static_cast<DWORD>(WAIT_TIMEOUT));
  std::atomic<DWORD> got{~0u};
  std::thread waiter([&] { got = WaitForSingleObject(mu, INFINITE); ReleaseMutex(mu); });
  std::this_thread::sleep_for(50ms);
  TerminateProcess(p, 1);
  waiter.join();  // a blocked waiter notices the death too
  EXPECT_EQ(got.load(), WAIT_ABANDONED);
  EXPECT_EQ(WaitForSingleObject(mu, 0), WAIT_OBJECT_0);
  ReleaseMutex(mu);
  CloseHandle(mu);
  CloseHandle(ready);
}

TEST_F(TwoProcesses, ChildExitCodes) {
  HANDLE p = startHelper("sleep");
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(p, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(p, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(TerminateProcess(p, 42));
  EXPECT_EQ(exitCodeOf(p), 42u);
  EXPECT_FALSE(TerminateProcess(p, 1)) << "already ended";
  for (DWORD c : {0u, 3u, 200u}) {
    EXPECT_EQ(exitCodeOf(startHelper("exit " + std::to_string(c))), c);
  }
  EXPECT_NE(GetProcessId(p), 0u);
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

TEST_F(TwoProcesses, CommandLineReachesChildWithWindowsQuoting) {
  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "args");
  auto* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  HANDLE p = startHelper(R"(args args plain "two words" a\"b "c\\" d\e "" 'x y' $HOME;ls)");
  EXPECT_EQ(exitCodeOf(p), 0u);
  EXPECT_STREQ(view, "plain\ntwo words\na\"b\nc\\\nd\\e\n\n'x\ny'\n$HOME;ls\n") << "no shell in between";
  UnmapViewOfFile(view);
  CloseHandle(m);
}

bool processGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string all;
  std::getline(stat, all, '\0');
  if (stat.bad()) return true;  // reaped while its file was read (the read fails with ESRCH)
  const auto close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

TEST_F(TwoProcesses, JobMemberDiesWhenOwnerIsKilled) {
  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "job");
  auto* pid = static_cast<DWORD*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  HANDLE ready = readySemaphore("job");
  HANDLE owner = startHelper("job-owner job");
  awaitReady(ready, 1);
  const pid_t member = static_cast<pid_t>(*pid);
  ASSERT_GT(member, 0);
  EXPECT_FALSE(processGone(member));
  TerminateProcess(owner, 9);
  EXPECT_EQ(exitCodeOf(owner), 9u);
  bool gone = false;
  for (int i = 0; i < 3000 && !gone; ++i) {
    gone = processGone(member);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "member " << member << " outlived the job's owner";
  if (!gone) kill(member, SIGKILL);
  UnmapViewOfFile(pid);
  CloseHandle(m);
  CloseHandle(ready);
}

TEST_F(TwoProcesses, ClosingJobKillsMembersOnlyWithKillOnClose) {
  for (bool killOnClose : {false, true}) {
    SCOPED_TRACE(killOnClose);
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = killOnClose ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
    ASSERT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info));
    HANDLE p = startHelper("sleep");
    ASSERT_TRUE(AssignProcessToJobObject(job, p));
    CloseHandle(job);
    if (killOnClose) {
      EXPECT_EQ(WaitForSingleObject(p, 30000), WAIT_OBJECT_0);
    } else {
      EXPECT_EQ(WaitForSingleObject(p, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    }
  }
}

// Pids of this process's children, with the path of the program each runs.
std::map<pid_t, std::string> childPrograms() {
  std::map<pid_t, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');  // the command name may hold spaces and parentheses
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != getpid()) continue;
    std::error_code ec;
    out[std::stoi(name)] = std::filesystem::read_symlink(entry.path() / "exe", ec).string();
  }
  return out;
}

// A job's keeper is a small program of its own, not a forked copy of the owner: a fork copies the
// owner's page tables and makes each of its later writes fault for as long as the job lives.
TEST_F(TwoProcesses, AJobsKeeperIsAProgramOfItsOwn) {
  const auto before = childPrograms();
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  ASSERT_NE(job, nullptr);
  std::vector<std::string> started;
  for (const auto& [pid, program] : childPrograms()) {
    if (!before.count(pid)) started.push_back(program);
  }
  CloseHandle(job);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(std::filesystem::path(started[0]).filename(), "qev_job_keeper") << started[0];
  EXPECT_NE(started[0], std::filesystem::read_symlink("/proc/self/exe").string());
}

// The main thread's thread-local state ends before atexit handlers and static destructors; window
// calls made there must not touch it (the sanitizer build catches a use after free).
TEST_F(TwoProcesses, WindowCallsWhileTheProcessExits) {
  HANDLE p = startHelper("window-calls-at-exit");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(exitCodeOf(p), 0u);
}

TEST_F(TwoProcesses, CreateProcessErrors) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  char missing[] = "no-such-program-here.exe arg";
  EXPECT_FALSE(CreateProcessA(nullptr, missing, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  std::string line = "\"" + helperPath() + ".exe\" exit 5";  // a Windows-style name finds the program
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, "/", &si, &pi));
  children_.push_back(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_EQ(exitCodeOf(pi.hProcess), 5u);
  EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              "/no/such/folder", &si, &pi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

}  // namespace
