// Events, mutexes, semaphores, waits, handles and mappings within one process.
#include "support.h"
#include "win32/winsock.h"
#include "win32/psapi.h"
#include "win32/timed_waits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace clk = qev::win32::clock;

using KernelObjects = Win32Test;

TEST_F(KernelObjects, EventStatesFollowResetMode) {
  struct Case {
    BOOL manual;
    BOOL initial;
    DWORD first, second;  // two polls in a row
  };
  const Case cases[] = {
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},  // auto-reset: the first wait consumes it
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},  // manual-reset: stays set
  };
  for (const Case& c : cases) {
    for (const char* name : {static_cast<const char*>(nullptr), "ev_states"}) {
      SCOPED_TRACE(testing::Message() << "manual=" << c.manual << " initial=" << c.initial
                                      << " named=" << (name != nullptr));
      HANDLE ev = CreateEventA(nullptr, c.manual, c.initial, name);
      ASSERT_NE(ev, nullptr);
      EXPECT_EQ(WaitForSingleObject(ev, 0), c.first);
      EXPECT_EQ(WaitForSingleObject(ev, 0), c.second);
      ASSERT_TRUE(SetEvent(ev));
      EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
      ASSERT_TRUE(ResetEvent(ev));
      EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
      EXPECT_TRUE(CloseHandle(ev));
    }
  }
}

TEST_F(KernelObjects, NamedObjectsShareStateAndReportExistence) {
  HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "shared");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE b = CreateEventA(nullptr, FALSE, TRUE, "shared");  // existing: its own flags are ignored
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_NE(a, b);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // still manual-reset

  HANDLE w = OpenEventW(SYNCHRONIZE, FALSE, L"shared");
  ASSERT_NE(w, nullptr);
  // Every kind shares one name space.
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, "shared"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  CloseHandle(a);
  CloseHandle(b);
  EXPECT_NE(OpenEventA(SYNCHRONIZE, FALSE, "shared"), nullptr) << "one handle is still open";
}

TEST_F(KernelObjects, NameDisappearsAfterLastClose) {
  HANDLE ev = CreateEventA(nullptr, TRUE, TRUE, "gone");
  HANDLE again = OpenEventA(SYNCHRONIZE, FALSE, "gone");
  ASSERT_NE(again, nullptr);
  CloseHandle(ev);
  CloseHandle(again);
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "gone"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A new object of that name starts fresh.
  HANDLE fresh = CreateEventA(nullptr, TRUE, FALSE, "gone");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
  CloseHandle(fresh);
}

TEST_F(KernelObjects, NamePrefixesAndInvalidNames) {
  HANDLE local = CreateEventA(nullptr, TRUE, FALSE, "Local\\pfx");
  HANDLE plain = OpenEventA(SYNCHRONIZE, FALSE, "pfx");
  EXPECT_NE(plain, nullptr) << "Local\\x and x are one object";
  EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Global\\pfx"), nullptr);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "a\\b"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, std::string(MAX_PATH + 1, 'x').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  // Names with characters outside the file-name set still round-trip.
  HANDLE odd = CreateEventW(nullptr, TRUE, TRUE, L"名字 with/slash%");
  ASSERT_NE(odd, nullptr);
  HANDLE odd2 = OpenEventA(SYNCHRONIZE, FALSE, "名字 with/slash%");
  ASSERT_NE(odd2, nullptr);
  EXPECT_EQ(WaitForSingleObject(odd2, 0), WAIT_OBJECT_0);
  for (HANDLE h : {local, plain, odd, odd2}) CloseHandle(h);
}

