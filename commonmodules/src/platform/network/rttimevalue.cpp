#include "rttimevalue.h"

#include <windows.h>

#include <chrono>

const CRtTimeValue CRtTimeValue::s_tvZero;
const CRtTimeValue CRtTimeValue::s_tvMax(2147483647, 999999);

void CRtTimeValue::Set(double aSec) {
  int64_t sec = static_cast<int64_t>(aSec);
  int64_t usec = static_cast<int64_t>((aSec - static_cast<double>(sec)) * 1000000);
  m_lSec = sec;
  m_lUsec = static_cast<int32_t>(usec);
  Normalize();
}

CRtTimeValue CRtTimeValue::FromMilliseconds(int32_t aMs) {
  CRtTimeValue tv;
  tv.m_lSec = aMs / 1000;
  tv.m_lUsec = (aMs % 1000) * 1000;
  return tv;
}

CRtTimeValue CRtTimeValue::GetTimeOfDay() {
  // Wall time anchored once, then moved by the project clock, so that tests on the manual clock
  // control every framework time (expiries, caches, log dates).
  struct Anchor {
    int64_t wallUs = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    int64_t clockUs =
        std::chrono::duration_cast<std::chrono::microseconds>(qev::win32::clock::now()).count();
  };
  static const Anchor s_anchor;
  int64_t nowUs =
      std::chrono::duration_cast<std::chrono::microseconds>(qev::win32::clock::now()).count();
  int64_t wallUs = s_anchor.wallUs + (nowUs - s_anchor.clockUs);
  CRtTimeValue tv;
  tv.m_lSec = wallUs / 1000000;
  tv.m_lUsec = static_cast<int32_t>(wallUs % 1000000);
  return tv;
}
