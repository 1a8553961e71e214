// Holds a sender to a byte allowance per time slot: each second of the tick clock is cut into
// "divisor" slots; the sender asks for an allowance, sends at most that, and books what it sent.
// One thread at a time.
#pragma once

#include <cstdint>

class CBandWidthCtrl {
 public:
  static constexpr uint32_t kMaxLimit = 134217728;
  static constexpr uint32_t kMinLimit = 1024;
  static constexpr uint32_t kMaxDivisor = 10;

  CBandWidthCtrl();
  // A divisor of 0 counts as 1 (a slot of a whole second).
  CBandWidthCtrl(uint32_t aLimit, uint32_t aDivisor, uint32_t aMaxChunk);

  void SetLimit(uint32_t aBytesPerSecond);
  void SetDivisor(uint32_t aDivisor);
  uint32_t GetAllowance(uint32_t aWanted) const;
  void Book(uint32_t aSent) {
    m_slotBytes += aSent;
    m_secondBytes += aSent;
  }
  void Refresh();

  uint32_t GetConfiguredLimit() const { return m_configuredLimit; }
  uint32_t GetEffectiveLimit() const { return m_effectiveLimit; }
  uint32_t GetSlotBudget() const { return m_slotBudget; }
  uint32_t GetDivisor() const { return m_divisor; }

 private:
  static uint32_t ClampDivisor(uint32_t aDivisor);
  uint32_t m_configuredLimit;
  uint32_t m_slotStart = 0;
  uint32_t m_secondStart = 0;
  uint32_t m_effectiveLimit;
  uint32_t m_slotBudget;
  uint32_t m_slotBytes = 0;
  uint32_t m_secondBytes = 0;
  uint32_t m_maxChunk;
  uint32_t m_divisor;
};
