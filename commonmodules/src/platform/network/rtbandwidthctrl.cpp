#include "rtbandwidthctrl.h"

#include <algorithm>

#include "rtbase.h"
#include "rtlog.h"

uint32_t CBandWidthCtrl::ClampDivisor(uint32_t aDivisor) {
  if (aDivisor == 0) return 1;  // Refresh divides by it
  return std::min(aDivisor, kMaxDivisor);
}

CBandWidthCtrl::CBandWidthCtrl()
    : m_configuredLimit(kMaxLimit), m_effectiveLimit(kMaxLimit), m_slotBudget(kMaxLimit / 10),
      m_maxChunk(1048576), m_divisor(10) {
  RT_DEBUG_TRACE_THIS("CBandWidthCtrl, upload_speed_limit=" << m_effectiveLimit << ", divisor = " << m_divisor);
}

CBandWidthCtrl::CBandWidthCtrl(uint32_t aLimit, uint32_t aDivisor, uint32_t aMaxChunk)
    : m_configuredLimit(aLimit), m_effectiveLimit(std::min(aLimit, kMaxLimit)), m_maxChunk(aMaxChunk),
      m_divisor(ClampDivisor(aDivisor)) {
  m_slotBudget = m_effectiveLimit / m_divisor;
  RT_DEBUG_TRACE_THIS("CBandWidthCtrl, upload_speed_limit=" << m_effectiveLimit << ", divisor = " << m_divisor);
}

void CBandWidthCtrl::SetLimit(uint32_t aBytesPerSecond) {
  m_configuredLimit = std::min(std::max(aBytesPerSecond, kMinLimit), kMaxLimit);
}

void CBandWidthCtrl::SetDivisor(uint32_t aDivisor) { m_divisor = ClampDivisor(aDivisor); }

uint32_t CBandWidthCtrl::GetAllowance(uint32_t aWanted) const {
  uint32_t a = std::min(aWanted, m_maxChunk);
  a = std::min(a, m_effectiveLimit - m_secondBytes);
  a = std::min(a, m_slotBudget - m_slotBytes);
  return a;
}

void CBandWidthCtrl::Refresh() {
  uint32_t now = RtGetTickCountMs();
  uint32_t slot = 1000 / m_divisor;
  if (now / slot == m_slotStart / slot) return;
  m_slotStart = now;
  m_slotBytes = 0;
  if (now / 1000 == m_secondStart / 1000) return;
  m_secondStart = now;
  m_secondBytes = 0;
  if (m_configuredLimit != m_effectiveLimit) {
    m_effectiveLimit = m_configuredLimit;
    m_slotBudget = m_configuredLimit / m_divisor;
  }
}
