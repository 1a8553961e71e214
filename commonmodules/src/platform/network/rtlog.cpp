#include "rtlog.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {
// The last bytes of every line buffer stay free.
constexpr uint32_t kReservedTail = 64;
}  // namespace

CRtLog::CRtLogRecorder::CRtLogRecorder(char* aBuf, uint32_t aCapacity)
    : m_pBuf(aBuf), m_dwCapacity(aCapacity), m_dwLength(0), m_bHex(false) {
  if (m_pBuf && m_dwCapacity > 0) m_pBuf[0] = '\0';
}

CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::Append(const char* aText) {
  if (!aText || !m_pBuf) return *this;
  if (m_dwCapacity <= kReservedTail || m_dwLength + kReservedTail >= m_dwCapacity) return *this;
  size_t room = m_dwCapacity - m_dwLength - kReservedTail;
  size_t n = strnlen(aText, room);
  memcpy(m_pBuf + m_dwLength, aText, n);
  m_dwLength += static_cast<uint32_t>(n);
  m_pBuf[m_dwLength] = '\0';
  return *this;
}

CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::AppendNumber(const char* aDecFmt,
                                                            const char* aHexFmt,
                                                            long long aValue, bool aUnsigned) {
  char scratch[128];
  const char* fmt = m_bHex ? aHexFmt : aDecFmt;
  if (aUnsigned || m_bHex)
    snprintf(scratch, sizeof(scratch), fmt, static_cast<unsigned long long>(aValue));
  else
    snprintf(scratch, sizeof(scratch), fmt, aValue);
  m_bHex = false;
  return Append(scratch);
}

CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(char aValue) {
  // printf promotes to int: hex shows the int's bits.
  int v = static_cast<signed char>(aValue);
  if (m_bHex) return AppendNumber("", "%llx", static_cast<unsigned int>(v), true);
  return AppendNumber("%lld", "%llx", v, false);
}
CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(unsigned char aValue) {
  return AppendNumber("%llu", "%llx", aValue, true);
}
CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(short aValue) {
  if (m_bHex) return AppendNumber("", "%llx", static_cast<unsigned int>(static_cast<int>(aValue)), true);
  return AppendNumber("%lld", "%llx", aValue, false);
}
CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(unsigned short aValue) {
  return AppendNumber("%llu", "%llx", aValue, true);
}
CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(int aValue) {
  if (m_bHex) return AppendNumber("", "%llx", static_cast<unsigned int>(aValue), true);
  return AppendNumber("%lld", "%llx", aValue, false);
}
CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(unsigned int aValue) {
  return AppendNumber("%llu", "%llx", aValue, true);
}
CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(long aValue) {
  if (m_bHex) return AppendNumber("", "%llx", static_cast<unsigned long>(aValue), true);
  return AppendNumber("%lld", "%llx", aValue, false);
}
CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(unsigned long aValue) {
  return AppendNumber("%llu", "%llx", static_cast<long long>(aValue), true);
}
CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(long long aValue) {
  if (m_bHex) return AppendNumber("", "%llx", aValue, true);
  return AppendNumber("%lld", "%llx", aValue, false);
}
CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(unsigned long long aValue) {
  return AppendNumber("%llu", "%llx", static_cast<long long>(aValue), true);
}
CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(float aValue) {
  return *this << static_cast<double>(aValue);
}
CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(double aValue) {
  char scratch[128];
  snprintf(scratch, sizeof(scratch), "%f", aValue);
  return Append(scratch);
}
CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(const char* aText) {
  return Append(aText);
}
CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(const void* aPtr) {
  // The whole address: a 64-bit program must not log ambiguous low halves.
  char scratch[80];
  snprintf(scratch, sizeof(scratch), "0x%llx",
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(aPtr)));
  return Append(scratch);
}
CRtLog::CRtLogRecorder& CRtLog::CRtLogRecorder::operator<<(RtRadix aRadix) {
  if (aRadix == HEX)
    m_bHex = true;
  else if (aRadix == DEC)
    m_bHex = false;
  return *this;
}

void RtAssertFailed(const char* aFile, int aLine, const char* aText) {
  RT_ERROR_TRACE(aFile << ":" << aLine << " Assert failed: " << aText);
}

CRTClientLog& CRTClientLog::Instance() {
  static CRTClientLog* s_instance = new CRTClientLog();
  return *s_instance;
}

namespace {
// Calls of any callback the current thread is inside (a callback that logs nests).
thread_local int t_callsInside = 0;
}  // namespace

CRTClientLog::LogSink& CRTClientLog::LogSink::operator=(LogFunc aFunc) {
  std::shared_ptr<Slot> next;
  if (aFunc) {
    next = std::make_shared<Slot>();
    next->func = std::move(aFunc);
  }
  std::shared_ptr<Slot> old;
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    old = std::exchange(m_Slot, std::move(next));
    // This thread's own calls (a callback replacing itself) cannot end while it waits here.
    if (old) m_Idle.wait(lock, [&] { return old->calls <= t_callsInside; });
  }
  return *this;  // the old callback is destroyed here, outside the lock
}

CRTClientLog::LogSink::operator bool() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Slot != nullptr;
}

void CRTClientLog::LogSink::operator()(int32_t aLevel, uint32_t aReserved, const char* aText) const {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Slot) return;
    slot = m_Slot;
    ++slot->calls;
  }
  // Counted out even if the callback throws, or a replacement would wait for ever.
  struct Leave {
    const LogSink& sink;
    Slot& slot;
    ~Leave() {
      --t_callsInside;
      std::lock_guard<std::mutex> lock(sink.m_Mutex);
      --slot.calls;
      if (sink.m_Slot.get() != &slot) sink.m_Idle.notify_all();  // a replacement may be waiting
    }
  } leave{*this, *slot};
  ++t_callsInside;
  slot->func(aLevel, aReserved, aText);
}

void RtInstallHostLogCallback(std::function<void(int, const std::string&)> aWrite,
                              std::function<bool(int)> aAdmit) {
  CRTClientLog::Instance().m_LogFunc = [aWrite, aAdmit](int32_t aLevel, uint32_t, const char* aText) {
    int level = aLevel == 0 ? 1 : aLevel == 1 ? 2 : aLevel == 2 ? 3 : 4;
    if (aAdmit && !aAdmit(level)) return;
    std::string line = "[transc] [RT] ";
    line += aText ? aText : "";
    if (aWrite) aWrite(level, line);
  };
}
