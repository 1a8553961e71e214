// Process snapshots over /proc and thread creation times.
#include "support.h"

#include <chrono>
#include <thread>

namespace {

TEST(Toolhelp, SnapshotListsSystemAndThisProgramByItsFileName) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snap, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  bool system = false, self = false;
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  ASSERT_GT(n, 0);
  std::string name(exe, static_cast<std::size_t>(n));
  name.erase(0, name.rfind('/') + 1);
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    if (std::wstring(e.szExeFile) == L"System") system = e.th32ProcessID == qev::win32::kSystemProcessId;
    if (e.th32ProcessID == GetCurrentProcessId()) self = qev::text::toUtf8(e.szExeFile) == name;
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(system);
  EXPECT_TRUE(self);
  e.dwSize = 4;
  EXPECT_FALSE(Process32FirstW(snap, &e));
  EXPECT_TRUE(CloseHandle(snap));
}

TEST(Toolhelp, ThreadCreationTimesOrderThreads) {
  auto created = [](DWORD tid) {
    HANDLE h = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, tid);
    EXPECT_NE(h, nullptr);
    FILETIME c{}, x{}, k{}, u{};
    EXPECT_TRUE(GetThreadTimes(h, &c, &x, &k, &u));
    CloseHandle(h);
    return (static_cast<ULONGLONG>(c.dwHighDateTime) << 32) | c.dwLowDateTime;
  };
  const ULONGLONG main = created(GetCurrentProcessId());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past one clock tick
  ULONGLONG later = 0;
  std::thread t([&] { later = created(GetCurrentThreadId()); });
  t.join();
  EXPECT_GT(main, 116444736000000000ULL) << "after 1970";
  EXPECT_LT(main, later);
  EXPECT_EQ(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0), nullptr);
}

}  // namespace
