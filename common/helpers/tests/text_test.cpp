#include "helpers/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <stdexcept>

#include "qev/testsupport/test_folder.h"
#include "win32/text.h"

using qev::testsupport::TestFolder;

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

TEST(TextHelpersTest, CodePagesOfTheApplication) {
  // The ANSI page is a setting: 1252 reads E9 as e-acute, while "chs" stays GBK.
  ASSERT_TRUE(qev::text::setAnsiCodePage(1252));
  EXPECT_EQ(AnsiToUtf8("\xE9"), "\xC3\xA9");
  EXPECT_EQ(ConvertAnsiToUtf8("\xE9"), "\xC3\xA9");
  EXPECT_EQ(ConvertUtf8ToAnsi("\xC3\xA9"), "\xE9");
  EXPECT_EQ(UnicodeToLocaleString(L"\u4e2d"), "\xd6\xd0");
  EXPECT_EQ(LocaleStringToUnicode("\xd6\xd0"), L"\u4e2d");
  ASSERT_TRUE(qev::text::setAnsiCodePage(936));
  EXPECT_EQ(UnicodeToUtf8ByLocale(L"a\u4e2d"), "a\xe4\xb8\xad");
  for (const char* t : {"", "abc"}) {
    EXPECT_EQ(ConvertAnsiToUtf8(t), t);
    EXPECT_EQ(UnicodeToUtf8ByLocale(Utf8ToUnicode(t)), t);
    EXPECT_EQ(UnicodeToLocaleString(LocaleStringToUnicode(t)), t);
  }
}

TEST(TextHelpersTest, ChsConversionsLeaveTheCLocaleAlone) {
  // Another thread formatting numbers meanwhile must never see a switched locale.
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread other([&] {
    while (!stop) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.1f", 1.5);
      if (std::string(buf) != "1.5" || std::string(std::setlocale(LC_ALL, nullptr)) != "C") ++wrong;
    }
  });
  for (int i = 0; i < 2000; ++i) LocaleStringToUnicode(UnicodeToLocaleString(L"\u4e2d\u6587"));
  stop = true;
  other.join();
  EXPECT_EQ(wrong, 0);
}

TEST(TextHelpersTest, SurrogatesAndEmojiClasses) {
  EXPECT_EQ(CombineSurrogates(0xD83D, 0xDE00), 0x1F600u);
  EXPECT_EQ(CombineSurrogates('a', 'b'), uint32_t('a'));
  EXPECT_EQ(SplitSurrogates(0x1F600), (std::pair<uint32_t, uint32_t>{0xD83D, 0xDE00}));
  EXPECT_EQ(SplitSurrogates(0x41), (std::pair<uint32_t, uint32_t>{0, 0x41}));
  struct Case {
    wchar_t unit, next;
    int kind;
  };
  const Case cases[] = {
      {wchar_t(0xD83D), wchar_t(0xDE00), 2}, {wchar_t(0x1F600), 0, 2},  // pair, or one unit
      {wchar_t(0xD840), wchar_t(0xDC00), 0}, {wchar_t(0x20000), 0, 0},  // U+20000: no emoji
      {L'\u00A9', 0, 1}, {L'\u263B', 0, 0}, {L'\u2600', 0, 1}, {L'1', L'\u20E3', 2},
      {L'a', L'b', 0},   {L'\u3030', 0, 1}, {L'\u2B06', 0, 1},
  };
  for (auto& c : cases) EXPECT_EQ(ClassifyEmoji(c.unit, c.next), c.kind) << std::hex << int(c.unit);
  EXPECT_EQ(FilterEmoji(L"A\U0001F600B"), L"AB");
  EXPECT_EQ(FilterEmoji(L"\U00020000\u00A9"), L"\u00A9");
}