// A name that already exists is used only when the segment is this user's and closed to others:
// one planted with a wider mode is refused by every kind of object, both to create and to open.
TEST_F(KernelObjects, ExistingSegmentOpenToOthersIsRefused) {
  const std::string shm = "/" + ns_ + ".L.planted";
  int fd = shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0666), 0);  // past the umask
  ASSERT_EQ(ftruncate(fd, 8192), 0);
  close(fd);
  struct Case {
    const char* what;
    std::function<HANDLE()> call;
  };
  const std::vector<Case> cases = {
      {"CreateEvent", [] { return CreateEventA(nullptr, TRUE, FALSE, "planted"); }},
      {"OpenEvent", [] { return OpenEventA(SYNCHRONIZE, FALSE, "planted"); }},
      {"CreateMutex", [] { return CreateMutexA(nullptr, FALSE, "planted"); }},
      {"OpenMutex", [] { return OpenMutexA(SYNCHRONIZE, FALSE, "planted"); }},
      {"CreateSemaphore", [] { return CreateSemaphoreA(nullptr, 0, 1, "planted"); }},
      {"OpenSemaphore", [] { return OpenSemaphoreA(SYNCHRONIZE, FALSE, "planted"); }},
      {"CreateFileMapping",
       [] { return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, "planted"); }},
      {"OpenFileMapping", [] { return OpenFileMappingA(FILE_MAP_READ, FALSE, "planted"); }},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(c.call(), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
  }
  EXPECT_EQ(access(("/dev/shm" + shm).c_str(), F_OK), 0) << "a refused segment is left alone";

  // Our own owner-only segments still pair up.
  HANDLE made = CreateSemaphoreA(nullptr, 0, 1, "ours");
  ASSERT_NE(made, nullptr);
  struct stat st {};
  ASSERT_EQ(stat(("/dev/shm/" + ns_ + ".L.ours").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  HANDLE opened = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "ours");
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(ReleaseSemaphore(opened, 1, nullptr));
  EXPECT_EQ(WaitForSingleObject(made, 0), WAIT_OBJECT_0);
  CloseHandle(opened);
  CloseHandle(made);
}

TEST_F(KernelObjects, HandlesAreSmallAndCloseOnce) {
  HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(ev, nullptr);
  EXPECT_LT(reinterpret_cast<std::uintptr_t>(ev), 0x7fffffffu);
  EXPECT_EQ(qev::win32::handleFromUint32(qev::win32::handleToUint32(ev)), ev);
  EXPECT_EQ(qev::win32::handleFromUint32(qev::win32::handleToUint32(INVALID_HANDLE_VALUE)),
            INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(ev));
  EXPECT_FALSE(CloseHandle(ev));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(ev));
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST_F(KernelObjects, MutexIsRecursiveAndOwnedByThread) {
  HANDLE mu = CreateMutexA(nullptr, TRUE, nullptr);
  ASSERT_NE(mu, nullptr);
  EXPECT_EQ(WaitForSingleObject(mu, 0), WAIT_OBJECT_0);  // recursion
  DWORD otherWait = 0;
  BOOL otherRelease = TRUE;
  DWORD otherError = 0;
  std::thread([&] {
    otherWait = WaitForSingleObject(mu, 0);
    otherRelease = ReleaseMutex(mu);
    otherError = GetLastError();
  }).join();
  EXPECT_EQ(otherWait, WAIT_TIMEOUT);
  EXPECT_FALSE(otherRelease);
  EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_TRUE(ReleaseMutex(mu));
  std::thread([&] { otherWait = WaitForSingleObject(mu, 0); }).join();
  EXPECT_EQ(otherWait, WAIT_TIMEOUT) << "still owned once";
  EXPECT_TRUE(ReleaseMutex(mu));
  EXPECT_FALSE(ReleaseMutex(mu));
  CloseHandle(mu);
}

