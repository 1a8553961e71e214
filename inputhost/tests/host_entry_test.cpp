// Command line, channel id and the names of the crash report.
#include <gtest/gtest.h>

#include <string>

#include "fenn/fenn_config.h"
#include "fenn/host_entry.h"

namespace {

struct LineCase {
  const char* line;
  const char* id;
  bool log;
};

class CommandLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTable, GivesChannelIdAndLogSwitch) {
  const std::string line = GetParam().line;
  const std::string id = fenn::makeChannelId(fenn::getCmdLineValue("PID", line), fenn::getCmdLineValue("MID", line));
  EXPECT_EQ(id, GetParam().id);
  EXPECT_EQ(fenn::logForwardingOn(fenn::getCmdLineValue("LOG", line)), GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTable,
    ::testing::Values(LineCase{"PID=4120 MID=77 LOG=1", "fenn_host_4120_77", true},
                      LineCase{"MID=77", "fenn_host_77", false}, LineCase{"", "fenn_host", false},
                      LineCase{"PID=4120", "fenn_host_4120", false}, LineCase{"LOG=2", "fenn_host", false},
                      LineCase{"LOG=0", "fenn_host", false}, LineCase{"LOG=", "fenn_host", false},
                      LineCase{"LOG= 1", "fenn_host", false}, LineCase{"LOG=1x", "fenn_host", true},
                      LineCase{"LOG=\t1", "fenn_host", true}, LineCase{"LOG=x1", "fenn_host", false},
                      LineCase{"LOG=4294967297", "fenn_host", false},
                      LineCase{"PID=12 PID=34", "fenn_host_12", false}, LineCase{"MID=5 PID=", "fenn_host_5", false},
                      // Whole tokens only: a longer key that ends in PID is another key.
                      LineCase{"XPID=9 MID=3", "fenn_host_3", false}));

TEST(CommandLine, ValueKeepsTabsAndQuotes) {
  EXPECT_EQ(fenn::getCmdLineValue("MID", "MID=a\tb"), "a\tb");
  EXPECT_EQ(fenn::getCmdLineValue("MID", "PID=1 MID=\"7\" LOG=1"), "\"7\"");
}

TEST(CommandLine, IdValuesAreDigitsOfBoundedLength) {
  using fenn::isValidIdValue;
  EXPECT_TRUE(isValidIdValue("", fenn::config::kMaxPidDigits));
  EXPECT_TRUE(isValidIdValue("4120", fenn::config::kMaxPidDigits));
  EXPECT_TRUE(isValidIdValue("4294967295", fenn::config::kMaxPidDigits));
  EXPECT_FALSE(isValidIdValue("42949672950", fenn::config::kMaxPidDigits));
  for (const char* bad : {"../x", "1/2", "a", "-1", "1 ", "1\t", "12_3", "%2e"})
    EXPECT_FALSE(isValidIdValue(bad, fenn::config::kMaxMidDigits)) << bad;
}

TEST(CrashReport, ExceptionNames) {
  EXPECT_EQ(fenn::exceptionCodeName(0xC0000005), L"EXCEPTION_ACCESS_VIOLATION");
  EXPECT_EQ(fenn::exceptionCodeName(0xC00000FD), L"EXCEPTION_STACK_OVERFLOW");
  EXPECT_EQ(fenn::exceptionCodeName(0x80000002), L"EXCEPTION_DATATYPE_MISALIGNMENT");
  EXPECT_EQ(fenn::exceptionCodeName(0xE06D7363), L"UNKNOWN EXCEPTION(3765269347)");
  EXPECT_EQ(fenn::exceptionCodeName(0), L"UNKNOWN EXCEPTION(0)");
}

}  // namespace
