// Files made with CreateFileW and the stand-in's dump written into one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>

#include "qev/testsupport/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Dump : public ::testing::Test {
 protected:
  qev::testsupport::TempFolder folder_{"qev_dump_"};
  const fs::path dir_ = folder_.path();
};

TEST_F(Dump, FilesAreOwnerOnlyAndLinksRefused) {
  const fs::path file = dir_ / "a.bin";
  HANDLE h = CreateFileW(file.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(h, "data", 4, &put, nullptr));
  CloseHandle(h);
  EXPECT_EQ(ReadAll(file), "data");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // CREATE_ALWAYS replaces; CREATE_NEW refuses an existing file; a link is not followed.
  h = CreateFileW(file.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(h);
  EXPECT_EQ(ReadAll(file), "");
  EXPECT_EQ(CreateFileW(file.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  const fs::path target = dir_ / "target", link = dir_ / "link";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, link);
  EXPECT_EQ(CreateFileW(link.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(target), "keep");
  EXPECT_EQ(CreateFileW((dir_ / "no" / "x").wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

TEST_F(Dump, WritesProcessThreadStackAndMap) {
  qev::win32::crash::refreshModules();
  const fs::path file = dir_ / "x.dmp";
  HANDLE h = CreateFileW(file.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = 0xC0000005;
  CONTEXT context{};
  context.Stack = "prog+0x10;libx.so+0x20;";
  EXCEPTION_POINTERS pointers{&record, &context};
  MINIDUMP_EXCEPTION_INFORMATION info{4242, &pointers, FALSE};
  ASSERT_TRUE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), h, MiniDumpNormal, &info, nullptr, nullptr));
  CloseHandle(h);
  const std::string dump = ReadAll(file);
  EXPECT_EQ(dump.rfind("QEVDUMP 1\nprocess " + std::to_string(::getpid()) + "\nthread 4242\n", 0), 0u) << dump.substr(0, 80);
  EXPECT_NE(dump.find("exception 0xc0000005 flags 0\n"), std::string::npos);
  EXPECT_NE(dump.find("stack prog+0x10;libx.so+0x20;\nmaps\n"), std::string::npos);
  EXPECT_NE(dump.find("[stack]"), std::string::npos);  // the memory map

  // Without exception information: the calling thread's own stack.
  h = CreateFileW(file.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_TRUE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), h, MiniDumpNormal, nullptr, nullptr, nullptr));
  CloseHandle(h);
  const std::string own = ReadAll(file);
  EXPECT_EQ(own.find("exception"), std::string::npos);
  EXPECT_NE(own.find("platform_win32_tests+0x"), std::string::npos);
  EXPECT_FALSE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), nullptr, MiniDumpNormal, nullptr, nullptr,
                                 nullptr));
}

}  // namespace