TEST_F(KernelObjects, MutexOfEndedThreadIsAbandoned) {
  HANDLE mu = CreateMutexA(nullptr, FALSE, "abandon_thread");
  std::thread([&] { ASSERT_EQ(WaitForSingleObject(mu, 0), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(mu, 30000), WAIT_ABANDONED);
  EXPECT_EQ(WaitForSingleObject(mu, 0), WAIT_OBJECT_0) << "abandonment is reported once";
  ReleaseMutex(mu);
  ReleaseMutex(mu);
  CloseHandle(mu);
}

TEST_F(KernelObjects, MutexWaiterWakesOnRelease) {
  HANDLE mu = CreateMutexA(nullptr, TRUE, nullptr);
  std::atomic<DWORD> got{~0u};
  std::thread t([&] {
    got = WaitForSingleObject(mu, INFINITE);
    ReleaseMutex(mu);
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(got.load(), ~0u);
  ReleaseMutex(mu);
  t.join();
  EXPECT_EQ(got.load(), WAIT_OBJECT_0);
  CloseHandle(mu);
}

TEST_F(KernelObjects, SemaphoreCountsAndLimits) {
  EXPECT_EQ(CreateSemaphoreA(nullptr, 2, 1, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateSemaphoreA(nullptr, -1, 1, nullptr), nullptr);
  EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 0, nullptr), nullptr);

  HANDLE sem = CreateSemaphoreA(nullptr, 1, 3, "sem");
  ASSERT_NE(sem, nullptr);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(sem, 3, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(sem, 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_FALSE(ReleaseSemaphore(sem, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HANDLE same = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "sem");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(same, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
  CloseHandle(sem);
  CloseHandle(same);
}

TEST_F(KernelObjects, WaitForMultipleObjectsAnyAndAll) {
  HANDLE ev[3] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr),
                  CreateSemaphoreA(nullptr, 0, 5, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(ev[1]);
  ReleaseSemaphore(ev[2], 1, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), WAIT_OBJECT_0 + 1) << "lowest signalled index";
  EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), WAIT_OBJECT_0 + 2);
  // All: nothing is taken until every object is ready.
  SetEvent(ev[1]);
  ReleaseSemaphore(ev[2], 1, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(3, ev, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(ev[1], 0), WAIT_OBJECT_0) << "auto event left set";
  SetEvent(ev[1]);
  SetEvent(ev[0]);
  EXPECT_EQ(WaitForMultipleObjects(3, ev, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(ev[1], 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(ev[2], 0), WAIT_TIMEOUT);

  // A blocked multi-wait wakes when another thread sets one.
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    SetEvent(ev[1]);
  });
  ResetEvent(ev[0]);
  EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 30000), WAIT_OBJECT_0 + 1);
  t.join();

  EXPECT_EQ(WaitForMultipleObjects(0, ev, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HANDLE bad[2] = {ev[0], reinterpret_cast<HANDLE>(0x7ff0)};
  EXPECT_EQ(WaitForMultipleObjects(2, bad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  for (HANDLE h : ev) CloseHandle(h);
}

TEST_F(KernelObjects, WaitTimeoutFollowsManualClock) {
  clk::ManualScope manual;
  const clk::Duration start = clk::now();
  HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<DWORD> result{~0u};
  std::thread t([&] { result = WaitForSingleObject(ev, 1000); });
  // Advanced only once the wait has fixed its deadline (the bound only limits a hang).
  for (int i = 0; i < 6000 && clk::earliestTimedWait() != start + 1000ms; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(clk::earliestTimedWait(), start + 1000ms);
  clk::advanceMs(999);
  std::this_thread::sleep_for(100ms);  // real time passes; the project clock does not
  EXPECT_EQ(result.load(), ~0u) << "woke before its deadline";
  clk::advanceMs(1);
  t.join();
  EXPECT_EQ(result.load(), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(ev);
}

TEST_F(KernelObjects, TickCountsSleepAndCounterFollowManualClock) {
  clk::ManualScope manual(std::chrono::milliseconds(0xFFFFFFF0ull));
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  LARGE_INTEGER before{}, after{}, freq{};
  QueryPerformanceCounter(&before);
  QueryPerformanceFrequency(&freq);
  std::atomic<bool> slept{false};
  const unsigned calls = clk::manualSleepCalls();
  Sleep(0);  // a yield, not a sleep a test waits for
  EXPECT_EQ(clk::manualSleepCalls(), calls);
  std::thread t([&] {
    Sleep(100);
    slept = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(slept.load());
  // The sleeper is counted once its deadline is fixed (the bound only limits a hang).
  for (int i = 0; i < 6000 && clk::manualSleepCalls() == calls; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(clk::manualSleepCalls(), calls + 1);
  int notified = 0;
  const auto id = clk::addListener([&] { ++notified; });
  clk::advanceMs(100);
  t.join();
  EXPECT_TRUE(slept.load());
  EXPECT_EQ(notified, 1);
  clk::removeListener(id);
  EXPECT_EQ(GetTickCount(), 0x54u) << "32-bit tick count wraps";
  EXPECT_EQ(GetTickCount64(), 0x100000054ull);
  QueryPerformanceCounter(&after);
  EXPECT_EQ(after.QuadPart - before.QuadPart, freq.QuadPart / 10);
}

// A manual period that ran ahead must not send project time backwards when the real clock comes
// back (every window timer due in the manual time would stall until the real clock caught up);
// real-clock waits afterwards still last their own time.
TEST_F(KernelObjects, ProjectTimeNeverRunsBackwardsAfterAManualPeriod) {
  const auto before = clk::now();
  clk::Duration manualEnd{};
  {
    clk::ManualScope manual;
    clk::advanceMs(60000);
    manualEnd = clk::now();
  }
  EXPECT_GE(clk::now(), manualEnd);
  EXPECT_GE(clk::now() - before, std::chrono::seconds(60));
  {
    clk::ManualScope again;  // starts where the project clock stands, not at CLOCK_MONOTONIC
    EXPECT_GE(clk::now(), manualEnd);
  }
  HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(ev, 100), static_cast<DWORD>(WAIT_TIMEOUT));
  Sleep(50);
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, 150ms);
  EXPECT_LT(spent, 30s) << "a real-clock deadline was taken as CLOCK_MONOTONIC";
  CloseHandle(ev);
}

TEST_F(KernelObjects, WaitTimeoutOnRealClock) {
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(ev, 120), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
  const ULONGLONG t0 = GetTickCount64();
  Sleep(30);
  EXPECT_GE(GetTickCount64() - t0, 30u);
  CloseHandle(ev);
}

TEST_F(KernelObjects, MappingViewsShareBytesAndOutliveHandle) {
  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10000, "map");
  ASSERT_NE(m, nullptr);
  HANDLE again = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 99, "map");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  auto* a = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  auto* b = static_cast<char*>(MapViewOfFile(again, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_TRUE(a && b);
  // A new mapping reads as zeros (the share channels rely on it instead of clearing it).
  EXPECT_EQ(std::count(a, a + 10000, '\0'), 10000);
  std::strcpy(a + 9000, "bytes");  // the creator's size holds, not the second caller's
  EXPECT_STREQ(b + 9000, "bytes");
  CloseHandle(m);
  CloseHandle(again);
  std::strcpy(b, "still mapped");
  EXPECT_STREQ(a, "still mapped");
  EXPECT_TRUE(UnmapViewOfFile(a));
  EXPECT_FALSE(UnmapViewOfFile(a));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  EXPECT_TRUE(UnmapViewOfFile(b));
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "map"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Made again under the same name: new bytes, none of the old mapping's.
  HANDLE anew = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10000, "map");
  ASSERT_NE(anew, nullptr);
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  auto* c = static_cast<char*>(MapViewOfFile(anew, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::count(c, c + 10000, '\0'), 10000);
  UnmapViewOfFile(c);
  CloseHandle(anew);
}

TEST_F(KernelObjects, MappingErrors) {
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, "zero"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 8192), nullptr);
  auto* v = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 4096));
  ASSERT_NE(v, nullptr);
  v[4095] = 1;
  UnmapViewOfFile(v);
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(MapViewOfFile(ev, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_FAILED) << "a mapping is not waitable";
  CloseHandle(ev);
  CloseHandle(m);
}

TEST(Win32Errors, ErrnoMapsToWindowsCodes) {
  struct Case {
    int err;
    DWORD code;
  };
  const Case cases[] = {{0, ERROR_SUCCESS},         {ENOENT, ERROR_FILE_NOT_FOUND},
                        {EACCES, ERROR_ACCESS_DENIED}, {EEXIST, ERROR_ALREADY_EXISTS},
                        {EINVAL, ERROR_INVALID_PARAMETER}, {ENOSPC, ERROR_DISK_FULL},
                        {EBADF, ERROR_INVALID_HANDLE}, {ENOMEM, ERROR_NOT_ENOUGH_MEMORY}};
  for (const Case& c : cases) {
    EXPECT_EQ(qev::win32::setLastErrorFromErrno(c.err), c.code) << c.err;
    EXPECT_EQ(GetLastError(), c.code);
  }
  // The last error belongs to the thread.
  SetLastError(ERROR_BUSY);
  std::thread([] { EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)); }).join();
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
}

}  // namespace

TEST(Win32Errors, FormatMessageGivesTheTextOfTheMatchingErrno) {
  char text[256] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, WSAEADDRINUSE, 0,
                           text, sizeof text, nullptr);
  EXPECT_EQ(std::string(strerror(EADDRINUSE)) + "\r\n", text);
  EXPECT_EQ(strlen(text), n);
  EXPECT_EQ(std::string(strerror(EINVAL)) + "\r\n",
            (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, WSAEINVAL, 0, text, sizeof text, nullptr), text));
  EXPECT_EQ(std::string(strerror(ENOENT)) + "\r\n",
            (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, text, sizeof text, nullptr),
             text));
  EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 77777, 0, text, sizeof text, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND), GetLastError());
  EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, WSAEADDRINUSE, 0, text, 3, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
}