TEST(TextHelpersTest, EditingFamilies) {
  std::string path = "C:\\app\\..\\x";
  RemoveAll(path, "..");
  EXPECT_EQ(path, "C:\\app\\\\x");
  std::string same = "abc";
  RemoveAll(same, "");
  EXPECT_EQ(same, "abc");
  std::wstring w = L"\U0001F600x\u00E9x\U00020000";  // none of the three is in GBK but e-acute
  RemoveAllWide(w, L"x");
  EXPECT_EQ(w, L"\U0001F600\u00E9\U00020000");
  std::wstring r = L"a-b-";
  ReplaceAllWide(r, L"-", L"+");
  EXPECT_EQ(r, L"a+b+");
  std::string t = "  a b  ";
  EXPECT_EQ(Trim(t), "a b");
  std::wstring tw = L"   ";
  EXPECT_EQ(Trim(tw), L"");
  std::string c = "aBc1";
  ToUpper(c);
  EXPECT_EQ(c, "ABC1");
  ToLower(c);
  EXPECT_EQ(c, "abc1");
  std::wstring cw = L"Ab";
  ToLower(cw);
  EXPECT_EQ(cw, L"ab");
  EXPECT_FALSE(StartsWith("ab", "abc"));
  EXPECT_FALSE(StartsWith("ab", ""));
  EXPECT_TRUE(StartsWith(L"abc", L"ab"));
  EXPECT_FALSE(EndsWith(L"abc", L""));
  EXPECT_EQ(SafeString(nullptr), "");
  EXPECT_EQ(SafeWString(L"x"), L"x");
}

TEST(TextHelpersTest, SplittingFamilies) {
  EXPECT_EQ(SplitString("a,,b,", ','), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SplitString("", ',').empty());
  EXPECT_EQ(SplitString(L",a", L','), (std::vector<std::wstring>{L"", L"a"}));
  EXPECT_EQ(TokenizeString("a,,b,", ','), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(TokenizeString(",,", ',').empty());
  EXPECT_EQ(SplitIntegers("1,2,,3", ','), (std::vector<int>{1, 2, 3}));
  EXPECT_THROW(SplitIntegers("a", ','), std::invalid_argument);
}

TEST(TextHelpersTest, NumberFormatters) {
  EXPECT_EQ(FormatDouble(1.5), "1.500000");
  EXPECT_EQ(FormatDouble(-1e20), "-100000000000000000000.000000");
  EXPECT_EQ(FormatDoubleWithPrecision(2.345, 1), "2.3");
  EXPECT_EQ(CharCodeToString('A'), "65");
  EXPECT_EQ(CharCodeToString('\xE9'), "-23");
  EXPECT_EQ(IntToString(-7), "-7");
  EXPECT_EQ(StringFormat("%s=%d", "a", 5), "a=5");
  EXPECT_EQ(StringFormat("%s", std::string(5000, 'x').c_str()).size(), 5000u);
  EXPECT_EQ(StringFormat("%s", ""), "");
}

TEST(TimeHelpersTest, IsoTimestampsAndLocalTimeText) {
  const std::pair<const char*, double> cases[] = {
      {"2024-05-01T08:09:10.250Z", 1714550950.25},
      {"2024-05-01T08:09:10Z", 1714550950},
      {"1970-01-01T00:00:00Z", 0},
      {"not a time", 0},
  };
  for (auto& [text, v] : cases) EXPECT_DOUBLE_EQ(ParseIsoTimestamp(text), v) << text;
  std::string now = GetCurrentTimeText();
  ASSERT_EQ(now.size(), std::string("2024-05-0108:09:10").size()) << now;
  EXPECT_EQ(now[4], '-');
  EXPECT_EQ(now[12], ':');
}

TEST(PathHelpersTest, LogFilePathUnderTheProgramFolder) {
  // The path names the folder by the file system's own bytes, whatever its name.
  for (const char* name : {"program", "\xe7\xa8\x8b\xe5\xba\x8f\xe7\x9b\xae\xe5\xbd\x95" /* 程序目录 */}) {
    SCOPED_TRACE(name);
    TestFolder root;
    const std::string folder = root.path() + "/" + name;
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    setenv("QEV_MODULE_DIR", folder.c_str(), 1);
    std::string path = client::GetLogFilePath("meeting");
    unsetenv("QEV_MODULE_DIR");
    std::string prefix = folder + "/log/meeting/meeting_";
    ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
    EXPECT_EQ(path.size(), prefix.size() + std::string("20240501-080910.log").size());
    struct stat st {};
    ASSERT_EQ(stat((folder + "/log/meeting").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((folder + "/log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_EQ(GetDocumentsPath(), GetMyDocumentsPath());
}

}  // namespace
