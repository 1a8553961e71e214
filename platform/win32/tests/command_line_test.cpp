// Windows command-line splitting and quoting.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qev::win32::quoteArgument;
using qev::win32::splitCommandLine;

TEST(CommandLine, SplitsByWindowsRules) {
  struct Case {
    const wchar_t* line;
    std::vector<std::wstring> args;
  };
  const Case cases[] = {
      {L"prog a b", {L"prog", L"a", L"b"}},
      {L"  prog\t a  ", {L"prog", L"a"}},
      {L"\"C:\\Program Files\\x.exe\" -v", {L"C:\\Program Files\\x.exe", L"-v"}},
      {L"C:\\dir\\x.exe a\\\\b", {L"C:\\dir\\x.exe", L"a\\\\b"}},  // backslashes alone stay
      {L"p \"a b\" c", {L"p", L"a b", L"c"}},
      {L"p a\\\"b", {L"p", L"a\"b"}},            // 2n+1 backslashes: n and a literal quote
      {L"p \"a\\\\\" b", {L"p", L"a\\", L"b"}},  // 2n backslashes: n, and the quote closes
      {L"p \"a\"\"b\"", {L"p", L"a\"b"}},        // "" inside quotes: a literal quote
      {L"p \"\"", {L"p", L""}},
      {L"p a\"b c\"d", {L"p", L"ab cd"}},
      {L"\"pro\\\"g a", {L"pro\\", L"g", L"a"}},  // the program name takes no escapes
      {L"p PID=12 MID=7", {L"p", L"PID=12", L"MID=7"}},
      {L"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitCommandLine(c.line), c.args) << std::string(c.line, c.line + wcslen(c.line)).c_str();
  }
}

TEST(CommandLine, QuotedArgumentsRoundTrip) {
  const std::vector<std::wstring> args = {L"plain", L"two words", L"", L"tail\\", L"q\"uote",
                                          L"\\\\server\\share dir\\", L"tab\there", L"名字"};
  std::wstring line = L"prog";
  for (const auto& a : args) line += L" " + quoteArgument(a);
  std::vector<std::wstring> expected{L"prog"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(splitCommandLine(line), expected);
  EXPECT_EQ(quoteArgument(L"plain"), L"plain");
}

TEST(CommandLine, ArgvOfThisProcessAndOfAString) {
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
  ASSERT_NE(argv, nullptr);
  ASSERT_GE(n, 1);
  EXPECT_NE(std::wstring(argv[0]).find(L"platform_win32_tests"), std::wstring::npos);
  LocalFree(argv);
  argv = CommandLineToArgvW(L"x \"a b\" c", &n);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(argv[1], L"a b");
  EXPECT_EQ(argv[3], nullptr);
  LocalFree(argv);
  EXPECT_EQ(std::string(GetCommandLineA()).find("platform_win32_tests") != std::string::npos, true);
}

}  // namespace
