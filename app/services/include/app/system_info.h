// Facts about the machine for the pages, support logs and crash reports, and the MD5 digest the
// uploads build their request token from.
//
// Threading: every call stands alone; GetWindowsVersionName and MD5 are used on upload threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The machine's hardware UUID as "wmic csproduct get UUID" prints it: 1 and the text, or 0 (out
// untouched) when the tool cannot be run, says no "UUID" or stays silent: it is given 200 ms, then
// at most one second more to write, and is ended when silent.
int GetDeviceUuid(std::string& out);
// The firmware's system family: 0 and the text, or the registry's error code (out untouched).
long GetSystemFamily(std::string& out);
// Opens the file with the shell's "open"; always true (the shell's answer is not looked at).
bool ShellOpenFile(const std::wstring& path);

// A readable Windows release ("Windows 10", ...) followed by " 64bit" or " 32bit"; empty when
// ntdll cannot be loaded, the release name alone empty when the release is not known.
std::string GetWindowsVersionName();
// Whether this 32-bit process runs on 64-bit Windows.
bool IsWow64();

struct Md5State;

class MD5 {
 public:
  MD5();
  explicit MD5(const std::string& text);
  ~MD5();
  MD5(const MD5&) = delete;
  MD5& operator=(const MD5&) = delete;

  // Bytes after the digest has been finished are not taken.
  void Update(const void* bytes, std::size_t length);
  // Finishes on the first call; later calls answer the same bytes.
  const std::uint8_t* Digest();
  // 32 lower-case hexadecimal digits.
  std::string ToString();

 private:
  Md5State* state_;
  std::uint8_t digest_[16] = {};
  bool finished_ = false;
};
