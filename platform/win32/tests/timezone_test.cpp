// The time zone from TZ: biases and the answer code for zones with and without daylight time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "win32/timezone.h"

namespace {

class ZoneFromTz : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_ = tz != nullptr;
    if (tz) old_ = tz;
  }
  void TearDown() override {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  bool had_ = false;
  std::string old_;
};

TEST_F(ZoneFromTz, FixedZonesHaveNoDaylightRule) {
  const struct {
    const char* tz;
    LONG bias;
  } rows[] = {{"Asia/Kolkata", -330}, {"Asia/Shanghai", -480}, {"America/Sao_Paulo", 180}, {"UTC", 0},
              {"<-03>3", 180}, {"<+0530>-5:30", -330}};
  for (const auto& row : rows) {
    setenv("TZ", row.tz, 1);
    TIME_ZONE_INFORMATION tzi;
    std::memset(&tzi, 0x5a, sizeof tzi);
    EXPECT_EQ(GetTimeZoneInformation(&tzi), DWORD(TIME_ZONE_ID_UNKNOWN)) << row.tz;
    EXPECT_EQ(tzi.Bias, row.bias) << row.tz;
    EXPECT_EQ(tzi.StandardBias, 0) << row.tz;
    EXPECT_EQ(tzi.DaylightBias, 0) << row.tz;
    EXPECT_EQ(tzi.DaylightDate.wMonth, 0) << row.tz;
  }
}

// A zone with a rule: the standard bias, an hour of daylight bias, both transitions of this year,
// and the answer follows the date.
TEST_F(ZoneFromTz, DaylightRule) {
  // Standard UTC+1, daylight UTC+2 from the last Sunday of March 01:00 UTC to the last of October.
  setenv("TZ", "CET-1CEST,M3.5.0/2,M10.5.0/3", 1);
  TIME_ZONE_INFORMATION tzi{};
  const DWORD id = GetTimeZoneInformation(&tzi);
  EXPECT_EQ(tzi.Bias, -60);
  EXPECT_EQ(tzi.StandardBias, 0);
  EXPECT_EQ(tzi.DaylightBias, -60);
  EXPECT_EQ(tzi.DaylightDate.wMonth, 3);
  EXPECT_EQ(tzi.DaylightDate.wDayOfWeek, 0);
  EXPECT_GE(tzi.DaylightDate.wDay, 25);
  EXPECT_EQ(tzi.DaylightDate.wHour, 2);
  EXPECT_EQ(tzi.StandardDate.wMonth, 10);
  EXPECT_EQ(tzi.StandardDate.wHour, 3);
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  EXPECT_EQ(id, DWORD(local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD));
  // A southern zone: daylight time around the turn of the year.
  setenv("TZ", "Australia/Sydney", 1);
  ASSERT_NE(GetTimeZoneInformation(&tzi), DWORD(TIME_ZONE_ID_UNKNOWN));
  EXPECT_EQ(tzi.Bias, -600);
  EXPECT_EQ(tzi.DaylightBias, -60);
  EXPECT_EQ(tzi.DaylightDate.wMonth, 10);
  EXPECT_EQ(tzi.StandardDate.wMonth, 4);
}

TEST_F(ZoneFromTz, NullIsInvalid) {
  EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

}  // namespace
