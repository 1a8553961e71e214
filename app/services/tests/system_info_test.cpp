#include "app/system_info.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <win32/system_test.h>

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
      {10, 0, true, "Windows 10 64bit"}, {10, 0, false, "Windows 10 32bit"}, {6, 3, false, "Windows 8.1 32bit"},
      {6, 2, true, "Windows 8 64bit"},   {6, 1, true, "Windows 7 64bit"},    {6, 0, false, "Windows Vista 32bit"},
      {5, 2, true, "Windows 2003 64bit"}, {5, 1, false, "Windows XP 32bit"}, {5, 0, false, "Windows 2000 32bit"},
      {11, 0, true, " 64bit"},           {6, 4, false, " 32bit"},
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

}  // namespace
