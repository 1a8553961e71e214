// Threads, opened processes, modules, console control and the unhandled-exception filter.
#include "support.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <csignal>
#include <thread>
#include <unistd.h>
#include <cstring>

namespace {

using namespace std::chrono_literals;
using System = Win32Test;

DWORD WINAPI threadBody(LPVOID param) {
  *static_cast<DWORD*>(param) = GetCurrentThreadId();
  return 77;
}

TEST_F(System, ThreadsAreWaitableAndKeepTheirExitCode) {
  DWORD seenId = 0, id = 0;
  HANDLE t = CreateThread(nullptr, 0, threadBody, &seenId, 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 77u);
  EXPECT_EQ(seenId, id);
  EXPECT_NE(id, GetCurrentThreadId());
  CloseHandle(t);
}

TEST_F(System, OpenedProcessSignalsItsEnd) {
  HANDLE child = startHelper("sleep");
  HANDLE opened = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, GetProcessId(child));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(WaitForSingleObject(opened, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(TerminateProcess(opened, 4));
  EXPECT_EQ(WaitForSingleObject(opened, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(exitCodeOf(child), 4u);
  CloseHandle(opened);
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0x7ffffff0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(System, UnhandledExceptionFilterSeesFaultAndParentSeesCode) {
  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "crash");
  auto* view = static_cast<DWORD*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  EXPECT_EQ(exitCodeOf(startHelper("crash crash")), static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_EQ(view[0], static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
  EXPECT_EQ(view[1], 1u) << "the filter gets the faulting context";
  UnmapViewOfFile(view);
  CloseHandle(m);
}

void* shcoreExport(const char* name) {
  static auto setAwareness = +[](int) -> HRESULT { return S_OK; };
  return std::string(name) == "SetProcessDpiAwareness" ? reinterpret_cast<void*>(setAwareness) : nullptr;
}

TEST(Modules, SharedLibrariesAndBuiltinModules) {
  // Libraries outside the program's folder load only by their absolute path.
  Dl_info where{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cos)), &where), 0);
  EXPECT_EQ(LoadLibraryA("libm.so.6"), nullptr);
  HMODULE libm = LoadLibraryA(where.dli_fname);
  ASSERT_NE(libm, nullptr);
  auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(libm, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  char path[4096];
  ASSERT_GT(GetModuleFileNameA(libm, path, sizeof path), 0u);
  EXPECT_NE(std::string(path).find("libm"), std::string::npos);
  EXPECT_EQ(GetProcAddress(libm, "no_such_export"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(libm));

  EXPECT_EQ(LoadLibraryA("NoSuchModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  qev::win32::registerBuiltinModule("QevShim.dll", shcoreExport);
  HMODULE shcore = LoadLibraryW(L"QEVSHIM.DLL");
  ASSERT_NE(shcore, nullptr);
  using SetFn = HRESULT (*)(int);
  auto set = reinterpret_cast<SetFn>(GetProcAddress(shcore, "SetProcessDpiAwareness"));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set(2), S_OK);
  EXPECT_EQ(GetProcAddress(shcore, "GetProcessDpiAwareness"), nullptr);
  EXPECT_TRUE(FreeLibrary(shcore));
}

std::atomic<int> g_ctrlEvents{0};
std::atomic<DWORD> g_ctrlType{~0u};

BOOL WINAPI onCtrl(DWORD type) {
  g_ctrlType = type;
  ++g_ctrlEvents;
  return TRUE;  // swallowed: the process goes on
}

TEST(Console, CtrlCReachesHandlerAndIsSwallowed) {
  // Counted afresh: an earlier run of this case in the process (a repeat) counted its own, and the
  // wait below must be for this run's signal, or the handler goes before the signal reaches it.
  g_ctrlEvents = 0;
  g_ctrlType = ~0u;
  ASSERT_TRUE(SetConsoleCtrlHandler(onCtrl, TRUE));
  raise(SIGINT);
  for (int i = 0; i < 3000 && g_ctrlEvents.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(g_ctrlEvents.load(), 1);
  EXPECT_EQ(g_ctrlType.load(), static_cast<DWORD>(CTRL_C_EVENT));
  EXPECT_TRUE(SetConsoleCtrlHandler(onCtrl, FALSE));
  EXPECT_FALSE(SetConsoleCtrlHandler(onCtrl, FALSE));
  const UINT before = SetErrorMode(SEM_NOGPFAULTERRORBOX);
  EXPECT_EQ(GetErrorMode(), static_cast<UINT>(SEM_NOGPFAULTERRORBOX));
  SetErrorMode(before);
}

}  // namespace

TEST(ComputerName, HostNameCutToFifteenCharacters) {
  char host[256] = {};
  ASSERT_EQ(0, gethostname(host, sizeof(host) - 1));
  const std::string expected(host, strnlen(host, MAX_COMPUTERNAME_LENGTH));
  char buf[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = 1;
  EXPECT_FALSE(GetComputerNameA(buf, &size));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BUFFER_OVERFLOW), GetLastError());
  EXPECT_EQ(expected.size() + 1, size);
  size = sizeof(buf);
  ASSERT_TRUE(GetComputerNameA(buf, &size));
  EXPECT_EQ(expected, buf);
  EXPECT_EQ(expected.size(), size);
}
