// The registry's read side and anonymous pipes given to a child as its standard handles.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <windows.h>

namespace {

const wchar_t kBios[] = L"HARDWARE\\DESCRIPTION\\System\\BIOS";

class Registry : public ::testing::Test {
 protected:
  void TearDown() override { qev::win32::registry::reset(); }
};

TEST_F(Registry, SystemFamilyComesFromTheFirmwareAndTestsOverrideIt) {
  std::string firmware;
  {
    std::ifstream in("/sys/class/dmi/id/product_family");
    std::getline(in, firmware);
  }
  HKEY key = nullptr;
  const LSTATUS open = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBios, 0, KEY_READ, &key);
  if (firmware.empty()) {
    EXPECT_EQ(open, ERROR_FILE_NOT_FOUND);
  } else {
    ASSERT_EQ(open, ERROR_SUCCESS);
    wchar_t text[128] = {};
    DWORD size = sizeof text, type = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"SystemFamily", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(qev::text::toUtf8(text), firmware);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  }

  qev::win32::registry::setString(HKEY_LOCAL_MACHINE, kBios, L"SystemFamily", L"ThinkPad X1");
  // Paths and names without case; a parent of a stored key is a key.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"hardware\\description", 0, KEY_READ, &key), ERROR_SUCCESS);
  HKEY bios = nullptr;
  ASSERT_EQ(RegOpenKeyExW(key, L"SYSTEM\\bios\\", 0, KEY_READ, &bios), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExW(bios, L"systemfamily", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof(wchar_t) * 12);
  wchar_t small[4] = {L'z', L'z', L'z', 0};
  DWORD smallSize = sizeof small;
  EXPECT_EQ(RegQueryValueExW(bios, L"SystemFamily", nullptr, nullptr, reinterpret_cast<LPBYTE>(small), &smallSize),
            ERROR_MORE_DATA);
  EXPECT_EQ(smallSize, sizeof(wchar_t) * 12);
  EXPECT_EQ(std::wstring(small), L"zzz");
  char narrow[32] = {};
  DWORD narrowSize = sizeof narrow;
  EXPECT_EQ(RegQueryValueExA(bios, "SystemFamily", nullptr, nullptr, reinterpret_cast<LPBYTE>(narrow), &narrowSize),
            ERROR_SUCCESS);
  EXPECT_STREQ(narrow, "ThinkPad X1");

  qev::win32::registry::removeValue(HKEY_LOCAL_MACHINE, kBios, L"SystemFamily");
  EXPECT_EQ(RegQueryValueExW(bios, L"SystemFamily", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Nothing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(bios), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(bios), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(bios, L"SystemFamily", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

// Reads until the end of the stream.
std::string drain(HANDLE h) {
  std::string all;
  char buf[64];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr)) all.append(buf, got);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  return all;
}

TEST(Pipes, ChildWritesItsStandardStreamsIntoAnInheritedPipe) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, &sa, 0));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = w;
  si.hStdError = w;
  PROCESS_INFORMATION pi{};
  std::wstring line = L"/bin/sh -c \"printf out; printf err >&2\"";
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(w);
  EXPECT_EQ(drain(r), "outerr");
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(r);
}

TEST(Pipes, WithoutInheritanceTheChildKeepsThePipeClosed) {
  // Not inheritable, or bInheritHandles FALSE: the child's output does not reach the pipe, and the
  // child holds no end of it (the read ends as soon as ours is closed).
  for (const bool inheritable : {false, true}) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, inheritable ? TRUE : FALSE};
    HANDLE r = nullptr, w = nullptr;
    ASSERT_TRUE(CreatePipe(&r, &w, &sa, 0));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = w;
    PROCESS_INFORMATION pi{};
    std::wstring line = L"/bin/sleep 30";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, inheritable ? FALSE : TRUE, 0, nullptr, nullptr,
                               &si, &pi));
    CloseHandle(w);
    EXPECT_EQ(drain(r), "") << inheritable;
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 60000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CloseHandle(r);
  }
}

TEST(Pipes, PeekWriteAndBrokenEnds) {
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  DWORD avail = 7;
  ASSERT_TRUE(PeekNamedPipe(r, nullptr, 0, nullptr, &avail, nullptr));
  EXPECT_EQ(avail, 0u);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(w, "hello", 5, &put, nullptr));
  EXPECT_EQ(put, 5u);
  ASSERT_TRUE(PeekNamedPipe(r, nullptr, 0, nullptr, &avail, nullptr));
  EXPECT_EQ(avail, 5u);
  char buf[3];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(r, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "hel");
  CloseHandle(r);
  // No reader: an error, not a signal that ends the process.
  EXPECT_FALSE(WriteFile(w, "x", 1, &put, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
  CloseHandle(w);
  EXPECT_FALSE(ReadFile(r, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
