// Time values: seconds and microseconds, normalised so that both parts share a sign.
// Plain value type: distinct objects safe, shared objects unsafe.
#pragma once

#include <cstdint>

class CRtTimeValue {
 public:
  CRtTimeValue() : m_lSec(0), m_lUsec(0) {}
  explicit CRtTimeValue(int64_t aSec) : m_lSec(aSec), m_lUsec(0) {}
  explicit CRtTimeValue(int aSec) : m_lSec(aSec), m_lUsec(0) {}
  CRtTimeValue(int64_t aSec, int64_t aUsec) { Set(aSec, aUsec); }
  explicit CRtTimeValue(double aSec) { Set(aSec); }

  // Inline, like the arithmetic below: a value made out of line and read back at once costs a
  // stalled load on every timer scheduled.
  void Set(int64_t aSec, int64_t aUsec) {
    m_lSec = aSec;
    // Fold whole seconds first so that the microseconds fit 32 bits.
    m_lSec += aUsec / 1000000;
    m_lUsec = static_cast<int32_t>(aUsec % 1000000);
    Normalize();
  }
  void Set(double aSec);

  int64_t GetSec() const { return m_lSec; }
  int32_t GetUsec() const { return m_lUsec; }
  int64_t GetMsec() const { return m_lSec * 1000 + m_lUsec / 1000; }
  int64_t GetTotalInUsec() const { return m_lSec * 1000000 + m_lUsec; }

  static CRtTimeValue FromMilliseconds(int32_t aMs);
  // The wall clock (the project clock: follows the manual clock in tests).
  static CRtTimeValue GetTimeOfDay();

  CRtTimeValue& operator+=(const CRtTimeValue& aRight) {
    Set(m_lSec + aRight.m_lSec, static_cast<int64_t>(m_lUsec) + aRight.m_lUsec);
    return *this;
  }
  CRtTimeValue& operator-=(const CRtTimeValue& aRight) {
    Set(m_lSec - aRight.m_lSec, static_cast<int64_t>(m_lUsec) - aRight.m_lUsec);
    return *this;
  }
  friend CRtTimeValue operator+(const CRtTimeValue& a, const CRtTimeValue& b) {
    return CRtTimeValue(a.m_lSec + b.m_lSec, static_cast<int64_t>(a.m_lUsec) + b.m_lUsec);
  }
  friend CRtTimeValue operator-(const CRtTimeValue& a, const CRtTimeValue& b) {
    return CRtTimeValue(a.m_lSec - b.m_lSec, static_cast<int64_t>(a.m_lUsec) - b.m_lUsec);
  }
  friend bool operator>(const CRtTimeValue& a, const CRtTimeValue& b) {
    return a.m_lSec > b.m_lSec || (a.m_lSec == b.m_lSec && a.m_lUsec > b.m_lUsec);
  }
  friend bool operator>=(const CRtTimeValue& a, const CRtTimeValue& b) { return !(b > a); }
  friend bool operator<(const CRtTimeValue& a, const CRtTimeValue& b) { return b > a; }
  friend bool operator<=(const CRtTimeValue& a, const CRtTimeValue& b) { return !(a > b); }
  friend bool operator==(const CRtTimeValue& a, const CRtTimeValue& b) {
    return a.m_lSec == b.m_lSec && a.m_lUsec == b.m_lUsec;
  }
  friend bool operator!=(const CRtTimeValue& a, const CRtTimeValue& b) { return !(a == b); }

  static const CRtTimeValue s_tvZero;
  static const CRtTimeValue s_tvMax;

 private:
  void Normalize() {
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
  int64_t m_lSec;
  int32_t m_lUsec;
};