TEST(Win32Errors, FormatMessageGivesResultCodeTextsInUsEnglish) {
  char text[256] = {};
  EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x80070057, 1033, text, sizeof text, nullptr), 0u);
  EXPECT_STREQ("The parameter is incorrect.\r\n", text);
  EXPECT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x80004005, 0, text, sizeof text, nullptr), 0u);
  EXPECT_STREQ("Unspecified error\r\n", text);
  EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x80004005, 1031, text, sizeof text, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND), GetLastError());
  // A graphics code Windows has no system text for.
  EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x8876086C, 1033, text, sizeof text, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND), GetLastError());
}

TEST(Win32Modules, ModuleInformationSpansTheLoadedImage) {
  const HMODULE self = GetModuleHandleA(nullptr);
  MODULEINFO info{};
  ASSERT_TRUE(K32GetModuleInformation(GetCurrentProcess(), self, &info, sizeof info));
  EXPECT_EQ(info.lpBaseOfDll, static_cast<void*>(self));
  const auto code = reinterpret_cast<std::uintptr_t>(&K32GetModuleInformation);
  // The function lives in the stand-in library, not in the program.
  HMODULE lib = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(code), &lib));
  ASSERT_TRUE(K32GetModuleInformation(GetCurrentProcess(), lib, &info, sizeof info));
  EXPECT_GT(code, reinterpret_cast<std::uintptr_t>(lib));
  EXPECT_LT(code - reinterpret_cast<std::uintptr_t>(lib), info.SizeOfImage);
  int local = 0;
  EXPECT_FALSE(K32GetModuleInformation(GetCurrentProcess(), reinterpret_cast<HMODULE>(&local), &info, sizeof info));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_FALSE(K32GetModuleInformation(GetCurrentProcess(), lib, &info, 4));
}
