#include "jix/cmdline.h"
#include "jix/host_helpers.h"

#include <gtest/gtest.h>

#include <chrono>

#include "win32/clock.h"

namespace {

TEST(HostHelpersTest, TextConversions) {
  const char16_t mixed[] = u"a\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(jix::wstringToUtf8(mixed), "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
  EXPECT_EQ(jix::utf16ToUtf8(mixed, 2), "a\xc3\xa9");
  EXPECT_EQ(jix::utf16ToUtf8(nullptr, 3), "");
  EXPECT_EQ(jix::wstringToUtf8(u""), "");
  const char16_t lone[] = {0xD800, 0};
  EXPECT_EQ(jix::wstringToUtf8(lone), "");
  EXPECT_EQ(jix::utf8ToWstring("a\xc3\xa9\xf0\x9f\x98\x80"), L"a\u00e9\U0001F600");
  EXPECT_EQ(jix::toUtf8(L"\u4e2d"), "\xe4\xb8\xad");
  EXPECT_EQ(jix::utf8ToWstring("\xc3"), L"");  // cut sequence
  EXPECT_EQ(jix::utf8ToWstring(""), L"");
}

TEST(HostHelpersTest, RectTextAndSuffixes) {
  EXPECT_EQ(jix::rectToString({10, 20, 5, 25}), "{LT(10,20) RB(5,25) [-5 x 5]}");
  EXPECT_EQ(jix::rectToString({0, 0, 1920, 1080}), "{LT(0,0) RB(1920,1080) [1920 x 1080]}");
  EXPECT_TRUE(jix::endsWith("a.png", ".png"));
  EXPECT_FALSE(jix::endsWith("png", ".png"));
  EXPECT_TRUE(jix::endsWith("x", ""));
}

// The capture clock reads CLOCK_MONOTONIC while it follows the real clock, whatever the project
// clock (manual here, an hour ahead) says; switched back, it reads the project clock again.
TEST(HostHelpersTest, NowFollowsTheRealClockOnlyWhileAsked) {
  namespace wclock = qev::win32::clock;
  const auto realMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  wclock::ManualScope manual(wclock::now() + std::chrono::hours(1));
  const int64_t manualMs = jix::nowMs();
  EXPECT_GE(manualMs, realMs() + 3500 * 1000);
  EXPECT_FALSE(jix::followsRealClock());
  jix::followRealClock(true);
  EXPECT_TRUE(jix::followsRealClock());
  const int64_t before = realMs();
  const int64_t now = jix::nowMs();
  EXPECT_GE(now, before);
  EXPECT_LE(now, realMs());
  jix::followRealClock(false);
  EXPECT_EQ(jix::nowMs(), manualMs);
  wclock::advanceMs(7);
  EXPECT_EQ(jix::nowMs(), manualMs + 7);
}

TEST(HostHelpersTest, DpiAwarenessIsCachedOnFirstQuery) {
  jix::setProcessDpiAwareness(2);
  EXPECT_EQ(jix::queryProcessDpiAwareness(), 2);
  jix::setProcessDpiAwareness(0);
  EXPECT_EQ(jix::queryProcessDpiAwareness(), 2);
  EXPECT_EQ(jix::platformDpiAwareness(), 0);
}

TEST(CmdLineTest, TokensMatchAsWholeWordsOnly) {
  const auto t = jix::splitCmdLine("/opt/DPI=0x/jixhost XPID=9 PID=100  MID=3 DPI=1 HDX=10 LOG=1");
  EXPECT_EQ(jix::getCmdLineValue("PID", t), "100");
  EXPECT_EQ(jix::getCmdLineValue("MID", t), "3");
  EXPECT_EQ(jix::getCmdLineValue("NCAP", t), "");
  EXPECT_FALSE(jix::hasCmdLineToken("DPI=0", t));
  EXPECT_TRUE(jix::hasCmdLineToken("DPI=1", t));
  EXPECT_FALSE(jix::hasCmdLineToken("HDX=1", t));
}

TEST(CmdLineTest, PidValuesNameAProcessIdOrNone) {
  const struct {
    const char* value;
    std::optional<uint32_t> id;
  } rows[] = {
      {"4120", 4120u},      {"0004120", 4120u},     {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
      {"4294967297", std::nullopt}, {"99999999999999999999999", std::nullopt}, {"0", std::nullopt},
      {"", std::nullopt},   {"12x", std::nullopt},  {"-1", std::nullopt},        {"+1", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(jix::parseProcessId(r.value), r.id) << '"' << r.value << '"';
}

}  // namespace
