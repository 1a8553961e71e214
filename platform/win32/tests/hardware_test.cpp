#include <gtest/gtest.h>
#include <windows.h>
#include <win32/system_test.h>

#include <vector>

namespace {

namespace hw = qev::win32::hardware;

TEST(Win32Hardware, PowerRecordsNeedRoomForEveryProcessor) {
  hw::setFacts({3, 2600, 0, 0});
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, 3u);
  EXPECT_EQ(info.dwActiveProcessorMask, 0x7u);
  HMODULE lib = LoadLibraryW(L"powrprof.DLL");
  ASSERT_NE(lib, nullptr);
  auto call = reinterpret_cast<CallNtPowerInformationFn>(GetProcAddress(lib, "CallNtPowerInformation"));
  ASSERT_NE(call, nullptr);
  std::vector<PROCESSOR_POWER_INFORMATION> recs(3);
  EXPECT_EQ(call(ProcessorInformation, nullptr, 0, recs.data(), 2 * 24), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(call(ProcessorInformation, nullptr, 0, recs.data(), 3 * 24), STATUS_SUCCESS);
  EXPECT_EQ(recs[2].Number, 2u);
  EXPECT_EQ(recs[2].MaxMhz, 2600u);
  EXPECT_NE(call(static_cast<POWER_INFORMATION_LEVEL>(12), nullptr, 0, recs.data(), 3 * 24), STATUS_SUCCESS);
  FreeLibrary(lib);
  hw::reset();
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, hw::machineFacts().processors);
}

TEST(Win32Hardware, VersionNumbersAndWow64FromTheProfile) {
  auto p = qev::win32::os::profile();
  p.major = 6;
  p.minor = 1;
  p.build = 7601;
  p.wow64 = true;
  qev::win32::os::ProfileScope scope(p);
  auto numbers = reinterpret_cast<RtlGetNtVersionNumbersFn>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetNtVersionNumbers"));
  ASSERT_NE(numbers, nullptr);
  DWORD major = 0, minor = 0, build = 0;
  numbers(&major, &minor, &build);
  EXPECT_EQ(major, 6u);
  EXPECT_EQ(minor, 1u);
  EXPECT_EQ(build, 7601u | 0xF0000000u);
  auto wow = reinterpret_cast<IsWow64ProcessFn>(GetProcAddress(GetModuleHandleW(L"kernel32"), "IsWow64Process"));
  ASSERT_NE(wow, nullptr);
  BOOL result = FALSE;
  EXPECT_TRUE(wow(GetCurrentProcess(), &result));
  EXPECT_TRUE(result);
  EXPECT_FALSE(wow(GetCurrentProcess(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
