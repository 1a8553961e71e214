#include "win32/timezone.h"

#include <cstring>
#include <ctime>
#include <mutex>

namespace {

std::mutex g_mu;  // tzset and the zone names are process-wide

struct Offset {
  long seconds;  // east of UTC
  bool daylight;
};

Offset OffsetAt(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  return {local.tm_gmtoff, local.tm_isdst > 0};
}

void CopyName(WCHAR* out, const char* name) {
  size_t i = 0;
  for (; name && name[i] && i < 31; ++i) out[i] = static_cast<unsigned char>(name[i]);
  out[i] = 0;
}

// The local time of the first second at or after `t` whose daylight flag is `daylight`, found
// within the day before `t` (the scan steps a day at a time).
SYSTEMTIME TransitionBefore(time_t t, bool daylight) {
  time_t lo = t - 86400, hi = t;  // lo has the other flag, hi this one
  while (hi - lo > 1) {
    const time_t mid = lo + (hi - lo) / 2;
    if (OffsetAt(mid).daylight == daylight) hi = mid;
    else lo = mid;
  }
  // The wall clock just before the change (Windows names the transition in the old time).
  const time_t before = hi - 1;
  tm local{};
  localtime_r(&before, &local);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(local.tm_year + 1900);
  st.wMonth = static_cast<WORD>(local.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(local.tm_wday);
  st.wDay = static_cast<WORD>(local.tm_mday);
  // A change at 02:00 shows the old clock at 01:59:59: name it at the next whole second.
  const int seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + 1;
  st.wHour = static_cast<WORD>(seconds / 3600 % 24);
  st.wMinute = static_cast<WORD>(seconds / 60 % 60);
  st.wSecond = static_cast<WORD>(seconds % 60);
  return st;
}

}  // namespace

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  std::lock_guard<std::mutex> lock(g_mu);
  tzset();
  std::memset(info, 0, sizeof *info);
  const time_t now = time(nullptr);
  const Offset current = OffsetAt(now);
  tm local{};
  localtime_r(&now, &local);
  tm start = local;
  start.tm_mon = 0, start.tm_mday = 1, start.tm_hour = 12, start.tm_min = 0, start.tm_sec = 0, start.tm_isdst = -1;
  const time_t year_start = mktime(&start);
  // One look a day over the year: the standard and daylight offsets and where they change.
  bool has_standard = false, has_daylight = false;
  long standard = current.seconds, daylight = current.seconds;
  Offset previous = OffsetAt(year_start);
  for (int day = 0; day <= 366; ++day) {
    const time_t t = year_start + static_cast<time_t>(day) * 86400;
    const Offset o = OffsetAt(t);
    if (o.daylight) has_daylight = true, daylight = o.seconds;
    else has_standard = true, standard = o.seconds;
    if (day > 0 && o.daylight != previous.daylight) {
      if (o.daylight) info->DaylightDate = TransitionBefore(t, true);
      else info->StandardDate = TransitionBefore(t, false);
    }
    previous = o;
  }
  if (!has_standard) standard = current.seconds;
  info->Bias = static_cast<LONG>(-standard / 60);
  CopyName(info->StandardName, tzname[0]);
  CopyName(info->DaylightName, tzname[1]);
  if (!has_daylight) {
    std::memset(&info->StandardDate, 0, sizeof info->StandardDate);
    std::memset(&info->DaylightDate, 0, sizeof info->DaylightDate);
    return TIME_ZONE_ID_UNKNOWN;
  }
  info->StandardBias = 0;
  info->DaylightBias = static_cast<LONG>(-(daylight - standard) / 60);
  return current.daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}
