#include "rttimevalue.h"

#include <windows.h>

#include <chrono>
#include <mutex>

const CRtTimeValue CRtTimeValue::s_tvZero;
const CRtTimeValue CRtTimeValue::s_tvMax(2147483647, 999999);

void CRtTimeValue::Set(int64_t aSec, int64_t aUsec) {
  m_lSec = aSec;
  // Fold whole seconds first so that the microseconds fit 32 bits.
  m_lSec += aUsec / 1000000;
  m_lUsec = static_cast<int32_t>(aUsec % 1000000);
  Normalize();
}

void CRtTimeValue::Set(double aSec) {
  int64_t sec = static_cast<int64_t>(aSec);
  int64_t usec = static_cast<int64_t>((aSec - static_cast<double>(sec)) * 1000000);
  m_lSec = sec;
  m_lUsec = static_cast<int32_t>(usec);
  Normalize();
}

void CRtTimeValue::Normalize() {
  while (m_lUsec > 999999) {
    m_lUsec -= 1000000;
    ++m_lSec;
  }
  while (m_lUsec < -999999) {
    m_lUsec += 1000000;
    --m_lSec;
  }
  if (m_lSec > 0 && m_lUsec < 0) {
    --m_lSec;
    m_lUsec += 1000000;
  } else if (m_lSec < 0 && m_lUsec > 0) {
    ++m_lSec;
    m_lUsec -= 1000000;
  }
}

CRtTimeValue CRtTimeValue::FromMilliseconds(int32_t aMs) {
  CRtTimeValue tv;
  tv.m_lSec = aMs / 1000;
  tv.m_lUsec = (aMs % 1000) * 1000;
  return tv;
}

CRtTimeValue& CRtTimeValue::operator+=(const CRtTimeValue& aRight) {
  Set(m_lSec + aRight.m_lSec, static_cast<int64_t>(m_lUsec) + aRight.m_lUsec);
  return *this;
}

CRtTimeValue& CRtTimeValue::operator-=(const CRtTimeValue& aRight) {
  Set(m_lSec - aRight.m_lSec, static_cast<int64_t>(m_lUsec) - aRight.m_lUsec);
  return *this;
}

CRtTimeValue CRtTimeValue::GetTimeOfDay() {
  // Wall time anchored once, then moved by the project clock, so that tests on the manual clock
  // control every framework time (expiries, caches, log dates).
  static std::once_flag s_once;
  static int64_t s_anchorWallUs = 0;
  static int64_t s_anchorClockUs = 0;
  std::call_once(s_once, [] {
    s_anchorWallUs = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    s_anchorClockUs =
        std::chrono::duration_cast<std::chrono::microseconds>(qev::win32::clock::now()).count();
  });
  int64_t nowUs =
      std::chrono::duration_cast<std::chrono::microseconds>(qev::win32::clock::now()).count();
  int64_t wallUs = s_anchorWallUs + (nowUs - s_anchorClockUs);
  CRtTimeValue tv;
  tv.m_lSec = wallUs / 1000000;
  tv.m_lUsec = static_cast<int32_t>(wallUs % 1000000);
  return tv;
}
