#include "helpers/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>


namespace {

TEST(TextHelpersTest, NumbersFromText) {
  const std::pair<const char*, uint64_t> u64[] = {
      {"12abc", 12}, {"", 0}, {"  42", 42}, {"-1", 0}, {"+5", 0}, {"abc", 0},
      {"18446744073709551615", UINT64_MAX}, {"99999999999999999999999", UINT64_MAX}};
  for (auto& [text, v] : u64) EXPECT_EQ(StringToUInt64(text), v) << text;
  EXPECT_EQ(UInt64ToString(UINT64_MAX), "18446744073709551615");
  EXPECT_EQ(UInt64ToString(0), "0");
  EXPECT_EQ(StringToInt(" -12x"), -12);
  EXPECT_EQ(StringToInt("x"), 0);
}

TEST(TextHelpersTest, SplitStringToIntsThrowsForTheCallerToCatch) {
  EXPECT_EQ(SplitStringToInts("1,,2,-3,", ','), (std::vector<int>{1, 2, -3}));
  EXPECT_TRUE(SplitStringToInts("", ',').empty());
  EXPECT_THROW(SplitStringToInts("1,x", ','), std::invalid_argument);
  EXPECT_THROW(SplitStringToInts("99999999999", ','), std::out_of_range);
}

TEST(TextHelpersTest, FilterEmojiDropsRangesAndSupplementaryCharacters) {
  struct Case {
    std::wstring in, out;
  };
  const Case cases[] = {
      {L"ab", L"ab"},
      {L"a\u2600b\u27BFc", L"abc"},
      {L"1\uFE0F\u20E3", L"1"},                      // keycap sequence
      {L"x\U0001F600y", L"xy"},                      // one 32-bit unit
      {std::wstring{L'a', wchar_t(0xD83D), wchar_t(0xDE00), L'b'}, L"ab"},  // a pair as units
      {L"\u4e2d\u6587", L"\u4e2d\u6587"},
      {L"", L""},
  };
  for (auto& c : cases) EXPECT_EQ(FilterEmoji(c.in), c.out);
}

TEST(TextHelpersTest, EditingHelpers) {
  std::wstring w = L"  a b  ";
  TrimLeft(w);
  EXPECT_EQ(w, L"a b  ");
  TrimRight(w);
  EXPECT_EQ(w, L"a b");
  std::string s = "   ";
  TrimLeft(s);
  EXPECT_EQ(s, "");
  std::wstring r = L"a\nb\n";
  ReplaceAll(r, L"\n", L" ");
  EXPECT_EQ(r, L"a b ");
  std::string grow = "aa";
  ReplaceAll(grow, "a", "aa");  // `to` holds `from`: one pass, no endless loop
  EXPECT_EQ(grow, "aaaa");
  EXPECT_TRUE(EndsWith("file.pdf", ".pdf"));
  EXPECT_FALSE(EndsWith("", ""));
  EXPECT_FALSE(EndsWith("a", "ab"));
  std::string name = MakeTimestampedName("dump");
  EXPECT_EQ(name.size(), std::string("dump_20260101-000000").size());
  EXPECT_EQ(name.rfind("dump_", 0), 0u);
}

TEST(TextHelpersTest, ConversionsStopAtNulAndRoundTrip) {
  EXPECT_EQ(Utf8ToUnicode(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(UnicodeToUtf8(L"\u4e2d"), "\xe4\xb8\xad");
  EXPECT_EQ(Utf8ToAnsi("\xe4\xb8\xad"), "\xd6\xd0");  // GBK
  EXPECT_EQ(AnsiToUtf8("\xd6\xd0"), "\xe4\xb8\xad");
  EXPECT_EQ(UnicodeToAnsi(L"\u4e2d"), "\xd6\xd0");
  EXPECT_EQ(AnsiToUnicode("\xd6\xd0"), L"\u4e2d");
  EXPECT_EQ(LocaleStringToUnicode(UnicodeToLocaleString(L"a\u4e2d")), L"a\u4e2d");
  EXPECT_EQ(Utf8ToUnicode(""), L"");
}

TEST(PathHelpersTest, ModuleDirectoryFollowsOverrideWithTrailingSlash) {
  setenv("QEV_MODULE_DIR", "/opt/qev/bin", 1);
  EXPECT_EQ(GetModuleDirectory(false), "/opt/qev/bin/");
  unsetenv("QEV_MODULE_DIR");
  std::string dir = GetModuleDirectory(false);
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // The folder of the executable itself (not of a library), ending in exactly one '/'.
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  std::string exeDir(exe);
  exeDir.resize(exeDir.rfind('/') + 1);
  EXPECT_EQ(dir, exeDir);
  // A program in the root folder gives the root alone; Windows separators become '/'.
  for (auto [in, out] : {std::pair{"/", "/"}, std::pair{"C:\\Apps\\Meeting\\", "C:/Apps/Meeting/"},
                         std::pair{"C:\\", "C:/"}}) {
    setenv("QEV_MODULE_DIR", in, 1);
    EXPECT_EQ(GetModuleDirectory(false), out) << in;
    EXPECT_EQ(GetModuleDirectory(true), out) << in;
  }
  unsetenv("QEV_MODULE_DIR");
  setenv("XDG_DOCUMENTS_DIR", "/home/u/Docs", 1);
  EXPECT_EQ(GetMyDocumentsPath(), "/home/u/Docs");
  unsetenv("XDG_DOCUMENTS_DIR");
}

}  // namespace
