#include "app/system_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <windows.h>
#include <win32/system_test.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "qev/testsupport/temp_folder.h"

namespace {

TEST(Md5, Rfc1321Suite) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto [text, hex] : cases) {
    MD5 md5{std::string(text)};
    EXPECT_EQ(md5.ToString(), hex) << text;
    EXPECT_EQ(md5.ToString(), hex) << "second ToString of " << text;
  }
}

TEST(Md5, PiecewiseUpdatesAndStableDigest) {
  const std::string text = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
  MD5 md5;
  for (std::size_t i = 0; i < text.size(); i += 7) md5.Update(text.data() + i, std::min<std::size_t>(7, text.size() - i));
  const std::uint8_t* first = md5.Digest();
  const std::string hex = md5.ToString();
  EXPECT_EQ(hex, "57edf4a22be3c955ac49da2e2107b67a");
  md5.Update("more", 4);  // after the digest is finished: not taken
  EXPECT_EQ(md5.Digest(), first);
  EXPECT_EQ(md5.ToString(), hex);
  // Bytes with the high bit set and zeros are digested as bytes.
  EXPECT_EQ(MD5(std::string("\xff\x00\x80", 3)).ToString().size(), 32u);
  EXPECT_NE(MD5(std::string("\xff\x00\x80", 3)).ToString(), MD5(std::string("\xff", 1)).ToString());
}

class VersionName : public ::testing::Test {
 protected:
  void TearDown() override {
    qev::win32::os::setModuleHidden("ntdll", false);
    qev::win32::os::reset();
  }
  static void setRelease(DWORD major, DWORD minor, bool wow64) {
    auto p = qev::win32::os::profile();
    p.major = major;
    p.minor = minor;
    p.wow64 = wow64;
    qev::win32::os::setProfile(p);
  }
};

TEST_F(VersionName, NamesByReleaseWithBitness) {
  struct Case {
    DWORD major, minor;
    bool wow64;
    const char* name;
  } cases[] = {
      // This build is a 64-bit process: " 64bit" with or without WOW64.
      {10, 0, true, "Windows 10 64bit"}, {10, 0, false, "Windows 10 64bit"}, {6, 3, false, "Windows 8.1 64bit"},
      {6, 2, true, "Windows 8 64bit"},   {6, 1, true, "Windows 7 64bit"},    {6, 0, false, "Windows Vista 64bit"},
      {5, 2, true, "Windows 2003 64bit"}, {5, 1, false, "Windows XP 64bit"}, {5, 0, false, "Windows 2000 64bit"},
      {11, 0, true, " 64bit"},           {6, 4, false, " 64bit"},
  };
  for (const auto& c : cases) {
    setRelease(c.major, c.minor, c.wow64);
    EXPECT_EQ(GetWindowsVersionName(), c.name) << c.major << "." << c.minor;
  }
}

TEST_F(VersionName, IsWow64FollowsTheProcess) {
  setRelease(10, 0, true);
  EXPECT_TRUE(IsWow64());
  setRelease(10, 0, false);
  EXPECT_FALSE(IsWow64());
  // Windows 2000 has no IsWow64Process.
  setRelease(5, 0, true);
  EXPECT_FALSE(IsWow64());
}

TEST_F(VersionName, EmptyWithoutNtdll) {
  setRelease(10, 0, true);
  qev::win32::os::setModuleHidden("ntdll", true);
  EXPECT_EQ(GetWindowsVersionName(), "");
}

// GetDeviceUuid runs the "wmic" beside the test program; fixtures replace the tool's output.
class DeviceUuid : public ::testing::Test {
 protected:
  void TearDown() override {
    ::unsetenv("QEV_WMIC_OUTPUT");
    ::unsetenv("QEV_WMIC_SILENT");
  }
  void fixture(const std::string& bytes) {
    const std::string path = dir_ + "/out.txt";
    std::ofstream(path, std::ios::binary) << bytes;
    ::setenv("QEV_WMIC_OUTPUT", path.c_str(), 1);
  }
  qev::testsupport::TempFolder folder_{"qev_uuid_"};
  const std::string dir_ = folder_.path().string();
};

TEST_F(DeviceUuid, ReadsTheToolsAnswer) {
  struct Case {
    const char* output;
    int result;
    const char* uuid;
  } cases[] = {
      {"UUID                                  \r\r\n4C4C4544-0042-3510-8052-B4C04F4B4E32  \r\r\n\r\r\n", 1,
       "4C4C4544-0042-3510-8052-B4C04F4B4E32"},
      {"UUID \r\nAB CD\tEF \r\n", 1, "ABCD\tEF"},  // blanks and line ends go, a tab stays
      {"Node - HOST\r\nERROR:\r\nDescription = Access denied\r\n", 0, "untouched"},
      {"", 0, "untouched"},
  };
  for (const auto& c : cases) {
    fixture(c.output);
    std::string out = "untouched";
    EXPECT_EQ(GetDeviceUuid(out), c.result) << c.output;
    EXPECT_EQ(out, c.uuid);
  }
  // The machine's own answer through the real tool.
  ::unsetenv("QEV_WMIC_OUTPUT");
  std::string out;
  ASSERT_EQ(GetDeviceUuid(out), 1);
  EXPECT_EQ(out.size(), 36u) << out;
}

TEST_F(DeviceUuid, SilentToolIsEndedAfterItsSecond) {
  ::setenv("QEV_WMIC_SILENT", "1", 1);
  const auto start = std::chrono::steady_clock::now();
  std::string out = "untouched";
  EXPECT_EQ(GetDeviceUuid(out), 0);
  EXPECT_EQ(out, "untouched");
  // Bounded: 200 ms plus one second, with room for a loaded machine; a wait for ever fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(SystemFamily, FromTheRegistryOrItsErrorCode) {
  const wchar_t bios[] = L"HARDWARE\\DESCRIPTION\\System\\BIOS";
  qev::win32::registry::setString(HKEY_LOCAL_MACHINE, bios, L"SystemFamily", L"Latitude");
  std::string family = "untouched";
  EXPECT_EQ(GetSystemFamily(family), 0);
  EXPECT_EQ(family, "Latitude");
  qev::win32::registry::removeValue(HKEY_LOCAL_MACHINE, bios, L"SystemFamily");
  family = "untouched";
  EXPECT_EQ(GetSystemFamily(family), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(family, "untouched");
  qev::win32::registry::reset();
}

TEST(ShellOpen, LongPathReachesTheShellWhole) {
  const qev::testsupport::TempFolder folder("qev_open_");
  const std::string record = (folder / "record.txt").string();
  ::setenv("QEV_WIN32_SHELL_RECORD", record.c_str(), 1);
  const std::wstring path = L"/opt/" + std::wstring(300, L'x') + L"/BriskoMeeting";
  EXPECT_TRUE(ShellOpenFile(path));
  ::unsetenv("QEV_WIN32_SHELL_RECORD");
  std::ifstream in(record);
  const std::string line((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(line, "open\t" + qev::text::toUtf8(path) + "\t\t5\n");
}

}  // namespace
