// Code-page conversions: UTF-8 <-> wide <-> GBK, invalid input and short buffers.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Text, Utf8AndGbkTable) {
  struct Case {
    const char* utf8;
    std::wstring wide;
    std::string gbk;
  };
  const Case cases[] = {
      {"abc", L"abc", "abc"},
      {"中文", L"\u4e2d\u6587", "\xd6\xd0\xce\xc4"},
      {"€", L"\u20ac", "\x80"},  // GBK's one-byte euro
      {"", L"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(qev::text::toWide(c.utf8), c.wide);
    EXPECT_EQ(qev::text::toUtf8(c.wide), c.utf8);
    EXPECT_EQ(qev::text::toCodePage(c.utf8, 936), c.gbk);
    EXPECT_EQ(qev::text::fromCodePage(c.gbk, 936), c.utf8);
    if (c.gbk.empty()) continue;
    wchar_t buf[16] = {};
    const int n = MultiByteToWideChar(CP_ACP, 0, c.gbk.data(), static_cast<int>(c.gbk.size()), buf, 16);
    EXPECT_EQ(std::wstring(buf, static_cast<size_t>(n)), c.wide);
    char out[16] = {};
    const int m = WideCharToMultiByte(CP_UTF8, 0, c.wide.c_str(), -1, out, 16, nullptr, nullptr);
    EXPECT_EQ(m, static_cast<int>(std::strlen(c.utf8)) + 1) << "-1 counts the NUL";
    EXPECT_STREQ(out, c.utf8);
  }
  // Outside the BMP: one wide unit here, a surrogate pair in UTF-16.
  EXPECT_EQ(qev::text::toWide("\xF0\x9F\x98\x80"), std::wstring(1, static_cast<wchar_t>(0x1F600)));
  EXPECT_EQ(qev::text::toUtf16("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
  EXPECT_EQ(qev::text::fromUtf16(std::u16string{0xD83D, 0xDE00, u'a'}), "\xF0\x9F\x98\x80" "a");
  EXPECT_EQ(qev::text::fromUtf16(std::u16string{0xD83D, u'a'}), "\xEF\xBF\xBD" "a");
}

TEST(Text, InvalidUtf8) {
  struct Case {
    std::string in;
    std::wstring lenient;
  };
  const Case cases[] = {
      {"a\xFF" "b", L"a\uFFFDb"},
      {"\xC0\xAF", L"\uFFFD\uFFFD"},          // overlong
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE4\xB8", L"\uFFFD"},                // cut short: one replacement
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    wchar_t buf[16];
    const int n = MultiByteToWideChar(CP_UTF8, 0, c.in.data(), static_cast<int>(c.in.size()), buf, 16);
    EXPECT_EQ(std::wstring(buf, static_cast<size_t>(std::max(n, 0))), c.lenient);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.in.data(),
                                  static_cast<int>(c.in.size()), buf, 16), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_FALSE(qev::text::toWideStrict(c.in).has_value());
  }
  // Invalid GBK: a lead byte without a valid trail.
  wchar_t buf[8];
  const char bad[] = "\x81\x20";
  EXPECT_EQ(MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bad, 2, buf, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(Text, InvalidWideInput) {
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  char out[16];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 3, out, 16, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  const int n = WideCharToMultiByte(CP_UTF8, 0, lone, 3, out, 16, nullptr, nullptr);
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "a\xEF\xBF\xBD" "b");
  // Not in GBK (Thai): the default character, and the caller is told.
  BOOL used = FALSE;
  const int m = WideCharToMultiByte(936, 0, L"a\u0e01b", 3, out, 16, "#", &used);
  EXPECT_EQ(std::string(out, static_cast<size_t>(m)), "a#b");
  EXPECT_TRUE(used);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, out, 16, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Text, ShortBufferFailsWithoutOverrun) {
  wchar_t wide[8];
  std::wmemset(wide, L'#', 8);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  for (int i = 3; i < 8; ++i) EXPECT_EQ(wide[i], L'#') << i;
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", -1, nullptr, 0), 7) << "size query";

  char narrow[8];
  std::memset(narrow, '#', sizeof narrow);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u4e2d\u6587", 2, narrow, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  for (int i = 3; i < 8; ++i) EXPECT_EQ(narrow[i], '#') << i;
  EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, L"\u4e2d\u6587", 2, nullptr, 0, nullptr, nullptr), 4);
}

TEST(Text, ArgumentErrors) {
  wchar_t w[4];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a", 0, w, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, w, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, w, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, w, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST(Text, AnsiCodePageIsASetting) {
  EXPECT_EQ(GetACP(), 936u);
  ASSERT_TRUE(qev::text::setAnsiCodePage(1252));
  EXPECT_EQ(qev::text::toCodePage("é"), "\xE9");
  EXPECT_FALSE(qev::text::setAnsiCodePage(4242));
  EXPECT_EQ(GetACP(), 1252u);
  ASSERT_TRUE(qev::text::setAnsiCodePage(936));
  EXPECT_EQ(qev::text::convert("\xd6\xd0", "GBK", "UTF-8"), std::optional<std::string>("中"));
  EXPECT_FALSE(qev::text::convert("\xff\xff", "UTF-8", "GBK").has_value());
}

}  // namespace
